#include "app/platform.h"

#include "app/appmessages.h"
#include "chart/chartview.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#ifdef KVR_SCREENSAVER_DBUS
#include "app/programinfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <optional>
#endif

#include <algorithm>

namespace Platform {

#ifdef KVR_TOUCH

// Application event numbers of the lifecycle handler.

namespace {

QString noScreenSaverText()
{
    return AppMessages::noScreenSaver();
}

} // namespace

#ifdef KVR_SCREENSAVER_DBUS

// A Linux wall panel runs a desktop session: its screen saver takes
// inhibitions over the session bus and holds them until UnInhibit with the
// cookie, or until this program's bus connection goes away.
namespace {

const QString ScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString ScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Called on the user-interface thread at start and on each activation; a
// service that does not answer must not freeze the window for long.
constexpr int CallTimeoutMs = 2000;

std::optional<uint> inhibitCookie;
QString lastProblem;

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath, ScreenSaverInterface,
                                          method);
}

QString keepAwakeReason()
{
    return QStringLiteral("Zeigt laufend die Messwerte der Heizung an");
}

QDBusMessage unInhibitCall()
{
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << *inhibitCookie;
    inhibitCookie.reset();
    return call;
}

} // namespace

namespace {

bool platformKeepAwakeOn()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // A lost connection took the inhibition with it.
        inhibitCookie.reset();
        lastProblem = noScreenSaverText();
        return false;
    }
    // One inhibition at a time: activations repeat without a withdrawal.
    if (inhibitCookie)
        return true;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << ProgramInfo::name() << keepAwakeReason();
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid()) {
        const QDBusError::ErrorType type = reply.error().type();
        if (type == QDBusError::ServiceUnknown || type == QDBusError::NoReply ||
            type == QDBusError::Timeout || type == QDBusError::TimedOut ||
            type == QDBusError::UnknownObject || type == QDBusError::UnknownInterface ||
            type == QDBusError::UnknownMethod || type == QDBusError::Disconnected)
            lastProblem = noScreenSaverText();
        else
            lastProblem = AppMessages::screenSaverRefused(reply.error().message());
        return false;
    }
    inhibitCookie = reply.value();
    lastProblem.clear();
    return true;
}

void platformKeepAwakeOff()
{
    if (!inhibitCookie)
        return;
    const QDBusMessage call = unInhibitCall();
    // No answer is awaited: the application is going out of view, and a lost
    // connection has ended the inhibition anyway.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(call);
}

void platformKeepAwakeOffAtExit()
{
    if (!inhibitCookie)
        return;
    const QDBusMessage call = unInhibitCall();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.call(call, QDBus::Block, CallTimeoutMs);
}

QString platformKeepAwakeProblem()
{
    return lastProblem;
}

} // namespace

#else

namespace {

bool platformKeepAwakeOn()
{
    // The screen-on lock belongs to the device's power management; Qt has no
    // portable call for it, so a touch port provides it here.
    return false;
}

void platformKeepAwakeOff() {}

void platformKeepAwakeOffAtExit() {}

QString platformKeepAwakeProblem()
{
    return {};
}

} // namespace

#endif

namespace {

struct KeepAwakeStandIn
{
    std::function<bool()> on;
    std::function<void()> off;
    bool refused = false;
};

KeepAwakeStandIn& keepAwakeStandIn()
{
    // Set by tests before main() runs; a function's static is there by then.
    static KeepAwakeStandIn standIn;
    return standIn;
}

} // namespace

bool KeepAwakeOn()
{
    KeepAwakeStandIn& standIn = keepAwakeStandIn();
    if (!standIn.on)
        return platformKeepAwakeOn();
    standIn.refused = !standIn.on();
    return !standIn.refused;
}

void KeepAwakeOff()
{
    if (keepAwakeStandIn().off)
        keepAwakeStandIn().off();
    else
        platformKeepAwakeOff();
}

void KeepAwakeOffAtExit()
{
    if (keepAwakeStandIn().off)
        keepAwakeStandIn().off();
    else
        platformKeepAwakeOffAtExit();
}

QString keepAwakeProblem()
{
    if (!keepAwakeStandIn().on)
        return platformKeepAwakeProblem();
    return keepAwakeStandIn().refused ? noScreenSaverText() : QString();
}

void setKeepAwakeService(std::function<bool()> on, std::function<void()> off)
{
    keepAwakeStandIn() = {std::move(on), std::move(off), false};
}

namespace {

// Tells the handler when the window goes out of view and comes back. Qt
// calls the application inactive as soon as its window loses the focus; on
// a Linux panel a notification or another program's dialog takes the focus
// while the window stays in full view, and polling and the screen must go
// on. Only the platform suspending or hiding the application, or the window
// itself hidden or minimised, count.
class ViewWatch : public QObject
{
public:
    ViewWatch(QObject* context, AppEventHandler handler)
        : QObject(context)
        , m_window(qobject_cast<QWidget*>(context))
        , m_handler(std::move(handler))
    {
        if (m_window != nullptr)
            m_window->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, &ViewWatch::look);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Looked at once the window has taken the change in.
            QMetaObject::invokeMethod(this, &ViewWatch::look, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void look()
    {
        const Qt::ApplicationState state = QGuiApplication::applicationState();
        bool outOfView = state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden;
        if (m_window != nullptr) {
            // A window not yet shown is starting, not out of view.
            m_shownOnce = m_shownOnce || m_window->isVisible();
            if (m_shownOnce && (!m_window->isVisible() || m_window->isMinimized()))
                outOfView = true;
        }
        if (outOfView == m_outOfView)
            return;
        m_outOfView = outOfView;
        m_handler(outOfView ? AppEvent::WillBecomeInactive : AppEvent::BecameActive);
    }

    QWidget* m_window;
    AppEventHandler m_handler;
    bool m_shownOnce = false;
    bool m_outOfView = false;
};

} // namespace

bool registerAppEventHandler(QObject* context, AppEventHandler handler)
{
    new ViewWatch(context, std::move(handler));
    return true;
}

#else

bool KeepAwakeOn()
{
    return false;
}

void KeepAwakeOff() {}

void KeepAwakeOffAtExit() {}

QString keepAwakeProblem()
{
    return {};
}

void setKeepAwakeService(std::function<bool()>, std::function<void()>) {}

// Desktop Qt reports the application inactive whenever the window loses the
// focus; reacting to that would stop polling each time another window is
// clicked, so the desktop registers nothing.
bool registerAppEventHandler(QObject*, AppEventHandler)
{
    return false;
}

#endif

QString keyboardLayoutFolder()
{
    // Asked before the application object exists, which would know the
    // program's folder; the kernel knows it already.
    QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty() && QCoreApplication::instance() != nullptr)
        program = QCoreApplication::applicationFilePath();
    return QDir::cleanPath(QFileInfo(program).absolutePath() +
                           QStringLiteral("/../share/kvr-davirar/keyboard"));
}

void chooseInputMethod()
{
#if defined(KVR_TOUCH) && defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    // A wall panel has no keyboard. An input method the session chose (a
    // desktop's own on-screen keyboard, a hardware keyboard's compose
    // method) wins over Qt's.
    const QByteArray chosen = qgetenv("QT_IM_MODULE");
    if (chosen.isEmpty())
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    else if (chosen != "qtvirtualkeyboard")
        return;
    // Qt's keyboard offers the layout of the system's language, British
    // English where that has none; the program's own folder holds one German
    // layout with what an address needs, so that one comes up. Without the
    // folder Qt's layouts stay.
    const QString folder = keyboardLayoutFolder();
    if (qEnvironmentVariableIsEmpty("QT_VIRTUALKEYBOARD_LAYOUT_PATH") && QDir(folder).exists())
        qputenv("QT_VIRTUALKEYBOARD_LAYOUT_PATH", QFile::encodeName(folder));
#endif
}

bool inputPanelLoaded()
{
    // The keyboard's window is a Qt Quick window of its own; the program has
    // no other.
    const QList<QWindow*> windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWindow* window) { return window->inherits("QQuickWindow"); });
}

namespace {

#ifdef KVR_TOUCH
// Keeps the window on the whole of its screen: a panel turned from landscape
// to portrait, or a screen exchanged, changes the screen's geometry, and a
// kiosk session may have no window manager that would follow it.
class ScreenFit : public QObject
{
public:
    explicit ScreenFit(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        QWindow* handle = window->windowHandle();
        connect(handle, &QWindow::screenChanged, this, &ScreenFit::follow);
        follow(handle->screen());
    }

private:
    void follow(QScreen* screen)
    {
        disconnect(m_screenConnection);
        if (screen == nullptr)
            return;
        m_screenConnection =
            connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { fit(); });
        fit();
    }

    void fit()
    {
        if (const QScreen* screen = m_window->screen())
            m_window->setGeometry(screen->geometry());
    }

    QWidget* m_window;
    QMetaObject::Connection m_screenConnection;
};
#endif

// QWidget answers an input method's questions from inputMethodQuery(), which
// knows no Enter key type; the box answers first, then the filter adds it.
class DoneEnterKey : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::InputMethodQuery)
            return QObject::eventFilter(watched, event);
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        if ((query->queries() & Qt::ImEnterKeyType) == 0)
            return QObject::eventFilter(watched, event);
        watched->event(event);
        query->setValue(Qt::ImEnterKeyType, int(Qt::EnterKeyDone));
        return true;
    }
};

} // namespace

void showMainWindow(QWidget* window)
{
#ifdef KVR_TOUCH
    window->setWindowFlag(Qt::FramelessWindowHint);
    const QList<ChartView*> charts = window->findChildren<ChartView*>();
    for (ChartView* chart : charts)
        chart->setTouchTargets(true);
    window->winId(); // the screen is the native window's
    new ScreenFit(window);
    window->showFullScreen();
#else
    window->show();
#endif
}

void prepareAddressEdit(QLineEdit* edit)
{
    // An address is typed as it stands: a capital letter or a completed word
    // would change it.
    edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhUrlCharactersOnly |
                              Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                              Qt::ImhPreferLowercase);
    edit->installEventFilter(new DoneEnterKey(edit));
}

namespace {
std::function<bool()> keyboardVisibleStandIn;
std::function<void()> hideKeyboardStandIn;
} // namespace

void setVirtualKeyboardService(std::function<bool()> visible, std::function<void()> hide)
{
    keyboardVisibleStandIn = std::move(visible);
    hideKeyboardStandIn = std::move(hide);
}

bool virtualKeyboardVisible()
{
    if (keyboardVisibleStandIn)
        return keyboardVisibleStandIn();
    const QInputMethod* im = QGuiApplication::inputMethod();
    return im != nullptr && im->isVisible();
}

void hideVirtualKeyboard()
{
    if (hideKeyboardStandIn) {
        hideKeyboardStandIn();
        return;
    }
    if (QInputMethod* im = QGuiApplication::inputMethod())
        im->hide();
}

} // namespace Platform
