#include "settings/historytable.h"

#include "settings/defaults.h"

#include <algorithm>

using namespace Qt::StringLiterals;

void addHistory(HistoryTable& table, const QString& addr, const QString& projekt,
                const QString& messung)
{
    qsizetype target = std::min(table.size(), MaxHistoryRows - 1);
    const auto found =
        std::find_if(table.cbegin(), table.cend(),
                     [&addr](const HistoryEntry& entry) { return entry.url == addr; });
    if (found != table.cend())
        target = found - table.cbegin();
    if (table.size() <= target)
        table.resize(target + 1);
    // Row `target` is overwritten: the old place of a known address, or the
    // oldest row of a full history. Rows below it stay as they are.
    for (qsizetype r = target - 1; r >= 0; --r)
        table[r + 1] = table[r];

    HistoryEntry& top = table[0];
    if (addr == DefaultDeviceUrl) {
        top.projekt = u"Default"_s;
        top.messung = u"Hotspot"_s;
    } else {
        top.projekt = projekt;
        top.messung = messung;
    }
    top.url = addr;
}
