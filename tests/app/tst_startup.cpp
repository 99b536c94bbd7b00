// The window as it comes up: its structure by name, the first start in an
// empty home, an uncreatable data folder, and the lifecycle events.
#include "formharness.h"
#include "testmain.h"

#include "app/programinfo.h"
#include "display/datascrollview.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowStructure();
    void geometry_data();
    void geometry();
    void historyGridColumns();
    void buttonIcons_data();
    void buttonIcons();
    void histOkBtnLooksPressable();
    void windowIconIsTheInstalledIcon_data();
    void windowIconIsTheInstalledIcon();
    void identityMatchesTheDesktopEntry();
    void longStatusKeepsWindowSize();
    void firstStartCreatesDataFolderAndAsksDefaultDevice();
    void existingDataFolderIsAccepted();
    void uncreatableDataFolderIsReported();
    void lifecycleEvents_data();
    void lifecycleEvents();
};

void TestStartup::windowStructure()
{
    FormHarness h(loopbackConfig());
    TDavirarMainForm& w = *h.form;

    QCOMPARE(w.windowTitle(), u"Kalvoran aktuell"_s);
    auto* tabs = w.findChild<QStackedWidget*>(u"Tabs"_s);
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->widget(0)->objectName(), u"DatenTab"_s);
    QCOMPARE(tabs->widget(1)->objectName(), u"EinstTab"_s);
    QCOMPARE(tabs->widget(2)->objectName(), u"HistoryTab"_s);
    // The three screens sit in a QStackedWidget and are switched by buttons, so no QTabBar may
    // exist.
    QVERIFY(w.findChildren<QTabBar*>().isEmpty());
    QCOMPARE(tabs->currentWidget(), w.findChild<QWidget*>(u"DatenTab"_s));

    // Offline texts, not the Designer form's placeholders, before any reply.
    QCOMPARE(w.findChild<QLabel*>(u"HeaderLabel"_s)->text(), u"nicht verbunden"_s);
    QCOMPARE(w.findChild<QLabel*>(u"TdLabel"_s)->text(), u"offline"_s);

    // Pairs of objectName and expected text. QLatin1StringView turns each C string into the name
    // findChild searches for.
    const std::pair<const char*, QString> labels[] = {
        {"Label1", u"Einstellungen"_s},
        {"Label2", u"Antwort:"_s},
        {"Label3", u"Verlauf"_s},
        {"Label4", u"URL (Messgerät oder Server)"_s},
    };
    for (const auto& [name, text] : labels)
        QCOMPARE(w.findChild<QLabel*>(QLatin1StringView(name))->text(), text);

    auto* urlEdit = w.findChild<QLineEdit*>(u"UrlEdit"_s);
    QCOMPARE(urlEdit->placeholderText(), u"URL (Messgerät oder Server)"_s);
    // Searching urlEdit rather than the window proves HistBtn is a child of the line edit.
    auto* histBtn = urlEdit->findChild<QToolButton*>(u"HistBtn"_s);
    QVERIFY2(histBtn, "HistBtn sits inside UrlEdit");
    QCOMPARE(histBtn->focusPolicy(), Qt::NoFocus);

    auto* memo = w.findChild<QPlainTextEdit*>(u"Memo1"_s);
    QVERIFY(memo->isReadOnly());
    // Neither the history button nor the read-only log takes keyboard focus.
    QCOMPARE(memo->focusPolicy(), Qt::NoFocus);

    QCOMPARE(w.findChild<QToolButton*>(u"HistOkBtn"_s)->text(), u"ok"_s);
    QCOMPARE(w.findChild<QToolButton*>(u"BackBtn"_s)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(w.findChild<QToolButton*>(u"EinstBtn"_s)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QVERIFY(!w.findChild<QToolButton*>(u"EinstBtn"_s)->icon().isNull());

    auto* timer = w.findChild<QTimer*>(u"Timer1"_s);
    QVERIFY(timer);
    // Ticks are 2000 ms apart; the polling tests count their rates in these ticks.
    QCOMPARE(timer->interval(), 2000);
    QVERIFY(w.findChild<DataScrollView*>(u"DatenScroll"_s));
}

void TestStartup::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    // Rectangles are relative to the page in the fixed 354 x 512 window. Settings items are offset
    // by 48, the tool bar height above EinstScroll.
    QTest::addColumn<QRect>("rect"); // in the page's coordinates

    QTest::addRow("Header") << u"Header"_s << 0 << QRect(0, 0, 354, 48);
    QTest::addRow("HeaderLabel") << u"HeaderLabel"_s << 0 << QRect(0, 0, 306, 48);
    QTest::addRow("EinstBtn") << u"EinstBtn"_s << 0 << QRect(306, 0, 48, 48);
    QTest::addRow("TdLabel") << u"TdLabel"_s << 0 << QRect(0, 51, 354, 17);
    QTest::addRow("DatenScroll") << u"DatenScroll"_s << 0 << QRect(0, 71, 354, 441);
    QTest::addRow("ToolBar1") << u"ToolBar1"_s << 1 << QRect(0, 0, 354, 48);
    QTest::addRow("BackBtn") << u"BackBtn"_s << 1 << QRect(0, 0, 48, 48);
    QTest::addRow("EinstScroll") << u"EinstScroll"_s << 1 << QRect(0, 48, 354, 464);
    QTest::addRow("Label4") << u"Label4"_s << 1 << QRect(16, 48 + 16, 322, 17);
    QTest::addRow("UrlEdit") << u"UrlEdit"_s << 1 << QRect(16, 48 + 41, 322, 44);
    QTest::addRow("Label2") << u"Label2"_s << 1 << QRect(16, 48 + 117, 322, 17);
    QTest::addRow("Memo1") << u"Memo1"_s << 1 << QRect(16, 48 + 154, 322, 310);
    QTest::addRow("HistBackBtn") << u"HistBackBtn"_s << 2 << QRect(0, 0, 48, 48);
    QTest::addRow("Label3") << u"Label3"_s << 2 << QRect(48, 0, 258, 48);
    QTest::addRow("HistOkBtn") << u"HistOkBtn"_s << 2 << QRect(306, 0, 48, 48);
    QTest::addRow("HistoryGrid") << u"HistoryGrid"_s << 2 << QRect(0, 48, 354, 464);
}

void TestStartup::geometry()
{
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(QRect, rect);

    FormHarness h(loopbackConfig());
    TDavirarMainForm& w = *h.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(354, 512));

    w.Tabs->setCurrentIndex(page);
    QWidget* pageWidget = w.Tabs->widget(page);
    auto* widget = w.findChild<QWidget*>(name);
    QVERIFY(widget);
    // QTRY_COMPARE retries until layouts settle. Mapping to pageWidget gives the position in page
    // coordinates however deeply the widget is nested.
    QTRY_COMPARE(QRect(widget->mapTo(pageWidget, QPoint(0, 0)), widget->size()), rect);
}

// The rectangle covered by dark ink in an image.
QRect inkBounds(const QImage& image)
{
    // Unites a 1 x 1 rectangle for every pixel whose gray is below 128. An image with no dark
    // pixel yields an empty QRect of width and height 0, which fails every size check.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 0x80)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

void TestStartup::buttonIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    QTest::addColumn<QSize>("minimumInk"); // of the icon as the button shows it

    // Minimum ink width and height, in logical pixels, of each button's icon.
    QTest::addRow("BackBtn") << u"BackBtn"_s << 1 << QSize(20, 14);
    QTest::addRow("HistBackBtn") << u"HistBackBtn"_s << 2 << QSize(20, 14);
    QTest::addRow("EinstBtn") << u"EinstBtn"_s << 0 << QSize(20, 12);
    QTest::addRow("HistBtn") << u"HistBtn"_s << 1 << QSize(14, 14);
}

// Each icon is large enough to see and tap, and drawn for the screen's pixel
// density rather than scaled up from a small picture.
void TestStartup::buttonIcons()
{
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(QSize, minimumInk);

    FormHarness h(loopbackConfig());
    TDavirarMainForm& w = *h.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Tabs->setCurrentIndex(page);
    auto* button = w.findChild<QToolButton*>(name);
    QVERIFY(button);

    // Checks the dark area the button actually shows at the screen's own ratio.
    const QRect ink = inkBounds(button->grab().toImage());
    QVERIFY2(ink.width() >= minimumInk.width() && ink.height() >= minimumInk.height(),
             qPrintable(u"ink %1 x %2"_s.arg(ink.width()).arg(ink.height())));

    // At ratios 2 and 3 the icon must give a pixmap of iconSize times ratio, with ink at least 90
    // % of the scaled minimum width: 20 x 3 x 0.9 = 54 pixels for BackBtn at ratio 3.
    for (const qreal ratio : {2.0, 3.0}) {
        const QPixmap pixmap = button->icon().pixmap(button->iconSize(), ratio);
        QCOMPARE(pixmap.size(), button->iconSize() * ratio);
        const QRect dense = inkBounds(pixmap.toImage());
        QVERIFY(dense.width() >= minimumInk.width() * ratio * 0.9);
    }
}

namespace {

// packaging/ of the source tree.
QString packagingFile(const QString& name)
{
    // QFINDTESTDATA resolves the relative path against the test's locations and yields an empty
    // string when the file is not found.
    return QFINDTESTDATA(u"../../packaging/"_s + name);
}

} // namespace

void TestStartup::windowIconIsTheInstalledIcon_data()
{
    QTest::addColumn<int>("size");
    // One row per installed icon size, named like 16px.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dpx", size) << size;
}

// The task bar and the window switcher show the window's icon: at every size
// it is the very picture installed into the icon theme for the menu.
void TestStartup::windowIconIsTheInstalledIcon()
{
    QFETCH(int, size);
    FormHarness h(loopbackConfig());
    TDavirarMainForm& w = *h.form;

    const QString file =
        packagingFile(u"icons/%1x%1/"_s.arg(size) + ProgramInfo::desktopId() + u".png"_s);
    const QImage installed(file);
    QVERIFY2(!installed.isNull(), qPrintable(file));
    // The icon must carry this exact size, so the pixmap compared below is that picture, not one
    // scaled from another size.
    QVERIFY(w.windowIcon().availableSizes().contains(QSize(size, size)));
    const QImage shown = w.windowIcon().pixmap(QSize(size, size), 1.0).toImage();
    // A pixmap keeps its colours premultiplied by alpha; compare in that form.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The desktop matches a window to its menu entry by the window class (X11)
// or the desktop file name (Wayland); both must name the installed entry.
void TestStartup::identityMatchesTheDesktopEntry()
{
    // Both names checked below are read from the application after this call. The entry file is
    // located by desktopFileName plus .desktop.
    ProgramInfo::applyToApplication();
    const QString entryFile = packagingFile(QGuiApplication::desktopFileName() + u".desktop"_s);
    QFile entry(entryFile);
    QVERIFY2(entry.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(entryFile));
    // Split into lines so each key=value pair must match a whole line exactly.
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    QVERIFY(lines.contains(u"StartupWMClass="_s + QCoreApplication::applicationName()));
    QVERIFY(lines.contains(u"Icon="_s + QGuiApplication::desktopFileName()));
}

// "ok" is a button one can press, with a visible edge, not loose text.
void TestStartup::histOkBtnLooksPressable()
{
    FormHarness h(loopbackConfig());
    TDavirarMainForm& w = *h.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Tabs->setCurrentWidget(w.HistoryTab);
    auto* ok = w.findChild<QToolButton*>(u"HistOkBtn"_s);
    QCOMPARE(ok->text(), u"ok"_s);

    // Against the tool bar behind it, the button draws an edge of its own
    // all around: the middle of each side differs from the bar.
    const QImage bar = w.findChild<QWidget*>(u"ToolBar2"_s)->grab().toImage();
    // The bar's colour is sampled at x = width / 2 - 40, y = 2, which is (137, 2) for a 354-pixel
    // bar.
    const QRgb background = bar.pixel(bar.width() / 2 - 40, 2);
    const QImage image = ok->grab().toImage();
    // Midpoints of the four sides, one pixel in from each edge.
    const QPoint sides[] = {{image.width() / 2, 1},
                            {image.width() / 2, image.height() - 2},
                            {1, image.height() / 2},
                            {image.width() - 2, image.height() / 2}};
    for (const QPoint& side : sides) {
        bool edge = false;
        // Tries offsets -1 to 2 along the inward direction, covering the outermost four pixel rows
        // or columns of that side. One pixel differing from the bar is enough.
        for (int d = -1; d <= 2 && !edge; ++d) {
            const QPoint p = side + (side.x() == 1                   ? QPoint(d, 0)
                                     : side.x() == image.width() - 2 ? QPoint(-d, 0)
                                     : side.y() == 1                 ? QPoint(0, d)
                                                                     : QPoint(0, -d));
            edge = image.pixel(p) != background;
        }
        QVERIFY2(edge, qPrintable(u"no edge at %1,%2"_s.arg(side.x()).arg(side.y())));
    }
}

// However long a message in the status line, the window keeps its size and
// the buttons their places.
void TestStartup::longStatusKeepsWindowSize()
{
    FormHarness h(loopbackConfig());
    TDavirarMainForm& w = *h.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect einstBefore = w.findChild<QWidget*>(u"EinstBtn"_s)->geometry();
    // Recorded before the long text, to show the text does not raise what the window needs.
    const QSize minimumBefore = w.minimumSizeHint();

    const QString message = u"Datenordner kann nicht angelegt werden: "_s + QString(300, u'x');
    w.TdLabel->setText(message);
    // Waiting and processing events lets the layout requests caused by the text change run before
    // anything is measured.
    QTest::qWait(20);
    QCoreApplication::processEvents();

    // The same fixed 354 x 512 size that geometry checks.
    QCOMPARE(w.size(), QSize(354, 512));
    QVERIFY(w.minimumSizeHint().width() <= minimumBefore.width());
    QVERIFY(w.minimumWidth() <= 354);
    QCOMPARE(w.findChild<QWidget*>(u"EinstBtn"_s)->geometry(), einstBefore);
    QCOMPARE(w.TdLabel->text(), message);

    // One line, cut at the right with an ellipsis: ink runs to near the
    // right edge and stays in the label's one line.
    const QImage label = w.TdLabel->grab().toImage();
    const QRect ink = inkBounds(label);
    // Ink must start within 10 px of the left edge and reach within 20 px of the right edge.
    QVERIFY2(ink.left() < 10 && ink.right() > label.width() - 20,
             qPrintable(u"ink from %1 to %2"_s.arg(ink.left()).arg(ink.right())));
}

void TestStartup::historyGridColumns()
{
    FormHarness h(loopbackConfig());
    QTableWidget* grid = h.form->HistoryGrid;
    QCOMPARE(grid->columnCount(), 4);
    // Four columns. The fourth has an empty header, and its width is left unchecked.
    const QStringList headers{u"Projekt"_s, u"Messung"_s, u"URL"_s, QString()};
    const int widths[] = {200, 200, 400};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(grid->horizontalHeaderItem(c)->text(), headers[c]);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(grid->columnWidth(c), widths[c]);
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(grid->tabKeyNavigation());
    QVERIFY(!grid->horizontalHeader()->isHidden());
    QVERIFY(!grid->horizontalHeader()->sectionsClickable());
    QVERIFY(!grid->horizontalHeader()->sectionsMovable());
    QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

void TestStartup::firstStartCreatesDataFolderAndAsksDefaultDevice()
{
    // The scripted transport only records: the default device is never contacted.
    FormHarness h;
    // Without a configuration the home is empty. The data folder must be created and the config
    // path set, but no file written yet.
    QVERIFY(QFileInfo(h.home.dataFolder()).isDir());
    QCOMPARE(h.state().ConfFileName, h.home.configFile());
    QVERIFY2(!QFile::exists(h.home.configFile()), "nothing is saved before a valid project");

    QCOMPARE(h.transport->requests.size(), 1);
    QVERIFY(h.lastWasProject());
    // With no configuration, the first project request goes to the default device address.
    QCOMPARE(h.transport->requests.first().url, u"http://192.168.4.1:1987"_s);
    QVERIFY(h.state().UpdateRunning);
    QVERIFY(h.state().FastUpdate);
    // tdWerte and Ndisp start at zero.
    QCOMPARE(h.state().tdWerte, 0.0);
    QCOMPARE(h.state().Ndisp, 0);
}

void TestStartup::existingDataFolderIsAccepted()
{
    FormHarness h(loopbackConfig());
    QCOMPARE(h.transport->requests.size(), 1);
    // The address loopbackConfig writes when called without an argument.
    QCOMPARE(h.transport->requests.first().url, u"http://127.0.0.1:1987"_s);
    QVERIFY(h.form->Memo1->toPlainText().isEmpty());
    QCOMPARE(h.form->TdLabel->text(), u"offline"_s);
}

void TestStartup::uncreatableDataFolderIsReported()
{
    TempHome home;
    // A file where the data folder belongs.
    QDir().mkpath(home.documents());
    // An empty file occupies the data folder's path, so no directory can be created there.
    QFile blocker(home.dataFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The form takes ownership of the transport; the raw pointer is kept to inspect requests after
    // the move.
    auto scripted = std::make_unique<ScriptedTransport>();
    ScriptedTransport* transport = scripted.get();
    TDavirarMainForm w(std::move(scripted));
    holdPollTimer(w);

    const QString log = w.Memo1->toPlainText();
    // The reason appears exactly once and names the path.
    QVERIFY2(log.count(u"Datenordner"_s) == 1 && log.contains(home.dataFolder()), qPrintable(log));
    QVERIFY(w.TdLabel->text().contains(u"Datenordner"_s));
    // It goes on with the default address (recorded by the scripted
    // transport, never contacted), and writes nowhere else.
    QCOMPARE(transport->requests.size(), 1);
    QCOMPARE(w.state().URL, u"http://192.168.4.1:1987"_s);
    QVERIFY(QFileInfo(home.dataFolder()).isFile());

    // The reason stays in the log across the next project request.
    transport->fail(u"REST-Anforderung fehlgeschlagen: offline"_s);
    // A failed project request follows. A project request otherwise empties the log, yet the data
    // folder reason must survive it exactly once.
    w.Abfrage(true);
    QCOMPARE(w.Memo1->toPlainText().count(u"Datenordner"_s), 1);
}

void TestStartup::lifecycleEvents_data()
{
    using E = Platform::AppEvent;
    QTest::addColumn<QList<E>>("events");
    QTest::addColumn<bool>("timerActive");

    // Only WillBecomeInactive stops Timer1. BecameActive or FinishedLaunching leaves it running or
    // restarts it, and the other events leave a stopped timer stopped.
    QTest::addRow("will become inactive") << QList<E>{E::WillBecomeInactive} << false;
    QTest::addRow("inactive, then active")
        << QList<E>{E::WillBecomeInactive, E::BecameActive} << true;
    QTest::addRow("finished launching") << QList<E>{E::FinishedLaunching} << true;
    QTest::addRow("active while polling") << QList<E>{E::BecameActive} << true;
    QTest::addRow("inactive, then others") << QList<E>{E::WillBecomeInactive,
                                                       E::EnteredBackground,
                                                       E::WillBecomeForeground,
                                                       E::WillTerminate,
                                                       E::LowMemory,
                                                       E::TimeChange,
                                                       E::OpenUrl}
                                           << false;
}

void TestStartup::lifecycleEvents()
{
    QFETCH(QList<Platform::AppEvent>, events);
    QFETCH(bool, timerActive);

    FormHarness h(loopbackConfig());
    h.form->Timer1->start();
    // A distinct count, 7, so the final check shows no event resets the countdown.
    h.state().UpdateCount = 7;
    QTest::qWait(50);
    // After the 50 ms wait, remainingTime is near 1950 ms; an event that restarted the timer would
    // raise it back toward 2000.
    const int remaining = h.form->Timer1->remainingTime();
    for (const Platform::AppEvent e : events)
        QVERIFY(h.form->HandleAppEvent(e));
    QCOMPARE(h.form->Timer1->isActive(), timerActive);
    // A timer that kept running keeps its phase: ticks stay 2 s apart.
    if (!events.contains(Platform::AppEvent::WillBecomeInactive))
        QVERIFY(h.form->Timer1->remainingTime() <= remaining);
    QCOMPARE(h.state().UpdateCount, 7);
}

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
KVR_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
