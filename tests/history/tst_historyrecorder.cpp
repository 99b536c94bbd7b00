// The recorder on a real SQLite file, with its clocks in the test's hand:
// a file that is locked, full, cannot be opened or is damaged pauses
// recording with one message and never holds up the caller; recording
// resumes once the retry time has passed and the file is usable again. A
// logger whose clock is off or jumps back loses no reading, a computer's
// clock that jumps ahead deletes no history, a file deleted, moved or
// damaged while in use is replaced, and closing waits a bounded time.
#include "basetime.h"
#include "history/historyrecorder.h"
#include "history/historyrows.h"
#include "history/historystore.h"
#include "history/recordermessages.h"
#include "historyblockers.h"
#include "testmain.h"
#include "timelimits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <sys/resource.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 RetryMs = 60'000;
const SeriesSetKey Channels{u"http://127.0.0.1:1987"_s,
                            {{1, u"Vorlauf"_s, u"°C"_s}, {2, u"Ruecklauf"_s, u"°C"_s}}};

// A recorder on a file in a folder of its own, its clocks set by the test.
struct Recorder
{
    explicit Recorder(int busyTimeoutMs = 100, std::function<void()> beforeWrite = {})
        : path(dir.filePath(u"verlauf.sqlite"_s))
    {
        makeRecorder(busyTimeoutMs, std::move(beforeWrite));
    }

    void makeRecorder(int busyTimeoutMs, std::function<void()> beforeWrite = {})
    {
        recorder.reset();
        recorder = std::make_unique<HistoryRecorder>(
            path,
            HistoryRecorder::Options{busyTimeoutMs, RetryMs, [this] { return now.load(); },
                                     [this] { return monotonic.load(); }, std::move(beforeWrite)});
        recorder->setSeries(Channels);
        paused = std::make_unique<QSignalSpy>(recorder.get(), &HistoryRecorder::paused);
        resumed = std::make_unique<QSignalSpy>(recorder.get(), &HistoryRecorder::resumed);
        notices = std::make_unique<QSignalSpy>(recorder.get(), &HistoryRecorder::notice);
        notes = std::make_unique<QSignalSpy>(recorder.get(), &HistoryRecorder::clockNote);
    }

    // One reply 2 s after the last, as the logger is polled, stamped
    // `offset` from this computer's clock (nothing: no time element); the
    // worker handles it at once.
    void reply(std::optional<qint64> offset, double value = 40)
    {
        now += 2000;
        monotonic += 2000;
        recorder->record(offset ? std::optional<qint64>(now + *offset) : std::nullopt, {value, 30});
        recorder->flush();
    }

    // Replies from a logger whose clock agrees with this computer's.
    void replies(int n, double value = 40)
    {
        for (int i = 0; i < n; ++i)
            reply(0, value);
        QCoreApplication::processEvents(); // the worker's messages
    }

    // Times of the readings the file holds (read through a connection of its own).
    QList<qint64> recorded() { return recordedIn(path); }

    QList<qint64> recordedIn(const QString& file)
    {
        HistoryStore store(file);
        if (store.open())
            return {};
        const auto id = store.findSeries(Channels.source, Channels.channels.first());
        QList<qint64> times;
        if (id) {
            for (const HistoryRow& row :
                 store.rows(*id, HistoryTier::Full, 0, std::numeric_limits<qint64>::max()))
                times.append(row.timeMs);
        }
        return times;
    }

    QTemporaryDir dir;
    QString path;
    std::atomic<qint64> now = T0; // read by the worker
    std::atomic<qint64> monotonic = 0;
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<QSignalSpy> paused, resumed, notices, notes;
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
    void loggerClockOff_data();
    void loggerClockOff();
    void repliesWithoutTimeStamps();
    void loggerClockJumpsBack_data();
    void loggerClockJumpsBack();
    void pruningTrustsNoSingleClock_data();
    void pruningTrustsNoSingleClock();
    void fileGoneWhileOpen_data();
    void fileGoneWhileOpen();
    void damageFoundWhenOpened();
    void queueLimitIsTold();
    void closeOnASlowDiskIsBounded();
    void closeLeavesAWorkerStuckInTheDatabase();
    void pauseMessages_data();
    void pauseMessages();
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

void TestHistoryRecorder::loggerClockOff_data()
{
    QTest::addColumn<qint64>("offset"); // the logger's clock from this computer's
    QTest::addColumn<QString>("told");

    QTest::addRow("three days behind") << -3 * MsPerDay << u"geht 3 Tage 0 Stunden nach"_s;
    QTest::addRow("an hour ahead") << MsPerHour << u"geht 1 Stunde vor"_s;
    QTest::addRow("two days ahead") << 2 * MsPerDay << u"geht 2 Tage 0 Stunden vor"_s;
    // 01.01.2001 12:00 UTC
    QTest::addRow("reset to 2001") << 978'350'400'000 - T0 << u"steht auf dem 01.01.2001"_s;
}

// Recorded at this computer's time of receipt, told once in the log and
// shown as a note with the chart while the logger's clock is off.
void TestHistoryRecorder::loggerClockOff()
{
    QFETCH(qint64, offset);
    QFETCH(QString, told);

    Recorder r;
    for (int i = 0; i < 3; ++i)
        r.reply(offset);
    QCoreApplication::processEvents();
    QCOMPARE(r.recorded(), (QList<qint64>{T0 + 2000, T0 + 4000, T0 + 6000}));
    QCOMPARE(r.notices->count(), 1);
    const QString message = r.notices->at(0).at(0).toString();
    QVERIFY2(message.contains(told) && message.contains(Channels.source) &&
                 message.contains(u"mit der Zeit dieses Computers aufgezeichnet"_s),
             qPrintable(message));
    QCOMPARE(r.notes->count(), 1);
    QVERIFY2(r.notes->at(0).at(0).toString().contains(told),
             qPrintable(r.notes->at(0).at(0).toString()));

    // Its clock set right: its own stamps again, and the note goes.
    r.reply(-700);
    r.reply(-700);
    QCoreApplication::processEvents();
    QCOMPARE(r.recorded().mid(3), (QList<qint64>{r.now - 2700, r.now - 700}));
    QCOMPARE(r.notices->count(), 2);
    QVERIFY2(r.notices->at(1).at(0).toString().contains(u"stimmt wieder"_s),
             qPrintable(r.notices->at(1).at(0).toString()));
    QCOMPARE(r.notes->count(), 2);
    QCOMPARE(r.notes->at(1).at(0).toString(), QString());

    // Off again: told again.
    r.reply(offset);
    QCoreApplication::processEvents();
    QCOMPARE(r.notices->count(), 3);
    QCOMPARE(r.notes->count(), 3);
    QCOMPARE(r.recorded().size(), 6);
    QCOMPARE(r.recorded().last(), qint64(r.now));
    QCOMPARE(r.paused->count(), 0);
}

void TestHistoryRecorder::repliesWithoutTimeStamps()
{
    Recorder r;
    for (int i = 0; i < 3; ++i)
        r.reply(std::nullopt, 40 + i);
    QCoreApplication::processEvents();
    QCOMPARE(r.recorded(), (QList<qint64>{T0 + 2000, T0 + 4000, T0 + 6000}));
    QCOMPARE(r.notices->count() + r.notes->count() + r.paused->count(), 0);
}

void TestHistoryRecorder::loggerClockJumpsBack_data()
{
    QTest::addColumn<qint64>("jump");
    QTest::addColumn<bool>("restart"); // the program starts again at the jump

    QTest::addRow("40 s back") << qint64(40'000) << false;
    QTest::addRow("40 s back, at a new start") << qint64(40'000) << true;
    QTest::addRow("an hour back") << MsPerHour << false;
}

// Every reading after the jump is kept, at this computer's time of receipt
// (a minute's worth of stamps the file holds already would otherwise be
// taken for readings it has), and a repeated stamp is still one reading.
void TestHistoryRecorder::loggerClockJumpsBack()
{
    QFETCH(qint64, jump);
    QFETCH(bool, restart);

    Recorder r;
    for (int i = 0; i < 30; ++i)
        r.reply(-300);
    if (restart)
        r.makeRecorder(100);
    QList<qint64> received;
    for (int i = 0; i < 10; ++i) {
        r.reply(-300 - jump, 50 + i);
        received.append(r.now);
    }
    // The same stamp again: the logger answered with its last reading.
    r.now += 2000;
    r.monotonic += 2000;
    r.recorder->record(r.now - 2000 - 300 - jump, {99, 30});
    r.recorder->flush();

    const QList<qint64> times = r.recorded();
    QCOMPARE(times.size(), 40);
    QCOMPARE(times.mid(30), received);
    HistoryStore store(r.path);
    QVERIFY(!store.open());
    const qint64 id = store.findSeries(Channels.source, Channels.channels.first()).value_or(-1);
    const QList<HistoryRow> rows = store.rows(id, HistoryTier::Full, times.at(30), times.last());
    QCOMPARE(rows.size(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(rows.at(i).mean, 50.0 + i);
}

void TestHistoryRecorder::pruningTrustsNoSingleClock_data()
{
    QTest::addColumn<qint64>("clockAhead"); // this computer's clock from the real time
    QTest::addColumn<qint64>("realPassed"); // since the newest reading in the file
    QTest::addColumn<bool>("stamps");       // the logger sends the real time
    QTest::addColumn<qint64>("prunedUpTo"); // the reference expected, from the newest reading

    // Ten replies 2 s apart: 18 s pass between the first and the last.
    QTest::addRow("clock 2 days ahead, logger at real time")
        << 2 * MsPerDay << qint64(0) << true << qint64(18'000);
    QTest::addRow("clock 2 days ahead, no time stamps")
        << 2 * MsPerDay << qint64(0) << false << qint64(18'000);
    QTest::addRow("clock 400 days ahead, logger at real time")
        << 400 * MsPerDay << qint64(0) << true << qint64(18'000);
    QTest::addRow("clock 400 days ahead, no time stamps")
        << 400 * MsPerDay << qint64(0) << false << qint64(18'000);
    QTest::addRow("two days later, clocks agree")
        << qint64(0) << 2 * MsPerDay << true << 2 * MsPerDay + 20'000;
    QTest::addRow("400 days later, clocks agree")
        << qint64(0) << 400 * MsPerDay << true << 400 * MsPerDay + 20'000;
}

// A year of another logger's readings in every tier: a clock that jumps
// ahead deletes only what time plausibly passed would; clocks that agree
// prune as always.
void TestHistoryRecorder::pruningTrustsNoSingleClock()
{
    QFETCH(qint64, clockAhead);
    QFETCH(qint64, realPassed);
    QFETCH(bool, stamps);
    QFETCH(qint64, prunedUpTo);

    // A reading every 30 minutes for a year, recorded with the clock at the last one.
    static QTemporaryDir yearDir;
    const QString yearFile = yearDir.filePath(u"jahr.sqlite"_s);
    const SeriesSetKey other{u"http://127.0.0.1:1986"_s, {{1, u"Aussen"_s, u"°C"_s}}};
    constexpr qint64 Step = 30 * MsPerMinute;
    const qint64 newest = T0 - 1000;
    QList<qint64> yearTimes;
    for (qint64 t = newest - 365 * MsPerDay; t <= newest; t += Step)
        yearTimes.append(t);
    if (!QFile::exists(yearFile)) {
        HistoryStore store(yearFile);
        QVERIFY(!store.open());
        qint64 set = -1;
        QVERIFY(!store.setId(other, set));
        QList<HistoryReading> readings;
        for (const qint64 t : yearTimes)
            readings.append(HistoryReading{t, {double(t % 1000)}});
        QVERIFY(!store.write(set, readings, newest));
    }

    Recorder r;
    QVERIFY(QFile::copy(yearFile, r.path));
    r.makeRecorder(100);
    r.now = newest + clockAhead + realPassed;
    const qint64 real = newest + realPassed;
    QList<qint64> expected;
    for (int i = 1; i <= 10; ++i) {
        r.reply(stamps ? std::optional<qint64>(real + 2000 * i - r.now - 2000) : std::nullopt);
        expected.append(r.now);
    }
    QCOMPARE(r.paused->count(), 0);

    HistoryStore store(r.path);
    QVERIFY(!store.open());
    const qint64 id = store.findSeries(other.source, other.channels.first()).value_or(-1);
    const qint64 reference = newest + prunedUpTo;
    for (const HistoryTier tier : {HistoryTier::Full, HistoryTier::Minute, HistoryTier::Hour}) {
        // The rows of the year the file kept at its newest reading and
        // still keeps at the reference.
        QSet<qint64> kept;
        for (const qint64 t : yearTimes) {
            const qint64 row = bucketStart(t, tierBucketMs(tier));
            if (row >= reference - tierKeptMs(tier))
                kept.insert(row);
        }
        const qsizetype rows = store.rows(id, tier, 0, std::numeric_limits<qint64>::max()).size();
        QVERIFY2(rows == kept.size(),
                 qPrintable(
                     u"tier %1: %2 rows, expected %3"_s.arg(int(tier)).arg(rows).arg(kept.size())));
    }
    // And every reply is recorded, at this computer's time unless the clocks agree.
    QCOMPARE(r.recorded(), expected);
}

void TestHistoryRecorder::fileGoneWhileOpen_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("deleted") << u"deleted"_s;
    QTest::addRow("deleted with its log files") << u"all deleted"_s;
    QTest::addRow("moved away") << u"moved"_s;
}

// Recording goes on in a new file at the path, with one message; a file
// moved away keeps what was recorded into it.
void TestHistoryRecorder::fileGoneWhileOpen()
{
    QFETCH(QString, how);

    Recorder r;
    r.replies(3);
    const QList<qint64> before = r.recorded();
    QCOMPARE(before.size(), 3);
    const QString moved = r.dir.filePath(u"gesichert.sqlite"_s);
    if (how == u"moved"_s) {
        QVERIFY(QFile::rename(r.path, moved));
    } else {
        QVERIFY(QFile::remove(r.path));
        if (how == u"all deleted"_s) {
            QFile::remove(r.path + u"-wal"_s);
            QFile::remove(r.path + u"-shm"_s);
        }
    }
    r.replies(3);
    QCOMPARE(r.paused->count(), 0);
    QCOMPARE(r.notices->count(), 1);
    const QString message = r.notices->at(0).at(0).toString();
    QVERIFY2(message.contains(u"gelöscht oder verschoben"_s) &&
                 message.contains(u"neuen Datei"_s) &&
                 message.contains(QDir::toNativeSeparators(r.path)),
             qPrintable(message));
    QCOMPARE(r.recorded(), (QList<qint64>{r.now - 4000, r.now - 2000, r.now}));
    if (how == u"moved"_s) {
        r.recorder.reset();
        QCOMPARE(r.recordedIn(moved), before);
    }
}

// Damage where no write goes (old readings of another set) is found when
// the file is opened, not by a chart later: moved aside, a new file started.
void TestHistoryRecorder::damageFoundWhenOpened()
{
    Recorder r;
    r.recorder.reset();
    {
        HistoryStore store(r.path);
        QVERIFY(!store.open());
        qint64 set = -1;
        QVERIFY(!store.setId({u"http://127.0.0.1:1986"_s, {{1, u"Aussen"_s, u"°C"_s}}}, set));
        QList<HistoryReading> readings;
        for (qint64 i = 0; i < 3000; ++i)
            readings.append(HistoryReading{T0 - MsPerHour - 10 * (3000 - i), {double(i)}});
        QVERIFY(!store.write(set, readings, T0));
    }
    // A page of readings in the middle of the table, found from the table's root.
    qint64 page = 0;
    int pageSize = 0;
    {
        auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"pages"_s);
        db.setDatabaseName(r.path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"PRAGMA page_size"_s) && q.next());
        pageSize = q.value(0).toInt();
        QVERIFY(q.exec(u"SELECT rootpage FROM sqlite_master WHERE name = 'reading'"_s) && q.next());
        page = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(u"pages"_s);
    QFile file(r.path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek((page - 1) * pageSize);
    const QByteArray root = file.read(pageSize);
    QCOMPARE(int(root.at(0)), 0x02); // an interior page: the table spans several
    const int cells = (uchar(root.at(3)) << 8) | uchar(root.at(4));
    QVERIFY(cells > 4);
    const int middle = 12 + 2 * (cells / 2);
    const int cell = (uchar(root.at(middle)) << 8) | uchar(root.at(middle + 1));
    const qint64 leaf = (qint64(uchar(root.at(cell))) << 24) | (uchar(root.at(cell + 1)) << 16) |
                        (uchar(root.at(cell + 2)) << 8) | uchar(root.at(cell + 3));
    file.seek((leaf - 1) * pageSize);
    file.write(QByteArray(pageSize, '\x5a'));
    file.close();
    QFile whole(r.path);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray damaged = whole.readAll();

    r.makeRecorder(100);
    r.replies(2);
    QCOMPARE(r.paused->count(), 0);
    QCOMPARE(r.notices->count(), 1);
    const QStringList aside =
        QDir(r.dir.path()).entryList({u"verlauf.sqlite.beschaedigt-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    const QString message = r.notices->at(0).at(0).toString();
    QVERIFY2(message.contains(u"beschädigt"_s) && message.contains(aside.first()),
             qPrintable(message));
    QFile kept(r.dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    QCOMPARE(r.recorded(), (QList<qint64>{r.now - 2000, r.now}));
}

// A worker held up: replies beyond the queue's limit are left out, and the
// user hears of it once.
void TestHistoryRecorder::queueLimitIsTold()
{
    QSemaphore entered, go;
    Recorder r(100, [&] {
        entered.release();
        go.acquire();
    });
    r.recorder->record(r.now += 2000, {40, 30});
    entered.acquire(); // the worker holds the first one
    for (int i = 0; i < 1099; ++i)
        r.recorder->record(r.now += 2000, {40, 30});
    QCOMPARE(r.notices->count(), 1);
    const QString message = r.notices->at(0).at(0).toString();
    QVERIFY2(message.contains(u"zu langsam geschrieben"_s) &&
                 message.contains(u"Messwerte werden ausgelassen"_s),
             qPrintable(message));
    go.release(2000);
    r.recorder->flush();
    QCOMPARE(r.recorded().size(), 1001);
}

// A disk that takes long for each write: closing waits a bounded time,
// then leaves out what is still queued, and says how much.
void TestHistoryRecorder::closeOnASlowDiskIsBounded()
{
    Recorder r(100, [] { QThread::msleep(20); });
    for (int i = 0; i < 300; ++i) {
        r.now += 2000;
        r.recorder->record(r.now.load(), {40, 30});
    }
    static QString warned;
    warned.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warned += text; });
    QElapsedTimer closing;
    closing.start();
    r.recorder.reset();
    const qint64 took = closing.elapsed();
    qInstallMessageHandler(previous);

    QVERIFY2(took < scaledMs(HistoryRecorder::CloseWaitMs + 300),
             qPrintable(QString::number(took)));
    const QRegularExpressionMatch left =
        QRegularExpression(u"beim Beenden (\\d+) Messwerte nicht mehr"_s).match(warned);
    QVERIFY2(left.hasMatch(), qPrintable(warned));
    const qsizetype written = r.recorded().size();
    QVERIFY(written > 0);
    QCOMPARE(written + left.captured(1).toInt(), 300);
}

// A worker inside SQLite, waiting for a lock for longer than closing
// waits: closing ends anyway, and the worker finishes on its own later.
void TestHistoryRecorder::closeLeavesAWorkerStuckInTheDatabase()
{
    Recorder r(/*busyTimeoutMs*/ 5000);
    r.replies(1);
    std::optional<Lock> lock(std::in_place, r.path);
    QVERIFY(lock->ok());
    for (int i = 0; i < 3; ++i)
        r.recorder->record(r.now += 2000, {40, 30});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"beim Beenden 2 Messwerte"_s));
    QElapsedTimer closing;
    closing.start();
    const int left = r.recorder->shutdown(600);
    QVERIFY2(closing.elapsed() < scaledMs(900), qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(left, 2);
    QVERIFY(HistoryRecorder::workerLeftRunning());
    r.recorder->record(r.now += 2000, {40, 30}); // nothing to take it any more
    r.recorder.reset();

    lock.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!HistoryRecorder::workerLeftRunning(), 10'000);
    // The reading it was writing is in the file.
    QCOMPARE(r.recorded().size(), 2);
}

void TestHistoryRecorder::pauseMessages_data()
{
    QTest::addColumn<StoreProblem::Kind>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("says");

    using K = StoreProblem::Kind;
    QTest::addRow("read-only file") << K::WriteFailed << u"attempt to write a readonly database"_s
                                    << QStringList{u"ist schreibgeschützt"_s, u"Schreibrechte"_s,
                                                   u"(attempt to write a readonly database)"_s};
    QTest::addRow("read-only file system")
        << K::CannotOpen << u"Read-only file system"_s
        << QStringList{u"ist schreibgeschützt"_s, u"(Read-only file system)"_s};
    QTest::addRow("disk full") << K::WriteFailed << u"database or disk is full"_s
                               << QStringList{u"kann nicht geschrieben werden"_s,
                                              u"Datenträger ist voll"_s, u"Platz schaffen"_s};
    QTest::addRow("input/output error")
        << K::WriteFailed << u"disk I/O error"_s
        << QStringList{u"Schreib- oder Lesefehler"_s, u"Datenträger prüfen"_s,
                       u"(disk I/O error)"_s};
    QTest::addRow("cannot open") << K::CannotOpen << u"unable to open database file"_s
                                 << QStringList{u"kann nicht geöffnet werden"_s,
                                                u"(unable to open database file)"_s};
    QTest::addRow("locked") << K::Locked << u"database is locked"_s
                            << QStringList{u"gesperrt"_s, u"eines davon beenden"_s};
    QTest::addRow("newer program")
        << K::UnknownFormat << u"user_version 2"_s
        << QStringList{u"neueren Programmversion"_s, u"neuere Version verwenden"_s};
    QTest::addRow("damaged, cannot be moved aside")
        << K::Damaged << u"file is not a database"_s
        << QStringList{u"beschädigt"_s, u"umbenennen oder verschieben"_s};
}

void TestHistoryRecorder::pauseMessages()
{
    QFETCH(StoreProblem::Kind, kind);
    QFETCH(QString, detail);
    QFETCH(QStringList, says);

    const QString path = u"/home/nutzer/Dokumente/KVR_davirar/verlauf.sqlite"_s;
    const QString message = pauseMessage({kind, detail}, path);
    QVERIFY2(message.startsWith(u"Verlauf angehalten: "_s), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(u"Abfrage und Anzeige laufen weiter"_s), qPrintable(message));
    for (const QString& part : says)
        QVERIFY2(message.contains(part), qPrintable(part + u" in: "_s + message));
    // Words of the library only in parentheses at the end of the sentence it explains.
    QVERIFY2(!message.contains(u"user_version"_s), qPrintable(message));
    QVERIFY2(!message.contains(u": "_s + detail), qPrintable(message));
}

KVR_TEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_historyrecorder.moc"
