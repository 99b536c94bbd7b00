// The real window on the real libcurl transport against the logger simulator
// on 127.0.0.1: what a user sees after start, after an address change, after
// a restart, and when the source fails.
#include "heldtimer.h"
#include "loopbacksim.h"
#include "temphome.h"
#include "testmain.h"
#include "timelimits.h"

#include "app/davirarmainform.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int ReplyTimeoutMs = 10000;

std::unique_ptr<TDavirarMainForm> startWindow(const TempHome& home, const QString& url)
{
    home.writeConfig(u"[cfg]\r\nurl=%1\r\n"_s.arg(url));
    auto window = std::make_unique<TDavirarMainForm>();
    holdPollTimer(*window); // ticks are driven by the test
    return window;
}

QString historyCell(const TDavirarMainForm& w, int row, int column)
{
    const QTableWidgetItem* item = w.HistoryGrid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheSimulatorsMeasurement();
    void addressChangeHistoryAndRestart();
    void serverErrorIsLoggedAndCounted();
    void closingWithAnExchangeInFlightIsQuick();
};

void TestEndToEnd::showsTheSimulatorsMeasurement()
{
    TempHome home;
    auto sim = startLoopbackSim();
    auto w = startWindow(home, simUrl(*sim));

    QTRY_VERIFY_WITH_TIMEOUT(w->state().ProjektGueltig && w->state().Nabfrage == 1, ReplyTimeoutMs);
    QCOMPARE(w->HeaderLabel->text(), u"Heizung Musterhaus: Winterbetrieb\r\nKalvoran KVR-4"_s);
    QTRY_VERIFY(!w->state().UpdateRunning);
    QVERIFY(w->state().Ndisp > 0);
    QVERIFY2(w->TdLabel->text().contains(QDate::currentDate().toString(u"dd.MM.yyyy"_s)),
             qPrintable(w->TdLabel->text()));

    // Each tick on the data screen asks the device again.
    for (int poll = 2; poll <= 3; ++poll) {
        w->Timer1Timer();
        QTRY_COMPARE_WITH_TIMEOUT(w->state().Nabfrage, poll, ReplyTimeoutMs);
    }
    QCOMPARE(w->state().Nfehler, 0);
    QVERIFY(w->Memo1->toPlainText().isEmpty());

    // The valid project was recorded and saved.
    QCOMPARE(historyCell(*w, 0, 0), u"Heizung Musterhaus"_s);
    QVERIFY(home.readConfig().contains(u"projekt0=Heizung Musterhaus"_s));
}

void TestEndToEnd::addressChangeHistoryAndRestart()
{
    TempHome home;
    auto first = startLoopbackSim();
    LoggerSimOptions scriptOptions;
    scriptOptions.script = true;
    scriptOptions.channels = 4;
    auto second = startLoopbackSim(scriptOptions);
    const QString secondUrl = simUrl(*second).replace(u"ausw_r.php"_s, u"ausw.php"_s);

    {
        auto w = startWindow(home, simUrl(*first));
        QTRY_VERIFY_WITH_TIMEOUT(w->state().ProjektGueltig, ReplyTimeoutMs);

        // Type the second address on the settings screen and apply it.
        w->EinstBtnClick();
        w->UrlEdit->setText(secondUrl);
        w->BackBtnClick();
        QCOMPARE(w->Tabs->currentWidget(), w->EinstTab); // until the description arrives
        QTRY_COMPARE_WITH_TIMEOUT(w->Tabs->currentWidget(), w->DatenTab, ReplyTimeoutMs);
        QVERIFY(!w->state().FastUpdate);
        QCOMPARE(historyCell(*w, 0, 2), secondUrl);
        QCOMPARE(historyCell(*w, 1, 2), simUrl(*first));

        // Pick the first one again from the history.
        QTRY_VERIFY(!w->state().UpdateRunning);
        w->EinstBtnClick();
        w->HistBtnClick();
        w->HistoryGrid->selectRow(1);
        w->HistOkBtnClick();
        QTRY_COMPARE_WITH_TIMEOUT(w->Tabs->currentWidget(), w->DatenTab, ReplyTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->state().ProjektGueltig && w->state().FastUpdate,
                                 ReplyTimeoutMs);
        QTRY_VERIFY(!w->state().UpdateRunning);
    }

    // A restart comes back with the last loaded address and the history.
    auto restarted = std::make_unique<TDavirarMainForm>();
    holdPollTimer(*restarted);
    QCOMPARE(restarted->state().URL, simUrl(*first));
    QCOMPARE(restarted->UrlEdit->text(), simUrl(*first));
    QCOMPARE(historyCell(*restarted, 1, 2), secondUrl);
    QTRY_VERIFY_WITH_TIMEOUT(restarted->state().ProjektGueltig, ReplyTimeoutMs);
}

void TestEndToEnd::serverErrorIsLoggedAndCounted()
{
    TempHome home;
    LoggerSimOptions options;
    options.status = 503;
    auto sim = startLoopbackSim(options);
    auto w = startWindow(home, simUrl(*sim));

    QTRY_COMPARE_WITH_TIMEOUT(w->state().Nfehler, 1, ReplyTimeoutMs);
    QCOMPARE(w->Memo1->toPlainText(), u"HTTP/1.1 503 Service Unavailable"_s);
    QVERIFY(!w->state().ProjektGueltig);
    QCOMPARE(w->HeaderLabel->text(), u"nicht verbunden"_s);
    QCOMPARE(home.readConfig(), u"[cfg]\r\nurl=%1\r\n"_s.arg(simUrl(*sim)));
}

void TestEndToEnd::closingWithAnExchangeInFlightIsQuick()
{
    TempHome home;
    LoggerSimOptions options;
    options.delayMs = 5000;
    auto sim = startLoopbackSim(options);
    auto w = startWindow(home, simUrl(*sim));
    QVERIFY(w->state().UpdateRunning);
    QTRY_VERIFY(sim->requestsReceived() > 0);

    QElapsedTimer clock;
    clock.start();
    w.reset();
    QVERIFY2(clock.elapsed() < scaledMs(1000), qPrintable(u"took %1 ms"_s.arg(clock.elapsed())));
    // A stray queued handler would run (and crash) here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

KVR_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
