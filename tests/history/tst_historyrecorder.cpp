// The recorder on a real SQLite file, with its clock in the test's hand:
// a file that is locked, full, cannot be opened or is damaged pauses
// recording with one message and never holds up the caller; recording
// resumes once the retry time has passed and the file is usable again.
#include "basetime.h"
#include "history/historyrecorder.h"
#include "history/historystore.h"
#include "historyblockers.h"
#include "testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/resource.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 RetryMs = 60'000;
const SeriesSetKey Channels{u"http://127.0.0.1:1987"_s,
                            {{1, u"Vorlauf"_s, u"°C"_s}, {2, u"Ruecklauf"_s, u"°C"_s}}};

// A recorder on a file in a folder of its own, its clock set by the test.
struct Recorder
{
    explicit Recorder(int busyTimeoutMs = 100)
        : path(dir.filePath(u"verlauf.sqlite"_s))
    {
        makeRecorder(busyTimeoutMs);
    }

    void makeRecorder(int busyTimeoutMs)
    {
        recorder.reset();
        recorder = std::make_unique<HistoryRecorder>(
            path, HistoryRecorder::Options{busyTimeoutMs, RetryMs, [this] {
                                               return now.load();
                                           }});
        recorder->setSeries(Channels);
        paused = std::make_unique<QSignalSpy>(recorder.get(), &HistoryRecorder::paused);
        resumed = std::make_unique<QSignalSpy>(recorder.get(), &HistoryRecorder::resumed);
        notices = std::make_unique<QSignalSpy>(recorder.get(), &HistoryRecorder::notice);
    }

    // One reply every 2 s, as the logger is polled; the clock follows, and
    // the worker handles each reply at its time.
    void replies(int n, double value = 40)
    {
        for (int i = 0; i < n; ++i) {
            now += 2000;
            recorder->record(now, {value, 30});
            recorder->flush();
        }
        QCoreApplication::processEvents(); // the worker's messages
    }

    // Times of the readings the file holds (read through a connection of its own).
    QList<qint64> recorded()
    {
        HistoryStore store(path);
        if (store.open())
            return {};
        const auto id = store.findSeries(Channels.source, Channels.channels.first());
        QList<qint64> times;
        if (id) {
            for (const HistoryRow& row : store.rows(*id, HistoryTier::Full, 0, now))
                times.append(row.timeMs);
        }
        return times;
    }

    QTemporaryDir dir;
    QString path;
    std::atomic<qint64> now = T0; // read by the worker
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<QSignalSpy> paused, resumed, notices;
};

// Pauses that the recorder wants told.
int announced(const QSignalSpy& paused)
{
    return int(std::count_if(paused.begin(), paused.end(),
                             [](const QList<QVariant>& args) { return args.at(1).toBool(); }));
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

class TestHistoryRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsEachReply();
    void tellsOfRepliesOnlyWhileListenedTo();
    void lockedFilePausesOnceAndResumes();
    void fullDiskPausesOnceAndResumes();
    void unopenableFilePausesOnce();
    void damagedFileIsMovedAside();
    void readingsFarFromTheClock();
};

void TestHistoryRecorder::recordsEachReply()
{
    Recorder r;
    r.replies(5);
    QCOMPARE(r.recorded(),
             (QList<qint64>{T0 + 2000, T0 + 4000, T0 + 6000, T0 + 8000, T0 + 10'000}));
    QCOMPARE(r.paused->count() + r.notices->count(), 0);

    // Readings queued before the recorder goes are written, not lost.
    for (int i = 0; i < 50; ++i)
        r.recorder->record(r.now += 2000, {41, 30});
    r.recorder.reset();
    QCOMPARE(r.recorded().size(), 55);
}

// Each event the worker posts wakes the window's thread; with nobody
// listening (the chart closed) a recorded reply posts none.
void TestHistoryRecorder::tellsOfRepliesOnlyWhileListenedTo()
{
    struct PostedCalls : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::MetaCall;
            return false;
        }
    };
    Recorder r;
    PostedCalls posted;
    r.recorder->installEventFilter(&posted);
    r.replies(3);
    QCOMPARE(r.recorded().size(), 3);
    QCOMPARE(posted.count, 0);

    {
        QSignalSpy told(r.recorder.get(), &HistoryRecorder::recorded);
        r.replies(2);
        QCOMPARE(told.count(), 2);
        QCOMPARE(told.at(1).at(0).toLongLong(), qint64(r.now));
    }
    posted.count = 0;
    r.replies(2);
    QCOMPARE(r.recorded().size(), 7);
    QCOMPARE(posted.count, 0);
}

void TestHistoryRecorder::lockedFilePausesOnceAndResumes()
{
    Recorder r(/*busyTimeoutMs*/ 300);
    r.replies(1);
    {
        Lock lock(r.path);
        QVERIFY(lock.ok());
        // Handing the replies over never waits for the lock.
        QElapsedTimer handing;
        handing.start();
        for (int i = 0; i < 5; ++i)
            r.recorder->record(r.now += 2000, {40, 30});
        QVERIFY2(handing.elapsed() < 5, qPrintable(QString::number(handing.elapsed())));
        r.recorder->flush();
        QCoreApplication::processEvents();
        QCOMPARE(r.paused->count(), 1);
        QCOMPARE(announced(*r.paused), 1);
        QVERIFY2(r.paused->at(0).at(0).toString().contains(u"gesperrt"_s),
                 qPrintable(r.paused->at(0).at(0).toString()));
        QVERIFY(r.paused->at(0).at(0).toString().contains(QDir::toNativeSeparators(r.path)));

        // Still locked at the next try: no second message.
        r.now += RetryMs;
        r.replies(2);
        QCOMPARE(r.paused->count(), 1);
    }
    // Free again, but the retry time has not passed since the last try.
    r.replies(3);
    QCOMPARE(r.resumed->count(), 0);
    r.now += RetryMs;
    r.replies(1);
    QCOMPARE(r.resumed->count(), 1);
    QCOMPARE(r.paused->count(), 1);
    QCOMPARE(r.recorded(), (QList<qint64>{T0 + 2000, r.now}));
}

void TestHistoryRecorder::fullDiskPausesOnceAndResumes()
{
    Recorder r;
    r.replies(3);
    const qint64 before = r.recorded().size();
    {
        // Room for a few more transactions in the write-ahead log, not for many.
        FileSizeLimit limit(
            rlim_t(std::max(fileSize(r.path), fileSize(r.path + u"-wal"_s)) + 64 * 1024));
        QVERIFY(limit.ok());
        r.replies(100);
    }
    // Closing the file after the failure makes some room again, so a retry
    // may record a little before the disk is full again: announced once.
    QVERIFY(r.paused->count() >= 1);
    QCOMPARE(announced(*r.paused), 1);
    const QString message = r.paused->at(0).at(0).toString();
    QVERIFY2(message.contains(u"kann nicht geschrieben werden"_s), qPrintable(message));
    const qint64 during = r.recorded().size();
    QVERIFY(during > before && during < before + 100);

    r.now += RetryMs;
    r.replies(1);
    QCOMPARE(r.resumed->count(), r.paused->count());
    QCOMPARE(r.recorded().size(), during + 1);
}

void TestHistoryRecorder::unopenableFilePausesOnce()
{
    Recorder r;
    QVERIFY(QDir(r.dir.path()).mkdir(u"verlauf.sqlite"_s));
    r.replies(3);
    r.now += RetryMs;
    r.replies(3);
    QCOMPARE(r.paused->count(), 1);
    QCOMPARE(announced(*r.paused), 1);
    QVERIFY2(r.paused->at(0).at(0).toString().contains(u"kann nicht geöffnet werden"_s),
             qPrintable(r.paused->at(0).at(0).toString()));
    QCOMPARE(r.notices->count(), 0);
    QVERIFY(QFileInfo(r.path).isDir()); // left as it is
}

void TestHistoryRecorder::damagedFileIsMovedAside()
{
    Recorder r;
    r.replies(2);
    r.recorder.reset();
    // The file is overwritten with garbage while no program has it open.
    QByteArray garbage(64 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 253);
    for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(r.path + suffix);
    {
        QFile file(r.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    r.makeRecorder(100);
    r.replies(3);

    QCOMPARE(r.notices->count(), 1);
    QCOMPARE(r.paused->count(), 0);
    const QStringList aside =
        QDir(r.dir.path()).entryList({u"verlauf.sqlite.beschaedigt-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(r.notices->at(0).at(0).toString().contains(aside.first()));
    QFile kept(r.dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    // The new file holds every reply, the first one included.
    QCOMPARE(r.recorded(), (QList<qint64>{r.now - 4000, r.now - 2000, r.now}));
}

void TestHistoryRecorder::readingsFarFromTheClock()
{
    Recorder r;
    // A logger whose clock runs two days ahead: one notice, nothing recorded.
    for (int i = 0; i < 3; ++i)
        r.recorder->record(r.now + 2 * MsPerDay + i * 2000, {40, 30});
    // One that runs two days behind: kept as far as the tiers reach, no notice.
    r.recorder->record(r.now - 2 * MsPerDay, {50, 30});
    r.replies(1);
    QCOMPARE(r.notices->count(), 1);
    QVERIFY2(r.notices->at(0).at(0).toString().contains(u"mehr als einen Tag nach der Uhr"_s),
             qPrintable(r.notices->at(0).at(0).toString()));
    QCOMPARE(r.recorded(), QList<qint64>{r.now});
    QCOMPARE(r.paused->count(), 0);

    HistoryStore store(r.path);
    QVERIFY(!store.open());
    const qint64 id = store.findSeries(Channels.source, Channels.channels.first()).value_or(-1);
    const qint64 behind = r.now - 2000 - 2 * MsPerDay;
    QCOMPARE(store.rows(id, HistoryTier::Minute, behind - MsPerMinute, behind).size(), 1);
}

KVR_TEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_historyrecorder.moc"
