/*
 * Keeps one program per data folder. claim() takes a lock file in that folder. When another
 * process holds the lock, claim() asks that process over a Unix stream socket to show its window,
 * and keeps retrying while nobody listens, until the lock comes free or the time runs out. The
 * lock holder calls listen(), whose ShowRequestListener binds the socket; on each connection it
 * reads "show", calls the given function and replies "1" or "0". Both processes derive the same
 * socket path from the same folders. Without Unix sockets, askToShow() always reports
 * NotListening.
 */
#include "app/singleinstance.h"

#include "app/appmessages.h"
#include "app/datafolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The lock is held for the program's whole run, so its age says nothing:
// only a holder that no longer runs (checked by its process id) makes it
// stale, e.g. after a crash or a kill -9.
constexpr int NeverStaleByAge = 0;

// How long the running program waits for a connected client's request; a
// client that sends none must not hold up the window for longer.
constexpr int RequestWaitMs = 1000;
// Pause between tries while the holder does not listen, so claim() checks the lock about twenty
// times a second instead of spinning.
constexpr int RetryMs = 50;

// The listener compares only the trimmed form, "show", so a request without its newline still
// counts.
const QByteArray ShowRequest = "show\n";

#ifdef Q_OS_UNIX
bool fillAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Rejects an empty path, or one that leaves no room in sun_path (108 bytes on Linux) for a
    // terminating zero; the memset above supplies that zero.
    if (encoded.isEmpty() || encoded.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        // Retried when a signal interrupts it; each retry waits the full timeout again.
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

QByteArray readSome(int fd)
{
    // One read of at most 16 bytes covers a request or an answer; a partial read is not continued.
    char buffer[16];
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? QByteArray(buffer, got) : QByteArray();
}

void sendAll(int fd, const QByteArray& data)
{
    // No SIGPIPE when the other side has gone.
    (void)::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
}

// A connected socket, or -1 while nobody listens yet.
int connectTo(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    if (result == 0)
        return fd;
    ::close(fd);
    return -1;
}
#endif

} // namespace

QString showRequestSocketPath(const QString& dataFolder, const QString& runtimeFolder)
{
    const QFileInfo folder(dataFolder);
    // A folder that does not exist yet has no canonical path; the cleaned absolute path stands in,
    // so both processes still arrive at the same name.
    QString canonical = folder.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(folder.absoluteFilePath());

    QStringList candidates;
    if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir()) {
        // The first 16 hex digits of the SHA-256 of the path keep the name short, yet distinct for
        // each data folder sharing one runtime folder.
        const QByteArray digest =
            QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
        candidates.append(joinPath(
            runtimeFolder, u"kvr_davirar-"_s + QString::fromLatin1(digest.left(16)) + u".sock"_s));
    }
    candidates.append(joinPath(canonical, u"kvr_davirar.sock"_s));
#ifdef Q_OS_UNIX
    // The first candidate whose encoded path fits a socket address wins; a data folder too deep
    // for its own socket file can still use the runtime folder.
    for (const QString& candidate : std::as_const(candidates)) {
        sockaddr_un address;
        if (fillAddress(candidate, address))
            return candidate;
    }
#endif
    return {};
}

ShowAnswer askToShow(const QString& socketPath, int timeoutMs)
{
#ifdef Q_OS_UNIX
    sockaddr_un address;
    if (!fillAddress(socketPath, address))
        return ShowAnswer::NotListening;
    const int fd = connectTo(address);
    if (fd < 0)
        return ShowAnswer::NotListening;
    sendAll(fd, ShowRequest);
    if (!waitReadable(fd, timeoutMs)) {
        ::close(fd);
        return ShowAnswer::NoAnswer;
    }
    const QByteArray answer = readSome(fd);
    ::close(fd);
    if (answer.isEmpty()) // closed without an answer: the listener is going away
        return ShowAnswer::NotListening;
    // '1' and '0' are the listener's only replies; anything else counts as no answer.
    if (answer.startsWith('1'))
        return ShowAnswer::Shown;
    if (answer.startsWith('0'))
        return ShowAnswer::NotShown;
    return ShowAnswer::NoAnswer;
#else
    Q_UNUSED(socketPath);
    Q_UNUSED(timeoutMs);
    return ShowAnswer::NotListening;
#endif
}

ShowRequestListener::ShowRequestListener(const QString& socketPath, std::function<bool()> show)
    : m_path(socketPath)
    , m_show(std::move(show))
{
#ifdef Q_OS_UNIX
    sockaddr_un address;
    if (!fillAddress(m_path, address))
        return;
    // Non-blocking, so accept4 in answerRequest returns at once when no client is waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // Whoever holds the lock owns the socket's name: one found there was
    // left behind by a program that ended without cleaning up.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    // The connection's context is the notifier itself, so once the notifier is reset no call
    // reaches answerRequest.
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { answerRequest(); });
#endif
}

ShowRequestListener::~ShowRequestListener()
{
#ifdef Q_OS_UNIX
    if (m_fd < 0)
        return;
    // The notifier goes before its descriptor closes, and the socket file is removed so the name
    // does not outlast the program.
    m_notifier.reset();
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_path).constData());
#endif
}

void ShowRequestListener::answerRequest()
{
#ifdef Q_OS_UNIX
    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    // A client that sends nothing within a second, or sends other text, gets no reply; the close
    // makes its read empty, which askToShow reports as NotListening.
    if (waitReadable(client, RequestWaitMs) && readSome(client).startsWith(ShowRequest.trimmed()))
        sendAll(client, m_show() ? "1\n" : "0\n");
    ::close(client);
#endif
}

bool bringToFront(QWidget& window)
{
    // Only the minimised flag is cleared, so a maximised or full-screen state survives.
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    return window.isVisible() && !window.isMinimized();
}

SingleInstance::SingleInstance(const QString& dataFolder, const QString& runtimeFolder)
    : m_lock(joinPath(dataFolder, u"kvr_davirar.lock"_s))
{
    QDir().mkpath(dataFolder);
    // The age check is disabled; QLockFile then judges staleness only by whether the holding
    // process still runs.
    m_lock.setStaleLockTime(NeverStaleByAge);
    m_socketPath = showRequestSocketPath(dataFolder, runtimeFolder);
}

SingleInstance::~SingleInstance() = default;

std::optional<int> SingleInstance::claim(QTextStream& out, QTextStream& err, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    ShowAnswer answer = ShowAnswer::NotListening;
    // Nobody listening means the program holding the lock is still opening
    // its window, or already closing it: then the lock comes free soon.
    while (answer == ShowAnswer::NotListening) {
        // tryLock(0) does not wait. Success, or a failure other than another holder (such as an
        // unwritable folder), returns nullopt so the start goes on.
        if (m_lock.tryLock(0) || m_lock.error() != QLockFile::LockFailedError)
            return std::nullopt;
        if (deadline.hasExpired())
            break;
        // The remaining time bounds the wait for an answer, so the whole claim stays within about
        // timeoutMs.
        answer = askToShow(m_socketPath, int(deadline.remainingTime()));
        if (answer == ShowAnswer::NotListening)
            QThread::msleep(RetryMs);
    }
    switch (answer) {
    case ShowAnswer::Shown:
        out << AppMessages::alreadyRunningShown();
        out.flush();
        return 0;
    case ShowAnswer::NotShown:
        err << AppMessages::alreadyRunningNotShown();
        break;
    case ShowAnswer::NoAnswer:
    // NotListening here means the deadline passed while the lock was still held.
    case ShowAnswer::NotListening:
        err << AppMessages::alreadyRunningNoAnswer();
        break;
    }
    err.flush();
    // Exit code 1 for every case except a shown window, which returns 0 above.
    return 1;
}

std::unique_ptr<ShowRequestListener> SingleInstance::listen(std::function<bool()> show) const
{
    // Only the lock holder listens, and only when a socket address fits.
    if (!m_lock.isLocked() || m_socketPath.isEmpty())
        return nullptr;
    return std::make_unique<ShowRequestListener>(m_socketPath, std::move(show));
}

void SingleInstance::release()
{
    m_lock.unlock();
}
