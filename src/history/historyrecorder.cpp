#include "history/historyrecorder.h"

#include "history/fileidentity.h"
#include "history/historystore.h"
#include "history/recordermessages.h"
#include "history/recordingclock.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMetaMethod>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A worker that fell this far behind (a disk that takes seconds per write)
// gets no more: the window must not fill the memory with waiting replies.
constexpr int MaxQueued = 1000;

// Workers that shutdown() left inside the database.
std::atomic<int> workersLeftRunning{0};

// The connections of such workers, kept for the life of the process: the
// program may be ending, and closing one then could meet the database
// library's clean-up. Held here, they stay owned rather than lost.
std::mutex abandonedStoresMutex;
std::vector<std::unique_ptr<HistoryStore>>* abandonedStores =
    new std::vector<std::unique_ptr<HistoryStore>>;

qint64 systemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 steadyClock()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// "<file>.<what>-<local time>", numbered when that name (or its log file's)
// is taken.
QString asideName(const QString& path, const QString& what, qint64 nowMs)
{
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().toString(u"yyyyMMdd-HHmmss"_s);
    const QString base = path + u'.' + what + u'-' + stamp;
    QString aside = base;
    for (int n = 2; QFile::exists(aside) || QFile::exists(aside + u"-wal"_s) ||
                    QFile::exists(aside + u"-shm"_s);
         ++n)
        aside = base + u'-' + QString::number(n);
    return aside;
}

// Renames the file (and its log files) to "<file>.beschaedigt-<local time>".
// Returns the new name of the file, or nothing when it could not be moved.
std::optional<QString> moveAside(const QString& path, qint64 nowMs)
{
    const QString aside = asideName(path, u"beschaedigt"_s, nowMs);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    // The log files belong to the damaged file; a new file must not pick them up.
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s}) {
        if (QFile::exists(path + suffix))
            QFile::rename(path + suffix, aside + suffix);
    }
    return aside;
}

// The log files of a file that went away while open (still held by another
// connection, a chart's): a new file at the path would take them for its own.
void moveOrphanedLogs(const QString& path, qint64 nowMs)
{
    if (!QFile::exists(path + u"-wal"_s) && !QFile::exists(path + u"-shm"_s))
        return;
    const QString aside = asideName(path, u"verwaist"_s, nowMs);
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s}) {
        if (QFile::exists(path + suffix))
            QFile::rename(path + suffix, aside + suffix);
    }
}

} // namespace

// What the window's thread and the worker share. The worker holds it as
// long as it runs, so a worker left behind by shutdown() touches nothing
// that was freed.
struct HistoryRecorder::Shared
{
    // One reply as the window handed it over.
    struct Reading
    {
        std::shared_ptr<const SeriesSetKey> series;
        std::optional<qint64> loggerMs;
        qint64 receivedMs = 0;
        qint64 monotonicMs = 0;
        QList<double> values;
    };
    // A channel's alarm began or ended.
    struct Alarm
    {
        std::shared_ptr<const SeriesSetKey> series;
        int channel = 0;
        qint64 timeMs = 0;
        bool start = true;
        qint64 receivedMs = 0;
        qint64 monotonicMs = 0;
    };
    struct FlushMark
    {
        quint64 number = 0;
    };
    struct EndMark
    {};
    using Task = std::variant<Reading, Alarm, FlushMark, EndMark>;

    std::mutex mutex;
    std::condition_variable wake; // a task for the worker
    std::condition_variable done; // a flush mark handled, or the worker ended
    std::deque<Task> tasks;
    int readings = 0; // readings among the tasks
    quint64 flushesAsked = 0;
    quint64 flushesDone = 0;
    bool ended = false;
    bool leftRunning = false;
    // Null once the recorder stops listening: nothing is posted to it then.
    HistoryRecorder* recorder = nullptr;

    // Emits on the recorder's thread.
    template <typename Call> void tell(Call call)
    {
        std::lock_guard lock(mutex);
        if (HistoryRecorder* r = recorder)
            QMetaObject::invokeMethod(
                r, [r, call] { call(r); }, Qt::QueuedConnection);
    }

    void tellRecorded(qint64 timeMs)
    {
        std::lock_guard lock(mutex);
        HistoryRecorder* r = recorder;
        if (!r || !r->isSignalConnected(QMetaMethod::fromSignal(&HistoryRecorder::recorded)))
            return;
        QMetaObject::invokeMethod(
            r, [r, timeMs] { Q_EMIT r->recorded(timeMs); }, Qt::QueuedConnection);
    }
};

// Runs on the recorder's thread and owns the connection there.
class HistoryRecorder::Worker
{
public:
    Worker(std::shared_ptr<Shared> shared, const QString& path, Options options)
        : m_shared(std::move(shared))
        , m_store(std::make_unique<HistoryStore>(path, options.busyTimeoutMs))
        , m_retryAfterMs(options.retryAfterMs)
        , m_beforeWrite(std::move(options.beforeWrite))
    {}

    void run()
    {
        for (;;) {
            Shared::Task task;
            {
                std::unique_lock lock(m_shared->mutex);
                m_shared->wake.wait(lock, [this] { return !m_shared->tasks.empty(); });
                task = std::move(m_shared->tasks.front());
                m_shared->tasks.pop_front();
                if (std::holds_alternative<Shared::Reading>(task))
                    --m_shared->readings;
            }
            if (const auto* reading = std::get_if<Shared::Reading>(&task)) {
                handle(*reading);
            } else if (const auto* alarm = std::get_if<Shared::Alarm>(&task)) {
                handle(*alarm);
            } else if (const auto* flush = std::get_if<Shared::FlushMark>(&task)) {
                std::lock_guard lock(m_shared->mutex);
                m_shared->flushesDone = flush->number;
                m_shared->done.notify_all();
            } else {
                break;
            }
        }
        bool leftRunning = false;
        {
            std::lock_guard lock(m_shared->mutex);
            leftRunning = m_shared->leftRunning;
        }
        // Left running, the program may be ending: the connection stays as
        // it is rather than meet the database library's clean-up. What was
        // committed is in the write-ahead log, which the next open reads.
        if (leftRunning) {
            std::lock_guard keep(abandonedStoresMutex);
            abandonedStores->push_back(std::move(m_store));
        } else {
            m_store.reset();
        }
        std::lock_guard lock(m_shared->mutex);
        m_shared->ended = true;
        if (m_shared->leftRunning)
            --workersLeftRunning;
        m_shared->done.notify_all();
    }

private:
    void handle(const Shared::Reading& r)
    {
        watchClock(r);
        if (m_paused && std::llabs(r.receivedMs - m_pausedAt) < m_retryAfterMs)
            return;
        if (m_beforeWrite)
            m_beforeWrite();

        std::optional<qint64> recordedAt;
        if (const StoreProblem problem = record(r, recordedAt)) {
            pause(problem, r.receivedMs);
            return;
        }
        if (m_paused) {
            m_paused = false;
            m_shared->tell([](HistoryRecorder* recorder) { Q_EMIT recorder->resumed(); });
        }
        if (recordedAt)
            m_shared->tellRecorded(*recordedAt);
    }

    // An alarm is written like a reading; a paused recording leaves it out,
    // and the pause is what the user is told.
    void handle(const Shared::Alarm& a)
    {
        const qsizetype position =
            std::find_if(a.series->channels.cbegin(), a.series->channels.cend(),
                         [&](const ChannelKey& c) { return c.channel == a.channel; }) -
            a.series->channels.cbegin();
        if (position >= a.series->channels.size())
            return;
        if (m_paused && std::llabs(a.receivedMs - m_pausedAt) < m_retryAfterMs)
            return;
        const Shared::Reading context{a.series, std::nullopt, a.receivedMs, a.monotonicMs, {}};
        StoreProblem p = prepare(context);
        if (!p) {
            const qint64 at = onReadingTimes(a.timeMs);
            p = a.start ? m_store->startAlarm(m_setId, int(position), at)
                        : m_store->endAlarm(m_setId, int(position), at);
        }
        if (p) {
            pause(p, a.receivedMs);
            return;
        }
        if (m_paused) {
            m_paused = false;
            m_shared->tell([](HistoryRecorder* recorder) { Q_EMIT recorder->resumed(); });
        }
    }

    // An alarm's time (this computer's clock) on the time line the set's
    // readings are recorded on: moved as the newest reading was from its
    // receipt to its recorded time, and never later than that reading, for
    // the alarm a reading raised or ended is told just after it.
    qint64 onReadingTimes(qint64 timeMs) const
    {
        if (!m_lastPlaced)
            return timeMs;
        return std::min(timeMs + (m_lastPlaced->timeMs - m_lastPlaced->receivedMs),
                        m_lastPlaced->timeMs);
    }

    // Writes one reading; `recordedAt` learns its time unless it was the
    // same reading again.
    StoreProblem record(const Shared::Reading& r, std::optional<qint64>& recordedAt)
    {
        StoreProblem p = prepare(r);
        if (p.kind == StoreProblem::Kind::Damaged) {
            p = replaceDamaged(p, r);
            if (!p)
                p = prepare(r);
        }
        if (p)
            return p;

        const std::optional<RecordingTime> time = m_timing.place(r.loggerMs, r.receivedMs);
        if (!time)
            return {};
        m_lastPlaced = Placed{r.receivedMs, time->timeMs};
        const qint64 reference = m_pruning.advance(r.receivedMs, r.monotonicMs, *time);
        const QList<HistoryReading> readings{HistoryReading{time->timeMs, r.values}};
        p = m_store->write(m_setId, readings, reference);
        if (p.kind == StoreProblem::Kind::Damaged) {
            p = replaceDamaged(p, r);
            if (!p)
                p = prepare(r);
            if (!p)
                p = m_store->write(m_setId, readings, reference);
        }
        if (!p)
            recordedAt = time->timeMs;
        return p;
    }

    // The file open, still the one at the path, and the reading's set known.
    StoreProblem prepare(const Shared::Reading& r)
    {
        if (m_store->isOpen()) {
            if (StoreProblem p = followFile(r))
                return p;
        }
        if (!m_store->isOpen()) {
            if (StoreProblem p = open(r))
                return p;
        }
        // A project read again names the same channels: same set, no lookup.
        if (r.series != m_series && !(m_series && *r.series == *m_series)) {
            if (StoreProblem p = m_store->setId(*r.series, m_setId))
                return p;
            if (!m_timedSeries || !(*r.series == *m_timedSeries)) {
                m_timing.reset();
                m_lastPlaced.reset();
            }
            m_timedSeries = r.series;
            m_timing.setNewest(m_store->newestTime(m_setId));
        }
        m_series = r.series;
        return {};
    }

    StoreProblem open(const Shared::Reading& r)
    {
        m_series.reset();
        StoreProblem p = m_store->open();
        // Damage that no write has met yet would be met by a chart, or by
        // the next write into the damaged part.
        if (!p)
            p = m_store->check();
        if (p) {
            m_store->close();
            return p;
        }
        // Periods still open are an earlier run's, once: later opens in
        // this run would end the alarms that still last.
        if (!m_endedEarlierAlarms) {
            if (StoreProblem closed = m_store->closeOpenAlarms()) {
                m_store->close();
                return closed;
            }
            m_endedEarlierAlarms = true;
        }
        m_identity = fileIdentity(m_store->path());
        m_pruning.start(m_store->newestTime(), r.monotonicMs);
        return {};
    }

    // A file deleted or moved away while open would take every later
    // reading with it: recording goes on in the file at the path.
    StoreProblem followFile(const Shared::Reading& r)
    {
        const std::optional<FileIdentity> there = fileIdentity(m_store->path());
        if (there == m_identity)
            return {};
        m_store->close();
        m_series.reset();
        if (!there)
            moveOrphanedLogs(m_store->path(), r.receivedMs);
        const QString message = fileGoneMessage(m_store->path(), !there);
        m_shared->tell([message](HistoryRecorder* recorder) { Q_EMIT recorder->notice(message); });
        return open(r);
    }

    StoreProblem replaceDamaged(const StoreProblem& found, const Shared::Reading& r)
    {
        m_store->close();
        m_series.reset();
        const std::optional<QString> aside = moveAside(m_store->path(), r.receivedMs);
        if (!aside)
            return found;
        const QString message = damagedMessage(m_store->path(), *aside, found);
        m_shared->tell([message](HistoryRecorder* recorder) { Q_EMIT recorder->notice(message); });
        return open(r);
    }

    void pause(const StoreProblem& problem, qint64 now)
    {
        m_store->close();
        m_series.reset();
        m_pausedAt = now;
        if (m_paused)
            return;
        m_paused = true;
        const unsigned kind = 1u << unsigned(problem.kind);
        const bool announce = (m_announced & kind) == 0;
        m_announced |= kind;
        const QString message = pauseMessage(problem, m_store->path());
        m_shared->tell([message, announce](HistoryRecorder* recorder) {
            Q_EMIT recorder->paused(message, announce);
        });
    }

    // Tells of a logger's clock that is off, once per source and plant
    // while the offset stays, and shows it with the chart of that source.
    void watchClock(const Shared::Reading& r)
    {
        const QString key = r.series->source + QChar(u'\n') + r.series->plant;
        ClockOffsetWatch& watch = m_clockWatches[key];
        if (key != m_watchedKey) {
            m_watchedKey = key;
            showNote(watch.isOff() ? clockNoteText(watch.loggerMs(), watch.receivedMs())
                                   : QString());
        }
        QString message;
        switch (watch.observe(r.loggerMs, r.receivedMs)) {
        case ClockOffsetWatch::Change::None:
            return;
        case ClockOffsetWatch::Change::Off:
            message = clockOffMessage(r.series->source, *r.loggerMs, r.receivedMs);
            showNote(clockNoteText(*r.loggerMs, r.receivedMs));
            break;
        case ClockOffsetWatch::Change::Right:
            message = clockRightMessage(r.series->source);
            showNote({});
            break;
        }
        m_shared->tell([message](HistoryRecorder* recorder) { Q_EMIT recorder->notice(message); });
    }

    void showNote(const QString& note)
    {
        if (note == m_note)
            return;
        m_note = note;
        m_shared->tell([note](HistoryRecorder* recorder) { Q_EMIT recorder->clockNote(note); });
    }

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<HistoryStore> m_store;
    qint64 m_retryAfterMs;
    std::function<void()> m_beforeWrite;
    std::optional<FileIdentity> m_identity;       // of the file opened
    std::shared_ptr<const SeriesSetKey> m_series; // the set m_setId belongs to
    qint64 m_setId = 0;
    std::shared_ptr<const SeriesSetKey> m_timedSeries; // the set m_timing follows
    RecordingClock m_timing;
    // The newest reading of the set: when it came, and the time it was recorded at.
    struct Placed
    {
        qint64 receivedMs = 0;
        qint64 timeMs = 0;
    };
    std::optional<Placed> m_lastPlaced;
    bool m_endedEarlierAlarms = false;
    PruningReference m_pruning;
    QHash<QString, ClockOffsetWatch> m_clockWatches; // by source and plant
    QString m_watchedKey;
    QString m_note;
    bool m_paused = false;
    qint64 m_pausedAt = 0;
    unsigned m_announced = 0; // kinds of pause told in this run, one bit each
};

HistoryRecorder::HistoryRecorder(const QString& path, QObject* parent)
    : HistoryRecorder(path, Options{}, parent)
{}

HistoryRecorder::HistoryRecorder(const QString& path, Options options, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_clock(options.clock ? options.clock : HistoryClock(systemClock))
    , m_monotonic(options.monotonic ? options.monotonic : std::function<qint64()>(steadyClock))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->recorder = this;
    m_thread = std::thread([shared = m_shared, path, options = std::move(options)]() mutable {
        Worker worker(shared, path, std::move(options));
        worker.run();
    });
}

HistoryRecorder::~HistoryRecorder()
{
    shutdown(CloseWaitMs);
}

void HistoryRecorder::setSeries(const SeriesSetKey& key)
{
    m_series = std::make_shared<const SeriesSetKey>(key);
}

void HistoryRecorder::record(std::optional<qint64> loggerMs, QList<double> values)
{
    if (!m_series || !m_thread.joinable())
        return;
    Shared::Reading reading{m_series, loggerMs, m_clock(), m_monotonic(), std::move(values)};
    int queued = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        queued = m_shared->readings;
        if (queued < MaxQueued) {
            m_shared->tasks.push_back(std::move(reading));
            ++m_shared->readings;
        }
    }
    if (queued >= MaxQueued) {
        if (!m_queueFullTold) {
            m_queueFullTold = true;
            Q_EMIT notice(queueFullMessage(m_path));
        }
        return;
    }
    if (queued < MaxQueued / 2)
        m_queueFullTold = false;
    m_shared->wake.notify_one();
}

void HistoryRecorder::recordAlarm(int channel, qint64 startMs)
{
    queueAlarm(channel, startMs, true);
}

void HistoryRecorder::endAlarm(int channel, qint64 endMs)
{
    queueAlarm(channel, endMs, false);
}

void HistoryRecorder::queueAlarm(int channel, qint64 timeMs, bool start)
{
    if (!m_series || !m_thread.joinable())
        return;
    // Outside the bound on queued readings: an end left out would leave a
    // period open until the next run.
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->tasks.push_back(
            Shared::Alarm{m_series, channel, timeMs, start, m_clock(), m_monotonic()});
    }
    m_shared->wake.notify_one();
}

void HistoryRecorder::flush()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock lock(m_shared->mutex);
    const quint64 number = ++m_shared->flushesAsked;
    m_shared->tasks.push_back(Shared::FlushMark{number});
    m_shared->wake.notify_one();
    m_shared->done.wait(lock, [&] { return m_shared->flushesDone >= number || m_shared->ended; });
}

int HistoryRecorder::shutdown(int boundMs)
{
    if (!m_thread.joinable())
        return 0;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(boundMs);
    // The last part of the time is for closing the file.
    const auto drained = deadline - milliseconds(std::min(boundMs / 4, 500));
    int dropped = 0;
    bool ended = false;
    {
        std::unique_lock lock(m_shared->mutex);
        const auto hasEnded = [this] {
            return m_shared->ended;
        };
        m_shared->tasks.push_back(Shared::EndMark{});
        m_shared->wake.notify_one();
        ended = m_shared->done.wait_until(lock, drained, hasEnded);
        if (!ended) {
            dropped = m_shared->readings;
            m_shared->readings = 0;
            m_shared->tasks.clear();
            m_shared->tasks.push_back(Shared::EndMark{});
            m_shared->wake.notify_one();
            ended = m_shared->done.wait_until(lock, deadline, hasEnded);
        }
        m_shared->recorder = nullptr;
        if (!ended) {
            m_shared->leftRunning = true;
            ++workersLeftRunning;
        }
    }
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
    if (dropped > 0 || !ended) {
        // The window is gone by now; this is the last place to say it.
        qWarning().noquote() << u"Verlauf: beim Beenden %1 Messwerte nicht mehr in %2 "
                                "aufgezeichnet, die Datei wurde zu langsam geschrieben%3."_s.arg(
                                    QString::number(dropped), m_path,
                                    ended ? QString()
                                          : u"; der letzte Messwert ist vielleicht nicht "
                                            "aufgezeichnet"_s);
    }
    return dropped;
}

bool HistoryRecorder::workerLeftRunning()
{
    return workersLeftRunning.load() > 0;
}

#include "moc_historyrecorder.cpp"
