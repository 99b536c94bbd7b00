// The wall panel on a real X server of 800 x 480 without a window manager:
// the window fills the screen, and a tap on the address box brings up Qt's
// on-screen keyboard with the program's German layout. The address is typed
// with real clicks on the keyboard's keys and applied with its Enter key; a
// FakeSource on 127.0.0.1 must then be asked. Escape and the back key hide
// the keyboard before they leave the screen.

#include "formharness.h"
#include "testmain.h"
#include "timelimits.h"

#include "app/davirarmainform.h"
#include "app/platform.h"
#include "chart/chartview.h"
#include "fakesource.h"
#include "temphome.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

FakeReply panelReply(const RecordedRequest& request)
{
    return request.formField("cmd") == "get_name" ? FakeReply::json(projectReply().toUtf8())
                                                  : FakeReply::json(valuesReply().toUtf8());
}

// A key of the on-screen keyboard as the user sees it: its text and where it
// lies on the screen.
struct ScreenKey
{
    QString text;
    int key = 0;
    QRect rect;
};

// The keyboard is a Qt Quick scene in a window of its own. Its keys are read
// through Qt's object model: each has the text it types, and its place
// follows from the positions of its items up to the scene's root.
std::vector<ScreenKey> visibleKeys()
{
    std::vector<ScreenKey> keys;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->inherits("QQuickWindow") || !window->isVisible())
            continue;
        auto* root = window->property("contentItem").value<QObject*>();
        if (root == nullptr)
            continue;
        const QList<QObject*> items = root->findChildren<QObject*>();
        for (QObject* item : items) {
            if (!item->inherits("QQuickItem") || !item->property("keyType").isValid())
                continue;
            QString text = item->property("displayText").toString();
            if (text.isEmpty())
                text = item->property("text").toString();
            QPointF at;
            bool shown = true;
            for (QObject* i = item; i != nullptr; i = i->property("parent").value<QObject*>()) {
                if (!i->inherits("QQuickItem"))
                    break;
                shown = shown && i->property("visible").toBool();
                at += QPointF(i->property("x").toDouble(), i->property("y").toDouble());
            }
            const QSizeF size(item->property("width").toDouble(),
                              item->property("height").toDouble());
            if (!shown || size.isEmpty())
                continue;
            keys.push_back({text, item->property("key").toInt(),
                            QRect(window->mapToGlobal(at.toPoint()), size.toSize())});
        }
    }
    return keys;
}

std::optional<QRect> keyRect(const QString& text)
{
    for (const ScreenKey& key : visibleKeys()) {
        if (key.text == text)
            return key.rect;
    }
    return std::nullopt;
}

bool keyboardShown()
{
    return QGuiApplication::inputMethod()->isVisible() && keyRect(u"1"_s).has_value();
}

} // namespace

class TestPanelKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void fillsTheScreen();
    // First to bring the keyboard up: typed keys did not reach the box of a
    // window made after the keyboard had served one that is gone (the
    // program makes one window for its life).
    void typedAddressIsApplied();
    void germanAddressLayout();
    void backHidesKeyboardFirst_data();
    void backHidesKeyboardFirst();

private:
    bool xdotool(const QStringList& arguments);
    bool clickAt(const QPoint& point, int clicks = 1);
    bool clickKey(const QString& text);
    bool openKeyboard();
    // A tap on the address box; true when the keyboard has come up.
    bool tapAddressBox();
    bool showForm(const QString& url);

    TempHome m_home;
    std::unique_ptr<FakeSource> m_source;
    std::unique_ptr<TDavirarMainForm> m_form;
};

void TestPanelKeyboard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY(m_home.isValid());
    QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("qtvirtualkeyboard"));
}

void TestPanelKeyboard::init()
{
    m_source = std::make_unique<FakeSource>(panelReply);
    QVERIFY(showForm(m_source->url()));
    QTRY_VERIFY_WITH_TIMEOUT(m_source->requestCount() >= 2, scaledMs(10000));
}

bool TestPanelKeyboard::showForm(const QString& url)
{
    m_home.writeConfig(loopbackConfig(url));
    m_form = std::make_unique<TDavirarMainForm>();
    // As the program's entry shows it.
    Platform::prepareAddressEdit(m_form->UrlEdit);
    Platform::showMainWindow(m_form.get());
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        return false;
    m_form->activateWindow();
    return QTest::qWaitForWindowActive(m_form.get());
}

void TestPanelKeyboard::cleanup()
{
    QGuiApplication::inputMethod()->hide();
    m_form.reset();
    m_source.reset();
}

bool TestPanelKeyboard::xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("KVR_XDOTOOL"), arguments);
    return process.waitForFinished(int(scaledMs(10000))) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool TestPanelKeyboard::clickAt(const QPoint& point, int clicks)
{
    // Not "mousemove --sync": it waits for a motion, and there is none when
    // the pointer is there already.
    return xdotool({u"mousemove"_s, QString::number(point.x()), QString::number(point.y()),
                    u"click"_s, u"--repeat"_s, QString::number(clicks), u"--delay"_s, u"80"_s,
                    u"1"_s});
}

bool TestPanelKeyboard::clickKey(const QString& text)
{
    const std::optional<QRect> rect = keyRect(text);
    if (!rect) {
        qWarning("no key \"%s\" on the keyboard", qPrintable(text));
        return false;
    }
    // The keyboard takes a key on its release, after a press it has seen.
    return xdotool({u"mousemove"_s, QString::number(rect->center().x()),
                    QString::number(rect->center().y()), u"sleep"_s, u"0.1"_s, u"mousedown"_s,
                    u"1"_s, u"sleep"_s, u"0.1"_s, u"mouseup"_s, u"1"_s});
}

// The settings screen by a tap on its button, then a tap on the address box.
bool TestPanelKeyboard::openKeyboard()
{
    auto* einst = m_form->findChild<QToolButton*>(u"EinstBtn"_s);
    if (einst == nullptr || !clickAt(einst->mapToGlobal(einst->rect().center())))
        return false;
    if (!QTest::qWaitFor([this] { return m_form->Tabs->currentWidget() == m_form->EinstTab; }))
        return false;
    return tapAddressBox();
}

bool TestPanelKeyboard::tapAddressBox()
{
    QLineEdit* edit = m_form->UrlEdit;
    if (!clickAt(edit->mapToGlobal(QPoint(edit->width() / 3, edit->height() / 2))))
        return false;
    if (!QTest::qWaitFor(keyboardShown, int(scaledMs(10000))))
        return false;
    // The keyboard slides in: its keys are where a tap finds them once they
    // stay put.
    std::optional<QRect> last;
    return QTest::qWaitFor(
        [&last] {
            const std::optional<QRect> now = keyRect(u"1"_s);
            const bool still = now && now == last;
            last = now;
            QTest::qWait(150);
            return still;
        },
        int(scaledMs(10000)));
}

// No frame and no window manager's help: the window covers the whole screen.
void TestPanelKeyboard::fillsTheScreen()
{
    const QRect screen = m_form->screen()->geometry();
    QCOMPARE(screen.size(), QSize(800, 480));
    QTRY_COMPARE(m_form->frameGeometry(), screen);
    QVERIFY(m_form->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The chart's buttons are a finger's size.
    const auto* chart = m_form->findChild<ChartView*>();
    QVERIFY(chart);
    const QList<QToolButton*> buttons = chart->findChildren<QToolButton*>();
    QVERIFY(!buttons.isEmpty());
    for (const QToolButton* button : buttons)
        QVERIFY2(button->minimumHeight() >= 40, qPrintable(button->objectName()));
}

// German QWERTZ, the digits and the address signs without a change of mode,
// and an Enter key that says it finishes.
void TestPanelKeyboard::germanAddressLayout()
{
    QVERIFY(openKeyboard());
    std::vector<ScreenKey> letters;
    for (const ScreenKey& key : visibleKeys()) {
        if (key.text.size() == 1 && key.text.at(0).isLetter())
            letters.push_back(key);
    }
    std::sort(letters.begin(), letters.end(), [](const ScreenKey& a, const ScreenKey& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top()
                                            : a.rect.left() < b.rect.left();
    });
    QString firstRow;
    for (qsizetype i = 0; i < 6 && i < qsizetype(letters.size()); ++i)
        firstRow += letters.at(size_t(i)).text;
    QCOMPARE(firstRow, u"qwertz"_s);
    for (const QString& text : {u"0"_s, u"9"_s, u"."_s, u":"_s, u"/"_s, u"Fertig"_s})
        QVERIFY2(keyRect(text).has_value(), qPrintable(text));
    // The keyboard stays below the address box.
    const QRect edit(m_form->UrlEdit->mapToGlobal(QPoint(0, 0)), m_form->UrlEdit->size());
    QVERIFY(keyRect(u"1"_s)->top() > edit.bottom());
}

void TestPanelKeyboard::typedAddressIsApplied()
{
    FakeSource other(panelReply);
    const QString typed = u"127.0.0.1:%1"_s.arg(QUrl(other.url()).port());
    // A panel set up afresh: no address yet.
    m_form.reset();
    QVERIFY(showForm(QString()));
    QVERIFY(openKeyboard());
    // Put away once and brought back with a tap on the box, as a user does.
    QVERIFY(xdotool({u"key"_s, u"--clearmodifiers"_s, u"Escape"_s}));
    QTRY_VERIFY(!QGuiApplication::inputMethod()->isVisible());
    QCOMPARE(m_form->Tabs->currentWidget(), m_form->EinstTab);
    QVERIFY(tapAddressBox());
    QLineEdit* edit = m_form->UrlEdit;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QVERIFY(clickKey(typed.at(i)));
        QTRY_COMPARE(edit->text(), typed.left(i + 1));
    }
    QCOMPARE(other.requestCount(), 0);
    QVERIFY(clickKey(u"Fertig"_s));
    QTRY_VERIFY_WITH_TIMEOUT(other.requestCount() >= 1, scaledMs(10000));
    QCOMPARE(other.requests().at(0).formField("cmd"), QByteArray("get_name"));
    // The new project's description brings the data screen, without the keyboard.
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Tabs->currentWidget(), m_form->DatenTab, scaledMs(10000));
    QTRY_VERIFY(!QGuiApplication::inputMethod()->isVisible());
}

void TestPanelKeyboard::backHidesKeyboardFirst_data()
{
    QTest::addColumn<QString>("key");
    QTest::addRow("Escape") << u"Escape"_s;
    QTest::addRow("back key") << u"XF86Back"_s;
}

void TestPanelKeyboard::backHidesKeyboardFirst()
{
    QFETCH(QString, key);
    QVERIFY(openKeyboard());
    const QString edited = m_form->UrlEdit->text();
    QVERIFY(xdotool({u"key"_s, u"--clearmodifiers"_s, key}));
    QTRY_VERIFY(!QGuiApplication::inputMethod()->isVisible());
    QCOMPARE(m_form->Tabs->currentWidget(), m_form->EinstTab);
    QVERIFY(xdotool({u"key"_s, u"--clearmodifiers"_s, key}));
    QTRY_COMPARE(m_form->Tabs->currentWidget(), m_form->DatenTab);
    QCOMPARE(m_form->UrlEdit->text(), edited);
}

namespace {

// Starts this test again inside an X server of a panel's size, unless it
// runs there already; picks the on-screen keyboard as the program does.
int runPanelKeyboardTest(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("KVR_PANEL_INSIDE")) {
        qputenv("KVR_PANEL_INSIDE", "1");
        qputenv("QT_QPA_PLATFORM", "xcb");
        const QByteArray xvfbRun = qgetenv("KVR_XVFB_RUN");
        std::vector<char*> args{const_cast<char*>(xvfbRun.constData()),
                                const_cast<char*>("-a"),
                                const_cast<char*>("-s"),
                                const_cast<char*>("-nolisten tcp -screen 0 800x480x24"),
                                argv[0],
                                const_cast<char*>("tst_panelkeyboard")};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(args.front(), args.data());
        std::perror("xvfb-run");
        return 1;
    }
    // The session has chosen no input method; Xvfb has no graphics driver for
    // the keyboard's scene. The layouts are the build's copy.
    qunsetenv("QT_IM_MODULE");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_VIRTUALKEYBOARD_LAYOUT_PATH", qgetenv("KVR_KEYBOARD_LAYOUTS"));
    Platform::chooseInputMethod();
    QApplication app(argc, argv);
    TestPanelKeyboard test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    // As the program ends once the keyboard has come up.
    if (Platform::inputPanelLoaded()) {
        std::fflush(stdout);
        std::_Exit(result);
    }
    return result;
}

} // namespace

KVR_TEST_CUSTOM_MAIN(runPanelKeyboardTest)
#include "tst_panelkeyboard.moc"
