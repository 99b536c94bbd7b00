// Touch-device services behind one small interface. Desktop builds get the
// do-nothing versions; a touch build fills them in for its platform.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace Platform {

// Asks the device to keep the screen on; true when it agreed. Desktop: does
// nothing, returns false. Linux touch build: inhibits the desktop's screen
// saver (org.freedesktop.ScreenSaver on the session bus); false when there
// is no session bus or no such service.
bool KeepAwakeOn();
// Withdraws that request. Desktop: does nothing.
void KeepAwakeOff();
// Withdraws it at exit and waits briefly until the screen saver has taken
// it: the process ends right after, and a message still queued would be lost.
void KeepAwakeOffAtExit();
// Why the last KeepAwakeOn did not keep the screen on, as the reply log shows
// it; empty when it did, and always where the platform offers no such
// request (desktop).
QString keepAwakeProblem();
// Stands in for the screen saver (tests): `on` answers KeepAwakeOn (false
// reads as no service answering), `off` hears each withdrawal; empty
// functions bring back the platform's own. The desktop's hooks do nothing
// either way.
void setKeepAwakeService(std::function<bool()> on, std::function<void()> off);

// The application-lifecycle events a platform may deliver, in its order.
enum class AppEvent {
    FinishedLaunching,
    BecameActive,
    WillBecomeInactive,
    EnteredBackground,
    WillBecomeForeground,
    WillTerminate,
    LowMemory,
    TimeChange,
    OpenUrl,
};

// Registers the application-lifecycle handler where the platform delivers
// lifecycle events; returns false (and registers nothing) where it does not.
// The handler hears BecameActive when the window comes into view and
// WillBecomeInactive when it goes out of view: the application suspended or
// hidden by the platform, or `context`, the window, hidden or minimised. The
// focus moving to another program's window is no such event.
using AppEventHandler = std::function<bool(AppEvent appEvent)>;
bool registerAppEventHandler(QObject* context, AppEventHandler handler);

// Whether the platform shows an on-screen keyboard, and hides it.
bool virtualKeyboardVisible();
void hideVirtualKeyboard();
// Stands in for the on-screen keyboard service (tests); empty functions bring
// back the platform's own.
void setVirtualKeyboardService(std::function<bool()> visible, std::function<void()> hide);

} // namespace Platform
