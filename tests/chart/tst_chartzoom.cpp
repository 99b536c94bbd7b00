// The chart's time axis under the fingers: the arithmetic of a pinch and a
// pan, and the real chart driven with touch events (a pinch narrows the
// shown part about the pinch, one finger drags it, a double tap or double
// click shows the whole range again), and its buttons at a finger's size.

#include "testmain.h"

#include "chart/chartview.h"
#include "chart/chartzoom.h"

#include <QPointingDevice>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Test windows are written in minutes and turned into milliseconds with this factor, so w(7.5,
// 37.5) is 450000 to 2250000 ms.
constexpr qint64 Minute = 60'000;
// The view's clock is replaced with one that returns this value every time, so each reading of the
// current time during a test gives the same instant.
constexpr qint64 ZoomNow = 1'700'000'000'000;

// Points of the plot's area by their place across it (0: left edge) and down.
QPointF plotPoint(const ChartPlot* plot, double across, double down = 0.5)
{
    // Gives a point by fractions of the plot's rectangle: with left 10 and width 300, across 0.25
    // is x 85, and the default down of 0.5 is the vertical middle.
    const QRect area = plot->plotRect();
    return {area.left() + across * area.width(), area.top() + down * area.height()};
}

// The time at `across` of the shown window.
double timeAt(const TimeWindow& w, double across)
{
    // Maps a fraction of the window to a time in milliseconds: a window of 10 to 40 minutes gives
    // 25 minutes at across 0.5.
    return double(w.fromMs) + across * double(w.spanMs());
}

} // namespace

// Covers the pure zoomWindow and panWindow functions with tables of cases, then drives a shown
// ChartView with a touch device created by QTest.
class TestChartZoom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void zoom_data();
    void zoom();
    void pan_data();
    void pan();
    void pinchNarrowsAboutThePinch_data();
    void pinchNarrowsAboutThePinch();
    void dragMovesTheShownPart();
    void doubleTapShowsAll_data();
    void doubleTapShowsAll();
    void touchTargets();

private:
    // Sends a two-finger gesture centred on a fraction of the plot's width; the fingers move only
    // horizontally.
    void pinch(double across, double factor);

    // Holds the directory of the view's database file; it must outlive the view.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChartView> m_view;
    // Made once: Qt keeps a list of the input devices.
    std::unique_ptr<QPointingDevice> m_touch;
};

// Each test gets a new directory, database and view, so no zoom or pan carries over from one test
// to the next.
void TestChartZoom::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_view = std::make_unique<ChartView>(m_dir->filePath(u"verlauf.sqlite"_s));
    m_view->setClock([] { return ZoomNow; });
    m_view->showChannel(
        u"http://127.0.0.1:1987"_s, u"Anlage"_s,
        {{1, u"Vorlauf"_s, u"°C"_s}, {2, u"Rücklauf"_s, u"°C"_s}, {3, u"Druck"_s, u"bar"_s}}, 0);
    m_view->resize(354, 512);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // Retries until its timeout, so a test starts only once the view shows the whole range.
    QTRY_COMPARE(m_view->shownWindow(), m_view->rangeWindow());
    // The device is created on the first init only and reused by every later test.
    if (!m_touch)
        m_touch.reset(QTest::createTouchDevice());
}

void TestChartZoom::cleanup()
{
    // The view goes first, since the file path it was given lies in the directory removed next.
    m_view.reset();
    m_dir.reset();
}

// The range is 0 to 60 minutes throughout; a row gives the shown window, the anchor as a fraction
// of it, the zoom factor and the window expected.
void TestChartZoom::zoom_data()
{
    QTest::addColumn<TimeWindow>("shown");
    QTest::addColumn<double>("anchor");
    QTest::addColumn<double>("factor");
    QTest::addColumn<TimeWindow>("expected");
    // Inside a range of an hour, in minutes.
    const auto w = [](double from, double to) {
        return TimeWindow{qint64(from * Minute), qint64(to * Minute)};
    };
    QTest::addRow("in at the middle") << w(0, 60) << 0.5 << 2.0 << w(15, 45);
    // The time under the anchor is 15; the span 60 / 2 = 30 keeps it at a quarter, so the window
    // starts at 15 - 0.25 * 30 = 7.5.
    QTest::addRow("in at a quarter") << w(0, 60) << 0.25 << 2.0 << w(7.5, 37.5);
    QTest::addRow("in at the left edge") << w(0, 60) << 0.0 << 4.0 << w(0, 15);
    QTest::addRow("in again from a part") << w(10, 40) << 0.5 << 3.0 << w(20, 30);
    // A span of 30 / 1000 minutes is raised to one minute about the anchor time 25, giving 24.5 to
    // 25.5.
    QTest::addRow("no narrower than a minute") << w(10, 40) << 0.5 << 1000.0 << w(24.5, 25.5);
    // A span of 10 / 0.1 = 100 minutes exceeds the 60 of the range, so the whole range is shown.
    QTest::addRow("out no wider than the range") << w(20, 30) << 0.5 << 0.1 << w(0, 60);
    QTest::addRow("out at the end stays inside") << w(50, 60) << 1.0 << 0.5 << w(40, 60);
    // The anchor time is 2 and the span 40, so the window would start at 2 - 0.2 * 40 = -6; it is
    // shifted to 0 to 40, keeping the span.
    QTest::addRow("out near the start stays inside") << w(0, 10) << 0.2 << 0.25 << w(0, 40);
    // A factor of zero leaves the window unchanged rather than dividing by zero.
    QTest::addRow("no factor keeps the part") << w(10, 40) << 0.5 << 0.0 << w(10, 40);
    // The anchor is taken as 1.0, so the time 60 stays at the right edge and the span 30 gives 30
    // to 60.
    QTest::addRow("anchor off the plot counts as its edge") << w(0, 60) << 1.5 << 2.0 << w(30, 60);
}

void TestChartZoom::zoom()
{
    QFETCH(TimeWindow, shown);
    QFETCH(double, anchor);
    QFETCH(double, factor);
    QFETCH(TimeWindow, expected);
    const TimeWindow got = zoomWindow(shown, anchor, factor, TimeWindow{0, 60 * Minute});
    QCOMPARE(got.fromMs, expected.fromMs);
    QCOMPARE(got.toMs, expected.toMs);
}

// The fraction is of the shown span: positive moves later, negative earlier, and the span never
// changes.
void TestChartZoom::pan_data()
{
    QTest::addColumn<TimeWindow>("shown");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<TimeWindow>("expected");
    const auto w = [](double from, double to) {
        return TimeWindow{qint64(from * Minute), qint64(to * Minute)};
    };
    // A span of 30 minutes moved by 0.5 is 15 minutes later, giving 25 to 55.
    QTest::addRow("later by a half") << w(10, 40) << 0.5 << w(25, 55);
    QTest::addRow("earlier by a third") << w(30, 60) << -1.0 / 3 << w(20, 50);
    // Moving by 60 minutes would give 70 to 100, so the window stops against the end of the range
    // at 30 to 60.
    QTest::addRow("stops at the end") << w(10, 40) << 2.0 << w(30, 60);
    // Moving by -30 minutes would give -20 to 10, so the window stops at 0 to 30.
    QTest::addRow("stops at the start") << w(10, 40) << -1.0 << w(0, 30);
    QTest::addRow("the whole range stays") << w(0, 60) << 0.3 << w(0, 60);
}

void TestChartZoom::pan()
{
    QFETCH(TimeWindow, shown);
    QFETCH(double, fraction);
    QFETCH(TimeWindow, expected);
    const TimeWindow got = panWindow(shown, fraction, TimeWindow{0, 60 * Minute});
    QCOMPARE(got.fromMs, expected.fromMs);
    QCOMPARE(got.toMs, expected.toMs);
}

// Two fingers 40 pixels apart about `across`, spread to `factor` times that.
void TestChartZoom::pinch(double across, double factor)
{
    ChartPlot* plot = m_view->plot();
    const QPointF mid = plotPoint(plot, across);
    // side -1 is the finger left of the centre and side 1 the finger right of it, each half pixels
    // away.
    const auto at = [&mid](double half, int side) {
        return (mid + QPointF(side * half, 0)).toPoint();
    };
    // Touch points 0 and 1 go down together, 20 pixels either side of the centre.
    QTest::touchEvent(plot, m_touch.get()).press(0, at(20, -1)).press(1, at(20, 1));
    for (int step = 1; step <= 5; ++step) {
        // The half distance grows evenly over five moves; for factor 2 it is 24, 28, 32, 36 and 40
        // pixels.
        const double half = 20 * (1 + (factor - 1) * step / 5.0);
        QTest::touchEvent(plot, m_touch.get()).move(0, at(half, -1)).move(1, at(half, 1));
    }
    const double half = 20 * factor;
    QTest::touchEvent(plot, m_touch.get()).release(0, at(half, -1)).release(1, at(half, 1));
}

void TestChartZoom::pinchNarrowsAboutThePinch_data()
{
    QTest::addColumn<double>("across");
    QTest::addColumn<double>("factor");
    QTest::addRow("at the middle, twice") << 0.5 << 2.0;
    QTest::addRow("at a quarter, three times") << 0.25 << 3.0;
    QTest::addRow("near the right, twice") << 0.8 << 2.0;
}

void TestChartZoom::pinchNarrowsAboutThePinch()
{
    QFETCH(double, across);
    QFETCH(double, factor);
    // A new view shows the whole range, so before is the full window.
    const TimeWindow before = m_view->shownWindow();
    pinch(across, factor);
    // QTRY_ waits up to its timeout in case the view applies the gesture after the events are
    // sent.
    QTRY_VERIFY(m_view->zoomed());
    QTRY_VERIFY(m_view->shownWindow() != before);
    const TimeWindow after = m_view->shownWindow();
    // Spreading the fingers by factor divides the span by it; 3 % of the expected span is allowed
    // for rounding the finger positions to whole pixels.
    const double expectedSpan = double(before.spanMs()) / factor;
    QVERIFY2(std::abs(double(after.spanMs()) - expectedSpan) < 0.03 * expectedSpan,
             qPrintable(u"%1 ms shown, %2 expected"_s.arg(after.spanMs()).arg(expectedSpan)));
    // The time under the fingers stays under them, to a pixel or two.
    const double pixelMs = double(before.spanMs()) / m_view->plot()->plotRect().width();
    QVERIFY2(std::abs(timeAt(after, across) - timeAt(before, across)) <= 2 * pixelMs,
             qPrintable(u"%1 ms off"_s.arg(timeAt(after, across) - timeAt(before, across))));
    // Zooming in about a point inside the window keeps the new window within the old one.
    QVERIFY(after.fromMs >= before.fromMs && after.toMs <= before.toMs);
}

void TestChartZoom::dragMovesTheShownPart()
{
    ChartPlot* plot = m_view->plot();
    // One finger goes down at from, moves in four equal steps and lifts at to, all at the vertical
    // middle.
    const auto drag = [this, plot](double from, double to) {
        QTest::touchEvent(plot, m_touch.get()).press(0, plotPoint(plot, from).toPoint());
        for (int step = 1; step <= 4; ++step) {
            const double x = from + (to - from) * step / 4;
            QTest::touchEvent(plot, m_touch.get()).move(0, plotPoint(plot, x).toPoint());
        }
        QTest::touchEvent(plot, m_touch.get()).release(0, plotPoint(plot, to).toPoint());
    };
    // The whole range has nowhere to go.
    drag(0.5, 0.75);
    QVERIFY(!m_view->zoomed());
    QCOMPARE(m_view->shownWindow(), m_view->rangeWindow());

    // A pinch at the middle halves the span, showing the middle half of the range, so the drag of
    // an eighth of the range has room on both sides.
    pinch(0.5, 2.0);
    QTRY_VERIFY(m_view->zoomed());
    QTRY_VERIFY(m_view->shownWindow().spanMs() < m_view->rangeWindow().spanMs());
    const TimeWindow before = m_view->shownWindow();
    // A finger moved right by a quarter of the plot shows a quarter earlier.
    drag(0.5, 0.75);
    QTRY_VERIFY(m_view->shownWindow() != before);
    const TimeWindow after = m_view->shownWindow();
    const double pixelMs = double(before.spanMs()) / plot->plotRect().width();
    // A drag moves the window and never changes its span.
    QCOMPARE(after.spanMs(), before.spanMs());
    // before.fromMs - after.fromMs is positive for a move to earlier times and should equal a
    // quarter of the span within two pixels.
    QVERIFY2(std::abs(double(before.fromMs - after.fromMs) - before.spanMs() / 4.0) <= 2 * pixelMs,
             qPrintable(u"moved by %1 ms"_s.arg(before.fromMs - after.fromMs)));
}

void TestChartZoom::doubleTapShowsAll_data()
{
    QTest::addColumn<bool>("touch");
    QTest::addRow("double tap") << true;
    QTest::addRow("double click") << false;
}

void TestChartZoom::doubleTapShowsAll()
{
    QFETCH(bool, touch);
    // A pinch at 0.3 by three zooms in before each way of resetting is tried.
    pinch(0.3, 3.0);
    QTRY_VERIFY(m_view->zoomed());
    ChartPlot* plot = m_view->plot();
    // Both taps fall on the same point so they count as a double tap.
    const QPoint point = plotPoint(plot, 0.6).toPoint();
    if (touch) {
        QTest::touchEvent(plot, m_touch.get()).press(0, point);
        QTest::touchEvent(plot, m_touch.get()).release(0, point);
        // One tap alone keeps the part.
        QVERIFY(m_view->zoomed());
        QTest::touchEvent(plot, m_touch.get()).press(0, point);
        QTest::touchEvent(plot, m_touch.get()).release(0, point);
    } else {
        QTest::mouseDClick(plot, Qt::LeftButton, {}, point);
    }
    // The zoomed flag clears at once, while the shown window is awaited with QTRY_COMPARE in case
    // it reaches the range later.
    QVERIFY(!m_view->zoomed());
    QTRY_COMPARE(m_view->shownWindow(), m_view->rangeWindow());
}

// Every button of the chart a finger's size, whole in view, at a panel's
// smallest width and beyond.
void TestChartZoom::touchTargets()
{
    // Sizes run from the narrowest, 320 wide, through landscape shapes to a tall 1080 by 1920.
    for (const QSize size :
         {QSize(320, 480), QSize(354, 512), QSize(480, 320), QSize(800, 480), QSize(1080, 1920)}) {
        m_view->resize(size);
        // Set again after every resize, before the buttons are measured.
        m_view->setTouchTargets(true);
        // Processes pending events so the buttons are measured after the resize.
        QTest::qWait(0);
        const QList<QToolButton*> buttons = m_view->findChildren<QToolButton*>();
        QVERIFY(buttons.size() >= 10); // back, CSV, seven ranges, the other channels
        for (QToolButton* button : buttons) {
            // Only the buttons on screen are checked; hidden ones may be of any size.
            if (!button->isVisible())
                continue;
            const QString name =
                u"%1 at %2x%3"_s.arg(button->objectName()).arg(size.width()).arg(size.height());
            // The grab's image has the size the button is drawn at; at least 40 by 40 pixels is
            // required.
            const QImage grabbed = button->grab().toImage();
            QVERIFY2(grabbed.height() >= 40 && grabbed.width() >= 40, qPrintable(name));
            // Not cut by the row of channels or by the chart's edge.
            QVERIFY2(button->visibleRegion().boundingRect() == button->rect(), qPrintable(name));
        }
        // With large buttons the plot must still keep more than 100 pixels of height at every
        // size.
        QVERIFY(m_view->plot()->plotRect().height() > 100);
    }
}

KVR_TEST_MAIN(TestChartZoom)
#include "tst_chartzoom.moc"
