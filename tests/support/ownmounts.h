// Mount points of a test's own (a read-only bind mount, a small full
// tmpfs), so that what a read-only folder or a full disk does can be shown
// even to a test that runs as root, whom folder permissions do not stop.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

// Enters a mount namespace of the process's own, whose mounts are not passed
// back to the namespace the test was started in. Only a process with one
// thread may do so: call it before the application object starts any.
// Returns the reason when it could not.
inline QString enterOwnMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// A mount for as long as this lives; they all go with the process at the latest.
class Mount
{
public:
    Mount(const QString& source, const QString& target, const char* type, unsigned long flags,
          const char* options = nullptr)
        : m_target(QFile::encodeName(target))
    {
        const QByteArray from = QFile::encodeName(source);
        m_mounted = ::mount(from.constData(), m_target.constData(), type, flags, options) == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~Mount()
    {
        if (m_mounted)
            ::umount2(m_target.constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    // Makes a bind mount read-only.
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                       nullptr) == 0;
    }

private:
    QByteArray m_target;
    bool m_mounted = false;
    QString m_error;
};

// Fills the file system that holds the folder until only the given number of
// bytes (whole blocks) is free.
inline bool leaveFree(const QString& folder, qint64 bytes)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0 || info.f_bavail != 0)
        return false;
    if (!filler.resize(filler.size() - bytes))
        return false;
    return ::statvfs(QFile::encodeName(folder).constData(), &info) == 0 &&
           qint64(info.f_bavail * info.f_bsize) == bytes;
}
