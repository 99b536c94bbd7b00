// Building and refreshing the data panel of the real window at full size:
// 64 channels, each in its own group.
#include "app/davirarmainform.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "paintwatch.h"
#include "scriptedtransport.h"
#include "temphome.h"

#include <QTest>
#include <QTimer>

#include <memory>

class BenchDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void buildAndClear64();
    void showValues64();
    void showValues64AndPaint();
    void showValues64Unchanged();
    void showValues64UnchangedAndPaint();

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<TDavirarMainForm> m_form;
};

void BenchDisplay::init()
{
    m_home = std::make_unique<TempHome>();
    m_home->writeConfig(QStringLiteral("[cfg]\r\nurl=http://127.0.0.1:1987\r\nnhistory=0\r\n"));
    m_form = std::make_unique<TDavirarMainForm>(std::make_unique<ScriptedTransport>());
    m_form->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    MeasurementState& s = m_form->state();
    s.Ndisp = MaxKanal;
    for (int k = 1; k <= MaxKanal; ++k) {
        s.Disp[k].Anzahl = 1;
        s.Disp[k].Kanal[1] = k;
        s.Name[k] = QStringLiteral("Kanal %1").arg(k);
        s.Einheit[k] = QStringLiteral("°C");
        s.Gruppe[k] = QStringLiteral("Gruppe %1").arg(k);
    }
}

void BenchDisplay::cleanup()
{
    m_form.reset();
    m_home.reset();
}

void BenchDisplay::buildAndClear64()
{
    MeasurementState& s = m_form->state();
    QBENCHMARK
    {
        s.Ndisp = MaxKanal;
        m_form->BuildDisplay();
        m_form->ClearDisplay();
    }
}

namespace {
void changeValues(MeasurementState& s, int round)
{
    // Every value and arrow changes on every refresh.
    for (int k = 1; k <= MaxKanal; ++k) {
        s.Wert[k] = 20.0 + k * 0.37 + round * 0.01;
        s.Trend[k] = ((k + round) % 7 - 3) * 0.3;
    }
    s.tdWerte = 45000.5 + round / 86400.0;
}
} // namespace

void BenchDisplay::showValues64()
{
    MeasurementState& s = m_form->state();
    m_form->BuildDisplay();
    int round = 0;
    QBENCHMARK
    {
        changeValues(s, ++round);
        m_form->ShowValues();
    }
    QCOMPARE(m_form->dataPanel().group(64).WertEdit[1]->text().isEmpty(), false);
}

void BenchDisplay::showValues64AndPaint()
{
    // The refresh as the user sees it: what it marked dirty painted and
    // flushed at once, as the event loop would at its next pass.
    MeasurementState& s = m_form->state();
    m_form->BuildDisplay();
    int round = 0;
    QBENCHMARK
    {
        changeValues(s, ++round);
        m_form->ShowValues();
        paintPending();
    }
}

void BenchDisplay::showValues64Unchanged()
{
    // A refresh in which only the time stamp moves.
    MeasurementState& s = m_form->state();
    m_form->BuildDisplay();
    changeValues(s, 1);
    m_form->ShowValues();
    QBENCHMARK
    {
        s.tdWerte += 2 / 86400.0;
        m_form->ShowValues();
    }
}

void BenchDisplay::showValues64UnchangedAndPaint()
{
    MeasurementState& s = m_form->state();
    m_form->BuildDisplay();
    changeValues(s, 1);
    m_form->ShowValues();
    paintPending();
    QBENCHMARK
    {
        s.tdWerte += 2 / 86400.0;
        m_form->ShowValues();
        paintPending();
    }
}

QTEST_MAIN(BenchDisplay)
#include "bench_display.moc"
