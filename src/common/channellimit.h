// A limit the user set on one channel: the reading must stay between the
// lower and the upper value; a side left empty is not watched. The channel
// is named as the chart's title names it ("Vorlauf [°C]"), so a limit
// follows the channel when the logger numbers its channels anew.
#pragma once

#include <QString>

#include <optional>

struct ChannelLimit
{
    QString kanal;   // name and unit: "Vorlauf [°C]"
    QString projekt; // empty: the channel of that name in every plant
    std::optional<double> unten;
    std::optional<double> oben;
    int verzoegerungSekunden = 0; // how long a reading must stay beyond; 0: at once

    friend bool operator==(const ChannelLimit&, const ChannelLimit&) = default;
};

// A channel as the chart's title and a limit name it: "Vorlauf [°C]", or the
// name alone for a channel without a unit.
inline QString channelTitle(const QString& name, const QString& unit)
{
    return unit.isEmpty() ? name : name + QStringLiteral(" [") + unit + QLatin1Char(']');
}
