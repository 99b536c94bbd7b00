// The chart's arithmetic, free of widgets: the ranges a user picks, where a
// time and a value land on the plot, the ticks and labels of both axes, the
// lines and min-max bands drawn for a read.
// Times are UTC milliseconds; labels are in local time through an offset
// function, so tests pin the time zone.
#pragma once

#include "common/utcoffset.h"
#include "history/historytypes.h"

#include <QLineF>
#include <QList>
#include <QLocale>
#include <QPolygonF>
#include <QRectF>
#include <QString>

struct ChartRangeChoice
{
    QString label;
    qint64 spanMs = 0;
};
// "15 min" to "1 Jahr", shortest first.
const QList<ChartRangeChoice>& chartRanges();
// The range a chart opens with while nothing is recorded for its channel:
// "15 min", where the first readings show best.
inline constexpr int DefaultChartRange = 0;

// The tier a chart of [fromMs, toMs] over `columns` pixel columns reads: the
// coarsest whose rows are no longer than a column and that still keeps
// `fromMs` at `nowMs`. A minute or hour row carries its minimum and maximum,
// so a column drawn from them shows the same band as from every reading,
// from a fraction of the rows: a day on a few hundred columns is 1,440
// minute rows instead of 43,200 readings.
HistoryTier chartTier(qint64 fromMs, qint64 toMs, int columns, qint64 nowMs);

// Time to x and value to y inside `plot`: `fromMs` at its left edge, `toMs`
// at its right edge, `low` at its bottom and `high` at its top. Any two
// finite values map to finite coordinates, even -1e308 to 1e308.
class ChartMapping
{
public:
    ChartMapping(const QRectF& plot, qint64 fromMs, qint64 toMs, double low, double high);

    double x(double timeMs) const;
    double y(double value) const;
    const QRectF& plot() const { return m_plot; }

private:
    QRectF m_plot;
    double m_fromMs;
    double m_spanMs;
    // Halves: the span of -1e308 to 1e308 would not be finite.
    double m_lowHalf;
    double m_spanHalf;
};

// The value axis: round ticks from `low` to `high` (which take in every
// value), `step` apart, labelled with `decimals` digits after the separator.
// All of them finite: where a round tick would lie beyond the largest
// double, the axis ends at the largest double without a tick there.
struct ValueScale
{
    double low = 0;
    double high = 1;
    double step = 1;
    int decimals = 0;
    QList<double> ticks;
};
// At most `maxTicks` ticks over [dataMin, dataMax]; a flat series gets a
// band around its value; no data (NaN) gives 0 to 1.
ValueScale valueScale(double dataMin, double dataMax, int maxTicks);
// `value` with `decimals` digits and the locale's separator, no grouping.
QString valueLabel(double value, int decimals, const QLocale& locale);
// The longest label an axis shows in fixed digits; longer ones read with an
// exponent.
inline constexpr int MaxValueLabelChars = 12;
// The labels of the scale's ticks: fixed digits as valueLabel() while they
// fit in MaxValueLabelChars, otherwise with an exponent ("1,5E+38",
// "2E-300", at most four digits after the separator).
QStringList valueLabels(const ValueScale& scale, const QLocale& locale);

// A tick of the time axis at a round local time.
struct TimeTick
{
    qint64 timeMs = 0;
    QString label;
};
// At most `maxTicks` ticks in [fromMs, toMs] at round local times: minutes
// and hours read "hh:mm" (a tick at midnight names the day, "dd.mm."), days
// "dd.mm.", months "mm.yyyy". Each label is the local time of its own
// instant, also on the days the clocks change: an hour that does not exist
// gets no tick, an hour that repeats gets its ticks twice, and two ticks may
// then stand closer or further apart than the step.
QList<TimeTick> timeTicks(qint64 fromMs, qint64 toMs, int maxTicks, const UtcOffsetFunction& offset,
                          const QLocale& locale);

// One stretch of a series without a gap: the polyline through its buckets'
// means and the closed outline of its min-max band (maxima forwards, minima
// backwards). Each bucket sits at the middle of its time span.
struct ChartSegment
{
    QPolygonF line;
    QPolygonF band;
    // Per bucket: x, y of its maximum, y of its minimum. Drawn as a column so
    // a single bucket's peak is never thinner than a pixel.
    QList<QLineF> columns;
};
QList<ChartSegment> chartSegments(const HistoryRange& range, const ChartMapping& mapping);

// The smallest minimum and the largest maximum over the ranges' buckets; NaN
// when none has a reading.
std::pair<double, double> valueExtent(const QList<HistoryRange>& ranges);
