// The logger simulator, served in-process on a free loopback port and asked
// through the real transport.
#include "loggersim.h"
#include "testmain.h"

#include "link/curltransport.h"
#include "link/formbody.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Builds a form body from a code and a command of the test's choosing, with p1 and p2 fixed at
// "0", so a request can carry a code or command that the simulator should turn away.
QByteArray formWith(const QString& code, const QString& cmd)
{
    return encodeForm({{u"xM48"_s, code}, {u"cmd"_s, cmd}, {u"p1"_s, u"0"_s}, {u"p2"_s, u"0"_s}});
}

// Port 0 lets the simulator take whatever loopback port is free, so rows never clash over a fixed
// port. The tests read the address back from sim.url() only after start() has succeeded.
LoggerSimOptions onFreePort(int channels = 12)
{
    LoggerSimOptions options;
    options.port = 0;
    options.channels = channels;
    return options;
}

} // namespace

// Each private slot with a _data partner runs once per row. All exchanges go through the one
// m_transport member.
class TestLoggerSim : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void faults_data();
    void faults();
    void valuesDrift_data();
    void valuesDrift();
    void arguments_data();
    void arguments();

private:
    std::optional<RestResult> exchange(const QString& url, const QByteArray& body);
    CurlTransport m_transport;
};

// Returns nullopt in two cases: the transport refuses the request, or no reply arrives within 15
// seconds. The callback writes into heap storage held by a shared_ptr, so a callback that runs
// after a timeout still writes to live memory and not to this returned stack frame.
std::optional<RestResult> TestLoggerSim::exchange(const QString& url, const QByteArray& body)
{
    auto result = std::make_shared<std::optional<RestResult>>();
    // post returns a refusal text. An empty text means the request went out and the callback will
    // deliver the result.
    const QString refused =
        m_transport.post({url, body}, this, [result](const RestResult& r) { *result = r; });
    if (!refused.isEmpty())
        return std::nullopt;
    // qWaitFor keeps processing events while it waits, which lets the reply reach the callback on
    // this thread.
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 15000))
        return std::nullopt;
    return *result;
}

void TestLoggerSim::replies_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("script");

    // The device rows differ only in channel count. The script row also checks that the simulator
    // serves under the evaluation script's path.
    QTest::addRow("device, 12 channels") << 12 << false;
    QTest::addRow("device, 64 channels") << 64 << false;
    QTest::addRow("evaluation script, 3 channels") << 3 << true;
}

void TestLoggerSim::replies()
{
    QFETCH(int, channels);
    QFETCH(bool, script);

    LoggerSimOptions options = onFreePort(channels);
    options.script = script;
    LoggerSim sim(options);
    std::string error;
    // On failure, start() explains why in error, and QVERIFY2 shows that text with the failed
    // check.
    QVERIFY2(sim.start(error), error.c_str());
    const QString url = QString::fromStdString(sim.url());
    // The URL ends in /ausw_r.php exactly when the script option is set. A device URL must not end
    // that way.
    QCOMPARE(url.endsWith(u"/ausw_r.php"_s), script);

    // A refused code still counts as a completed exchange that carries status 403, not as a
    // transport failure.
    const auto forbidden = exchange(url, formWith(u"falsch00"_s, u"get_name"_s));
    QVERIFY(forbidden);
    QCOMPARE(int(forbidden->outcome), int(RestResult::Outcome::Completed));
    QCOMPARE(forbidden->status, 403);

    // An accepted code with a command the simulator does not know gets status 400.
    const auto unknown = exchange(url, formWith(u"pf6w29qe"_s, u"get_alles"_s));
    QVERIFY(unknown);
    QCOMPARE(unknown->status, 400);

    const auto project = exchange(url, requestBody(u"get_name"_s));
    QVERIFY(project);
    QCOMPARE(project->status, 200);
    QJsonParseError parseError;
    const QJsonObject p = QJsonDocument::fromJson(project->body, &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QCOMPARE(p.value(u"projekt"_s).toString(), u"Heizung Musterhaus"_s);
    QCOMPARE(p.value(u"messung"_s).toString(), u"Winterbetrieb"_s);
    QCOMPARE(p.value(u"geraet"_s).toString(), u"Kalvoran KVR-4"_s);
    const QJsonArray names = p.value(u"name"_s).toArray();
    const QJsonArray units = p.value(u"einheit"_s).toArray();
    const QJsonArray groups = p.value(u"gruppe"_s).toArray();
    // The three arrays hold one element per channel, so all of them must match the row's channel
    // count.
    QCOMPARE(names.size(), channels);
    QCOMPARE(units.size(), channels);
    QCOMPARE(groups.size(), channels);
    QCOMPARE(names.at(1).toString(), u"Rücklauf"_s);
    QCOMPARE(units.at(0).toString(), u"°C"_s);
    // Only rows with at least 12 channels check element 3. The 3-channel row has no element 3.
    if (channels >= 12)
        QCOMPARE(groups.at(3).toString(), u"Kessel;1"_s);

    const auto values = exchange(url, requestBody(u"get_akt"_s));
    QVERIFY(values);
    QCOMPARE(values->status, 200);
    const QJsonObject v = QJsonDocument::fromJson(values->body, &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // The default of -1 makes a missing or non-numeric tidx fail the comparison instead of passing
    // as 0.
    QCOMPARE(v.value(u"tidx"_s).toInt(-1), 0);
    const QJsonArray aktwerte = v.value(u"aktwerte"_s).toArray();
    // aktwerte has one more element than there are channels. Element 0 is the time stamp in
    // seconds, and each channel value follows it.
    QCOMPARE(aktwerte.size(), channels + 1);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // The time stamp must lie within 10 seconds of this machine's clock, which allows for slow
    // runs.
    QVERIFY(qAbs(aktwerte.at(0).toDouble() - now) < 10);
    for (const QJsonValue value : aktwerte)
        QVERIFY(value.isDouble());
}

void TestLoggerSim::faults_data()
{
    QTest::addColumn<LoggerSimOptions>("options");
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<bool>("secondFails");
    QTest::addColumn<QString>("failure"); // message, or its beginning when it ends with ": "

    // Each option set changes a single fault and leaves the other settings at the free-port
    // defaults.
    LoggerSimOptions status = onFreePort();
    status.status = 503;
    LoggerSimOptions drop = onFreePort();
    drop.drop = true;
    LoggerSimOptions everySecond = onFreePort();
    everySecond.failEvery = 2;
    LoggerSimOptions nonJson = onFreePort();
    nonJson.nonJson = true;

    // A fixed 503 status fails both requests, and the status line is the whole message.
    QTest::addRow("status 503") << status << true << true << u"HTTP/1.1 503 Service Unavailable"_s;
    // A dropped connection fails both requests. Only the message's prefix is fixed, because the
    // rest varies, so the failure ends with ": " to select a prefix match.
    QTest::addRow("hang-up") << drop << true << true << u"REST-Anforderung fehlgeschlagen: "_s;
    // With failEvery at 2, the first request succeeds and the second fails with the 503 status
    // line.
    QTest::addRow("every second request")
        << everySecond << false << true << u"HTTP/1.1 503 Service Unavailable"_s;
    // Both requests complete but the body is not JSON. The failure column stays empty because no
    // request fails.
    QTest::addRow("HTML instead of JSON") << nonJson << false << false << QString();
}

void TestLoggerSim::faults()
{
    QFETCH(LoggerSimOptions, options);
    QFETCH(bool, firstFails);
    QFETCH(bool, secondFails);
    QFETCH(QString, failure);

    LoggerSim sim(options);
    std::string error;
    QVERIFY2(sim.start(error), error.c_str());
    const QString url = QString::fromStdString(sim.url());

    // Two requests per row, each checked against its own flag. The order matters for failEvery,
    // which counts requests.
    for (const bool fails : {firstFails, secondFails}) {
        const auto result = exchange(url, requestBody(u"get_akt"_s));
        QVERIFY(result);
        if (!fails) {
            QCOMPARE(int(result->outcome), int(RestResult::Outcome::Completed));
            // fromJson returns a null document for a body that is not JSON. This tells the nonJson
            // row apart from the normal replies.
            const bool isJson = !QJsonDocument::fromJson(result->body).isNull();
            QCOMPARE(isJson, !options.nonJson);
            continue;
        }
        QCOMPARE(int(result->outcome), int(RestResult::Outcome::Failed));
        if (failure.endsWith(u": "_s))
            QVERIFY2(result->message.startsWith(failure), qPrintable(result->message));
        else
            QCOMPARE(result->message, failure);
    }
}

void TestLoggerSim::valuesDrift_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("steady");

    QTest::addRow("drifting") << QStringList() << false;
    QTest::addRow("steady") << QStringList{u"--steady"_s} << true;
}

void TestLoggerSim::valuesDrift()
{
    // Two polls two seconds apart. Drifting, every value moves a little, some
    // visibly up and some visibly down, so the trend arrows have something to
    // show; steady, no value moves. The time stamp moves either way.
    QFETCH(QStringList, arguments);
    QFETCH(bool, steady);

    // The options come from parseLoggerSimArgs as on a command line, with 24 channels plus the
    // row's flag. No server is started, because valuesReply is called directly.
    std::vector<std::string> args{"--channels", "24"};
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    LoggerSimOptions options;
    std::string message;
    bool help = false;
    QVERIFY2(parseLoggerSimArgs(args, options, message, help), message.c_str());
    LoggerSim sim(options);
    // A fixed base time keeps the drift independent of the clock. The two replies at t + 60 and t
    // + 62 are exactly two seconds apart.
    const double t = 1'700'000'000.0;
    const auto parse = [](const std::string& text) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(text))
            .object()
            .value(u"aktwerte"_s)
            .toArray();
    };
    const QJsonArray before = parse(sim.valuesReply(t + 60));
    const QJsonArray after = parse(sim.valuesReply(t + 62));
    // 25 elements: the time stamp plus 24 channels.
    QCOMPARE(before.size(), 25);
    QCOMPARE(after.at(0).toDouble() - before.at(0).toDouble(), 2.0);
    bool rising = false;
    bool falling = false;
    int moved = 0;
    QSet<double> readings;
    for (qsizetype i = 1; i < before.size(); ++i) {
        const double change = after.at(i).toDouble() - before.at(i).toDouble();
        // Over two seconds no channel may move by more than 2.5 in either direction.
        QVERIFY2(qAbs(change) <= 2.5, qPrintable(u"channel %1 moved by %2"_s.arg(i).arg(change)));
        // A change of at least 0.05 counts as visibly rising, and one of at most -0.05 as visibly
        // falling.
        rising = rising || change >= 0.05;
        falling = falling || change <= -0.05;
        moved += change != 0 ? 1 : 0;
        readings.insert(before.at(i).toDouble());
    }
    // Steady readings still differ from channel to channel.
    QVERIFY(readings.size() > 12);
    QCOMPARE(rising, !steady);
    QCOMPARE(falling, !steady);
    // Steady means that not a single channel changed, not merely that every change stayed below
    // 0.05.
    QCOMPARE(moved == 0, steady);
}

void TestLoggerSim::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("defaults") << QStringList() << true;
    // Every option at once, accepted in both the "--port=0" form and the separate-value form.
    QTest::addRow("everything") << QStringList{u"--address"_s,  u"::1"_s,          u"--port=0"_s,
                                               u"--channels"_s, u"64"_s,           u"--script"_s,
                                               u"--steady"_s,   u"--delay-ms"_s,   u"100"_s,
                                               u"--status"_s,   u"500"_s,          u"--non-json"_s,
                                               u"--drop"_s,     u"--fail-every"_s, u"3"_s}
                                << true;
    QTest::addRow("localhost") << QStringList{u"--address"_s, u"localhost"_s} << true;
    QTest::addRow("other loopback address") << QStringList{u"--address=127.0.0.2"_s} << true;
    QTest::addRow("device network refused")
        << QStringList{u"--address"_s, u"192.168.4.1"_s} << false;
    QTest::addRow("any address refused") << QStringList{u"--address"_s, u"0.0.0.0"_s} << false;
    QTest::addRow("host name refused") << QStringList{u"--address"_s, u"example.org"_s} << false;
    // 65 channels are refused, while 64 pass in the "everything" row.
    QTest::addRow("65 channels") << QStringList{u"--channels"_s, u"65"_s} << false;
    QTest::addRow("missing value") << QStringList{u"--port"_s} << false;
    QTest::addRow("unknown option") << QStringList{u"--laut"_s} << false;
}

void TestLoggerSim::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);

    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    LoggerSimOptions options;
    std::string message;
    bool help = false;
    // message is empty exactly when the arguments are accepted. Every refusal must explain itself,
    // and the defaults say nothing.
    QCOMPARE(parseLoggerSimArgs(args, options, message, help), accepted);
    QCOMPARE(message.empty(), accepted);
}

// Runs the tests without a GUI application object.
KVR_TEST_GUILESS_MAIN(TestLoggerSim)
#include "tst_loggersim.moc"
