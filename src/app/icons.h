// Icons of the tool buttons, drawn in code so they stay sharp at any size.
#pragma once

#include <QIcon>

namespace Icons {
QIcon details(); // three horizontal bars
QIcon magnifier();
} // namespace Icons
