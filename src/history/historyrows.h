// The arithmetic of the value history, free of the database: how a reply's
// values are packed into one row, how minute and hour rows gather readings,
// which tier a read takes, and how rows become the buckets of a chart.
#pragma once

#include "history/historytypes.h"

#include <QByteArray>
#include <QByteArrayView>

qint64 tierKeptMs(HistoryTier tier);
// Length of one row's bucket: 0 for single readings.
qint64 tierBucketMs(HistoryTier tier);

// All values of one reply in one row: little-endian doubles in set order.
QByteArray packReading(const QList<double>& values);
// The value at `position`, NaN when the row is shorter.
double unpackReading(QByteArrayView packed, int position);

// Minimum, maximum and mean of one channel over a minute or an hour. NaN
// while the channel had no number in it.
struct ChannelAggregate
{
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    double mean = std::numeric_limits<double>::quiet_NaN();
};

// How a file keeps its minute and hour rows: little-endian doubles
// (minimum, maximum, mean per channel), or floats in files of the first
// format, which turned every reading beyond a float's range into infinity.
enum class AggregateFormat { Doubles, Floats };

// A minute or hour row of a whole set: `count` readings gathered.
struct AggregateRow
{
    qint64 count = 0;
    QList<ChannelAggregate> channels;

    void add(const QList<double>& values);
    void merge(const AggregateRow& other);

    QByteArray pack() const; // always doubles
    static AggregateRow unpack(qint64 count, QByteArrayView packed,
                               AggregateFormat format = AggregateFormat::Doubles);
};
ChannelAggregate unpackAggregate(QByteArrayView packed, int position,
                                 AggregateFormat format = AggregateFormat::Doubles);

// Bytes one channel takes in a packed reading and in a packed aggregate row.
inline constexpr int PackedReadingBytes = 8;
inline constexpr int PackedAggregateBytes = 24;
inline constexpr int PackedFloatAggregateBytes = 12;

inline constexpr int aggregateBytes(AggregateFormat format)
{
    return format == AggregateFormat::Doubles ? PackedAggregateBytes : PackedFloatAggregateBytes;
}

// The weighted mean of two means (a NaN side has no weight); finite for any
// finite pair, however far apart.
double mergedMean(double a, qint64 aCount, double b, qint64 bCount);

// The start of the bucket of `length` that holds `timeMs` (also before 1970).
qint64 bucketStart(qint64 timeMs, qint64 length);

// The finest tier that still keeps rows as old as `fromMs`.
HistoryTier tierFor(qint64 fromMs, qint64 nowMs);

// Gathers the rows of one series (in time order, all of `tier`) into at most
// `maxBuckets` equal buckets over [fromMs, toMs], and marks the gaps.
HistoryRange bucketRows(const QList<HistoryRow>& rows, HistoryTier tier, qint64 fromMs, qint64 toMs,
                        int maxBuckets);

// Whether any of `periods` shares a moment with [fromMs, untilMs): a reading
// (untilMs = fromMs + 1) or the bucket of a minute or hour row.
bool alarmDuring(const QList<AlarmPeriod>& periods, qint64 fromMs, qint64 untilMs);
