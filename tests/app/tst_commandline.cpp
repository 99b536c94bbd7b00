// The built program on its command line: --help and --version answer and
// end without a window (and without a display), a start without any display
// ends with one line saying so, and every other start, the display and look
// options among them, opens the window and asks the source.
#include "fakesource.h"
#include "programrun.h"
#include "temphome.h"
#include "testmain.h"

#include "app/commandline.h"
#include "app/programinfo.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int ExitTimeoutMs = 10000;

ProgramRun runToEnd(const QStringList& arguments, const QProcessEnvironment& env)
{
    return runProgramToEnd(arguments, env, ExitTimeoutMs);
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
    void withoutDisplayEndsWithOneLine_data();
    void withoutDisplayEndsWithOneLine();
    void namedPlatformIsLeftToTheToolkit_data();
    void namedPlatformIsLeftToTheToolkit();
    void displayCheck_data();
    void displayCheck();
};

void TestCommandLine::initTestCase()
{
    QVERIFY2(QFileInfo(programPath()).isExecutable(), "KVR_PROGRAM names the built kvr_davirar");
}

void TestCommandLine::answersAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // The build states the line its variant prints; the desktop's has no variant.
    const QString version = qEnvironmentVariable("KVR_VERSION_LINE") + u'\n';
    QVERIFY(version.startsWith(u"KVR_Davirar "_s + ProgramInfo::version()));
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

    // Without any display: an answer that needed a window would fail.
    const ProgramRun run = runToEnd(arguments, environmentWithoutDisplay(home));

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

namespace {

// The window came up with the configured address: its first request is the
// project request to the source of the configuration.
void expectWindowComesUp(const QStringList& arguments, const QProcessEnvironment& env,
                         const FakeSource& source)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(programPath(), arguments);
    QVERIFY(process.waitForStarted());

    const bool asked = source.waitForRequests(1, ExitTimeoutMs);
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished();
    QVERIFY2(asked, qPrintable(QString::fromUtf8(process.readAllStandardError())));
    QVERIFY(running);
    QCOMPARE(source.requests().at(0).formField("cmd"), "get_name");
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

// The same in a temporary home whose configuration names a fake source on
// 127.0.0.1, with the environment `environment` makes for that home.
void expectWindowComesUpAtFakeSource(const QStringList& arguments,
                                     QProcessEnvironment (*environment)(const TempHome&))
{
    TempHome home;
    FakeSource source;
    QVERIFY(source.isListening());
    home.writeConfig(u"[cfg]\r\nurl=%1\r\n"_s.arg(source.url()));
    expectWindowComesUp(arguments, environment(home), source);
}

} // namespace

void TestCommandLine::otherStartsOpenTheWindow()
{
    QFETCH(QStringList, arguments);
    expectWindowComesUpAtFakeSource(arguments, offscreenEnvironment);
}

void TestCommandLine::withoutDisplayEndsWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // DISPLAY's value, if set at all

    QTest::addRow("nothing set") << QStringList{} << QString();
    QTest::addRow("empty DISPLAY") << QStringList{} << u""_s;
    QTest::addRow("layout option") << QStringList{u"-reverse"_s} << QString();
    QTest::addRow("-platform without a name") << QStringList{u"-platform"_s} << QString();
}

// Without a display the program says in one German line what is missing and
// ends with status 1, before it has created anything.
void TestCommandLine::withoutDisplayEndsWithOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    TempHome home;
    QProcessEnvironment env = environmentWithoutDisplay(home);
    if (!display.isNull())
        env.insert(u"DISPLAY"_s, display);

    const ProgramRun run = runToEnd(arguments, env);

    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err,
             u"KVR_Davirar: Keine Anzeige gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist "
             "gesetzt). Bitte in einer Desktop-Sitzung starten oder DISPLAY setzen.\n"_s);
    QVERIFY(!QFileInfo::exists(home.dataFolder()));
}

void TestCommandLine::namedPlatformIsLeftToTheToolkit_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::addRow("-platform offscreen") << QStringList{u"-platform"_s, u"offscreen"_s};
    QTest::addRow("--platform offscreen") << QStringList{u"--platform"_s, u"offscreen"_s};
}

// Neither DISPLAY nor QT_QPA_PLATFORM: the platform named on the command
// line may need no display.
void TestCommandLine::namedPlatformIsLeftToTheToolkit()
{
    QFETCH(QStringList, arguments);
    expectWindowComesUpAtFakeSource(arguments, environmentWithoutDisplay);
}

void TestCommandLine::displayCheck_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("ends");

    QTest::addRow("nothing") << QStringList{} << QStringList{} << true;
    QTest::addRow("X11") << QStringList{} << QStringList{u"DISPLAY=:0"_s} << false;
    QTest::addRow("Wayland") << QStringList{} << QStringList{u"WAYLAND_DISPLAY=wayland-0"_s}
                             << false;
    QTest::addRow("platform in the environment")
        << QStringList{} << QStringList{u"QT_QPA_PLATFORM=offscreen"_s} << false;
    // Named by the user, it is tried: a failure then concerns the platform
    // the user chose.
    QTest::addRow("a platform that needs a display")
        << QStringList{} << QStringList{u"QT_QPA_PLATFORM=xcb"_s} << false;
    QTest::addRow("empty platform") << QStringList{} << QStringList{u"QT_QPA_PLATFORM="_s} << true;
    QTest::addRow("-platform name")
        << QStringList{u"-platform"_s, u"vnc"_s} << QStringList{} << false;
    QTest::addRow("name of an option")
        << QStringList{u"-platformtheme"_s, u"gtk3"_s} << QStringList{} << true;
}

void TestCommandLine::displayCheck()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, ends);
    QProcessEnvironment env;
    for (const QString& entry : std::as_const(environment))
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    QString text;
    QTextStream err(&text);

    const std::optional<int> exitCode =
        handleMissingDisplay(QStringList{u"kvr_davirar"_s} + arguments, env, err);

    QCOMPARE(exitCode.has_value(), ends);
    QCOMPARE(text.isEmpty(), !ends);
    if (ends)
        QCOMPARE(*exitCode, 1);
}

KVR_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
