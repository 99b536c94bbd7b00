// Opening the value-history chart in the real window: from the click's
// handler to the first painted chart, for a day of full-rate readings, 30
// days of minute rows and a year of hour rows of a 64-channel logger; and
// the resident memory of the window with a 7-day chart of four series open.
//
// Printed as "CHART-OPEN <case> first=<ms> median=<ms>" and "CHART-MEMORY
// before=<MiB> open=<MiB> hwm=<MiB>" for scripts/bench.
#include "app/davirarmainform.h"
#include "chart/chartview.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "heldtimer.h"
#include "history/historystore.h"
#include "recordedreplies.h"
#include "scriptedtransport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The window polling a 64-channel logger (13 groups) in `home`, shown.
struct Window
{
    explicit Window(const QString& home)
    {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/.config"_s));
        const QString folder = home + u"/Documents/KVR_davirar"_s;
        QDir().mkpath(folder);
        QFile config(folder + u"/config"_s);
        if (config.open(QIODevice::WriteOnly))
            config.write("[cfg]\r\nurl=http://127.0.0.1:1987\r\nnhistory=0\r\n");
        config.close();
        historyFile = folder + u"/verlauf.sqlite"_s;
        auto scripted = std::make_unique<ScriptedTransport>();
        transport = scripted.get();
        form = std::make_unique<TDavirarMainForm>(std::move(scripted));
        holdPollTimer(*form);
        transport->reply(200, recordedReply(u"project-64.json"_s));
        transport->reply(200, movingValuesReplies(1).first());
        form->show();
        exposed = QTest::qWaitForWindowExposed(form.get());
        // The largest group: the chart can show four of its channels.
        const MeasurementState& s = form->state();
        for (int i = 1; i <= s.Ndisp; ++i) {
            if (s.Disp.at(std::size_t(i)).Anzahl > s.Disp.at(std::size_t(group)).Anzahl)
                group = i;
        }
    }

    // The shown channels as the window records them.
    SeriesSetKey shownSeries() const
    {
        const MeasurementState& s = form->state();
        SeriesSetKey key{s.ProjektUrl, {}};
        for (int i = 1; i <= s.Ndisp; ++i) {
            const TDispRec& g = s.Disp.at(std::size_t(i));
            for (int j = 1; j <= g.Anzahl; ++j) {
                const auto k = std::size_t(g.Kanal.at(std::size_t(j)));
                key.channels.append({int(k), s.Name.at(k), s.Einheit.at(k)});
            }
        }
        return key;
    }

    // Readings every `stepMs` over the `spanMs` up to now.
    bool fill(qint64 spanMs, qint64 stepMs)
    {
        HistoryStore store(historyFile);
        qint64 set = 0;
        if (store.open() || store.setId(shownSeries(), set))
            return false;
        const qint64 end = QDateTime::currentMSecsSinceEpoch();
        const int n = int(shownSeries().channels.size());
        QList<HistoryReading> batch;
        for (qint64 t = end - spanMs + stepMs; t <= end; t += stepMs) {
            QList<double> values(n);
            for (int k = 0; k < n; ++k)
                values[k] =
                    40.0 + 20.0 * std::sin(double(t) / 3.6e6 + k) + 0.01 * double(t / stepMs % 97);
            batch.append({t, std::move(values)});
            if (batch.size() == 2000) {
                if (store.write(set, batch, end))
                    return false;
                batch.clear();
            }
        }
        return !store.write(set, batch, end);
    }

    QPoint rowPoint(int member) const
    {
        const DataPanel::Group& g = form->dataPanel().group(group);
        const ValueBoxItem* value = g.WertEdit.at(std::size_t(member));
        return form->DatenScroll->mapFromScene(
            g.Rahmen->mapToScene(QPointF(value->x() + 40, value->y() + 10)));
    }

    ChartView* chart() const { return form->findChild<ChartView*>(); }

    // From the click's handler until the chart has been painted, in ms.
    double open(int rangeIndex)
    {
        bool painted = false;
        const QMetaObject::Connection c = QObject::connect(
            chart()->plot(), &ChartPlot::paintedForTests, chart(), [&] { painted = true; });
        chart()->setRange(rangeIndex);
        QElapsedTimer clock;
        clock.start();
        form->DatenPanelClick(rowPoint(1));
        while (!painted && clock.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(c);
        return painted ? ms : -1;
    }

    QString historyFile;
    ScriptedTransport* transport = nullptr;
    std::unique_ptr<TDavirarMainForm> form;
    bool exposed = false;
    int group = 1;
};

double statusMiB(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

class BenchChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openChart_data();
    void openChart();
    void memoryWithAWeekOfFourSeries();
};

void BenchChart::openChart_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("width"); // of the window; 0: as it starts
    QTest::addRow("24h-full-rate") << MsPerDay << qint64(2000) << 3 << 0;
    QTest::addRow("30d-minute-rows") << 30 * MsPerDay << MsPerMinute << 5 << 0;
    QTest::addRow("1y-hour-rows") << 365 * MsPerDay << MsPerHour << 6 << 0;
    // So wide that a column is shorter than a minute: every reading is read.
    QTest::addRow("24h-full-rate-1800px") << MsPerDay << qint64(2000) << 3 << 1800;
}

void BenchChart::openChart()
{
    QFETCH(qint64, spanMs);
    QFETCH(qint64, stepMs);
    QFETCH(int, range);
    QFETCH(int, width);
    QTemporaryDir home;
    Window w(home.path());
    QVERIFY(w.exposed);
    if (width > 0) {
        w.form->resize(width, w.form->height());
        QTRY_COMPARE(w.form->width(), width);
    }
    QVERIFY(w.fill(spanMs, stepMs));

    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const double ms = w.open(range);
        QVERIFY(ms >= 0);
        times.push_back(ms);
        w.form->VerlaufBackBtnClick();
        QCoreApplication::processEvents();
    }
    const double first = times.front();
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    printf("CHART-OPEN %s first=%.1f median=%.1f columns=%d\n", QTest::currentDataTag(), first,
           times[times.size() / 2], w.chart()->plot()->plotRect().width());
    fflush(stdout);
}

// The file is filled by this program started again, so the memory of the
// filling is not counted: the second run only opens the window and the chart.
void BenchChart::memoryWithAWeekOfFourSeries()
{
    const QString given = qEnvironmentVariable("KVR_BENCH_CHART_HOME");
    if (given.isEmpty()) {
        QTemporaryDir home;
        {
            Window w(home.path());
            QVERIFY(w.exposed);
            QVERIFY(w.fill(7 * MsPerDay, MsPerMinute));
            // A last day at full rate, as a logger polled every 2 s leaves it.
            QVERIFY(w.fill(MsPerDay - MsPerMinute, 2000));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KVR_BENCH_CHART_HOME"_s, home.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {u"memoryWithAWeekOfFourSeries"_s});
        QVERIFY(child.waitForFinished(120'000));
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    Window w(given);
    QVERIFY(w.exposed);
    const double before = statusMiB("VmRSS:");
    QVERIFY(w.open(4) >= 0);
    ChartView* chart = w.chart();
    for (int i = 1; i <= 3; ++i)
        chart->toggleSeries(i);
    QCOMPARE(chart->shownSeries().size(), 4);
    bool painted = false;
    connect(chart->plot(), &ChartPlot::paintedForTests, this, [&] { painted = true; });
    QTRY_VERIFY(painted);
    QTest::qWait(200);
    printf("CHART-MEMORY before=%.1f open=%.1f hwm=%.1f\n", before, statusMiB("VmRSS:"),
           statusMiB("VmHWM:"));
    fflush(stdout);
}

QTEST_MAIN(BenchChart)
#include "bench_chart.moc"
