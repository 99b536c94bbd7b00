#include "app/platform.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QObject>

#ifdef KVR_SCREENSAVER_DBUS
#include "app/programinfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <optional>
#endif

namespace Platform {

#ifdef KVR_TOUCH

// Application event numbers of the lifecycle handler.
enum AppEvent { BecameActive = 1, WillBecomeInactive = 2 };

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

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath, ScreenSaverInterface,
                                          method);
}

QString keepAwakeReason()
{
    return QStringLiteral("Zeigt laufend die Messwerte der Heizung an");
}

} // namespace

bool KeepAwakeOn()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // A lost connection took the inhibition with it.
        inhibitCookie.reset();
        return false;
    }
    // One inhibition at a time: activations repeat without a withdrawal.
    if (inhibitCookie)
        return true;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << ProgramInfo::name() << keepAwakeReason();
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid())
        return false;
    inhibitCookie = reply.value();
    return true;
}

void KeepAwakeOff()
{
    if (!inhibitCookie)
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << *inhibitCookie;
    inhibitCookie.reset();
    // No answer is awaited: the application is going inactive, and a lost
    // connection has ended the inhibition anyway.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(call);
}

#else

bool KeepAwakeOn()
{
    // The screen-on lock belongs to the device's power management; Qt has no
    // portable call for it, so a touch port provides it here.
    return false;
}

void KeepAwakeOff() {}

#endif

bool registerAppEventHandler(QObject* context, AppEventHandler handler)
{
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, context,
                     [handler](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             handler(BecameActive);
                         else if (state == Qt::ApplicationInactive ||
                                  state == Qt::ApplicationSuspended)
                             handler(WillBecomeInactive);
                     });
    return true;
}

#else

bool KeepAwakeOn()
{
    return false;
}

void KeepAwakeOff() {}

// Desktop Qt reports the application inactive whenever the window loses the
// focus; reacting to that would stop polling each time another window is
// clicked, so the desktop registers nothing.
bool registerAppEventHandler(QObject*, AppEventHandler)
{
    return false;
}

#endif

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
