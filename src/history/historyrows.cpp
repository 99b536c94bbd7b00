/*
 * Packs a reply's values into little-endian doubles, gathers readings into minute and hour
 * aggregate rows, and turns time-ordered rows into the buckets of a chart. AggregateRow::add,
 * AggregateRow::merge and bucketRows all combine values through lower, higher and mergedMean, so a
 * channel or bucket that is still NaN simply takes the first number it meets. bucketRows first
 * derives the bucket width and a gap threshold from the rows, then drops each row into the bucket
 * holding the middle of its own time span.
 */
#include "history/historyrows.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Rows further apart than this many times their usual spacing are a gap.
constexpr qint64 GapSpacings = 3;

void putDouble(char* at, double value)
{
    // memcpy copies the bit pattern without breaking aliasing rules, and the bytes are written
    // little-endian whatever the host's order.
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian(bits, at);
}

double getDouble(const char* at)
{
    const auto bits = qFromLittleEndian<quint64>(at);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double getFloat(const char* at)
{
    // The float read from a first-format file is widened to double on return, so callers never see
    // floats.
    const auto bits = qFromLittleEndian<quint32>(at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// std::min/max would keep a NaN on the left side.
double lower(double a, double b)
{
    // When b is NaN, `b < a` is false and a is kept; when a is NaN, b is taken, so the result is
    // NaN only if both sides are.
    return std::isnan(a) || b < a ? b : a;
}

double higher(double a, double b)
{
    return std::isnan(a) || b > a ? b : a;
}

} // namespace

double mergedMean(double a, qint64 aCount, double b, qint64 bCount)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    const double total = double(aCount) + double(bCount);
    // Both counts zero or less: there is no weight to split, so a is kept.
    if (total <= 0)
        return a;
    // b - a overflows for means of opposite sign near the largest double;
    // the weighted sum does not, and the clamp keeps its last rounding from
    // stepping outside the two (or past the largest double).
    const double w = double(bCount) / total;
    // Example: a = 2 over 3 readings and b = 6 over 1 give w = 0.25 and a mean of 2 × 0.75 + 6 ×
    // 0.25 = 3.
    const double mean = a * (1 - w) + b * w;
    return std::clamp(mean, std::min(a, b), std::max(a, b));
}

qint64 tierKeptMs(HistoryTier tier)
{
    switch (tier) {
    case HistoryTier::Full:
        return FullRateKeptMs;
    case HistoryTier::Minute:
        return MinuteRowsKeptMs;
    case HistoryTier::Hour:
        break;
    }
    return HourRowsKeptMs;
}

qint64 tierBucketMs(HistoryTier tier)
{
    switch (tier) {
    case HistoryTier::Full:
        return 0;
    case HistoryTier::Minute:
        return MsPerMinute;
    case HistoryTier::Hour:
        break;
    }
    return MsPerHour;
}

QByteArray packReading(const QList<double>& values)
{
    QByteArray packed(values.size() * PackedReadingBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < values.size(); ++i)
        putDouble(packed.data() + i * PackedReadingBytes, values.at(i));
    return packed;
}

double unpackReading(QByteArrayView packed, int position)
{
    const qsizetype at = qsizetype(position) * PackedReadingBytes;
    // Example: a row of 3 values is 24 bytes, so position 3 gives at = 24, and 24 + 8 > 24 returns
    // NaN.
    if (position < 0 || at + PackedReadingBytes > packed.size())
        return NaN;
    return getDouble(packed.data() + at);
}

void AggregateRow::add(const QList<double>& values)
{
    // A longer reply adds channels; channels it lacks keep their earlier aggregates.
    if (channels.size() < values.size())
        channels.resize(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double v = values.at(i);
        // NaN or infinite values leave the channel untouched, but the reply is still counted
        // below.
        if (!std::isfinite(v))
            continue;
        ChannelAggregate& c = channels[i];
        c.min = lower(c.min, v);
        c.max = higher(c.max, v);
        c.mean = mergedMean(c.mean, count, v, 1);
    }
    ++count;
}

void AggregateRow::merge(const AggregateRow& other)
{
    if (channels.size() < other.channels.size())
        channels.resize(other.channels.size());
    for (qsizetype i = 0; i < other.channels.size(); ++i) {
        ChannelAggregate& c = channels[i];
        const ChannelAggregate& o = other.channels.at(i);
        c.min = lower(c.min, o.min);
        c.max = higher(c.max, o.max);
        c.mean = mergedMean(c.mean, count, o.mean, other.count);
    }
    count += other.count;
}

QByteArray AggregateRow::pack() const
{
    QByteArray packed(channels.size() * PackedAggregateBytes, Qt::Uninitialized);
    char* at = packed.data();
    for (const ChannelAggregate& c : channels) {
        putDouble(at, c.min);
        putDouble(at + 8, c.max);
        putDouble(at + 16, c.mean);
        at += PackedAggregateBytes;
    }
    return packed;
}

AggregateRow AggregateRow::unpack(qint64 count, QByteArrayView packed, AggregateFormat format)
{
    AggregateRow row;
    row.count = count;
    // Integer division drops any trailing bytes shorter than one channel's width.
    const qsizetype n = packed.size() / aggregateBytes(format);
    row.channels.resize(n);
    for (qsizetype i = 0; i < n; ++i)
        row.channels[i] = unpackAggregate(packed, int(i), format);
    return row;
}

ChannelAggregate unpackAggregate(QByteArrayView packed, int position, AggregateFormat format)
{
    const int width = aggregateBytes(format);
    const qsizetype at = qsizetype(position) * width;
    if (position < 0 || at + width > packed.size())
        return {};
    const char* p = packed.data() + at;
    if (format == AggregateFormat::Floats)
        return {getFloat(p), getFloat(p + 4), getFloat(p + 8)};
    return {getDouble(p), getDouble(p + 8), getDouble(p + 16)};
}

qint64 bucketStart(qint64 timeMs, qint64 length)
{
    if (length <= 0)
        return timeMs;
    // C++ `%` keeps the sign of timeMs. Example: timeMs = -1 with length 60000 gives -1 % 60000 =
    // -1 and start 0, which lies after timeMs, so start steps back to -60000.
    qint64 start = timeMs - timeMs % length;
    if (start > timeMs)
        start -= length;
    return start;
}

HistoryTier tierFor(qint64 fromMs, qint64 nowMs)
{
    // A start within the full-rate keep window reads single readings, within the minute keep
    // window minute rows, and anything older hour rows.
    if (fromMs >= nowMs - FullRateKeptMs)
        return HistoryTier::Full;
    if (fromMs >= nowMs - MinuteRowsKeptMs)
        return HistoryTier::Minute;
    return HistoryTier::Hour;
}

HistoryRange bucketRows(const QList<HistoryRow>& rows, HistoryTier tier, qint64 fromMs, qint64 toMs,
                        int maxBuckets)
{
    HistoryRange range;
    range.fromMs = fromMs;
    range.toMs = toMs;
    range.tier = tier;
    const qint64 rowLength = tierBucketMs(tier);
    if (toMs < fromMs || maxBuckets <= 0)
        return range;

    // [fromMs, toMs] holds both ends.
    const qint64 span = toMs - fromMs + 1;
    // Width is the span divided by maxBuckets, rounded up, but never finer than one row. Example:
    // an hour (3,600,000 ms) in 1000 buckets gives 3600 ms, but minute rows raise it to 60000,
    // which makes 60 buckets.
    const qint64 width = std::max({(span + maxBuckets - 1) / maxBuckets, rowLength, qint64(1)});
    range.bucketMs = width;
    range.buckets.resize((span + width - 1) / width);
    for (qsizetype i = 0; i < range.buckets.size(); ++i)
        range.buckets[i].startMs = fromMs + i * width;

    std::vector<qint64> spacings;
    spacings.reserve(std::size_t(rows.size()));
    for (qsizetype i = 1; i < rows.size(); ++i)
        spacings.push_back(rows.at(i).timeMs - rows.at(i - 1).timeMs);
    qint64 usual = 0;
    if (!spacings.empty()) {
        // nth_element finds the median spacing without a full sort; with an even count it takes
        // the upper of the two middle values.
        auto middle = spacings.begin() + std::ptrdiff_t(spacings.size() / 2);
        std::nth_element(spacings.begin(), middle, spacings.end());
        usual = *middle;
    }
    // For single readings rowLength is 0, so readings 1000 ms apart give a gap threshold of 3000
    // ms.
    range.gapMs = std::max(GapSpacings * usual, 2 * rowLength);

    const HistoryRow* previous = nullptr;
    for (const HistoryRow& row : rows) {
        if (row.count <= 0 || std::isnan(row.mean))
            continue;
        // Clamping puts a row that starts before fromMs in the first bucket, and keeps the index
        // below the bucket count.
        const qint64 at = std::clamp(row.timeMs + rowLength / 2, fromMs, toMs);
        HistoryBucket& b = range.buckets[(at - fromMs) / width];
        if (b.count == 0) {
            b.firstMs = at;
            // Only a bucket's first row decides gapBefore, measured from the last row that was
            // kept; rows skipped above do not move `previous`.
            b.gapBefore = previous && row.timeMs - previous->timeMs > range.gapMs;
        }
        b.lastMs = at;
        b.min = lower(b.min, row.min);
        b.max = higher(b.max, row.max);
        b.mean = mergedMean(b.mean, b.count, row.mean, row.count);
        b.count += row.count;
        previous = &row;
    }
    return range;
}

bool alarmDuring(const QList<AlarmPeriod>& periods, qint64 fromMs, qint64 untilMs)
{
    return std::any_of(periods.cbegin(), periods.cend(), [&](const AlarmPeriod& p) {
        // The test is on half-open spans, and a period with no end overlaps every range after its
        // start.
        return p.startMs < untilMs && (!p.endMs || *p.endMs > fromMs);
    });
}
