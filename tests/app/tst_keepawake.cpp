// Keep-awake of the Linux touch build: the hooks inhibit the desktop's
// screen saver over the session bus. A private dbus-daemon started here, a
// fake org.freedesktop.ScreenSaver on it in this process, and the real hooks
// in a probe process that talks to that bus.

#include "privatebus.h"
#include "testmain.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int AnswerTimeoutMs = 10000;
const QString ProgramName = u"KVR_Davirar"_s;
const QString Reason = u"Zeigt laufend die Messwerte der Heizung an"_s;
const QString ServiceName = u"org.freedesktop.ScreenSaver"_s;
const QString ObjectPath = u"/org/freedesktop/ScreenSaver"_s;
const QString NoService =
    u"Bildschirmschoner: kein Dienst antwortet; der Bildschirm kann sich abschalten."_s;

} // namespace

class FakeScreenSaver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList calls; // "Inhibit(<application>, <reason>)", "UnInhibit(<cookie>)"
    bool refuse = false;
    uint nextCookie = 4711;

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls.append(u"Inhibit(%1, %2)"_s.arg(application, reason));
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, u"inhibition refused"_s);
            return 0;
        }
        return nextCookie++;
    }
    void UnInhibit(uint cookie) { calls.append(u"UnInhibit(%1)"_s.arg(cookie)); }
};

// The hooks in their own process, commanded line by line.
class Probe
{
public:
    explicit Probe(const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(qEnvironmentVariable("KVR_KEEPAWAKE_PROBE"), {});
    }
    ~Probe()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(AnswerTimeoutMs))
            m_process.kill();
    }

    // Sends one command and waits for its answer while this process goes on
    // serving the fake screen saver.
    QString ask(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < AnswerTimeoutMs)
            QTest::qWait(5);
        if (!m_process.canReadLine())
            return u"(no answer; stderr: %1)"_s.arg(
                QString::fromUtf8(m_process.readAllStandardError()));
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

class TestKeepAwake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void noSessionBus_data();
    void noSessionBus();
    void noScreenSaverService();
    void inhibitsAndReleases();
    void refusedInhibitionIsNoSuccess();

private:
    QProcessEnvironment busEnvironment() const;
    void registerFake();

    PrivateBus m_bus;
    QString m_address;
    FakeScreenSaver m_fake;
    bool m_registered = false;
};

void TestKeepAwake::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("KVR_KEEPAWAKE_PROBE")).isExecutable(),
             "KVR_KEEPAWAKE_PROBE names the probe");

    m_address = m_bus.start();
    QVERIFY2(!m_address.isEmpty(), qPrintable(m_bus.problem()));
}

void TestKeepAwake::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"fake-screensaver"_s);
}

void TestKeepAwake::cleanup()
{
    m_fake.calls.clear();
    m_fake.refuse = false;
}

QProcessEnvironment TestKeepAwake::busEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    env.remove(u"DISPLAY"_s); // no X11 autolaunch of another bus
    return env;
}

void TestKeepAwake::registerFake()
{
    if (m_registered)
        return;
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, u"fake-screensaver"_s);
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    QVERIFY(bus.registerObject(ObjectPath, &m_fake, QDBusConnection::ExportAllSlots));
    QVERIFY2(bus.registerService(ServiceName), qPrintable(bus.lastError().message()));
    m_registered = true;
}

void TestKeepAwake::noSessionBus_data()
{
    QTest::addColumn<bool>("withAddress");
    QTest::addRow("no address, no bus in the runtime folder") << false;
    QTest::addRow("address of a bus that is not there") << true;
}

// Without a session bus the hook answers false, as it does on the desktop,
// and withdrawing nothing is harmless.
void TestKeepAwake::noSessionBus()
{
    QFETCH(bool, withAddress);
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    if (withAddress)
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + runtime.filePath(u"bus"_s));
    else
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);

    Probe probe(env);
    QCOMPARE(probe.ask(u"problem"_s), u"-"_s);
    QCOMPARE(probe.ask(u"on"_s), u"false"_s);
    QCOMPARE(probe.ask(u"problem"_s), NoService);
    QCOMPARE(probe.ask(u"off"_s), u"off"_s);
    QCOMPARE(probe.ask(u"on"_s), u"false"_s);
}

// A session bus without a screen saver: false, and nothing is left behind.
// (Runs before the fake is registered.)
void TestKeepAwake::noScreenSaverService()
{
    QVERIFY(!m_registered);
    Probe probe(busEnvironment());
    QCOMPARE(probe.ask(u"on"_s), u"false"_s);
    QCOMPARE(probe.ask(u"problem"_s), NoService);
    QCOMPARE(probe.ask(u"off"_s), u"off"_s);
}

void TestKeepAwake::inhibitsAndReleases()
{
    registerFake();
    m_fake.nextCookie = 4711;
    Probe probe(busEnvironment());

    QCOMPARE(probe.ask(u"on"_s), u"true"_s);
    QCOMPARE(m_fake.calls, QStringList{u"Inhibit(%1, %2)"_s.arg(ProgramName, Reason)});
    QCOMPARE(probe.ask(u"problem"_s), u"-"_s);

    // Activated again while inhibited: still one inhibition.
    QCOMPARE(probe.ask(u"on"_s), u"true"_s);
    QCOMPARE(m_fake.calls.size(), 1);

    // Withdrawn with the cookie the screen saver gave.
    QCOMPARE(probe.ask(u"off"_s), u"off"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_fake.calls.size(), 2, AnswerTimeoutMs);
    QCOMPARE(m_fake.calls.at(1), u"UnInhibit(4711)"_s);

    // Nothing held, nothing to withdraw; the next activation asks anew.
    QCOMPARE(probe.ask(u"off"_s), u"off"_s);
    QCOMPARE(probe.ask(u"on"_s), u"true"_s);
    QCOMPARE(m_fake.calls.size(), 3);
    QCOMPARE(m_fake.calls.at(2), u"Inhibit(%1, %2)"_s.arg(ProgramName, Reason));
    QCOMPARE(probe.ask(u"off"_s), u"off"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_fake.calls.size(), 4, AnswerTimeoutMs);
    QCOMPARE(m_fake.calls.at(3), u"UnInhibit(4712)"_s);
}

// A screen saver that answers with an error has inhibited nothing.
void TestKeepAwake::refusedInhibitionIsNoSuccess()
{
    registerFake();
    m_fake.refuse = true;
    Probe probe(busEnvironment());

    QCOMPARE(probe.ask(u"on"_s), u"false"_s);
    QCOMPARE(m_fake.calls.size(), 1);
    QVERIFY2(probe.ask(u"problem"_s).startsWith(u"Bildschirmschoner lehnt ab"_s),
             "a refusal is told apart from a missing service");
    // Nothing was granted, so nothing is withdrawn, and the next activation
    // asks again. An UnInhibit would have arrived before that second Inhibit:
    // the bus keeps the order of one connection's messages.
    QCOMPARE(probe.ask(u"off"_s), u"off"_s);
    m_fake.refuse = false;
    QCOMPARE(probe.ask(u"on"_s), u"true"_s);
    const QString inhibit = u"Inhibit(%1, %2)"_s.arg(ProgramName, Reason);
    QCOMPARE(m_fake.calls, (QStringList{inhibit, inhibit}));
}

KVR_TEST_GUILESS_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
