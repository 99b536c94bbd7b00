// Dates and the locale the chart's tables are written in.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace chartfixture {

inline const QLocale German(QLocale::German, QLocale::Germany);

// Central European time without summer time, so the cases read alike all year.
inline int cet(qint64)
{
    return 3600;
}

// A UTC time from a local (UTC+1) date and time.
inline qint64 local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch() -
           3600'000;
}

// The time zone of Germany, with its summer time (needs tzdata).
inline int berlin(qint64 utcSeconds)
{
    static const QTimeZone zone("Europe/Berlin");
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()));
}

inline bool haveBerlin()
{
    return QTimeZone("Europe/Berlin").isValid();
}

// A UTC time.
inline qint64 utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
}

} // namespace chartfixture
