// Icons of the tool buttons, drawn in code at the size they are shown, so
// they stay sharp at any size and any device pixel ratio.
#pragma once

#include <QIcon>

namespace Icons {
QIcon details(); // three horizontal bars
QIcon magnifier();
QIcon back(); // an arrow to the left
} // namespace Icons
