// Lifecycle of the Linux touch build on a real X server: polling and the
// screen saver's hold go on while only the focus is elsewhere, stop when the
// window is minimised or hidden, and the hold is released when the program
// ends. Runs under its own session bus (dbus-run-session) and X server
// (xvfb-run); the screen saver is a fake on a thread of this process, the
// measuring source a FakeSource on 127.0.0.1, and the focus is taken by
// another program's window (xmessage, focused with xdotool).

#include "formharness.h"
#include "programrun.h"
#include "testmain.h"
#include "timelimits.h"

#include "app/davirarmainform.h"
#include "app/platform.h"
#include "fakesource.h"
#include "temphome.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString LifecycleService = u"org.freedesktop.ScreenSaver"_s;
const QString NoServiceLine =
    u"Bildschirmschoner: kein Dienst antwortet; der Bildschirm kann sich abschalten."_s;

FakeReply lifecycleReply(const RecordedRequest& request)
{
    return request.formField("cmd") == "get_name" ? FakeReply::json(projectReply().toUtf8())
                                                  : FakeReply::json(valuesReply().toUtf8());
}

} // namespace

// The screen saver answers on a thread of its own: the window's Inhibit call
// blocks the main thread until the answer comes.
class ThreadedScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // "Inhibit -> <cookie>", "UnInhibit(<cookie>)"
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    qsizetype count(const QString& prefix) const
    {
        const QStringList all = calls();
        return std::count_if(all.begin(), all.end(),
                             [&prefix](const QString& c) { return c.startsWith(prefix); });
    }
    // The cookie of the latest Inhibit; 0 before the first.
    uint lastCookie() const
    {
        QMutexLocker lock(&m_mutex);
        return m_nextCookie - 1;
    }

public Q_SLOTS:
    uint Inhibit(const QString&, const QString&)
    {
        QMutexLocker lock(&m_mutex);
        const uint cookie = m_nextCookie++;
        m_calls.append(u"Inhibit -> %1"_s.arg(cookie));
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(u"UnInhibit(%1)"_s.arg(cookie));
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
    uint m_nextCookie = 301;
};

class TestLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noServiceIsToldOnce();
    void focusElsewhereKeepsPolling();
    void outOfViewStopsPolling_data();
    void outOfViewStopsPolling();
    void closeReleasesHold();
    void terminationReleasesHold_data();
    void terminationReleasesHold();

private:
    void registerScreenSaver();
    std::unique_ptr<TDavirarMainForm> showForm(const FakeSource& source);
    // Its output, or nothing when it failed.
    std::optional<QString> xdotool(const QStringList& arguments);

    QThread m_thread;
    ThreadedScreenSaver* m_saver = nullptr;
    bool m_registered = false;
    TempHome m_home;
};

void TestLifecycle::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "runs under dbus-run-session");
    QVERIFY(m_home.isValid());
    Platform::setKeepAwakeService({}, {});
    m_saver = new ThreadedScreenSaver;
    m_saver->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_saver, &QObject::deleteLater);
    m_thread.start();
}

void TestLifecycle::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"screensaver"_s);
    m_thread.quit();
    m_thread.wait();
}

void TestLifecycle::registerScreenSaver()
{
    if (m_registered)
        return;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"screensaver"_s);
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    QVERIFY(bus.registerObject(u"/org/freedesktop/ScreenSaver"_s, m_saver,
                               QDBusConnection::ExportAllSlots));
    QVERIFY2(bus.registerService(LifecycleService), qPrintable(bus.lastError().message()));
    m_registered = true;
}

std::unique_ptr<TDavirarMainForm> TestLifecycle::showForm(const FakeSource& source)
{
    m_home.writeConfig(loopbackConfig(source.url()));
    auto form = std::make_unique<TDavirarMainForm>();
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        return {};
    return form;
}

std::optional<QString> TestLifecycle::xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("KVR_XDOTOOL"), arguments);
    if (!process.waitForFinished(int(scaledMs(10000))) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Without a screen saver the log says so once: not again at every
// activation, and still there after the project request starts the log
// afresh.
void TestLifecycle::noServiceIsToldOnce()
{
    QVERIFY(!m_registered);
    FakeSource source(lifecycleReply);
    const std::unique_ptr<TDavirarMainForm> form = showForm(source);
    QVERIFY(form);
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() >= 2, scaledMs(10000));
    QCOMPARE(form->Memo1->toPlainText().count(NoServiceLine), 1);

    form->showMinimized();
    QTRY_VERIFY(!form->Timer1->isActive());
    form->showNormal();
    form->activateWindow();
    QTRY_VERIFY(form->Timer1->isActive());
    const int asked = source.requestCount();
    form->Abfrage(true);
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() > asked, scaledMs(10000));
    QCOMPARE(form->Memo1->toPlainText().count(NoServiceLine), 1);
}

void TestLifecycle::focusElsewhereKeepsPolling()
{
    registerScreenSaver();
    FakeSource source(lifecycleReply);
    const std::unique_ptr<TDavirarMainForm> form = showForm(source);
    QVERIFY(form);
    QTRY_COMPARE(m_saver->count(u"Inhibit"_s), 1);
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() >= 2, scaledMs(10000));

    // A small window of another program takes the focus.
    QProcess other;
    other.start(qEnvironmentVariable("KVR_XMESSAGE"),
                {u"-title"_s, u"Fremdfenster"_s, u"-geometry"_s, u"160x60+10+10"_s,
                 u"Hinweis eines anderen Programms"_s});
    QVERIFY(other.waitForStarted());
    const auto stopOther = qScopeGuard([&other] {
        other.kill();
        other.waitForFinished();
    });
    const std::optional<QString> ids =
        xdotool({u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, u"^Fremdfenster$"_s});
    QVERIFY2(ids && !ids->isEmpty(), "the other window appears");
    const QString otherWindow = ids->split(u'\n').constLast();
    QVERIFY(xdotool({u"windowfocus"_s, u"--sync"_s, otherWindow}));
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    QVERIFY(form->isVisible() && !form->isMinimized());

    // Polling goes on at its pace, and the screen stays held.
    const int before = source.requestCount();
    QTRY_VERIFY2_WITH_TIMEOUT(source.requestCount() >= before + 2,
                              "requests go on while another window has the focus", scaledMs(7000));
    QVERIFY(form->Timer1->isActive());
    QCOMPARE(m_saver->count(u"UnInhibit"_s), 0);

    // The focus comes back: still one hold, nothing asked anew.
    QVERIFY(xdotool({u"windowfocus"_s, u"--sync"_s, QString::number(form->winId())}));
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QCOMPARE(m_saver->calls(), QStringList{u"Inhibit -> %1"_s.arg(m_saver->lastCookie())});
}

void TestLifecycle::outOfViewStopsPolling_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::addRow("minimised") << true;
    QTest::addRow("hidden") << false;
}

void TestLifecycle::outOfViewStopsPolling()
{
    QFETCH(bool, minimise);
    registerScreenSaver();
    FakeSource source(lifecycleReply);
    const std::unique_ptr<TDavirarMainForm> form = showForm(source);
    QVERIFY(form);
    QTRY_VERIFY(m_saver->calls().constLast().startsWith(u"Inhibit"_s));
    const uint cookie = m_saver->lastCookie();
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() >= 2, scaledMs(10000));

    if (minimise)
        form->showMinimized();
    else
        form->hide();
    QTRY_COMPARE(m_saver->calls().constLast(), u"UnInhibit(%1)"_s.arg(cookie));
    QVERIFY(!form->Timer1->isActive());
    const int stopped = source.requestCount();
    QTest::qWait(4500); // two ticks and more
    QCOMPARE(source.requestCount(), stopped);

    // Back in view: held anew, and polling resumes.
    if (minimise)
        form->showNormal();
    else
        form->show();
    form->activateWindow();
    QTRY_COMPARE(m_saver->calls().constLast(), u"Inhibit -> %1"_s.arg(cookie + 1));
    QVERIFY(form->Timer1->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() >= stopped + 1, scaledMs(7000));
}

// The window closed and destroyed as the program's entry does it: the hold
// is withdrawn with its cookie before the process ends.
void TestLifecycle::closeReleasesHold()
{
    registerScreenSaver();
    FakeSource source(lifecycleReply);
    std::unique_ptr<TDavirarMainForm> form = showForm(source);
    QVERIFY(form);
    QTRY_VERIFY(m_saver->calls().constLast().startsWith(u"Inhibit"_s));
    const uint cookie = m_saver->lastCookie();
    QVERIFY(form->close());
    form.reset();
    QCOMPARE(m_saver->calls().constLast(), u"UnInhibit(%1)"_s.arg(cookie));
}

void TestLifecycle::terminationReleasesHold_data()
{
    QTest::addColumn<int>("signo");
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGINT") << int(SIGINT);
}

// The real program ended by a signal: it closes as if its window were
// closed, releases the hold and exits with status 0.
void TestLifecycle::terminationReleasesHold()
{
    QFETCH(int, signo);
    registerScreenSaver();
    FakeSource source(lifecycleReply);
    m_home.writeConfig(loopbackConfig(source.url()));
    const qsizetype inhibits = m_saver->count(u"Inhibit"_s);

    QProcess program;
    program.setProcessEnvironment(offscreenEnvironment(m_home));
    program.start(programPath(), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_saver->count(u"Inhibit"_s), inhibits + 1, scaledMs(10000));
    const uint cookie = m_saver->lastCookie();
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() >= 2, scaledMs(10000));

    QCOMPARE(::kill(pid_t(program.processId()), signo), 0);
    QVERIFY(program.waitForFinished(scaledMs(10000)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE(m_saver->calls().constLast(), u"UnInhibit(%1)"_s.arg(cookie));
}

namespace {

// Starts this test again inside an X server and a session bus of its own,
// unless it runs there already.
int runLifecycleTest(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("KVR_LIFECYCLE_INSIDE")) {
        qputenv("KVR_LIFECYCLE_INSIDE", "1");
        qputenv("QT_QPA_PLATFORM", "xcb");
        const QByteArray dbusRunSession = qgetenv("KVR_DBUS_RUN_SESSION");
        const QByteArray busConfig = "--config-file=" + qgetenv("KVR_LIFECYCLE_BUS_CONFIG");
        const QByteArray xvfbRun = qgetenv("KVR_XVFB_RUN");
        std::vector<char*> args{const_cast<char*>(dbusRunSession.constData()),
                                const_cast<char*>(busConfig.constData()),
                                const_cast<char*>("--"),
                                const_cast<char*>(xvfbRun.constData()),
                                const_cast<char*>("-a"),
                                const_cast<char*>("-s"),
                                const_cast<char*>("-nolisten tcp -screen 0 1024x768x24"),
                                argv[0],
                                const_cast<char*>("tst_lifecycle")};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(args.front(), args.data());
        std::perror("dbus-run-session");
        return 1;
    }
    QApplication app(argc, argv);
    TestLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

KVR_TEST_CUSTOM_MAIN(runLifecycleTest)
#include "tst_lifecycle.moc"
