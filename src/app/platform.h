// Touch-device services behind one small interface. Desktop builds get the
// do-nothing versions; a touch build fills them in for its platform.
#pragma once

#include <QString>

#include <functional>

class QLineEdit;
class QObject;
class QWidget;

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

// Runs before the application object exists. The Linux touch build picks
// Qt's on-screen keyboard with the program's German address layout
// (installed beside the program) unless the session chose an input method
// of its own (QT_IM_MODULE). Elsewhere it does nothing.
void chooseInputMethod();
// Whether Qt's on-screen keyboard has come up in this run. Its scene frees
// its images only after the application object has gone, and aborts the
// program there: a program that used it ends without tearing the
// application down, once nothing is left to save.
bool inputPanelLoaded();
// The folder of the on-screen keyboard's layouts: share/kvr-davirar/keyboard
// beside the program's bin folder.
QString keyboardLayoutFolder();

// Shows the main window. A touch build fills the screen without a frame,
// follows the screen's size when the panel is turned and gives the chart
// buttons of a finger's size; the desktop shows a window of its own size.
void showMainWindow(QWidget* window);

// Prepares an address box for on-screen keyboards: no capital at the start,
// no word suggestions, and an Enter key that finishes the input.
void prepareAddressEdit(QLineEdit* edit);

// Whether the platform shows an on-screen keyboard, and hides it.
bool virtualKeyboardVisible();
void hideVirtualKeyboard();
// Stands in for the on-screen keyboard service (tests); empty functions bring
// back the platform's own.
void setVirtualKeyboardService(std::function<bool()> visible, std::function<void()> hide);

} // namespace Platform
