// The value-history chart in the real window, on readings in a real SQLite
// file in the temporary home: opened by a single click or tap on a channel's
// row (and by nothing else: double clicks, double taps and drags keep their
// meaning), drawn as the grabbed window shows it (a rising series, a gap, a
// peak inside a wide range), following new readings, closed by the back
// button, Escape and the back key onto the panel exactly as it was, and
// exported to CSV.
#include "chartimage.h"
#include "formharness.h"
#include "historyblockers.h"
#include "recordedchannels.h"
#include "testmain.h"
#include "timelimits.h"

#include "chart/chartview.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "history/historystore.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Where on a row a click lands, in the layout units of its box.
enum class RowPart { Name, Arrow, Value, Unit };

int doubleClickInterval()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// The window showing the project of formharness.h (group "Heizkreis" with
// Vorlauf and Ruecklauf, group "Kessel"), a values request waiting.
struct ChartWindow : FormHarness
{
    // `config`: more lines of the configuration file.
    explicit ChartWindow(const QString& config = {})
        : FormHarness(loopbackConfig() + config)
    {
        transport->reply(200, projectReply());
        // No values yet: a reply with values would be recorded at this
        // computer's time, since the stamp of valuesReply() is years old.
        transport->reply(200, u"{}"_s);
        form->Timer1Timer();
        form->show();
        shown = QTest::qWaitForWindowExposed(form.get());
    }

    QString historyFile() const { return home.dataFolder() + u"/verlauf.sqlite"_s; }
    QString source() const { return form->state().ProjektUrl; }

    // Readings of the three channels, as another copy of the program would
    // have recorded them.
    bool record(const QList<HistoryReading>& readings)
    {
        HistoryStore store(historyFile());
        qint64 set = 0;
        return !store.open() &&
               !store.setId(SeriesSetKey{source(), {Vorlauf, Ruecklauf, Kessel}}, set) &&
               !store.write(set, readings, QDateTime::currentMSecsSinceEpoch());
    }

    DataScrollView* view() const { return form->DatenScroll; }
    QWidget* viewport() const { return view()->viewport(); }
    ChartView* chart() const { return form->findChild<ChartView*>(); }
    bool chartShown() const { return chart() && chart()->isVisible(); }
    QString title() const { return chart()->findChild<QLabel*>(u"VerlaufTitle"_s)->text(); }
    QTimer* clickTimer() const { return view()->findChild<QTimer*>(u"KlickTimer"_s); }

    // A point of member `member` of group `group` in the viewport.
    QPoint rowPoint(int group, int member, RowPart part = RowPart::Value) const
    {
        const DataPanel::Group& g = form->dataPanel().group(group);
        const ValueBoxItem* value = g.WertEdit.at(std::size_t(member));
        const qreal xs[] = {100, value->x() - 11, value->x() + 40, value->x() + 100};
        const QPointF inBox(xs[int(part)], value->y() + value->height() / 2);
        return view()->mapFromScene(g.Rahmen->mapToScene(inBox));
    }

    void clickRow(int group, int member, RowPart part = RowPart::Value)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, rowPoint(group, member, part));
    }

    // Opens the chart of a row by a click and waits for it.
    bool open(int group, int member)
    {
        clickRow(group, member);
        return QTest::qWaitFor([this] { return chartShown(); }, int(scaledMs(5000)));
    }

    bool pickRange(const QString& label)
    {
        for (QToolButton* b : chart()->findChildren<QToolButton*>()) {
            if (b->text() == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

    QToolButton* button(const QString& text) const
    {
        for (QToolButton* b : chart()->findChildren<QToolButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    // The window as grabbed, once the reads queued by changes have run, and
    // where in it the plot area lies (inside its frame).
    QImage grab() const { return grabShown(*form); }
    QRect plotArea() const { return plotAreaIn(*chart(), *form); }

    // Zooms in twice at `at` with Ctrl + wheel.
    void zoomIn(QPoint at)
    {
        for (int i = 0; i < 2; ++i) {
            QWheelEvent wheel(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport(), &wheel);
        }
        QCoreApplication::processEvents();
    }

    bool shown = false;
};

// The first series is drawn in blue: its line and its lighter band.
bool firstSeries(QRgb c)
{
    return qBlue(c) - qRed(c) >= 40 && qBlue(c) > qGreen(c);
}

// Per column of `area`, the topmost pixel of the first series (-1: none).
QList<int> seriesTops(const QImage& image, const QRect& area)
{
    QList<int> tops;
    for (int x = area.left(); x <= area.right(); ++x) {
        int top = -1;
        for (int y = area.top(); y <= area.bottom() && top < 0; ++y) {
            if (firstSeries(image.pixel(x, y)))
                top = y;
        }
        tops.append(top);
    }
    return tops;
}

// Readings of all three channels every `stepS` seconds over [fromS, toS]
// seconds from now, Vorlauf following `value`.
QList<HistoryReading> readings(qint64 nowMs, int fromS, int toS, int stepS,
                               const std::function<double(int)>& value)
{
    QList<HistoryReading> result;
    for (int s = fromS; s <= toS; s += stepS)
        result.append({nowMs + s * 1000LL, {value(s), 30.0, 60.0}});
    return result;
}

// A chart of its own on a history file in a temporary folder, for groups
// the window's project does not have.
struct LoneChart
{
    explicit LoneChart(QList<ChannelKey> channels)
        : group(std::move(channels))
    {}

    QString path() const { return dir.filePath(u"verlauf.sqlite"_s); }

    bool record(const QList<HistoryReading>& readings) const
    {
        HistoryStore store(path());
        qint64 set = 0;
        return !store.open() && !store.setId(SeriesSetKey{source, group}, set) &&
               !store.write(set, readings, QDateTime::currentMSecsSinceEpoch());
    }

    bool show(int shown = 0)
    {
        chart = std::make_unique<ChartView>(path());
        chart->resize(480, 420);
        chart->showChannel(source, {}, group, shown);
        chart->show();
        return QTest::qWaitForWindowExposed(chart.get());
    }

    QImage grab() const { return grabShown(*chart); }
    QRect plotArea() const { return plotAreaIn(*chart, *chart); }
    QToolButton* button(int channel) const
    {
        return chart->findChild<QToolButton*>(u"VerlaufKanal%1"_s.arg(channel));
    }
    // The message standing in the plot once it is painted.
    QString message() const
    {
        grab();
        return chart->plot()->message();
    }

    QTemporaryDir dir;
    QList<ChannelKey> group;
    QString source = u"http://127.0.0.1:1987"_s;
    std::unique_ptr<ChartView> chart;
};

// The first and last rows of `area` holding a pixel of which `is` holds (-1: none).
template <typename Colour>
std::pair<int, int> rowsOf(const QImage& image, const QRect& area, Colour is)
{
    int first = -1;
    int last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (is(image.pixel(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

bool secondSeries(QRgb c)
{
    return qRed(c) - qBlue(c) >= 40 && qRed(c) > qGreen(c);
}

// Text: the labels of the axes.
bool ink(QRgb c)
{
    return qGray(c) < 110;
}

// Columns of `area` holding a pixel of the first series.
int drawnColumns(const QImage& image, const QRect& area)
{
    const QList<int> tops = seriesTops(image, area);
    return int(std::count_if(tops.cbegin(), tops.cend(), [](int t) { return t >= 0; }));
}

// What changes between two reads of the chart.
enum class ChartChange { Range, Series, Width, NewReadings, All };

// Watches the chart's plot and its reads of the history: how often it read,
// whether a read ran while the plot was painting, and whether a paint showed
// data read for another width of the plot.
class ChartReadProbe : public QObject
{
public:
    explicit ChartReadProbe(ChartView* chart)
        : m_plot(chart->plot())
    {
        m_plot->installEventFilter(this);
        connect(chart, &ChartView::readForTests, this, [this] {
            ++reads;
            readsWhilePainting += m_painting;
            m_readWidth = m_plot->width();
        });
    }
    void clear()
    {
        reads = 0;
        readsWhilePainting = 0;
        paints = 0;
        stalePaints = 0;
    }

    int reads = 0;
    int readsWhilePainting = 0;
    int paints = 0;
    int stalePaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_plot || event->type() != QEvent::Paint || m_painting)
            return false;
        ++paints;
        stalePaints += m_plot->width() != m_readWidth;
        // Handled here, so a read during the paint is seen.
        m_painting = true;
        watched->event(event);
        m_painting = false;
        return true;
    }

private:
    QWidget* m_plot;
    bool m_painting = false;
    int m_readWidth = -1;
};

} // namespace

class TestChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_touchScreen = QTest::createTouchDevice(); }
    // The test owns the device it created; deleting it unregisters it.
    void cleanupTestCase()
    {
        delete m_touchScreen;
        m_touchScreen = nullptr;
    }
    void init() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void singleClickOnARowOpensItsChart_data();
    void singleClickOnARowOpensItsChart();
    void touchTapOpensTheChart();
    void otherGesturesOpenNoChart_data();
    void otherGesturesOpenNoChart();
    void backReturnsToThePanelAsItWas_data();
    void backReturnsToThePanelAsItWas();
    void risingSeries();
    void gapIsNotBridged();
    void peakInAWideRangeReachesItsValue();
    void followsNewReadings();
    void moreChannelsOfTheGroup();
    void atMostFourSeries();
    void csvOfTheShownRange();
    void csvWriteFails_data();
    void csvWriteFails();
    void extremeReadingBesideANormalSeries();
    void valueLabelsAreNeverCut();
    void twoUnitsOnTwoAxes();
    void opensOnWhatWasRecorded_data();
    void opensOnWhatWasRecorded();
    void followsTheFileTheRecordingUses();
    void readsWithoutWriting();
    void messagesSayWhatToDo_data();
    void messagesSayWhatToDo();
    void recordingSwitchedOffSaysSo();
    void noteUnderTheTitle();
    void readsOnceOutsidePainting_data();
    void readsOnceOutsidePainting();
    void drawnInThePalettesColours();

private:
    QPointingDevice* m_touchScreen = nullptr;
};

void TestChart::singleClickOnARowOpensItsChart_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("member");
    QTest::addColumn<RowPart>("part");
    QTest::addColumn<QString>("title");

    QTest::addRow("name") << 1 << 1 << RowPart::Name << u"Verlauf: Vorlauf [°C]"_s;
    QTest::addRow("arrow") << 1 << 2 << RowPart::Arrow << u"Verlauf: Ruecklauf [°C]"_s;
    QTest::addRow("value") << 2 << 1 << RowPart::Value << u"Verlauf: Kessel [°C]"_s;
    QTest::addRow("unit") << 1 << 2 << RowPart::Unit << u"Verlauf: Ruecklauf [°C]"_s;
}

void TestChart::singleClickOnARowOpensItsChart()
{
    QFETCH(int, group);
    QFETCH(int, member);
    QFETCH(RowPart, part);
    QFETCH(QString, title);
    ChartWindow w;
    QVERIFY(w.shown);

    const QSize windowSize = w.form->size();
    QElapsedTimer clock;
    clock.start();
    w.clickRow(group, member, part);
    // Not before the double-click interval is over: a second click may follow.
    QVERIFY(!w.chartShown());
    QTRY_VERIFY_WITH_TIMEOUT(w.chartShown(), scaledMs(5000));
    QVERIFY(clock.elapsed() >= doubleClickInterval());
    QCOMPARE(w.title(), title);
    // It covers the panel on the data screen; the title and time stamp stay.
    QCOMPARE(w.form->Tabs->currentWidget(), w.form->DatenTab);
    QVERIFY(!w.view()->isVisible());
    QVERIFY(w.form->HeaderLabel->isVisible());
    QVERIFY(w.form->TdLabel->isVisible());
    QCOMPARE(w.chart()->geometry(), w.view()->geometry());
    QCoreApplication::processEvents();
    QCOMPARE(w.form->size(), windowSize);
}

void TestChart::touchTapOpensTheChart()
{
    ChartWindow w;
    QVERIFY(w.shown);
    QPointingDevice* screen = m_touchScreen;
    const QPoint at = w.rowPoint(1, 2);
    QTest::touchEvent(w.viewport(), screen).press(0, at);
    QTest::touchEvent(w.viewport(), screen).release(0, at);
    QVERIFY(!w.chartShown());
    QTRY_VERIFY_WITH_TIMEOUT(w.chartShown(), scaledMs(5000));
    QCOMPARE(w.title(), u"Verlauf: Ruecklauf [°C]"_s);
}

void TestChart::otherGesturesOpenNoChart_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::newRow("double click") << u"double click"_s;
    QTest::newRow("drag") << u"drag"_s;
    QTest::newRow("double tap") << u"double tap"_s;
    QTest::newRow("touch drag") << u"touch drag"_s;
    QTest::newRow("pinch") << u"pinch"_s;
    QTest::newRow("click on a caption") << u"caption"_s;
}

void TestChart::otherGesturesOpenNoChart()
{
    QFETCH(QString, gesture);
    ChartWindow w;
    QVERIFY(w.shown);
    const ZoomState& s = w.form->dataPanel().zoom();
    QPointingDevice* screen = m_touchScreen;

    // Zoomed in, so a reset shows.
    w.zoomIn(w.rowPoint(1, 1));
    QVERIFY(w.form->DatenPanel->scale() > s.DatenPanelScale0);
    const QPoint at = w.rowPoint(1, 1);
    const int drag = QGuiApplication::styleHints()->startDragDistance();

    if (gesture == u"double click") {
        QTest::mouseDClick(w.viewport(), Qt::LeftButton, {}, at);
        // The double click still resets the zoom.
        QCOMPARE(w.form->DatenPanel->scale(), qreal(float(s.DatenPanelScale0)));
    } else if (gesture == u"drag") {
        QTest::mousePress(w.viewport(), Qt::LeftButton, {}, at);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(w.viewport(), at + QPoint(0, step * drag));
        QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, at + QPoint(0, 4 * drag));
    } else if (gesture == u"double tap") {
        for (int tap = 0; tap < 2; ++tap) {
            QTest::touchEvent(w.viewport(), screen).press(0, at);
            QTest::touchEvent(w.viewport(), screen).release(0, at);
        }
        QCOMPARE(w.form->DatenPanel->scale(), qreal(float(s.DatenPanelScale0)));
    } else if (gesture == u"touch drag") {
        const QPoint scroll(w.view()->horizontalScrollBar()->value(),
                            w.view()->verticalScrollBar()->value());
        QTest::touchEvent(w.viewport(), screen).press(0, at);
        // Moves spread over time, so the kinetic scrolling sees a velocity.
        for (int step = 1; step <= 8; ++step) {
            QTest::qWait(20);
            QTest::touchEvent(w.viewport(), screen).move(0, at - QPoint(step * drag, step * drag));
        }
        QTest::touchEvent(w.viewport(), screen).release(0, at - QPoint(8 * drag, 8 * drag));
        // Where the view pans by touch (the touch build), the drag still scrolls.
        if (QScroller::hasScroller(w.viewport())) {
            QTRY_VERIFY(QPoint(w.view()->horizontalScrollBar()->value(),
                               w.view()->verticalScrollBar()->value()) != scroll);
        }
    } else if (gesture == u"pinch") {
        const qreal before = w.form->DatenPanel->scale();
        QTest::touchEvent(w.viewport(), screen).press(0, at).press(1, at + QPoint(40, 0));
        QTest::touchEvent(w.viewport(), screen)
            .move(0, at - QPoint(20, 0))
            .move(1, at + QPoint(60, 0));
        QTest::touchEvent(w.viewport(), screen).release(0, at - QPoint(20, 0)).stationary(1);
        QTest::touchEvent(w.viewport(), screen).release(1, at + QPoint(60, 0));
        // The pinch still zooms.
        QVERIFY(w.form->DatenPanel->scale() > before);
    } else {
        const LabelItem* caption = w.form->dataPanel().group(1).GruppeLabel;
        QTest::mouseClick(w.viewport(), Qt::LeftButton, {},
                          w.view()->mapFromScene(caption->mapToScene(QPointF(10, 8))));
    }
    // Nothing is waiting to open, and nothing opens once the interval is over.
    if (gesture != u"caption")
        QVERIFY(!w.clickTimer()->isActive());
    QTest::qWait(doubleClickInterval() + 100);
    QVERIFY(!w.chartShown());
    QVERIFY(w.view()->isVisible());
}

void TestChart::backReturnsToThePanelAsItWas_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("back button") << u"button"_s;
    QTest::newRow("Escape") << u"Escape"_s;
    QTest::newRow("back key") << u"Back"_s;
}

void TestChart::backReturnsToThePanelAsItWas()
{
    QFETCH(QString, way);
    ChartWindow w;
    QVERIFY(w.shown);
    // Zoomed in and scrolled.
    w.zoomIn(w.rowPoint(1, 2));
    QScrollBar* h = w.view()->horizontalScrollBar();
    QScrollBar* v = w.view()->verticalScrollBar();
    QVERIFY(h->maximum() > 20);
    h->setValue(h->value() + 17);
    if (v->maximum() > 0)
        v->setValue(v->maximum() / 2);
    QCoreApplication::processEvents();
    const qreal scale = w.form->DatenPanel->scale();
    const QPoint scroll(h->value(), v->value());
    const QImage panel = w.viewport()->grab().toImage();

    QVERIFY(w.open(1, 1));
    if (way == u"button")
        QTest::mouseClick(w.chart()->findChild<QToolButton*>(u"VerlaufBackBtn"_s), Qt::LeftButton);
    else
        QTest::keyClick(w.form.get(), way == u"Escape" ? Qt::Key_Escape : Qt::Key_Back);

    QVERIFY(!w.chartShown());
    QVERIFY(w.view()->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(w.form->Tabs->currentWidget(), w.form->DatenTab);
    QCOMPARE(w.form->DatenPanel->scale(), scale);
    QCOMPARE(QPoint(h->value(), v->value()), scroll);
    QCOMPARE(w.viewport()->grab().toImage(), panel);
    QVERIFY(!w.form->findChild<QMessageBox*>());

    // Without a chart, Escape asks whether to end the program.
    QTest::keyClick(w.form.get(), Qt::Key_Escape);
    auto* question = w.form->findChild<QMessageBox*>(u"BeendenDialog"_s);
    QVERIFY(question && question->isVisible());
    question->reject();
}

void TestChart::risingSeries()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(w.record(readings(now, -50 * 60, -10, 10, [](int s) { return 60 + s / 60.0; })));
    QVERIFY(w.open(1, 1));

    const QRect area = w.plotArea();
    const QList<int> tops = seriesTops(w.grab(), area);
    QList<int> drawn;
    for (qsizetype x = 0; x < tops.size(); ++x) {
        if (tops.at(x) >= 0)
            drawn.append(tops.at(x));
    }
    // The hour's first sixth is empty; the rest of the width is drawn.
    QVERIFY2(drawn.size() > area.width() * 3 / 4, qPrintable(QString::number(drawn.size())));
    QCOMPARE(tops.first(), -1);
    // From the bottom on the left to the top on the right, never falling.
    QVERIFY(drawn.first() > area.bottom() - area.height() / 5);
    QVERIFY(drawn.last() < area.top() + area.height() / 5);
    for (qsizetype i = 4; i < drawn.size(); ++i)
        QVERIFY2(drawn.at(i) <= drawn.at(i - 4), qPrintable(QString::number(i)));
}

void TestChart::gapIsNotBridged()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Readings 55 to 35 minutes ago at 40, then silence, then from 15
    // minutes ago at 20 again.
    QList<HistoryReading> r = readings(now, -55 * 60, -35 * 60, 10, [](int) { return 40; });
    r += readings(now, -15 * 60, -10, 10, [](int) { return 20; });
    QVERIFY(w.record(r));
    QVERIFY(w.open(1, 1));

    const QRect area = w.plotArea();
    const QList<int> tops = seriesTops(w.grab(), area);
    const auto columnAt = [&](double minutesAgo) {
        return int(tops.size() * (60 - minutesAgo) / 60);
    };
    for (int x = columnAt(33); x <= columnAt(17); ++x)
        QVERIFY2(tops.at(x) < 0, qPrintable(u"column %1 of %2"_s.arg(x).arg(tops.size())));
    for (const double ago : {50.0, 40.0, 10.0, 2.0})
        QVERIFY2(tops.at(columnAt(ago)) >= 0, qPrintable(QString::number(ago)));
}

void TestChart::peakInAWideRangeReachesItsValue()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A day of readings every 30 s at 20, one of them 12 hours ago at 80:
    // many readings share each pixel column.
    QVERIFY(w.record(readings(now, -86'000, -10, 30, [](int s) {
        return s == -43'190 ? 80.0 : 20.0 + (s % 60 == 0 ? 0.5 : 0);
    })));
    QVERIFY(w.open(1, 1));
    QVERIFY(w.pickRange(u"24 h"_s));

    const QRect area = w.plotArea();
    const QList<int> tops = seriesTops(w.grab(), area);
    const qsizetype peak =
        std::min_element(
            tops.cbegin(), tops.cend(),
            [](int a, int b) { return (a < 0 ? INT_MAX : a) < (b < 0 ? INT_MAX : b); }) -
        tops.cbegin();
    // The peak's column reaches 80, near the top of the axis (10 to 90),
    // at the middle of the day; the mean of its column alone would stay low.
    QVERIFY2(tops.at(peak) <= area.top() + area.height() / 6,
             qPrintable(QString::number(tops.at(peak))));
    QVERIFY2(std::abs(peak - tops.size() / 2) <= 3, qPrintable(QString::number(peak)));
    // Everywhere else the series stays near 20, low in the plot.
    int high = 0;
    for (const int top : tops)
        high += top >= 0 && top < area.top() + area.height() / 2;
    QVERIFY2(high <= 3, qPrintable(QString::number(high)));
}

void TestChart::followsNewReadings()
{
    ChartWindow w;
    QVERIFY(w.shown);
    QVERIFY(w.open(1, 1));
    const QRect area = w.plotArea();
    const auto drawnColumns = [&] {
        const QList<int> tops = seriesTops(w.grab(), area);
        return std::count_if(tops.cbegin(), tops.cend(), [](int t) { return t >= 0; });
    };
    QCOMPARE(drawnColumns(), 0);

    // A reply of now, recorded by the window, appears in the open chart.
    QVERIFY(w.lastWasValues());
    w.transport->reply(200, valuesReply(41.5, QDateTime::currentSecsSinceEpoch()));
    QTRY_VERIFY_WITH_TIMEOUT(drawnColumns() > 0, scaledMs(5000));
    QVERIFY(w.chartShown());
}

void TestChart::moreChannelsOfTheGroup()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(w.record(readings(now, -30 * 60, -10, 10, [](int) { return 45.0; })));
    QVERIFY(w.open(1, 1));
    // Only the other channel of the group is offered.
    QVERIFY(w.button(u"+ Ruecklauf"_s));
    QVERIFY(!w.button(u"+ Kessel"_s));
    QVERIFY(!w.button(u"+ Vorlauf"_s));

    // The second series is drawn in red.
    const auto secondShown = [&] {
        const QImage image = w.grab();
        const QRect area = w.plotArea();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) - qBlue(c) >= 40 && qRed(c) > qGreen(c))
                    return true;
            }
        }
        return false;
    };
    QVERIFY(!secondShown());
    QTest::mouseClick(w.button(u"+ Ruecklauf"_s), Qt::LeftButton);
    QTRY_VERIFY(secondShown());
    if (qEnvironmentVariableIsSet("KVR_CHART_SHOT"))
        w.grab().save(qEnvironmentVariable("KVR_CHART_SHOT"));
    QCOMPARE(w.chart()->shownSeries(), (QList<int>{0, 1}));
    // A second tap takes it away again.
    QTRY_VERIFY(w.button(u"+ Ruecklauf"_s));
    QTest::mouseClick(w.button(u"+ Ruecklauf"_s), Qt::LeftButton);
    QTRY_VERIFY(!secondShown());
}

void TestChart::atMostFourSeries()
{
    QTemporaryDir dir;
    ChartView chart(dir.filePath(u"verlauf.sqlite"_s));
    QList<ChannelKey> group;
    for (int k = 1; k <= 6; ++k)
        group.append({k, u"Kanal %1"_s.arg(k), u"°C"_s});
    chart.showChannel(u"http://127.0.0.1:1987"_s, {}, group, 2);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const auto button = [&](int channel) {
        return chart.findChild<QToolButton*>(u"VerlaufKanal%1"_s.arg(channel));
    };
    // Tapped one after the other; the chart's own channel has no button.
    QVERIFY(!button(3));
    for (const int channel : {1, 2, 4, 5}) {
        QTRY_VERIFY(button(channel) && button(channel)->isEnabled());
        QTest::mouseClick(button(channel), Qt::LeftButton);
    }
    QCOMPARE(chart.shownSeries(), (QList<int>{2, 0, 1, 3}));
    // A fifth cannot be added until one is taken away.
    QTRY_VERIFY(button(6) && !button(6)->isEnabled());
    QTest::mouseClick(button(2), Qt::LeftButton);
    QTRY_VERIFY(button(6) && button(6)->isEnabled());
    QTest::mouseClick(button(6), Qt::LeftButton);
    QCOMPARE(chart.shownSeries(), (QList<int>{2, 0, 3, 5}));
}

void TestChart::csvOfTheShownRange()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 t0 = now / 60'000 * 60'000 - 10 * 60'000;
    // One reading before the hour shown, three in it; Ruecklauf missing one.
    QVERIFY(w.record({{t0 - 2 * 3600'000, {1, 1, 1}},
                      {t0, {40.5, 30.25, 60}},
                      {t0 + 2000, {41, qQNaN(), 60}},
                      {t0 + 4000, {-1.75, 31, 60}}}));
    QVERIFY(w.open(1, 1));
    // The chart opens on all readings (6 h); the hour is picked.
    QVERIFY(w.pickRange(u"1 h"_s));
    w.chart()->setUtcOffset([](qint64) { return 3600; });
    QTest::mouseClick(w.button(u"+ Ruecklauf"_s), Qt::LeftButton);
    w.chart()->grab(); // painted, so read with both series

    const QString path = w.home.path() + u"/export.csv"_s;
    w.chart()->setCsvPathChooser([&](const QString&) { return path; });
    QTest::mouseClick(w.button(u"CSV"_s), Qt::LeftButton);

    const auto time = [](qint64 t) {
        return QDateTime::fromMSecsSinceEpoch(t + 3600'000, QTimeZone::utc())
            .toString(u"dd.MM.yyyy HH:mm:ss"_s);
    };
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // UTF-8 with a byte order mark, for spreadsheet programs.
    QCOMPARE(file.readAll(),
             "\xEF\xBB\xBF" + (u"Zeit;UTC-Versatz;Vorlauf [°C];Ruecklauf [°C]\r\n"_s + time(t0) +
                               u";+01:00;40,5;30,25\r\n"_s + time(t0 + 2000) +
                               u";+01:00;41;\r\n"_s + time(t0 + 4000) + u";+01:00;-1,75;31\r\n"_s)
                                  .toUtf8());
    QVERIFY(!w.form->findChild<QMessageBox*>(u"VerlaufCsvFehler"_s));
}

void TestChart::csvWriteFails_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("folder missing") << false;
    QTest::newRow("disk full") << true;
}

void TestChart::csvWriteFails()
{
    QFETCH(bool, fullDisk);
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(w.record(readings(now, -30 * 60, -10, 10, [](int s) { return 40.0 + s; })));
    QVERIFY(w.open(1, 1));
    w.chart()->grab();

    const QString folder = w.home.path() + u"/export"_s;
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + (fullDisk ? u"/verlauf.csv"_s : u"/fehlt/verlauf.csv"_s);
    const QByteArray before = "frueherer Inhalt\n";
    if (fullDisk) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(before) == before.size());
    }
    w.chart()->setCsvPathChooser([&](const QString&) { return path; });
    {
        std::optional<FileSizeLimit> limit;
        if (fullDisk) {
            limit.emplace(200);
            QVERIFY(limit->ok());
        }
        QTest::mouseClick(w.button(u"CSV"_s), Qt::LeftButton);
    }

    auto* message = w.form->findChild<QMessageBox*>(u"VerlaufCsvFehler"_s);
    QVERIFY(message && message->isVisible());
    QVERIFY2(message->text().contains(u"verlauf.csv"_s), qPrintable(message->text()));
    QVERIFY(message->text().contains(u"nicht gespeichert"_s));
    QVERIFY(!message->informativeText().isEmpty());
    // Nothing half-written: the old file as it was, and no other file beside it.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    if (fullDisk) {
        QCOMPARE(files, QStringList{u"verlauf.csv"_s});
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), before);
    } else {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u' ')));
    }
    message->close();
}

void TestChart::extremeReadingBesideANormalSeries()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Vorlauf rises from 40 to 60; Ruecklauf once reads -1e308 and once 1e308.
    QList<HistoryReading> r =
        readings(now, -50 * 60, -10, 10, [](int s) { return 60 + s / 150.0; });
    r[100].values[1] = -1e308;
    r[200].values[1] = 1e308;
    QVERIFY(w.record(r));
    QVERIFY(w.open(1, 1));
    QTest::mouseClick(w.button(u"+ Ruecklauf"_s), Qt::LeftButton);
    QCOMPARE(w.chart()->shownSeries(), (QList<int>{0, 1}));

    const QImage image = w.grab();
    const QRect area = w.plotArea();
    // Vorlauf is drawn over the 50 minutes it was recorded.
    QVERIFY2(drawnColumns(image, area) > area.width() * 3 / 4,
             qPrintable(QString::number(drawnColumns(image, area))));
    // The value axis is labelled, and its labels leave the plot its width.
    const QRect labels(area.left() - area.left() * 3 / 4, area.top(), area.left() * 3 / 4 - 4,
                       area.height());
    QVERIFY(rowsOf(image, labels, ink).first >= 0);
    QVERIFY2(area.width() > w.chart()->width() * 2 / 3, qPrintable(QString::number(area.width())));
}

void TestChart::valueLabelsAreNeverCut()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Labels such as "123456,2": wider than a margin made for "-0000,0".
    QVERIFY(w.record(readings(now, -50 * 60, -10, 10, [](int s) { return 123457 + s / 3000.0; })));
    QVERIFY(w.open(1, 1));

    const QImage image = w.grab();
    const QRect area = w.plotArea();
    const int plotLeft = w.chart()->plot()->mapTo(w.form.get(), QPoint()).x();
    const QRect margin(plotLeft, area.top(), area.left() - plotLeft - 1, area.height());
    // Per row, the first and last pixel of text; the widest row spans a
    // whole label, and no text touches the plot's left edge.
    int widest = 0;
    int leftmost = INT_MAX;
    for (int y = margin.top(); y <= margin.bottom(); ++y) {
        int first = -1;
        int last = -1;
        for (int x = margin.left(); x <= margin.right(); ++x) {
            if (ink(image.pixel(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0) {
            widest = std::max(widest, last - first + 1);
            leftmost = std::min(leftmost, first);
        }
    }
    const QFontMetrics fm = w.chart()->plot()->fontMetrics();
    QVERIFY2(leftmost > plotLeft, qPrintable(u"%1 %2"_s.arg(leftmost).arg(plotLeft)));
    QVERIFY2(widest >= fm.horizontalAdvance(u"123456,0"_s) - 3,
             qPrintable(u"%1 of %2"_s.arg(widest).arg(fm.horizontalAdvance(u"123456,0"_s))));
}

void TestChart::twoUnitsOnTwoAxes()
{
    LoneChart c({{1, u"Ventil"_s, u"%"_s}, {2, u"Zaehler"_s, u"kWh"_s}, {3, u"Kessel"_s, u"°C"_s}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<HistoryReading> r;
    for (int s = -50 * 60; s <= -10; s += 10)
        r.append({now + s * 1000LL, {100 + s / 30.0, 8710.0 - s / 60.0, 60}});
    QVERIFY(c.record(r));
    QVERIFY(c.show());

    // The valve's 0 to 100 % fill most of the plot's height, alone and
    // beside the meter's 8760 kWh.
    const auto valveHeight = [&] {
        const auto [top, bottom] = rowsOf(c.grab(), c.plotArea(), firstSeries);
        return bottom - top;
    };
    const int height = c.plotArea().height();
    QVERIFY2(valveHeight() > height * 3 / 4, qPrintable(QString::number(valveHeight())));
    QTRY_VERIFY(c.button(2) && c.button(2)->isEnabled());
    QTest::mouseClick(c.button(2), Qt::LeftButton);
    QCOMPARE(c.chart->shownSeries(), (QList<int>{0, 1}));
    QVERIFY2(valveHeight() > height * 3 / 4, qPrintable(QString::number(valveHeight())));
    const QImage image = c.grab();
    const QRect area = c.plotArea();
    QVERIFY(rowsOf(image, area, secondSeries).first >= 0);
    // The second axis has labels right of the plot, its unit in the
    // series' colour above them.
    const QRect right(area.right() + 3, area.top(), c.chart->width() - area.right() - 4,
                      area.height());
    QVERIFY(right.width() > 10);
    QVERIFY(rowsOf(image, right, ink).first >= 0);
    const QRect aboveRight(area.right() + 3, 0, right.width(), area.top() - 1);
    QVERIFY(rowsOf(image,
                   aboveRight.translated(0, c.chart->plot()->mapTo(c.chart.get(), QPoint()).y()),
                   secondSeries)
                .first >= 0);

    // A third unit cannot be added, and the button says why.
    QTRY_VERIFY(c.button(3) && !c.button(3)->isEnabled());
    QVERIFY2(
        c.button(3)->toolTip().startsWith(u"Höchstens zwei Einheiten je Diagramm: % und kWh"_s),
        qPrintable(c.button(3)->toolTip()));
    c.chart->toggleSeries(2);
    QCOMPARE(c.chart->shownSeries(), (QList<int>{0, 1}));
    // With the meter taken away it can.
    QTest::mouseClick(c.button(2), Qt::LeftButton);
    QTRY_VERIFY(c.button(3) && c.button(3)->isEnabled());
    QVERIFY(c.button(3)->toolTip().isEmpty());
}

void TestChart::opensOnWhatWasRecorded_data()
{
    QTest::addColumn<int>("fromS"); // the readings, seconds from now
    QTest::addColumn<int>("toS");
    QTest::addColumn<int>("stepS");
    QTest::addColumn<QString>("picked"); // a range clicked before, if any
    QTest::addColumn<QString>("opens");

    QTest::addRow("nothing") << 0 << -1 << 1 << QString() << u"15 min"_s;
    QTest::addRow("15 seconds") << -15 << -1 << 1 << QString() << u"15 min"_s;
    QTest::addRow("50 minutes") << -50 * 60 << -10 << 10 << QString() << u"1 h"_s;
    QTest::addRow("3 hours") << -3 * 3600 << -10 << 30 << QString() << u"6 h"_s;
    QTest::addRow("2 days") << -2 * 86400 << -60 << 120 << QString() << u"7 Tage"_s;
    QTest::addRow("24 h picked, 3 hours recorded")
        << -3 * 3600 << -10 << 30 << u"24 h"_s << u"24 h"_s;
    QTest::addRow("24 h picked, nothing recorded") << 0 << -1 << 1 << u"24 h"_s << u"15 min"_s;
    QTest::addRow("15 min picked, nothing in them")
        << -3 * 3600 << -2 * 3600 << 30 << u"15 min"_s << u"6 h"_s;
}

void TestChart::opensOnWhatWasRecorded()
{
    QFETCH(int, fromS);
    QFETCH(int, toS);
    QFETCH(int, stepS);
    QFETCH(QString, picked);
    QFETCH(QString, opens);
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (fromS < toS)
        QVERIFY(w.record(readings(now, fromS, toS, stepS, [](int s) { return 40 + s % 7; })));
    if (!picked.isEmpty()) {
        // Picked while another channel was shown.
        QVERIFY(w.open(2, 1));
        QVERIFY(w.pickRange(picked));
        QTest::mouseClick(w.chart()->findChild<QToolButton*>(u"VerlaufBackBtn"_s), Qt::LeftButton);
        QVERIFY(!w.chartShown());
    }
    QVERIFY(w.open(1, 1));
    QCOMPARE(chartRanges().at(w.chart()->rangeIndex()).label, opens);
    QVERIFY(w.button(opens)->isChecked());
    // What was recorded is drawn.
    QCOMPARE(drawnColumns(w.grab(), w.plotArea()) > 0, fromS < toS);
}

void TestChart::followsTheFileTheRecordingUses()
{
    ChartWindow w;
    QVERIFY(w.shown);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // File A holds readings 50 to 30 minutes ago.
    QVERIFY(w.record(readings(now, -50 * 60, -30 * 60, 10, [](int) { return 40.0; })));
    QVERIFY(w.open(1, 1));
    w.chart()->setRange(1);
    const QRect area = w.plotArea();
    const auto drawnAt = [&](const QImage& image, double minutesAgo) {
        return seriesTops(image, area).at(int(area.width() * (60 - minutesAgo) / 60)) >= 0;
    };
    QImage image = w.grab();
    QVERIFY(drawnAt(image, 40) && !drawnAt(image, 10));

    // The recording moves A aside and starts B at the same path, with
    // readings of the last 20 minutes.
    for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
        if (QFile::exists(w.historyFile() + suffix))
            QVERIFY(QFile::rename(w.historyFile() + suffix, w.historyFile() + u".alt"_s + suffix));
    }
    QVERIFY(w.record(readings(now, -20 * 60, -10, 10, [](int) { return 40.0; })));
    w.chart()->refresh();
    image = w.grab();
    QVERIFY(!drawnAt(image, 40));
    QVERIFY(drawnAt(image, 10));
}

void TestChart::readsWithoutWriting()
{
    LoneChart c({{1, u"Vorlauf"_s, u"°C"_s}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(c.record(readings(now, -50 * 60, -10, 10, [](int s) { return 40.0 + s % 5; })));
    // A full disk: not a byte more can be written, also not the files a
    // read-write connection keeps beside the history.
    FileSizeLimit full(0);
    QVERIFY(full.ok());
    QVERIFY(c.show());
    QVERIFY2(drawnColumns(c.grab(), c.plotArea()) > c.plotArea().width() * 3 / 4,
             qPrintable(c.chart->plot()->message()));
}

void TestChart::messagesSayWhatToDo_data()
{
    QTest::addColumn<QString>("history"); // what lies at the history's path
    QTest::addColumn<bool>("recordingOff");
    QTest::addColumn<QStringList>("says");

    QTest::addRow("nothing recorded yet")
        << u"none"_s << false << QStringList{u"Noch keine Werte aufgezeichnet."_s};
    QTest::addRow("recording switched off")
        << u"none"_s << true
        << QStringList{u"Der Verlauf wird nicht aufgezeichnet"_s, u"„verlauf=0“"_s,
                       u"Zeile entfernen"_s};
    QTest::addRow("a link to nowhere")
        << u"dangling link"_s << false
        << QStringList{u"Der Verlauf kann nicht aufgezeichnet werden: „verlauf.sqlite“ verweist "
                       "auf eine Datei, die es nicht gibt"_s,
                       u"fehlt/verlauf.sqlite"_s, u"Verweis entfernen"_s};
    QTest::addRow("damaged") << u"damaged"_s << false
                             << QStringList{u"Die Verlaufsdatei ist beschädigt."_s,
                                            u"legt sie beiseite"_s, u"beginnt eine neue"_s,
                                            u"(file is not a database)"_s};
    QTest::addRow("written by a newer program")
        << u"newer"_s << false
        << QStringList{u"neueren Version des Programms"_s, u"aktualisieren"_s};
}

void TestChart::messagesSayWhatToDo()
{
    QFETCH(QString, history);
    QFETCH(bool, recordingOff);
    QFETCH(QStringList, says);
    LoneChart c({{1, u"Vorlauf"_s, u"°C"_s}});
    if (history == u"dangling link") {
        QVERIFY(QFile::link(c.dir.filePath(u"fehlt/verlauf.sqlite"_s), c.path()));
    } else if (history == u"damaged") {
        QFile file(c.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'x'));
    } else if (history == u"newer") {
        QVERIFY(c.record({}));
        {
            auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"newer"_s);
            db.setDatabaseName(c.path());
            QVERIFY(db.open() && QSqlQuery(db).exec(u"PRAGMA user_version=99"_s));
        }
        QSqlDatabase::removeDatabase(u"newer"_s);
    }
    const QStringList before = QDir(c.dir.path()).entryList(QDir::Files | QDir::System);
    QVERIFY(c.show());
    c.chart->setRecordingOff(recordingOff);
    const QString message = c.message();
    for (const QString& part : says)
        QVERIFY2(message.contains(part), qPrintable(message));
    if (history != u"none")
        QVERIFY2(!message.contains(u"Noch keine Werte"_s), qPrintable(message));
    // The chart creates no file.
    QCOMPARE(QDir(c.dir.path()).entryList(QDir::Files | QDir::System), before);
}

void TestChart::recordingSwitchedOffSaysSo()
{
    ChartWindow w(u"verlauf=0\r\n"_s);
    QVERIFY(w.shown);
    QVERIFY(w.open(1, 1));
    w.grab();
    const QString message = w.chart()->plot()->message();
    QVERIFY2(message.startsWith(u"Der Verlauf wird nicht aufgezeichnet"_s), qPrintable(message));
    QVERIFY(!QFile::exists(w.historyFile()));
}

void TestChart::noteUnderTheTitle()
{
    LoneChart c({{1, u"Vorlauf"_s, u"°C"_s}});
    QVERIFY(c.show());
    auto* note = c.chart->findChild<QLabel*>(u"VerlaufHinweis"_s);
    QVERIFY(note && !note->isVisible());
    const QString text = u"Die Uhr des Messgeräts geht 3 Tage nach; der Verlauf verwendet die Uhr "
                         "dieses Computers."_s;
    const int plotTop = c.chart->plot()->y();
    c.chart->setNote(text);
    QTRY_VERIFY(note->isVisible());
    QCOMPARE(note->text(), text);
    QTRY_VERIFY(c.chart->plot()->y() > plotTop);
    // Between the title and the plot, wrapped to the chart's width, and
    // its text is in the grabbed chart.
    const QLabel* title = c.chart->findChild<QLabel*>(u"VerlaufTitle"_s);
    QVERIFY(note->geometry().top() >= title->geometry().bottom());
    QVERIFY(note->geometry().bottom() < c.chart->plot()->y());
    QVERIFY(note->geometry().right() < c.chart->width());
    QVERIFY(rowsOf(c.grab(), note->geometry(), ink).first >= 0);
    c.chart->setNote({});
    QTRY_VERIFY(!note->isVisible());
    QTRY_COMPARE(c.chart->plot()->y(), plotTop);
}

void TestChart::readsOnceOutsidePainting_data()
{
    QTest::addColumn<ChartChange>("change");
    QTest::addRow("range") << ChartChange::Range;
    QTest::addRow("series") << ChartChange::Series;
    QTest::addRow("width") << ChartChange::Width;
    QTest::addRow("new readings") << ChartChange::NewReadings;
    QTest::addRow("all at once") << ChartChange::All;
}

void TestChart::readsOnceOutsidePainting()
{
    QFETCH(ChartChange, change);
    LoneChart c(
        {{1, u"Vorlauf"_s, u"°C"_s}, {2, u"Ruecklauf"_s, u"°C"_s}, {3, u"Kessel"_s, u"°C"_s}});
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(c.record(readings(now, -50 * 60, -10, 10, [](int s) { return 40.0 + s % 5; })));
    c.chart = std::make_unique<ChartView>(c.path());
    c.chart->setClock([&now] { return now; });
    ChartReadProbe probe(c.chart.get());
    c.chart->resize(480, 420);
    c.chart->showChannel(c.source, {}, c.group, 0);
    c.chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.chart.get()));
    QTRY_VERIFY(probe.reads > 0);
    QCoreApplication::processEvents();

    // Painting again, with nothing changed, reads nothing.
    probe.clear();
    c.grab();
    c.grab();
    c.chart->plot()->repaint();
    QCOMPARE(probe.paints, 3);
    QCOMPARE(probe.reads, 0);

    // Several changes in one pass of the event loop: one read, before the
    // plot is painted again, and none while it paints.
    const bool all = change == ChartChange::All;
    if (all || change == ChartChange::Range) {
        c.chart->setRange(2);
        c.chart->setRange(1);
    }
    if (all || change == ChartChange::Series) {
        c.chart->toggleSeries(1);
        c.chart->toggleSeries(2);
    }
    if (all || change == ChartChange::Width) {
        c.chart->resize(400, 420);
        c.chart->resize(560, 400);
    }
    if (all || change == ChartChange::NewReadings) {
        for (int i = 0; i < 3; ++i) {
            now += 60'000;
            c.chart->newReading();
        }
    }
    QTRY_VERIFY(probe.reads > 0);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    c.grab();
    QCOMPARE(probe.reads, 1);
    QCOMPARE(probe.readsWhilePainting, 0);
    QCOMPARE(probe.stalePaints, 0);
    QVERIFY(drawnColumns(c.grab(), c.plotArea()) > 0);
}

void TestChart::drawnInThePalettesColours()
{
    LoneChart c({{1, u"Vorlauf"_s, u"°C"_s}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(c.record(readings(now, -10 * 60, -10, 10, [](int s) { return 40.0 + s % 5; })));
    // A dark scheme: light text on a dark ground.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Midlight, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Dark, QColor(0x90, 0x90, 0x90));
    QVERIFY(c.show());
    c.chart->plot()->setPalette(dark);
    const QImage image = c.grab();
    const QRect area = c.plotArea();
    int ground = 0;
    int white = 0;
    int text = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = 0; x < area.left(); ++x)
            text += qGray(image.pixel(x, y)) > 200;
        for (int x = area.left(); x <= area.right(); ++x) {
            ground += image.pixel(x, y) == dark.color(QPalette::Base).rgb();
            white += image.pixel(x, y) == qRgb(255, 255, 255);
        }
    }
    // The ground is the palette's, the value labels stand out from it, and
    // the series keeps its colour.
    QVERIFY2(ground > area.width() * area.height() / 2, qPrintable(QString::number(ground)));
    QCOMPARE(white, 0);
    QVERIFY(text > 0);
    QVERIFY(drawnColumns(image, area) > area.width() / 2);
}

KVR_TEST_MAIN(TestChart)

#include "tst_chart.moc"
