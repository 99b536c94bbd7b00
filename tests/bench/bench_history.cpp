// The value history's costs: what recording takes from the window's thread
// per reply, what the worker's transaction takes, and how large the file
// grows over a year (and over two) of readings every 2 s.
//
// The figures are printed as lines starting with "HISTORY-TIME" (median
// microseconds) and "HISTORY-SIZE" (the largest size of the file and its
// write-ahead log seen at any moment, and the size at the end) for
// scripts/bench.
#include "app/davirarmainform.h"
#include "heldtimer.h"
#include "history/historyrecorder.h"
#include "history/historyrows.h"
#include "history/historystore.h"
#include "recordedreplies.h"
#include "scriptedtransport.h"
#include "temphome.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

SeriesSetKey channels(int n)
{
    SeriesSetKey key{u"http://127.0.0.1:1987"_s, {}};
    for (int k = 1; k <= n; ++k)
        key.channels.append({k, u"Kanal %1"_s.arg(k), u"°C"_s});
    return key;
}

// A slow wave with a little noise, shifted per channel: every value changes
// with every reading, and a year of them is made in a moment.
QList<double> valuesAt(qint64 timeMs, int n)
{
    QList<double> values(n);
    const double wave = 20.0 * std::sin(double(timeMs) / 3.6e6);
    const qint64 step = timeMs / 2000;
    for (int k = 0; k < n; ++k)
        values[k] = 40.0 + wave + 0.5 * k + 0.01 * double((step * (k + 7)) % 97);
    return values;
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size();
}

double megabytes(qint64 bytes)
{
    return double(bytes) / 1e6;
}

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The median of the samples in microseconds, printed as
// "HISTORY-TIME <name> <us>" for scripts/bench.
qint64 report(const QString& name, std::vector<qint64> nanoseconds)
{
    std::nth_element(nanoseconds.begin(), nanoseconds.begin() + nanoseconds.size() / 2,
                     nanoseconds.end());
    const qint64 median = nanoseconds[nanoseconds.size() / 2];
    printf("HISTORY-TIME %s %.1f\n", qPrintable(name), double(median) / 1000.0);
    fflush(stdout);
    return median;
}

// The same, handed to QtTest as the function's result.
void reportMedian(std::vector<qint64> nanoseconds, const QString& name)
{
    const qint64 median = report(name, std::move(nanoseconds));
    QTest::setBenchmarkResult(double(median), QTest::WalltimeNanoseconds);
}

} // namespace

class BenchHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handOver64();
    void valuesCycle();
    void workerPerReply64();
    void yearOfReadings_data();
    void yearOfReadings();
};

// What recordShownValues does on the window's thread for 64 channels: the
// values gathered into a list and queued for the worker. The worker writes
// meanwhile; only the hand-over is timed.
void BenchHistory::handOver64()
{
    QTemporaryDir dir;
    HistoryRecorder recorder(dir.filePath(u"verlauf.sqlite"_s));
    recorder.setSeries(channels(64));
    std::array<double, 65> wert{};
    std::vector<qint64> samples;
    qint64 t = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer clock;
    for (int i = 0; i < 2000; ++i) {
        for (int k = 1; k <= 64; ++k)
            wert[k] = 40.0 + i * 0.01 + k;
        clock.start();
        QList<double> values;
        values.reserve(64);
        for (int k = 1; k <= 64; ++k)
            values.append(wert[k]);
        recorder.record(t += 2000, std::move(values));
        samples.push_back(clock.nsecsElapsed());
        if (i % 50 == 49)
            recorder.flush(); // never let the queue reach its limit
    }
    recorder.flush();
    reportMedian(samples, u"handOver64"_s);
}

// The whole values cycle in the real window (64 channels in 13 groups,
// request to refreshed panel), once with recording and once switched off, in
// turns so both meet the same machine: the CPU time of the window's thread
// per reply.
namespace {

struct CycleWindow
{
    explicit CycleWindow(bool recording)
    {
        home.writeConfig(u"[cfg]\r\nurl=http://127.0.0.1:1987\r\nnhistory=0\r\n"_s +
                         (recording ? QString() : u"verlauf=0\r\n"_s));
        auto scripted = std::make_unique<ScriptedTransport>();
        transport = scripted.get();
        form = std::make_unique<TDavirarMainForm>(std::move(scripted));
        holdPollTimer(*form);
        transport->reply(200, recordedReply(u"project-64.json"_s));
        // Time stamps of today, so the worker really writes them.
        replies = movingValuesReplies(10);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < replies.size(); ++i)
            replies[i].replace(QRegularExpression(u"^\\{\"tidx\":0,\"aktwerte\":\\[\\d+"_s),
                               u"{\"tidx\":0,\"aktwerte\":[%1"_s.arg(now + 2 * i));
        transport->reply(200, replies.first());
    }

    // CPU time of this thread alone: the worker writes on the other core
    // meanwhile, and on a busy machine the wall time would count its turns too.
    qint64 cycle()
    {
        const qint64 before = threadCpuNs();
        form->Abfrage(false);
        transport->reply(200, replies.at(++round % replies.size()));
        const qint64 used = threadCpuNs() - before;
        transport->requests.clear();
        return used;
    }

    TempHome home;
    ScriptedTransport* transport = nullptr;
    std::unique_ptr<TDavirarMainForm> form;
    QStringList replies;
    int round = 0;
};

} // namespace

void BenchHistory::valuesCycle()
{
    CycleWindow on(true);
    CycleWindow off(false);
    QVERIFY(on.form->state().ProjektGueltig && off.form->state().ProjektGueltig);
    QVERIFY(on.form->findChild<HistoryRecorder*>());
    QVERIFY(!off.form->findChild<HistoryRecorder*>());
    std::vector<qint64> recording, switchedOff;
    for (int i = 0; i < 2000; ++i) {
        recording.push_back(on.cycle());
        switchedOff.push_back(off.cycle());
    }
    QCOMPARE(on.form->state().Nfehler, 0);
    QCOMPARE(off.form->state().Nfehler, 0);
    on.form->findChild<HistoryRecorder*>()->flush();
    report(u"valuesCycle/off"_s, switchedOff);
    reportMedian(recording, u"valuesCycle/recording"_s);
}

// The worker's transaction for one reply of 64 channels in steady state:
// an hour of readings already there, one more reading, its minute and hour
// rows merged, every tier pruned, committed.
void BenchHistory::workerPerReply64()
{
    QTemporaryDir dir;
    HistoryStore store(dir.filePath(u"verlauf.sqlite"_s));
    QVERIFY(!store.open());
    qint64 set = 0;
    QVERIFY(!store.setId(channels(64), set));
    qint64 t = QDateTime::currentMSecsSinceEpoch() - 2 * 3600 * 1000;
    for (int i = 0; i < 1800; ++i, t += 2000)
        QVERIFY(!store.write(set, {{t, valuesAt(t, 64)}}, t));
    std::vector<qint64> samples;
    QElapsedTimer clock;
    for (int i = 0; i < 1000; ++i, t += 2000) {
        const QList<double> values = valuesAt(t, 64);
        clock.start();
        const StoreProblem p = store.write(set, {{t, values}}, t);
        samples.push_back(clock.nsecsElapsed());
        QVERIFY(!p);
    }
    reportMedian(samples, u"workerPerReply64"_s);
}

void BenchHistory::yearOfReadings_data()
{
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("days");
    QTest::addRow("10 channels, 1 year") << 10 << 365;
    QTest::addRow("64 channels, 1 year") << 64 << 365;
    QTest::addRow("64 channels, 2 years") << 64 << 731;
}

// A reading every 2 s for the whole span. Everything older than the last 32
// days is written a day per transaction with the clock at the end of the
// span, so only its hour rows are kept (the minute and full-rate rows of
// that time would be gone by the end anyway). The last 32 days are written a
// minute of replies per transaction with the clock moving along, so every
// tier fills up and prunes as in use; the size is taken after each of them.
void BenchHistory::yearOfReadings()
{
    QFETCH(int, channelCount);
    QFETCH(int, days);
    constexpr qint64 Step = 2000;
    constexpr int SlidingDays = 32;

    // In memory where there is a memory file system: the sizes are the same,
    // and the fill does not wait for the disk at every checkpoint.
    QTemporaryDir dir(QFileInfo(u"/dev/shm"_s).isWritable()
                          ? u"/dev/shm/kvr-history-XXXXXX"_s
                          : QDir::tempPath() + u"/kvr-history-XXXXXX"_s);
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    HistoryStore store(path);
    QVERIFY(!store.open());
    qint64 set = 0;
    QVERIFY(!store.setId(channels(channelCount), set));

    QElapsedTimer clock;
    clock.start();
    const qint64 end = bucketStart(QDateTime::currentMSecsSinceEpoch(), MsPerDay);
    const qint64 sliding = end - SlidingDays * MsPerDay;
    qint64 t = end - days * MsPerDay;
    for (; t < sliding; t += MsPerDay) {
        QList<HistoryReading> day;
        day.reserve(MsPerDay / Step);
        for (qint64 r = t; r < t + MsPerDay; r += Step)
            day.append({r, valuesAt(r, channelCount)});
        QVERIFY(!store.write(set, day, end));
    }
    const double hourRowsSeconds = double(clock.elapsed()) / 1000.0;
    qint64 largest = sizeOf(path);
    for (; t < end; t += MsPerMinute) {
        QList<HistoryReading> minute;
        for (qint64 r = t; r < t + MsPerMinute; r += Step)
            minute.append({r, valuesAt(r, channelCount)});
        QVERIFY(!store.write(set, minute, t + MsPerMinute - Step));
        largest = std::max(largest, sizeOf(path));
    }
    const qint64 final = sizeOf(path);
    printf("HISTORY-SIZE channels=%d days=%d largest=%.1f final=%.1f rows=%lld/%lld/%lld "
           "seconds=%.0f+%.0f\n",
           channelCount, days, megabytes(largest), megabytes(final),
           qlonglong(store.rowCount(HistoryTier::Full)),
           qlonglong(store.rowCount(HistoryTier::Minute)),
           qlonglong(store.rowCount(HistoryTier::Hour)), hourRowsSeconds,
           double(clock.elapsed()) / 1000.0 - hourRowsSeconds);
    fflush(stdout);
    QCOMPARE(store.rowCount(HistoryTier::Full), FullRateKeptMs / Step + 1);
}

QTEST_MAIN(BenchHistory)
#include "bench_history.moc"
