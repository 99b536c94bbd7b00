// From the address the user typed to the request address, and whether the
// source is a device polled on every tick or a server script.
#pragma once

#include <QString>

inline constexpr int DevicePort = 1987;

struct NormalizedAddress
{
    QString projektUrl;
    bool fastUpdate = false; // true: a device addressed directly; false: a ".php" server script
};

NormalizedAddress normalizeAddress(const QString& url);
