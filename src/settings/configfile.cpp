/*
 * Reads and writes the "cfg" section of an ini file: the device address, the address history rows
 * and the value-history switch. Reading sizes the history from "nhistory", clamped, and reads the
 * three row keys per row. Writing stores the same keys it reads. Integers are parsed as decimal or
 * "0x" hexadecimal.
 */
#include "settings/configfile.h"

#include "settings/defaults.h"
#include "settings/inifile.h"

#include <algorithm>

namespace {

constexpr QStringView Section = u"cfg";
constexpr int DefaultHistoryRows = 2;

QString rowKey(QStringView word, qsizetype row)
{
    return word.toString() + QString::number(row);
}

bool isAsciiDigit(QChar c, int base)
{
    if (c >= u'0' && c <= u'9')
        return true;
    if (base != 16)
        return false;
    // Setting bit 0x20 folds ASCII capitals onto lower case, so 'C' (0x43) becomes 'c' (0x63) and
    // both cases of A–F pass.
    const char16_t lower = c.unicode() | 0x20;
    return lower >= u'a' && lower <= u'f';
}

} // namespace

std::optional<int> parseConfigInteger(QStringView text)
{
    // Requiring more than two characters sends a bare "0x" to the decimal path, which rejects it.
    if (text.size() > 2 && text.startsWith(u"0x", Qt::CaseInsensitive)) {
        const QStringView digits = text.sliced(2);
        if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return isAsciiDigit(c, 16); }))
            return std::nullopt;
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // toUInt fails above 32 bits; within them the cast keeps the bit pattern, so "0xFFFFFFFF"
        // reads as -1.
        return static_cast<int>(value); // 32 hexadecimal bits, as the sign bit says
    }

    QStringView digits = text;
    // Only one sign and ASCII digits get past the check, so empty text, "+" alone or "1 2" give
    // nothing; toInt still rejects values beyond 32 bits.
    if (digits.startsWith(u'-') || digits.startsWith(u'+'))
        digits = digits.sliced(1);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return isAsciiDigit(c, 10); }))
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

Configuration readConfiguration(const IniFile& ini)
{
    Configuration config;
    config.url = ini.value(Section, u"url", DefaultDeviceUrl.toString());

    const int n =
        parseConfigInteger(ini.value(Section, u"nhistory", QString())).value_or(DefaultHistoryRows);
    // An "nhistory" of 0 or less gives one row, and 5000 gives 999.
    const int rows = std::clamp(n, 1, MaxHistoryRowsRead);
    config.history.resize(rows);
    for (int r = 0; r < rows; ++r) {
        HistoryEntry& entry = config.history[r];
        entry.projekt = ini.value(Section, rowKey(u"projekt", r), QString());
        entry.messung = ini.value(Section, rowKey(u"messung", r), QString());
        entry.url = ini.value(Section, rowKey(u"url", r), QString());
    }
    // A missing or unreadable key, or any nonzero integer, leaves recording on.
    config.recordHistory =
        parseConfigInteger(ini.value(Section, u"verlauf", QString())).value_or(1) != 0;
    return config;
}

void writeConfiguration(IniFile& ini, const QString& url, const HistoryTable& history)
{
    ini.setValue(Section, u"url", url);
    ini.setValue(Section, u"nhistory", QString::number(history.size()));
    // Row keys count from zero, so the first row is "projekt0", "messung0", "url0", matching what
    // readConfiguration reads.
    for (qsizetype r = 0; r < history.size(); ++r) {
        const HistoryEntry& entry = history.at(r);
        ini.setValue(Section, rowKey(u"projekt", r), entry.projekt);
        ini.setValue(Section, rowKey(u"messung", r), entry.messung);
        ini.setValue(Section, rowKey(u"url", r), entry.url);
    }
}
