#include "app/programinfo.h"

#include <QGuiApplication>

#if !defined(KVR_NAME) || !defined(KVR_VERSION) || !defined(KVR_DESKTOP_ID)
#error "KVR_NAME, KVR_VERSION and KVR_DESKTOP_ID come from the build (src/app/CMakeLists.txt)"
#endif

namespace ProgramInfo {

QString name()
{
    return QStringLiteral(KVR_NAME);
}

QString version()
{
    return QStringLiteral(KVR_VERSION);
}

QString desktopId()
{
    return QStringLiteral(KVR_DESKTOP_ID);
}

void applyToApplication()
{
    // The X11 window class is the application name; the desktop entry names
    // the same class (StartupWMClass). Wayland matches the desktop file name.
    // The display name stays unset: it would be appended to the caption.
    QGuiApplication::setApplicationName(name());
    QGuiApplication::setApplicationVersion(version());
    QGuiApplication::setDesktopFileName(desktopId());
}

} // namespace ProgramInfo
