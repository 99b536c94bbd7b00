// The built program on its command line: --help and --version answer and
// end without a window (and without a display), and every other start, the
// display and look options among them, opens the window and asks the source.
#include "fakesource.h"
#include "temphome.h"
#include "testmain.h"

#include "app/programinfo.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int ExitTimeoutMs = 10000;

QString programPath()
{
    return qEnvironmentVariable("KVR_PROGRAM");
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end with the given arguments, in the test's home
// and without any display: an answer that needed a window would fail.
Run runToEnd(const QStringList& arguments, const TempHome& home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    process.setProcessEnvironment(env);
    process.start(programPath(), arguments);
    Run run;
    if (!process.waitForFinished(ExitTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = u"did not end within %1 ms"_s.arg(ExitTimeoutMs);
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}

const QString HelpText = u"Aufruf: kvr_davirar [Optionen]\n"
                         "Zeigt die aktuellen Messwerte eines Kalvoran-Messdatenloggers an.\n"
                         "Die Adresse des Loggers wird im Fenster unter Einstellungen eingegeben.\n"
                         "\n"
                         "Optionen:\n"
                         "  -h, --help     Zeigt diese Hilfe an.\n"
                         "  -v, --version  Zeigt die Versionsnummer an.\n"_s;

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answersAndEnds_data();
    void answersAndEnds();
    void otherStartsOpenTheWindow_data();
    void otherStartsOpenTheWindow();
};

void TestCommandLine::initTestCase()
{
    QVERIFY2(QFileInfo(programPath()).isExecutable(), "KVR_PROGRAM names the built kvr_davirar");
}

void TestCommandLine::answersAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const QString version = u"KVR_Davirar "_s + ProgramInfo::version() + u'\n';
    QTest::addRow("--help") << QStringList{u"--help"_s} << HelpText;
    QTest::addRow("-h") << QStringList{u"-h"_s} << HelpText;
    QTest::addRow("-help") << QStringList{u"-help"_s} << HelpText;
    QTest::addRow("--version") << QStringList{u"--version"_s} << version;
    QTest::addRow("-v") << QStringList{u"-v"_s} << version;
    QTest::addRow("-version") << QStringList{u"-version"_s} << version;
    QTest::addRow("after a display option")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"--version"_s} << version;
    QTest::addRow("help wins") << QStringList{u"--version"_s, u"--help"_s} << HelpText;
}

void TestCommandLine::answersAndEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    TempHome home;

    const Run run = runToEnd(arguments, home);

    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, expected);
    QCOMPARE(run.exitCode, 0);
    // Ended before the window's start-up, which creates the data folder.
    QVERIFY(!QFileInfo::exists(home.dataFolder()));
}

void TestCommandLine::otherStartsOpenTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::addRow("no arguments") << QStringList{};
    // -reverse holds a "v": read as short options it would ask for the version.
    QTest::addRow("layout option -reverse") << QStringList{u"-reverse"_s};
    QTest::addRow("unknown option") << QStringList{u"--unbekannt"_s};
    QTest::addRow("plain argument") << QStringList{u"http://127.0.0.1:9/"_s};
}

void TestCommandLine::otherStartsOpenTheWindow()
{
    QFETCH(QStringList, arguments);
    TempHome home;
    FakeSource source;
    QVERIFY(source.isListening());
    home.writeConfig(u"[cfg]\r\nurl=%1\r\n"_s.arg(source.url()));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(env);
    process.start(programPath(), arguments);
    QVERIFY(process.waitForStarted());

    // The window came up with the configured address: its first request is
    // the project request to the source of the configuration.
    const bool asked = source.waitForRequests(1, ExitTimeoutMs);
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished();
    QVERIFY2(asked, qPrintable(QString::fromUtf8(process.readAllStandardError())));
    QVERIFY(running);
    QCOMPARE(source.requests().at(0).formField("cmd"), "get_name");
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

KVR_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
