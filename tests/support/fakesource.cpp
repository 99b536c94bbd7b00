#include "fakesource.h"

#include "connectiondrop.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// '+' becomes a space before percent-decoding, so an encoded plus survives: "a+b%2Bc" gives "a
// b+c".
QByteArray formDecode(QByteArray text)
{
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

// httplib files the peer's and its own address as if they were request headers.
bool isServerNote(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The field name is decoded before it is compared. For "x=1&cmd=get+name", "cmd" gives "get name";
// a field without '=' matches on its whole text and gives an empty value.
QByteArray RecordedRequest::formField(const QByteArray& name) const
{
    for (const QByteArray& field : body.split('&')) {
        const qsizetype eq = field.indexOf('=');
        if (formDecode(field.left(eq < 0 ? field.size() : eq)) == name)
            return eq < 0 ? QByteArray() : formDecode(field.mid(eq + 1));
    }
    return {};
}

FakeReply FakeReply::json(const QByteArray& body, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeReply FakeReply::text(const QByteArray& contentType, const QByteArray& body, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

FakeReply FakeReply::redirect(const QByteArray& location, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<html><body>Moved</body></html>";
    reply.headers = {{"Location", location}};
    return reply;
}

// Nothing is sent, so the default status and body are never used.
FakeReply FakeReply::dropped(int delayMs)
{
    FakeReply reply;
    reply.drop = true;
    reply.delayMs = delayMs;
    return reply;
}

// Server threads reach this through a raw pointer; it outlives them because the destructor joins
// the thread before `d` is freed.
struct FakeSource::Private
{
    // The handler is copied under the lock and called without it, so a slow handler does not hold
    // up setHandler() or the recording of other requests.
    FakeReply answer(const RecordedRequest& request)
    {
        Handler current;
        {
            std::lock_guard lock(mutex);
            current = handler;
        }
        return current ? current(request) : FakeReply::json("{}");
    }

    httplib::Server server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed; // a request was recorded, or stopping
    Handler handler;
    QList<RecordedRequest> requests;
    bool stopping = false;
};

FakeSource::FakeSource(Handler handler)
    : d(std::make_unique<Private>())
{
    ignoreBrokenPipes();
    d->handler = std::move(handler);

    // The request is recorded before it is answered, so waitForRequests() sees it even while its
    // reply is delayed.
    const auto serve = [p = d.get()](const httplib::Request& in, httplib::Response& out) {
        RecordedRequest request;
        request.method = QByteArray::fromStdString(in.method);
        request.target = QByteArray::fromStdString(in.target);
        request.body = QByteArray::fromStdString(in.body);
        request.clientPort = in.remote_port;
        for (const auto& [name, value] : in.headers) {
            if (!isServerNote(name))
                request.headers.append(
                    {QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        }
        {
            std::lock_guard lock(p->mutex);
            p->requests.append(request);
        }
        p->changed.notify_all();

        const FakeReply reply = p->answer(request);
        // A predicated wait_for sleeps for the whole delay; notifications for newly recorded
        // requests do not end it, but `stopping` does.
        if (reply.delayMs > 0) {
            std::unique_lock lock(p->mutex);
            p->changed.wait_for(lock, std::chrono::milliseconds(reply.delayMs),
                                [p] { return p->stopping; });
        }
        if (reply.drop) {
            dropConnection(in);
            return;
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.headers.emplace(name.toStdString(), value.toStdString());
        // set_content would add a Content-Type header, so an empty type sets the body alone.
        if (reply.contentType.isEmpty())
            out.body = reply.body.toStdString();
        else
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    // A regular expression that matches any path.
    const char* everything = ".*";
    d->server.Get(everything, serve);
    d->server.Post(everything, serve);
    d->server.Put(everything, serve);
    d->server.Patch(everything, serve);
    d->server.Delete(everything, serve);

    // Returns the port the server bound to, or -1 on failure, in which case no thread starts.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port > 0) {
        d->thread = std::thread([p = d.get()] { p->server.listen_after_bind(); });
        // stop() only reaches a server that has entered its accept loop.
        while (!d->server.is_running())
            std::this_thread::yield();
    }
}

// `stopping` is set first, so handlers that are waiting out a delay return before the server is
// stopped and the thread is joined.
FakeSource::~FakeSource()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->changed.notify_all();
    d->server.stop();
    if (d->port > 0)
        dropAllConnections(d->port);
    if (d->thread.joinable())
        d->thread.join();
}

bool FakeSource::isListening() const
{
    return d->port > 0;
}

quint16 FakeSource::port() const
{
    return d->port > 0 ? quint16(d->port) : 0;
}

QString FakeSource::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

// Requests already being answered keep the copy of the handler they took.
void FakeSource::setHandler(Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->handler = std::move(handler);
}

void FakeSource::setReply(const FakeReply& reply)
{
    setHandler([reply](const RecordedRequest&) { return reply; });
}

QList<RecordedRequest> FakeSource::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

int FakeSource::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->requests.size());
}

// The predicate is checked under the lock before waiting, so requests recorded before the call
// count at once.
bool FakeSource::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this, count] { return d->requests.size() >= count; });
}
