// Two ways to make the value history's file unusable for a while, for the
// tests of the recorder and of the window that records.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <csignal>
#include <sys/resource.h>

// Another connection holding the write lock, as another copy of the program
// in the middle of a long transaction would.
class Lock
{
public:
    explicit Lock(const QString& path)
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(path);
        m_ok = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE")) &&
               QSqlQuery(db).exec(QStringLiteral("INSERT INTO series_set (members) VALUES ('x')"));
    }
    ~Lock()
    {
        {
            auto db = QSqlDatabase::database(Name);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(Name);
    }
    bool ok() const { return m_ok; }

private:
    static inline const QString Name = QStringLiteral("lock");
    bool m_ok = false;
};

// Files of this process may grow only to `bytes`; writes beyond fail with
// EFBIG instead of a signal, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};
