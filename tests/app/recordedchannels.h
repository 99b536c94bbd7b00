// Channels of the recorded project the window loads in the recording and
// chart tests, as the value history keys them.
#pragma once

#include "history/historytypes.h"

using namespace Qt::StringLiterals;

inline const ChannelKey Vorlauf{1, u"Vorlauf"_s, u"°C"_s};
inline const ChannelKey Ruecklauf{2, u"Ruecklauf"_s, u"°C"_s};
inline const ChannelKey Kessel{3, u"Kessel"_s, u"°C"_s};
