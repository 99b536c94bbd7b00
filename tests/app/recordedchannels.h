// Channels of the recorded project the window loads in the recording and
// chart tests, as the value history keys them.
#pragma once

#include "history/historytypes.h"

inline const ChannelKey Vorlauf{1, QStringLiteral("Vorlauf"), QStringLiteral("°C")};
inline const ChannelKey Ruecklauf{2, QStringLiteral("Ruecklauf"), QStringLiteral("°C")};
inline const ChannelKey Kessel{3, QStringLiteral("Kessel"), QStringLiteral("°C")};
