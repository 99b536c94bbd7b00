// The keys of the configuration file: the address in use, the address
// history and the user's switch for the value history.
#pragma once

#include "settings/historytable.h"

#include <QString>
#include <QStringView>

#include <optional>

class IniFile;

struct Configuration
{
    QString url;
    HistoryTable history;
    // "verlauf=0" switches recording the value history off; the key is the
    // user's, never written.
    bool recordHistory = true;
};

// Rows read at most; use alone never gets past 99, so more can only come
// from a hand-edited file.
inline constexpr int MaxHistoryRowsRead = 999;

// An integer the way the configuration stores it: decimal, or hexadecimal after
// "0x"; nothing when the text is no integer of 32 bits.
std::optional<int> parseConfigInteger(QStringView text);

// Missing keys read as their defaults: the device's own address, 2 rows,
// empty cells, recording on.
Configuration readConfiguration(const IniFile& ini);

// Sets "url", "nhistory" and the three keys of each row, in that order.
void writeConfiguration(IniFile& ini, const QString& url, const HistoryTable& history);
