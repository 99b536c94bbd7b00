// The address history: one row per source address, most recent first.
#pragma once

#include <QList>
#include <QString>

struct HistoryEntry
{
    QString projekt;
    QString messung;
    QString url; // the address as the user entered it

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

using HistoryTable = QList<HistoryEntry>;

// Rows this history grows to through use; older rows drop off beyond it.
inline constexpr qsizetype MaxHistoryRows = 99;

// Puts `addr` on top: a known address (exact text) moves up, a new one is
// inserted, and in a full history the row at the limit drops off. The top row
// gets the names, or "Default"/"Hotspot" for the device's own address.
void addHistory(HistoryTable& table, const QString& addr, const QString& projekt,
                const QString& messung);
