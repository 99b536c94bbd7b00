// Mount points of a test's own (a read-only bind mount, a small full
// tmpfs), so that what a read-only folder or a full disk does can be shown
// even to a test that runs as root, whom folder permissions do not stop.
#pragma once

#include <QString>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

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
