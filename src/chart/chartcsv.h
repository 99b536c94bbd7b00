// The text of a CSV export of the chart's series, and the name its file
// is offered under. Times are UTC milliseconds; the rows name local time
// through an offset function, so tests pin the time zone.
#pragma once

#include "chart/chartmath.h"

// One series of an export: its name, unit and the stored rows of the range,
// and for a series with a limit (or a time beyond one in the range) the
// stored alarm periods of the range.
struct CsvSeries
{
    QString name;
    QString unit;
    QList<HistoryRow> rows;
    std::optional<QList<AlarmPeriod>> alarms = {};
};
// Semicolon-separated, one line per time stamp in local time ("dd.mm.yyyy
// hh:nn:ss") with its offset from UTC ("+01:00") in the next column, so an
// hour that repeats when summer time ends still names one instant each; a
// column per series (minimum, maximum and mean for minute and hour rows),
// the locale's decimal separator; a header line names each column by name
// and unit. A series without a row at a time leaves its cells empty.
// After all of these, a column "<name> [<unit>] Grenzwert" for each series
// with alarm periods: "ja" where the reading, or the minute or hour of the
// row, was within an alarm of the series, else empty. The columns before
// stay as they are, for whoever reads them by position.
// Names and units come from the logger: a header cell holding ';', '"' or
// a line break is quoted (inner quotes doubled), and one a spreadsheet
// would take for a formula gets a leading "'".
QString chartCsv(const QList<CsvSeries>& series, HistoryTier tier, const QLocale& locale,
                 const UtcOffsetFunction& offset);

// The file offered for an export of `channelName` in `folder`: the name
// stripped of whatever could lead elsewhere or hide (separators, "..",
// control and format characters, leading dots) and shortened to fit any
// file system; "verlauf" when nothing is left.
QString csvFileSuggestion(const QString& channelName, const QString& folder);
