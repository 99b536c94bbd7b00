// Zooming the data panel: pinches and double taps through the touch adapter,
// mouse double clicks, Ctrl + wheel and Ctrl+0, and when gestures are ignored.
#include "displayharness.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QStackedWidget>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

// Each test builds its own DisplayHarness, so no zoom state carries over from one test function or
// data row to the next. Only the touch device is shared: it is created once in initTestCase and
// deleted in cleanupTestCase.
class TestPanelZoom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_touchScreen = QTest::createTouchDevice(); }
    // The test owns the device it created; deleting it unregisters it.
    void cleanupTestCase()
    {
        delete m_touchScreen;
        // Reset after the delete so the member does not point at a device that no longer exists.
        m_touchScreen = nullptr;
    }

    void pinch_data();
    void pinch();
    void touchesOffThePanel();
    void updateBeforeBeginChangesNothing();
    void ignored_data();
    void ignored();
    void reset_data();
    void reset();
    void ctrlWheel_data();
    void ctrlWheel();
    void touchpadPinch();

private:
    // Null before initTestCase runs and after cleanupTestCase. Every QTest::touchEvent call below
    // passes it, so the touch tests depend on initTestCase having run first.
    QPointingDevice* m_touchScreen = nullptr;
};

namespace {

// The data view 400 wide, so the fit scale is 1, with groups of 1, 3 and 2.
bool prepare(DisplayHarness& h)
{
    // A false return makes the caller's QVERIFY fail before any gesture is sent. Returning the
    // result rather than asserting here puts the failure report on the test's own line.
    if (!h.showWithViewWidth(400))
        return false;
    h.setGroups({1, 3, 2});
    h.form->BuildDisplay();
    return h.panel()->scale() == 1;
}

// Builds the event that the tests hand straight to DatenPanelGesture, without going through touch
// input. In the sequences below, a Begin event followed by updates with a larger Distance zooms
// in. An update sent with no Begin before it leaves the panel unchanged.
GestureEventInfo zoomEvent(QPointF location, int distance, bool begin, bool end)
{
    GestureEventInfo info;
    info.GestureID = GestureZoom;
    info.Location = location;
    info.Distance = distance;
    info.Begin = begin;
    info.End = end;
    return info;
}

// Compared with the defaulted operator==, so two snapshots are equal only when scale, position and
// size all match exactly, with no tolerance. Tests use it to show that a gesture changed nothing,
// or that a reset restored the fitted state.
struct PanelState
{
    qreal scale;
    QPointF pos;
    QSizeF size;
    bool operator==(const PanelState&) const = default;
};

// The struct holds plain values, so the snapshot is a copy: later zooms do not alter a snapshot
// already taken.
PanelState panelState(DisplayHarness& h)
{
    return {h.panel()->scale(), h.panel()->pos(), h.panel()->size()};
}

} // namespace

void TestPanelZoom::pinch_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pinches");
    QTest::addColumn<double>("scale");

    QTest::addRow("double the distance") << 100 << 200 << 1 << 2.0;
    // Going from 100 to 1000 would mean a scale of 10, which is clamped to the upper limit of 4.
    // Likewise, 100 to 10 would mean 0.1, which is clamped to 0.5.
    QTest::addRow("ten times stops at 4") << 100 << 1000 << 1 << 4.0;
    QTest::addRow("a tenth stops at 0.5") << 100 << 10 << 1 << 0.5;
    QTest::addRow("fingers held still") << 100 << 100 << 1 << 1.0;
    // Each pinch starts from the scale the previous one left. Two pinches of 100 to 150 give 1 ×
    // 1.5 × 1.5 = 2.25.
    QTest::addRow("successive pinches compound") << 100 << 150 << 2 << 2.25;
}

void TestPanelZoom::pinch()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, pinches);
    QFETCH(double, scale);

    DisplayHarness h;
    QVERIFY(prepare(h));
    QWidget* viewport = h.view()->viewport();
    const MeasurementState& s = h.state();

    // Two fingers around one centre. The handler gets it in window
    // coordinates and works in the scroll content's.
    const QPoint centre(200, 150);
    const QPointF location = h.view()->mapToScene(centre);
    // This is the panel-local point under the fingers before any zoom. The final check maps it
    // back to view coordinates and expects it to land on centre again.
    const QPointF underFingers = h.panel()->mapFromScene(location);
    for (int n = 0; n < pinches; ++n) {
        // Finger 0 is placed at centre minus from/2 and finger 1 at centre plus the remainder, so
        // they are exactly from apart even when from is odd. For from = 100 they sit at x 150 and
        // x 250.
        QTest::touchEvent(viewport, m_touchScreen)
            .press(0, centre - QPoint(from / 2, 0))
            .press(1, centre + QPoint(from - from / 2, 0));
        const double startScale = h.panel()->scale();
        const QPointF startPos = h.panel()->pos();
        // After the presses, the state must hold the finger distance, the scale at that moment,
        // and the focus: location minus the panel position, divided by the scale. That is the
        // panel-local point under the fingers.
        QCOMPARE(s.FirstDistance, double(from));
        QCOMPARE(s.DatenPanelScale, startScale);
        QCOMPARE(QPointF(s.DatenPanelPosX, s.DatenPanelPosY), (location - startPos) / startScale);
        QTest::touchEvent(viewport, m_touchScreen)
            .move(0, centre - QPoint(to / 2, 0))
            .move(1, centre + QPoint(to - to / 2, 0));
        // The releases use the positions of the last move, so the last distance the handler sees
        // is still to.
        QTest::touchEvent(viewport, m_touchScreen)
            .release(0, centre - QPoint(to / 2, 0))
            .stationary(1);
        QTest::touchEvent(viewport, m_touchScreen).release(1, centre + QPoint(to - to / 2, 0));
    }

    // The expected value is rounded through float, so the panel's scale must equal the
    // float-rounded value rather than the exact double, for example 2.25 or 0.5.
    QCOMPARE(h.panel()->scale(), qreal(float(scale)));
    // The width never drops below the fitted width. At 0.5 the width stays DatenPanelWidth; at 2
    // it doubles.
    const double expectedWidth = s.DatenPanelWidth * std::max(1.0, scale);
    QCOMPARE(h.panel()->width(), qreal(float(expectedWidth)));
    const double clientHeight = h.view()->viewport()->height();
    // The height is the larger of the viewport height and the scaled panel height, so a zoomed-out
    // panel still fills the view vertically.
    QCOMPARE(h.panel()->height(), qreal(float(std::max(clientHeight, s.DatenPanelHeight * scale))));
    // The pinch point stays where the fingers are reported.
    const QPointF focus(s.DatenPanelPosX, s.DatenPanelPosY);
    // This solves pos + scale × focus = location for pos, which puts the scaled focus point
    // exactly on the reported location.
    QCOMPARE(h.panel()->pos().x(), qreal(float(location.x() - scale * focus.x())));
    QCOMPARE(h.panel()->pos().y(), qreal(float(location.y() - scale * focus.y())));
    QVERIFY(coversPanel(h.view()->sceneRect(), h.panel()->scaledBounds()));
    // Zoomed in or out, the panel point that was under the fingers still is.
    const QPointF shown = h.view()->mapFromScene(h.panel()->mapToScene(underFingers));
    // A Manhattan tolerance of 1.5 pixels allows for rounding between whole-pixel view coordinates
    // and a float scale.
    QVERIFY2((shown - QPointF(centre)).manhattanLength() < 1.5,
             qPrintable(u"%1,%2"_s.arg(shown.x()).arg(shown.y())));
}

void TestPanelZoom::touchesOffThePanel()
{
    // Below the boxes is the scroll box, not the panel: neither a pinch nor a
    // double tap there touches the zoom; on the boxes both do.
    DisplayHarness h;
    QVERIFY(prepare(h));
    QWidget* viewport = h.view()->viewport();
    // The point 20 pixels above the viewport's bottom edge. The next line asserts that, at fit
    // scale, it lies outside the panel.
    const QPoint below(200, viewport->height() - 20);
    const QPoint onBoxes(200, 100);
    QVERIFY(!h.panel()->scaledBounds().contains(h.view()->mapToScene(below)));

    // Two fingers 100 apart that end `spread` apart, off the horizontal once
    // under way: a pinch may leave the panel after it began on it.
    const auto pinchAt = [&](QPoint centre, int spread) {
        const QPoint start(50, 0);
        // The fingers start 100 apart. With spread 180 they end about 184 apart (180 across, 40
        // down), which zooms in. With spread 50 they end about 64 apart, which zooms out.
        const QPoint last(spread / 2, 20);
        QTest::touchEvent(viewport, m_touchScreen)
            .press(0, centre - start)
            .press(1, centre + start);
        QTest::touchEvent(viewport, m_touchScreen).move(0, centre - last).move(1, centre + last);
        QTest::touchEvent(viewport, m_touchScreen).release(0, centre - last).stationary(1);
        QTest::touchEvent(viewport, m_touchScreen).release(1, centre + last);
    };
    // Two press/release pairs at the same point, sent back to back with no wait in between.
    const auto doubleTapAt = [&](QPoint point) {
        for (int tap = 0; tap < 2; ++tap) {
            QTest::touchEvent(viewport, m_touchScreen).press(0, point);
            QTest::touchEvent(viewport, m_touchScreen).release(0, point);
        }
    };

    const PanelState fitted = panelState(h);
    pinchAt(below, 180);
    QVERIFY(panelState(h) == fitted);
    // FirstDistance staying 0 shows that the pinch start was not recorded at all, not just that
    // the zoom result was discarded.
    QCOMPARE(h.state().FirstDistance, 0.0);

    // Zoomed out on the boxes, the panel leaves the bottom-right corner free.
    pinchAt(onBoxes, 50);
    const PanelState zoomed = panelState(h);
    QVERIFY(zoomed.scale < fitted.scale);
    // A point 5 pixels inside the viewport's bottom-right corner, asserted to be off the
    // zoomed-out panel, so a double tap there lands on the scroll box.
    const QPoint corner(viewport->width() - 5, viewport->height() - 5);
    QVERIFY(!h.panel()->scaledBounds().contains(h.view()->mapToScene(corner)));
    doubleTapAt(corner);
    QVERIFY(panelState(h) == zoomed);

    // A double tap on the boxes must restore the exact fitted scale, position and size, not just a
    // scale close to them.
    doubleTapAt(onBoxes);
    QVERIFY(panelState(h) == fitted);
}

void TestPanelZoom::updateBeforeBeginChangesNothing()
{
    DisplayHarness h;
    QVERIFY(prepare(h));
    const PanelState before = panelState(h);
    bool handled = false;
    // An update, with neither Begin nor End set, and no pinch begun. The event is still reported
    // as handled, yet the panel must stay as it was.
    h.form->DatenPanelGesture(zoomEvent({100, 100}, 300, false, false), handled);
    QVERIFY(handled);
    QVERIFY(panelState(h) == before);
}

void TestPanelZoom::ignored_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("groups");
    QTest::addColumn<int>("gesture");

    // Each row changes one condition from the normal case: a different tab, no groups, or, in the
    // last row, the gesture ID 262 in place of zoom or double tap.
    QTest::addRow("zoom on the settings screen") << u"EinstTab"_s << true << GestureZoom;
    QTest::addRow("zoom on the history screen") << u"HistoryTab"_s << true << GestureZoom;
    QTest::addRow("double tap on the settings screen") << u"EinstTab"_s << true << GestureDoubleTap;
    QTest::addRow("zoom without groups") << u"DatenTab"_s << false << GestureZoom;
    QTest::addRow("double tap without groups") << u"DatenTab"_s << false << GestureDoubleTap;
    QTest::addRow("pan") << u"DatenTab"_s << true << 262;
}

void TestPanelZoom::ignored()
{
    QFETCH(QString, screen);
    QFETCH(bool, groups);
    QFETCH(int, gesture);

    DisplayHarness h;
    QVERIFY(prepare(h));
    // Zoomed a little, so a reset would show.
    bool handled = false;
    // A Begin at distance 100, then an update at 150, with no End. This leaves a pinch in progress
    // when the condition is applied, so a wrongly accepted event would change the state.
    h.form->DatenPanelGesture(zoomEvent({100, 100}, 100, true, false), handled);
    h.form->DatenPanelGesture(zoomEvent({100, 100}, 150, false, false), handled);
    if (!groups)
        h.form->ClearDisplay();
    // The tab page is looked up by object name. Rows without groups keep DatenTab, so the only
    // difference from the normal case is the cleared display.
    h.form->Tabs->setCurrentWidget(h.form->findChild<QWidget*>(screen));
    const PanelState before = panelState(h);
    // Saved so the check after the loop can show that a refused Begin did not overwrite the
    // distance of the pinch already in progress.
    const double firstDistance = h.state().FirstDistance;

    // Both a Begin and an update are tried, because each must be refused on its own. handled is
    // reset before each call so that a true left from earlier cannot let the check pass.
    for (const bool begin : {true, false}) {
        GestureEventInfo info = zoomEvent({50, 50}, 400, begin, false);
        info.GestureID = gesture;
        handled = false;
        h.form->DatenPanelGesture(info, handled);
        QVERIFY(!handled);
    }
    QVERIFY(panelState(h) == before);
    QCOMPARE(h.state().FirstDistance, firstDistance);
    if (!groups) {
        // With no groups, a mouse double click must not reset the zoom either.
        h.form->DatenPanelDblClick();
        QVERIFY(panelState(h) == before);
    }
}

void TestPanelZoom::reset_data()
{
    QTest::addColumn<QString>("way");
    QTest::addRow("double tap") << u"double tap"_s;
    QTest::addRow("double click on the panel") << u"panel"_s;
    QTest::addRow("double click on a value box") << u"value box"_s;
    QTest::addRow("Ctrl+0") << u"Ctrl+0"_s;
}

void TestPanelZoom::reset()
{
    QFETCH(QString, way);

    DisplayHarness h;
    // A narrower view than the one prepare uses. The fitted position is asserted to be the origin,
    // which is the target that every reset path must return to.
    QVERIFY(h.showWithViewWidth(354));
    h.setGroups({1, 3, 2});
    h.form->BuildDisplay();
    const PanelState fitted = panelState(h);
    QCOMPARE(fitted.pos, QPointF(0, 0));

    bool handled = false;
    // A complete Begin, update and End sequence from 100 to 130 around (60, 90). The reset is
    // therefore tested after a finished pinch, with both the scale and the position moved away
    // from the fit.
    h.form->DatenPanelGesture(zoomEvent({60, 90}, 100, true, false), handled);
    h.form->DatenPanelGesture(zoomEvent({60, 90}, 130, false, false), handled);
    h.form->DatenPanelGesture(zoomEvent({60, 90}, 130, false, true), handled);
    QVERIFY(panelState(h).scale > fitted.scale);
    QVERIFY(panelState(h).pos != fitted.pos);

    QWidget* viewport = h.view()->viewport();
    if (way == u"double tap") {
        const QPoint at(100, 100);
        for (int tap = 0; tap < 2; ++tap) {
            QTest::touchEvent(viewport, m_touchScreen).press(0, at);
            QTest::touchEvent(viewport, m_touchScreen).release(0, at);
        }
    } else if (way == u"panel") {
        // Right of the unit column, on the first box: neither a value box nor a label.
        const QPointF inPanel = h.state().Disp[1].Rahmen->mapToScene(QPointF(350, 10));
        // Converted from scene coordinates to viewport coordinates, because mouseDClick takes a
        // position in the widget it is sent to.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, h.view()->mapFromScene(inPanel));
    } else if (way == u"value box") {
        const ValueBoxItem* box = h.state().Disp[2].WertEdit[2];
        const QPoint at = h.view()->mapFromScene(box->mapToScene(box->boundingRect().center()));
        // itemAt confirms the click reaches the value box itself and not an item drawn over it, so
        // this row really tests a double click on the box.
        QCOMPARE(h.view()->itemAt(at), box);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else {
        h.form->activateWindow();
        // Ctrl+0 is sent only once the form is the active window. If it never becomes active, the
        // wait fails the test instead of letting the shortcut go unheard.
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        QTest::keyClick(h.form.get(), Qt::Key_0, Qt::ControlModifier);
    }
    // Every way of resetting must reproduce exactly the snapshot taken right after BuildDisplay.
    QVERIFY(panelState(h) == fitted);
}

void TestPanelZoom::ctrlWheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("scale");

    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    // One notch is a delta of 120. Zooming in one notch from the fitted scale of 1 gives 1.125;
    // zooming out one notch gives 1 / 1.125, about 0.889.
    QTest::addRow("one notch in") << 120 << ctrl << 1.125;
    QTest::addRow("one notch out") << -120 << ctrl << 1 / 1.125;
    // Twenty notches arrive in a single event, and the result must still stop at the limits of 4
    // and 0.5.
    QTest::addRow("far in stops at 4") << 120 * 20 << ctrl << 4.0;
    QTest::addRow("far out stops at 0.5") << -120 * 20 << ctrl << 0.5;
    QTest::addRow("without Ctrl it scrolls") << 120 << Qt::KeyboardModifiers() << 1.0;
}

void TestPanelZoom::ctrlWheel()
{
    QFETCH(int, delta);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, scale);

    DisplayHarness h;
    QVERIFY(prepare(h));
    QWidget* viewport = h.view()->viewport();
    const QPoint cursor(120, 80);
    // Taken before the wheel event, so that afterwards it can be mapped back to show whether it is
    // still under the cursor.
    const QPointF underCursor = h.panel()->mapFromScene(h.view()->mapToScene(cursor));

    // Only the vertical angle delta is set, and the event is sent straight to the viewport.
    QWheelEvent wheel(cursor, viewport->mapToGlobal(cursor), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);

    QCOMPARE(h.panel()->scale(), qreal(float(scale)));
    if (!modifiers) {
        // 400 × 257 is the panel's size at scale 1 after prepare. The Ctrl rows below scale from
        // this base.
        QCOMPARE(h.panel()->size(), QSizeF(400, 257));
        return;
    }
    const double clientHeight = viewport->height();
    // At 1.125 this gives a width of 450 and a height of max(viewport height, 289.125). At 0.5 the
    // width stays 400 and the height becomes max(viewport height, 128.5).
    QCOMPARE(h.panel()->size(),
             QSizeF(float(400 * std::max(1.0, scale)), float(std::max(clientHeight, 257 * scale))));
    // Zooming in keeps the panel point under the cursor; zoomed out, the
    // panel is smaller than the view and sits in its top-left corner.
    if (scale < 1)
        return;
    const QPointF after = h.panel()->mapToScene(underCursor);
    const QPointF expected = h.view()->mapToScene(cursor);
    // The tolerance is 1e-3 in scene units.
    QVERIFY2(std::abs(after.x() - expected.x()) < 1e-3 && std::abs(after.y() - expected.y()) < 1e-3,
             qPrintable(u"%1,%2"_s.arg(after.x()).arg(after.y())));
}

void TestPanelZoom::touchpadPinch()
{
    DisplayHarness h;
    QVERIFY(prepare(h));
    QWidget* viewport = h.view()->viewport();
    const QPointF at(100, 100);
    // A native touchpad zoom gesture with a value of 0.5, sent to the viewport. From the fitted
    // scale of 1, the panel is expected to reach 1.5.
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at,
                             viewport->mapTo(h.form.get(), at), viewport->mapToGlobal(at), 0.5,
                             QPointF());
    QApplication::sendEvent(viewport, &zoom);
    QCOMPARE(h.panel()->scale(), 1.5);
}

QTEST_MAIN(TestPanelZoom)
#include "tst_panelzoom.moc"
