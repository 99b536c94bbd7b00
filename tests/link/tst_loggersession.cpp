// The session without a window: a poll from the timer's tick to the readings
// in the state, over real exchanges with a source on 127.0.0.1, and what its
// signals say and in which order.
#include "fakesource.h"
#include "recordedreplies.h"
#include "testmain.h"

#include "link/curltransport.h"
#include "link/loggersession.h"
#include "link/valuesreply.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the session said, in order.
struct SessionLog
{
    explicit SessionLog(LoggerSession& session)
    {
        QObject::connect(&session, &LoggerSession::projectRequested, &session,
                         [this] { said << u"projectRequested"_s; });
        QObject::connect(&session, &LoggerSession::projectChanged, &session,
                         [this] { said << u"projectChanged"_s; });
        QObject::connect(&session, &LoggerSession::readingsArrived, &session,
                         [this](const ValueReadings&) { said << u"readingsArrived"_s; });
        QObject::connect(&session, &LoggerSession::offline, &session,
                         [this] { said << u"offline"_s; });
        QObject::connect(&session, &LoggerSession::failed, &session,
                         [this](const QString& message) { said << u"failed: "_s + message; });
    }
    QStringList said;
};

struct SessionAt
{
    explicit SessionAt(const QString& url)
        : session(std::make_unique<CurlTransport>())
        , log(session)
    {
        session.setUtcOffsetFunction([](qint64) { return 3600; });
        session.reset();
        session.state().URL = url;
    }
    LoggerSession session;
    SessionLog log;
};

} // namespace

class tst_LoggerSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pollFromTickToReadings();
    void failuresAreTold_data();
    void failuresAreTold();
    void addressChangedWhileAsking();
};

void tst_LoggerSession::pollFromTickToReadings()
{
    const QByteArray project = recordedReplyBytes(u"project-64.json"_s);
    const QByteArray values = recordedReplyBytes(u"values-64.json"_s);
    QVERIFY(!project.isEmpty() && !values.isEmpty());
    FakeSource source([=](const RecordedRequest& r) {
        return FakeReply::json(r.formField("cmd") == "get_name" ? project : values);
    });
    SessionAt s(source.url());

    // The first tick asks for the project; its reply brings the groups, and
    // the values request follows by itself.
    s.session.tick(true);
    QTRY_COMPARE(s.log.said.size(), 3);
    QCOMPARE(s.log.said,
             QStringList({u"projectRequested"_s, u"projectChanged"_s, u"readingsArrived"_s}));
    const MeasurementState& state = s.session.state();
    QVERIFY(state.ProjektGueltig);
    QVERIFY(state.Ndisp > 0);
    QCOMPARE(state.Nabfrage, 1);
    QVERIFY(state.tdWerte > 0);
    QCOMPARE(source.requests().at(0).formField("cmd"), "get_name");
    QCOMPARE(source.requests().at(1).formField("cmd"), "get_akt");

    // Off the data screen the cycle rests; on it the next tick asks again.
    s.session.tick(false);
    QTest::qWait(200);
    QCOMPARE(source.requestCount(), 2);
    for (int i = 0; i < 5 && source.requestCount() < 3; ++i)
        s.session.tick(true);
    QTRY_COMPARE(s.log.said.size(), 4);
    QCOMPARE(s.log.said.last(), u"readingsArrived"_s);
    QCOMPARE(state.Nabfrage, 2);
}

void tst_LoggerSession::failuresAreTold_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    QTest::addRow("server error") << 503 << QByteArray("{}") << u"HTTP/1.1 503"_s;
    QTest::addRow("no JSON") << 200 << QByteArray("<html>") << QString();
    QTest::addRow("no project") << 200 << QByteArray("{\"x\":1}") << QString();
}

void tst_LoggerSession::failuresAreTold()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    FakeSource source;
    source.setReply(FakeReply::json(body, status));
    SessionAt s(source.url());

    // A new address: the old header is stale at once.
    s.session.ask(true);
    QTRY_COMPARE(s.log.said.size(), 3);
    QCOMPARE(s.log.said.mid(0, 2), QStringList({u"offline"_s, u"projectRequested"_s}));
    QVERIFY2(s.log.said.at(2).startsWith(u"failed: "_s + message), qPrintable(s.log.said.at(2)));
    QVERIFY(!s.session.state().ProjektGueltig);
    QCOMPARE(s.session.state().Ndisp, 0);
    QCOMPARE(s.session.state().Nfehler, 1);
    QCOMPARE(source.requestCount(), 1);
}

void tst_LoggerSession::addressChangedWhileAsking()
{
    // The first source answers late; the user meanwhile names the second.
    const QByteArray project = recordedReplyBytes(u"project-64.json"_s);
    const QByteArray values = recordedReplyBytes(u"values-64.json"_s);
    FakeSource slow([=](const RecordedRequest&) {
        FakeReply reply = FakeReply::json(project);
        reply.delayMs = 300;
        return reply;
    });
    FakeSource second([=](const RecordedRequest& r) {
        return FakeReply::json(r.formField("cmd") == "get_name" ? project : values);
    });
    SessionAt s(slow.url());

    s.session.ask(true);
    QVERIFY(slow.waitForRequests(1));
    s.session.state().URL = second.url();

    // The old source's description is never announced: the session asks the
    // new one and announces only its project.
    QTRY_VERIFY(s.log.said.contains(u"readingsArrived"_s));
    QCOMPARE(s.log.said, QStringList({u"offline"_s, u"projectRequested"_s, u"projectRequested"_s,
                                      u"projectChanged"_s, u"readingsArrived"_s}));
    QCOMPARE(second.requests().at(0).formField("cmd"), "get_name");
    QCOMPARE(s.session.state().ProjektUrl, second.url());
}

KVR_TEST_MAIN(tst_LoggerSession)
#include "tst_loggersession.moc"
