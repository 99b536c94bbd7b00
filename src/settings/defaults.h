// Fixed values of the settings subsystem.
#pragma once

#include <QStringView>

// The measuring device's own hotspot address: the address used when no
// configuration exists, and the one the history labels "Default"/"Hotspot".
inline constexpr QStringView DefaultDeviceUrl = u"http://192.168.4.1:1987";
