#include "app/programinfo.h"

#include "app/buildinfo.h"

#include <QGuiApplication>

namespace ProgramInfo {

QString name()
{
    return QString::fromUtf8(BuildInfo::Name);
}

QString version()
{
    return QString::fromUtf8(BuildInfo::Version);
}

QString variant()
{
    return QString::fromUtf8(BuildInfo::Variant);
}

QString versionLine()
{
    QString line = name() + u' ' + version();
    if (!variant().isEmpty())
        line += QStringLiteral(" (") + variant() + u')';
    return line;
}

QString desktopId()
{
    return QString::fromUtf8(BuildInfo::DesktopId);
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
