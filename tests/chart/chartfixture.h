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

} // namespace chartfixture
