// A measuring source on 127.0.0.1 for end-to-end tests: a cpp-httplib server
// on a thread of its own that records every request and answers each one
// with what the test's handler returns.
//
//     FakeSource source([](const RecordedRequest& r) {
//         return r.formField("cmd") == "get_name" ? FakeReply::json(project) :
//         FakeReply::json(values);
//     });
//     config: url = source.url()            // "http://127.0.0.1:<port>"
//     QTRY_VERIFY(source.requestCount() >= 2);
//     QCOMPARE(source.requests().at(0).target, "/");
//
// httplib always answers HTTP/1.1 with its own reason phrase; for another
// version or reason, a silent peer, a drip-fed or cut body use RawSource.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct RecordedRequest
{
    QByteArray method;  // "POST"
    QByteArray target;  // path and query as sent: "/", "/werte", "/ausw_r.php?x=1"
    HeaderList headers; // every header received, sorted by name (httplib keeps no order)
    QByteArray body;
    int clientPort = 0; // the client's end of the connection that carried the request

    // First value of a header, name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Value of a field of the form-encoded body, percent-decoded; empty when absent.
    QByteArray formField(const QByteArray& name) const;
};

struct FakeReply
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8"; // empty: no Content-Type
    QByteArray body;
    HeaderList headers; // further headers, e.g. {"Set-Cookie", "sid=1"}, {"Location", "/x"}
    int delayMs = 0;    // wait before answering; cut short when the source is destroyed
    bool drop = false;  // hang up without sending anything (after delayMs)

    static FakeReply json(const QByteArray& body, int status = 200);
    static FakeReply text(const QByteArray& contentType, const QByteArray& body, int status = 200);
    static FakeReply redirect(const QByteArray& location, int status = 302);
    static FakeReply dropped(int delayMs = 0);
};

class FakeSource
{
public:
    // Runs on a server thread, possibly on several at once: capture by value
    // or guard what it shares with the test.
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    // Without a handler every request gets 200 with the JSON text "{}".
    explicit FakeSource(Handler handler = {});
    ~FakeSource(); // stops the server and joins its threads
    FakeSource(const FakeSource&) = delete;
    FakeSource& operator=(const FakeSource&) = delete;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path` ("" or "/werte").
    QString url(const QString& path = QString()) const;

    void setHandler(Handler handler);
    void setReply(const FakeReply& reply); // the same reply to every request

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    // Blocks the calling thread (no event processing) until `count` requests
    // have been recorded; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
