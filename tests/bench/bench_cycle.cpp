// One values cycle of the real window, from the request going out to the
// values on the panel: request body, reply text into RESTResponse1, JSON
// parse, values and trends applied, ShowValues for 64 channels in their
// recorded groups, end of cycle. Only the HTTP exchange itself is left out.
#include "app/davirarmainform.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "heldtimer.h"
#include "paintwatch.h"
#include "recordedreplies.h"
#include "scriptedtransport.h"
#include "temphome.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

class BenchCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void valuesReplyHandledAndShown();
    void valuesReplyHandledShownAndPainted();
    void steadyReplyHandledShownAndPainted();

private:
    void runValuesCycle();

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<TDavirarMainForm> m_form;
    ScriptedTransport* m_transport = nullptr;
    QStringList m_replies;
    int m_round = 0;
};

void BenchCycle::init()
{
    m_home = std::make_unique<TempHome>();
    m_home->writeConfig(u"[cfg]\r\nurl=http://127.0.0.1:1987\r\nnhistory=0\r\n"_s);
    auto scripted = std::make_unique<ScriptedTransport>();
    m_transport = scripted.get();
    m_form = std::make_unique<TDavirarMainForm>(std::move(scripted));
    holdPollTimer(*m_form);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    const QString project = recordedReply(u"project-64.json"_s);
    QVERIFY(!project.isEmpty());
    m_transport->reply(200, project);
    QVERIFY(m_form->state().ProjektGueltig);
    m_replies = movingValuesReplies(10);
    m_round = 0;
    m_transport->reply(200, m_replies.first());
    QCOMPARE(m_form->state().Nfehler, 0);
}

void BenchCycle::cleanup()
{
    m_form.reset();
    m_home.reset();
}

void BenchCycle::runValuesCycle()
{
    m_form->Abfrage(false);
    m_transport->reply(200, m_replies.at(++m_round % m_replies.size()));
    m_transport->requests.clear(); // the scripted transport keeps them; a real one does not
}

void BenchCycle::valuesReplyHandledAndShown()
{
    QBENCHMARK
    {
        runValuesCycle();
    }
    const MeasurementState& s = m_form->state();
    QCOMPARE(s.Nfehler, 0);
    QVERIFY(!s.UpdateRunning);
    const DataPanel::Group& last = m_form->dataPanel().group(s.Ndisp);
    QVERIFY(!last.WertEdit[std::size_t(last.Anzahl)]->text().isEmpty());
    QVERIFY(m_form->TdLabel->text() != u"offline"_s);
}

void BenchCycle::valuesReplyHandledShownAndPainted()
{
    // As the user sees it: what the refresh marked dirty, the time stamp
    // included, painted and flushed at once, as the event loop would at its
    // next pass.
    QBENCHMARK
    {
        runValuesCycle();
        paintPending();
    }
    QCOMPARE(m_form->state().Nfehler, 0);
}

void BenchCycle::steadyReplyHandledShownAndPainted()
{
    // The same with replies whose values never change: only the time stamp moves.
    m_replies = steadyValuesReplies(10);
    runValuesCycle();
    paintPending();
    QBENCHMARK
    {
        runValuesCycle();
        paintPending();
    }
    QCOMPARE(m_form->state().Nfehler, 0);
}

QTEST_MAIN(BenchCycle)
#include "bench_cycle.moc"
