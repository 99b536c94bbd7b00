#include "link/curltransport.h"

#include "link/failuremessages.h"
#include "link/replytext.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

bool initCurlOnce()
{
    // A function-local static is initialised exactly once, even when several
    // transports are created on different threads at the same time.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

QString versionPrefix(long version)
{
    switch (version) {
    case CURL_HTTP_VERSION_1_0:
        return u"HTTP/1.0 "_s;
    case CURL_HTTP_VERSION_1_1:
        return u"HTTP/1.1 "_s;
    case CURL_HTTP_VERSION_2_0:
        return u"HTTP/2.0 "_s;
    default:
        return {};
    }
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 mib = 1024 * 1024;
    if (bytes > 0 && bytes % mib == 0)
        return QString::number(bytes / mib) + u" MiB"_s;
    return QString::number(bytes) + u" Bytes"_s;
}

int millisecondsUntil(Clock::duration remaining)
{
    // Rounded up, so the loop wakes after the limit instead of spinning just before it.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return int(std::clamp<long long>(ms, 0, 1000 * 1000));
}

struct Job
{
    QByteArray url;
    QByteArray body;
    QPointer<QObject> context;
    RestTransport::Handler done;
};

} // namespace

struct CurlTransport::Worker
{
    explicit Worker(const Limits& limits);
    ~Worker();

    void loop();
    RestResult exchange(const Job& job);
    void deliver(const Job& job, const RestResult& result);
    void touch() { lastActivity = Clock::now(); }

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                          curl_off_t upNow);
    static int onConnected(void* self, char* primaryIp, char* localIp, int primaryPort,
                           int localPort);

    const Limits limits;

    // User-interface thread only. Results are queued to `receiver`, which
    // lives on that thread and dies with the transport, taking any result
    // not yet delivered with it.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    bool inFlight = false;
    QString setupProblem;

    // Shared between the two threads.
    std::mutex mutex;
    std::condition_variable wakeUp;
    std::optional<Job> pending; // guarded by mutex
    std::atomic<bool> stopping = false;
    std::thread thread;

    // Worker thread only, once started.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray statusLine; // of the latest response; redirects replace it
    QByteArray body;
    bool bodyTooLarge = false;
    bool connected = false;
    curl_off_t movedUp = 0;
    curl_off_t movedDown = 0;
    Clock::time_point lastActivity;
};

CurlTransport::Worker::Worker(const Limits& l)
    : limits(l)
{
    if (!initCurlOnce()) {
        setupProblem = u"libcurl konnte nicht initialisiert werden"_s;
        return;
    }
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) {
        setupProblem = u"libcurl konnte nicht initialisiert werden"_s;
        return;
    }

    // Exactly these headers besides Host, Content-Length and connection
    // headers; the empty Expect keeps "100-continue" away for any body size.
    for (const char* line : {"Content-Type: application/x-www-form-urlencoded",
                             "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,",
                             "Accept-Charset: utf-8, *;q=0.8", "Expect:"}) {
        headers = curl_slist_append(headers, line);
    }

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "KVR RESTClient/1.0");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The cookie engine lives in the easy handle, so cookies last for the run.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(limits.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A moved source keeps getting the form: turning the POST into a GET
    // would lose the fields and the source would refuse the request.
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    // The source sits on the local network; a proxy from the environment
    // could neither reach it nor be intended for it.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Worker::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

    thread = std::thread([this] { loop(); });
}

CurlTransport::Worker::~Worker()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wakeUp.notify_all();
    if (multi)
        curl_multi_wakeup(multi);
    if (thread.joinable())
        thread.join();
    receiver.reset();

    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
}

void CurlTransport::Worker::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            wakeUp.wait(lock, [this] { return stopping || pending.has_value(); });
            if (stopping)
                return;
            job = std::move(*pending);
            pending.reset();
        }
        const RestResult result = exchange(job);
        if (stopping)
            return;
        deliver(job, result);
    }
}

RestResult CurlTransport::Worker::exchange(const Job& job)
{
    statusLine.clear();
    body.clear();
    bodyTooLarge = false;
    connected = false;
    movedUp = 0;
    movedDown = 0;
    errorBuffer[0] = '\0';

    curl_easy_setopt(easy, CURLOPT_URL, job.url.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(job.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, job.body.constData());

    RestResult result;
    const auto fail = [&result](const QString& cause) {
        result.outcome = RestResult::Outcome::Failed;
        result.message = FailureMessages::requestFailedPrefix() + cause;
        return result;
    };

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return fail(u"libcurl konnte die Anforderung nicht starten"_s);

    const auto start = Clock::now();
    const auto totalLimit = std::chrono::milliseconds(limits.totalMs);
    const auto idleLimit = std::chrono::milliseconds(limits.inactivityMs);
    lastActivity = start;
    std::optional<CURLcode> code;
    QString ownCause;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
        }
        if (code || stopping)
            break;

        const auto now = Clock::now();
        if (now - start >= totalLimit) {
            ownCause =
                u"Zeitüberschreitung, Austausch nach %1 ms nicht beendet"_s.arg(limits.totalMs);
            break;
        }
        auto wait = totalLimit - (now - start);
        // Until the connection stands, the connect time-out of libcurl rules.
        if (connected) {
            const auto idle = now - lastActivity;
            if (idle >= idleLimit) {
                ownCause = u"Zeitüberschreitung, seit %1 ms keine Daten"_s.arg(limits.inactivityMs);
                break;
            }
            wait = std::min<Clock::duration>(wait, idleLimit - idle);
        }
        curl_multi_poll(multi, nullptr, 0, millisecondsUntil(wait), nullptr);
    }
    curl_multi_remove_handle(multi, easy);

    if (!ownCause.isEmpty())
        return fail(ownCause);
    if (!code)
        return fail(u"abgebrochen"_s);
    if (*code != CURLE_OK) {
        if (bodyTooLarge || *code == CURLE_FILESIZE_EXCEEDED)
            return fail(u"Antwort größer als %1"_s.arg(sizeText(limits.maxBodyBytes)));
        const QString text = QString::fromUtf8(errorBuffer).trimmed();
        return fail(text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(*code)) : text);
    }

    long status = 0;
    long version = 0;
    const char* contentType = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
    result.status = int(status);
    if (status >= 500) {
        result.outcome = RestResult::Outcome::Failed;
        result.message =
            serverFailureMessage(versionPrefix(version), int(status), reasonPhraseOf(statusLine));
    } else {
        result.outcome = RestResult::Outcome::Completed;
        result.content = decodeReplyBody(body, QByteArray(contentType));
    }
    return result;
}

void CurlTransport::Worker::deliver(const Job& job, const RestResult& result)
{
    QMetaObject::invokeMethod(
        receiver.get(),
        [this, context = job.context, done = job.done, result] {
            inFlight = false;
            if (!context)
                return;
            if (context->thread() == QThread::currentThread()) {
                // The handler may destroy the transport; nothing here touches
                // `this` after it returns.
                done(result);
                return;
            }
            QMetaObject::invokeMethod(
                context.data(), [done, result] { done(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

size_t CurlTransport::Worker::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* worker = static_cast<Worker*>(self);
    const size_t length = size * count;
    const QByteArray line(data, qsizetype(length));
    // Every response of a redirect chain starts with its status line; the
    // last one is the reply that counts.
    if (line.startsWith("HTTP/")) {
        worker->statusLine = line;
        worker->body.clear();
    }
    worker->touch();
    return length;
}

size_t CurlTransport::Worker::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* worker = static_cast<Worker*>(self);
    const size_t length = size * count;
    if (worker->body.size() + qint64(length) > worker->limits.maxBodyBytes) {
        worker->bodyTooLarge = true;
        return 0; // makes libcurl abort with a write error
    }
    worker->body.append(data, qsizetype(length));
    worker->touch();
    return length;
}

int CurlTransport::Worker::onProgress(void* self, curl_off_t, curl_off_t downNow, curl_off_t,
                                      curl_off_t upNow)
{
    auto* worker = static_cast<Worker*>(self);
    if (upNow != worker->movedUp || downNow != worker->movedDown) {
        worker->movedUp = upNow;
        worker->movedDown = downNow;
        worker->touch();
    }
    return worker->stopping ? 1 : 0;
}

int CurlTransport::Worker::onConnected(void* self, char*, char*, int, int)
{
    auto* worker = static_cast<Worker*>(self);
    worker->connected = true;
    worker->touch();
    return CURL_PREREQFUNC_OK;
}

CurlTransport::CurlTransport()
    : CurlTransport(Limits{})
{}

CurlTransport::CurlTransport(const Limits& limits)
    : m_worker(std::make_unique<Worker>(limits))
{}

CurlTransport::~CurlTransport() = default;

QString CurlTransport::post(const RestRequest& request, QObject* context, Handler done)
{
    Worker& w = *m_worker;
    if (!w.setupProblem.isEmpty())
        return w.setupProblem;
    if (!context || !done)
        return u"Kein Empfänger für die Antwort"_s;
    if (w.inFlight)
        return u"Es läuft bereits eine REST-Anforderung"_s;
    w.inFlight = true;
    {
        std::lock_guard lock(w.mutex);
        w.pending = Job{request.url.toUtf8(), request.body, context, std::move(done)};
    }
    w.wakeUp.notify_one();
    return {};
}

bool CurlTransport::inFlight() const
{
    return m_worker->inFlight;
}
