// Building, clearing and refreshing the data panel in the real window.
#include "displayharness.h"
#include "testmain.h"

#include <QApplication>
#include <QDate>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWheelEvent>

#include <functional>

using namespace Qt::StringLiterals;

// Qt Test suite for the data panel. Each private slot is a test, and each slot ending in _data
// supplies the rows for the slot of the same name without that suffix. Every test builds its own
// DisplayHarness, so the only state that carries between tests is the process-wide default locale,
// which cleanup resets.
class TestDataPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function. refresh, sameReadingShownAfresh and wideValueKeepsSign
    // change the process-wide default locale, and resetting it to C here keeps their decimal marks
    // and time separators out of later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void panelIsFoundByName();
    void groupStacking_data();
    void groupStacking();
    void rowGeometry_data();
    void rowGeometry();
    void groupColours();
    void fitScale_data();
    void fitScale();
    void tallPanelFitsBesideScrollBar();
    void fitReachesRightEdge_data();
    void fitReachesRightEdge();
    void newProjectStartsAtTop_data();
    void newProjectStartsAtTop();
    void noGroups();
    void header_data();
    void header();
    void clearDisplayTwice();
    void refresh_data();
    void refresh();
    void sameReadingShownAfresh();
    void arrows();
    void valueTextFits_data();
    void valueTextFits();
    void wideValueKeepsLeadingDigits();
    void wideValueKeepsSign_data();
    void wideValueKeepsSign();
    void screenShowsGroupsAndArrows();
};

// Before any group is built, the panel is already reachable under its object name. It sits at the
// scene origin with the size 354 x 441.
void TestDataPanel::panelIsFoundByName()
{
    DisplayHarness h;
    auto* panel = h.form->findChild<QGraphicsObject*>(u"DatenPanel"_s);
    QVERIFY(panel);
    QCOMPARE(panel, h.panel());
    QCOMPARE(h.panel()->size(), QSizeF(354, 441));
    QCOMPARE(h.panel()->pos(), QPointF(0, 0));
}

void TestDataPanel::groupStacking_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<qreal>>("tops");
    QTest::addColumn<QList<qreal>>("heights");
    QTest::addColumn<qreal>("panelHeight");

    // Box heights grow by 28 per member from a base of 27: 27 + 28 = 55 for one member, 27 + 84 =
    // 111 for three, 27 + 56 = 83 for two. Each box starts 4 below the one above: 55 + 4 = 59, 59
    // + 111 + 4 = 174, and the panel ends at 174 + 83 = 257.
    QTest::addRow("1, 3 and 2 members") << QList<int>{1, 3, 2} << QList<qreal>{0, 59, 174}
                                        << QList<qreal>{55, 111, 83} << qreal(257);
    // One group of four is 27 + 4 * 28 = 139 high. No gap follows the last box, so the panel is
    // exactly as tall as that box.
    QTest::addRow("one group") << QList<int>{4} << QList<qreal>{0} << QList<qreal>{139}
                               << qreal(139);
}

// Checks that groups, numbered from 1 as h.group takes them, are stacked top to bottom as children
// of the panel, each spanning the panel's full width. The panel's final height must also be
// mirrored in the zoom record.
void TestDataPanel::groupStacking()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<qreal>, tops);
    QFETCH(QList<qreal>, heights);
    QFETCH(qreal, panelHeight);

    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    // setGroups only records the group sizes; the items exist only after BuildDisplay, so this
    // order is required.
    h.setGroups(sizes);
    h.form->BuildDisplay();

    for (int i = 1; i <= sizes.size(); ++i) {
        const FrameItem* frame = h.group(i).Rahmen;
        QVERIFY(frame);
        QCOMPARE(frame->parentItem(), h.panel());
        QCOMPARE(frame->geometry(), QRectF(0, tops[i - 1], h.panel()->width(), heights[i - 1]));
    }
    QCOMPARE(h.panel()->height(), panelHeight);
    QCOMPARE(h.zoom().DatenPanelHeight, double(panelHeight));
}

// Expected rectangles are relative to the group's box, because every control is a child of that
// group's Rahmen item.
void TestDataPanel::rowGeometry_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("member");
    QTest::addColumn<QRectF>("geometry"); // relative to the group's box
    QTest::addColumn<QString>("text");

    // The caption carries the group's number: this row checks group 2.
    QTest::addRow("caption") << u"GruppeLabel"_s << 1 << QRectF(16, 4, 220, 17) << u"Gruppe 2"_s;
    QTest::addRow("value box") << u"WertEdit"_s << 1 << QRectF(228, 21, 80, 22) << QString();
    // The arrow slot runs from 206 to 228 and ends exactly where the value box begins.
    QTest::addRow("arrow") << u"TrendGlyph"_s << 1 << QRectF(206, 21, 22, 22) << QString();
    // The second group's first row is channel 2, because the one-member first group already used
    // channel 1. Names and units are numbered by channel, not by row within the group.
    QTest::addRow("name") << u"NameLabel"_s << 1 << QRectF(24, 23, 178, 17) << u"Kanal 2"_s;
    QTest::addRow("unit") << u"EinheitLabel"_s << 1 << QRectF(312, 23, 50, 17) << u"E 2"_s;
    // The second row sits 28 below the first. This is the same per-member step that sets the box
    // heights in groupStacking.
    QTest::addRow("second value box") << u"WertEdit"_s << 2 << QRectF(228, 49, 80, 22) << QString();
    QTest::addRow("second arrow") << u"TrendGlyph"_s << 2 << QRectF(206, 49, 22, 22) << QString();
    QTest::addRow("second name") << u"NameLabel"_s << 2 << QRectF(24, 51, 178, 17) << u"Kanal 3"_s;
    QTest::addRow("second unit") << u"EinheitLabel"_s << 2 << QRectF(312, 51, 50, 17) << u"E 3"_s;
}

// Builds a one-member group and a two-member group and inspects the controls of the second group,
// so channel numbering across groups shows in the expected texts. Per-row arrays (WertEdit,
// TrendGlyph, NameLabel, EinheitLabel) are indexed by member from 1.
void TestDataPanel::rowGeometry()
{
    QFETCH(QString, control);
    QFETCH(int, member);
    QFETCH(QRectF, geometry);
    QFETCH(QString, text);

    DisplayHarness h;
    h.setGroups({1, 2});
    h.form->BuildDisplay();
    const DataPanel::Group& group = h.group(2);

    const PanelControl* item = nullptr;
    QString shown;
    if (control == u"GruppeLabel") {
        item = group.GruppeLabel;
        shown = group.GruppeLabel->text();
        QCOMPARE(group.GruppeLabel->alignment(), Qt::AlignLeft);
    } else if (control == u"WertEdit") {
        item = group.WertEdit[member];
        shown = group.WertEdit[member]->text();
        QCOMPARE(group.WertEdit[member]->alignment(), Qt::AlignRight);
        // The value box is for display only: it is read-only, cannot take focus and shows the
        // arrow cursor instead of a text cursor.
        QVERIFY(group.WertEdit[member]->isReadOnly());
        QVERIFY(!(group.WertEdit[member]->flags() & QGraphicsItem::ItemIsFocusable));
        QCOMPARE(group.WertEdit[member]->cursor().shape(), Qt::ArrowCursor);
    } else if (control == u"TrendGlyph") {
        item = group.TrendGlyph[member];
        // Image index -1 means no arrow is shown; this holds until ShowValues has set a trend.
        QCOMPARE(group.TrendGlyph[member]->imageIndex(), -1);
    } else if (control == u"NameLabel") {
        item = group.NameLabel[member];
        shown = group.NameLabel[member]->text();
        QCOMPARE(group.NameLabel[member]->alignment(), Qt::AlignRight);
    } else {
        item = group.EinheitLabel[member];
        shown = group.EinheitLabel[member]->text();
        QCOMPARE(group.EinheitLabel[member]->alignment(), Qt::AlignLeft);
    }
    QVERIFY(item);
    // Every control's parent is the group's frame, which is why the geometries in the data rows
    // are box-relative.
    QCOMPARE(item->parentItem(), group.Rahmen);
    QCOMPARE(item->geometry(), geometry);
    QCOMPARE(shown, text);
}

// With five groups, the fifth fill colour equals the first, so the fills repeat after four groups.
// Every frame shares one stroke colour.
void TestDataPanel::groupColours()
{
    DisplayHarness h;
    h.setGroups({1, 1, 1, 1, 1});
    h.form->BuildDisplay();

    const QRgb expected[] = {0xFFFFE4C4, 0xFFF5FFFA, 0xFFFFF5EE, 0xFFF0F8FF, 0xFFFFE4C4};
    for (int i = 1; i <= 5; ++i) {
        const FrameItem* frame = h.group(i).Rahmen;
        QCOMPARE(frame->fillColor().rgba(), expected[i - 1]);
        QCOMPARE(frame->strokeColor().rgba(), 0xFF808080);
    }
}

void TestDataPanel::fitScale_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("width");

    // Scale is view / 362 here. At 400 it is capped at 1 and the panel widens to 400 / 1. At 150
    // it stops at 0.5, and the panel widens to 150 / 0.5 = 300. In every row, width times scale
    // equals the view's width, e.g. 362 * 354 / 362 = 354.
    QTest::addRow("354: fits 362 into the view") << 354 << 354 / 362.0 << 362.0;
    QTest::addRow("400: scale 1, as wide as the view") << 400 << 1.0 << 400.0;
    QTest::addRow("150: scale 0.5, twice the view") << 150 << 0.5 << 300.0;
}

// DatenPanelScale0 is the fitted scale and DatenPanelScale the user's zoom factor, which stays 1
// after a build.
void TestDataPanel::fitScale()
{
    QFETCH(int, viewWidth);
    QFETCH(double, scale);
    QFETCH(double, width);

    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(viewWidth));
    h.setGroups({1, 3, 2});
    h.form->BuildDisplay();

    QCOMPARE(h.zoom().DatenPanelScale0, scale);
    QCOMPARE(h.zoom().DatenPanelScale, 1.0);
    // The item's scale is compared after rounding to float, so the panel item is expected to hold
    // the fitted scale at single precision.
    QCOMPARE(h.panel()->scale(), qreal(float(scale)));
    QCOMPARE(h.zoom().DatenPanelWidth, width);
    QCOMPARE(h.panel()->width(), width);
    QCOMPARE(h.panel()->pos(), QPointF(0, 0));
    // Boxes follow the panel's width; the scroll range is the scaled panel.
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(h.group(i).Rahmen->width(), width);
    // The scene must cover the panel at its scaled size. 257 is the height of the 1, 3 and 2
    // member groups worked out in groupStacking_data.
    QVERIFY(coversPanel(h.view()->sceneRect(),
                        QRectF(0, 0, width * h.panel()->scale(), 257 * h.panel()->scale())));
    // The fitted panel needs no scroll bars.
    QCOMPARE(h.view()->clientSize(), h.view()->size());
}

// 64 one-member groups are 64 * 55 + 63 * 4 = 3772 high, far taller than the view, so the vertical
// bar appears. The fit must then use the viewport width left beside the bar. The scene is exactly
// that wide, so no horizontal bar appears.
void TestDataPanel::tallPanelFitsBesideScrollBar()
{
    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    h.setGroups(QList<int>(64, 1));
    h.form->BuildDisplay();
    // Lets the scroll area lay out and show its bar before the viewport width is read.
    QCoreApplication::processEvents();

    QVERIFY(h.view()->verticalScrollBar()->isVisible());
    QVERIFY(!h.view()->horizontalScrollBar()->isVisible());
    const int clientWidth = h.view()->viewport()->width();
    QCOMPARE(h.zoom().DatenPanelScale0, clientWidth / 362.0);
    QCOMPARE(h.view()->sceneRect().width(), qreal(clientWidth));
}

void TestDataPanel::fitReachesRightEdge_data()
{
    // With the window at 354 x 512 the view is 354 x 441 and a scroll bar 14
    // wide. Up to 450 high the panel fits at 354 / 362 without the bar; from
    // 470 it needs the bar at 340 / 362; in between it needs the bar at the
    // one scale and not at the other.
    QTest::addColumn<QList<int>>("sizes");

    // Each label gives the unscaled panel height from 27 + 28 * members per box plus 4 between
    // boxes. For example, 6 and 7 members give 195 + 4 + 223 = 422.
    QTest::addRow("1, 3 and 2 members: 257") << QList<int>{1, 3, 2};
    QTest::addRow("13 in one group: 391") << QList<int>{13};
    QTest::addRow("14 in one group: 419") << QList<int>{14};
    QTest::addRow("13 in two groups: 422") << QList<int>{6, 7};
    QTest::addRow("9 in six groups: 434") << QList<int>{1, 1, 1, 1, 1, 4};
    QTest::addRow("15 in one group: 447") << QList<int>{15};
    QTest::addRow("14 in two groups: 450") << QList<int>{7, 7};
    QTest::addRow("11 in five groups: 451") << QList<int>{3, 2, 2, 2, 2};
    QTest::addRow("13 in three groups: 453") << QList<int>{5, 4, 4};
    QTest::addRow("9 in seven groups: 465") << QList<int>{1, 1, 1, 1, 1, 1, 3};
    QTest::addRow("16 in one group: 475") << QList<int>{16};
    QTest::addRow("15 in two groups: 478") << QList<int>{8, 7};
    QTest::addRow("17 in one group: 503") << QList<int>{17};
    // At 3772 high, this row needs the bar at any scale.
    QTest::addRow("64 groups of one") << QList<int>(64, 1);
}

// Fits a project, then zooms in with Ctrl+wheel and rebuilds the same groups after ClearDisplay.
// The rebuilt fit must equal the first one, so a rebuild must not carry over the zoom or the
// scroll bar it produced.
void TestDataPanel::fitReachesRightEdge()
{
    QFETCH(QList<int>, sizes);

    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    DataScrollView* view = h.view();
    QWidget* viewport = view->viewport();
    const MeasurementState& s = h.state();

    // The fitted panel reaches the right edge of the view, or the scroll bar
    // where the panel is taller than the view; the boxes' fill shows there
    // in the grabbed view, with no white strip.
    const auto checkFitted = [&] {
        // The scroll area shows or hides its bars during event processing, so this runs before bar
        // visibility or viewport width is read.
        QCoreApplication::processEvents();
        const QScrollBar* bar = view->verticalScrollBar();
        const QRectF panel = h.panel()->scaledBounds();
        QVERIFY(!view->horizontalScrollBar()->isVisible());
        // The vertical bar must show exactly when the scaled panel is taller than the viewport.
        QCOMPARE(bar->isVisible(), panel.height() > viewport->height());
        QCOMPARE(viewport->width(),
                 bar->isVisible() ? view->width() - bar->width() : view->width());
        // The 1/64 pixel tolerance allows for rounding of the scaled right edge.
        QVERIFY2(
            std::abs(panel.right() - viewport->width()) <= 1.0 / 64,
            qPrintable(
                u"panel ends at %1 in a view %2 wide"_s.arg(panel.right()).arg(viewport->width())));

        const QImage image = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Samples three pixels in from the right edge, at the vertical middle of each box. Boxes
        // scrolled out of the grab are skipped, but at least one must be seen.
        const int x = image.width() - 3;
        int checked = 0;
        for (int i = 1; i <= s.Ndisp; ++i) {
            const FrameItem* frame = h.group(i).Rahmen;
            const QPointF middle = frame->mapToScene(QPointF(0, frame->height() / 2));
            // The box's middle is in scene coordinates; viewportTransform maps it to a pixel row
            // of the grabbed viewport.
            const int y = int(view->viewportTransform().map(middle).y());
            if (y < 0 || y >= image.height())
                continue;
            QCOMPARE(QColor(image.pixel(x, y)), frame->fillColor());
            ++checked;
        }
        QVERIFY(checked > 0);

        // No smaller than it has to be: the design width fills the visible
        // width, or else the panel fills the view's height.
        if (!bar->isVisible() && h.zoom().DatenPanelScale0 < viewport->width() / 362.0)
            QVERIFY(std::abs(panel.height() - viewport->height()) <= 1);
        else
            QCOMPARE(h.zoom().DatenPanelScale0, viewport->width() / 362.0);
    };

    h.setGroups(sizes);
    h.form->BuildDisplay();
    checkFitted();
    // Everything after this depends on the first fit, so the test stops here instead of adding
    // follow-on failures.
    if (QTest::currentTestFailed())
        return;
    const double fitted = h.zoom().DatenPanelScale0;

    // Zoomed in and scrolled, then the same project again, as a new project
    // request and its reply would: the same scale.
    for (int notch = 0; notch < 3; ++notch) {
        const QPoint cursor(100, 100);
        // An angle delta of 120 is one wheel notch. With Control held the view zooms instead of
        // scrolling, and three notches make the panel wider than the view, as the horizontal bar
        // check below requires.
        QWheelEvent wheel(cursor, viewport->mapToGlobal(cursor), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    QCoreApplication::processEvents();
    QVERIFY(view->horizontalScrollBar()->isVisible());
    // ClearDisplay, setGroups, then BuildDisplay is the sequence a new project goes through in
    // these tests.
    h.form->ClearDisplay();
    h.setGroups(sizes);
    h.form->BuildDisplay();
    QCOMPARE(h.zoom().DatenPanelScale0, fitted);
    checkFitted();
}

namespace {

// Sends one wheel event at viewport point (100, 100) with the given angle delta and no pixel
// delta. It then processes events so scroll and zoom have settled before the caller reads them. A
// negative y delta scrolls down.
void sendWheel(QWidget* viewport, QPoint delta, Qt::KeyboardModifiers modifiers = {})
{
    const QPoint at(100, 100);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QCoreApplication::processEvents();
}

} // namespace

void TestDataPanel::newProjectStartsAtTop_data()
{
    QTest::addColumn<QString>("way"); // how the last panel was scrolled
    QTest::addRow("wheel") << u"wheel"_s;
    QTest::addRow("scroll bar") << u"scroll bar"_s;
    QTest::addRow("zoomed in, wheel both ways") << u"zoomed"_s;
}

void TestDataPanel::newProjectStartsAtTop()
{
    // A tall panel scrolled down to its later groups, then another tall
    // project: its panel shows from the top-left corner, as the same project
    // does in a window that never scrolled.
    QFETCH(QString, way);

    // The first project is 8 * 111 + 7 * 4 = 916 high. The second has 24 members in 7 groups: 7 *
    // 27 + 24 * 28 + 6 * 4 = 885. Both are far taller than the 441 view, so both need the vertical
    // bar.
    const QList<int> first{3, 3, 3, 3, 3, 3, 3, 3};
    const QList<int> second{4, 2, 5, 4, 3, 4, 2};
    // The reference image comes from a separate harness that never scrolled or zoomed.
    DisplayHarness fresh;
    QVERIFY(fresh.showWithViewWidth(354));
    fresh.setGroups(second);
    fresh.form->BuildDisplay();
    QCoreApplication::processEvents();
    const QImage expected =
        fresh.view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    DataScrollView* view = h.view();
    QWidget* viewport = view->viewport();
    h.setGroups(first);
    h.form->BuildDisplay();
    QCoreApplication::processEvents();
    QScrollBar* vertical = view->verticalScrollBar();
    QScrollBar* horizontal = view->horizontalScrollBar();
    QVERIFY(vertical->isVisible());

    if (way == u"wheel") {
        for (int notch = 0; notch < 5; ++notch)
            sendWheel(viewport, {0, -120});
    } else if (way == u"scroll bar") {
        // Clicks on the bar's track below the handle: a page down each.
        const QPoint track(vertical->width() / 2, vertical->height() - vertical->width() - 4);
        for (int page = 0; page < 2; ++page)
            QTest::mouseClick(vertical, Qt::LeftButton, {}, track);
        QCoreApplication::processEvents();
    } else {
        // Three Ctrl notches zoom in, five plain notches scroll down, and a horizontal delta
        // scrolls right, so both bars leave their minimum.
        for (int notch = 0; notch < 3; ++notch)
            sendWheel(viewport, {0, 120}, Qt::ControlModifier);
        for (int notch = 0; notch < 5; ++notch)
            sendWheel(viewport, {0, -120});
        sendWheel(viewport, {-120, 0});
        QVERIFY(horizontal->value() > horizontal->minimum());
    }
    // Down past the first group.
    QVERIFY(vertical->value() > h.group(1).Rahmen->height());

    h.form->ClearDisplay();
    h.setGroups(second);
    h.form->BuildDisplay();
    QCoreApplication::processEvents();
    // Both bars must be back at their minimum after the rebuild.
    QCOMPARE(vertical->value(), vertical->minimum());
    QCOMPARE(horizontal->value(), horizontal->minimum());
    const QImage screen = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The comparison is pixel-exact against the fresh window, so zoom must have been reset as well
    // as scroll position.
    QVERIFY2(screen == expected, "the new panel does not show its first group at the top");
}

// With an empty group list the header is still written, and the panel is 0 high with no child
// items. The fit still uses the design width 362 against the 354 view.
void TestDataPanel::noGroups()
{
    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    h.state().Projekt = u"P"_s;
    h.state().Messung = u"M"_s;
    h.state().Geraet = u"G"_s;
    h.setGroups({});
    h.form->BuildDisplay();

    // Header format is "Projekt: Messung", then a CR LF pair, then "Geraet".
    QCOMPARE(h.form->HeaderLabel->text(), u"P: M\r\nG"_s);
    QCOMPARE(h.panel()->height(), 0.0);
    QCOMPARE(h.zoom().DatenPanelHeight, 0.0);
    QCOMPARE(h.zoom().DatenPanelScale0, 354 / 362.0);
    QCOMPARE(h.zoom().DatenPanelWidth, 362.0);
    QVERIFY(h.panel()->childItems().isEmpty());
}

void TestDataPanel::header_data()
{
    QTest::addColumn<QString>("projekt");
    QTest::addColumn<QString>("shown");

    // The shown column is the header as it must look when drawn as plain text with a single "\n".
    QTest::addRow("plain names") << u"Musterhaus"_s << u"Musterhaus: Winter\nKVR-4"_s;
    // A name from a reply is text, whatever it looks like.
    QTest::addRow("markup") << u"<b>Haus</b>"_s << u"<b>Haus</b>: Winter\nKVR-4"_s;
    QTest::addRow("entity") << u"Haus &lt;Nord&gt;"_s << u"Haus &lt;Nord&gt;: Winter\nKVR-4"_s;
}

// Checks that the label's stored text keeps CR LF. Then it compares the label's pixels with a
// plain-text QLabel of the same font, palette, alignment and size. If the header were rendered as
// rich text, "<b>" would turn bold and "&lt;" would become "<", and the images would differ.
void TestDataPanel::header()
{
    // Shown as two centred lines of plain text; the carriage return draws nothing.
    QFETCH(QString, projekt);
    QFETCH(QString, shown);
    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    h.state().Projekt = projekt;
    h.state().Messung = u"Winter"_s;
    h.state().Geraet = u"KVR-4"_s;
    h.setGroups({1});
    h.form->BuildDisplay();
    QLabel* label = h.form->HeaderLabel;
    QCOMPARE(label->text(), projekt + u": Winter\r\nKVR-4"_s);

    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setAlignment(label->alignment());
    plain.setFont(label->font());
    plain.setPalette(label->palette());
    plain.setText(shown);
    plain.resize(label->size());
    const auto image = [](QWidget* w) {
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QCOMPARE(image(label), image(&plain));
}

// Clears a built panel twice. The second call, on an already empty panel, must leave everything as
// the first call left it.
void TestDataPanel::clearDisplayTwice()
{
    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    h.setGroups({1, 3, 2});
    h.form->BuildDisplay();
    const QSizeF size = h.panel()->size();
    const qreal scale = h.panel()->scale();

    for (int pass = 1; pass <= 2; ++pass) {
        h.form->ClearDisplay();
        const MeasurementState& s = h.state();
        QCOMPARE(s.Ndisp, 0);
        QVERIFY(h.panel()->childItems().isEmpty());
        // After clearing, the scene holds only one item: the panel.
        QCOMPARE(h.view()->scene()->items().size(), 1); // the panel alone
        const int sizes[] = {1, 3, 2};
        int k = 0;
        // The groups' numbers stay; the panel refers to no control.
        QCOMPARE(h.form->dataPanel().groupCount(), 0);
        for (int i = 1; i <= 3; ++i) {
            // Disp is indexed from 1. Channels are numbered consecutively across groups, 1 to 6
            // here, which the running counter k checks.
            const TDispRec& group = s.Disp[i];
            QCOMPARE(group.Anzahl, sizes[i - 1]);
            for (int j = 1; j <= group.Anzahl; ++j)
                QCOMPARE(group.Kanal[j], ++k);
        }
        // Clearing keeps the panel's size and scale from the last build.
        QCOMPARE(h.panel()->size(), size);
        QCOMPARE(h.panel()->scale(), scale);
    }
}

void TestDataPanel::refresh_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("dayZero");
    QTest::addColumn<QString>("timestamp");

    QTest::addRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << u"21.13"_s
                             << u"30.12.1899 00:00:00"_s << u"07.03.2025 14:05:09"_s;
    QTest::addRow("German") << QLocale(QLocale::German, QLocale::Germany) << u"21,13"_s
                            << u"30.12.1899 00:00:00"_s << u"07.03.2025 14:05:09"_s;
    QTest::addRow("Finnish time separator")
        << QLocale(QLocale::Finnish, QLocale::Finland) << u"21,13"_s << u"30.12.1899 00.00.00"_s
        << u"07.03.2025 14.05.09"_s;
}

// With no groups, ShowValues still writes the time stamp. With no time set, it shows day zero of
// the day count, 30.12.1899.
void TestDataPanel::refresh()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, value);
    QFETCH(QString, dayZero);
    QFETCH(QString, timestamp);

    QLocale::setDefault(locale);
    DisplayHarness h;
    MeasurementState& s = h.state();

    // Without groups only the time stamp is written.
    h.form->ShowValues();
    QCOMPARE(h.form->TdLabel->text(), dayZero);

    h.setGroups({2});
    h.form->BuildDisplay();
    // 21.125 is shown with two decimals as 21.13 in these rows. -0.004 rounds to zero and is shown
    // without a minus sign.
    s.Wert[1] = 21.125;
    s.Wert[2] = -0.004;
    // tdWerte counts days from 30.12.1899, with the time of day as a fraction: 14:05:09 is 50709
    // seconds, and 50709 / 86400 ≈ 0.587 of a day.
    s.tdWerte = QDate(1899, 12, 30).daysTo(QDate(2025, 3, 7)) + (14 * 3600 + 5 * 60 + 9) / 86400.0;
    h.form->ShowValues();
    QCOMPARE(h.form->TdLabel->text(), timestamp);
    QCOMPARE(h.group(1).WertEdit[1]->text(), value);
    // The expected text is built with the row's own decimal mark.
    QCOMPARE(h.group(1).WertEdit[2]->text(), u"0"_s + locale.decimalPoint() + u"00"_s);
}

void TestDataPanel::sameReadingShownAfresh()
{
    // A refresh with the reading of the last one: the box keeps its text
    // unless the locale's separator changed or another text was put in.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DisplayHarness h;
    MeasurementState& s = h.state();
    h.setGroups({1});
    h.form->BuildDisplay();
    ValueBoxItem* box = h.group(1).WertEdit[1];
    s.Wert[1] = 21.125;
    h.form->ShowValues();
    QCOMPARE(box->text(), u"21.13"_s);

    // Only the default locale changes here, yet the next refresh rewrites the text with a comma
    // although the value is the same.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    h.form->ShowValues();
    QCOMPARE(box->text(), u"21,13"_s);
    // Text put into the box by other code is replaced on the next ShowValues, even though the
    // reading is unchanged.
    box->setText(u"offline"_s);
    h.form->ShowValues();
    QCOMPARE(box->text(), u"21,13"_s);
    // Negative zero is shown without a sign, just like positive zero below.
    s.Wert[1] = -0.0;
    h.form->ShowValues();
    QCOMPARE(box->text(), u"0,00"_s);
    s.Wert[1] = 0.0;
    h.form->ShowValues();
    QCOMPARE(box->text(), u"0,00"_s);
    s.Wert[1] = 21.5;
    h.form->ShowValues();
    QCOMPARE(box->text(), u"21,50"_s);
}

void TestDataPanel::arrows()
{
    DisplayHarness h;
    MeasurementState& s = h.state();
    h.setGroups({6});
    h.form->BuildDisplay();
    const DataPanel::Group& group = h.group(1);

    struct Row
    {
        double trend;
        int index;
        qreal top; // relative to the row's value box
        qreal height;
    };
    // A trend of 0.05 hides the arrow (index -1). From 0.1 up, the arrow's height is 22 * |trend|,
    // capped at the box's 22: 0.1 gives 2.2, 0.5 gives 11, and 3 or -7 give 22. Top is (22 -
    // height) / 2, e.g. (22 - 2.2) / 2 = 9.9, which centres the arrow on its value box. Positive
    // trends use image 0, negative ones image 1.
    const Row rows[] = {{0.05, -1, 0, 22}, {0.1, 0, 9.9, 2.2}, {-0.1, 1, 9.9, 2.2},
                        {0.5, 0, 5.5, 11}, {3, 0, 0, 22},      {-7, 1, 0, 22}};
    for (int j = 1; j <= 6; ++j)
        s.Trend[j] = rows[j - 1].trend;
    h.form->ShowValues();
    for (int j = 1; j <= 6; ++j) {
        const Row& row = rows[j - 1];
        const GlyphItem* glyph = group.TrendGlyph[j];
        const ValueBoxItem* box = group.WertEdit[j];
        QCOMPARE(glyph->imageIndex(), row.index);
        QCOMPARE(glyph->x(), 206.0);
        QCOMPARE(glyph->width(), 22.0);
        // Position and height are compared after rounding to float, so the glyph's geometry is
        // expected at single precision.
        QCOMPARE(glyph->y(), qreal(float(box->y() + row.top)));
        QCOMPARE(glyph->height(), qreal(float(row.height)));
    }

    // A weak trend hides the arrow where it is; a strong one brings it back resized.
    s.Trend[4] = 0.05;
    h.form->ShowValues();
    QCOMPARE(group.TrendGlyph[4]->imageIndex(), -1);
    // The hidden arrow keeps the geometry of its last shown state, 11 high at 5.5.
    QCOMPARE(group.TrendGlyph[4]->geometry(), QRectF(206, group.WertEdit[4]->y() + 5.5, 22, 11));
    s.Trend[4] = -1;
    h.form->ShowValues();
    QCOMPARE(group.TrendGlyph[4]->imageIndex(), 1);
    QCOMPARE(group.TrendGlyph[4]->geometry(), QRectF(206, group.WertEdit[4]->y(), 22, 22));
}

void TestDataPanel::valueTextFits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("room"); // the box's width as a share of the text's
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("smallest");
    QTest::addColumn<double>("largest"); // font sizes as shares of the given one

    // Room is the box width as a multiple of the text's width at 10 points. Smallest and largest
    // bound the fitted font size as a share of 10 points.
    QTest::addRow("fits") << u"21.13"_s << 1.01 << u"21.13"_s << 1.0 << 1.0;
    // At 0.85 the font shrinks to between 0.6 and 0.85 of its size, and the whole text still fits.
    QTest::addRow("a little too wide: smaller")
        << u"123456790.00"_s << 0.85 << u"123456790.00"_s << 0.6 << 0.85;
    QTest::addRow("just fits at the smallest size")
        << u"-98765432.10"_s << 0.62 << u"-98765432.10"_s << 0.6 << 0.62;
    // At 0.4 even the smallest size, 0.6, is too wide, so the font stops at 0.6 and digits are
    // dropped from the middle behind one ellipsis.
    QTest::addRow("too wide at the smallest size: cut in the middle")
        << u"100000000000000000000.00"_s << 0.4 << u"1…0.00"_s << 0.6 << 0.6;
    QTest::addRow("negative, cut in the middle")
        << u"-1500000000000000000000,00"_s << 0.4 << u"-1…0,00"_s << 0.6 << 0.6;
}

// fitValueText returns a text and a font. The text must fit the given width in that font, and the
// font size must stay within the row's bounds.
void TestDataPanel::valueTextFits()
{
    QFETCH(QString, text);
    QFETCH(double, room);
    QFETCH(QString, shown);
    QFETCH(double, smallest);
    QFETCH(double, largest);

    QFont font = QApplication::font();
    font.setPointSizeF(10);
    // The width is derived from the text's own advance in the test font, so each row keeps the
    // same ratio whatever font the platform supplies.
    const qreal width = QFontMetricsF(font).horizontalAdvance(text) * room;
    const FittedText fitted = fitValueText(text, font, width);

    const double size = fitted.font.pointSizeF() / font.pointSizeF();
    QVERIFY2(size >= smallest - 1e-9 && size <= largest + 1e-9, qPrintable(QString::number(size)));
    QVERIFY(QFontMetricsF(fitted.font).horizontalAdvance(fitted.text) <= width);
    const qsizetype cut = shown.indexOf(u'…');
    if (cut >= 0) {
        // Digits of the middle behind one ellipsis: in front at least the
        // start given, at the end at least the end given, and the room
        // used for more of them, the leading ones first.
        const QString head = fitted.text.section(u'…', 0, 0);
        const QString tail = fitted.text.section(u'…', 1);
        QCOMPARE(fitted.text.count(u'…'), 1);
        QVERIFY2(head.startsWith(shown.left(cut)) && text.startsWith(head),
                 qPrintable(fitted.text));
        QVERIFY2(tail.endsWith(shown.mid(cut + 1)) && text.endsWith(tail), qPrintable(fitted.text));
        // More than eight characters survive the cut.
        QVERIFY(fitted.text.size() > 8);
        // The head may be at most three characters shorter than the tail, so spare room goes to
        // leading digits.
        QVERIFY(head.size() >= tail.size() - 3);
    } else {
        QCOMPARE(fitted.text, shown);
    }
}

void TestDataPanel::wideValueKeepsLeadingDigits()
{
    // Values a little wider than their box at scale 1: the grabbed boxes
    // differ where the values differ, first digit or last decimal.
    DisplayHarness h;
    // A 400-wide view gives scale 1, as in fitScale.
    QVERIFY(h.showWithViewWidth(400));
    MeasurementState& s = h.state();
    h.setGroups({3});
    h.form->BuildDisplay();
    QCOMPARE(h.panel()->scale(), 1.0);
    // Member 1 differs from member 2 only in the last decimal, and from member 3 only in the first
    // digit. If fitting dropped either end, the matching grabbed boxes would look identical.
    s.Wert[1] = 123456789.91;
    s.Wert[2] = 123456789.92;
    s.Wert[3] = 923456789.91;
    h.form->ShowValues();
    QCoreApplication::processEvents();

    const QImage screen =
        h.view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Crops the grab to a value box: its bounds are mapped to scene coordinates, then through the
    // viewport transform to viewport pixels.
    const auto box = [&](int member) {
        const ValueBoxItem* edit = h.group(1).WertEdit[member];
        const QRectF bounds = edit->mapRectToScene(edit->boundingRect());
        return screen.copy(h.view()->viewportTransform().mapRect(bounds).toAlignedRect());
    };
    QVERIFY2(box(1) != box(2), "the last decimal is hidden");
    QVERIFY2(box(1) != box(3), "the first digit is hidden");
}

namespace {

// Dark enough to be the value's text, not the box's frame or its antialiased edges.
bool isInk(QRgb pixel)
{
    // Grey levels below 160 count as ink.
    return qGray(pixel) < 160;
}

// The rows (top, bottom) of the ink in the columns [left, right] of `image`;
// (-1, -1) for none.
QPair<int, int> inkRows(const QImage& image, int left, int right)
{
    // Scans every row, checking only the columns clamped to the image. Each row stops at its first
    // ink pixel, so first ends up as the topmost inked row and second as the lowest.
    QPair<int, int> rows(-1, -1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = std::max(0, left); x <= std::min(right, image.width() - 1); ++x) {
            if (isInk(image.pixel(x, y))) {
                if (rows.first < 0)
                    rows.first = y;
                rows.second = y;
                break;
            }
        }
    }
    return rows;
}

// The first column with ink, or -1.
int firstInkColumn(const QImage& image)
{
    // Scans column by column, so the result is the leftmost column with any ink.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (isInk(image.pixel(x, y)))
                return x;
        }
    }
    return -1;
}

} // namespace

void TestDataPanel::wideValueKeepsSign_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("start"); // of the text, in a German locale
    QTest::addColumn<int>("length");

    QTest::addRow("fits") << -21.125 << u"-21,13"_s << 6;
    // Start is the expected beginning of the box text and length its full size. -1.5e15 has 16
    // integer digits; adding the sign, the comma and two decimals gives 20.
    QTest::addRow("negative, large") << -1.5e15 << u"-1500000000000000,00"_s << 20;
    QTest::addRow("large") << 1e15 << u"1000000000000000,00"_s << 19;
    QTest::addRow("larger") << 1e17 << u"100000000000000000,00"_s << 21;
    // 18 significant digits of the nearest double, then zeros.
    QTest::addRow("huge") << 1e300 << u"1000000000000000050"_s << 304;
    // 1e300 has 301 integer digits, and with ",00" the text is 304 characters; the minus sign
    // makes it 305.
    QTest::addRow("negative, huge") << -1e300 << u"-1000000000000000050"_s << 305;
}

void TestDataPanel::wideValueKeepsSign()
{
    // The value and its negation in two boxes at scale 1. The first glyph
    // drawn in each box is the first character of its value, judged by the
    // rows its ink takes against that character drawn alone in the font the
    // box shrinks the value to; an ellipsis has its ink at the baseline only,
    // a minus in the middle, a digit from top to bottom.
    QFETCH(double, value);
    QFETCH(QString, start);
    QFETCH(int, length);

    // German locale, so the decimal mark is the comma that the start column expects.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(400));
    MeasurementState& s = h.state();
    h.setGroups({2});
    h.form->BuildDisplay();
    QCOMPARE(h.panel()->scale(), 1.0);
    s.Wert[1] = value;
    s.Wert[2] = -value;
    h.form->ShowValues();
    const QString text = h.group(1).WertEdit[1]->text();
    QVERIFY2(text.startsWith(start), qPrintable(text));
    // The box's text keeps its full length although the box is 80 wide, so shortening happens only
    // when the text is drawn.
    QCOMPARE(text.size(), length);
    QCoreApplication::processEvents();

    const QImage screen =
        h.view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage shown[2];
    for (int member = 1; member <= 2; ++member) {
        const ValueBoxItem* edit = h.group(1).WertEdit[member];
        const QRectF bounds = edit->mapRectToScene(edit->boundingRect());
        const QRect pixels = h.view()->viewportTransform().mapRect(bounds).toAlignedRect();
        // Inside the frame and its padding: the text alone.
        shown[member - 1] = screen.copy(pixels.adjusted(3, 2, -3, -2));
    }
    // The two boxes must render differently, which fails if the sign were cut from the negated
    // value.
    QVERIFY2(shown[0] != shown[1], "a value and its negation look the same");

    // The test takes the viewport's font as the size the box starts from before shrinking.
    const QFont font = h.view()->viewport()->font();
    for (int member = 1; member <= 2; ++member) {
        const QString valueText = h.group(1).WertEdit[member]->text();
        const ValueBoxItem* edit = h.group(1).WertEdit[member];
        const QImage& box = shown[member - 1];
        const QRectF textRect = edit->boundingRect().adjusted(3, 0, -3, 0);
        // Recomputes the fit for the box's text width, which is its bounds less 3 on each side.
        const FittedText fitted = fitValueText(valueText, font, textRect.width());
        // Sign and first digit in front, separator and decimals at the end.
        QVERIFY2(fitted.text.startsWith(valueText.left(2)) &&
                     fitted.text.endsWith(valueText.right(3)),
                 qPrintable(fitted.text));

        // Draws only the first character, on white, in the fitted font, with the same rectangle
        // and alignment as the box. It then crops the same 3 by 2 margins as the grab.
        QImage canvas(edit->size().toSize(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.setFont(fitted.font);
        painter.setPen(Qt::black);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         valueText.left(1));
        painter.end();
        const QImage alone = canvas.copy(canvas.rect().adjusted(3, 2, -3, -2));
        const int glyphLeft = firstInkColumn(alone);
        QVERIFY(glyphLeft >= 0);
        // Extends right while the next column still has ink, giving the lone glyph's width.
        int glyphRight = glyphLeft;
        while (glyphRight + 1 < alone.width() &&
               inkRows(alone, glyphRight + 1, glyphRight + 1).first >= 0)
            ++glyphRight;

        const int left = firstInkColumn(box);
        QVERIFY(left >= 0);
        // A minus, an ellipsis and a digit have different ink rows. Matching the box's first inked
        // columns against the lone glyph shows which character the box draws first.
        QVERIFY2(
            inkRows(box, left, left + (glyphRight - glyphLeft)) ==
                inkRows(alone, glyphLeft, glyphRight),
            qPrintable(u"%1… does not start with %2"_s.arg(valueText.left(20), valueText.left(1))));
    }
}

namespace {

// Returns at the first pixel that match accepts. Scanlines are read as QRgb, so the image must use
// 32 bits per pixel; the caller converts to ARGB32 for this.
bool hasPixel(const QImage& image, const std::function<bool(QRgb)>& match)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (match(line[x]))
                return true;
        }
    }
    return false;
}

} // namespace

void TestDataPanel::screenShowsGroupsAndArrows()
{
    DisplayHarness h;
    QVERIFY(h.showWithViewWidth(354));
    // The first reply lists three channels with names, units and group names. The two "Heizkreis"
    // channels form one group and "Anlage" another, so Ndisp becomes 2.
    h.transport->reply(200,
                       uR"({"projekt":"Musterhaus","messung":"Winter","geraet":"KVR-4",)"
                       uR"("name":["Vorlauf","Ruecklauf","Druck"],"einheit":["°C","°C","bar"],)"
                       uR"("gruppe":["Heizkreis","Heizkreis","Anlage"]})"_s);
    QCOMPARE(h.state().Ndisp, 2);
    h.transport->reply(200, uR"({"tidx":0,"aktwerte":[1741356309,40.0,30.0,1.5]})"_s);
    h.form->Abfrage(false);
    // The arrows checked next follow from this reading against the previous one: channel 1 rises
    // from 40 to 42 and gets image 0, while channel 2 falls from 30 to 28 and gets image 1.
    h.transport->reply(200, uR"({"tidx":0,"aktwerte":[1741356311,42.0,28.0,1.5]})"_s);
    QCOMPARE(h.group(1).TrendGlyph[1]->imageIndex(), 0);
    QCOMPARE(h.group(1).TrendGlyph[2]->imageIndex(), 1);

    // Grabs the whole form, converted to ARGB32 for hasPixel.
    const QImage screen = h.form->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto is = [](QRgb colour) {
        return [colour](QRgb p) {
            // Setting the alpha bits first means only the colour channels are compared.
            return (p | 0xFF000000) == colour;
        };
    };
    // These are the first two fill colours from the groupColours table.
    QVERIFY2(hasPixel(screen, is(0xFFFFE4C4)), "no Bisque box");
    QVERIFY2(hasPixel(screen, is(0xFFF5FFFA)), "no MintCream box");
    // The colour tests accept ranges rather than one value, so any pixel of the arrow that falls
    // inside the range satisfies the check.
    QVERIFY2(
        hasPixel(screen, [](QRgb p) { return qRed(p) >= 0xC8 && qGreen(p) == 0 && qBlue(p) == 0; }),
        "no red arrow");
    QVERIFY2(hasPixel(screen,
                      [](QRgb p) {
                          return qRed(p) <= 0x3A && qGreen(p) >= 0x3E && qGreen(p) <= 0x8A &&
                                 qBlue(p) >= 0xF8;
                      }),
             "no blue arrow");
}

KVR_TEST_MAIN(TestDataPanel)
#include "tst_datapanel.moc"
