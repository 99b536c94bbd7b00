// The value history's SQLite file: one connection, used by one thread only
// (the recorder's worker, or whoever reads for a chart).
//
// Layout: a series is a row of `series` (source, plant, channel, name,
// unit); the shown channels of one project form a set (`series_set`, members
// in `set_member` with their position, and the newest time recorded for it).
// Each recorded reply is one row of `reading` holding all values of its set
// packed; `minute` and `hour` rows hold minimum, maximum and mean of every
// channel of a set. All three are ordered by time, so pruning takes from the
// front and recording appends. `alarm` keeps the periods a series was
// beyond a limit the user set.
//
// A series of a file from before plants were told apart has the empty plant;
// the first plant that records the same channel at its address takes it
// over, and until then a read for any plant at that address finds it.
#pragma once

#include "history/historytypes.h"

#include <QString>

#include <memory>
#include <optional>

// Why the store could not do what it was asked.
struct StoreProblem
{
    enum class Kind {
        None,
        CannotOpen,    // no file can be opened or created there
        Damaged,       // not a database, or a damaged one
        Locked,        // another connection kept it locked past the busy time-out
        WriteFailed,   // disk full, file too large, input/output error
        UnknownFormat, // written by a newer program
        Other,
    };
    Kind kind = Kind::None;
    QString detail; // the database's own text, or a short German reason of the store's

    explicit operator bool() const { return kind != Kind::None; }
};

class HistoryStore
{
public:
    // `busyTimeoutMs`: how long a statement waits for another connection's lock.
    explicit HistoryStore(QString path, int busyTimeoutMs = 1000);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const QString& path() const { return m_path; }

    enum class Access {
        // Creates the file and its tables when missing, brings a file of an
        // older format up to date.
        ReadWrite,
        // Needs no write access to the file or its folder, so a full disk or
        // a read-only folder still shows the history: creates nothing (a
        // missing file is CannotOpen), converts nothing, and where SQLite
        // cannot make the shared-memory file of the write-ahead log and no
        // log is left over, reads the file as it stands (immutable). A file
        // of an older format is read as it is (one from before alarm
        // periods were kept has none), and as the recorder's conversion
        // left it once that is done. setId(), write() and the alarm
        // changes refuse.
        ReadOnly,
    };
    // Opens the file; write-ahead logging, so a chart can read while
    // recording goes on.
    StoreProblem open(Access access = Access::ReadWrite);
    void close();
    bool isOpen() const;

    // The set of these channels, created with its series on first use.
    StoreProblem setId(const SeriesSetKey& key, qint64& id);

    // The newest reading's time recorded in the file (any set), if any. Kept
    // with each set, so pruning does not take it back; readProblem() tells a
    // failed read from a file without readings.
    std::optional<qint64> newestTime();
    // The newest reading's time recorded for one set, if any.
    std::optional<qint64> newestTime(qint64 setId);

    // Checks the whole file for damage (a Damaged problem when it finds any).
    // Takes as long as reading the file once.
    StoreProblem check();

    // Records the readings of one set (in time order) in one transaction,
    // then drops the rows each tier no longer keeps at `nowMs` (the pruning
    // reference). A reading at or before the newest time the set holds was
    // recorded already (the logger answers with the same time stamp until it
    // has a new reading) and is skipped in every tier. Readings older than a
    // day before `nowMs` go only into the minute and hour rows still kept.
    StoreProblem write(qint64 setId, const QList<HistoryReading>& readings, qint64 nowMs);

    // The channel at `position` of a set went beyond a limit at `startMs`,
    // or came back at `endMs`. A series has one open period at most: a
    // second start while one lasts, and an end without one, change nothing.
    StoreProblem startAlarm(qint64 setId, int position, qint64 startMs);
    StoreProblem endAlarm(qint64 setId, int position, qint64 endMs);
    // Ends the periods an earlier run left open just after the newest reading
    // of their series: what came while no one watched is unknown.
    StoreProblem closeOpenAlarms();

    // --- Read side, for a chart ---

    // The series of one channel of a source that still have readings, the
    // newest first (a changed name or unit starts a new series).
    // `plant`: plantIdentity() of the project the series belongs to; the
    // read sets readProblem() when the file fails it.
    QList<SeriesInfo> series(const QString& source, int channel, const QString& plant = {});
    std::optional<qint64> findSeries(const QString& source, const ChannelKey& channel,
                                     const QString& plant = {});

    // The rows of one series in `tier` with a time (a minute or hour row: its
    // start) in [fromMs, toMs], in time order.
    QList<HistoryRow> rows(qint64 seriesId, HistoryTier tier, qint64 fromMs, qint64 toMs);

    // [fromMs, toMs] of one series in at most `maxBuckets` buckets, from the
    // finest tier that still keeps `fromMs` at `nowMs`; gaps marked.
    HistoryRange read(qint64 seriesId, qint64 fromMs, qint64 toMs, int maxBuckets, qint64 nowMs);

    // The periods of one series that share a moment with [fromMs, toMs], in
    // time order; none in a file from before they were kept.
    QList<AlarmPeriod> alarmPeriods(qint64 seriesId, qint64 fromMs, qint64 toMs);

    // What the last read met, if anything (a read returns nothing then).
    const StoreProblem& readProblem() const { return m_readProblem; }

    // Rows of one tier over all sets (tests and benchmarks).
    qint64 rowCount(HistoryTier tier);

private:
    struct Connection;
    // The newest time of one set, or of all sets.
    std::optional<qint64> newest(std::optional<qint64> setId);
    StoreProblem changeAlarm(qint64 setId, int position, qint64 timeMs, bool start);

    QString m_path;
    int m_busyTimeoutMs;
    std::unique_ptr<Connection> m_db;
    StoreProblem m_readProblem;
};
