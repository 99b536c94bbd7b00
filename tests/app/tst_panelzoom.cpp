// Zooming the data panel: pinches and double taps through the touch adapter,
// mouse double clicks, Ctrl + wheel and Ctrl+0, and when gestures are ignored.
#include "displayharness.h"
#include "testmain.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWheelEvent>

#include <functional>

using namespace Qt::StringLiterals;

class TestPanelZoom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One touch device is created for the whole test case, and every touch event in the tests
    // below is sent through it.
    void initTestCase() { m_touchScreen = QTest::createTouchDevice(); }
    // The test owns the device it created; deleting it unregisters it.
    void cleanupTestCase()
    {
        delete m_touchScreen;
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
    void resetShowsTopLeft_data();
    void resetShowsTopLeft();
    void ctrlWheel_data();
    void ctrlWheel();
    void touchpadPinch();
    void wheelKeepsPointUnderCursor_data();
    void wheelKeepsPointUnderCursor();
    void pinchKeepsPointUnderFingers();

private:
    // The device from initTestCase is shared by every test function until cleanupTestCase deletes
    // it.
    QPointingDevice* m_touchScreen = nullptr;
};

namespace {

// The data view 400 wide, so the fit scale is 1, with groups of 1, 3 and 2.
bool prepare(DisplayHarness& h)
{
    // The view is 400 wide, so the fit scale is 1. Expected scales in the data tables can then be
    // read directly as zoom factors.
    if (!h.showWithViewWidth(400))
        return false;
    h.setGroups({1, 3, 2});
    h.form->BuildDisplay();
    // This returns false instead of failing, so callers wrap it in QVERIFY and the failure is
    // reported at the call site.
    return h.panel()->scale() == 1;
}

// This builds one zoom event for DatenPanelGesture. Begin marks the event that starts a pinch and
// End marks the last one; an event with both false counts as an update within a running pinch.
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

// This is a snapshot of the panel's scale, position and size. The defaulted operator== compares
// all three exactly, so a reset has to restore the very same values, not just close ones.
struct PanelState
{
    qreal scale;
    QPointF pos;
    QSizeF size;
    bool operator==(const PanelState&) const = default;
};

PanelState panelState(DisplayHarness& h)
{
    return {h.panel()->scale(), h.panel()->pos(), h.panel()->size()};
}

// The window at the size a user sees, 354 x 512, with a panel taller than
// the view: groups of 4, 6 and 5 members, 509 high.
bool prepareTall(DisplayHarness& h)
{
    if (!h.showWithViewWidth(354))
        return false;
    h.setGroups({4, 6, 5});
    h.form->BuildDisplay();
    // Posted events run before the height is read, so the check sees the panel after the build's
    // layout has been applied.
    QCoreApplication::processEvents();
    return h.panel()->height() == 509;
}

// This sends one wheel event with only an angle delta. Each 120 in delta is one notch; for
// example, {0, -120} is one notch down. Because the event is sent synchronously, its handling is
// finished when sendEvent returns, and processEvents then runs anything that handling posted.
void wheel(QWidget* viewport, QPoint at, QPoint delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
    QCoreApplication::processEvents();
}

// The unscaled panel point shown at the viewport point `at`.
QPointF panelPointAt(DisplayHarness& h, QPointF at)
{
    // This maps a viewport point back to scene coordinates through the inverted viewport
    // transform, then into the panel's own unscaled coordinates. It is the inverse of shownAt.
    return h.panel()->mapFromScene(h.view()->viewportTransform().inverted().map(at));
}

// Where the unscaled panel point `point` is shown in the viewport.
QPointF shownAt(DisplayHarness& h, QPointF point)
{
    return h.view()->viewportTransform().map(h.panel()->mapToScene(point));
}

// Empty when the panel point `point` is shown at `at` within a pixel, or as
// near as the scroll range allows: a bar that would have to move further to
// bring it there is at the end of its range. Otherwise what went wrong.
QString placed(DisplayHarness& h, QPointF point, QPointF at)
{
    const QPointF shown = shownAt(h, point);
    if (QLineF(shown, at).length() <= 1)
        return {};
    // A bar counts as pinned when the point is off by at most a pixel on that axis, or when the
    // bar already sits at the end it would have to move past. For example, if the point is shown 5
    // px right of the target and the horizontal bar is at its maximum, the view cannot scroll
    // further right, so the placement is accepted.
    const auto pinned = [](const QScrollBar* bar, qreal off) {
        if (std::abs(off) <= 1)
            return true;
        return off > 0 ? bar->value() == bar->maximum() : bar->value() == bar->minimum();
    };
    if (pinned(h.view()->horizontalScrollBar(), shown.x() - at.x()) &&
        pinned(h.view()->verticalScrollBar(), shown.y() - at.y()))
        return {};
    return u"scale %1: the point moved to %2,%3"_s.arg(h.panel()->scale())
        .arg(shown.x())
        .arg(shown.y());
}

} // namespace

void TestPanelZoom::pinch_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pinches");
    QTest::addColumn<double>("scale");

    // These rows check that the scale follows the ratio of finger distances, clamped to the range
    // 0.5 to 4. For example, 100 to 1000 would give 10, which is capped at 4. Two pinches of 100
    // to 150 compound to 1.5 × 1.5 = 2.25.
    QTest::addRow("double the distance") << 100 << 200 << 1 << 2.0;
    QTest::addRow("ten times stops at 4") << 100 << 1000 << 1 << 4.0;
    QTest::addRow("a tenth stops at 0.5") << 100 << 10 << 1 << 0.5;
    QTest::addRow("fingers held still") << 100 << 100 << 1 << 1.0;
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

    // Two fingers around one centre. The handler gets it in window
    // coordinates and works in the scroll content's.
    const QPoint centre(200, 150);
    // The centre is converted to scene coordinates once. The handler's reported focus and the
    // final position are both checked against this same scene point.
    const QPointF location = h.view()->mapToScene(centre);
    const QPointF underFingers = h.panel()->mapFromScene(location);
    for (int n = 0; n < pinches; ++n) {
        // The fingers are placed at centre − from/2 and centre + (from − from/2). This keeps the
        // distance exact even when it is odd: for 101 they sit 50 and 51 px from the centre.
        QTest::touchEvent(viewport, m_touchScreen)
            .press(0, centre - QPoint(from / 2, 0))
            .press(1, centre + QPoint(from - from / 2, 0));
        const double startScale = h.panel()->scale();
        const QPointF startPos = h.panel()->pos();
        // After the presses the zoom has begun. The checks confirm it stored the starting
        // distance, the current scale, and the focus in unscaled panel coordinates, (location −
        // pos) / scale.
        QCOMPARE(h.zoom().FirstDistance, double(from));
        QCOMPARE(h.zoom().DatenPanelScale, startScale);
        QCOMPARE(QPointF(h.zoom().DatenPanelPosX, h.zoom().DatenPanelPosY),
                 (location - startPos) / startScale);
        QTest::touchEvent(viewport, m_touchScreen)
            .move(0, centre - QPoint(to / 2, 0))
            .move(1, centre + QPoint(to - to / 2, 0));
        QTest::touchEvent(viewport, m_touchScreen)
            .release(0, centre - QPoint(to / 2, 0))
            .stationary(1);
        QTest::touchEvent(viewport, m_touchScreen).release(1, centre + QPoint(to - to / 2, 0));
    }

    // The expected scale is rounded through float before the comparison, so it holds when the
    // panel's scale carries only float precision.
    QCOMPARE(h.panel()->scale(), qreal(float(scale)));
    // The width never drops below the unscaled width. At 0.5 the panel stays DatenPanelWidth wide,
    // while at 2 it doubles.
    const double expectedWidth = h.zoom().DatenPanelWidth * std::max(1.0, scale);
    QCOMPARE(h.panel()->width(), qreal(float(expectedWidth)));
    const double clientHeight = h.view()->viewport()->height();
    // The height is at least the viewport's height, so a zoomed-out panel still fills the view
    // vertically.
    QCOMPARE(h.panel()->height(),
             qreal(float(std::max(clientHeight, h.zoom().DatenPanelHeight * scale))));
    // The pinch point stays where the fingers are reported.
    const QPointF focus(h.zoom().DatenPanelPosX, h.zoom().DatenPanelPosY);
    // This expects pos = location − scale × focus. Starting from scale 1 and pos 0, the focus
    // equals the location, so doubling the scale gives pos = −location.
    QCOMPARE(h.panel()->pos().x(), qreal(float(location.x() - scale * focus.x())));
    QCOMPARE(h.panel()->pos().y(), qreal(float(location.y() - scale * focus.y())));
    QVERIFY(coversPanel(h.view()->sceneRect(), h.panel()->scaledBounds()));
    // Zoomed in or out, the panel point that was under the fingers still is.
    const QPointF shown = h.view()->mapFromScene(h.panel()->mapToScene(underFingers));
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
    // This point is 20 px above the viewport's bottom edge. The next line checks that it really
    // lies outside the panel, so the test does not rely on it by chance.
    const QPoint below(200, viewport->height() - 20);
    const QPoint onBoxes(200, 100);
    QVERIFY(!h.panel()->scaledBounds().contains(h.view()->mapToScene(below)));

    // Two fingers 100 apart that end `spread` apart, off the horizontal once
    // under way: a pinch may leave the panel after it began on it.
    const auto pinchAt = [&](QPoint centre, int spread) {
        // The fingers start 100 px apart on a horizontal line. They end at ±(spread/2, 20) from
        // the centre. With spread 50 that is ±(25, 20), about 64 px apart, so the pinch zooms out.
        const QPoint start(50, 0);
        const QPoint last(spread / 2, 20);
        QTest::touchEvent(viewport, m_touchScreen)
            .press(0, centre - start)
            .press(1, centre + start);
        QTest::touchEvent(viewport, m_touchScreen).move(0, centre - last).move(1, centre + last);
        QTest::touchEvent(viewport, m_touchScreen).release(0, centre - last).stationary(1);
        QTest::touchEvent(viewport, m_touchScreen).release(1, centre + last);
    };
    const auto doubleTapAt = [&](QPoint point) {
        for (int tap = 0; tap < 2; ++tap) {
            QTest::touchEvent(viewport, m_touchScreen).press(0, point);
            QTest::touchEvent(viewport, m_touchScreen).release(0, point);
        }
    };

    const PanelState fitted = panelState(h);
    pinchAt(below, 180);
    QVERIFY(panelState(h) == fitted);
    // A FirstDistance of zero shows that no zoom was begun for the pinch below the boxes.
    QCOMPARE(h.zoom().FirstDistance, 0.0);

    // Zoomed out on the boxes, the panel leaves the bottom-right corner free.
    pinchAt(onBoxes, 50);
    const PanelState zoomed = panelState(h);
    QVERIFY(zoomed.scale < fitted.scale);
    // This corner lies five pixels inside the viewport. After the zoom-out the panel no longer
    // covers it, which the next line confirms, so a double tap there lands off the panel.
    const QPoint corner(viewport->width() - 5, viewport->height() - 5);
    QVERIFY(!h.panel()->scaledBounds().contains(h.view()->mapToScene(corner)));
    doubleTapAt(corner);
    QVERIFY(panelState(h) == zoomed);

    doubleTapAt(onBoxes);
    QVERIFY(panelState(h) == fitted);
}

void TestPanelZoom::updateBeforeBeginChangesNothing()
{
    DisplayHarness h;
    QVERIFY(prepare(h));
    const PanelState before = panelState(h);
    bool handled = false;
    // An update arrives with no Begin before it. It is reported as handled, yet the panel must not
    // move or scale.
    h.form->DatenPanelGesture(zoomEvent({100, 100}, 300, false, false), handled);
    QVERIFY(handled);
    QVERIFY(panelState(h) == before);
}

void TestPanelZoom::ignored_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("groups");
    QTest::addColumn<int>("gesture");

    // Each row pairs a screen and a group setting with a gesture id. Every combination is expected
    // to leave the gesture unhandled.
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
    // A zoom is begun and updated but never ended. This leaves a pinch in progress, so a wrongly
    // accepted Begin would show up as a changed FirstDistance.
    h.form->DatenPanelGesture(zoomEvent({100, 100}, 100, true, false), handled);
    h.form->DatenPanelGesture(zoomEvent({100, 100}, 150, false, false), handled);
    if (!groups)
        h.form->ClearDisplay();
    h.form->Tabs->setCurrentWidget(h.form->findChild<QWidget*>(screen));
    const PanelState before = panelState(h);
    const double firstDistance = h.zoom().FirstDistance;

    // Both a Begin event and an update are tried, and each must come back unhandled.
    for (const bool begin : {true, false}) {
        GestureEventInfo info = zoomEvent({50, 50}, 400, begin, false);
        info.GestureID = gesture;
        handled = false;
        h.form->DatenPanelGesture(info, handled);
        QVERIFY(!handled);
    }
    QVERIFY(panelState(h) == before);
    QCOMPARE(h.zoom().FirstDistance, firstDistance);
    if (!groups) {
        // Without groups, a double click must not reset the panel either.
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
    QVERIFY(h.showWithViewWidth(354));
    h.setGroups({1, 3, 2});
    h.form->BuildDisplay();
    const PanelState fitted = panelState(h);
    QCOMPARE(fitted.pos, QPointF(0, 0));

    bool handled = false;
    // A pinch from 100 to 130 at (60, 90), run to its End, zooms in about that point. This moves
    // the panel off its fitted position (0, 0) before each way of resetting is tried.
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
        const QPointF inPanel = h.group(1).Rahmen->mapToScene(QPointF(350, 10));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, h.view()->mapFromScene(inPanel));
    } else if (way == u"value box") {
        const ValueBoxItem* box = h.group(2).WertEdit[2];
        const QPoint at = h.view()->mapFromScene(box->mapToScene(box->boundingRect().center()));
        // The double click has to hit the value box item itself, not the panel beneath it.
        QCOMPARE(h.view()->itemAt(at), box);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else {
        // The window is activated and the test waits until it is active before sending Ctrl+0, so
        // the key click reaches an active window.
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        QTest::keyClick(h.form.get(), Qt::Key_0, Qt::ControlModifier);
    }
    QVERIFY(panelState(h) == fitted);
}

void TestPanelZoom::resetShowsTopLeft_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("zoomed"); // zoomed in before scrolling
    QTest::addRow("double click on the panel, scrolled") << u"panel"_s << false;
    QTest::addRow("double click on the panel, zoomed") << u"panel"_s << true;
    QTest::addRow("double click on a value box, zoomed") << u"value box"_s << true;
    QTest::addRow("double tap, zoomed") << u"double tap"_s << true;
    QTest::addRow("Ctrl+0, zoomed") << u"Ctrl+0"_s << true;
}

void TestPanelZoom::resetShowsTopLeft()
{
    // A tall panel scrolled down (and right, when zoomed in): the reset shows
    // the panel as the build left it, from its top-left corner.
    QFETCH(QString, way);
    QFETCH(bool, zoomed);

    DisplayHarness h;
    QVERIFY(prepareTall(h));
    DataScrollView* view = h.view();
    QWidget* viewport = view->viewport();
    QScrollBar* vertical = view->verticalScrollBar();
    QScrollBar* horizontal = view->horizontalScrollBar();
    const PanelState fitted = panelState(h);
    // The viewport's pixels right after the build are kept as a reference. The reset must
    // reproduce them exactly.
    const QImage built = viewport->grab().toImage();

    if (zoomed) {
        // Three Ctrl notches zoom in, which makes horizontal scrolling possible. A −120 horizontal
        // delta then moves the horizontal bar off its minimum.
        for (int notch = 0; notch < 3; ++notch)
            wheel(viewport, {100, 100}, {0, 120}, Qt::ControlModifier);
        wheel(viewport, {100, 100}, {-120, 0}, {});
        QVERIFY(horizontal->value() > horizontal->minimum());
    }
    // Three plain notches down scroll the tall panel, and the check after them confirms the
    // vertical bar has moved.
    for (int notch = 0; notch < 3; ++notch)
        wheel(viewport, {100, 100}, {0, -120}, {});
    QVERIFY(vertical->value() > vertical->minimum());

    if (way == u"panel") {
        // Left of the name column: the box, not a value box.
        const QPoint at(2, viewport->height() / 2);
        // x = 2 is left of the name column. The item there must exist and must not be a value box,
        // so this row tests a double click on the panel itself.
        QVERIFY(view->itemAt(at) && view->itemAt(at)->type() != ValueBoxItem::Type);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else if (way == u"value box") {
        const ValueBoxItem* box = nullptr;
        QPoint at;
        // Groups and their members are numbered from 1. The loop picks the first value box whose
        // centre is still inside the scrolled viewport.
        for (int i = 1; i <= h.state().Ndisp && !box; ++i) {
            for (int j = 1; j <= h.group(i).Anzahl && !box; ++j) {
                const ValueBoxItem* edit = h.group(i).WertEdit[j];
                at = view->mapFromScene(edit->mapToScene(edit->boundingRect().center()));
                if (viewport->rect().contains(at))
                    box = edit;
            }
        }
        QVERIFY(box);
        QCOMPARE(view->itemAt(at), box);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else if (way == u"double tap") {
        const QPoint at(100, 100);
        for (int tap = 0; tap < 2; ++tap) {
            QTest::touchEvent(viewport, m_touchScreen).press(0, at);
            QTest::touchEvent(viewport, m_touchScreen).release(0, at);
        }
    } else {
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        QTest::keyClick(h.form.get(), Qt::Key_0, Qt::ControlModifier);
    }
    QCoreApplication::processEvents();

    // After the reset the scale, position and size must match the fit, both bars must be back at
    // their minimum, and the image must equal the one grabbed after the build.
    QVERIFY(panelState(h) == fitted);
    QCOMPARE(vertical->value(), vertical->minimum());
    QCOMPARE(horizontal->value(), horizontal->minimum());
    QVERIFY2(viewport->grab().toImage() == built, "the reset does not show the panel's top");
}

void TestPanelZoom::ctrlWheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("scale");

    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    // Each notch multiplies the scale by 1.125. Twenty notches in one event would go far past 4
    // and are capped there; the same goes for 0.5 when zooming out.
    QTest::addRow("one notch in") << 120 << ctrl << 1.125;
    QTest::addRow("one notch out") << -120 << ctrl << 1 / 1.125;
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
    const QPointF underCursor = h.panel()->mapFromScene(h.view()->mapToScene(cursor));

    QWheelEvent wheel(cursor, viewport->mapToGlobal(cursor), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);

    QCOMPARE(h.panel()->scale(), qreal(float(scale)));
    if (!modifiers) {
        // Without Ctrl the wheel scrolls instead of zooming, so the panel keeps its fitted size of
        // 400 × 257.
        QCOMPARE(h.panel()->size(), QSizeF(400, 257));
        return;
    }
    const double clientHeight = viewport->height();
    // At one notch in, the width is 400 × 1.125 = 450. The height is the larger of the viewport
    // height and 257 × 1.125 ≈ 289.1.
    QCOMPARE(h.panel()->size(),
             QSizeF(float(400 * std::max(1.0, scale)), float(std::max(clientHeight, 257 * scale))));
    // Zooming in or out keeps the panel point under the cursor.
    const QPointF after = h.panel()->mapToScene(underCursor);
    const QPointF expected = h.view()->mapToScene(cursor);
    QVERIFY2(std::abs(after.x() - expected.x()) < 1e-3 && std::abs(after.y() - expected.y()) < 1e-3,
             qPrintable(u"%1,%2"_s.arg(after.x()).arg(after.y())));
}

void TestPanelZoom::touchpadPinch()
{
    DisplayHarness h;
    QVERIFY(prepare(h));
    QWidget* viewport = h.view()->viewport();
    const QPointF at(100, 100);
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at,
                             viewport->mapTo(h.form.get(), at), viewport->mapToGlobal(at), 0.5,
                             QPointF());
    QApplication::sendEvent(viewport, &zoom);
    // Starting from scale 1, a native zoom gesture with value 0.5 is expected to give 1.5, that is
    // 1 × (1 + 0.5).
    QCOMPARE(h.panel()->scale(), 1.5);
}

void TestPanelZoom::wheelKeepsPointUnderCursor_data()
{
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("scroll"); // wheel notches without Ctrl, after zooming in
    QTest::addColumn<int>("notches");   // then zoomed by this many notches, one at a time

    // The scroll column is given in notches and is multiplied by 120 when sent. For example, (0,
    // −2) scrolls two notches down.
    QTest::addRow("out, not scrolled") << QPoint(170, 200) << QPoint(0, 0) << -14;
    QTest::addRow("out after scrolling down") << QPoint(170, 200) << QPoint(0, -2) << -14;
    QTest::addRow("out after scrolling right and down")
        << QPoint(150, 180) << QPoint(-2, -3) << -14;
    QTest::addRow("out after scrolling up") << QPoint(200, 240) << QPoint(0, 1) << -14;
    QTest::addRow("in after scrolling") << QPoint(120, 150) << QPoint(-1, -2) << 6;
}

void TestPanelZoom::wheelKeepsPointUnderCursor()
{
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, scroll);
    QFETCH(int, notches);

    DisplayHarness h;
    QVERIFY(prepareTall(h));
    QWidget* viewport = h.view()->viewport();

    // Zoomed in at the middle of the view, then scrolled by the wheel.
    const QPoint middle(viewport->width() / 2, viewport->height() / 2);
    // Ten notches in from 1 reach 1.125^10 ≈ 3.25, above the 2.5 that is checked. In the row with
    // six more notches in, the scale reaches the cap of 4 on the second one, and the later notches
    // must still keep the point in place.
    for (int n = 0; n < 10; ++n)
        wheel(viewport, middle, {0, 120}, Qt::ControlModifier);
    QVERIFY(h.panel()->scale() > 2.5);
    wheel(viewport, cursor, scroll * 120, Qt::NoModifier);

    // Every notch, in or out, keeps the panel point under the cursor there.
    const int step = notches < 0 ? -120 : 120;
    for (int n = 1; n <= std::abs(notches); ++n) {
        // The panel point under the cursor is read again before every notch, so each notch is
        // checked on its own.
        const QPointF underCursor = panelPointAt(h, cursor);
        wheel(viewport, cursor, {0, step}, Qt::ControlModifier);
        const QString problem = placed(h, underCursor, cursor);
        QVERIFY2(problem.isEmpty(), qPrintable(u"notch %1 at %2"_s.arg(n).arg(problem)));
    }
}

void TestPanelZoom::pinchKeepsPointUnderFingers()
{
    DisplayHarness h;
    QVERIFY(prepareTall(h));
    QWidget* viewport = h.view()->viewport();

    // Zoomed in by a pinch and scrolled down and right by the wheel.
    const QPoint centre(170, 200);
    const auto pinch = [&](int from, int to, int steps, const std::function<void()>& check) {
        QTest::touchEvent(viewport, m_touchScreen)
            .press(0, centre - QPoint(from / 2, 0))
            .press(1, centre + QPoint(from / 2, 0));
        for (int n = 1; n <= steps; ++n) {
            // Integer steps between the two distances. For 50 to 200 in 4 steps the distances are
            // 87, 125, 162 and 200. For 300 to 30 the first step is 300 − 22 = 278.
            const int distance = from + (to - from) * n / steps;
            QTest::touchEvent(viewport, m_touchScreen)
                .move(0, centre - QPoint(distance / 2, 0))
                .move(1, centre + QPoint(distance / 2, 0));
            QCoreApplication::processEvents();
            // The check runs after every move, once its events have been processed, so it sees
            // each intermediate zoom.
            check();
        }
        QTest::touchEvent(viewport, m_touchScreen)
            .release(0, centre - QPoint(to / 2, 0))
            .stationary(1);
        QTest::touchEvent(viewport, m_touchScreen).release(1, centre + QPoint(to / 2, 0));
    };
    // The distance grows from 50 to 200, a factor of 4, which zooms to about 4. The check
    // afterwards only needs more than 3.5.
    pinch(50, 200, 4, [] {});
    QVERIFY(h.panel()->scale() > 3.5);
    // The wheel event scrolls one notch right and two down. The next pinch therefore starts from a
    // scrolled view.
    wheel(viewport, centre, {-120, -240}, Qt::NoModifier);

    // Pinched to 0.5 in small steps: the panel point under the fingers
    // stays there at every step.
    const QPointF underFingers = panelPointAt(h, centre);
    int step = 0;
    // Shrinking 300 to 30 is a tenth. From a scale near 4 that would reach about 0.4, so the scale
    // must stop at the 0.5 checked at the end.
    pinch(300, 30, 12, [&] {
        const QString problem = placed(h, underFingers, centre);
        QVERIFY2(problem.isEmpty(), qPrintable(u"step %1 at %2"_s.arg(++step).arg(problem)));
    });
    QCOMPARE(h.panel()->scale(), 0.5);
}

KVR_TEST_MAIN(TestPanelZoom)
#include "tst_panelzoom.moc"
