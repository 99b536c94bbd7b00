#include "app/platform.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QObject>

namespace Platform {

#ifdef KVR_TOUCH

// Application event numbers of the lifecycle handler.
enum AppEvent { BecameActive = 1, WillBecomeInactive = 2 };

bool KeepAwakeOn()
{
    // The screen-on lock belongs to the device's power management; Qt has no
    // portable call for it, so a touch port provides it here.
    return false;
}

void KeepAwakeOff() {}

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
