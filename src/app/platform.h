// Touch-device services behind one small interface. Desktop builds get the
// do-nothing versions; a touch build fills them in for its platform.
#pragma once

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

// Registers the application-lifecycle handler where the platform delivers
// lifecycle events; returns false (and registers nothing) where it does not.
using AppEventHandler = std::function<bool(int appEvent)>;
bool registerAppEventHandler(QObject* context, AppEventHandler handler);

// Whether the platform shows an on-screen keyboard, and hides it.
bool virtualKeyboardVisible();
void hideVirtualKeyboard();
// Stands in for the on-screen keyboard service (tests); empty functions bring
// back the platform's own.
void setVirtualKeyboardService(std::function<bool()> visible, std::function<void()> hide);

} // namespace Platform
