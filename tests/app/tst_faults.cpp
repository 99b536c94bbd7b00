// The real window on the real libcurl transport against sources that
// misbehave: refused connections, silence, drip-fed, cut and oversized
// bodies, server errors, error pages, redirect traps and odd encodings.
// Each case starts from a loaded project, lets the source fail, and checks
// what the user sees, the rate of asking, the reply log, the configuration
// file, that the window never stops reacting, and that no two exchanges are
// ever open at once; then the source recovers.
#include "exchangewatch.h"
#include "fakesource.h"
#include "heartbeat.h"
#include "heldtimer.h"
#include "loopbacksim.h"
#include "rawsource.h"
#include "temphome.h"
#include "testmain.h"
#include "timelimits.h"

#include "app/davirarmainform.h"
#include "link/curltransport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

enum class Fault {
    Refused,
    Silent,
    HangUp,
    DripInTime,
    DripTooLong,
    ResetMidBody,
    ShortBody,
    Storm503,
    Page404,
    NonJson,
    Huge,
    RedirectLoop,
    RedirectFtp,
    UnknownCharset,
    InvalidUtf8,
};

// What the fault does to one kind of request.
enum class Effect {
    Fails,    // a failure: logged, counted, the next request re-reads the project
    Succeeds, // the reply is used
    NoValues, // a values reply without values: nothing shown, but a success
    Untried,  // the source cannot answer this request sensibly; not asked
};

namespace {

// The exchange limits are cut down from 6 s and 30 s so that a silent or
// crawling source costs seconds, not minutes; the rules are the same.
constexpr int InactivityMs = 1500;
constexpr int TotalMs = 4000;

// The machine running the tests may be busy with builds.
constexpr int Patience = 20000;
// Longest stretch the event loop may stand still; an exchange that blocked
// it would take at least the inactivity limit, so slower builds get more
// time but never that much.
const qint64 MaxStallMs = std::min<qint64>(scaledMs(1000), InactivityMs - 100);

const QString Failed = u"REST-Anforderung fehlgeschlagen: "_s;
const QString Storm = u"HTTP/1.1 503 Service Unavailable"_s;
const QByteArray ValuesReply = R"({"tidx":0,"aktwerte":[1700000000,12.5,13.5,14.5]})";

// The error page of the logger simulator.
QString simulatorPage(const QString& title)
{
    return u"<!DOCTYPE html>\n<html><head><title>%1</title></head><body><h1>%1</h1>"
           u"<p>kvr-logger-sim</p></body></html>\n"_s.arg(title);
}

QByteArray rawHead(qsizetype contentLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(contentLength) + "\r\n\r\n";
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<LoggerSim> startSim(LoggerSimOptions options)
{
    options.channels = 3;
    return startLoopbackSim(options);
}

enum class Source { Good, Storm, Fault };

// The sources of one case, the relay in front of them and the window behind it.
struct Rig
{
    explicit Rig(Fault fault)
        : good(startSim({}))
        , storm(startSim([] {
            LoggerSimOptions o;
            o.status = 503;
            return o;
        }()))
    {
        const QByteArray project = QByteArray::fromStdString(good->projectReply());
        const auto sim = [](auto change) {
            LoggerSimOptions o;
            change(o);
            return startSim(o);
        };
        switch (fault) {
        case Fault::Refused:
            break;
        case Fault::Silent:
            raw = std::make_unique<RawSource>(RawSource::silent());
            break;
        case Fault::HangUp:
            faulty = sim([](LoggerSimOptions& o) { o.drop = true; });
            break;
        case Fault::DripInTime:
            raw = std::make_unique<RawSource>(
                RawSource::drip(rawHead(ValuesReply.size()), ValuesReply, 20));
            break;
        case Fault::DripTooLong: {
            // Each byte comes well within the inactivity limit; all of them never.
            const QByteArray body = QByteArray(400, ' ') + ValuesReply;
            raw = std::make_unique<RawSource>(RawSource::drip(rawHead(body.size()), body, 150));
            break;
        }
        case Fault::ResetMidBody:
            raw = std::make_unique<RawSource>(RawSource::Script{
                {{0, rawHead(ValuesReply.size()) + ValuesReply.left(12)}, {100, {}}},
                RawSource::Ending::Reset});
            break;
        case Fault::ShortBody:
            raw = std::make_unique<RawSource>(
                RawSource::reply(rawHead(ValuesReply.size() + 100) + ValuesReply));
            break;
        case Fault::Storm503:
            break; // the storm source itself
        case Fault::Page404:
            faulty = sim([](LoggerSimOptions& o) { o.status = 404; });
            break;
        case Fault::NonJson:
            faulty = sim([](LoggerSimOptions& o) { o.nonJson = true; });
            break;
        case Fault::Huge: {
            // Valid JSON: only its size is wrong.
            QByteArray body = ValuesReply;
            body.append(QByteArray(5 * 1024 * 1024 - body.size(), ' '));
            fake = std::make_unique<FakeSource>();
            fake->setReply(FakeReply::json(body));
            break;
        }
        case Fault::RedirectLoop:
            fake = std::make_unique<FakeSource>();
            fake->setReply(FakeReply::redirect("/"));
            break;
        case Fault::RedirectFtp:
            fake = std::make_unique<FakeSource>();
            fake->setReply(FakeReply::redirect("ftp://127.0.0.1:9/werte"));
            break;
        case Fault::UnknownCharset:
            fake = std::make_unique<FakeSource>([project](const RecordedRequest& r) {
                const QByteArray type = "text/html; charset=x-kvr-unbekannt";
                return FakeReply::text(type,
                                       r.formField("cmd") == "get_name" ? project : ValuesReply);
            });
            break;
        case Fault::InvalidUtf8: {
            // A "ü" in Latin-1 inside a reply that claims UTF-8.
            QByteArray latin = project;
            latin.replace("R\xC3\xBC"
                          "cklauf",
                          "R\xFC"
                          "cklauf");
            fake = std::make_unique<FakeSource>([latin](const RecordedRequest& r) {
                return FakeReply::text("text/html; charset=utf-8",
                                       r.formField("cmd") == "get_name" ? latin : ValuesReply);
            });
            break;
        }
        }
        if (fault == Fault::Storm503)
            faultPort = quint16(storm->port());
        else if (faulty)
            faultPort = quint16(faulty->port());
        else if (fake)
            faultPort = fake->port();
        else if (raw)
            faultPort = raw->port();
        watch.setUpstream(quint16(good->port()));
    }

    void use(Source source)
    {
        if (source == Source::Fault && faultPort == 0)
            watch.refuse();
        else
            watch.setUpstream(source == Source::Good    ? quint16(good->port())
                              : source == Source::Storm ? quint16(storm->port())
                                                        : faultPort);
    }

    void startWindow()
    {
        // No value history: the raw replies carry a fixed stamp years back,
        // whose note on the logger's clock would join the failures in the log.
        home.writeConfig(u"[cfg]\r\nurl=%1\r\nverlauf=0\r\n"_s.arg(watch.url()));
        CurlTransport::Limits limits;
        limits.inactivityMs = InactivityMs;
        limits.totalMs = TotalMs;
        w = std::make_unique<TDavirarMainForm>(std::make_unique<CurlTransport>(limits));
        holdPollTimer(*w); // the test ticks
        w->setUtcOffsetFunction([](qint64) { return 0; });
    }

    MeasurementState& state() { return w->state(); }
    QString log() const { return w->Memo1->toPlainText(); }

    TempHome home;
    std::unique_ptr<LoggerSim> good;
    std::unique_ptr<LoggerSim> storm;
    std::unique_ptr<LoggerSim> faulty;
    std::unique_ptr<FakeSource> fake;
    std::unique_ptr<RawSource> raw;
    quint16 faultPort = 0; // 0: refused
    ExchangeWatch watch;
    std::unique_ptr<TDavirarMainForm> w;
};

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { m_rig.reset(); } // the window goes before its home
    void faultThenRecovery_data();
    void faultThenRecovery();
    void asksDuringASlowExchangeWait();
    void watchSeesTwoExchangesAtOnce();

private:
    void loadFromGoodSource();
    void ask();
    void expectFailure(int count, const QString& message, bool exact);
    void expectValuesUsed();

    std::unique_ptr<Rig> m_rig;
    QString m_title;
    QString m_time;
    QByteArray m_config;
};

// Each case begins with a project and its values from a good source, then
// the source turns bad: first for the values request the tick sends, then
// for the project requests that follow every failure.
void TestFaults::faultThenRecovery_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Effect>("onValues");
    QTest::addColumn<Effect>("onProject");
    // Exact, or only the prefix of transport failures, whose cause and detail vary.
    QTest::addColumn<QString>("message");
    // Failures in a row before the source recovers, and how many of them
    // come from this fault; the storm of 503 replies brings slow faults up
    // to the count.
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("fromFault");
    // For faults the window reads through: the second channel's name.
    QTest::addColumn<QString>("name2");

    const auto fails = [](const char* name, Fault fault, const QString& message, int fromFault) {
        QTest::addRow("%s", name) << fault << Effect::Fails << Effect::Fails << message << 11
                                  << fromFault << QString();
    };
    fails("connection refused", Fault::Refused, Failed, 11);
    fails("accepts, never answers", Fault::Silent,
          Failed + u"Zeitüberschreitung, seit %1 ms keine Daten"_s.arg(InactivityMs), 2);
    fails("hangs up without a reply", Fault::HangUp, Failed, 11);
    fails("body drip-fed past the limit", Fault::DripTooLong,
          Failed + u"Zeitüberschreitung, Austausch nach %1 ms nicht beendet"_s.arg(TotalMs), 2);
    fails("connection reset mid-body", Fault::ResetMidBody, Failed, 11);
    fails("Content-Length beyond the body", Fault::ShortBody, Failed, 11);
    fails("body of 5 MiB", Fault::Huge, Failed + u"Antwort zu groß (mehr als 1 MiB)"_s, 11);
    fails("redirect loop", Fault::RedirectLoop, Failed, 11);
    fails("redirect to ftp", Fault::RedirectFtp, Failed, 11);
    QTest::addRow("storm of 20 times 503")
        << Fault::Storm503 << Effect::Fails << Effect::Fails << Storm << 20 << 20 << QString();

    // A page instead of JSON is a values reply without values, but no
    // project description.
    QTest::addRow("404 page") << Fault::Page404 << Effect::NoValues << Effect::Fails
                              << u"Verbindungsfehler:\r\n"_s + simulatorPage(u"Fehler 404"_s) << 11
                              << 10 << QString();
    QTest::addRow("page that is no JSON")
        << Fault::NonJson << Effect::NoValues << Effect::Fails
        << u"Verbindungsfehler:\r\n"_s + simulatorPage(u"Wartung"_s) << 11 << 10 << QString();

    QTest::addRow("body drip-fed in time") << Fault::DripInTime << Effect::Succeeds
                                           << Effect::Untried << QString() << 0 << 0 << QString();
    QTest::addRow("charset that does not exist")
        << Fault::UnknownCharset << Effect::Succeeds << Effect::Succeeds << QString() << 0 << 0
        << u"Rücklauf"_s;
    QTest::addRow("invalid UTF-8") << Fault::InvalidUtf8 << Effect::Succeeds << Effect::Succeeds
                                   << QString() << 0 << 0 << u"R\uFFFDcklauf"_s;
}

void TestFaults::faultThenRecovery()
{
    QFETCH(Fault, fault);
    QFETCH(Effect, onValues);
    QFETCH(Effect, onProject);
    QFETCH(QString, message);
    QFETCH(int, failures);
    QFETCH(int, fromFault);
    QFETCH(QString, name2);
    // Transport failures are checked by their prefix; libcurl words the cause.
    const bool exact = message != Failed;

#define STEP(call)                                                                                 \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

    m_rig = std::make_unique<Rig>(fault);
    Rig& rig = *m_rig;
    QVERIFY(rig.watch.isListening());
    STEP(loadFromGoodSource());
    const Heartbeat heartbeat;

    rig.use(Source::Fault);
    const qsizetype requestsBefore = rig.watch.commands().size();
    STEP(ask());
    int failed = 0;
    int faultFailures = 0;
    switch (onValues) {
    case Effect::Fails:
        STEP(expectFailure(++failed, message, exact));
        ++faultFailures;
        break;
    case Effect::Succeeds:
        STEP(expectValuesUsed());
        m_time = rig.w->TdLabel->text();
        break;
    case Effect::NoValues:
        // Nothing on the window shows that this exchange has ended; the
        // relay does, and the next ask waits for it in any case.
        QTRY_VERIFY_WITH_TIMEOUT(rig.watch.commands().size() > requestsBefore && !rig.watch.busy(),
                                 Patience);
        break;
    case Effect::Untried:
        break;
    }

    if (onValues != Effect::Fails && onProject != Effect::Untried) {
        // One failure of another kind makes the next request a project request.
        rig.use(Source::Storm);
        STEP(ask());
        STEP(expectFailure(++failed, Storm, true));
        // The reply before did not count as a failure: this was a values request.
        QCOMPARE(rig.watch.commands().last(), QByteArray("get_akt"));
    }

    if (onProject == Effect::Succeeds) {
        rig.use(Source::Fault);
        STEP(ask());
        QTRY_VERIFY_WITH_TIMEOUT(rig.state().ProjektGueltig && rig.state().Nabfrage == 1 &&
                                     !rig.state().UpdateRunning,
                                 Patience);
        QCOMPARE(rig.state().Nfehler, 0);
        QCOMPARE(rig.state().Name[2], name2);
        QCOMPARE(rig.state().Wert[1], 12.5);
        QCOMPARE(rig.w->HeaderLabel->text(), m_title);
    }

    if (onProject == Effect::Fails) {
        while (failed < failures) {
            const bool fromThisFault = faultFailures < fromFault;
            rig.use(fromThisFault ? Source::Fault : Source::Storm);
            STEP(ask());
            QCOMPARE(rig.state().ProjektGueltig, false);
            STEP(expectFailure(++failed, fromThisFault ? message : Storm, !fromThisFault || exact));
            faultFailures += fromThisFault;
        }
        QCOMPARE(readBytes(rig.home.configFile()), m_config);

        // The source is back: the next ask, still at the slow rate, loads the
        // project, and the ask after it is back at the rate of a device.
        rig.use(Source::Good);
        STEP(ask());
        QTRY_VERIFY_WITH_TIMEOUT(rig.state().ProjektGueltig && rig.state().Nabfrage == 1 &&
                                     !rig.state().UpdateRunning,
                                 Patience);
        QCOMPARE(rig.state().Nfehler, 0);
        QCOMPARE(rig.w->HeaderLabel->text(), m_title);
        QCOMPARE(rig.log(), QString());
        for (int poll = 2; poll <= 3; ++poll) {
            STEP(ask());
            QCOMPARE(rig.state().UpdateCount, 1);
            QTRY_COMPARE_WITH_TIMEOUT(rig.state().Nabfrage, poll, Patience);
            QCOMPARE(rig.state().Nfehler, 0);
        }
    }

    QTRY_VERIFY_WITH_TIMEOUT(!rig.watch.busy(), Patience);
    QCOMPARE(readBytes(rig.home.configFile()), m_config);
    QCOMPARE(rig.watch.overlaps(), 0);
    QVERIFY2(heartbeat.longestPauseMs() < MaxStallMs,
             qPrintable(u"the event loop stood still for %1 ms"_s.arg(heartbeat.longestPauseMs())));
#undef STEP
}

// Ticks and an address change while a source keeps the window waiting
// neither start a second exchange nor get lost: they collapse into one
// project request, sent the moment the waiting ends.
void TestFaults::asksDuringASlowExchangeWait()
{
    m_rig = std::make_unique<Rig>(Fault::Silent);
    Rig& rig = *m_rig;
    QVERIFY(rig.watch.isListening());
    loadFromGoodSource();
    if (QTest::currentTestFailed())
        return;
    const Heartbeat heartbeat;
    const qsizetype before = rig.watch.commands().size();

    rig.use(Source::Fault);
    rig.w->Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(rig.watch.busy(), Patience);
    for (int tick = 0; tick < 3; ++tick)
        rig.w->Timer1Timer();
    rig.w->EinstBtnClick();
    const QString changed = rig.watch.url() + u"/"_s;
    rig.w->UrlEdit->setText(changed);
    rig.w->BackBtnClick();
    QCOMPARE(rig.w->HeaderLabel->text(), u"nicht verbunden"_s);
    QVERIFY(rig.state().UpdateWunsch);

    // The silent values request fails; the deferred ask goes out at once,
    // for the new address, and meets the same silence.
    QTRY_COMPARE_WITH_TIMEOUT(rig.state().Nfehler, 2, Patience);
    QCOMPARE(rig.watch.commands().mid(before), (QList<QByteArray>{"get_akt", "get_name"}));
    QCOMPARE(rig.state().ProjektUrl, changed);
    QVERIFY(!rig.state().UpdateWunsch);

    // Back on the data screen the next tick loads the new address.
    rig.use(Source::Good);
    rig.w->BackBtnClick();
    QCOMPARE(rig.w->Tabs->currentWidget(), rig.w->DatenTab);
    rig.w->Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(rig.state().ProjektGueltig && rig.state().Nabfrage == 1 &&
                                 !rig.state().UpdateRunning,
                             Patience);
    QCOMPARE(rig.state().Nfehler, 0);
    QCOMPARE(rig.watch.commands().mid(before),
             (QList<QByteArray>{"get_akt", "get_name", "get_name", "get_akt"}));
    QCOMPARE(rig.watch.overlaps(), 0);
    QVERIFY2(heartbeat.longestPauseMs() < MaxStallMs,
             qPrintable(u"the event loop stood still for %1 ms"_s.arg(heartbeat.longestPauseMs())));
}

// The watch itself: two transports that post at once are seen as an overlap.
void TestFaults::watchSeesTwoExchangesAtOnce()
{
    LoggerSimOptions slow;
    slow.delayMs = 500;
    const auto sim = startSim(slow);
    ExchangeWatch watch;
    watch.setUpstream(quint16(sim->port()));
    QObject context;
    int done = 0;
    CurlTransport first;
    CurlTransport second;
    const auto count = [&done](const RestResult&) {
        ++done;
    };
    QCOMPARE(first.post({watch.url(), "cmd=get_name"}, &context, count), QString());
    QTRY_VERIFY_WITH_TIMEOUT(watch.busy(), Patience);
    QCOMPARE(second.post({watch.url(), "cmd=get_akt"}, &context, count), QString());
    QTRY_COMPARE_WITH_TIMEOUT(done, 2, Patience);
    QCOMPARE(watch.overlaps(), 1);
    QVERIFY(!watch.busy());
}

void TestFaults::loadFromGoodSource()
{
    Rig& rig = *m_rig;
    rig.startWindow();
    QTRY_VERIFY_WITH_TIMEOUT(rig.state().ProjektGueltig && rig.state().Nabfrage == 1 &&
                                 !rig.state().UpdateRunning && !rig.watch.busy(),
                             Patience);
    QCOMPARE(rig.state().Nfehler, 0);
    m_title = rig.w->HeaderLabel->text();
    m_time = rig.w->TdLabel->text();
    QCOMPARE(m_title, u"Heizung Musterhaus: Winterbetrieb\r\nKalvoran KVR-4"_s);
    QVERIFY(m_time != u"offline"_s);
    m_config = readBytes(rig.home.configFile());
    QVERIFY(m_config.contains("projekt0=Heizung Musterhaus"));
}

// Ticks until the window asks for the next request. The ticks before it
// must not ask, and the ask reloads the count for the rate that applies.
void TestFaults::ask()
{
    Rig& rig = *m_rig;
    MeasurementState& s = rig.state();
    const int left = s.UpdateCount;
    for (int tick = left - 1; tick >= 1; --tick) {
        rig.w->Timer1Timer();
        QCOMPARE(s.UpdateCount, tick);
    }
    rig.w->Timer1Timer();
    if (s.Nfehler > 10) {
        QCOMPARE(s.UpdateCount, 5);
        QCOMPARE(rig.w->HeaderLabel->text(), u"nicht verbunden"_s);
        QCOMPARE(rig.w->TdLabel->text(), u"offline"_s);
    } else {
        QCOMPARE(s.UpdateCount, 1);
    }
}

void TestFaults::expectFailure(int count, const QString& message, bool exact)
{
    Rig& rig = *m_rig;
    MeasurementState& s = rig.state();
    QTRY_COMPARE_WITH_TIMEOUT(s.Nfehler, count, Patience);
    QVERIFY(!s.UpdateRunning);
    QVERIFY(!s.ProjektGueltig);
    // The log holds this failure alone; its line breaks become the memo's.
    QString expected = message;
    expected.replace(u"\r\n"_s, u"\n"_s);
    if (exact) {
        QCOMPARE(rig.log(), expected);
    } else {
        QVERIFY2(rig.log().startsWith(expected) && rig.log().size() > expected.size() &&
                     !rig.log().contains(u'\n'),
                 qPrintable(rig.log()));
    }
    // Until the ask after the eleventh failure the last title and time stay.
    if (count <= 11) {
        QCOMPARE(rig.w->HeaderLabel->text(), m_title);
        QCOMPARE(rig.w->TdLabel->text(), m_time);
    } else {
        QCOMPARE(rig.w->HeaderLabel->text(), u"nicht verbunden"_s);
    }
}

void TestFaults::expectValuesUsed()
{
    Rig& rig = *m_rig;
    MeasurementState& s = rig.state();
    QTRY_COMPARE_WITH_TIMEOUT(s.Nabfrage, 2, Patience);
    QCOMPARE(s.Nfehler, 0);
    QCOMPARE(s.Wert[1], 12.5);
    QCOMPARE(rig.log(), QString());
}

KVR_TEST_MAIN(TestFaults)
#include "tst_faults.moc"
