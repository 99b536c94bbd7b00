#include "history/historystore.h"

#include "history/historyrows.h"
#include "history/recordermessages.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// 1: minute and hour rows packed as floats, series without their plant.
// 2: doubles, the plant, and each set's newest time.
// 3: the periods a series was beyond a limit.
constexpr int SchemaVersion = 3;

// A minute or hour row of 64 channels takes 1.5 KB as doubles: on pages of
// 4 KB a row of a table without rowid may keep only 1 KB in place, and each
// row would take a page of its own for the rest.
constexpr int PageBytes = 8192;

// Primary result codes of SQLite; the driver reports them, sometimes
// extended in the upper bits.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteReadOnly = 8;
constexpr int SqliteIoError = 10;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFull = 13;
constexpr int SqliteCantOpen = 14;
constexpr int SqliteNotADatabase = 26;

const QString SeriesTable =
    u"CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
    "plant TEXT NOT NULL DEFAULT '', channel INTEGER NOT NULL, name TEXT NOT NULL, "
    "unit TEXT NOT NULL, UNIQUE (source, plant, channel, name, unit))"_s;
const QString AggregateTable =
    u"CREATE TABLE IF NOT EXISTS %1 (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
    "n INTEGER NOT NULL, v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s;
// Listing a channel's series looks up each set's oldest and newest hour.
const QString HourIndex = u"CREATE INDEX IF NOT EXISTS hour_by_set ON hour (set_id, t)"_s;
// end_t is the first moment after the period; NULL while it lasts.
const QString AlarmTable =
    u"CREATE TABLE IF NOT EXISTS alarm (series_id INTEGER NOT NULL, start_t INTEGER NOT NULL, "
    "end_t INTEGER, PRIMARY KEY (series_id, start_t)) WITHOUT ROWID"_s;
// The series at a position of a set.
const QString MemberSeries = u"(SELECT series_id FROM set_member WHERE set_id = ? AND pos = ?)"_s;

const QString Tables[] = {
    SeriesTable.arg(u"series"_s),
    u"CREATE TABLE IF NOT EXISTS series_set (id INTEGER PRIMARY KEY, "
    "members TEXT NOT NULL UNIQUE, last_t INTEGER)"_s,
    u"CREATE TABLE IF NOT EXISTS set_member (series_id INTEGER NOT NULL, "
    "set_id INTEGER NOT NULL, pos INTEGER NOT NULL, PRIMARY KEY (series_id, set_id)) "
    "WITHOUT ROWID"_s,
    u"CREATE TABLE IF NOT EXISTS reading (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
    "v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
    AggregateTable.arg(u"minute"_s),
    AggregateTable.arg(u"hour"_s),
    HourIndex,
    AlarmTable,
};

// The newest reading of set `id` in a file of the first format, which did
// not keep it: the newest full-rate row, else the end of the newest minute
// row, else of the newest hour row. Erring late skips a reading at worst;
// erring early would count one twice.
QString estimatedNewest(const QString& id)
{
    return u"coalesce((SELECT max(t) FROM reading WHERE set_id = %1), "
           "(SELECT max(t) + %2 FROM minute WHERE set_id = %1), "
           "(SELECT max(t) + %3 FROM hour WHERE set_id = %1))"_s.arg(id)
               .arg(MsPerMinute - 1)
               .arg(MsPerHour - 1);
}

QString newerFormat(int version)
{
    return newerFormatDetail(version);
}

QString tableOf(HistoryTier tier)
{
    switch (tier) {
    case HistoryTier::Full:
        return u"reading"_s;
    case HistoryTier::Minute:
        return u"minute"_s;
    case HistoryTier::Hour:
        break;
    }
    return u"hour"_s;
}

StoreProblem problemOf(const QSqlError& error,
                       StoreProblem::Kind fallback = StoreProblem::Kind::Other)
{
    // SQLite's own words ("database is locked", "disk I/O error") say it best.
    const QString text = error.databaseText().trimmed();
    StoreProblem problem{fallback, text.isEmpty() ? error.text().trimmed() : text};
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return problem;
    switch (code) {
    case SqliteBusy:
    case SqliteLocked:
        problem.kind = StoreProblem::Kind::Locked;
        break;
    case SqliteCorrupt:
    case SqliteNotADatabase:
        problem.kind = StoreProblem::Kind::Damaged;
        break;
    case SqliteIoError:
    case SqliteFull:
    case SqliteReadOnly:
        problem.kind = StoreProblem::Kind::WriteFailed;
        break;
    case SqliteCantOpen:
        problem.kind = StoreProblem::Kind::CannotOpen;
        break;
    default:
        break;
    }
    return problem;
}

QAtomicInteger<quint64> connectionCount;

// The format number a database file's header carries (the user version,
// big-endian at byte 60), or nothing when the file is missing or no
// database.
std::optional<int> headerVersion(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return std::nullopt;
    return qFromBigEndian<qint32>(header.constData() + 60);
}

} // namespace

// The connection and its prepared statements; the statements go before the
// connection is removed.
struct HistoryStore::Connection
{
    QString name;
    QSqlDatabase db;
    // The format of the file as it was opened: a read-only open leaves a file
    // of the first format as it is.
    int version = SchemaVersion;
    bool writable = true;
    QSqlQuery insertReading;
    QSqlQuery selectMinute, selectHour;
    QSqlQuery replaceMinute, replaceHour;
    QSqlQuery pruneReading, pruneMinute, pruneHour;
    QSqlQuery selectNewest, updateNewest;
    QSqlQuery insertAlarm, finishAlarm, pruneAlarm;
    // Every transaction's begin and end, prepared once like the statements.
    QSqlQuery beginQuery, commitQuery;

    explicit Connection(const QString& connectionName)
        : name(connectionName)
        , db(QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName))
    {}
    ~Connection()
    {
        for (QSqlQuery* q :
             {&insertReading, &selectMinute, &selectHour, &replaceMinute, &replaceHour,
              &pruneReading, &pruneMinute, &pruneHour, &selectNewest, &updateNewest, &insertAlarm,
              &finishAlarm, &pruneAlarm, &beginQuery, &commitQuery})
            *q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    AggregateFormat aggregateFormat() const
    {
        return version >= 2 ? AggregateFormat::Doubles : AggregateFormat::Floats;
    }

    StoreProblem exec(const QString& statement)
    {
        QSqlQuery q(db);
        if (!q.exec(statement))
            return problemOf(q.lastError());
        return {};
    }

    StoreProblem run(QSqlQuery& q)
    {
        const bool done = q.exec();
        StoreProblem p = done ? StoreProblem{} : problemOf(q.lastError());
        q.finish();
        return p;
    }

    StoreProblem prepare(QSqlQuery& q, const QString& statement)
    {
        q = QSqlQuery(db);
        if (!q.prepare(statement))
            return problemOf(q.lastError());
        return {};
    }

    // The file's user_version; a file that is no database fails here, at the
    // first statement that reads it.
    StoreProblem readVersion(int& found)
    {
        QSqlQuery q(db);
        if (!q.exec(u"PRAGMA user_version"_s) || !q.next())
            return problemOf(q.lastError(), StoreProblem::Kind::Damaged);
        found = q.value(0).toInt();
        return {};
    }

    // Ends a failed transaction; the failure is what counts.
    void rollback() { exec(u"ROLLBACK"_s); }

    // Taking the write lock at the start lets the busy time-out wait for
    // another copy of the program instead of failing half way.
    StoreProblem begin() { return run(beginQuery); }
    // The statement that failed inside the transaction, which is ended.
    StoreProblem abandon(const QSqlQuery& failed)
    {
        StoreProblem p = problemOf(failed.lastError());
        rollback();
        return p;
    }
    StoreProblem abandon(StoreProblem p)
    {
        rollback();
        return p;
    }
    StoreProblem commit()
    {
        StoreProblem p = run(commitQuery);
        if (p)
            rollback();
        return p;
    }

    // A connection that found an older format, or none yet, looks again at
    // each read: the recorder may have converted or created the file since.
    // The look and the read see one snapshot of the file.
    class ReadSnapshot
    {
    public:
        explicit ReadSnapshot(Connection& c)
            : m_c(c)
        {
            if (c.version >= SchemaVersion)
                return;
            m_open = !c.exec(u"BEGIN"_s);
            int found = c.version;
            if (m_open && !c.readVersion(found) && found <= SchemaVersion)
                c.version = found;
        }
        ~ReadSnapshot()
        {
            if (m_open)
                m_c.exec(u"COMMIT"_s);
        }
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        Connection& m_c;
        bool m_open = false;
    };

    StoreProblem createTables();
    StoreProblem upgradeFrom(int version);
    StoreProblem upgradeFromFirstFormat();
    StoreProblem widenAggregates(const QString& table);
    void repack();
};

StoreProblem HistoryStore::Connection::createTables()
{
    for (const QString& table : Tables) {
        if (StoreProblem p = exec(table))
            return p;
    }
    return {};
}

// Inside the caller's transaction, one format after the other.
StoreProblem HistoryStore::Connection::upgradeFrom(int version)
{
    if (version < 2) {
        if (StoreProblem p = upgradeFromFirstFormat())
            return p;
    }
    return exec(AlarmTable);
}

// Inside the caller's transaction: the plant joins a series' identity (every
// series so far has the empty plant), each set keeps its newest time, and the
// minute and hour rows are widened to doubles.
StoreProblem HistoryStore::Connection::upgradeFromFirstFormat()
{
    const QString steps[] = {
        SeriesTable.arg(u"series_2"_s),
        u"INSERT INTO series_2 (id, source, plant, channel, name, unit) "
        "SELECT id, source, '', channel, name, unit FROM series"_s,
        u"DROP TABLE series"_s,
        u"ALTER TABLE series_2 RENAME TO series"_s,
        u"ALTER TABLE series_set ADD COLUMN last_t INTEGER"_s,
        u"UPDATE series_set SET last_t = %1"_s.arg(estimatedNewest(u"series_set.id"_s)),
    };
    for (const QString& step : steps) {
        if (StoreProblem p = exec(step))
            return p;
    }
    for (const QString& table : {u"minute"_s, u"hour"_s}) {
        if (StoreProblem p = widenAggregates(table))
            return p;
    }
    return exec(HourIndex);
}

// Copies the rows into a table of doubles that then takes the old one's
// place: a table is not changed under a statement that still reads it.
StoreProblem HistoryStore::Connection::widenAggregates(const QString& table)
{
    const QString wide = table + u"_2"_s;
    if (StoreProblem p = exec(AggregateTable.arg(wide)))
        return p;
    QSqlQuery from(db);
    from.setForwardOnly(true);
    QSqlQuery to(db);
    if (!to.prepare(u"INSERT INTO %1 (t, set_id, n, v) VALUES (?, ?, ?, ?)"_s.arg(wide)))
        return problemOf(to.lastError());
    if (!from.exec(u"SELECT t, set_id, n, v FROM %1"_s.arg(table)))
        return problemOf(from.lastError());
    while (from.next()) {
        const qint64 count = from.value(2).toLongLong();
        const AggregateRow row =
            AggregateRow::unpack(count, from.value(3).toByteArray(), AggregateFormat::Floats);
        to.bindValue(0, from.value(0));
        to.bindValue(1, from.value(1));
        to.bindValue(2, count);
        to.bindValue(3, row.pack());
        if (!to.exec())
            return problemOf(to.lastError());
    }
    if (from.lastError().isValid())
        return problemOf(from.lastError());
    from = QSqlQuery();
    to = QSqlQuery();
    if (StoreProblem p = exec(u"DROP TABLE %1"_s.arg(table)))
        return p;
    return exec(u"ALTER TABLE %1 RENAME TO %2"_s.arg(wide, table));
}

// A file made with smaller pages (the first format's) gets the larger ones,
// when no other connection has it open: its old rows are packed anew, and
// the pages the conversion left empty are given back. Nothing is lost when
// it cannot; it is tried again at the next open.
void HistoryStore::Connection::repack()
{
    QSqlQuery q(db);
    if (!q.exec(u"PRAGMA page_size"_s) || !q.next() || q.value(0).toInt() >= PageBytes)
        return;
    // The page size of a file in write-ahead-log mode is fixed; leaving the
    // mode takes the file for this connection alone.
    if (!q.exec(u"PRAGMA journal_mode=DELETE"_s) || !q.next() ||
        q.value(0).toString() != u"delete"_s)
        return;
    q.finish();
    exec(u"PRAGMA page_size=%1"_s.arg(PageBytes));
    exec(u"VACUUM"_s);
    exec(u"PRAGMA journal_mode=WAL"_s);
}

HistoryStore::HistoryStore(QString path, int busyTimeoutMs)
    : m_path(std::move(path))
    , m_busyTimeoutMs(busyTimeoutMs)
{}

HistoryStore::~HistoryStore() = default;

bool HistoryStore::isOpen() const
{
    return m_db != nullptr;
}

void HistoryStore::close()
{
    // SQLite's own close leaves the log alone once the file was moved away
    // while open, and the file's newest readings would stay behind in the
    // log at the old path; without waiting for anyone, this copies them in.
    if (m_db && m_db->writable)
        m_db->exec(u"PRAGMA wal_checkpoint(PASSIVE)"_s);
    m_db.reset();
}

StoreProblem HistoryStore::open(Access access)
{
    close();
    const auto connect = [&](const QString& name, const QString& options) {
        auto c = std::make_unique<Connection>(u"kvr_history_%1"_s.arg(++connectionCount));
        c->db.setDatabaseName(name);
        c->db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1;"_s.arg(m_busyTimeoutMs) + options);
        return c;
    };

    // A file of a newer program is left exactly as it is: SQLite would
    // create its log files beside it before the version could be read.
    if (const std::optional<int> found = headerVersion(m_path); found && *found > SchemaVersion)
        return {StoreProblem::Kind::UnknownFormat, newerFormat(*found)};

    if (access == Access::ReadOnly) {
        // SQLite's read-only open would not create it either; the store says why.
        if (!QFileInfo::exists(m_path))
            return {StoreProblem::Kind::CannotOpen, fileMissingDetail()};
        auto c = connect(m_path, u"QSQLITE_OPEN_READONLY"_s);
        c->writable = false;
        int found = 0;
        StoreProblem p = c->db.open()
                             ? c->readVersion(found)
                             : problemOf(c->db.lastError(), StoreProblem::Kind::CannotOpen);
        // A reader of a file in write-ahead-log mode needs the log's shared
        // memory file, which a read-only folder or a full disk cannot take.
        // Without a log, everything recorded is in the file itself, and it
        // can be read as it stands; a log with content holds recent
        // transactions only the shared memory can tell apart.
        const QFileInfo log(m_path + u"-wal"_s);
        if ((p.kind == StoreProblem::Kind::CannotOpen ||
             p.kind == StoreProblem::Kind::WriteFailed) &&
            (!log.exists() || log.size() == 0)) {
            QUrl uri = QUrl::fromLocalFile(m_path);
            uri.setQuery(u"immutable=1"_s);
            c = connect(uri.toString(QUrl::FullyEncoded),
                        u"QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"_s);
            c->writable = false;
            p = c->db.open() ? c->readVersion(found)
                             : problemOf(c->db.lastError(), StoreProblem::Kind::CannotOpen);
        }
        if (p)
            return p;
        if (found > SchemaVersion)
            return {StoreProblem::Kind::UnknownFormat, newerFormat(found)};
        c->version = found;
        m_db = std::move(c);
        return {};
    }

    auto c = connect(m_path, {});
    if (!c->db.open())
        return problemOf(c->db.lastError(), StoreProblem::Kind::CannotOpen);
    int found = 0;
    if (StoreProblem p = c->readVersion(found))
        return p;
    if (found > SchemaVersion)
        return {StoreProblem::Kind::UnknownFormat, newerFormat(found)};

    for (const QString& pragma : {// Takes effect in a new file only, before its first page.
                                  u"PRAGMA page_size=%1"_s.arg(PageBytes),
                                  u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=NORMAL"_s,
                                  // The log file is cut back to this after a checkpoint.
                                  u"PRAGMA journal_size_limit=4194304"_s}) {
        if (StoreProblem p = c->exec(pragma))
            return p;
    }

    if (StoreProblem p = c->prepare(c->beginQuery, u"BEGIN IMMEDIATE"_s))
        return p;
    if (StoreProblem p = c->prepare(c->commitQuery, u"COMMIT"_s))
        return p;

    if (found < SchemaVersion) {
        if (StoreProblem p = c->begin())
            return p;
        // Another copy of the program may have been first.
        if (StoreProblem p = c->readVersion(found))
            return c->abandon(p);
        if (found > SchemaVersion)
            return c->abandon({StoreProblem::Kind::UnknownFormat, newerFormat(found)});
        if (found < SchemaVersion) {
            StoreProblem p = found == 0 ? c->createTables() : c->upgradeFrom(found);
            if (!p)
                p = c->exec(u"PRAGMA user_version=%1"_s.arg(SchemaVersion));
            if (p)
                return c->abandon(p);
        }
        if (StoreProblem p = c->commit())
            return p;
    }
    c->repack();

    const std::pair<QSqlQuery*, QString> statements[] = {
        {&c->insertReading, u"INSERT OR IGNORE INTO reading (t, set_id, v) VALUES (?, ?, ?)"_s},
        {&c->selectMinute, u"SELECT n, v FROM minute WHERE t = ? AND set_id = ?"_s},
        {&c->selectHour, u"SELECT n, v FROM hour WHERE t = ? AND set_id = ?"_s},
        {&c->replaceMinute,
         u"INSERT OR REPLACE INTO minute (t, set_id, n, v) VALUES (?, ?, ?, ?)"_s},
        {&c->replaceHour, u"INSERT OR REPLACE INTO hour (t, set_id, n, v) VALUES (?, ?, ?, ?)"_s},
        {&c->pruneReading, u"DELETE FROM reading WHERE t < ?"_s},
        {&c->pruneMinute, u"DELETE FROM minute WHERE t < ?"_s},
        {&c->pruneHour, u"DELETE FROM hour WHERE t < ?"_s},
        {&c->selectNewest, u"SELECT last_t FROM series_set WHERE id = ?"_s},
        {&c->updateNewest, u"UPDATE series_set SET last_t = ? WHERE id = ?"_s},
        // One open period per series: a second start while it lasts changes nothing.
        {&c->insertAlarm,
         u"INSERT OR IGNORE INTO alarm (series_id, start_t) SELECT s, ? FROM (SELECT %1 AS s) "
         "WHERE s IS NOT NULL AND NOT EXISTS (SELECT 1 FROM alarm WHERE series_id = s AND "
         "end_t IS NULL)"_s.arg(MemberSeries)},
        {&c->finishAlarm, u"UPDATE alarm SET end_t = max(start_t, ?) WHERE series_id = %1 AND "
                          "end_t IS NULL"_s.arg(MemberSeries)},
        // Periods go with the tier that keeps readings longest; one that
        // lasts stays.
        {&c->pruneAlarm, u"DELETE FROM alarm WHERE end_t < ?"_s},
    };
    for (const auto& [query, text] : statements) {
        if (StoreProblem p = c->prepare(*query, text))
            return p;
    }
    m_db = std::move(c);
    return {};
}

StoreProblem HistoryStore::setId(const SeriesSetKey& key, qint64& id)
{
    if (!m_db)
        return {StoreProblem::Kind::CannotOpen, {}};
    Connection& c = *m_db;
    if (!c.writable)
        return {StoreProblem::Kind::Other, readOnlyDetail()};
    if (StoreProblem p = c.begin())
        return p;

    QStringList members;
    QList<qint64> seriesIds;
    QSqlQuery find(c.db);
    // A null QString would be bound as NULL.
    find.prepare(
        u"SELECT id FROM series WHERE source = ? AND plant = coalesce(?, '') AND channel = ? "
        "AND name = ? AND unit = ?"_s);
    // A series from before plants were told apart goes on with the first
    // plant that records it.
    QSqlQuery takeOver(c.db);
    takeOver.prepare(u"UPDATE series SET plant = coalesce(?, '') WHERE source = ? AND plant = '' "
                     "AND channel = ? AND name = ? AND unit = ?"_s);
    QSqlQuery insert(c.db);
    insert.prepare(u"INSERT INTO series (source, plant, channel, name, unit) "
                   "VALUES (?, coalesce(?, ''), ?, ?, ?)"_s);
    for (const ChannelKey& channel : key.channels) {
        const auto bind = [&](QSqlQuery& q) {
            q.bindValue(0, key.source);
            q.bindValue(1, key.plant);
            q.bindValue(2, channel.channel);
            q.bindValue(3, channel.name);
            q.bindValue(4, channel.unit);
        };
        bind(find);
        if (!find.exec())
            return c.abandon(find);
        std::optional<qint64> seriesId;
        if (find.next())
            seriesId = find.value(0).toLongLong();
        else if (find.lastError().isValid())
            return c.abandon(find);
        find.finish();
        if (!seriesId && !key.plant.isEmpty()) {
            takeOver.bindValue(0, key.plant);
            takeOver.bindValue(1, key.source);
            takeOver.bindValue(2, channel.channel);
            takeOver.bindValue(3, channel.name);
            takeOver.bindValue(4, channel.unit);
            if (!takeOver.exec())
                return c.abandon(takeOver);
            if (takeOver.numRowsAffected() > 0) {
                if (!find.exec() || !find.next())
                    return c.abandon(find);
                seriesId = find.value(0).toLongLong();
                find.finish();
            }
        }
        if (!seriesId) {
            bind(insert);
            if (!insert.exec())
                return c.abandon(insert);
            seriesId = insert.lastInsertId().toLongLong();
        }
        seriesIds.append(*seriesId);
        members.append(QString::number(*seriesId));
    }

    const QString memberText = members.join(u',');
    QSqlQuery set(c.db);
    set.prepare(u"INSERT OR IGNORE INTO series_set (members) VALUES (?)"_s);
    set.addBindValue(memberText);
    if (!set.exec())
        return c.abandon(set);
    set.prepare(u"SELECT id FROM series_set WHERE members = ?"_s);
    set.addBindValue(memberText);
    if (!set.exec() || !set.next())
        return c.abandon(set);
    id = set.value(0).toLongLong();
    set.finish();

    QSqlQuery member(c.db);
    member.prepare(u"INSERT OR IGNORE INTO set_member (series_id, set_id, pos) VALUES (?, ?, ?)"_s);
    for (qsizetype pos = 0; pos < seriesIds.size(); ++pos) {
        member.bindValue(0, seriesIds.at(pos));
        member.bindValue(1, id);
        member.bindValue(2, pos);
        if (!member.exec())
            return c.abandon(member);
    }
    return c.commit();
}

StoreProblem HistoryStore::write(qint64 setId, const QList<HistoryReading>& readings, qint64 nowMs)
{
    if (!m_db)
        return {StoreProblem::Kind::CannotOpen, {}};
    Connection& c = *m_db;
    if (!c.writable)
        return {StoreProblem::Kind::Other, readOnlyDetail()};
    if (StoreProblem p = c.begin())
        return p;

    c.selectNewest.bindValue(0, setId);
    if (!c.selectNewest.exec())
        return c.abandon(c.selectNewest);
    if (!c.selectNewest.next()) {
        if (c.selectNewest.lastError().isValid())
            return c.abandon(c.selectNewest);
        c.selectNewest.finish();
        return c.abandon(StoreProblem{StoreProblem::Kind::Other, seriesSetMissingDetail(setId)});
    }
    const QVariant stored = c.selectNewest.value(0);
    c.selectNewest.finish();
    std::optional<qint64> newest;
    if (!stored.isNull())
        newest = stored.toLongLong();
    const std::optional<qint64> before = newest;

    const qint64 fullCut = nowMs - FullRateKeptMs;
    const qint64 minuteCut = nowMs - MinuteRowsKeptMs;
    const qint64 hourCut = nowMs - HourRowsKeptMs;
    std::map<qint64, AggregateRow> minutes;
    std::map<qint64, AggregateRow> hours;
    for (const HistoryReading& r : readings) {
        // The full-rate rows alone could not tell: a reading older than a
        // day is not among them, and would be added to its minute and hour
        // rows again with every repetition.
        if (newest && r.timeMs <= *newest)
            continue;
        newest = r.timeMs;
        if (r.timeMs >= fullCut) {
            c.insertReading.bindValue(0, r.timeMs);
            c.insertReading.bindValue(1, setId);
            c.insertReading.bindValue(2, packReading(r.values));
            if (!c.insertReading.exec())
                return c.abandon(c.insertReading);
            if (c.insertReading.numRowsAffected() == 0)
                continue; // the same reading again
        }
        const qint64 minute = bucketStart(r.timeMs, MsPerMinute);
        if (minute >= minuteCut)
            minutes[minute].add(r.values);
        const qint64 hour = bucketStart(r.timeMs, MsPerHour);
        if (hour >= hourCut)
            hours[hour].add(r.values);
    }
    if (newest != before) {
        c.updateNewest.bindValue(0, *newest);
        c.updateNewest.bindValue(1, setId);
        if (!c.updateNewest.exec())
            return c.abandon(c.updateNewest);
    }

    const auto mergeRows = [&](const std::map<qint64, AggregateRow>& rows, QSqlQuery& select,
                               QSqlQuery& replace) -> std::optional<StoreProblem> {
        for (const auto& [start, row] : rows) {
            select.bindValue(0, start);
            select.bindValue(1, setId);
            if (!select.exec())
                return c.abandon(select);
            AggregateRow merged;
            if (select.next())
                merged = AggregateRow::unpack(select.value(0).toLongLong(),
                                              select.value(1).toByteArray());
            else if (select.lastError().isValid())
                return c.abandon(select);
            select.finish();
            merged.merge(row);
            replace.bindValue(0, start);
            replace.bindValue(1, setId);
            replace.bindValue(2, merged.count);
            replace.bindValue(3, merged.pack());
            if (!replace.exec())
                return c.abandon(replace);
        }
        return std::nullopt;
    };
    if (auto p = mergeRows(minutes, c.selectMinute, c.replaceMinute))
        return *p;
    if (auto p = mergeRows(hours, c.selectHour, c.replaceHour))
        return *p;

    for (auto [query, cut] :
         {std::pair{&c.pruneReading, fullCut}, std::pair{&c.pruneMinute, minuteCut},
          std::pair{&c.pruneHour, hourCut}, std::pair{&c.pruneAlarm, hourCut}}) {
        query->bindValue(0, cut);
        if (!query->exec())
            return c.abandon(*query);
    }
    return c.commit();
}

StoreProblem HistoryStore::startAlarm(qint64 setId, int position, qint64 startMs)
{
    return changeAlarm(setId, position, startMs, true);
}

StoreProblem HistoryStore::endAlarm(qint64 setId, int position, qint64 endMs)
{
    return changeAlarm(setId, position, endMs, false);
}

StoreProblem HistoryStore::changeAlarm(qint64 setId, int position, qint64 timeMs, bool start)
{
    if (!m_db)
        return {StoreProblem::Kind::CannotOpen, {}};
    Connection& c = *m_db;
    if (!c.writable)
        return {StoreProblem::Kind::Other, readOnlyDetail()};
    if (StoreProblem p = c.begin())
        return p;
    QSqlQuery& q = start ? c.insertAlarm : c.finishAlarm;
    q.bindValue(0, timeMs);
    q.bindValue(1, setId);
    q.bindValue(2, position);
    if (!q.exec())
        return c.abandon(q);
    return c.commit();
}

StoreProblem HistoryStore::closeOpenAlarms()
{
    if (!m_db)
        return {StoreProblem::Kind::CannotOpen, {}};
    Connection& c = *m_db;
    if (!c.writable)
        return {StoreProblem::Kind::Other, readOnlyDetail()};
    if (StoreProblem p = c.begin())
        return p;
    // Just after the newest reading of any set the series belongs to.
    QSqlQuery q(c.db);
    if (!q.exec(u"UPDATE alarm SET end_t = max(start_t, coalesce((SELECT max(ss.last_t) FROM "
                "set_member m JOIN series_set ss ON ss.id = m.set_id WHERE m.series_id = "
                "alarm.series_id), start_t)) + 1 WHERE end_t IS NULL"_s))
        return c.abandon(q);
    return c.commit();
}

QList<AlarmPeriod> HistoryStore::alarmPeriods(qint64 seriesId, qint64 fromMs, qint64 toMs)
{
    m_readProblem = {};
    QList<AlarmPeriod> result;
    if (!m_db) {
        m_readProblem = {StoreProblem::Kind::CannotOpen, {}};
        return result;
    }
    const Connection::ReadSnapshot snapshot(*m_db);
    if (m_db->version < 3)
        return result; // kept no periods
    QSqlQuery q(m_db->db);
    q.setForwardOnly(true);
    q.prepare(u"SELECT start_t, end_t FROM alarm WHERE series_id = ? AND start_t <= ? AND "
              "(end_t IS NULL OR end_t > ?) ORDER BY start_t"_s);
    q.addBindValue(seriesId);
    q.addBindValue(toMs);
    q.addBindValue(fromMs);
    if (!q.exec()) {
        m_readProblem = problemOf(q.lastError());
        return result;
    }
    while (q.next()) {
        AlarmPeriod period{q.value(0).toLongLong(), std::nullopt};
        if (!q.value(1).isNull())
            period.endMs = q.value(1).toLongLong();
        result.append(period);
    }
    if (q.lastError().isValid()) {
        m_readProblem = problemOf(q.lastError());
        result.clear();
    }
    return result;
}

namespace {

// The series rows `s` a read for `plant` takes: the plant's own, and those
// from before plants were told apart that no series of the plant continues.
QString plantFilter(const QString& plant)
{
    return u"(%1 = coalesce(?, '') OR (%1 = '' AND NOT EXISTS (SELECT 1 FROM series p WHERE "
           "p.source = s.source AND p.plant = coalesce(?, '') AND p.channel = s.channel AND p.name "
           "= s.name "
           "AND p.unit = s.unit)))"_s.arg(plant);
}

} // namespace

QList<SeriesInfo> HistoryStore::series(const QString& source, int channel, const QString& plant)
{
    m_readProblem = {};
    QList<SeriesInfo> result;
    if (!m_db) {
        m_readProblem = {StoreProblem::Kind::CannotOpen, {}};
        return result;
    }
    const Connection::ReadSnapshot snapshot(*m_db);
    if (m_db->version == 0)
        return result; // no tables yet: nothing recorded
    const bool plants = m_db->version >= 2;
    QSqlQuery q(m_db->db);
    q.setForwardOnly(true);
    q.prepare(u"SELECT s.id, s.name, s.unit, min(h.t), max(h.t) FROM series s "
              "JOIN set_member m ON m.series_id = s.id JOIN hour h ON h.set_id = m.set_id "
              "WHERE s.source = ? AND s.channel = ? %1 GROUP BY s.id "
              "ORDER BY max(h.t) DESC, s.id DESC"_s.arg(
                  plants ? u"AND "_s + plantFilter(u"s.plant"_s) : QString()));
    q.addBindValue(source);
    q.addBindValue(channel);
    if (plants) {
        q.addBindValue(plant);
        q.addBindValue(plant);
    }
    if (!q.exec()) {
        m_readProblem = problemOf(q.lastError());
        return result;
    }
    while (q.next()) {
        SeriesInfo info;
        info.id = q.value(0).toLongLong();
        info.source = source;
        info.channel = ChannelKey{channel, q.value(1).toString(), q.value(2).toString()};
        info.firstMs = q.value(3).toLongLong();
        info.lastMs = q.value(4).toLongLong() + MsPerHour;
        result.append(info);
    }
    if (q.lastError().isValid()) {
        m_readProblem = problemOf(q.lastError());
        result.clear();
    }
    return result;
}

std::optional<qint64> HistoryStore::findSeries(const QString& source, const ChannelKey& channel,
                                               const QString& plant)
{
    m_readProblem = {};
    if (!m_db) {
        m_readProblem = {StoreProblem::Kind::CannotOpen, {}};
        return std::nullopt;
    }
    const Connection::ReadSnapshot snapshot(*m_db);
    if (m_db->version == 0)
        return std::nullopt;
    const bool plants = m_db->version >= 2;
    QSqlQuery q(m_db->db);
    // The plant's own series before one from before plants were told apart.
    q.prepare(
        u"SELECT id FROM series s WHERE source = ? AND channel = ? AND name = ? AND "
        "unit = ? %1 LIMIT 1"_s.arg(
            plants ? u"AND plant IN (coalesce(?, ''), '') ORDER BY plant = ''"_s : QString()));
    q.addBindValue(source);
    q.addBindValue(channel.channel);
    q.addBindValue(channel.name);
    q.addBindValue(channel.unit);
    if (plants)
        q.addBindValue(plant);
    if (!q.exec()) {
        m_readProblem = problemOf(q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        if (q.lastError().isValid())
            m_readProblem = problemOf(q.lastError());
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

QList<HistoryRow> HistoryStore::rows(qint64 seriesId, HistoryTier tier, qint64 fromMs, qint64 toMs)
{
    m_readProblem = {};
    QList<HistoryRow> result;
    if (!m_db) {
        m_readProblem = {StoreProblem::Kind::CannotOpen, {}};
        return result;
    }
    const Connection::ReadSnapshot snapshot(*m_db);
    if (m_db->version == 0)
        return result;
    const bool full = tier == HistoryTier::Full;
    const AggregateFormat format = m_db->aggregateFormat();
    const int width = full ? PackedReadingBytes : aggregateBytes(format);
    // Only this channel's bytes leave the database.
    QSqlQuery q(m_db->db);
    q.setForwardOnly(true);
    q.prepare(u"SELECT r.t, %1, substr(r.v, m.pos * %2 + 1, %2) FROM set_member m "
              "JOIN %3 r ON r.set_id = m.set_id AND r.t BETWEEN ? AND ? "
              "WHERE m.series_id = ? ORDER BY r.t"_s.arg(full ? u"1"_s : u"r.n"_s)
                  .arg(width)
                  .arg(tableOf(tier)));
    q.addBindValue(fromMs);
    q.addBindValue(toMs);
    q.addBindValue(seriesId);
    if (!q.exec()) {
        m_readProblem = problemOf(q.lastError());
        return result;
    }
    while (q.next()) {
        HistoryRow row;
        row.timeMs = q.value(0).toLongLong();
        row.count = q.value(1).toInt();
        const QByteArray bytes = q.value(2).toByteArray();
        if (full) {
            row.min = row.max = row.mean = unpackReading(bytes, 0);
        } else {
            const ChannelAggregate a = unpackAggregate(bytes, 0, format);
            row.min = a.min;
            row.max = a.max;
            row.mean = a.mean;
        }
        if (!std::isnan(row.mean))
            result.append(row);
    }
    // A damaged page met half way: what was read so far is not the range.
    if (q.lastError().isValid()) {
        m_readProblem = problemOf(q.lastError());
        result.clear();
    }
    return result;
}

HistoryRange HistoryStore::read(qint64 seriesId, qint64 fromMs, qint64 toMs, int maxBuckets,
                                qint64 nowMs)
{
    const HistoryTier tier = tierFor(fromMs, nowMs);
    // A row that starts before fromMs still reaches into the range.
    const qint64 first = bucketStart(fromMs, tierBucketMs(tier));
    return bucketRows(rows(seriesId, tier, first, toMs), tier, fromMs, toMs, maxBuckets);
}

std::optional<qint64> HistoryStore::newestTime()
{
    return newest(std::nullopt);
}

std::optional<qint64> HistoryStore::newestTime(qint64 setId)
{
    return newest(setId);
}

std::optional<qint64> HistoryStore::newest(std::optional<qint64> setId)
{
    m_readProblem = {};
    if (!m_db) {
        m_readProblem = {StoreProblem::Kind::CannotOpen, {}};
        return std::nullopt;
    }
    const Connection::ReadSnapshot snapshot(*m_db);
    if (m_db->version == 0)
        return std::nullopt;
    const bool stored = m_db->version >= 2;
    QSqlQuery q(m_db->db);
    if (!setId) {
        q.prepare(u"SELECT max(%1) FROM series_set"_s.arg(
            stored ? u"last_t"_s : estimatedNewest(u"series_set.id"_s)));
    } else {
        q.prepare(stored ? u"SELECT last_t FROM series_set WHERE id = ?"_s
                         : u"SELECT %1"_s.arg(estimatedNewest(u"?"_s)));
        // The estimate names the set three times.
        for (int i = 0, uses = stored ? 1 : 3; i < uses; ++i)
            q.addBindValue(*setId);
    }
    if (!q.exec()) {
        m_readProblem = problemOf(q.lastError());
        return std::nullopt;
    }
    if (!q.next()) {
        if (q.lastError().isValid())
            m_readProblem = problemOf(q.lastError());
        return std::nullopt;
    }
    if (q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toLongLong();
}

StoreProblem HistoryStore::check()
{
    if (!m_db)
        return {StoreProblem::Kind::CannotOpen, {}};
    QSqlQuery q(m_db->db);
    q.setForwardOnly(true);
    if (!q.exec(u"PRAGMA quick_check"_s))
        return problemOf(q.lastError(), StoreProblem::Kind::Damaged);
    // "ok", or one line per fault found.
    QStringList faults;
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line != u"ok"_s && faults.size() < 3)
            faults.append(line);
    }
    if (q.lastError().isValid())
        return problemOf(q.lastError(), StoreProblem::Kind::Damaged);
    if (!faults.isEmpty())
        return {StoreProblem::Kind::Damaged, faults.join(u"; "_s)};
    return {};
}

qint64 HistoryStore::rowCount(HistoryTier tier)
{
    if (!m_db)
        return 0;
    QSqlQuery q(m_db->db);
    if (!q.exec(u"SELECT count(*) FROM %1"_s.arg(tableOf(tier))) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}
