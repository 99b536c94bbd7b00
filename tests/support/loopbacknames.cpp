#include "loopbacknames.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString systemError(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString useLoopbackNameServer(int lookupTimeoutS)
{
    // The setup lives in a function-local static, so only the first call does it. Every later call
    // returns that first outcome, whatever timeout it passes.
    static QString result = [lookupTimeoutS]() -> QString {
        const QString path = QDir::tempPath() + QStringLiteral("/kvr-resolv-%1.conf").arg(getpid());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write ") + path;
        file.write(QStringLiteral("nameserver 127.0.0.1\noptions timeout:%1 attempts:1\n")
                       .arg(lookupTimeoutS)
                       .toLatin1());
        file.close();

        if (unshare(CLONE_NEWNS) != 0) {
            QFile::remove(path);
            return systemError("unshare(CLONE_NEWNS)");
        }
        // Without this a shared root would carry the bind mount below back
        // into the namespace the test was started in.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return systemError("mount --make-rprivate /");
        if (mount(QFile::encodeName(path).constData(), "/etc/resolv.conf", nullptr, MS_BIND,
                  nullptr) != 0)
            return systemError("mount --bind resolv.conf");
        // The mount holds the file's content; the name is not needed any more.
        QFile::remove(path);
        return {};
    }();
    return result;
}

SilentNameServer::SilentNameServer()
{
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 53 is below 1024, so binding it needs root or an equivalent capability. On any failure
    // m_fd ends at -1 and isListening() reports false.
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

SilentNameServer::~SilentNameServer()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool SilentNameServer::waitForQuery(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    // This only polls and never reads, so a query that arrived stays queued and later calls return
    // true at once.
    pollfd fd{m_fd, POLLIN, 0};
    int n = 0;
    do {
        n = poll(&fd, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}
