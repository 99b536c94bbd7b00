// Icons of the tool buttons, drawn in code at the size they are shown, so
// they stay sharp at any size and any device pixel ratio; and the program's
// own icon.
#pragma once

#include <QIcon>

namespace Icons {
QIcon details(); // three horizontal bars
QIcon magnifier();
QIcon back(); // an arrow to the left

// The program's own icon, from the PNGs that are installed into the icon
// theme (packaging/icons), so the window shows what the menu shows.
QIcon application();
} // namespace Icons
