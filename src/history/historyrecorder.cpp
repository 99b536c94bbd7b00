#include "history/historyrecorder.h"

#include "history/historystore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaMethod>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// A worker that fell this far behind (a disk that takes seconds per write)
// gets no more: the window must not fill the memory with waiting replies.
constexpr int MaxQueued = 1000;

// Time stamps further ahead of the computer's clock are not recorded: the
// tiers are kept by that clock, so they would stay at full rate for as long
// as the logger runs ahead. Older ones are kept as far as the tiers reach.
constexpr qint64 MaxAheadMs = MsPerDay;

qint64 systemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString pauseMessage(const StoreProblem& p, const QString& path)
{
    const QString file = shownPath(path);
    QString text;
    switch (p.kind) {
    case StoreProblem::Kind::Locked:
        text = u"Verlauf angehalten: die Verlaufsdatei %1 ist von einem anderen Programm "
               "gesperrt."_s.arg(file);
        break;
    case StoreProblem::Kind::WriteFailed:
        text = u"Verlauf angehalten: die Verlaufsdatei %1 kann nicht geschrieben werden "
               "(Datenträger voll?): %2."_s.arg(file, p.detail);
        break;
    case StoreProblem::Kind::UnknownFormat:
        text = u"Verlauf angehalten: die Verlaufsdatei %1 stammt von einer neueren "
               "Programmversion."_s.arg(file);
        break;
    case StoreProblem::Kind::CannotOpen:
    case StoreProblem::Kind::Damaged:
        text = u"Verlauf angehalten: die Verlaufsdatei %1 kann nicht geöffnet werden: %2."_s.arg(
            file, p.detail);
        break;
    case StoreProblem::Kind::None:
    case StoreProblem::Kind::Other:
        text = u"Verlauf angehalten: Fehler in der Verlaufsdatei %1: %2."_s.arg(file, p.detail);
        break;
    }
    return text + u" Abfrage und Anzeige laufen weiter."_s;
}

// Renames the file (and its log files) to "<file>.beschaedigt-<local time>",
// numbered when that name is taken. Returns the new name of the file, or
// nothing when it could not be moved.
std::optional<QString> moveAside(const QString& path, qint64 nowMs)
{
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = path + u".beschaedigt-"_s + stamp;
    for (int n = 2; QFile::exists(aside) || QFile::exists(aside + u"-wal"_s); ++n)
        aside = path + u".beschaedigt-"_s + stamp + u'-' + QString::number(n);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    // The log files belong to the damaged file; a new file must not pick them up.
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s}) {
        if (QFile::exists(path + suffix))
            QFile::rename(path + suffix, aside + suffix);
    }
    return aside;
}

} // namespace

// Lives on the recorder's thread and owns the connection there.
class HistoryRecorder::Worker : public QObject
{
public:
    Worker(HistoryRecorder* recorder, const QString& path, Options options)
        : m_recorder(recorder)
        , m_store(path, options.busyTimeoutMs)
        , m_retryAfterMs(options.retryAfterMs)
        , m_clock(options.clock ? std::move(options.clock) : HistoryClock(systemClock))
    {}

    void handle(const std::shared_ptr<const SeriesSetKey>& series, const HistoryReading& reading)
    {
        m_recorder->m_queued.fetchAndSubRelaxed(1);
        const qint64 now = m_clock();
        if (reading.timeMs - now > MaxAheadMs) {
            if (!m_clockNoticed) {
                m_clockNoticed = true;
                const QString time = QDateTime::fromMSecsSinceEpoch(reading.timeMs)
                                         .toLocalTime()
                                         .toString(u"dd.MM.yyyy HH:mm:ss"_s);
                tell(&HistoryRecorder::notice,
                     u"Verlauf: die Messwerte tragen die Zeit %1, mehr als einen Tag nach der Uhr "
                     "dieses Geräts; sie werden erst aufgezeichnet, wenn die Uhren "
                     "übereinstimmen."_s.arg(time));
            }
            return;
        }
        // Older than every tier keeps: nothing to write.
        if (reading.timeMs < now - HourRowsKeptMs)
            return;
        if (m_paused && std::llabs(now - m_pausedAt) < m_retryAfterMs)
            return;

        StoreProblem problem = write(series, reading, now);
        if (problem.kind == StoreProblem::Kind::Damaged) {
            problem = replaceDamaged(now);
            if (!problem)
                problem = write(series, reading, now);
        }
        if (problem) {
            pause(problem, now);
            return;
        }
        HistoryRecorder* recorder = m_recorder;
        if (m_paused) {
            m_paused = false;
            QMetaObject::invokeMethod(
                recorder, [recorder] { Q_EMIT recorder->resumed(); }, Qt::QueuedConnection);
        }
        if (recorder->isSignalConnected(QMetaMethod::fromSignal(&HistoryRecorder::recorded))) {
            const qint64 time = reading.timeMs;
            QMetaObject::invokeMethod(
                recorder, [recorder, time] { Q_EMIT recorder->recorded(time); },
                Qt::QueuedConnection);
        }
    }

    void shutdown() { m_store.close(); }

private:
    StoreProblem write(const std::shared_ptr<const SeriesSetKey>& series,
                       const HistoryReading& reading, qint64 now)
    {
        if (!m_store.isOpen()) {
            m_series.reset();
            if (StoreProblem p = m_store.open())
                return p;
        }
        // A project read again names the same channels: same set, no lookup.
        if (series != m_series && !(m_series && *series == *m_series)) {
            if (StoreProblem p = m_store.setId(*series, m_setId))
                return p;
        }
        m_series = series;
        return m_store.write(m_setId, {reading}, now);
    }

    StoreProblem replaceDamaged(qint64 now)
    {
        m_store.close();
        m_series.reset();
        const std::optional<QString> aside = moveAside(m_store.path(), now);
        if (!aside)
            return {StoreProblem::Kind::CannotOpen, u"beschädigt, lässt sich nicht umbenennen"_s};
        if (StoreProblem p = m_store.open())
            return p;
        tell(&HistoryRecorder::notice,
             u"Die Verlaufsdatei war beschädigt und wurde nach %1 verschoben; der Verlauf "
             "beginnt in einer neuen Datei."_s.arg(shownPath(*aside)));
        return {};
    }

    void pause(const StoreProblem& problem, qint64 now)
    {
        m_store.close();
        m_series.reset();
        m_pausedAt = now;
        if (m_paused)
            return;
        m_paused = true;
        const unsigned kind = 1u << unsigned(problem.kind);
        const bool announce = (m_announced & kind) == 0;
        m_announced |= kind;
        const QString message = pauseMessage(problem, m_store.path());
        HistoryRecorder* recorder = m_recorder;
        QMetaObject::invokeMethod(
            recorder, [recorder, message, announce] { Q_EMIT recorder->paused(message, announce); },
            Qt::QueuedConnection);
    }

    // Emits on the window's thread.
    void tell(void (HistoryRecorder::*signal)(const QString&), const QString& message)
    {
        HistoryRecorder* recorder = m_recorder;
        QMetaObject::invokeMethod(
            recorder, [recorder, signal, message] { (recorder->*signal)(message); },
            Qt::QueuedConnection);
    }

    HistoryRecorder* m_recorder;
    HistoryStore m_store;
    qint64 m_retryAfterMs;
    HistoryClock m_clock;
    std::shared_ptr<const SeriesSetKey> m_series; // the set m_setId belongs to
    qint64 m_setId = 0;
    bool m_paused = false;
    qint64 m_pausedAt = 0;
    bool m_clockNoticed = false;
    unsigned m_announced = 0; // kinds of pause told in this run, one bit each
};

HistoryRecorder::HistoryRecorder(const QString& path, QObject* parent)
    : HistoryRecorder(path, Options{}, parent)
{}

HistoryRecorder::HistoryRecorder(const QString& path, Options options, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_worker(std::make_unique<Worker>(this, path, std::move(options)))
{
    m_thread.setObjectName(u"HistoryRecorder"_s);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

HistoryRecorder::~HistoryRecorder()
{
    Worker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker, [worker] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void HistoryRecorder::setSeries(const SeriesSetKey& key)
{
    m_series = std::make_shared<const SeriesSetKey>(key);
}

void HistoryRecorder::record(qint64 timeMs, QList<double> values)
{
    if (!m_series || m_queued.loadRelaxed() >= MaxQueued)
        return;
    m_queued.fetchAndAddRelaxed(1);
    Worker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker,
        [worker, series = m_series, reading = HistoryReading{timeMs, std::move(values)}] {
            worker->handle(series, reading);
        },
        Qt::QueuedConnection);
}

void HistoryRecorder::flush()
{
    QMetaObject::invokeMethod(
        m_worker.get(), [] {}, Qt::BlockingQueuedConnection);
}

#include "moc_historyrecorder.cpp"
