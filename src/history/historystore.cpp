#include "history/historystore.h"

#include "history/historyrows.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace {

constexpr int SchemaVersion = 1;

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

const QString Tables[] = {
    u"CREATE TABLE IF NOT EXISTS series (id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
    "channel INTEGER NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL, "
    "UNIQUE (source, channel, name, unit))"_s,
    u"CREATE TABLE IF NOT EXISTS series_set (id INTEGER PRIMARY KEY, "
    "members TEXT NOT NULL UNIQUE)"_s,
    u"CREATE TABLE IF NOT EXISTS set_member (series_id INTEGER NOT NULL, "
    "set_id INTEGER NOT NULL, pos INTEGER NOT NULL, PRIMARY KEY (series_id, set_id)) "
    "WITHOUT ROWID"_s,
    u"CREATE TABLE IF NOT EXISTS reading (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
    "v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
    u"CREATE TABLE IF NOT EXISTS minute (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
    "n INTEGER NOT NULL, v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
    u"CREATE TABLE IF NOT EXISTS hour (t INTEGER NOT NULL, set_id INTEGER NOT NULL, "
    "n INTEGER NOT NULL, v BLOB NOT NULL, PRIMARY KEY (t, set_id)) WITHOUT ROWID"_s,
    // Listing a channel's series looks up each set's oldest and newest hour.
    u"CREATE INDEX IF NOT EXISTS hour_by_set ON hour (set_id, t)"_s,
};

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

} // namespace

// The connection and its prepared statements; the statements go before the
// connection is removed.
struct HistoryStore::Connection
{
    QString name;
    QSqlDatabase db;
    QSqlQuery insertReading;
    QSqlQuery selectMinute, selectHour;
    QSqlQuery replaceMinute, replaceHour;
    QSqlQuery pruneReading, pruneMinute, pruneHour;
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
              &pruneReading, &pruneMinute, &pruneHour, &beginQuery, &commitQuery})
            *q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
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
    StoreProblem commit()
    {
        StoreProblem p = run(commitQuery);
        if (p)
            rollback();
        return p;
    }
};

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
    if (m_db)
        m_db->exec(u"PRAGMA wal_checkpoint(PASSIVE)"_s);
    m_db.reset();
}

StoreProblem HistoryStore::open(Access access)
{
    Q_UNUSED(access);
    close();
    auto c = std::make_unique<Connection>(u"kvr_history_%1"_s.arg(++connectionCount));
    c->db.setDatabaseName(m_path);
    c->db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_busyTimeoutMs));
    if (!c->db.open())
        return problemOf(c->db.lastError(), StoreProblem::Kind::CannotOpen);

    // The first statement reads the file: a file that is no database fails here.
    QSqlQuery version(c->db);
    if (!version.exec(u"PRAGMA user_version"_s) || !version.next())
        return problemOf(version.lastError(), StoreProblem::Kind::Damaged);
    const int found = version.value(0).toInt();
    version = QSqlQuery();
    if (found > SchemaVersion)
        return {StoreProblem::Kind::UnknownFormat, u"user_version %1"_s.arg(found)};

    for (const QString& pragma : {u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=NORMAL"_s,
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
        for (const QString& table : Tables) {
            if (StoreProblem p = c->exec(table)) {
                c->rollback();
                return p;
            }
        }
        if (StoreProblem p = c->exec(u"PRAGMA user_version=%1"_s.arg(SchemaVersion))) {
            c->rollback();
            return p;
        }
        if (StoreProblem p = c->commit())
            return p;
    }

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
    if (StoreProblem p = c.begin())
        return p;

    QStringList members;
    QList<qint64> seriesIds;
    QSqlQuery insert(c.db);
    insert.prepare(u"INSERT OR IGNORE INTO series (source, channel, name, unit) "
                   "VALUES (?, ?, ?, ?)"_s);
    QSqlQuery find(c.db);
    find.prepare(u"SELECT id FROM series WHERE source = ? AND channel = ? AND name = ? "
                 "AND unit = ?"_s);
    for (const ChannelKey& channel : key.channels) {
        for (QSqlQuery* q : {&insert, &find}) {
            q->bindValue(0, key.source);
            q->bindValue(1, channel.channel);
            q->bindValue(2, channel.name);
            q->bindValue(3, channel.unit);
        }
        if (!insert.exec() || !find.exec() || !find.next())
            return c.abandon(find.lastError().isValid() ? find : insert);
        const qint64 seriesId = find.value(0).toLongLong();
        find.finish();
        seriesIds.append(seriesId);
        members.append(QString::number(seriesId));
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
    if (StoreProblem p = c.begin())
        return p;

    const qint64 fullCut = nowMs - FullRateKeptMs;
    const qint64 minuteCut = nowMs - MinuteRowsKeptMs;
    const qint64 hourCut = nowMs - HourRowsKeptMs;
    std::map<qint64, AggregateRow> minutes;
    std::map<qint64, AggregateRow> hours;
    for (const HistoryReading& r : readings) {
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
          std::pair{&c.pruneHour, hourCut}}) {
        query->bindValue(0, cut);
        if (!query->exec())
            return c.abandon(*query);
    }
    return c.commit();
}

QList<SeriesInfo> HistoryStore::series(const QString& source, int channel, const QString& plant)
{
    Q_UNUSED(plant);
    m_readProblem = {};
    QList<SeriesInfo> result;
    if (!m_db) {
        m_readProblem = {StoreProblem::Kind::CannotOpen, {}};
        return result;
    }
    QSqlQuery q(m_db->db);
    q.setForwardOnly(true);
    q.prepare(
        u"SELECT s.id, s.name, s.unit, min(h.t), max(h.t) FROM series s "
        "JOIN set_member m ON m.series_id = s.id JOIN hour h ON h.set_id = m.set_id "
        "WHERE s.source = ? AND s.channel = ? GROUP BY s.id ORDER BY max(h.t) DESC, s.id DESC"_s);
    q.addBindValue(source);
    q.addBindValue(channel);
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
    return result;
}

std::optional<qint64> HistoryStore::findSeries(const QString& source, const ChannelKey& channel,
                                               const QString& plant)
{
    Q_UNUSED(plant);
    m_readProblem = {};
    if (!m_db) {
        m_readProblem = {StoreProblem::Kind::CannotOpen, {}};
        return std::nullopt;
    }
    QSqlQuery q(m_db->db);
    q.prepare(
        u"SELECT id FROM series WHERE source = ? AND channel = ? AND name = ? AND unit = ?"_s);
    q.addBindValue(source);
    q.addBindValue(channel.channel);
    q.addBindValue(channel.name);
    q.addBindValue(channel.unit);
    if (!q.exec()) {
        m_readProblem = problemOf(q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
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
    const bool full = tier == HistoryTier::Full;
    const int width = full ? PackedReadingBytes : PackedAggregateBytes;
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
            const ChannelAggregate a = unpackAggregate(bytes, 0);
            row.min = a.min;
            row.max = a.max;
            row.mean = a.mean;
        }
        if (!std::isnan(row.mean))
            result.append(row);
    }
    // A damaged page ends the steps early; the rows before it are no answer.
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
    if (!m_db)
        return std::nullopt;
    QSqlQuery q(m_db->db);
    if (!q.exec(u"SELECT max(t) FROM reading"_s) || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<qint64> HistoryStore::newestTime(qint64 setId)
{
    if (!m_db)
        return std::nullopt;
    QSqlQuery q(m_db->db);
    q.prepare(u"SELECT max(t) FROM reading WHERE set_id = ?"_s);
    q.addBindValue(setId);
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toLongLong();
}

StoreProblem HistoryStore::check()
{
    if (!m_db)
        return {StoreProblem::Kind::CannotOpen, {}};
    QSqlQuery q(m_db->db);
    if (!q.exec(u"PRAGMA quick_check"_s))
        return problemOf(q.lastError(), StoreProblem::Kind::Damaged);
    if (!q.next() || q.value(0).toString() != u"ok"_s)
        return {StoreProblem::Kind::Damaged, q.value(0).toString()};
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
