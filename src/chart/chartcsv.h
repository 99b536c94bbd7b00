// The text of a CSV export of the chart's series. Times are UTC
// milliseconds; the rows name local time through an offset function, so
// tests pin the time zone.
#pragma once

#include "chart/chartmath.h"

// One series of an export: its name, unit and the stored rows of the range.
struct CsvSeries
{
    QString name;
    QString unit;
    QList<HistoryRow> rows;
};
// Semicolon-separated, one line per time stamp in local time ("dd.mm.yyyy
// hh:nn:ss"), a column per series (minimum, maximum and mean for minute and
// hour rows), the locale's decimal separator; a header line names each
// column by name and unit. A series without a row at a time leaves its
// cells empty.
QString chartCsv(const QList<CsvSeries>& series, HistoryTier tier, const QLocale& locale,
                 const ChartUtcOffset& offset);
