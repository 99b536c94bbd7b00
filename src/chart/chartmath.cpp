#include "chart/chartmath.h"

#include "display/valueformat.h"
#include "history/historyrows.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

qint64 localMs(qint64 utcMs, const ChartUtcOffset& offset)
{
    return utcMs + qint64(offset(utcMs / 1000)) * 1000;
}

// The UTC time of a local time; the offset is the one in force an offset
// earlier, which is right everywhere but inside a clock change's hour.
qint64 utcMs(qint64 local, const ChartUtcOffset& offset)
{
    const qint64 guess = local - qint64(offset(local / 1000)) * 1000;
    return local - qint64(offset(guess / 1000)) * 1000;
}

QDateTime localDateTime(qint64 utc, const ChartUtcOffset& offset)
{
    return QDateTime::fromMSecsSinceEpoch(localMs(utc, offset), QTimeZone::utc());
}

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

} // namespace

int systemChartUtcOffset(qint64 utcSeconds)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds).offsetFromUtc();
}

const QList<ChartRangeChoice>& chartRanges()
{
    static const QList<ChartRangeChoice> ranges{
        {u"15 min"_s, 15 * MsPerMinute}, {u"1 h"_s, MsPerHour},       {u"6 h"_s, 6 * MsPerHour},
        {u"24 h"_s, MsPerDay},           {u"7 Tage"_s, 7 * MsPerDay}, {u"30 Tage"_s, 30 * MsPerDay},
        {u"1 Jahr"_s, 365 * MsPerDay},
    };
    return ranges;
}

HistoryTier chartTier(qint64 fromMs, qint64 toMs, int columns, qint64 nowMs)
{
    const qint64 column = (toMs - fromMs) / std::max(columns, 1);
    const HistoryTier finest = tierFor(fromMs, nowMs);
    for (const HistoryTier tier : {HistoryTier::Hour, HistoryTier::Minute}) {
        if (tier >= finest && tierBucketMs(tier) <= column)
            return tier;
    }
    return finest;
}

ChartMapping::ChartMapping(const QRectF& plot, qint64 fromMs, qint64 toMs, double low, double high)
    : m_plot(plot)
    , m_fromMs(double(fromMs))
    , m_spanMs(double(std::max<qint64>(toMs - fromMs, 1)))
    , m_low(low)
    , m_span(high > low ? high - low : 1)
{}

double ChartMapping::x(double timeMs) const
{
    return m_plot.left() + (timeMs - m_fromMs) * m_plot.width() / m_spanMs;
}

double ChartMapping::y(double value) const
{
    return m_plot.bottom() - (value - m_low) * m_plot.height() / m_span;
}

ValueScale valueScale(double dataMin, double dataMax, int maxTicks)
{
    ValueScale scale;
    if (!std::isfinite(dataMin) || !std::isfinite(dataMax) || dataMin > dataMax) {
        dataMin = 0;
        dataMax = 1;
    }
    if (dataMax == dataMin) {
        // A flat line sits in the middle of a band around it.
        const double pad = std::max(std::abs(dataMin) * 0.01, 0.5);
        dataMin -= pad;
        dataMax += pad;
    }
    maxTicks = std::max(maxTicks, 2);
    const double raw = (dataMax - dataMin) / (maxTicks - 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude * 10;
    for (const double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        const double candidate = f * magnitude;
        const double low = std::floor(dataMin / candidate) * candidate;
        const double high = std::ceil(dataMax / candidate) * candidate;
        if (std::llround((high - low) / candidate) + 1 <= maxTicks) {
            step = candidate;
            break;
        }
    }
    scale.step = step;
    scale.low = std::floor(dataMin / step) * step;
    scale.high = std::ceil(dataMax / step) * step;
    // Digits enough for the step: 2.5 needs one, 0.25 two.
    int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    if (std::abs(step / std::pow(10.0, -decimals) - std::round(step / std::pow(10.0, -decimals))) >
        1e-6)
        ++decimals;
    scale.decimals = decimals;
    const qint64 count = std::llround((scale.high - scale.low) / step);
    for (qint64 i = 0; i <= count; ++i) {
        double v = scale.low + double(i) * step;
        if (std::abs(v) < step * 1e-9)
            v = 0;
        scale.ticks.append(v);
    }
    return scale;
}

QString valueLabel(double value, int decimals, const QLocale& locale)
{
    // A value that rounds to zero reads "0", never "-0".
    if (std::round(value * std::pow(10.0, decimals)) == 0)
        value = 0;
    QString text = QString::number(value, 'f', decimals);
    text.replace(u'.', locale.decimalPoint());
    text.replace(u'-', locale.negativeSign());
    return text;
}

QList<TimeTick> timeTicks(qint64 fromMs, qint64 toMs, int maxTicks, const ChartUtcOffset& offset,
                          const QLocale& locale)
{
    QList<TimeTick> ticks;
    if (toMs <= fromMs || maxTicks < 1)
        return ticks;
    const QString sep = timeSeparator(locale);
    const qint64 span = toMs - fromMs;
    static constexpr qint64 steps[] = {
        MsPerMinute,      2 * MsPerMinute, 5 * MsPerMinute, 10 * MsPerMinute, 15 * MsPerMinute,
        30 * MsPerMinute, MsPerHour,       2 * MsPerHour,   3 * MsPerHour,    6 * MsPerHour,
        12 * MsPerHour,   MsPerDay,        2 * MsPerDay,    7 * MsPerDay,
    };
    qint64 step = 0;
    for (const qint64 s : steps) {
        if (span / s + 1 <= maxTicks) {
            step = s;
            break;
        }
    }
    if (step == 0) {
        // Months: the first of each month, every n-th.
        const QDate first = localDateTime(fromMs, offset).date();
        QDate month(first.year(), first.month(), 1);
        if (month < first)
            month = month.addMonths(1);
        int every = 1;
        while (span / (every * 30 * MsPerDay) + 1 > maxTicks)
            ++every;
        while (every != 1 && every != 2 && every != 3 && every != 6 && every < 12)
            ++every;
        // Quarters start in January, April, July and October.
        while ((month.month() - 1) % every != 0)
            month = month.addMonths(1);
        for (;; month = month.addMonths(every)) {
            const qint64 local =
                QDateTime(month, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
            const qint64 t = utcMs(local, offset);
            if (t > toMs)
                break;
            if (t >= fromMs)
                ticks.append({t, twoDigits(month.month()) + u'.' + QString::number(month.year())});
        }
        return ticks;
    }
    const qint64 localFrom = localMs(fromMs, offset);
    // Weeks start on Monday; 1 January 1970 was a Thursday.
    const qint64 origin = step == 7 * MsPerDay ? 4 * MsPerDay : 0;
    qint64 local = (floorDiv(localFrom - origin - 1, step) + 1) * step + origin;
    for (;; local += step) {
        const qint64 t = utcMs(local, offset);
        if (t > toMs)
            break;
        if (t < fromMs)
            continue;
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(local, QTimeZone::utc());
        const bool midnight = dt.time() == QTime(0, 0);
        QString label;
        if (step >= MsPerDay || midnight)
            label = twoDigits(dt.date().day()) + u'.' + twoDigits(dt.date().month()) + u'.';
        else
            label = twoDigits(dt.time().hour()) + sep + twoDigits(dt.time().minute());
        ticks.append({t, label});
    }
    return ticks;
}

QList<ChartSegment> chartSegments(const HistoryRange& range, const ChartMapping& mapping)
{
    QList<ChartSegment> segments;
    QPolygonF lower;
    const auto closeBand = [&] {
        if (segments.isEmpty())
            return;
        ChartSegment& s = segments.last();
        for (auto it = lower.crbegin(); it != lower.crend(); ++it)
            s.band.append(*it);
        lower.clear();
    };
    for (const HistoryBucket& bucket : range.buckets) {
        if (bucket.count <= 0 || !std::isfinite(bucket.mean))
            continue;
        if (segments.isEmpty() || bucket.gapBefore) {
            closeBand();
            segments.append(ChartSegment{});
        }
        ChartSegment& s = segments.last();
        const double x = mapping.x(double(bucket.startMs) + double(range.bucketMs) / 2);
        const double top = mapping.y(bucket.max);
        const double bottom = mapping.y(bucket.min);
        s.line.append({x, mapping.y(bucket.mean)});
        s.band.append({x, top});
        lower.append({x, bottom});
        s.columns.append(QLineF(x, top, x, bottom));
    }
    closeBand();
    return segments;
}

std::pair<double, double> valueExtent(const QList<HistoryRange>& ranges)
{
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = low;
    for (const HistoryRange& range : ranges) {
        for (const HistoryBucket& b : range.buckets) {
            if (b.count <= 0)
                continue;
            if (std::isfinite(b.min) && !(b.min >= low))
                low = b.min;
            if (std::isfinite(b.max) && !(b.max <= high))
                high = b.max;
        }
    }
    return {low, high};
}
