// The polling cycle driven tick by tick on a scripted transport: which
// request goes out when, deferred asks, failures and the offline rate.
#include "formharness.h"
#include "testmain.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Ends the start-up cycle with a valid project and its chained values reply.
void loadProject(FormHarness& h)
{
    // Start-up has already sent the project request. A 200 reply to it must chain a values
    // request. This helper answers that too, leaving the form loaded with exactly two requests
    // recorded.
    QVERIFY(h.lastWasProject());
    h.transport->reply(200, projectReply());
    QVERIFY(h.lastWasValues());
    h.transport->reply(200, valuesReply());
}

} // namespace

// Each slot builds its own FormHarness and drives Timer1Timer, Abfrage and the transport's reply
// and fail by hand. The order of those calls in each test is the scenario it checks.
class TestPollingCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUpCycleDefersTheFirstTick();
    void devicePollsEveryTick();
    void serverScriptPollsEveryThirtyTicks();
    void tickOnOtherScreensDoesNothing();
    void asksDuringAnExchangeCollapseIntoOne_data();
    void asksDuringAnExchangeCollapseIntoOne();
    void failureWithDeferredAskRetriesAtOnce();
    void eleventhFailureGoesOfflineThenRecovers();
    void startFailureCountsAtOnce();
    void valuesReplyWithoutJsonCountsAsSuccess();
    void projectReplyForSupersededAddressIsDropped();
    void addressChangeDuringValuesRequestLoadsNewProject();
};

void TestPollingCycle::startUpCycleDefersTheFirstTick()
{
    FormHarness h(loopbackConfig());
    // Building the form sends the start-up project request before any tick.
    QCOMPARE(h.transport->requests.size(), 1);

    h.form->Timer1Timer(); // UpdateCount 0 -> ask at once, but the cycle runs
    // The tick sends nothing while that request is out. It only sets the wish and reloads
    // UpdateCount to 1, the per-tick rate this loopback device gets.
    QCOMPARE(h.transport->requests.size(), 1);
    QVERIFY(h.state().UpdateWunsch);
    QCOMPARE(h.state().UpdateCount, 1);

    // The valid project reply chains a values request at once, making two requests.
    h.transport->reply(200, projectReply());
    QVERIFY(h.state().ProjektGueltig);
    QCOMPARE(h.transport->requests.size(), 2);
    QVERIFY(h.lastWasValues());

    h.transport->reply(200, valuesReply());
    // The deferred ask goes out as soon as the cycle ends.
    QCOMPARE(h.transport->requests.size(), 3);
    QVERIFY(h.lastWasValues());
    // Once the deferred ask has gone out, both flags are down and no error is counted.
    QVERIFY(!h.state().UpdateWunsch);
    QVERIFY(!h.state().UpdateRunning);
    QCOMPARE(h.state().Nfehler, 0);
    QCOMPARE(h.transport->overlaps, 0);
}

void TestPollingCycle::devicePollsEveryTick()
{
    FormHarness h(loopbackConfig());
    loadProject(h);
    QCOMPARE(h.transport->requests.size(), 2);

    // Each tick sends one values request and reloads UpdateCount to 1, so every tick polls. Each
    // reply carries 40 + tick, so the third reply carries 43.
    for (int tick = 1; tick <= 3; ++tick) {
        h.form->Timer1Timer();
        QCOMPARE(h.transport->requests.size(), 2 + tick);
        QVERIFY(h.lastWasValues());
        QCOMPARE(h.state().UpdateCount, 1);
        h.transport->reply(200, valuesReply(40.0 + tick));
    }
    // Wert[1] holds the newest reply's value: 40.0 + 3 from the third tick.
    QCOMPARE(h.state().Wert[1], 43.0);
    QCOMPARE(h.transport->overlaps, 0);
}

void TestPollingCycle::serverScriptPollsEveryThirtyTicks()
{
    // An address ending in ausw.php is treated as a server script. The first request goes to the
    // same path with ausw_r.php, and FastUpdate stays off.
    FormHarness h(loopbackConfig(u"http://127.0.0.1:8080/anlage/ausw.php"_s));
    QCOMPARE(h.transport->requests.first().url, u"http://127.0.0.1:8080/anlage/ausw_r.php"_s);
    loadProject(h);
    QVERIFY(!h.state().FastUpdate);

    h.form->Timer1Timer(); // first tick asks at once
    QCOMPARE(h.transport->requests.size(), 3);
    // The ask reloads the count to 30 instead of 1.
    QCOMPARE(h.state().UpdateCount, 30);
    h.transport->reply(200, valuesReply());

    // 29 more ticks count down without asking. The 30th tick after the ask sends the next request:
    // once per 30 ticks, 60 s at Timer1's 2000 ms interval.
    for (int tick = 1; tick < 30; ++tick)
        h.form->Timer1Timer();
    QCOMPARE(h.transport->requests.size(), 3);
    h.form->Timer1Timer();
    QCOMPARE(h.transport->requests.size(), 4);
}

void TestPollingCycle::tickOnOtherScreensDoesNothing()
{
    FormHarness h(loopbackConfig());
    loadProject(h);
    // A count of 1 makes the next tick due. On the settings and history screens the tick must
    // still leave both the count and the request list untouched.
    h.state().UpdateCount = 1;
    for (QWidget* screen : {h.form->EinstTab, h.form->HistoryTab}) {
        h.form->Tabs->setCurrentWidget(screen);
        h.form->Timer1Timer();
        QCOMPARE(h.state().UpdateCount, 1);
        QCOMPARE(h.transport->requests.size(), 2);
    }
    // Back on DatenTab, the same due count produces the third request.
    h.form->Tabs->setCurrentWidget(h.form->DatenTab);
    h.form->Timer1Timer();
    QCOMPARE(h.transport->requests.size(), 3);
}

void TestPollingCycle::asksDuringAnExchangeCollapseIntoOne_data()
{
    // The collapse is checked against two outstanding exchanges: the start-up project cycle, and a
    // plain values request from the loaded state.
    QTest::addColumn<bool>("duringProjectCycle");
    QTest::addRow("project cycle") << true;
    QTest::addRow("values request from the loaded state") << false;
}

void TestPollingCycle::asksDuringAnExchangeCollapseIntoOne()
{
    QFETCH(bool, duringProjectCycle);

    FormHarness h(loopbackConfig());
    if (!duringProjectCycle) {
        loadProject(h);
        h.form->Timer1Timer(); // a values request is out, not marked by UpdateRunning
        QVERIFY(!h.state().UpdateRunning);
    }
    const qsizetype before = h.transport->requests.size();
    // Three explicit asks and three due ticks arrive while the exchange is out. None may send;
    // together they leave only UpdateWunsch set.
    for (int i = 0; i < 3; ++i) {
        h.form->Abfrage(false);
        // Forces each tick to be due, so the tick path is tried as well as Abfrage.
        h.state().UpdateCount = 1;
        h.form->Timer1Timer();
    }
    QCOMPARE(h.transport->requests.size(), before);
    QVERIFY(h.state().UpdateWunsch);

    // In the project case, the project reply first chains the values request. Only the values
    // reply ends the cycle.
    if (duringProjectCycle)
        h.transport->reply(200, projectReply()); // the chained values request
    h.transport->reply(200, valuesReply());
    // Six asks become one extra request. That gives before + 1 when a values request was out, and
    // before + 2 in the project case (chained values request plus deferred ask).
    QCOMPARE(h.transport->requests.size(), before + (duringProjectCycle ? 2 : 1));
    QVERIFY(h.lastWasValues());
    QVERIFY(!h.state().UpdateWunsch);
    QCOMPARE(h.transport->overlaps, 0);
}

void TestPollingCycle::failureWithDeferredAskRetriesAtOnce()
{
    FormHarness h(loopbackConfig());
    // Asked while the start-up project request is out, so only the wish is recorded.
    h.form->Abfrage(false);
    QVERIFY(h.state().UpdateWunsch);

    // One failure counts one error. The pending wish is spent on a retry sent at once as a project
    // request, which sets UpdateRunning again.
    h.transport->fail(u"REST-Anforderung fehlgeschlagen: Connection refused"_s);
    QCOMPARE(h.state().Nfehler, 1);
    QCOMPARE(h.transport->requests.size(), 2);
    QVERIFY(h.lastWasProject());
    QVERIFY(!h.state().UpdateWunsch);
    QVERIFY(h.state().UpdateRunning);
    // The retry is a project request, which empties the log.
    QVERIFY(h.form->Memo1->toPlainText().isEmpty());
}

void TestPollingCycle::eleventhFailureGoesOfflineThenRecovers()
{
    FormHarness h(loopbackConfig());
    loadProject(h);
    // The loaded project's title, compared again to show the first ten failures leave the header
    // alone.
    const QString title = h.form->HeaderLabel->text();
    QVERIFY(title.contains(u"Musterhaus"_s));

    const QString message = u"REST-Anforderung fehlgeschlagen: Timeout was reached"_s;
    // Each failing tick adds one error, the log holds only the newest message, and the rate stays
    // at one ask per tick through all eleven failures.
    for (int failure = 1; failure <= 11; ++failure) {
        h.form->Timer1Timer();
        h.transport->fail(message);
        QCOMPARE(h.state().Nfehler, failure);
        QCOMPARE(h.form->Memo1->toPlainText(), message); // only the latest
        QCOMPARE(h.state().UpdateCount, 1);
        if (failure <= 10)
            QCOMPARE(h.form->HeaderLabel->text(), title);
    }
    QCOMPARE(h.state().Ndisp, 0); // the first retry, a project request, emptied the panel

    // From the next ask on: offline texts and one ask per five ticks.
    h.form->Timer1Timer();
    QCOMPARE(h.form->HeaderLabel->text(), u"nicht verbunden"_s);
    QCOMPARE(h.form->TdLabel->text(), u"offline"_s);
    // In the offline state the count is reloaded to 5 instead of 1, so only every fifth tick asks.
    QCOMPARE(h.state().UpdateCount, 5);
    const qsizetype asked = h.transport->requests.size();
    // This failure answers the ask just sent; the four ticks after it must stay silent.
    h.transport->fail(message);
    for (int tick = 1; tick < 5; ++tick)
        h.form->Timer1Timer();
    QCOMPARE(h.transport->requests.size(), asked);

    // The source comes back: the fifth tick asks, and the normal rate returns.
    h.form->Timer1Timer();
    // The fifth tick asks and reloads the count to 5 once more.
    QCOMPARE(h.state().UpdateCount, 5);
    // The recovering ask is a project request, so a project reply and its chained values reply
    // complete it. Success resets Nfehler to 0 and restores the title.
    h.transport->reply(200, projectReply());
    h.transport->reply(200, valuesReply());
    QCOMPARE(h.state().Nfehler, 0);
    QVERIFY(h.form->HeaderLabel->text().contains(u"Musterhaus"_s));
    // After recovery, four more ticks leave the count at 1, the normal device rate.
    h.form->Timer1Timer();
    h.form->Timer1Timer();
    h.form->Timer1Timer();
    h.form->Timer1Timer();
    QCOMPARE(h.state().UpdateCount, 1);
}

void TestPollingCycle::startFailureCountsAtOnce()
{
    FormHarness h(loopbackConfig());
    loadProject(h);
    // Makes the next request fail as it is started, not through a later reply. The tick's request
    // then counts the error within the same call, clears ProjektGueltig and logs the start
    // message.
    h.transport->failNextStart(u"Ungültige URL"_s);
    h.form->Timer1Timer();
    QCOMPARE(h.state().Nfehler, 1);
    QVERIFY(!h.state().ProjektGueltig);
    QCOMPARE(h.form->Memo1->toPlainText(), u"Ungültige URL"_s);
}

void TestPollingCycle::valuesReplyWithoutJsonCountsAsSuccess()
{
    FormHarness h(loopbackConfig());
    loadProject(h);
    h.form->Timer1Timer();
    // A transport failure on the values request counts one error.
    h.transport->fail(u"HTTP/1.1 503 Service Unavailable"_s);
    QCOMPARE(h.state().Nfehler, 1);

    // After a failure the next tick sends a project request, which is answered validly here.
    h.form->Timer1Timer();
    h.transport->reply(200, projectReply());
    // A 404 with an HTML body to the chained values request still counts as success: the error
    // count drops to 0 and the project stays valid.
    h.transport->reply(404, u"<html><body>Not Found</body></html>"_s);
    QCOMPARE(h.state().Nfehler, 0);
    QVERIFY(h.state().ProjektGueltig);
}

void TestPollingCycle::projectReplyForSupersededAddressIsDropped()
{
    FormHarness h(loopbackConfig());
    // History row count before the superseded reply, to show the reply adds no row.
    const qsizetype historyRows = h.form->HistoryGrid->rowCount();
    h.state().URL = u"http://127.0.0.1:2000"_s;
    // The address changes while the start-up request to the old address is out, so nothing new is
    // sent yet.
    h.form->Abfrage(true);
    QCOMPARE(h.transport->requests.size(), 1);

    // The old source's description arrives: not shown, not recorded, not saved.
    h.transport->reply(200, projectReply());
    QCOMPARE(h.state().Ndisp, 0);
    QCOMPARE(h.form->HeaderLabel->text(), u"nicht verbunden"_s);
    QCOMPARE(h.form->HistoryGrid->rowCount(), historyRows);
    // readConfig returns the saved configuration; the dropped project's name must not appear in
    // it.
    QVERIFY(!h.home.readConfig().contains(u"Musterhaus"_s));

    // The new source is asked at once.
    QCOMPARE(h.transport->requests.size(), 2);
    QVERIFY(h.lastWasProject());
    QCOMPARE(h.transport->requests.last().url, u"http://127.0.0.1:2000"_s);
    // No wish is left once the new address's request is out.
    QVERIFY(!h.state().UpdateWunsch);

    h.transport->reply(200, projectReply());
    QVERIFY(h.state().ProjektGueltig);
    QVERIFY(h.form->HeaderLabel->text().contains(u"Musterhaus"_s));
    QCOMPARE(h.transport->overlaps, 0);
}

void TestPollingCycle::addressChangeDuringValuesRequestLoadsNewProject()
{
    FormHarness h(loopbackConfig());
    h.transport->reply(200, projectReply()); // chained values request now out
    h.state().URL = u"http://127.0.0.1:2000"_s;
    // Changing the address while the values request is out resets the header at once but sends
    // nothing.
    h.form->Abfrage(true);
    QCOMPARE(h.form->HeaderLabel->text(), u"nicht verbunden"_s);
    QCOMPARE(h.transport->requests.size(), 2);

    // Only when the old address's values reply arrives does the project request to the new address
    // go out, as the third request.
    h.transport->reply(200, valuesReply());
    QCOMPARE(h.transport->requests.size(), 3);
    QVERIFY(h.lastWasProject());
    QCOMPARE(h.transport->requests.last().url, u"http://127.0.0.1:2000"_s);
}

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
KVR_TEST_MAIN(TestPollingCycle)
#include "tst_pollingcycle.moc"
