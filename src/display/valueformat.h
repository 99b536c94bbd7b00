// Texts of the data screen: values with two decimals and the time stamp of
// the readings, both in the user's locale.
#pragma once

#include "common/datetime.h"

#include <QLocale>
#include <QString>

// `value` with exactly two decimals: rounded to 18 significant digits first,
// then to two decimals with halves away from zero; no grouping, no exponent,
// no "-0.00". Infinities and NaN read "INF", "-INF" and "NAN".
QString formatValue(double value, const QString& decimalSeparator);
QString formatValue(double value, const QLocale& locale);

// The separator between hours, minutes and seconds in the locale's short time format.
QString timeSeparator(const QLocale& locale);

// "dd.mm.yyyy hh:nn:ss" with `separator` between the time fields; the date
// always uses dots. Throws std::out_of_range for day counts outside the years
// 1 to 9999 (and for infinities and NaN): they name no date.
QString formatTimestamp(TDateTime dateTime, const QString& separator);
QString formatTimestamp(TDateTime dateTime, const QLocale& locale);
