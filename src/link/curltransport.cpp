#include "link/curltransport.h"

#include "link/linkmessages.h"

#include "common/failuremessages.h"
#include "link/replytext.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// libcurl's own limits on the head of a reply (CURL_MAX_HTTP_HEADER and the
// sum of all header lines), which it reports as a lack of memory or a
// receive error.
constexpr qint64 MaxHeaderLineBytes = 100 * 1024;
constexpr qint64 MaxHeaderBytes = 300 * 1024;

// "host:port" of an address, the default port filled in.
QString peerOf(const QUrl& url)
{
    const QString host = url.host();
    const int port = url.port(url.scheme() == u"https"_s ? 443 : 80);
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

// The name, path and domain that tell one cookie from another in a line of
// libcurl's cookie list (Netscape format: domain, tail match, path, secure,
// expiry, name, value, separated by tabs).
QByteArray cookieKey(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 7)
        return line;
    return fields.at(5) + '\t' + fields.at(2) + '\t' + fields.at(0);
}

QByteArray cookieName(const QByteArray& key)
{
    return key.left(key.indexOf('\t'));
}

// The name of the cookie a "Set-Cookie:" header line sets; empty for other lines.
QByteArray setCookieName(const QByteArray& line)
{
    constexpr QByteArrayView prefix = "set-cookie:";
    if (line.size() <= prefix.size() || !line.first(prefix.size()).toLower().startsWith(prefix))
        return {};
    const QByteArray cookie = line.mid(prefix.size());
    const qsizetype end = cookie.indexOf('=');
    return end < 0 ? QByteArray() : cookie.left(end).trimmed();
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
    QString failureCause(CURLcode code, const QByteArray& requestUrl) const;
    void trimCookies();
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
    std::function<void()> resultQueued; // set before the first job

    // Worker thread only, once started.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray statusLine;  // of the latest response; redirects replace it
    qint64 headerBytes = 0; // of the latest response
    bool headerComplete = false;
    QByteArray body;
    bool bodyTooLarge = false;
    QList<QByteArray> cookiesSet;      // names, in the order of this exchange's Set-Cookie lines
    std::vector<QByteArray> cookieAge; // keys of the cookies held, set longest ago first
    bool connected = false;
    curl_off_t movedUp = 0;
    curl_off_t movedDown = 0;
    Clock::time_point lastActivity;
};

CurlTransport::Worker::Worker(const Limits& l)
    : limits(l)
{
    if (!initCurlOnce()) {
        setupProblem = LinkMessages::curlSetupFailed();
        return;
    }
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) {
        setupProblem = LinkMessages::curlSetupFailed();
        return;
    }

    // Exactly these headers besides Host, Content-Length and connection
    // headers; the empty Expect keeps "100-continue" away for any body size.
    // The empty Accept-Encoding keeps the header away while libcurl still
    // decodes a body that a source compresses unasked (see below).
    for (const char* line : {"Content-Type: application/x-www-form-urlencoded",
                             "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,",
                             "Accept-Charset: utf-8, *;q=0.8", "Expect:", "Accept-Encoding:"}) {
        headers = curl_slist_append(headers, line);
    }

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Every encoding libcurl knows (gzip, deflate, br, zstd) is decoded; the
    // header it would announce them with is removed above, so the request
    // stays as it was.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // A name lookup runs on a thread of libcurl's own that it would join when
    // the transfer ends early; one that hangs would hold a closing program
    // for as long as the name server takes. Left alone, the thread ends by
    // itself.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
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
    headerBytes = 0;
    headerComplete = false;
    body.clear();
    bodyTooLarge = false;
    cookiesSet.clear();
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
        return fail(LinkMessages::curlStartFailed());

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
            ownCause = LinkMessages::exchangeNotFinished(limits.totalMs);
            break;
        }
        auto wait = totalLimit - (now - start);
        // Until the connection stands, the connect time-out of libcurl rules.
        if (connected) {
            const auto idle = now - lastActivity;
            if (idle >= idleLimit) {
                ownCause = LinkMessages::noDataFor(limits.inactivityMs);
                break;
            }
            wait = std::min<Clock::duration>(wait, idleLimit - idle);
        }
        curl_multi_poll(multi, nullptr, 0, millisecondsUntil(wait), nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    if (!stopping)
        trimCookies();

    if (!ownCause.isEmpty())
        return fail(ownCause);
    if (!code)
        return fail(LinkMessages::aborted());
    if (*code != CURLE_OK)
        return fail(failureCause(*code, job.url));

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
        const QByteArray contentTypeValue(contentType);
        result.body = replyBodyUtf8(body, contentTypeValue);
        result.charset = charsetOf(contentTypeValue);
    }
    return result;
}

QString CurlTransport::Worker::failureCause(CURLcode code, const QByteArray& requestUrl) const
{
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    const char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    // After a redirect, the address that failed is the one redirected to.
    const QByteArray address =
        effectiveUrl && *effectiveUrl ? QByteArray(effectiveUrl) : requestUrl;
    const QUrl url(QString::fromUtf8(address));
    const QString peer = peerOf(url);
    QString curlText = QString::fromUtf8(errorBuffer).trimmed();
    if (curlText.isEmpty())
        curlText = QString::fromUtf8(curl_easy_strerror(code));
    const auto cause = [](const QString& text, const QString& detail) {
        return text + u" ("_s + detail + u')';
    };
    const QString tooLarge = LinkMessages::replyTooLarge();

    if (bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return cause(tooLarge, LinkMessages::moreThan(sizeText(limits.maxBodyBytes)));
    // libcurl gives up on an overlong header line or head before the line
    // reaches us: the head is then still open.
    const bool headOpen = connected && !headerComplete;
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return cause(LinkMessages::addressUnusable(), QString::fromUtf8(address));
    case CURLE_COULDNT_RESOLVE_HOST:
        return cause(LinkMessages::hostNotFound(), url.host());
    case CURLE_COULDNT_CONNECT:
        switch (osErrno) {
        case ECONNREFUSED:
            return cause(LinkMessages::connectionRefused(), peer);
        case ENETUNREACH:
            return cause(LinkMessages::networkUnreachable(), peer);
        case EHOSTUNREACH:
            return cause(LinkMessages::peerUnreachable(), peer);
        case ETIMEDOUT:
            return cause(LinkMessages::connectTimedOut(), peer);
        default:
            return cause(LinkMessages::cannotConnect(), peer + u", "_s + curlText);
        }
    case CURLE_OPERATION_TIMEDOUT:
        if (!connected) {
            return cause(LinkMessages::connectTimedOut(),
                         peer + u", %1 ms"_s.arg(limits.connectTimeoutMs));
        }
        return cause(LinkMessages::waitTimedOut(), peer);
    case CURLE_GOT_NOTHING:
        return cause(LinkMessages::closedWithoutReply(), peer);
    case CURLE_PARTIAL_FILE:
        return cause(LinkMessages::closedEarly(), peer);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (code == CURLE_RECV_ERROR && headOpen && osErrno == 0 &&
            headerBytes > MaxHeaderBytes - MaxHeaderLineBytes) {
            return cause(tooLarge, LinkMessages::headersLongerThan(MaxHeaderBytes / 1024));
        }
        if (osErrno == ECONNRESET || osErrno == EPIPE)
            return cause(LinkMessages::connectionReset(), peer);
        return cause(LinkMessages::connectionBroken(), peer + u", "_s + curlText);
    case CURLE_OUT_OF_MEMORY:
        if (headOpen)
            return cause(tooLarge, LinkMessages::headerLineLongerThan(MaxHeaderLineBytes / 1024));
        return cause(LinkMessages::outOfMemory(), curlText);
    case CURLE_TOO_MANY_REDIRECTS:
        return cause(LinkMessages::tooManyRedirects(),
                     LinkMessages::moreThan(QString::number(limits.maxRedirects)));
    case CURLE_PEER_FAILED_VERIFICATION:
        return cause(LinkMessages::untrustedCertificate(), peer);
    case CURLE_SSL_CONNECT_ERROR:
        return cause(LinkMessages::tlsFailed(), peer);
    case CURLE_BAD_CONTENT_ENCODING:
        return cause(LinkMessages::unreadableCompression(), peer);
    default:
        return cause(LinkMessages::transferFailed(), curlText);
    }
}

// libcurl keeps every cookie a source sets until it expires, so a source that
// sets new ones with every reply would fill the memory over the hours. The
// cookies set longest ago go first; a cookie counts as set anew whenever a
// reply sets it again, so a session cookie that the source renews stays.
void CurlTransport::Worker::trimCookies()
{
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return;
    QHash<QByteArray, QByteArray> lineOf;
    QList<QByteArray> keysHeld;
    for (const curl_slist* item = list; item; item = item->next) {
        const QByteArray line(item->data);
        const QByteArray key = cookieKey(line);
        lineOf.insert(key, line);
        keysHeld.append(key);
    }
    curl_slist_free_all(list);

    // Expired and removed cookies leave the order; those set by this exchange
    // move to its end in the order the reply set them, new ones included.
    const QSet<QByteArray> renewedNames(cookiesSet.cbegin(), cookiesSet.cend());
    std::erase_if(cookieAge, [&](const QByteArray& key) {
        return !lineOf.contains(key) || renewedNames.contains(cookieName(key));
    });
    QSet<QByteArray> placed(cookieAge.cbegin(), cookieAge.cend());
    QList<QByteArray> renewed;
    for (const QByteArray& name : cookiesSet) {
        for (const QByteArray& key : std::as_const(keysHeld)) {
            if (!placed.contains(key) && cookieName(key) == name) {
                renewed.append(key);
                placed.insert(key);
            }
        }
    }
    for (const QByteArray& key : std::as_const(keysHeld)) {
        if (!placed.contains(key)) { // e.g. set by an earlier exchange that was cut off
            cookieAge.push_back(key);
            placed.insert(key);
        }
    }
    cookieAge.insert(cookieAge.end(), renewed.cbegin(), renewed.cend());

    const auto excess = qsizetype(cookieAge.size()) - qMax(0, limits.maxCookies);
    if (excess <= 0)
        return;
    cookieAge.erase(cookieAge.begin(), cookieAge.begin() + excess);
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    for (const QByteArray& key : cookieAge)
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, lineOf.value(key).constData());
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
    if (resultQueued)
        resultQueued();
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
        worker->headerBytes = 0;
        worker->headerComplete = false;
        worker->body.clear();
    }
    worker->headerBytes += qint64(length);
    if (line == "\r\n" || line == "\n")
        worker->headerComplete = true;
    if (const QByteArray name = setCookieName(line); !name.isEmpty())
        worker->cookiesSet.append(name);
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
        return LinkMessages::noReceiver();
    if (w.inFlight)
        return LinkMessages::requestInFlight();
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

void CurlTransport::setResultQueuedObserverForTests(std::function<void()> observer)
{
    m_worker->resultQueued = std::move(observer);
}
