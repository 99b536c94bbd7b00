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

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The offset in force at a UTC time, in milliseconds.
qint64 offsetMs(qint64 utc, const UtcOffsetFunction& offset)
{
    return qint64(offset(floorDiv(utc, 1000))) * 1000;
}

qint64 localMs(qint64 utcMs, const UtcOffsetFunction& offset)
{
    return utcMs + offsetMs(utcMs, offset);
}

// The first second after `a` whose offset differs from a's; the offset at
// `b` must differ from a's.
qint64 offsetChange(qint64 a, qint64 b, const UtcOffsetFunction& offset)
{
    const int before = offset(floorDiv(a, 1000));
    qint64 lo = floorDiv(a, 1000);
    qint64 hi = floorDiv(b, 1000);
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (offset(mid) == before)
            lo = mid;
        else
            hi = mid;
    }
    return hi * 1000;
}

// The first instant at which the clock reads `local`: of a repeated hour
// its first pass; of an hour the clock skips, the moment it skips.
qint64 utcMs(qint64 local, const UtcOffsetFunction& offset)
{
    const qint64 before = offsetMs(local - MsPerDay, offset);
    const qint64 after = offsetMs(local + MsPerDay, offset);
    // The larger offset gives the earlier instant.
    for (const qint64 o : {std::max(before, after), std::min(before, after)}) {
        if (localMs(local - o, offset) == local)
            return local - o;
    }
    if (before == after)
        return local - before;
    return offsetChange(local - std::max(before, after), local - std::min(before, after), offset);
}

QDateTime localDateTime(qint64 utc, const UtcOffsetFunction& offset)
{
    return QDateTime::fromMSecsSinceEpoch(localMs(utc, offset), QTimeZone::utc());
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

QString dayLabel(const QDate& date)
{
    return twoDigits(date.day()) + u'.' + twoDigits(date.month()) + u'.';
}

// Ticks `step` (under a day) apart in local time. Between two ticks the
// offset may change: the round times are then sought again from the change
// on, in the new offset.
QList<TimeTick> subDayTicks(qint64 fromMs, qint64 toMs, qint64 step,
                            const UtcOffsetFunction& offset, const QString& sep)
{
    QList<TimeTick> ticks;
    qint64 t = fromMs;
    bool atT = true; // a tick may stand at t itself
    while (t <= toMs) {
        const qint64 off = offsetMs(t, offset);
        const qint64 local = t + off;
        const qint64 round =
            atT ? -floorDiv(-local, step) * step : (floorDiv(local, step) + 1) * step;
        const qint64 u = round - off;
        const qint64 until = std::min(u, toMs);
        if (offsetMs(until, offset) != off) {
            t = offsetChange(t, until, offset);
            atT = true;
            continue;
        }
        if (u > toMs)
            break;
        t = u;
        atT = false;
        // A repeated hour on a step of hours would put its ticks on those
        // of the first pass, label on label.
        if (!ticks.isEmpty() && u - ticks.last().timeMs <= step / 2)
            continue;
        const QDateTime dt = localDateTime(u, offset);
        const QString label = dt.time() == QTime(0, 0) ? dayLabel(dt.date())
                                                       : twoDigits(dt.time().hour()) + sep +
                                                             twoDigits(dt.time().minute());
        ticks.append({u, label});
    }
    return ticks;
}

// Ticks at local midnights, `step` (whole days) apart.
QList<TimeTick> dayTicks(qint64 fromMs, qint64 toMs, qint64 step, const UtcOffsetFunction& offset)
{
    QList<TimeTick> ticks;
    // Weeks start on Monday; 1 January 1970 was a Thursday.
    const qint64 origin = step == 7 * MsPerDay ? 4 * MsPerDay : 0;
    const qint64 localFrom = localMs(fromMs, offset);
    // Local times counted as if they were UTC: every local day has 24 hours.
    for (qint64 local = (floorDiv(localFrom - origin - 1, step) + 1) * step + origin - step;;
         local += step) {
        const qint64 t = utcMs(local, offset);
        if (t > toMs)
            break;
        if (t >= fromMs)
            ticks.append(
                {t, dayLabel(QDateTime::fromMSecsSinceEpoch(local, QTimeZone::utc()).date())});
    }
    return ticks;
}

QList<TimeTick> monthTicks(qint64 fromMs, qint64 toMs, int maxTicks,
                           const UtcOffsetFunction& offset)
{
    QList<TimeTick> ticks;
    const qint64 span = toMs - fromMs;
    // The first of each month, every n-th.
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
        const qint64 local = QDateTime(month, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        const qint64 t = utcMs(local, offset);
        if (t > toMs)
            break;
        if (t >= fromMs)
            ticks.append({t, twoDigits(month.month()) + u'.' + QString::number(month.year())});
    }
    return ticks;
}

// Digits after the separator of `value` written with an exponent, enough to
// tell ticks `step` apart.
int exponentDigits(double value, double step)
{
    if (value == 0)
        return 0;
    const int stepExponent = int(std::floor(std::log10(step) + 1e-9));
    const double mantissa = step / std::pow(10.0, stepExponent);
    const int extra = std::abs(mantissa - std::round(mantissa)) > 1e-6 ? 1 : 0;
    const int valueExponent = int(std::floor(std::log10(std::abs(value))));
    return std::clamp(valueExponent - stepExponent + extra, 0, 4);
}

QString exponentLabel(double value, int digits, const QLocale& locale)
{
    if (value == 0)
        return u"0"_s;
    // "3.40e+38": the mantissa without trailing zeros, the exponent without
    // leading ones.
    const QString text = QString::number(value, 'e', digits);
    const qsizetype e = text.indexOf(u'e');
    QString mantissa = text.left(e);
    if (mantissa.contains(u'.')) {
        while (mantissa.endsWith(u'0'))
            mantissa.chop(1);
        if (mantissa.endsWith(u'.'))
            mantissa.chop(1);
    }
    const QChar sign = text.at(e + 1);
    QString exponent = text.mid(e + 2);
    while (exponent.size() > 1 && exponent.startsWith(u'0'))
        exponent.remove(0, 1);
    mantissa.replace(u'.', locale.decimalPoint());
    mantissa.replace(u'-', locale.negativeSign());
    return mantissa + u'E' + (sign == u'-' ? locale.negativeSign() : locale.positiveSign()) +
           exponent;
}

} // namespace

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
    , m_lowHalf(low / 2)
    , m_spanHalf(high > low ? high / 2 - low / 2 : 0.5)
{}

double ChartMapping::x(double timeMs) const
{
    return m_plot.left() + (timeMs - m_fromMs) * m_plot.width() / m_spanMs;
}

double ChartMapping::y(double value) const
{
    return m_plot.bottom() - (value / 2 - m_lowHalf) / m_spanHalf * m_plot.height();
}

ValueScale valueScale(double dataMin, double dataMax, int maxTicks)
{
    constexpr double Largest = std::numeric_limits<double>::max();
    ValueScale scale;
    if (!std::isfinite(dataMin) || !std::isfinite(dataMax) || dataMin > dataMax) {
        dataMin = 0;
        dataMax = 1;
    }
    maxTicks = std::max(maxTicks, 2);
    // Halves keep the span of the largest doubles finite.
    const auto rawStep = [&] {
        return (dataMax / 2 - dataMin / 2) / (maxTicks - 1);
    };
    if (!(rawStep() > 0)) {
        // A flat line (or one flatter than the smallest double can tell)
        // sits in the middle of a band around it.
        const double pad = std::max(std::abs(dataMin) * 0.01, 0.5);
        dataMin = std::max(dataMin - pad, -Largest);
        dataMax = std::min(dataMax + pad, Largest);
    }
    const double raw = rawStep();
    const int firstExponent = int(std::floor(std::log10(raw) + std::log10(2.0)));
    // Ticks are counted in steps: the count stays finite where the values
    // themselves would overflow.
    const auto ticksFor = [&](double step) {
        return std::ceil(dataMax / step) - std::floor(dataMin / step) + 1;
    };
    // Where no round step gives few enough ticks (two ticks across zero, or
    // a step beyond the largest double), every other tick is labelled.
    double step = 0;
    int every = 1;
    for (;; ++every) {
        const double limit = double(every) * (maxTicks - 1) + 1;
        for (int exponent = firstExponent;
             step == 0 && exponent <= std::numeric_limits<double>::max_exponent10; ++exponent) {
            const double magnitude = std::pow(10.0, exponent);
            for (const double f : {1.0, 2.0, 2.5, 5.0}) {
                const double candidate = f * magnitude;
                if (std::isfinite(candidate) && candidate > 0 && ticksFor(candidate) <= limit) {
                    step = candidate;
                    break;
                }
            }
        }
        if (step != 0)
            break;
    }
    scale.step = step;
    const double lowSteps = std::floor(dataMin / step);
    const double highSteps = std::ceil(dataMax / step);
    scale.low = std::max(lowSteps * step, -Largest);
    scale.high = std::min(highSteps * step, Largest);
    // Digits enough for the step: 2.5 needs one, 0.25 two.
    int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    if (std::abs(step / std::pow(10.0, -decimals) - std::round(step / std::pow(10.0, -decimals))) >
        1e-6)
        ++decimals;
    scale.decimals = decimals;
    for (double i = lowSteps; i <= highSteps; i += every) {
        double v = i * step;
        if (!std::isfinite(v))
            continue;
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

QStringList valueLabels(const ValueScale& scale, const QLocale& locale)
{
    QStringList labels;
    bool fits = true;
    for (const double v : scale.ticks) {
        // More digits than a label holds are not worth writing out.
        if (std::abs(v) >= 1e12 || scale.decimals > MaxValueLabelChars) {
            fits = false;
            break;
        }
        labels.append(valueLabel(v, scale.decimals, locale));
        fits = fits && labels.last().size() <= MaxValueLabelChars;
    }
    if (fits)
        return labels;
    labels.clear();
    for (const double v : scale.ticks)
        labels.append(exponentLabel(v, exponentDigits(v, scale.step), locale));
    return labels;
}

QList<TimeTick> timeTicks(qint64 fromMs, qint64 toMs, int maxTicks, const UtcOffsetFunction& offset,
                          const QLocale& locale)
{
    if (toMs <= fromMs || maxTicks < 1)
        return {};
    const QString sep = timeSeparator(locale);
    const qint64 span = toMs - fromMs;
    static constexpr qint64 steps[] = {
        MsPerMinute,      2 * MsPerMinute, 5 * MsPerMinute, 10 * MsPerMinute, 15 * MsPerMinute,
        30 * MsPerMinute, MsPerHour,       2 * MsPerHour,   3 * MsPerHour,    6 * MsPerHour,
        12 * MsPerHour,   MsPerDay,        2 * MsPerDay,    7 * MsPerDay,
    };
    for (const qint64 step : steps) {
        if (span / step + 1 > maxTicks)
            continue;
        // A repeated hour can add a tick: then the next step.
        QList<TimeTick> ticks = step < MsPerDay ? subDayTicks(fromMs, toMs, step, offset, sep)
                                                : dayTicks(fromMs, toMs, step, offset);
        if (ticks.size() <= maxTicks)
            return ticks;
    }
    return monthTicks(fromMs, toMs, maxTicks, offset);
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
        // Minute and hour rows hold floats: beyond 3.4e38 their extremes
        // are infinite while the mean is not.
        const double top = mapping.y(std::isfinite(bucket.max) ? bucket.max : bucket.mean);
        const double bottom = mapping.y(std::isfinite(bucket.min) ? bucket.min : bucket.mean);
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
            // An infinite extreme of a float row is drawn at the mean.
            for (const double v : {b.min, b.max, b.mean}) {
                if (!std::isfinite(v))
                    continue;
                if (!(v >= low))
                    low = v;
                if (!(v <= high))
                    high = v;
            }
        }
    }
    return {low, high};
}
