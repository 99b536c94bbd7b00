// Where the program keeps its configuration and value history.
#pragma once

#include <QString>

// Joins two path parts with exactly one separator; an empty first part
// gives the second part unchanged (a path relative to the working directory).
QString joinPath(const QString& first, const QString& second);

// The KVR_davirar folder in the user's documents folder. The window's
// start-up and the check for a program already running on it both use it.
QString dataFolderPath();
