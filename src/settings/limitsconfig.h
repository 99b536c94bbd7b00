// The user's limits in the configuration file: the section "grenzwerte"
// with "ngrenzwerte" rows of "kanal", "projekt", "unten", "oben" and
// "verzoegerung", each followed by the row number from 1, and "stille", the
// seconds without a values reply before the logger counts as silent.
// Numbers are read with "." or "," and written with "."; a key keeps its
// line as written when its value already reads as the one to store.
#pragma once

#include "common/channellimit.h"

#include <QList>
#include <QString>
#include <QStringList>

class IniFile;

inline constexpr int DefaultSilenceSeconds = 300;
// Rows read at most; more can only come from a hand-edited file.
inline constexpr int MaxLimitRowsRead = 999;

struct LimitsConfiguration
{
    QList<ChannelLimit> limits;
    int silenceSeconds = DefaultSilenceSeconds;
    // One message for each row or key that is ignored, for the reply log.
    QStringList problems;
};

// A damaged row (no channel, a number that is none, the lower limit above
// the upper one, a negative delay) is left out with a message.
LimitsConfiguration readLimits(const IniFile& ini);

// One limit as the user set it on a chart: the row with the same channel
// and plant takes the new numbers, or a new row is added after the last.
// Every other row, damaged ones included, stays as it is.
void storeLimit(IniFile& ini, const ChannelLimit& limit);

// Deletes the row of that channel and plant; the rows after it move up one
// number with their lines' values unchanged. False when there is none.
bool removeStoredLimit(IniFile& ini, const QString& kanal, const QString& projekt);
