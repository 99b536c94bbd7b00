/*
 * Relays loopback TCP connections between a client and an upstream port on a thread of its own,
 * and watches the HTTP exchanges that pass through. Each accepted client gets its own upstream
 * connection. A poll loop moves bytes both ways and keeps copies of them, which it frames into
 * requests (to record their "cmd" field and count them as open) and into replies (to close a
 * request once its reply's last byte has reached the client). Calls from other threads that change
 * the relay are posted to the loop, which an eventfd wakes, and they block until the job has run;
 * counters are read under a mutex. ExchangeWatch only forwards to Relay.
 */
#include "exchangewatch.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Returns the raw, undecoded value of the first field named exactly `name`: for "cmd=get&x=1" and
// "cmd" it returns "get". A field "cmd" without '=' does not match, and an absent field gives an
// empty array.
QByteArray formField(const QByteArray& body, const QByteArray& name)
{
    for (const QByteArray& field : body.split('&')) {
        if (field.startsWith(name + '='))
            return field.mid(name.size() + 1);
    }
    return {};
}

// Lines are split on '\n', so trimmed() drops the '\r'. Returns -1 when no Content-Length line
// exists, and 0 when its value does not parse.
qint64 contentLength(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return -1;
}

// A substring test on the lowercased value, so `word` must be given in lower case:
// "Transfer-Encoding: gzip, Chunked" contains "chunked".
bool headerHas(const QByteArray& head, const QByteArray& name, const QByteArray& word)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0 &&
            line.mid(colon + 1).toLower().contains(word))
            return true;
    }
    return false;
}

} // namespace

// The fields above "Relay thread only" are set up by the constructor; m_listen and m_port also
// change inside jobs. The fields below m_mutex are shared with the calling threads.
class ExchangeWatch::Relay
{
public:
    // When either descriptor fails, no thread starts: isListening() is false and onThread() then
    // runs jobs inline.
    Relay()
    {
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Port 0 lets the kernel choose; listenOn stores the chosen port in m_port, which refuse()
        // and setUpstream() reuse.
        m_listen = listenOn(0);
        if (m_wake >= 0 && m_listen >= 0)
            m_thread = std::thread([this] { run(); });
    }

    // The stop flag is set by a job, so run() sees it after the round that ran the job. Links are
    // then closed here, once the thread has been joined and nothing else touches them.
    ~Relay()
    {
        if (m_thread.joinable()) {
            onThread([this] { m_stop = true; });
            m_thread.join();
        }
        for (Link& link : m_links)
            endLink(link, false);
        if (m_listen >= 0)
            close(m_listen);
        if (m_wake >= 0)
            close(m_wake);
    }

    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Reports that the thread started, not whether the relay accepts connections after refuse().
    bool isListening() const { return m_thread.joinable(); }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

    // Later connections go to this port; idle connections are ended, so the
    // window's next request reaches the new source.
    void setUpstream(quint16 port)
    {
        onThread([this, port] {
            m_upstreamPort = port;
            // This reopens the port kept in m_port after refuse(); if binding fails, m_listen
            // stays -1 and nothing is accepted.
            if (m_listen < 0)
                m_listen = listenOn(m_port);
            for (Link& link : m_links) {
                // Links with an open request are kept until their reply has been passed on or the
                // upstream ends.
                if (link.open == 0)
                    endLink(link, false);
            }
            sweep();
        });
    }

    // Stops listening and ends every connection: connections are refused.
    // The next setUpstream() listens again on the same port.
    void refuse()
    {
        onThread([this] {
            if (m_listen >= 0)
                close(m_listen);
            m_listen = -1;
            for (Link& link : m_links)
                endLink(link, false);
            sweep();
        });
    }

    // The "cmd" field of every request, in the order the requests arrived.
    QList<QByteArray> commands() const
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    // The number of requests that arrived while any request, on any link, was still open.
    int overlaps() const
    {
        std::lock_guard lock(m_mutex);
        return m_overlaps;
    }
    bool busy() const
    {
        std::lock_guard lock(m_mutex);
        return m_open > 0;
    }

private:
    // Body is the reply framing state: a header is awaited, a counted body, chunks, or a body that
    // ends when the upstream closes.
    enum class Body { Head, Length, Chunked, UntilClose };
    enum class Read { Open, Ended, Failed };

    // One client connection and the upstream connection made for it. toClient and toUpstream hold
    // bytes still to be written; request and reply hold the same bytes again, for framing only.
    struct Link
    {
        int client = -1;
        int upstream = -1;
        QByteArray toClient;
        QByteArray toUpstream;
        QByteArray request; // client bytes not yet framed into requests
        QByteArray reply;   // upstream bytes not yet framed into replies
        // framed and sent both count from the start of the upstream stream, since toClient carries
        // exactly those bytes in order, so the two can be compared.
        qint64 framed = 0;  // upstream bytes framed so far
        qint64 sent = 0;    // bytes passed on to the client so far
        // Values of `framed` at which each reply ends; a reply is delivered once `sent` reaches
        // its end.
        QList<qint64> replyEnds;
        Body body = Body::Head;
        qint64 remaining = 0;
        // Requests on this link that have been framed and whose reply has not been fully
        // delivered.
        int open = 0;
        bool upstreamEnded = false;
        bool upstreamFailed = false;
        bool clientGone = false;
        bool ended = false;
    };

    int listenOn(quint16 port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        m_port = ntohs(address.sin_port);
        return fd;
    }

    // Runs `job` on the relay's thread and waits for it.
    void onThread(std::function<void()> job)
    {
        if (!m_thread.joinable()) {
            job();
            return;
        }
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        const quint64 ticket = ++m_posted;
        const eventfd_t one = 1;
        eventfd_write(m_wake, one);
        m_jobsDone.wait(lock, [&] { return m_finished >= ticket; });
    }

    // Reading the eventfd resets its counter. The jobs run outside the lock because they call
    // closeRequests, which takes the non-recursive m_mutex. A job posted after the swap has
    // written the eventfd again, so the next poll wakes for it.
    void runJobs()
    {
        eventfd_t count = 0;
        eventfd_read(m_wake, &count);
        std::list<std::function<void()>> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (const auto& job : jobs)
            job();
        {
            std::lock_guard lock(m_mutex);
            m_finished += jobs.size();
        }
        m_jobsDone.notify_all();
    }

    // Drains the socket until it would block. Bytes that arrive before an orderly close are still
    // appended, and Ended is returned afterwards.
    static Read readAll(int fd, QByteArray& into)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                into.append(buffer, qsizetype(n));
                continue;
            }
            if (n == 0)
                return Read::Ended;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Read::Open : Read::Failed;
        }
    }

    // Writes what it can; false when the peer is gone.
    static bool writeSome(int fd, QByteArray& pending, qint64* counted = nullptr)
    {
        while (!pending.isEmpty()) {
            const ssize_t n = send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
            if (n > 0) {
                pending.remove(0, qsizetype(n));
                if (counted)
                    *counted += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    // Clamped so m_open never drops by more than this link added: with 2 replies delivered but
    // link.open at 1, only 1 is closed.
    void closeRequests(Link& link, int count)
    {
        count = std::min(count, link.open);
        link.open -= count;
        std::lock_guard lock(m_mutex);
        m_open -= count;
    }

    // Idempotent through `ended`. With `reset`, a zero linger makes close() send a reset instead
    // of an orderly close. The link's open requests are closed here. The entry stays in m_links
    // until sweep(), because the callers are iterating the list.
    void endLink(Link& link, bool reset)
    {
        if (link.ended)
            return;
        if (reset) {
            const linger abortive = {1, 0};
            setsockopt(link.client, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        close(link.client);
        if (link.upstream >= 0)
            close(link.upstream);
        closeRequests(link, link.open);
        link.ended = true;
    }

    void sweep()
    {
        m_links.remove_if([](const Link& link) { return link.ended; });
    }

    void consumeReply(Link& link, qint64 count)
    {
        link.reply.remove(0, qsizetype(count));
        link.framed += count;
    }

    // Finds where the replies in the upstream bytes end.
    void frameReplies(Link& link)
    {
        for (;;) {
            switch (link.body) {
            case Body::Head: {
                const qsizetype end = link.reply.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = link.reply.left(end);
                consumeReply(link, end + 4);
                // For "HTTP/1.1 200 OK", the second token gives 200.
                const QList<QByteArray> statusLine = head.left(head.indexOf('\r')).split(' ');
                const int status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
                // Interim 1xx replies end at their header and are not booked as replies; the next
                // header is framed.
                if (status >= 100 && status < 200)
                    break;
                const qint64 length = contentLength(head);
                // A reply without a body ends at its header. Chunked is checked before
                // Content-Length, and a reply with neither runs until the upstream closes.
                if (status == 204 || status == 304 || length == 0) {
                    link.replyEnds.append(link.framed);
                } else if (headerHas(head, "Transfer-Encoding", "chunked")) {
                    link.body = Body::Chunked;
                } else if (length > 0) {
                    link.body = Body::Length;
                    link.remaining = length;
                } else {
                    link.body = Body::UntilClose;
                }
                break;
            }
            case Body::Length: {
                // With 10 bytes remaining and 4 buffered, it takes 4, leaves 6 and waits for more
                // bytes.
                const qint64 take = std::min<qint64>(link.remaining, link.reply.size());
                consumeReply(link, take);
                link.remaining -= take;
                if (link.remaining > 0)
                    return;
                link.replyEnds.append(link.framed);
                link.body = Body::Head;
                break;
            }
            case Body::Chunked: {
                // A chunk is consumed only once it is wholly buffered. "5\r\nhello\r\n" has
                // lineEnd 1 and needs 1+2+5+2 = 10 bytes; the last chunk "0\r\n\r\n" needs 5 and
                // ends the reply. Extensions after ';' are ignored.
                const qsizetype lineEnd = link.reply.indexOf("\r\n");
                if (lineEnd < 0)
                    return;
                const QByteArray sizeText = link.reply.left(lineEnd).split(';').first().trimmed();
                const qint64 size = sizeText.toLongLong(nullptr, 16);
                const qint64 need = lineEnd + 2 + size + 2;
                if (link.reply.size() < need)
                    return;
                consumeReply(link, need);
                if (size == 0) {
                    link.replyEnds.append(link.framed);
                    link.body = Body::Head;
                }
                break;
            }
            // Every byte belongs to the reply, which ends at the total framed once the upstream
            // has ended.
            case Body::UntilClose:
                consumeReply(link, link.reply.size());
                if (!link.upstreamEnded)
                    return;
                link.replyEnds.append(link.framed);
                link.body = Body::Head;
                return;
            }
        }
    }

    // Complete requests in the client bytes: their "cmd" fields.
    static QList<QByteArray> frameRequests(Link& link)
    {
        QList<QByteArray> arrived;
        for (;;) {
            const qsizetype end = link.request.indexOf("\r\n\r\n");
            if (end < 0)
                return arrived;
            const qint64 length = std::max<qint64>(0, contentLength(link.request.left(end)));
            if (link.request.size() < end + 4 + length)
                return arrived;
            arrived.append(formField(link.request.mid(end + 4, qsizetype(length)), "cmd"));
            link.request.remove(0, end + 4 + qsizetype(length));
        }
    }

    void accept()
    {
        for (;;) {
            // accept4 fails once no connection is pending, which ends the loop.
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                return;
            Link link;
            link.client = client;
            link.upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_upstreamPort);
            // Without an upstream port, or when the blocking connect fails, the client is reset at
            // once. Only afterwards is the upstream socket made non-blocking.
            if (m_upstreamPort == 0 || connect(link.upstream, reinterpret_cast<sockaddr*>(&address),
                                               sizeof address) != 0) {
                endLink(link, true);
                continue;
            }
            fcntl(link.upstream, F_SETFL, fcntl(link.upstream, F_GETFL) | O_NONBLOCK);
            m_links.push_back(std::move(link));
        }
    }

    void run()
    {
        // Each round reads every link, counts new requests, writes, removes ended links and then
        // accepts new clients, which are polled from the next round on.
        while (!m_stop) {
            // Every connection is tried on each round; poll() only waits for a change.
            std::vector<pollfd> fds{pollfd{m_wake, POLLIN, 0}};
            // While refused, the listening socket is not polled.
            if (m_listen >= 0)
                fds.push_back(pollfd{m_listen, POLLIN, 0});
            for (const Link& link : m_links) {
                // POLLOUT is asked for only when bytes are pending, or poll would return at once
                // on every round.
                const short toClient = link.toClient.isEmpty() ? 0 : POLLOUT;
                const short toUpstream = link.toUpstream.isEmpty() ? 0 : POLLOUT;
                fds.push_back(pollfd{link.client, short(POLLIN | toClient), 0});
                // An ended upstream stays readable; polling it would spin.
                const bool upstreamOpen = !link.upstreamEnded && !link.upstreamFailed;
                // poll ignores a negative fd, so this keeps one entry per link.
                fds.push_back(
                    pollfd{upstreamOpen ? link.upstream : -1, short(POLLIN | toUpstream), 0});
            }
            if (poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
                return;
            if (fds.front().revents)
                runJobs();

            // Read everything that is there, and book the endings.
            for (Link& link : m_links) {
                if (link.ended)
                    continue;
                const qsizetype before = link.toUpstream.size();
                // Any result other than Open, whether an ending or an error, marks the client as
                // gone.
                if (readAll(link.client, link.toUpstream) != Read::Open)
                    link.clientGone = true;
                // Only the newly read bytes are added to the framing copy.
                link.request += link.toUpstream.mid(before);
                if (!link.upstreamEnded && !link.upstreamFailed) {
                    const qsizetype had = link.toClient.size();
                    const Read read = readAll(link.upstream, link.toClient);
                    link.reply += link.toClient.mid(had);
                    link.upstreamEnded = read == Read::Ended;
                    link.upstreamFailed = read == Read::Failed;
                    frameReplies(link);
                }
                // Ending the link here closes its open requests before this round's requests are
                // counted.
                if (link.clientGone)
                    endLink(link, false);
            }
            // Then the requests that arrived in this round.
            for (Link& link : m_links) {
                if (link.ended)
                    continue;
                // A request counts as an overlap when any request is open, including an earlier
                // pipelined one on the same link.
                for (const QByteArray& cmd : frameRequests(link)) {
                    ++link.open;
                    std::lock_guard lock(m_mutex);
                    if (m_open > 0)
                        ++m_overlaps;
                    ++m_open;
                    m_commands.append(cmd);
                }
            }
            // Pass the bytes on.
            for (Link& link : m_links) {
                if (link.ended)
                    continue;
                if (!writeSome(link.upstream, link.toUpstream))
                    link.upstreamFailed = true;
                // A failed client write ends the link, which also closes its open requests.
                if (!writeSome(link.client, link.toClient, &link.sent)) {
                    endLink(link, false);
                    continue;
                }
                int done = 0;
                // Each reply whose end has been sent closes one request.
                while (!link.replyEnds.isEmpty() && link.sent >= link.replyEnds.first()) {
                    link.replyEnds.removeFirst();
                    ++done;
                }
                closeRequests(link, done);
                // After an upstream failure the client is reset; after an orderly upstream end, it
                // is closed once everything has been delivered.
                if (link.upstreamFailed)
                    endLink(link, true); // a reset is passed on as a reset
                else if (link.upstreamEnded && link.toClient.isEmpty())
                    endLink(link, false);
            }
            // Ended links are removed only after every pass, so no pass loses its place in
            // m_links.
            sweep();
            if (m_listen >= 0)
                accept();
        }
    }

    int m_wake = -1;
    // -1 while refused; m_port keeps the port so that setUpstream() can listen on it again.
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;

    // Relay thread only.
    std::list<Link> m_links;
    // 0 until setUpstream(): until then every client is reset on arrival.
    quint16 m_upstreamPort = 0;
    bool m_stop = false;

    // Guards the job queue, the two ticket counters, m_commands, m_open and m_overlaps.
    mutable std::mutex m_mutex;
    std::condition_variable m_jobsDone;
    std::list<std::function<void()>> m_jobs;
    quint64 m_posted = 0;
    quint64 m_finished = 0;
    QList<QByteArray> m_commands;
    // Open requests summed over all links; busy() reads it.
    int m_open = 0;
    int m_overlaps = 0;
};

// The relay, and its thread if it starts, is live as soon as the watch is constructed.
ExchangeWatch::ExchangeWatch()
    : m_relay(std::make_unique<Relay>())
{}

ExchangeWatch::~ExchangeWatch() = default;

bool ExchangeWatch::isListening() const
{
    return m_relay->isListening();
}

QString ExchangeWatch::url() const
{
    return m_relay->url();
}

// Blocks until the relay thread has applied the new port.
void ExchangeWatch::setUpstream(quint16 port)
{
    m_relay->setUpstream(port);
}

void ExchangeWatch::refuse()
{
    m_relay->refuse();
}

QList<QByteArray> ExchangeWatch::commands() const
{
    return m_relay->commands();
}

int ExchangeWatch::overlaps() const
{
    return m_relay->overlaps();
}

bool ExchangeWatch::busy() const
{
    return m_relay->busy();
}
