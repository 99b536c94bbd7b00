// The built program ended by a signal (a shutdown, Ctrl+C, a closed
// terminal) closes as its window's close control closes it: exit status 0,
// and the value history closed, its write-ahead log folded into the file and
// removed.

#include "formharness.h"
#include "programrun.h"
#include "testmain.h"
#include "timelimits.h"

#include "fakesource.h"
#include "history/historyrecorder.h"
#include "temphome.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <signal.h>

using namespace Qt::StringLiterals;

class TestTermination : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalClosesCleanly_data();
    void signalClosesCleanly();
};

void TestTermination::signalClosesCleanly_data()
{
    QTest::addColumn<int>("signo");
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGINT") << int(SIGINT);
    QTest::addRow("SIGHUP") << int(SIGHUP);
}

void TestTermination::signalClosesCleanly()
{
    QFETCH(int, signo);
    FakeSource source([](const RecordedRequest& request) {
        return request.formField("cmd") == "get_name" ? FakeReply::json(projectReply().toUtf8())
                                                      : FakeReply::json(valuesReply().toUtf8());
    });
    TempHome home;
    home.writeConfig(loopbackConfig(source.url()));
    const QString wal = home.dataFolder() + u"/verlauf.sqlite-wal"_s;

    QProcess program;
    program.setProcessEnvironment(offscreenEnvironment(home));
    program.start(programPath(), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The project and two values replies: the history is open and written.
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() >= 3, scaledMs(15000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(wal), scaledMs(10000));

    QCOMPARE(::kill(pid_t(program.processId()), signo), 0);
    QVERIFY(program.waitForFinished(int(scaledMs(HistoryRecorder::CloseWaitMs + 5000))));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!QFileInfo::exists(wal), "the value history is closed");
}

KVR_TEST_MAIN(TestTermination)
#include "tst_termination.moc"
