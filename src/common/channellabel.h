// How the program names a channel together with its unit: in the chart's
// title, legend and CSV header, and as the channel a limit belongs to
// ("Vorlauf [°C]"; the name alone when it has no unit).
#pragma once

#include <QString>

inline QString channelLabel(const QString& name, const QString& unit)
{
    return unit.isEmpty() ? name : name + QStringLiteral(" [") + unit + QLatin1Char(']');
}
