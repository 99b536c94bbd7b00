// Who the program is to the desktop: its name, version and the id under
// which its desktop entry, icon and AppStream metadata are installed.
#pragma once

#include <QString>

namespace ProgramInfo {

// The program's name: the window class on X11, the first word of
// `--version`, the application named in a screen-saver inhibition.
QString name();
// The project version, as CMake's project() states it.
QString version();
// The build's variant, "Touch" for touch devices; empty on the desktop.
QString variant();
// What `--version` prints: name, version and the variant in parentheses,
// so that the packages of the two variants can be told apart.
QString versionLine();
// The reverse-DNS id: <id>.desktop, the icon's name, the AppStream id.
QString desktopId();

// Names the application after the above, so the menu entry, the task bar
// and the window's class agree.
void applyToApplication();

} // namespace ProgramInfo
