// Local time as the program names it: the offset from UTC at an instant.
// Whatever shows or writes a local time takes it as a function, so tests pin
// the time zone.
#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <functional>

// Seconds east of UTC at a UTC time given in seconds.
using UtcOffsetFunction = std::function<int(qint64 utcSeconds)>;

// This computer's time zone.
inline int systemUtcOffset(qint64 utcSeconds)
{
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC);
    return QTimeZone::systemTimeZone().offsetFromUtc(instant);
}
