// Records the shown values of every handled values reply into the history
// file. The window only hands each reply over, with the time it received
// it: the database work (one transaction per reply, pruning, waiting for a
// lock) runs on a worker thread with a connection of its own, so the window
// never waits for the disk.
//
// When the file cannot be used, recording pauses with one message and tries
// again after a while; a damaged file is moved aside, never deleted, and a
// new one started, as is a file that was deleted or moved away while open.
// The rules for the time a reading is recorded at and for pruning are in
// recordingclock.h.
#pragma once

#include "history/historytypes.h"

#include <QObject>

#include <memory>
#include <optional>
#include <thread>

class HistoryRecorder : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        int busyTimeoutMs = 1000; // another copy's lock held longer: pause
        qint64 retryAfterMs = 60'000;
        HistoryClock clock; // empty: the system clock
        // Milliseconds from any start that no one can set; empty: the
        // system's steady clock.
        std::function<qint64()> monotonic = {};
        // Runs on the worker before each write (tests: a slow disk).
        std::function<void()> beforeWrite = {};
    };

    // How long closing waits for the readings still queued.
    static constexpr int CloseWaitMs = 3000;

    explicit HistoryRecorder(const QString& path, QObject* parent = nullptr);
    HistoryRecorder(const QString& path, Options options, QObject* parent = nullptr);
    // Waits at most CloseWaitMs (see shutdown()).
    ~HistoryRecorder() override;

    const QString& path() const { return m_path; }

    // The channels (source and shown channels, in order) of the readings
    // that follow.
    void setSeries(const SeriesSetKey& key);
    // Queues one reply: the logger's time stamp (nothing when it sent none)
    // and one value per channel of the series set (NaN: none in this
    // reply). This computer's time of receipt is taken here. Never waits
    // for the worker.
    void record(std::optional<qint64> loggerMs, QList<double> values);

    // Channel `channel` (its number, of the series set of setSeries()) went
    // beyond a limit at `startMs`, or came back at `endMs`, both this
    // computer's time. Queued after the readings that came before, and
    // recorded on the time line of the readings: an alarm at or after the
    // newest reading starts (or ends) with it. A channel outside the set is
    // not recorded. Never waits for the worker.
    void recordAlarm(int channel, qint64 startMs);
    void endAlarm(int channel, qint64 endMs);

    // Waits until the worker has handled everything queued before (tests,
    // benchmarks). Its messages arrive through the event loop afterwards.
    void flush();

    // Ends recording within `boundMs`: the queued readings are written
    // while time allows, the rest is left out, and a worker held up inside
    // the database (a disk that does not answer) is left to finish on its
    // own. Returns the number of readings left out. Nothing is recorded
    // afterwards.
    int shutdown(int boundMs);

    // Whether a worker left running by shutdown() is still inside the
    // database. The program then ends without the library's clean-up.
    static bool workerLeftRunning();

Q_SIGNALS:
    // Recording stopped; `message` says why. `announce` is false when the
    // same kind of problem was announced before in this run (a disk that
    // fills up again after a retry), so a log tells each kind once.
    void paused(const QString& message, bool announce);
    // Recording goes on again after a pause.
    void resumed();
    // Worth telling while recording goes on (a damaged file moved aside).
    void notice(const QString& message);
    // What to show with a chart of the current source about its clock:
    // empty while its time stamps are recorded as they are.
    void clockNote(const QString& note);
    // A reply recorded at `timeMs` is in the file (a chart reads it from
    // there). Told only while something is connected: otherwise each poll
    // would wake the window a second time for nothing.
    void recorded(qint64 timeMs);

private:
    class Worker;
    struct Shared;
    void queueAlarm(int channel, qint64 timeMs, bool start);

    QString m_path;
    HistoryClock m_clock;
    std::function<qint64()> m_monotonic;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::shared_ptr<const SeriesSetKey> m_series;
    bool m_queueFullTold = false;
};
