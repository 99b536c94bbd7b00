// Real exchanges of the libcurl transport against sources on 127.0.0.1.
#include "fakesource.h"
#include "rawsource.h"

#include "link/curltransport.h"
#include "link/formbody.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(RawSource::Script)
Q_DECLARE_METATYPE(CurlTransport::Limits)

namespace {

const QString failedPrefix = u"REST-Anforderung fehlgeschlagen: "_s;

// What the handler of one exchange saw.
struct Delivery
{
    std::optional<RestResult> result;
    int calls = 0;
    bool inFlightDuringHandler = true;
    qint64 elapsedMs = 0;
};

// Starts one exchange and returns its record, shared so that a late handler
// never writes into a finished test.
std::shared_ptr<Delivery> start(CurlTransport& transport, QObject* context, const QString& url,
                                const QByteArray& body = requestBody(u"get_name"_s))
{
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
    if (!refused.isEmpty())
        qWarning("post refused: %s", qPrintable(refused));
    return refused.isEmpty() ? delivery : nullptr;
}

void verifyResult(const RestResult& result, bool completed, const QString& text, bool prefixOnly)
{
    if (completed) {
        QCOMPARE(result.message, QString());
        QCOMPARE(int(result.outcome), int(RestResult::Outcome::Completed));
        QCOMPARE(result.content, text);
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
    void redirect_data();
    void redirect();
    void redirectLoopStopsAfterTen();
    void cookiesAndChainedPost();
    void timeLimits_data();
    void timeLimits();
    void postWhileInFlightIsRefused();
    void destructionWhileInFlight_data();
    void destructionWhileInFlight();
    void destroyedByItsOwnHandler();
};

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
    QCOMPARE(request.body, "xM48=pf6w29qe&cmd=" + cmd.toLatin1() + "&p1=0&p2=0");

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

    const QByteArray mib(1024 * 1024, 'x');

    QTest::addRow("200 JSON in UTF-8") << FakeReply::json("{\"einheit\":[\"°C\"]}") << true
                                       << u"{\"einheit\":[\"°C\"]}"_s << false;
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
        << failedPrefix + u"Antwort größer als 1 MiB"_s << false;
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
    if (!text.startsWith(failedPrefix))
        QCOMPARE(delivery->result->status, reply.status);
    QVERIFY(!delivery->inFlightDuringHandler);
}

void TestCurlTransport::replyFromRawPeer_data()
{
    QTest::addColumn<RawSource::Script>("script");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prefixOnly");

    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

    QTest::addRow("HTTP/1.0 server error")
        << RawSource::reply("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
        << false << u"HTTP/1.0 500 Internal Server Error"_s << false;
    QTest::addRow("own reason phrase")
        << RawSource::reply("HTTP/1.1 502 Umrichter antwortet nicht\r\nContent-Length: 0\r\n\r\n")
        << false << u"HTTP/1.1 502 Umrichter antwortet nicht"_s << false;
    QTest::addRow("no reason phrase")
        << RawSource::reply("HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n") << false
        << u"HTTP/1.1 503 "_s << false;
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
    QTest::addRow("unannounced body over 1 MiB")
        << RawSource::reply("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(2 * 1024 * 1024, 'x')) << false
        << failedPrefix + u"Antwort größer als 1 MiB"_s << false;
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

    quint16 closedPort = 0;
    {
        // A port that was free a moment ago and has no listener now.
        RawSource probe(RawSource::silent());
        QVERIFY(probe.isListening());
        closedPort = probe.port();
    }
    QTest::addRow("connection refused") << u"http://127.0.0.1:%1"_s.arg(closedPort);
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
    verifyResult(*delivery->result, false, failedPrefix, true);
}

void TestCurlTransport::redirect_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QByteArray>("methodAtTarget");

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
        QCOMPARE(source.requestCount(), 1);
        return;
    }
    verifyResult(*delivery->result, true, u"{\"ziel\":true}"_s, false);
    QCOMPARE(delivery->result->status, 200);
    const QList<RecordedRequest> requests = source.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).target, QByteArray("/ziel"));
    QCOMPARE(requests.at(1).method, methodAtTarget);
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
    QCOMPARE(source.requestCount(), 11); // the first request and ten redirects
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
                           QVERIFY(!transport.inFlight());
                           *second = start(transport, this, url, requestBody(u"get_akt"_s));
                       });
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QTRY_VERIFY_WITH_TIMEOUT(*second && (*second)->result.has_value(), 15000);
    QCOMPARE(int((*second)->result->outcome), int(RestResult::Outcome::Completed));

    const QList<RecordedRequest> requests = source.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests.at(0).hasHeader("Cookie"));
    QCOMPARE(requests.at(1).header("Cookie"), QByteArray("sitzung=abc123"));
    QCOMPARE(requests.at(1).formField("cmd"), QByteArray("get_akt"));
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

    QTest::addRow("silent source, default 6000 ms")
        << RawSource::silent() << CurlTransport::Limits{} << false
        << failedPrefix + u"Zeitüberschreitung, seit 6000 ms keine Daten"_s << 6000 << 8000;
    QTest::addRow("silent after the head")
        << RawSource::Script{{{0, head + "10\r\n\r\n12345"}}, RawSource::Ending::Hold}
        << shortLimits(1500, 20000) << false
        << failedPrefix + u"Zeitüberschreitung, seit 1500 ms keine Daten"_s << 1500 << 3000;
    QTest::addRow("drip-fed body outlasts the inactivity limit")
        << RawSource::drip(head + "4\r\n\r\n", "abcd", 700) << shortLimits(1500, 20000) << true
        << u"abcd"_s << 2500 << 6000;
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
    QTRY_VERIFY_WITH_TIMEOUT(delivery->result.has_value(), maxMs + 5000);
    verifyResult(*delivery->result, completed, text, false);
    QVERIFY2(delivery->elapsedMs >= minMs && delivery->elapsedMs < maxMs,
             qPrintable(u"took %1 ms"_s.arg(delivery->elapsedMs)));
}

void TestCurlTransport::postWhileInFlightIsRefused()
{
    FakeSource source;
    FakeReply slow = FakeReply::json("{\"langsam\":1}");
    slow.delayMs = 300;
    source.setReply(slow);
    CurlTransport transport;

    const auto first = start(transport, this, source.url());
    QVERIFY(first);
    QVERIFY(transport.inFlight());
    bool secondRan = false;
    const QString refused = transport.post({source.url(), requestBody(u"get_akt"_s)}, this,
                                           [&secondRan](const RestResult&) { secondRan = true; });
    QVERIFY(!refused.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(first->result.has_value(), 15000);
    QVERIFY(!transport.inFlight());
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
    auto transport = std::make_unique<CurlTransport>();
    const auto delivery = start(*transport, this, source.url());
    QVERIFY(delivery);
    QVERIFY(source.waitForRequests(1));
    if (!silent) {
        // Gives the worker time to queue its result; it must be dropped all the same.
        QTest::qSleep(200);
    }

    QElapsedTimer clock;
    clock.start();
    transport.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(u"took %1 ms"_s.arg(clock.elapsed())));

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
                            transport.reset();
                            ran = result.outcome == RestResult::Outcome::Completed;
                        });
    QVERIFY(refused.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(ran, 15000);
    QVERIFY(!transport);
}

QTEST_GUILESS_MAIN(TestCurlTransport)
#include "tst_curltransport.moc"
