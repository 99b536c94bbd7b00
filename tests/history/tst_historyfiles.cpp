// The history file as a chart and a newer program find it: a file of the
// first format read as it is and brought up to date, a read-only open that
// creates nothing, and history read from a read-only folder and from a full
// disk. The process takes mount points of its own for the last two, so the
// small file systems it mounts are seen by no one else.
#include "basetime.h"
#include "history/historyrows.h"
#include "history/historystore.h"
#include "ownmounts.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Set by main before anything else runs; empty when the process has mount
// points of its own, else why not.
QString ownMountsProblem = u"not tried"_s;

const QString FilesLogger = u"http://127.0.0.1:1987"_s;
const ChannelKey FilesVorlauf{1, u"Vorlauf"_s, u"°C"_s};
const ChannelKey FilesRuecklauf{2, u"Ruecklauf"_s, u"°C"_s};
const ChannelKey FilesVorlaufAlt{1, u"Vorlauf alt"_s, u"°C"_s};
const QString Keller = plantIdentity(u"Keller"_s, u"KVR-4"_s);
const QString Halle = plantIdentity(u"Halle"_s, u"KVR-4"_s);

// The first format's file: its sets 1 (Vorlauf, Ruecklauf: two readings
// at full rate, their minute and hour) and 2 (Vorlauf alt: a minute and an
// hour two days back, its readings pruned).
const qint64 FirstMinute = bucketStart(T0, MsPerMinute);
const qint64 OldMinute = FirstMinute - 2 * MsPerDay;

QByteArray floats(const QList<double>& values)
{
    QByteArray packed(values.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < values.size(); ++i)
        qToLittleEndian(float(values.at(i)), packed.data() + i * 4);
    return packed;
}

// Runs statements on a connection of its own; false at the first that fails.
class RawFile
{
public:
    explicit RawFile(const QString& path)
        : m_db(QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s))
    {
        m_db.setDatabaseName(path);
        m_ok = m_db.open();
    }
    ~RawFile()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"raw"_s);
    }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    void run(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery q(m_db);
        m_ok = m_ok && q.prepare(statement);
        for (const QVariant& v : values)
            q.addBindValue(v);
        m_ok = m_ok && q.exec();
        if (!m_ok)
            qWarning() << statement << q.lastError().text();
    }
    bool ok() const { return m_ok; }

private:
    QSqlDatabase m_db;
    bool m_ok = false;
};

// The first format's tables, its pages of 4 KB and its version.
void makeFirstFormatTables(RawFile& file)
{
    for (const QString& statement : {
             u"PRAGMA page_size=4096"_s,
             u"PRAGMA journal_mode=WAL"_s,
             u"CREATE TABLE series (id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
             "channel INTEGER NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL, "
             "UNIQUE (source, channel, name, unit))"_s,
             u"CREATE TABLE series_set (id INTEGER PRIMARY KEY, members TEXT NOT NULL UNIQUE)"_s,
             u"CREATE TABLE set_member (series_id INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "pos INTEGER NOT NULL, PRIMARY KEY (series_id, set_id)) WITHOUT ROWID"_s,
             u"CREATE TABLE reading (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
             u"CREATE TABLE minute (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "n INTEGER NOT NULL, v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
             u"CREATE TABLE hour (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "n INTEGER NOT NULL, v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
             u"CREATE INDEX hour_by_set ON hour (set_id, t)"_s,
             u"PRAGMA user_version=1"_s,
         })
        file.run(statement);
}

bool writeFirstFormat(const QString& path)
{
    RawFile file(path);
    makeFirstFormatTables(file);
    file.run(u"INSERT INTO series_set (id, members) VALUES (1, '1,2'), (2, '3')"_s);
    file.run(u"INSERT INTO set_member VALUES (1, 1, 0), (2, 1, 1), (3, 2, 0)"_s);
    for (const ChannelKey& c : {FilesVorlauf, FilesRuecklauf, FilesVorlaufAlt})
        file.run(u"INSERT INTO series (source, channel, name, unit) VALUES (?, ?, ?, ?)"_s,
                 {FilesLogger, c.channel, c.name, c.unit});
    const QString reading = u"INSERT INTO reading VALUES (?, 1, ?)"_s;
    file.run(reading, {FirstMinute, packReading({40.5, 30.25})});
    file.run(reading, {FirstMinute + 2000, packReading({41.5, 30.75})});
    const QByteArray both = floats({40.5, 41.5, 41.0, 30.25, 30.75, 30.5});
    const QByteArray old = floats({35, 35, 35});
    for (const QString& table : {u"minute"_s, u"hour"_s}) {
        const qint64 length = table == u"minute"_s ? MsPerMinute : MsPerHour;
        file.run(u"INSERT INTO %1 VALUES (?, 1, 2, ?)"_s.arg(table),
                 {bucketStart(FirstMinute, length), both});
        file.run(u"INSERT INTO %1 VALUES (?, 2, 1, ?)"_s.arg(table),
                 {bucketStart(OldMinute, length), old});
    }
    return file.ok();
}

// A logger of 64 channels, `minutes` minute rows of one reading each, whose
// channel k read k + minute.
constexpr int WideChannels = 64;
bool writeWideFirstFormat(const QString& path, int minutes)
{
    RawFile file(path);
    makeFirstFormatTables(file);
    QStringList members;
    for (int k = 1; k <= WideChannels; ++k) {
        file.run(u"INSERT INTO series (id, source, channel, name, unit) VALUES (?, ?, ?, ?, ?)"_s,
                 {k, FilesLogger, k, u"Kanal %1"_s.arg(k), u"°C"_s});
        file.run(u"INSERT INTO set_member VALUES (?, 1, ?)"_s, {k, k - 1});
        members.append(QString::number(k));
    }
    file.run(u"INSERT INTO series_set (id, members) VALUES (1, ?)"_s, {members.join(u',')});
    for (int m = 0; m < minutes; ++m) {
        QList<double> values;
        for (int k = 1; k <= WideChannels; ++k)
            values << k + m << k + m << k + m;
        file.run(u"INSERT INTO minute VALUES (?, 1, 1, ?)"_s,
                 {FirstMinute + m * MsPerMinute, floats(values)});
    }
    return file.ok();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// user_version, from the file's header.
int formatOf(const QString& path)
{
    const QByteArray header = contentOf(path).left(100);
    return header.size() == 100 ? qFromBigEndian<qint32>(header.constData() + 60) : -1;
}

int pageSizeOf(const QString& path)
{
    const QByteArray header = contentOf(path).left(100);
    return header.size() == 100 ? qFromBigEndian<quint16>(header.constData() + 16) : -1;
}

// Count, minimum, maximum and mean of a series' one row at `start`.
QList<double> aggregateAt(HistoryStore& store, qint64 series, HistoryTier tier, qint64 start)
{
    const QList<HistoryRow> rows = store.rows(series, tier, start, start);
    if (rows.size() != 1)
        return {};
    const HistoryRow& r = rows.first();
    return {double(r.count), r.min, r.max, r.mean};
}

// The second format's file, without alarm periods: set 1 (Vorlauf of the
// Keller) with two readings, their minute and their hour.
bool writeSecondFormat(const QString& path)
{
    RawFile file(path);
    for (const QString& statement : {
             u"PRAGMA page_size=8192"_s,
             u"PRAGMA journal_mode=WAL"_s,
             u"CREATE TABLE series (id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
             "plant TEXT NOT NULL DEFAULT '', channel INTEGER NOT NULL, name TEXT NOT NULL, "
             "unit TEXT NOT NULL, UNIQUE (source, plant, channel, name, unit))"_s,
             u"CREATE TABLE series_set (id INTEGER PRIMARY KEY, members TEXT NOT NULL UNIQUE, "
             "last_t INTEGER)"_s,
             u"CREATE TABLE set_member (series_id INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "pos INTEGER NOT NULL, PRIMARY KEY (series_id, set_id)) WITHOUT ROWID"_s,
             u"CREATE TABLE reading (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
             u"CREATE TABLE minute (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "n INTEGER NOT NULL, v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
             u"CREATE TABLE hour (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
             "n INTEGER NOT NULL, v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
             u"CREATE INDEX hour_by_set ON hour (set_id, t)"_s,
             u"PRAGMA user_version=2"_s,
         })
        file.run(statement);
    file.run(u"INSERT INTO series VALUES (1, ?, ?, ?, ?, ?)"_s,
             {FilesLogger, Keller, FilesVorlauf.channel, FilesVorlauf.name, FilesVorlauf.unit});
    file.run(u"INSERT INTO series_set VALUES (1, '1', ?)"_s, {FirstMinute + 2000});
    file.run(u"INSERT INTO set_member VALUES (1, 1, 0)"_s);
    const QString reading = u"INSERT INTO reading VALUES (?, 1, ?)"_s;
    file.run(reading, {FirstMinute, packReading({40.5})});
    file.run(reading, {FirstMinute + 2000, packReading({41.5})});
    AggregateRow row;
    row.add({40.5});
    row.add({41.5});
    for (const QString& table : {u"minute"_s, u"hour"_s}) {
        const qint64 length = table == u"minute"_s ? MsPerMinute : MsPerHour;
        file.run(u"INSERT INTO %1 VALUES (?, 1, 2, ?)"_s.arg(table),
                 {bucketStart(FirstMinute, length), row.pack()});
    }
    return file.ok();
}

// What a file of the second format holds, read through `store`.
void verifySecondFormatContent(HistoryStore& store)
{
    QCOMPARE(store.findSeries(FilesLogger, FilesVorlauf, Keller), std::optional<qint64>(1));
    QCOMPARE(store.rows(1, HistoryTier::Full, FirstMinute, FirstMinute + 2000).size(), 2);
    QCOMPARE(aggregateAt(store, 1, HistoryTier::Hour, bucketStart(FirstMinute, MsPerHour)),
             (QList<double>{2, 40.5, 41.5, 41.0}));
    QCOMPARE(store.newestTime(1), std::optional<qint64>(FirstMinute + 2000));
    QVERIFY(!store.readProblem());
}

// What a file of the first format holds, read through `store`.
void verifyFirstFormatContent(HistoryStore& store, const QString& plant)
{
    const qint64 vorlauf = store.findSeries(FilesLogger, FilesVorlauf, plant).value_or(-1);
    const qint64 ruecklauf = store.findSeries(FilesLogger, FilesRuecklauf, plant).value_or(-1);
    QCOMPARE(vorlauf, 1);
    QCOMPARE(ruecklauf, 2);
    for (const HistoryTier tier : {HistoryTier::Minute, HistoryTier::Hour}) {
        const qint64 start = bucketStart(FirstMinute, tierBucketMs(tier));
        QCOMPARE(aggregateAt(store, vorlauf, tier, start), (QList<double>{2, 40.5, 41.5, 41.0}));
        QCOMPARE(aggregateAt(store, ruecklauf, tier, start),
                 (QList<double>{2, 30.25, 30.75, 30.5}));
    }
    QCOMPARE(store.rows(vorlauf, HistoryTier::Full, FirstMinute, FirstMinute + 2000).size(), 2);
    const QList<SeriesInfo> list = store.series(FilesLogger, 1, plant);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).channel, FilesVorlauf);
    QCOMPARE(list.at(1).channel, FilesVorlaufAlt);
    QVERIFY(!store.readProblem());
    // Sets of the first format kept no newest time: the newest full-rate
    // row, else the end of the newest minute row.
    QCOMPARE(store.newestTime(1), std::optional<qint64>(FirstMinute + 2000));
    QCOMPARE(store.newestTime(2), std::optional<qint64>(OldMinute + MsPerMinute - 1));
    QCOMPARE(store.newestTime(), std::optional<qint64>(FirstMinute + 2000));
}

} // namespace

class TestHistoryFiles : public QObject
{
    Q_OBJECT

public:
    // Before the application object starts a thread.
    static void initMain() { ownMountsProblem = enterOwnMountNamespace(); }

private Q_SLOTS:
    void firstFormatReadAsItIs();
    void firstFormatBroughtUpToDate();
    void firstFormatRepacked();
    void secondFormatReadAsItIs();
    void secondFormatBroughtUpToDate();
    void readOnlyOpenCreatesNothing();
    void readOnlyBesideRecording();
    void readOnlyPlaces_data();
    void readOnlyPlaces();
};

// A chart may open a file before the recorder of a newer program has
// converted it, or where it cannot be converted: it reads the floats and
// leaves every byte as it was.
void TestHistoryFiles::firstFormatReadAsItIs()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    QVERIFY(writeFirstFormat(path));
    const QByteArray before = contentOf(path);
    QCOMPARE(formatOf(path), 1);
    {
        HistoryStore store(path);
        const StoreProblem opened = store.open(HistoryStore::Access::ReadOnly);
        QVERIFY2(!opened, qPrintable(opened.detail));
        // Series from before plants were told apart are found for any plant.
        for (const QString& plant : {QString(), Keller})
            verifyFirstFormatContent(store, plant);
        QVERIFY(!store.check());
    }
    QCOMPARE(contentOf(path), before);
}

// A read-write open converts the file once, in one transaction: the same
// values (stored as doubles), the series kept, each set's newest time; the
// first plant that records there goes on with the old series, another plant
// at the address starts its own.
void TestHistoryFiles::firstFormatBroughtUpToDate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    QVERIFY(writeFirstFormat(path));
    for (int round = 0; round < 2; ++round) { // and opened again, converted nothing twice
        HistoryStore store(path);
        const StoreProblem opened = store.open();
        QVERIFY2(!opened, qPrintable(opened.detail));
        verifyFirstFormatContent(store, Keller);
        store.close();
        QCOMPARE(formatOf(path), 3);
    }

    HistoryStore store(path);
    QVERIFY(!store.open());
    qint64 keller = -1;
    QVERIFY(!store.setId({FilesLogger, {FilesVorlauf, FilesRuecklauf}, Keller}, keller));
    QCOMPARE(keller, 1);
    QCOMPARE(store.findSeries(FilesLogger, FilesVorlauf, Keller), std::optional<qint64>(1));
    // The reading the file holds already, then a new one.
    QVERIFY(!store.write(keller, {{FirstMinute + 2000, {41.5, 30.75}}}, FirstMinute + 4000));
    QVERIFY(!store.write(keller, {{FirstMinute + 4000, {42.5, 31.5}}}, FirstMinute + 4000));
    QCOMPARE(aggregateAt(store, 1, HistoryTier::Minute, FirstMinute),
             (QList<double>{3, 40.5, 42.5, 41.5}));

    qint64 halle = -1;
    QVERIFY(!store.setId({FilesLogger, {FilesVorlauf, FilesRuecklauf}, Halle}, halle));
    QVERIFY(halle != keller);
    QVERIFY(!store.write(halle, {{FirstMinute + 6000, {60, 50}}}, FirstMinute + 6000));
    const qint64 halleVorlauf = store.findSeries(FilesLogger, FilesVorlauf, Halle).value_or(-1);
    QVERIFY(halleVorlauf > 3);
    QCOMPARE(aggregateAt(store, halleVorlauf, HistoryTier::Minute, FirstMinute),
             (QList<double>{1, 60, 60, 60}));
    QCOMPARE(store.findSeries(FilesLogger, FilesVorlauf, Keller), std::optional<qint64>(1));
    // The old series nobody has gone on with yet stays in either list.
    QList<qint64> ids;
    for (const SeriesInfo& info : store.series(FilesLogger, 1, Halle))
        ids.append(info.id);
    QCOMPARE(ids, (QList<qint64>{halleVorlauf, 3}));
    ids.clear();
    for (const SeriesInfo& info : store.series(FilesLogger, 1, Keller))
        ids.append(info.id);
    QCOMPARE(ids, (QList<qint64>{1, 3}));
}

// The rows of a logger with 64 channels, 1.5 KB as doubles, would each take
// a page for what does not fit the first format's 4 KB pages: the
// conversion packs the file in larger pages, once no chart has it open.
void TestHistoryFiles::firstFormatRepacked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    constexpr int Minutes = 300;
    QVERIFY(writeWideFirstFormat(path, Minutes));
    QCOMPARE(pageSizeOf(path), 4096);
    const auto verifyRows = [&](HistoryStore& store) {
        for (const int k : {1, 40, WideChannels}) {
            const qint64 series =
                store.findSeries(FilesLogger, {k, u"Kanal %1"_s.arg(k), u"°C"_s}).value_or(-1);
            const QList<HistoryRow> rows = store.rows(series, HistoryTier::Minute, FirstMinute,
                                                      FirstMinute + Minutes * MsPerMinute);
            QCOMPARE(rows.size(), Minutes);
            QCOMPARE(rows.last().mean, double(k + Minutes - 1));
        }
    };

    HistoryStore chart(path);
    QVERIFY(!chart.open(HistoryStore::Access::ReadOnly));
    {
        HistoryStore recorder(path, 100);
        QVERIFY(!recorder.open());
        verifyRows(recorder);
        verifyRows(chart);
    }
    chart.close();
    QCOMPARE(pageSizeOf(path), 4096);

    HistoryStore recorder(path);
    QVERIFY(!recorder.open());
    verifyRows(recorder);
    recorder.close();
    QCOMPARE(pageSizeOf(path), 8192);
    // The file holds the rows with little to spare, not a page per row.
    QVERIFY2(QFileInfo(path).size() < Minutes * WideChannels * 24 * 3 / 2,
             qPrintable(QString::number(QFileInfo(path).size())));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"verlauf.sqlite"_s});
}

// A chart opens a file from before alarm periods were kept as it is: it
// shows the readings, no periods, and changes no byte.
void TestHistoryFiles::secondFormatReadAsItIs()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    QVERIFY(writeSecondFormat(path));
    const QByteArray before = contentOf(path);
    {
        HistoryStore store(path);
        const StoreProblem opened = store.open(HistoryStore::Access::ReadOnly);
        QVERIFY2(!opened, qPrintable(opened.detail));
        verifySecondFormatContent(store);
        QVERIFY(store.alarmPeriods(1, 0, FirstMinute + MsPerDay).isEmpty());
        QVERIFY(!store.readProblem());
        QVERIFY(store.startAlarm(1, 0, FirstMinute + 2000));
    }
    QCOMPARE(formatOf(path), 2);
    QCOMPARE(contentOf(path), before);
}

// A read-write open adds the periods' table in one transaction and keeps
// every reading; a chart that opened the file before finds the periods
// recorded afterwards.
void TestHistoryFiles::secondFormatBroughtUpToDate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    QVERIFY(writeSecondFormat(path));
    HistoryStore chart(path);
    QVERIFY(!chart.open(HistoryStore::Access::ReadOnly));
    QVERIFY(chart.alarmPeriods(1, 0, FirstMinute + MsPerDay).isEmpty());

    HistoryStore recorder(path);
    const StoreProblem opened = recorder.open();
    QVERIFY2(!opened, qPrintable(opened.detail));
    verifySecondFormatContent(recorder);
    qint64 set = -1;
    QVERIFY(!recorder.setId({FilesLogger, {FilesVorlauf}, Keller}, set));
    QCOMPARE(set, 1);
    QVERIFY(!recorder.write(set, {{FirstMinute + 4000, {80}}}, FirstMinute + 4000));
    QVERIFY(!recorder.startAlarm(set, 0, FirstMinute + 4000));
    QCOMPARE(recorder.rows(1, HistoryTier::Full, FirstMinute, FirstMinute + 4000).size(), 3);

    const QList<AlarmPeriod> expected{{FirstMinute + 4000, std::nullopt}};
    QCOMPARE(chart.alarmPeriods(1, 0, FirstMinute + MsPerDay), expected);
    QVERIFY(!chart.readProblem());
    recorder.close();
    chart.close();
    QCOMPARE(formatOf(path), 3);

    // Opened again, nothing is converted twice.
    HistoryStore again(path);
    QVERIFY(!again.open());
    QCOMPARE(again.alarmPeriods(1, 0, FirstMinute + MsPerDay), expected);
    QCOMPARE(again.rows(1, HistoryTier::Full, FirstMinute, FirstMinute + 4000).size(), 3);
    QCOMPARE(again.newestTime(1), std::optional<qint64>(FirstMinute + 4000));
}

void TestHistoryFiles::readOnlyOpenCreatesNothing()
{
    QTemporaryDir dir;
    for (const QString& path :
         {dir.filePath(u"verlauf.sqlite"_s), dir.filePath(u"fehlt/verlauf.sqlite"_s)}) {
        HistoryStore store(path);
        QCOMPARE(store.open(HistoryStore::Access::ReadOnly).kind, StoreProblem::Kind::CannotOpen);
        QVERIFY(!store.isOpen());
        QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

// While the recorder writes, a chart's read-only connection sees each
// transaction as it is committed.
void TestHistoryFiles::readOnlyBesideRecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    HistoryStore writer(path);
    QVERIFY(!writer.open());
    qint64 set = -1;
    QVERIFY(!writer.setId({FilesLogger, {FilesVorlauf}, Keller}, set));
    QVERIFY(!writer.write(set, {{T0, {40}}}, T0));

    HistoryStore reader(path);
    QVERIFY(!reader.open(HistoryStore::Access::ReadOnly));
    const qint64 vorlauf = reader.findSeries(FilesLogger, FilesVorlauf, Keller).value_or(-1);
    QCOMPARE(reader.rows(vorlauf, HistoryTier::Full, T0, T0 + 10'000).size(), 1);
    QVERIFY(!writer.write(set, {{T0 + 2000, {41}}}, T0 + 2000));
    QCOMPARE(reader.rows(vorlauf, HistoryTier::Full, T0, T0 + 10'000).size(), 2);
    QCOMPARE(reader.newestTime(), std::optional<qint64>(T0 + 2000));

    // It writes nothing itself.
    QVERIFY(reader.write(set, {{T0 + 4000, {42}}}, T0 + 4000));
    qint64 other = -1;
    QVERIFY(reader.setId({FilesLogger, {FilesRuecklauf}, Keller}, other));
    QCOMPARE(writer.rows(vorlauf, HistoryTier::Full, T0, T0 + 10'000).size(), 2);
}

void TestHistoryFiles::readOnlyPlaces_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addRow("read-only folder") << false;
    QTest::addRow("full disk") << true;
}

// The history recorded there before is read whole, and the file stays as it was.
void TestHistoryFiles::readOnlyPlaces()
{
    QFETCH(bool, fullDisk);
    if (!ownMountsProblem.isEmpty())
        QSKIP(qPrintable(u"no mount points of its own: "_s + ownMountsProblem));

    QTemporaryDir dir;
    const QString place = dir.filePath(u"ort"_s);
    QVERIFY(QDir().mkpath(place));
    std::optional<Mount> disk;
    if (fullDisk) {
        disk.emplace(u"tmpfs"_s, place, "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755");
        QVERIFY2(disk->isMounted(), qPrintable(disk->error()));
    }
    const QString path = place + u"/verlauf.sqlite"_s;
    QList<HistoryReading> readings;
    for (int i = 0; i < 100; ++i)
        readings.append({T0 + i * 2000, {40.0 + i, 30}});
    {
        HistoryStore recorded(path);
        QVERIFY(!recorded.open());
        qint64 set = -1;
        QVERIFY(!recorded.setId({FilesLogger, {FilesVorlauf, FilesRuecklauf}, Keller}, set));
        QVERIFY(!recorded.write(set, readings, T0 + 200'000));
    }
    // Closed, the file holds everything and its log files are gone.
    QCOMPARE(QDir(place).entryList(QDir::Files), QStringList{u"verlauf.sqlite"_s});
    const QByteArray before = contentOf(path);

    std::optional<Mount> readOnly;
    if (fullDisk) {
        QVERIFY(leaveFree(place, 0));
    } else {
        readOnly.emplace(place, place, nullptr, MS_BIND);
        QVERIFY2(readOnly->isMounted(), qPrintable(readOnly->error()));
        QVERIFY(readOnly->makeReadOnly());
        // Not even root writes there.
        QVERIFY(!QFile(place + u"/probe"_s).open(QIODevice::WriteOnly));
        HistoryStore writable(path);
        QVERIFY(writable.open());
    }

    HistoryStore store(path);
    const StoreProblem opened = store.open(HistoryStore::Access::ReadOnly);
    QVERIFY2(!opened, qPrintable(opened.detail));
    const qint64 vorlauf = store.findSeries(FilesLogger, FilesVorlauf, Keller).value_or(-1);
    QVERIFY(vorlauf > 0);
    const QList<HistoryRow> rows = store.rows(vorlauf, HistoryTier::Full, T0, T0 + 200'000);
    QVERIFY(!store.readProblem());
    QCOMPARE(rows.size(), readings.size());
    QCOMPARE(rows.last().mean, 139.0);
    const HistoryRange range =
        store.read(vorlauf, T0 - MsPerHour, T0 + MsPerHour, 10, T0 + 200'000);
    QVERIFY(!store.readProblem());
    qint64 counted = 0;
    for (const HistoryBucket& b : range.buckets)
        counted += b.count;
    QCOMPARE(counted, readings.size());
    QCOMPARE(store.series(FilesLogger, 1, Keller).size(), 1);
    QCOMPARE(store.newestTime(), std::optional<qint64>(readings.last().timeMs));
    QVERIFY(!store.check());
    store.close();
    QCOMPARE(contentOf(path), before);
}

KVR_TEST_GUILESS_MAIN(TestHistoryFiles)
#include "tst_historyfiles.moc"
