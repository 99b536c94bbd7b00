// One running program per data folder: a second start on the same folder
// brings the first one's window to the front and ends, a lock left by a
// killed program does not stop a start, and programs on different data
// folders run side by side.
#include "fakesource.h"
#include "formharness.h"
#include "programrun.h"
#include "testmain.h"

#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeoutMs = 15000;
// The second start waits up to 10 s for an answer; past that it gives up.
constexpr int SecondStartTimeoutMs = 20000;

const QString ShownLine = u"KVR_Davirar läuft schon; das Fenster wurde nach vorn geholt.\n"_s;

QString lockFile(const TempHome& home)
{
    return home.dataFolder() + u"/kvr_davirar.lock"_s;
}

// A home whose configuration asks a fake source of its own, so every start
// in it shows up there as a project request.
struct PollingHome
{
    PollingHome() { home.writeConfig(u"[cfg]\r\nurl=%1\r\n"_s.arg(source.url())); }

    qsizetype projectRequests() const
    {
        qsizetype count = 0;
        for (const RecordedRequest& request : source.requests())
            count += request.formField("cmd") == "get_name" ? 1 : 0;
        return count;
    }

    FakeSource source;
    TempHome home;
};

// The program started offscreen in a home, killed (SIGKILL) when the test is done.
class RunningProgram
{
public:
    explicit RunningProgram(const TempHome& home)
    {
        m_process.setProcessEnvironment(offscreenEnvironment(home));
        m_process.start(programPath(), QStringList{});
        m_process.waitForStarted();
    }
    ~RunningProgram() { kill(); }

    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorOutput() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

// A listening socket that stands in for a running program's listener.
class RawListener
{
public:
    explicit RawListener(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_path.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::copy(m_path.cbegin(), m_path.cend(), address.sun_path);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 1) != 0)
            close();
    }
    ~RawListener() { close(); }

    bool isListening() const { return m_fd >= 0; }

    // The first request that arrives within `timeoutMs`, read and left
    // unanswered; its connection is closed.
    QByteArray takeRequest(int timeoutMs) const
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1)
            return {};
        const int client = ::accept(m_fd, nullptr, nullptr);
        entry = {client, POLLIN, 0};
        char buffer[16] = {};
        ssize_t got = 0;
        if (::poll(&entry, 1, timeoutMs) == 1)
            got = ::read(client, buffer, sizeof buffer);
        ::close(client);
        return QByteArray(buffer, qMax<qsizetype>(got, 0));
    }

    void close()
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        ::unlink(m_path.constData());
        m_fd = -1;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void socketNames();
    void requestBringsMinimisedWindowToFront();
    void secondStartShowsTheFirst();
    void lockOfAKilledProgramDoesNotStopTheStart();
    void lockOfARunningProgramHoldsHoweverOld();
    void startsWhenTheRunningProgramEnds();
    void differentHomesRunSideBySide();
};

void TestSingleInstance::initTestCase()
{
    QVERIFY2(QFileInfo(programPath()).isExecutable(), "KVR_PROGRAM names the built kvr_davirar");
}

void TestSingleInstance::socketNames()
{
    QTemporaryDir root;
    const QString first = root.filePath(u"a/KVR_davirar"_s);
    const QString second = root.filePath(u"b/KVR_davirar"_s);
    const QString runtime = root.filePath(u"run"_s);
    for (const QString& folder : {first, second, runtime})
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(root.filePath(u"a"_s), root.filePath(u"linked"_s)));

    const QString firstSocket = showRequestSocketPath(first, runtime);
    QCOMPARE(QFileInfo(firstSocket).path(), runtime);
    QVERIFY(firstSocket != showRequestSocketPath(second, runtime));
    // One folder, however it is written, is one program.
    QCOMPARE(showRequestSocketPath(root.filePath(u"linked/KVR_davirar"_s), runtime), firstSocket);
    QCOMPARE(showRequestSocketPath(root.filePath(u"b/../a/KVR_davirar/"_s), runtime), firstSocket);

    // Without a runtime folder, or with one too deep for a socket's
    // address, the socket lies in the data folder.
    const QString deep = root.filePath(QString(100, u'r'));
    QVERIFY(QDir().mkpath(deep));
    for (const QString& noRuntime : {QString(), root.filePath(u"missing"_s), deep})
        QCOMPARE(QFileInfo(showRequestSocketPath(first, noRuntime)).path(), first);
    QCOMPARE(showRequestSocketPath(deep + u"/KVR_davirar"_s, QString()), QString());
}

// The running program's side of a second start, with the real window: a
// minimised window comes back and becomes the active one, and only then is
// the answer "shown".
void TestSingleInstance::requestBringsMinimisedWindowToFront()
{
    FormHarness h(loopbackConfig());
    TDavirarMainForm& w = *h.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());
    QTemporaryDir runtime;
    const QString socket = showRequestSocketPath(h.home.dataFolder(), runtime.path());
    const ShowRequestListener listener(socket, [&w] { return bringToFront(w); });
    QVERIFY(listener.isListening());

    // The asking side blocks, as the second program does.
    std::atomic<int> answer = -1;
    std::thread second([&socket, &answer] { answer = int(askToShow(socket, 5000)); });
    QTRY_VERIFY(answer != -1);
    second.join();

    QCOMPARE(ShowAnswer(answer.load()), ShowAnswer::Shown);
    QVERIFY(!w.isMinimized());
    QVERIFY(w.isVisible());
    QTRY_VERIFY(w.isActiveWindow());
}

void TestSingleInstance::secondStartShowsTheFirst()
{
    PollingHome polling;
    RunningProgram first(polling.home);
    QVERIFY2(polling.source.waitForRequests(1, StartTimeoutMs), qPrintable(first.errorOutput()));

    const ProgramRun second =
        runProgramToEnd({}, offscreenEnvironment(polling.home), SecondStartTimeoutMs);

    QCOMPARE(second.err, QString());
    QCOMPARE(second.out, ShownLine);
    QCOMPARE(second.exitCode, 0);
    QVERIFY(first.isRunning());
    // The second start opened no window of its own: one project request.
    QCOMPARE(polling.projectRequests(), 1);
}

// kill -9 leaves the lock file and the socket behind; the next start takes
// over both.
void TestSingleInstance::lockOfAKilledProgramDoesNotStopTheStart()
{
    PollingHome polling;
    {
        RunningProgram killed(polling.home);
        QVERIFY2(polling.source.waitForRequests(1, StartTimeoutMs),
                 qPrintable(killed.errorOutput()));
        killed.kill();
    }
    QVERIFY(QFileInfo::exists(lockFile(polling.home)));

    RunningProgram next(polling.home);
    QTRY_VERIFY_WITH_TIMEOUT(polling.projectRequests() == 2, StartTimeoutMs);
    QVERIFY(next.isRunning());

    const ProgramRun third =
        runProgramToEnd({}, offscreenEnvironment(polling.home), SecondStartTimeoutMs);
    QCOMPARE(third.out, ShownLine);
    QCOMPARE(third.exitCode, 0);
}

// The lock is as old as the program's run; a lock file's age alone must not
// let a second program in beside a running one. Where the file system keeps
// no file locks (as on some network shares), the lock file's content is all
// there is: the process id of a program that still runs.
void TestSingleInstance::lockOfARunningProgramHoldsHoweverOld()
{
    PollingHome polling;
    QByteArray content;
    {
        QLockFile ours(lockFile(polling.home));
        QVERIFY(ours.tryLock(0));
        QFile file(lockFile(polling.home));
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
    }
    QFile file(lockFile(polling.home));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1),
                             QFileDevice::FileModificationTime));
    file.close();

    // This holder takes no show requests: the start gives up and says so.
    const ProgramRun second =
        runProgramToEnd({}, offscreenEnvironment(polling.home), SecondStartTimeoutMs);

    QCOMPARE(second.out, QString());
    QCOMPARE(second.err, u"KVR_Davirar läuft schon für diesen Datenordner, antwortet aber "
                         "nicht. Bitte das laufende Programm beenden und neu starten.\n"_s);
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(polling.projectRequests(), 0);
}

// A start while the running program closes: its listener is gone or goes
// without an answer, and the lock comes free a moment later. The start
// takes the lock and opens its own window.
void TestSingleInstance::startsWhenTheRunningProgramEnds()
{
    PollingHome polling;
    QLockFile held(lockFile(polling.home));
    QVERIFY(held.tryLock(0));
    RawListener closing(
        showRequestSocketPath(polling.home.dataFolder(), qEnvironmentVariable("XDG_RUNTIME_DIR")));
    QVERIFY(closing.isListening());

    RunningProgram next(polling.home);
    QCOMPARE(closing.takeRequest(StartTimeoutMs), "show\n");
    closing.close();
    held.unlock();

    QTRY_VERIFY_WITH_TIMEOUT(polling.projectRequests() == 1, StartTimeoutMs);
    QVERIFY2(next.isRunning(), qPrintable(next.errorOutput()));
}

void TestSingleInstance::differentHomesRunSideBySide()
{
    PollingHome one;
    PollingHome other;
    RunningProgram first(one.home);
    RunningProgram second(other.home);

    QVERIFY2(one.source.waitForRequests(1, StartTimeoutMs), qPrintable(first.errorOutput()));
    QVERIFY2(other.source.waitForRequests(1, StartTimeoutMs), qPrintable(second.errorOutput()));
    QVERIFY(first.isRunning());
    QVERIFY(second.isRunning());
}

KVR_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
