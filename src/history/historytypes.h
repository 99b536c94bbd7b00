// The value history's vocabulary: what identifies a series, the three tiers
// it is kept in and how long each tier keeps it, and what a read returns.
// Times are UTC milliseconds since 1970 throughout.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

// The current UTC time in milliseconds; tests set it.
using HistoryClock = std::function<qint64()>;

inline constexpr qint64 MsPerMinute = 60'000;
inline constexpr qint64 MsPerHour = 60 * MsPerMinute;
inline constexpr qint64 MsPerDay = 24 * MsPerHour;

// Every reading for a day, a row per minute (minimum, maximum, mean) for 30
// days, a row per hour for two years (731 days, so a leap day never cuts the
// oldest day short). A row is kept while its start is at most this far back.
enum class HistoryTier { Full, Minute, Hour };
inline constexpr qint64 FullRateKeptMs = MsPerDay;
inline constexpr qint64 MinuteRowsKeptMs = 30 * MsPerDay;
inline constexpr qint64 HourRowsKeptMs = 731 * MsPerDay;

// One channel as the window shows it. The source address, the plant that
// answered there, the channel number, its name and its unit identify a
// series, so another logger, another plant on the same hotspot address or a
// changed project never continues an old series.
struct ChannelKey
{
    int channel = 0;
    QString name;
    QString unit;

    friend bool operator==(const ChannelKey&, const ChannelKey&) = default;
};

// Which plant answered at an address: loggers on their own hotspot all
// answer at the same one.
inline QString plantIdentity(const QString& projekt, const QString& geraet)
{
    return projekt + QChar(u'\n') + geraet;
}

// The shown channels of one source in the order their values are recorded.
struct SeriesSetKey
{
    QString source;
    QList<ChannelKey> channels;
    QString plant = {}; // plantIdentity() of the project

    friend bool operator==(const SeriesSetKey&, const SeriesSetKey&) = default;
};

// One recorded reply: its time stamp and one value per channel of its set.
struct HistoryReading
{
    qint64 timeMs = 0;
    QList<double> values;
};

struct SeriesInfo
{
    qint64 id = 0;
    QString source;
    ChannelKey channel;
    // The hours of the oldest and the newest readings kept: the start of
    // the first hour and the end of the last one.
    qint64 firstMs = 0;
    qint64 lastMs = 0;
};

// One stored row of one series as a read finds it: a single reading (count
// 1, minimum = maximum = mean) or a minute or hour row.
struct HistoryRow
{
    qint64 timeMs = 0; // the reading's time, or the start of the row's bucket
    int count = 0;     // readings the row stands for
    double min = 0;
    double max = 0;
    double mean = 0;
};

// One bucket of a read: the rows whose time falls into [startMs, startMs +
// the range's bucketMs). A bucket without readings (count 0) is not drawn.
struct HistoryBucket
{
    qint64 startMs = 0;
    // Time of the first and the last row in the bucket (a minute or hour row
    // counts at the middle of its bucket).
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    int count = 0;
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
    double mean = std::numeric_limits<double>::quiet_NaN();
    // The source was silent for longer than the range's gapMs before this
    // bucket's first row: do not join it to the previous drawn bucket.
    bool gapBefore = false;
};

struct HistoryRange
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    HistoryTier tier = HistoryTier::Full;
    qint64 bucketMs = 0;
    // Rows further apart than this are a gap: three times the usual spacing
    // of the rows read, at least two row buckets.
    qint64 gapMs = 0;
    QList<HistoryBucket> buckets;
};

// A time a series was beyond a limit the user set: from startMs up to, not
// including, endMs; no end while it still is.
struct AlarmPeriod
{
    qint64 startMs = 0;
    std::optional<qint64> endMs;

    friend bool operator==(const AlarmPeriod&, const AlarmPeriod&) = default;
};
