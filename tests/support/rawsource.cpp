/*
 * Runs a scripted TCP server on 127.0.0.1. One thread accepts connections one at a time: it reads
 * a whole request, records it under the mutex and notifies waitForRequests, then writes the
 * script's steps and ends the connection as the script says. Every wait in that thread also
 * watches an eventfd, which the destructor signals before joining, so pauses and held connections
 * give way at once.
 */
#include "rawsource.h"

#include <QByteArrayView>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

enum class Wait { Ready, TimedOut, Stopping };

// Returns the value of the first header named Content-Length in any letter case, so
// "content-length: 12" gives 12. A missing header, or text that is not a number, gives 0.
qsizetype announcedLength(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

struct RawSource::Private
{
    // Waits until `fd` is readable (fd < 0: only for the time), the time is
    // up (timeoutMs < 0: never) or the source is being destroyed.
    Wait waitFor(int fd, int timeoutMs) const
    {
        // The eventfd is listed first and checked first: once it is signalled, every wait returns
        // Stopping, even when fd is readable too.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        for (;;) {
            const int n = poll(fds, fd < 0 ? 1 : 2, timeoutMs);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || fds[0].revents != 0)
                return Wait::Stopping;
            return n == 0 ? Wait::TimedOut : Wait::Ready;
        }
    }

    bool readRequest(int fd, QByteArray& request) const
    {
        char buffer[4096];
        for (;;) {
            // Completeness is checked before each read, so bytes already held can finish a request
            // without waiting. With the blank line at index 100 and Content-Length 12, the request
            // is complete at 116 bytes, and any bytes past that stay in it.
            const qsizetype headEnd = request.indexOf("\r\n\r\n");
            if (headEnd >= 0 &&
                request.size() >= headEnd + 4 + announcedLength(request.left(headEnd)))
                return true;
            // Each read waits at most ten seconds. A time-out, the source stopping, end of stream
            // or an error drops the request unrecorded.
            if (waitFor(fd, 10000) != Wait::Ready)
                return false;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            request.append(buffer, qsizetype(n));
        }
    }

    static bool writeAll(int fd, QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the test process.
            const ssize_t n = send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes = bytes.sliced(n);
        }
        return true;
    }

    void serve(int fd)
    {
        QByteArray request;
        if (!readRequest(fd, request))
            return;
        {
            std::lock_guard lock(mutex);
            requests.append(request);
        }
        changed.notify_all();

        for (const Step& step : script.steps) {
            if (step.delayMs > 0 && waitFor(-1, step.delayMs) == Wait::Stopping)
                return;
            if (!writeAll(fd, step.bytes))
                return;
        }
        switch (script.ending) {
        case Ending::Close:
            break;
        case Ending::Reset: {
            const linger abortive = {1, 0};
            // Lingering for zero seconds makes the close() in run() send a reset instead of an
            // orderly close.
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            break;
        }
        case Ending::Hold: {
            char buffer[512];
            while (waitFor(fd, -1) == Wait::Ready) {
                if (recv(fd, buffer, sizeof buffer, 0) <= 0)
                    break;
            }
            break;
        }
        }
    }

    void run()
    {
        // With no time limit, waitFor only returns Ready or Stopping, so the loop ends when the
        // source is destroyed or poll fails.
        while (waitFor(listenFd, -1) == Wait::Ready) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve(fd);
            close(fd);
        }
    }

    Script script;
    int listenFd = -1;
    int wakeFd = -1;
    quint16 port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    QList<QByteArray> requests;
};

RawSource::Script RawSource::reply(const QByteArray& bytes)
{
    return {{{0, bytes}}, Ending::Close};
}

RawSource::Script RawSource::silent()
{
    return {{}, Ending::Hold};
}

RawSource::Script RawSource::drip(const QByteArray& head, const QByteArray& body, int intervalMs)
{
    // For body "abc" and 50 ms, the head goes at once and then one byte every 50 ms, so the body
    // is done after about 150 ms.
    Script script{{{0, head}}, Ending::Close};
    for (const char byte : body)
        script.steps.append({intervalMs, QByteArray(1, byte)});
    return script;
}

RawSource::RawSource(Script script)
    : d(std::make_unique<Private>())
{
    d->script = std::move(script);
    d->wakeFd = eventfd(0, EFD_CLOEXEC);
    d->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which getsockname reads back. On any failure the
    // thread never starts and port stays 0.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (d->wakeFd < 0 || d->listenFd < 0 ||
        bind(d->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(d->listenFd, 8) != 0 ||
        getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    d->port = ntohs(address.sin_port);
    d->thread = std::thread([p = d.get()] { p->run(); });
}

RawSource::~RawSource()
{
    if (d->wakeFd >= 0) {
        const eventfd_t one = 1;
        // The counter is never read back, so the eventfd stays readable and every later wait in
        // the thread returns Stopping.
        eventfd_write(d->wakeFd, one);
    }
    if (d->thread.joinable())
        d->thread.join();
    if (d->listenFd >= 0)
        close(d->listenFd);
    if (d->wakeFd >= 0)
        close(d->wakeFd);
}

bool RawSource::isListening() const
{
    return d->port != 0;
}

quint16 RawSource::port() const
{
    return d->port;
}

QString RawSource::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port) + path;
}

QList<QByteArray> RawSource::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

bool RawSource::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(d->mutex);
    // The predicate is checked first and after each wake-up, so enough requests already recorded
    // return true at once.
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this, count] { return d->requests.size() >= count; });
}
