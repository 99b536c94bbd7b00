// What a values refresh paints in the real window: only what changed on the
// screen, exactly as a full repaint would look, and nothing at all while the
// window is hidden or minimised.
#include "displayharness.h"
#include "heldtimer.h"
#include "paintwatch.h"
#include "testmain.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// Channels 1 to 24 in six groups of four: the panel is about twice as high
// as the view, so the last groups lie below its visible part.
constexpr int Channels = 24;
constexpr int BelowView = 23; // a channel of the last group

// Where an item is drawn in the viewport, in whole pixels.
QRect onViewport(DataScrollView* view, const QGraphicsItem* item)
{
    return item->deviceTransform(view->viewportTransform())
        .mapRect(item->boundingRect())
        .toAlignedRect();
}

// The window's contents as the platform shows them: what was painted and
// flushed so far, not a fresh rendering.
QImage shown(QWidget* window)
{
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The window rendered afresh, every widget and item painted in full.
QImage rendered(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct RepaintFixture
{
    explicit RepaintFixture(int viewWidth = 354)
    {
        holdPollTimer(*h.form);
        if (!h.showWithViewWidth(viewWidth))
            return;
        // The project and its first values, as the logger sends them.
        QStringList names;
        QStringList units;
        QStringList groups;
        QString values = u"1700000000"_s;
        for (int k = 1; k <= Channels; ++k) {
            names << u"\"Kanal %1\""_s.arg(k);
            units << u"\"°C\""_s;
            groups << u"\"Gruppe %1\""_s.arg((k - 1) / 4 + 1);
            values += u",%1"_s.arg(k);
        }
        h.transport->reply(200,
                           u"{\"projekt\":\"P\",\"messung\":\"M\",\"geraet\":\"G\",\"name\":["_s +
                               names.join(u',') + u"],\"einheit\":["_s + units.join(u',') +
                               u"],\"gruppe\":["_s + groups.join(u',') + u"]}"_s);
        h.transport->reply(200, u"{\"tidx\":0,\"aktwerte\":["_s + values + u"]}"_s);
        MeasurementState& s = h.state();
        if (s.Ndisp != 6 || s.Nfehler != 0 || s.UpdateRunning)
            return;
        // Arrows of all kinds to start from: none, rising, falling.
        for (int k = 1; k <= Channels; ++k) {
            s.Wert[k] = 20 + k * 0.37;
            s.Trend[k] = (k % 3 - 1) * 0.4;
        }
        s.tdWerte = 45000.5;
        h.form->ShowValues();
        paintPending();
        built = true;
    }

    // Channel k's controls; channel k is member k - 4 (i - 1) of group i.
    ValueBoxItem* value(int k) { return h.group((k - 1) / 4 + 1).WertEdit[(k - 1) % 4 + 1]; }
    GlyphItem* glyph(int k) { return h.group((k - 1) / 4 + 1).TrendGlyph[(k - 1) % 4 + 1]; }

    // A refresh two seconds later, painted as far as anything is pending.
    void refresh()
    {
        h.state().tdWerte += 2 / 86400.0;
        h.form->ShowValues();
        paintPending();
    }

    // Ctrl + wheel notches about a point of the view, then a scroll position.
    void zoomAndScroll(int notches, int scroll)
    {
        DataScrollView* view = h.view();
        QWidget* viewport = view->viewport();
        if (notches != 0) {
            const QPoint cursor(101, 77);
            QWheelEvent wheel(cursor, viewport->mapToGlobal(cursor), QPoint(),
                              QPoint(0, 120 * notches), Qt::NoButton, Qt::ControlModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        view->verticalScrollBar()->setValue(scroll);
        QCoreApplication::processEvents();
        paintPending();
    }

    // New values and trends for every channel, different in each round.
    void change(int round)
    {
        MeasurementState& s = h.state();
        for (int k = 1; k <= Channels; ++k) {
            if ((k + round) % 3 != 0)
                s.Wert[k] += (k % 2 ? 1 : -1) * 0.137 * round * k;
            s.Trend[k] = ((k * round) % 9 - 4) * 0.27;
        }
        // A value as wide as the box and one too wide for it.
        s.Wert[1] = round % 2 ? 12345.67 : -987654321.5;
    }

    DisplayHarness h;
    bool built = false;
};

} // namespace

class TestPanelRepaint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshPaintsWhatChanged_data();
    void refreshPaintsWhatChanged();
    void refreshLooksLikeFullRepaint_data();
    void refreshLooksLikeFullRepaint();
    void frameImageLooksLikeFrameDrawn_data();
    void frameImageLooksLikeFrameDrawn();
    void nothingRunsWhileNotShown_data();
    void nothingRunsWhileNotShown();
};

void TestPanelRepaint::refreshPaintsWhatChanged_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value"); // change of the channel's reading
    QTest::addColumn<double>("trend"); // its trend afterwards
    QTest::addColumn<bool>("box");     // expected to repaint
    QTest::addColumn<bool>("arrow");

    // Channel 1 starts with the weak trend 0 (no arrow), channel 2 with 0.4
    // (a rising arrow 8.8 high), channel 3 with -0.4 (a falling one).
    QTest::addRow("nothing changes") << 3 << 0.0 << -0.4 << false << false;
    QTest::addRow("the value changes") << 1 << 1.0 << 0.0 << true << false;
    QTest::addRow("the value changes below its second decimal")
        << 1 << 0.001 << 0.0 << false << false;
    QTest::addRow("a weak trend changes") << 1 << 0.0 << -0.09 << false << false;
    QTest::addRow("an arrow appears") << 1 << 0.0 << 0.5 << false << true;
    QTest::addRow("an arrow changes its height") << 2 << 0.0 << 0.7 << false << true;
    QTest::addRow("an arrow turns round") << 2 << 0.0 << -0.4 << false << true;
    QTest::addRow("an arrow goes") << 3 << 0.0 << 0.05 << false << true;
    QTest::addRow("value and arrow change") << 3 << -2.5 << -1.0 << true << true;
    QTest::addRow("below the visible part") << BelowView << 5.0 << 0.8 << false << false;
}

void TestPanelRepaint::refreshPaintsWhatChanged()
{
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(double, trend);
    QFETCH(bool, box);
    QFETCH(bool, arrow);

    RepaintFixture f;
    QVERIFY(f.built);
    DataScrollView* view = f.h.view();
    QWidget* viewport = view->viewport();
    QVERIFY(!viewport->rect().intersects(onViewport(view, f.value(BelowView))));
    MeasurementState& s = f.h.state();
    const QString stamp = f.h.form->TdLabel->text();

    PaintWatch panel(viewport);
    PaintWatch status(f.h.form->TdLabel);
    s.Wert[channel] += value;
    s.Trend[channel] = trend;
    const QRect arrowBefore = onViewport(view, f.glyph(channel));
    f.refresh();

    // The time stamp moves on every refresh.
    QVERIFY(f.h.form->TdLabel->text() != stamp);
    QVERIFY(status.events() > 0);

    QRegion expected;
    if (box)
        expected += onViewport(view, f.value(channel));
    if (arrow)
        expected += onViewport(view, f.glyph(channel)) | arrowBefore;
    expected &= viewport->rect();
    if (expected.isEmpty()) {
        QCOMPARE(panel.events(), 0);
        return;
    }
    // All of what changed, and no more than that with the view's margin of
    // two pixels for antialiased edges.
    QVERIFY(panel.events() > 0);
    QCOMPARE(panel.region() & expected, expected);
    QRegion allowed;
    for (const QRect& r : expected)
        allowed += r.adjusted(-3, -3, 3, 3);
    QCOMPARE(panel.region() - allowed, QRegion());

    // Painting it again paints nothing.
    panel.clear();
    f.refresh();
    QCOMPARE(panel.events(), 0);
}

void TestPanelRepaint::refreshLooksLikeFullRepaint_data()
{
    QTest::addColumn<int>("notches"); // Ctrl + wheel notches before the refreshes
    QTest::addColumn<int>("scroll");  // then the vertical scroll position

    QTest::addRow("fitted") << 0 << 0;
    QTest::addRow("zoomed in") << 3 << 0;
    QTest::addRow("zoomed in and scrolled") << 5 << 137;
    QTest::addRow("zoomed out") << -2 << 0;
}

void TestPanelRepaint::refreshLooksLikeFullRepaint()
{
    // Refreshes that change values and arrows of every kind, at fractional
    // scales and offsets: the window as painted bit by bit equals the
    // window rendered in one piece, pixel for pixel.
    QFETCH(int, notches);
    QFETCH(int, scroll);

    RepaintFixture f;
    QVERIFY(f.built);
    f.zoomAndScroll(notches, scroll);
    QCOMPARE(shown(f.h.form.get()), rendered(f.h.form.get()));

    for (int round = 1; round <= 4; ++round) {
        f.change(round);
        f.refresh();
        const QImage painted = shown(f.h.form.get());
        const QImage full = rendered(f.h.form.get());
        QVERIFY2(painted == full, qPrintable(u"round %1"_s.arg(round)));
    }
}

namespace {

// Value boxes draw their frames directly while it lives.
struct FramesDrawn
{
    FramesDrawn() { ValueBoxItem::setFrameImageEnabledForTests(false); }
    ~FramesDrawn() { ValueBoxItem::setFrameImageEnabledForTests(true); }
};

} // namespace

void TestPanelRepaint::frameImageLooksLikeFrameDrawn_data()
{
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<int>("notches");
    QTest::addColumn<int>("scroll");
    QTest::addColumn<bool>("captionOver"); // group 1's caption reaches into its first value box

    QTest::addRow("fitted") << 354 << 0 << 0 << false;
    QTest::addRow("fitted into a narrower view") << 333 << 0 << 0 << false;
    QTest::addRow("zoomed in") << 354 << 3 << 0 << false;
    QTest::addRow("zoomed in and scrolled") << 354 << 5 << 137 << false;
    QTest::addRow("zoomed out") << 354 << -2 << 0 << false;
    QTest::addRow("zoomed out and scrolled") << 333 << -1 << 61 << false;
    QTest::addRow("a caption over a value box") << 354 << 0 << 0 << true;
    QTest::addRow("a caption over a value box, zoomed in") << 354 << 2 << 0 << true;
}

void TestPanelRepaint::frameImageLooksLikeFrameDrawn()
{
    // A value box copies its frame from an image drawn once for its place
    // among the pixels. The window, as refreshes paint it piece by piece and
    // as rendered in one piece, equals the window with every frame drawn
    // directly, pixel for pixel, at fractional scales and offsets; and a box
    // that has other ink under it draws its frame directly.
    QFETCH(int, viewWidth);
    QFETCH(int, notches);
    QFETCH(int, scroll);
    QFETCH(bool, captionOver);

    RepaintFixture f(viewWidth);
    QVERIFY(f.built);
    LabelItem* caption = f.h.group(1).GruppeLabel;
    if (captionOver) {
        // Low enough for its letters to cross the top edge of the box.
        caption->setText(u"Gruppe mit einem Namen, der bis über das Wertfeld reicht: Tagpgy"_s);
        caption->setY(f.value(1)->y() - 8);
    }
    f.zoomAndScroll(notches, scroll);
    QWidget* viewport = f.h.view()->viewport();

    for (int round = 1; round <= 3; ++round) {
        f.change(round);
        f.refresh();
        int copied = 0;
        for (int k = 1; k <= Channels; ++k) {
            if (f.value(k)->frameFromImage())
                ++copied;
        }
        QVERIFY(copied > 0);
        const QImage painted = shown(f.h.form.get());
        const QImage full = rendered(f.h.form.get());
        const bool underCaption =
            captionOver && viewport->rect().intersects(onViewport(f.h.view(), f.value(1)));
        const bool copiedUnderCaption = f.value(1)->frameFromImage();
        QImage drawn;
        {
            FramesDrawn direct;
            drawn = rendered(f.h.form.get());
        }
        QVERIFY2(full == drawn, qPrintable(u"round %1, rendered"_s.arg(round)));
        QVERIFY2(painted == drawn, qPrintable(u"round %1, painted"_s.arg(round)));
        if (underCaption)
            QVERIFY(!copiedUnderCaption);
    }
}

void TestPanelRepaint::nothingRunsWhileNotShown_data()
{
    QTest::addColumn<bool>("minimised"); // else hidden

    QTest::addRow("hidden") << false;
    QTest::addRow("minimised") << true;
}

namespace {

// Counts the timer, paint and update-request events of the whole program.
class EventCounter : public QObject
{
public:
    EventCounter() { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int timers = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        else if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)
            ++paints;
        return false;
    }
};

} // namespace

void TestPanelRepaint::nothingRunsWhileNotShown()
{
    // Polls go on while the window is out of sight; between them nothing
    // wakes up, and nothing is painted.
    QFETCH(bool, minimised);

    RepaintFixture f;
    QVERIFY(f.built);
    if (minimised)
        f.h.form->showMinimized();
    else
        f.h.form->hide();
    QCoreApplication::processEvents();
    paintPending();

    MeasurementState& s = f.h.state();
    EventCounter counter;
    const QString values = u"{\"tidx\":0,\"aktwerte\":[%1,%2,%3]}"_s;
    const qsizetype before = f.h.transport->requests.size();
    for (int poll = 1; poll <= 3; ++poll) {
        f.h.form->Abfrage(false);
        QCOMPARE(f.h.transport->requests.size(), before + poll);
        f.h.transport->reply(200, values.arg(1700000000 + 2 * poll).arg(20.0 + poll).arg(-poll));
        QCOMPARE(s.Nfehler, 0);
        QCOMPARE(f.value(1)->text(), QString::number(20.0 + poll, 'f', 2));
        // The time between two polls, shortened.
        QTest::qWait(100);
    }
    QCOMPARE(counter.timers, 0);
    QCOMPARE(counter.paints, 0);

    // Shown again, the window shows the last values.
    f.h.form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(f.h.form.get()));
    paintPending();
    QCOMPARE(shown(f.h.form.get()), rendered(f.h.form.get()));
}

KVR_TEST_MAIN(TestPanelRepaint)
#include "tst_panelrepaint.moc"
