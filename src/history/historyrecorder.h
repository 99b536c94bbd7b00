// Records the shown values of every handled values reply into the history
// file. The window only hands each reply over: the database work (one
// transaction per reply, pruning, waiting for a lock) runs on a worker
// thread with a connection of its own, so the window never waits for the
// disk.
//
// When the file cannot be used, recording pauses with one message and tries
// again after a while; a damaged file is moved aside, never deleted, and a
// new one started.
#pragma once

#include "history/historytypes.h"

#include <QAtomicInt>
#include <QObject>
#include <QThread>

#include <memory>

class HistoryRecorder : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        int busyTimeoutMs = 1000; // another copy's lock held longer: pause
        qint64 retryAfterMs = 60'000;
        HistoryClock clock; // empty: the system clock
    };

    explicit HistoryRecorder(const QString& path, QObject* parent = nullptr);
    HistoryRecorder(const QString& path, Options options, QObject* parent = nullptr);
    ~HistoryRecorder() override;

    const QString& path() const { return m_path; }

    // The channels (source and shown channels, in order) of the readings
    // that follow.
    void setSeries(const SeriesSetKey& key);
    // Queues one reply: its time stamp and one value per channel of the
    // series set. Never waits for the worker.
    void record(qint64 timeMs, QList<double> values);

    // Waits until the worker has handled everything queued before (tests,
    // benchmarks). Its messages arrive through the event loop afterwards.
    void flush();

Q_SIGNALS:
    // Recording stopped; `message` says why. `announce` is false when the
    // same kind of problem was announced before in this run (a disk that
    // fills up again after a retry), so a log tells each kind once.
    void paused(const QString& message, bool announce);
    // Recording goes on again after a pause.
    void resumed();
    // Worth telling while recording goes on (a damaged file moved aside).
    void notice(const QString& message);
    // A reply stamped `timeMs` is in the file (a chart reads it from there).
    // Told only while something is connected: otherwise each poll would wake
    // the window a second time for nothing.
    void recorded(qint64 timeMs);

private:
    class Worker;

    QString m_path;
    QThread m_thread;
    std::unique_ptr<Worker> m_worker;
    std::shared_ptr<const SeriesSetKey> m_series;
    QAtomicInt m_queued; // replies handed over and not yet handled
};
