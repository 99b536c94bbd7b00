// Real exchanges of the libcurl transport against sources on 127.0.0.1.
#include "fakesource.h"
#include "loopbacknames.h"
#include "rawsource.h"
#include "recordedreplies.h"
#include "testmain.h"
#include "timelimits.h"
#include "tlssource.h"

#include "link/curltransport.h"
#include "link/formbody.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSet>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// Who answers at the address of a failure case.
enum class Peer {
    None,         // no server: the address alone fails
    ClosedPort,   // a port that has no listener
    Raw,          // a RawSource with the case's script
    Stuck,        // a listener whose queue is full, so connecting waits
    Tls,          // a TLS server with a certificate nobody trusts
    RedirectLoop, // an HTTP server that redirects back and forth
    RedirectFtp,  // an HTTP server that redirects to ftp
    UnknownName,  // a host name the name server refuses at once
    HangingName,  // a host name whose lookup never ends
};

namespace {

// Start of every failure message in these tests; expected causes are appended to it.
const QString failedPrefix = u"REST-Anforderung fehlgeschlagen: "_s;

// What the handler of one exchange saw.
struct Delivery
{
    // Empty until the handler runs, so tests poll has_value() to wait for the end of the exchange.
    std::optional<RestResult> result;
    // Counts handler runs, so tests can require exactly one call, or zero after the transport is
    // destroyed.
    int calls = 0;
    // Holds what transport.inFlight() reported inside the handler; tests expect false. It starts
    // true, so only a handler that really ran can satisfy that check.
    bool inFlightDuringHandler = true;
    // Milliseconds from the post to the handler, checked against the bounds in timeLimits.
    qint64 elapsedMs = 0;
};

// Starts one exchange and returns its record, shared so that a late handler
// never writes into a finished test.
std::shared_ptr<Delivery> start(CurlTransport& transport, QObject* context, const QString& url,
                                const QByteArray& body = requestBody(u"get_name"_s))
{
    // The record and the clock are owned by shared pointers captured in the handler. The transport
    // is captured by reference, so the handler may only run while that transport exists.
    auto delivery = std::make_shared<Delivery>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QString refused =
        transport.post({url, body}, context, [delivery, clock, &transport](const RestResult& r) {
            ++delivery->calls;
            delivery->result = r;
            delivery->elapsedMs = clock->elapsed();
            delivery->inFlightDuringHandler = transport.inFlight();
        });
    // A refused post returns a non-empty reason and gives nullptr, which makes the caller's
    // QVERIFY(delivery) fail.
    if (!refused.isEmpty())
        qWarning("post refused: %s", qPrintable(refused));
    return refused.isEmpty() ? delivery : nullptr;
}

// A completed result must have an empty message and a body that is valid UTF-8 and equal to text.
// A failed result must match text exactly or, with prefixOnly, start with it and carry more after
// it, so a bare prefix does not pass.
void verifyResult(const RestResult& result, bool completed, const QString& text, bool prefixOnly)
{
    if (completed) {
        QCOMPARE(result.message, QString());
        QCOMPARE(int(result.outcome), int(RestResult::Outcome::Completed));
        // The readers get UTF-8 whatever charset the reply came in.
        QVERIFY(result.body.isValidUtf8());
        QCOMPARE(QString::fromUtf8(result.body), text);
        return;
    }
    QCOMPARE(int(result.outcome), int(RestResult::Outcome::Failed));
    if (prefixOnly) {
        QVERIFY2(result.message.startsWith(text) && result.message.size() > text.size(),
                 qPrintable(result.message));
    } else {
        QCOMPARE(result.message, text);
    }
}

// A listener on 127.0.0.1 that never accepts, its queue filled up by
// connections of its own: a further connect waits until the client gives up.
class StuckListener
{
public:
    // The listener is bound to port 0 with a backlog of 0. If any setup step fails, the
    // constructor returns early with m_port still 0, which callers check.
    StuckListener()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 0) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        // getsockname gave back the port the system chose for the bind to port 0.
        m_port = ntohs(address.sin_port);
        // Sixteen non-blocking connects; their return value is ignored because a non-blocking
        // connect normally reports that it is still in progress.
        for (int i = 0; i < 16; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
        // The first handshakes fill the queue; once one has completed,
        // connecting waits.
        std::vector<pollfd> ready;
        for (const int fd : m_fillers)
            ready.push_back({fd, POLLOUT, 0});
        // Waits up to 5000 ms until some filler is writable, that is, until its handshake has
        // completed.
        poll(ready.data(), nfds_t(ready.size()), 5000);
    }
    // Closes the filler sockets first and then the listener, if it was opened.
    ~StuckListener()
    {
        for (const int fd : m_fillers)
            close(fd);
        if (m_listener >= 0)
            close(m_listener);
    }
    // Copying is disabled; two copies would close the same descriptors twice.
    StuckListener(const StuckListener&) = delete;
    StuckListener& operator=(const StuckListener&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

// Only the two time limits are changed; every other field keeps its default from Limits.
CurlTransport::Limits shortLimits(int inactivityMs, int totalMs)
{
    CurlTransport::Limits limits;
    limits.inactivityMs = inactivityMs;
    limits.totalMs = totalMs;
    return limits;
}

} // namespace

class TestCurlTransport : public QObject
{
    Q_OBJECT

private slots:
    void wireFormat_data();
    void wireFormat();
    void replyFromHttpServer_data();
    void replyFromHttpServer();
    void replyFromRawPeer_data();
    void replyFromRawPeer();
    void noReply_data();
    void noReply();
    void failureCauses_data();
    void failureCauses();
    void compressedReply_data();
    void compressedReply();
    void redirect_data();
    void redirect();
    void redirectLoopStopsAfterTen();
    void oneConnectionForEveryExchange();
    void keptConnectionClosedBySource_data();
    void keptConnectionClosedBySource();
    void cookiesAndChainedPost();
    void cookieFloodKeepsTheNewest();
    void timeLimits_data();
    void timeLimits();
    void postWhileInFlightIsRefused();
    void destructionWhileInFlight_data();
    void destructionWhileInFlight();
    void destroyedByItsOwnHandler();
    void destructionDuringHangingNameLookup();
};

// path is appended to the source's address. An empty path and "/" must both reach the server as
// the target "/".
void TestCurlTransport::wireFormat_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("cmd");

    QTest::addRow("address without path") << QString() << QByteArray("/") << u"get_name"_s;
    QTest::addRow("address with slash") << u"/"_s << QByteArray("/") << u"get_akt"_s;
    QTest::addRow("address with path") << u"/werte"_s << QByteArray("/werte") << u"get_akt"_s;
    QTest::addRow("evaluation script")
        << u"/anlage/ausw_r.php"_s << QByteArray("/anlage/ausw_r.php") << u"get_name"_s;
}

void TestCurlTransport::wireFormat()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    QFETCH(QString, cmd);

    FakeSource source;
    CurlTransport transport;
    const QByteArray body = requestBody(cmd);
    const auto delivery = start(transport, this, source.url(path), body);
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    QCOMPARE(int(delivery->result->outcome), int(RestResult::Outcome::Completed));

    QCOMPARE(source.requestCount(), 1);
    const RecordedRequest request = source.requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, target);
    // The form body must arrive unchanged, with cmd placed between the fixed fields.
    QCOMPARE(request.body, "xM48=pf6w29qe&cmd=" + cmd.toLatin1() + "&p1=0&p2=0");

    // Header names are lower-cased because HTTP compares them without case. Comparing sets means
    // the request carries exactly these six names and no others.
    QSet<QByteArray> names;
    for (const auto& header : request.headers)
        names.insert(header.first.toLower());
    const QSet<QByteArray> expected = {"host",   "content-type",   "content-length",
                                       "accept", "accept-charset", "user-agent"};
    QCOMPARE(names, expected);
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(source.port()));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(request.header("Accept"),
             QByteArray("application/json, text/plain; q=0.9, text/html;q=0.8,"));
    QCOMPARE(request.header("Accept-Charset"), QByteArray("utf-8, *;q=0.8"));
    QCOMPARE(request.header("User-Agent"), QByteArray("KVR RESTClient/1.0"));
}

void TestCurlTransport::replyFromHttpServer_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("text"); // content, message, or message prefix
    QTest::addColumn<bool>("prefixOnly");

    // Exactly 1 MiB of body completes; the next row adds one byte and must fail.
    const QByteArray mib(1024 * 1024, 'x');

    QTest::addRow("200 JSON in UTF-8") << FakeReply::json("{\"einheit\":[\"°C\"]}") << true
                                       << u"{\"einheit\":[\"°C\"]}"_s << false;
    // 4xx statuses still count as replies whose body is delivered, while the 500 and 503 rows fail
    // with the status line as their message.
    QTest::addRow("404 HTML page is a reply")
        << FakeReply::text("text/html", "<html><body>Nicht gefunden</body></html>", 404) << true
        << u"<html><body>Nicht gefunden</body></html>"_s << false;
    QTest::addRow("403 plain text")
        << FakeReply::text("text/plain", "Forbidden", 403) << true << u"Forbidden"_s << false;
    QTest::addRow("empty body") << FakeReply::json("") << true << QString() << false;
    QTest::addRow("503 is a failure with the status line")
        << FakeReply::text("text/html", "<html>Wartung</html>", 503) << false
        << u"HTTP/1.1 503 Service Unavailable"_s << false;
    QTest::addRow("500") << FakeReply::text("text/plain", "kaputt", 500) << false
                         << u"HTTP/1.1 500 Internal Server Error"_s << false;
    // The literal is split so that "C" is not read as part of the hex escape "\xb0"; the same
    // holds for "b" after "\xfe" below.
    QTest::addRow("Latin-1 charset")
        << FakeReply::text("text/plain; charset=ISO-8859-1", "W\xe4rme 12\xb0"
                                                             "C")
        << true << u"Wärme 12°C"_s << false;
    QTest::addRow("quoted charset, other letter case")
        << FakeReply::text("text/html; Charset=\"windows-1252\"", "\x80 5") << true << u"€ 5"_s
        << false;
    QTest::addRow("no charset means UTF-8")
        << FakeReply::text("text/html", "K\xc3\xbchler") << true << u"Kühler"_s << false;
    QTest::addRow("no Content-Type means UTF-8")
        << FakeReply::text("", "Gr\xc3\xbc\xc3\x9f") << true << u"Grüß"_s << false;
    QTest::addRow("unknown charset read as UTF-8")
        << FakeReply::text("text/plain; charset=x-unbekannt", "Gr\xc3\xbc\xc3\x9f") << true
        << u"Grüß"_s << false;
    QTest::addRow("invalid UTF-8 replaced")
        << FakeReply::text("text/plain; charset=utf-8", "a\xff\xfe"
                                                        "b")
        << true << u"a\ufffd\ufffdb"_s << false;
    QTest::addRow("body of exactly 1 MiB")
        << FakeReply::text("text/plain", mib) << true << QString::fromLatin1(mib) << false;
    QTest::addRow("body over 1 MiB announced")
        << FakeReply::text("text/plain", mib + 'x') << false
        << failedPrefix + u"Antwort zu groß (mehr als 1 MiB)"_s << false;
    // Only the prefix is fixed here, because the cause text after it is not given by this row.
    QTest::addRow("hang-up without reply") << FakeReply::dropped() << false << failedPrefix << true;
}

void TestCurlTransport::replyFromHttpServer()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, completed);
    QFETCH(QString, text);
    QFETCH(bool, prefixOnly);

    FakeSource source;
    source.setReply(reply);
    CurlTransport transport;
    const auto delivery = start(transport, this, source.url());
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    verifyResult(*delivery->result, completed, text, prefixOnly);
    // The status is compared for replies and for status-line failures such as 503. It is skipped
    // only where the expected text begins with the failure prefix.
    if (!text.startsWith(failedPrefix))
        QCOMPARE(delivery->result->status, reply.status);
    // The transport must already be idle when it calls the handler, which is what lets a handler
    // post the next exchange, as in cookiesAndChainedPost.
    QVERIFY(!delivery->inFlightDuringHandler);
}

void TestCurlTransport::replyFromRawPeer_data()
{
    QTest::addColumn<RawSource::Script>("script");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prefixOnly");

    // Head without its blank line; rows add Content-Length and the terminating CRLF themselves.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

    QTest::addRow("HTTP/1.0 server error")
        << RawSource::reply("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
        << false << u"HTTP/1.0 500 Internal Server Error"_s << false;
    QTest::addRow("own reason phrase")
        << RawSource::reply("HTTP/1.1 502 Umrichter antwortet nicht\r\nContent-Length: 0\r\n\r\n")
        << false << u"HTTP/1.1 502 Umrichter antwortet nicht"_s << false;
    // Without a reason phrase, the message keeps the space after the status code.
    QTest::addRow("no reason phrase")
        << RawSource::reply("HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n") << false
        << u"HTTP/1.1 503 "_s << false;
    // HTTP/1.0 without Content-Length: the body ends when the peer closes, and it still counts as
    // complete.
    QTest::addRow("HTTP/1.0 body until close")
        << RawSource::reply("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n{\"tidx\":0}")
        << true << u"{\"tidx\":0}"_s << false;
    QTest::addRow("body shorter than announced")
        << RawSource::reply(head + "Content-Length: 100\r\n\r\nnur ein Teil") << false
        << failedPrefix << true;
    QTest::addRow("reset mid-body")
        << RawSource::Script{{{0, head + "Content-Length: 100\r\n\r\n{\"aktwerte\":["}},
                             RawSource::Ending::Reset}
        << false << failedPrefix << true;
    // No length is announced here, so the limit must stop the body while it is being read, not
    // from the head.
    QTest::addRow("unannounced body over 1 MiB")
        << RawSource::reply("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(2 * 1024 * 1024, 'x')) << false
        << failedPrefix + u"Antwort zu groß (mehr als 1 MiB)"_s << false;
    // The script sends no bytes at all before closing.
    QTest::addRow("connection closed without a byte")
        << RawSource::reply({}) << false << failedPrefix << true;
}

void TestCurlTransport::replyFromRawPeer()
{
    QFETCH(RawSource::Script, script);
    QFETCH(bool, completed);
    QFETCH(QString, text);
    QFETCH(bool, prefixOnly);

    RawSource source(script);
    QVERIFY(source.isListening());
    CurlTransport transport;
    const auto delivery = start(transport, this, source.url());
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    verifyResult(*delivery->result, completed, text, prefixOnly);
}

void TestCurlTransport::noReply_data()
{
    QTest::addColumn<QString>("url");

    // The probe is destroyed at the end of the block, so its port is left without a listener.
    quint16 closedPort = 0;
    {
        // A port that was free a moment ago and has no listener now.
        RawSource probe(RawSource::silent());
        QVERIFY(probe.isListening());
        closedPort = probe.port();
    }
    QTest::addRow("connection refused") << u"http://127.0.0.1:%1"_s.arg(closedPort);
    // An address with an empty host must fail without any peer.
    QTest::addRow("no host") << u"http://:1987"_s;
    QTest::addRow("not HTTP") << u"ftp://127.0.0.1:%1/"_s.arg(closedPort);
}

void TestCurlTransport::noReply()
{
    QFETCH(QString, url);

    CurlTransport transport;
    const auto delivery = start(transport, this, url);
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    // Only the prefix is required; the cause of each row is checked in failureCauses.
    verifyResult(*delivery->result, false, failedPrefix, true);
}

void TestCurlTransport::failureCauses_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<RawSource::Script>("script"); // Peer::Raw
    QTest::addColumn<QString>("url");              // Peer::None, names; %1: the peer's port
    QTest::addColumn<QString>("cause");            // %1: the peer's port

    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // About 1014 bytes per line times 400 lines is roughly 405,000 bytes. That exceeds the 300 KiB
    // cap of 307,200 bytes, while each line stays far below the 100 KiB line cap.
    QByteArray manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 400; ++i)
        manyHeaders += "X-Zeile-" + QByteArray::number(i) + ": " + QByteArray(1000, 'z') + "\r\n";

    // Appends one row in column order; script and url default to empty for peers that need
    // neither.
    const auto add = [](const char* name, Peer peer, const QString& cause,
                        const RawSource::Script& script = {}, const QString& url = {}) {
        QTest::addRow("%s", name) << peer << script << url << cause;
    };
    add("connection refused", Peer::ClosedPort, u"Verbindung abgelehnt (127.0.0.1:%1)"_s);
    add("host not found", Peer::UnknownName,
        u"Rechnername nicht gefunden (kvr-unbekannt.example)"_s, {},
        u"http://kvr-unbekannt.example:1987/"_s);
    // The 1500 ms in the message comes from connectTimeoutMs set in failureCauses.
    add("connect time-out", Peer::Stuck,
        u"Zeitüberschreitung beim Verbindungsaufbau (127.0.0.1:%1, 1500 ms)"_s);
    // A name lookup that never answers is reported under the connection-setup limit, naming host
    // and port.
    add("name lookup time-out", Peer::HangingName,
        u"Zeitüberschreitung beim Verbindungsaufbau (kvr-haengt.example:1987, 1500 ms)"_s, {},
        u"http://kvr-haengt.example:1987/"_s);
    add("connection reset", Peer::Raw, u"Verbindung zurückgesetzt (127.0.0.1:%1)"_s,
        RawSource::Script{{{0, head + "Content-Length: 100\r\n\r\n{\"aktwerte\":["}},
                          RawSource::Ending::Reset});
    add("closed without a reply", Peer::Raw,
        u"Verbindung ohne Antwort geschlossen (127.0.0.1:%1)"_s, RawSource::reply({}));
    add("closed before the end of the body", Peer::Raw,
        u"Verbindung vorzeitig geschlossen (127.0.0.1:%1)"_s,
        RawSource::reply(head + "Content-Length: 100\r\n\r\nnur ein Teil"));
    add("too many redirects", Peer::RedirectLoop, u"Zu viele Weiterleitungen (mehr als 10)"_s);
    add("certificate not trusted", Peer::Tls,
        u"Zertifikat nicht vertrauenswürdig (127.0.0.1:%1)"_s);
    add("body over the limit", Peer::Raw, u"Antwort zu groß (mehr als 1 MiB)"_s,
        RawSource::reply("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(2 * 1024 * 1024, 'x')));
    // A single header line of 10 MiB must be cut off by the 100 KiB limit on one line.
    add("header line of 10 MB", Peer::Raw, u"Antwort zu groß (Kopfzeile länger als 100 KiB)"_s,
        RawSource::reply("HTTP/1.1 200 OK\r\nX-Gross: " + QByteArray(10 * 1024 * 1024, 'g') +
                         "\r\nContent-Length: 2\r\n\r\n{}"));
    add("400 header lines of 1 KB", Peer::Raw,
        u"Antwort zu groß (Kopfzeilen zusammen länger als 300 KiB)"_s,
        RawSource::reply(manyHeaders + "Content-Length: 2\r\n\r\n{}"));
    // The nine bytes "kein gzip" match Content-Length but are not gzip data.
    add("compression that cannot be read", Peer::Raw,
        u"Kompression der Antwort nicht lesbar (127.0.0.1:%1)"_s,
        RawSource::reply(head + "Content-Encoding: gzip\r\nContent-Length: 9\r\n\r\nkein gzip"));
    // Peer::None with a given url: no listener is started and port stays 0.
    add("address without host", Peer::None, u"Adresse nicht verwendbar (http://:1987)"_s, {},
        u"http://:1987"_s);
    add("address of another protocol", Peer::ClosedPort,
        u"Adresse nicht verwendbar (ftp://127.0.0.1:%1/)"_s, {}, u"ftp://127.0.0.1:%1/"_s);
    add("redirect to another protocol", Peer::RedirectFtp,
        u"Adresse nicht verwendbar (ftp://127.0.0.1:%1/ziel)"_s);
}

void TestCurlTransport::failureCauses()
{
    QFETCH(Peer, peer);
    QFETCH(RawSource::Script, script);
    QFETCH(QString, url);
    QFETCH(QString, cause);

    // Each possible peer lives in an optional until the end of the test; only the one matching
    // peer is created, so it outlives the exchange.
    std::optional<RawSource> raw;
    std::optional<StuckListener> stuck;
    std::optional<TlsSource> tls;
    std::optional<FakeSource> http;
    std::optional<SilentNameServer> nameServer;
    quint16 port = 0;
    switch (peer) {
    case Peer::None:
        break;
    // The probe closes at the end of this block, so connecting to port finds no listener.
    case Peer::ClosedPort: {
        RawSource probe(RawSource::silent());
        QVERIFY(probe.isListening());
        port = probe.port();
        break;
    }
    case Peer::Raw:
        raw.emplace(script);
        QVERIFY(raw->isListening());
        port = raw->port();
        break;
    case Peer::Stuck:
        stuck.emplace();
        QVERIFY(stuck->port() != 0);
        port = stuck->port();
        break;
    case Peer::Tls:
        tls.emplace();
        QVERIFY(tls->isListening());
        port = tls->port();
        // The TLS source supplies the whole address, replacing the row's empty url.
        url = tls->url();
        break;
    case Peer::RedirectLoop:
    case Peer::RedirectFtp: {
        http.emplace();
        port = http->port();
        // The ftp target points back at the same port, so the scheme alone decides the failure.
        const QByteArray ftp = "ftp://127.0.0.1:" + QByteArray::number(port) + "/ziel";
        const bool loop = peer == Peer::RedirectLoop;
        http->setHandler([loop, ftp](const RecordedRequest& request) {
            if (!loop)
                return FakeReply::redirect(ftp);
            // The first request targets "/", which redirects to "/a"; after that, "/a" and "/b"
            // redirect to each other forever.
            return FakeReply::redirect(request.target == "/a" ? "/b" : "/a");
        });
        break;
    }
    case Peer::UnknownName:
    case Peer::HangingName: {
        // A non-empty reason means host names cannot be resolved on loopback here, so both name
        // rows are skipped.
        const QString why = useLoopbackNameServer();
        if (!why.isEmpty())
            QSKIP(qPrintable(u"name lookups cannot be kept on loopback: "_s + why));
        // Only HangingName needs the silent server; UnknownName relies on the immediate refusal
        // described for that peer.
        if (peer == Peer::HangingName) {
            nameServer.emplace();
            QVERIFY(nameServer->isListening());
        }
        break;
    }
    }
    if (url.isEmpty())
        url = u"http://127.0.0.1:%1"_s.arg(port);
    else if (url.contains(u"%1"_s))
        url = url.arg(port);

    CurlTransport::Limits limits;
    // A short connection limit keeps the Stuck and HangingName rows brief, and the expected
    // messages quote this 1500 ms.
    limits.connectTimeoutMs = 1500;
    CurlTransport transport(limits);
    const auto delivery = start(transport, this, url);
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    // The port is substituted only now, after the peer has been set up; rows without %1 keep their
    // text.
    if (cause.contains(u"%1"_s))
        cause = cause.arg(port);
    verifyResult(*delivery->result, false, failedPrefix + cause, false);
    // For the hanging lookup the test also requires nameServer->waitForQuery(0) to succeed, tying
    // the timeout to the silent server.
    if (nameServer)
        QVERIFY(nameServer->waitForQuery(0));
}

void TestCurlTransport::compressedReply_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("text");

    // Every compressed file must unpack to this JSON, including the non-ASCII characters.
    const QString json =
        uR"({"tidx":0,"aktwerte":[1700000000,21.5,"3,25"],"geraet":"Wärmezähler °C"})"_s;
    QTest::addRow("gzip") << QByteArray("gzip") << u"compressed.json.gz"_s << true << json;
    QTest::addRow("deflate") << QByteArray("deflate") << u"compressed.json.deflate"_s << true
                             << json;
    QTest::addRow("br") << QByteArray("br") << u"compressed.json.br"_s << true << json;
    // The limit counts what the program has to hold: the unpacked bytes.
    QTest::addRow("2 KB of gzip unpacking to 2 MiB")
        << QByteArray("gzip") << u"two-mib.json.gz"_s << false
        << failedPrefix + u"Antwort zu groß (mehr als 1 MiB)"_s;
}

void TestCurlTransport::compressedReply()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, file);
    QFETCH(bool, completed);
    QFETCH(QString, text);

    // An empty result means the file could not be read; the test then fails and names the file.
    const QByteArray body = recordedReplyBytes(file);
    QVERIFY2(!body.isEmpty(), qPrintable(file));
    // Content-Length counts the compressed bytes, which are what travel over the wire.
    RawSource source(RawSource::reply(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Encoding: " +
        encoding + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body));
    CurlTransport transport;
    const auto delivery = start(transport, this, source.url());
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    verifyResult(*delivery->result, completed, text, false);

    // Decoding what arrives does not mean asking for it.
    QCOMPARE(source.requests().size(), 1);
    // The raw request bytes are lower-cased so that an Accept-Encoding header in any letter case
    // is caught.
    QVERIFY2(!source.requests().constFirst().toLower().contains("accept-encoding"),
             source.requests().constFirst().constData());
}

void TestCurlTransport::redirect_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QByteArray>("methodAtTarget");

    // In these rows 301, 302 and 307 keep POST and its body, 303 must switch to GET, and a
    // redirect to ftp must fail.
    QTest::addRow("302 to a path") << 302 << QByteArray("/ziel") << true << QByteArray("POST");
    QTest::addRow("301 to a full address")
        << 301 << QByteArray("http://127.0.0.1:%1/ziel") << true << QByteArray("POST");
    QTest::addRow("307") << 307 << QByteArray("/ziel") << true << QByteArray("POST");
    QTest::addRow("303 asks for GET") << 303 << QByteArray("/ziel") << true << QByteArray("GET");
    QTest::addRow("to ftp") << 302 << QByteArray("ftp://127.0.0.1:%1/ziel") << false
                            << QByteArray();
}

void TestCurlTransport::redirect()
{
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(bool, completed);
    QFETCH(QByteArray, methodAtTarget);

    FakeSource source;
    // %1 becomes the source's own port before the handler captures location.
    location.replace("%1", QByteArray::number(source.port()));
    source.setHandler([status, location](const RecordedRequest& request) {
        return request.target == "/ziel" ? FakeReply::json("{\"ziel\":true}")
                                         : FakeReply::redirect(location, status);
    });
    CurlTransport transport;
    const auto delivery = start(transport, this, source.url());
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    if (!completed) {
        verifyResult(*delivery->result, false, failedPrefix, true);
        // Only the first request reached the source; the ftp target was never fetched.
        QCOMPARE(source.requestCount(), 1);
        return;
    }
    verifyResult(*delivery->result, true, u"{\"ziel\":true}"_s, false);
    QCOMPARE(delivery->result->status, 200);
    const QList<RecordedRequest> requests = source.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).target, QByteArray("/ziel"));
    QCOMPARE(requests.at(1).method, methodAtTarget);
    // A redirected POST must resend the same form body.
    if (methodAtTarget == "POST")
        QCOMPARE(requests.at(1).body, requests.at(0).body);
}

void TestCurlTransport::redirectLoopStopsAfterTen()
{
    FakeSource source([](const RecordedRequest& request) {
        return FakeReply::redirect(request.target == "/a" ? "/b" : "/a");
    });
    CurlTransport transport;
    const auto delivery = start(transport, this, source.url());
    QVERIFY(delivery);
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
    verifyResult(*delivery->result, false, failedPrefix, true);
    // The loop alternates between "/a" and "/b", so only the redirect limit ends it.
    QCOMPARE(source.requestCount(), 11); // the first request and ten redirects
}

void TestCurlTransport::oneConnectionForEveryExchange()
{
    // A source that keeps its connections open (HTTP/1.1 without
    // "Connection: close"; this one for five requests) gets every exchange
    // on the connection of the first.
    FakeSource source;
    source.setReply(FakeReply::json("{\"tidx\":0}"));
    CurlTransport transport;
    for (int i = 0; i < 5; ++i) {
        const auto delivery = start(transport, this, source.url(), requestBody(u"get_akt"_s));
        QVERIFY(delivery);
        QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
        verifyResult(*delivery->result, true, u"{\"tidx\":0}"_s, false);
    }
    const QList<RecordedRequest> requests = source.requests();
    QCOMPARE(requests.size(), 5);
    // Equal client ports mean all five requests arrived over one connection.
    for (const RecordedRequest& request : requests)
        QCOMPARE(request.clientPort, requests.first().clientPort);
}

void TestCurlTransport::keptConnectionClosedBySource_data()
{
    QTest::addColumn<bool>("dropsRequests"); // from the second exchange on

    QTest::addRow("closed after each reply") << false;
    QTest::addRow("closed on the next request, without a reply") << true;
}

void TestCurlTransport::keptConnectionClosedBySource()
{
    // The source ends a connection the client keeps for the next exchange.
    // Closed after the reply, the next exchange takes a new connection and
    // completes; closed on the next request without a reply, the exchange
    // fails exactly as on a connection of its own.
    QFETCH(bool, dropsRequests);

    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                             "Content-Length: 2\r\n\r\nok";
    std::optional<RawSource> raw;
    std::optional<FakeSource> fake;
    QString url;
    if (dropsRequests) {
        // Answers the first exchange, which posts "get_name", and drops every later "get_akt"
        // request without a reply.
        fake.emplace([](const RecordedRequest& r) {
            return r.formField("cmd") == "get_name" ? FakeReply::text("text/plain", "ok")
                                                    : FakeReply::dropped();
        });
        url = fake->url();
    } else {
        raw.emplace(RawSource::reply(reply));
        url = raw->url();
    }
    // section(u':', -1) keeps what follows the last colon; for an address ending in ":40000" it
    // gives "40000".
    const QString dropped = failedPrefix + u"Verbindung ohne Antwort geschlossen (127.0.0.1:"_s +
                            url.section(u':', -1) + u')';

    CurlTransport transport;
    const auto first = start(transport, this, url);
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(first->result.has_value(), 15000);
    verifyResult(*first->result, true, u"ok"_s, false);
    for (int i = 0; i < 3; ++i) {
        const auto next = start(transport, this, url, requestBody(u"get_akt"_s));
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(next->result.has_value(), 15000);
        if (dropsRequests)
            verifyResult(*next->result, false, dropped, false);
        else
            verifyResult(*next->result, true, u"ok"_s, false);
    }
    // The raw source must have received all four requests, the first and the three that follow.
    if (raw)
        QCOMPARE(raw->requests().size(), 4);

    // A transport that has no connection to keep fails alike.
    if (dropsRequests) {
        CurlTransport fresh;
        const auto alone = start(fresh, this, url, requestBody(u"get_akt"_s));
        QVERIFY(alone);
        QTRY_VERIFY_WITH_TIMEOUT(alone->result.has_value(), 15000);
        verifyResult(*alone->result, false, dropped, false);
    }
}

void TestCurlTransport::cookiesAndChainedPost()
{
    FakeSource source([](const RecordedRequest& request) {
        FakeReply reply = FakeReply::json("{}");
        if (!request.hasHeader("Cookie"))
            reply.headers = {{"Set-Cookie", "sitzung=abc123; Path=/"}};
        return reply;
    });
    CurlTransport transport;

    // The second exchange is posted from inside the handler of the first.
    auto second = std::make_shared<std::shared_ptr<Delivery>>();
    const QString url = source.url();
    const QString refused =
        transport.post({url, requestBody(u"get_name"_s)}, this,
                       [&transport, second, url, this](const RestResult&) {
                           // Inside the handler the transport must already be idle, otherwise the
                           // nested post would be refused.
                           QVERIFY(!transport.inFlight());
                           *second = start(transport, this, url, requestBody(u"get_akt"_s));
                       });
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    // Waits until the nested post has happened and its exchange has ended.
    QTRY_VERIFY_WITH_TIMEOUT(*second && (*second)->result.has_value(), 15000);
    QCOMPARE(int((*second)->result->outcome), int(RestResult::Outcome::Completed));

    const QList<RecordedRequest> requests = source.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests.at(0).hasHeader("Cookie"));
    // Only the name and value come back; the Path attribute is not sent.
    QCOMPARE(requests.at(1).header("Cookie"), QByteArray("sitzung=abc123"));
    QCOMPARE(requests.at(1).formField("cmd"), QByteArray("get_akt"));
}

void TestCurlTransport::cookieFloodKeepsTheNewest()
{
    // Every reply renews the session cookie and sets ten new ones.
    constexpr int PerReply = 10;
    constexpr int Replies = 6;
    FakeSource source([](const RecordedRequest& request) {
        FakeReply reply = FakeReply::json("{}");
        // The round number travels in p1 and names the cookies, giving k<round>_<i>.
        const QByteArray round = request.formField("p1");
        reply.headers.emplaceBack("Set-Cookie", "sitzung=abc123; Path=/");
        for (int i = 0; i < PerReply; ++i) {
            reply.headers.emplaceBack("Set-Cookie",
                                      "k" + round + "_" + QByteArray::number(i) + "=wert; Path=/");
        }
        return reply;
    });
    CurlTransport::Limits limits;
    // With 11 cookies set per reply, a cap of 25 forces older cookies out by round three.
    limits.maxCookies = 25;
    CurlTransport transport(limits);
    // Seven requests, so that the seventh carries what the sixth reply set.
    for (int round = 1; round <= Replies + 1; ++round) {
        const QByteArray body =
            "xM48=pf6w29qe&cmd=get_akt&p1=" + QByteArray::number(round) + "&p2=0";
        const auto delivery = start(transport, this, source.url(), body);
        QVERIFY(delivery);
        QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), 15000);
        QCOMPARE(int(delivery->result->outcome), int(RestResult::Outcome::Completed));
    }

    // The last request carries the 25 cookies set last: the session cookie,
    // the whole of rounds 6 and 5 and the last four of round 4.
    QSet<QByteArray> expected = {"sitzung"};
    for (int round = 4; round <= Replies; ++round) {
        // Round 4 keeps only its last four cookies, indexes 6 to 9, since 10 minus 4 is 6.
        for (int i = round == 4 ? 6 : 0; i < PerReply; ++i)
            expected.insert("k" + QByteArray::number(round) + "_" + QByteArray::number(i));
    }
    QSet<QByteArray> sent;
    // The Cookie header reads "a=x; b=y"; split on ';', trimmed, and the name before '=' kept.
    for (const QByteArray& cookie : source.requests().constLast().header("Cookie").split(';'))
        sent.insert(cookie.trimmed().split('=').constFirst());
    QCOMPARE(sent, expected);
}

void TestCurlTransport::timeLimits_data()
{
    QTest::addColumn<RawSource::Script>("script");
    QTest::addColumn<CurlTransport::Limits>("limits");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ";

    // minMs and maxMs bound how long the exchange may take; default Limits must give up after 6000
    // ms without data.
    QTest::addRow("silent source, default 6000 ms")
        << RawSource::silent() << CurlTransport::Limits{} << false
        << failedPrefix + u"Zeitüberschreitung, seit 6000 ms keine Daten"_s << 6000 << 8000;
    QTest::addRow("silent after the head")
        << RawSource::Script{{{0, head + "10\r\n\r\n12345"}}, RawSource::Ending::Hold}
        << shortLimits(1500, 20000) << false
        << failedPrefix + u"Zeitüberschreitung, seit 1500 ms keine Daten"_s << 1500 << 3000;
    // Each 700 ms step stays under the 1500 ms inactivity limit, so the exchange lasts past 2500
    // ms in total and still completes.
    QTest::addRow("drip-fed body outlasts the inactivity limit")
        << RawSource::drip(head + "4\r\n\r\n", "abcd", 700) << shortLimits(1500, 20000) << true
        << u"abcd"_s << 2500 << 6000;
    // Twenty bytes at that pace outlast the 3500 ms total cap, so the exchange fails between 3500
    // and 5000 ms.
    QTest::addRow("drip-fed body cut by the cap")
        << RawSource::drip(head + "20\r\n\r\n", "01234567890123456789", 700)
        << shortLimits(1500, 3500) << false
        << failedPrefix + u"Zeitüberschreitung, Austausch nach 3500 ms nicht beendet"_s << 3500
        << 5000;
}

void TestCurlTransport::timeLimits()
{
    QFETCH(RawSource::Script, script);
    QFETCH(CurlTransport::Limits, limits);
    QFETCH(bool, completed);
    QFETCH(QString, text);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    RawSource source(script);
    CurlTransport transport(limits);
    const auto delivery = start(transport, this, source.url());
    QVERIFY(delivery);
    // The wait is longer than maxMs so a late result still arrives and the bounds below report the
    // actual time.
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), maxMs + 5000);
    verifyResult(*delivery->result, completed, text, false);
    // The lower bound is exact, while the upper bound passes through scaledMs.
    QVERIFY2(delivery->elapsedMs >= minMs && delivery->elapsedMs < scaledMs(maxMs),
             qPrintable(u"took %1 ms"_s.arg(delivery->elapsedMs)));
}

void TestCurlTransport::postWhileInFlightIsRefused()
{
    FakeSource source;
    FakeReply slow = FakeReply::json("{\"langsam\":1}");
    // A 300 ms delay keeps the first exchange in flight while the second post is tried.
    slow.delayMs = 300;
    source.setReply(slow);
    CurlTransport transport;

    const auto first = start(transport, this, source.url());
    QVERIFY(first);
    QVERIFY(transport.inFlight());
    bool secondRan = false;
    const QString refused = transport.post({source.url(), requestBody(u"get_akt"_s)}, this,
                                           [&secondRan](const RestResult&) { secondRan = true; });
    // A refused post returns its reason at once, and its handler must never run.
    QVERIFY(!refused.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(first->result.has_value(), 15000);
    QVERIFY(!transport.inFlight());
    // Runs any queued events, so a wrongly queued second handler would have set secondRan by now.
    QCoreApplication::processEvents();
    QCOMPARE(first->calls, 1);
    QVERIFY(!secondRan);
    QCOMPARE(source.requestCount(), 1);
    QCOMPARE(source.requests().constFirst().formField("cmd"), QByteArray("get_name"));
}

void TestCurlTransport::destructionWhileInFlight_data()
{
    QTest::addColumn<bool>("silent");

    QTest::addRow("source never answers") << true;
    QTest::addRow("reply already received") << false;
}

void TestCurlTransport::destructionWhileInFlight()
{
    QFETCH(bool, silent);

    RawSource source(silent ? RawSource::silent()
                            : RawSource::reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"));
    // Held in a unique_ptr so the test can destroy the transport in the middle of an exchange.
    auto transport = std::make_unique<CurlTransport>();
    auto queued = std::make_shared<QSemaphore>();
    // The observer releases the semaphore when the transport has queued a result for its handler.
    transport->setResultQueuedObserverForTests([queued] { queued->release(); });
    const auto delivery = start(*transport, this, source.url());
    QVERIFY(delivery);
    // The request has reached the source before the transport is destroyed.
    QVERIFY(source.waitForRequests(1));
    // With a reply, the result waits in the event loop when the transport
    // goes; it must be dropped all the same.
    if (!silent)
        QVERIFY(queued->tryAcquire(1, 10000));
    else
        QVERIFY(!queued->tryAcquire());

    QElapsedTimer clock;
    clock.start();
    transport.reset();
    // Destruction must return within scaledMs(1000), even while the source stays silent.
    QVERIFY2(clock.elapsed() < scaledMs(1000), qPrintable(u"took %1 ms"_s.arg(clock.elapsed())));

    // Delivers whatever was posted before; a call count of 0 shows the queued result was dropped.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(delivery->calls, 0);
}

void TestCurlTransport::destroyedByItsOwnHandler()
{
    FakeSource source;
    auto transport = std::make_unique<CurlTransport>();
    bool ran = false;
    const QString refused =
        transport->post({source.url(), requestBody(u"get_name"_s)}, this,
                        [&transport, &ran](const RestResult& result) {
                            // The handler destroys the transport that is running it; the test
                            // passes only if this completes and ran is set.
                            transport.reset();
                            ran = result.outcome == RestResult::Outcome::Completed;
                        });
    QVERIFY(refused.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(ran, 15000);
    QVERIFY(!transport);
}

void TestCurlTransport::destructionDuringHangingNameLookup()
{
    const QString why = useLoopbackNameServer();
    if (!why.isEmpty())
        QSKIP(qPrintable(u"name lookups cannot be kept on loopback: "_s + why));
    SilentNameServer nameServer;
    QVERIFY(nameServer.isListening());

    auto transport = std::make_unique<CurlTransport>();
    const auto delivery = start(*transport, this, u"http://kvr-haengt.example:1987"_s);
    QVERIFY(delivery);
    // The lookup is now stuck at the silent server, which is the state destruction must cope with.
    QVERIFY(nameServer.waitForQuery());

    // A closing program must not wait for the name server.
    QElapsedTimer clock;
    clock.start();
    transport.reset();
    QVERIFY2(clock.elapsed() < scaledMs(1000), qPrintable(u"took %1 ms"_s.arg(clock.elapsed())));

    // Any result posted during destruction would run here; none may reach the handler.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(delivery->calls, 0);
}

KVR_TEST_GUILESS_MAIN(TestCurlTransport)
#include "tst_curltransport.moc"
