/*
 * Reads and writes the channel limits kept in the [grenzwerte] section of an IniFile: a count key
 * ngrenzwerte, numbered rows of kanal, projekt, unten, oben and verzoegerung keys, and a stille
 * key. readLimits turns them into a LimitsConfiguration and collects a German problem text for
 * each row it skips instead of failing. storeLimit and removeStoredLimit edit the rows in place,
 * finding a row by its exact kanal and projekt text. Writes go through setUnlessSame, so a key
 * whose text already means the wanted value keeps its own spelling in the file.
 */
#include "settings/limitsconfig.h"

#include "settings/configfile.h"
#include "settings/inifile.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView LimitsSection = u"grenzwerte";

// Row keys are the word with the 1-based row number appended, so "unten" and 3 give "unten3".
QString limitKey(QStringView word, qsizetype row)
{
    return word.toString() + QString::number(row);
}

// Empty: no limit on that side. Nothing when the text is no number.
std::optional<std::optional<double>> parseLimitNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::optional<double>{};
    // A decimal comma is read as a dot and the C locale parses, so "1,5" and "1.5" both give 1.5
    // whatever the system locale; infinities and NaN count as no number.
    QString dotted = trimmed;
    dotted.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(dotted, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::optional<double>{value};
}

QString limitNumberText(std::optional<double> value)
{
    // Shortest text that reads back as the same double, so 0.1 is written as "0.1"; an absent
    // limit writes an empty value, which parseLimitNumber reads back as no limit.
    return value ? QString::number(*value, 'g', QLocale::FloatingPointShortest) : QString();
}

QString ignoredRow(qsizetype row, const QString& why)
{
    return u"Grenzwert %1 in der Konfigurationsdatei wird nicht beachtet: %2. Bitte die Zeilen "
           "mit der Nummer %1 im Abschnitt [grenzwerte] berichtigen."_s.arg(row)
               .arg(why);
}

// Sets the key unless its value already means `wanted`.
template <typename Same>
void setUnlessSame(IniFile& ini, const QString& key, const QString& text, Same same)
{
    // An absent key reaches `same` as empty text with present false, so the caller can tell an
    // absent key from a blank one.
    const std::optional<QString> old = ini.value(LimitsSection, key);
    if (same(old ? *old : QString(), old.has_value()))
        return;
    ini.setValue(LimitsSection, key, text);
}

void setInteger(IniFile& ini, const QString& key, int value, std::optional<int> missing)
{
    setUnlessSame(ini, key, QString::number(value), [&](const QString& old, bool present) {
        // An absent or blank key stands for `missing`: storeLimit passes 0, so a delay of 0 adds
        // no verzoegerung key to a row that lacks one.
        if (!present || old.trimmed().isEmpty())
            return missing == value;
        return parseConfigInteger(old.trimmed()) == value;
    });
}

} // namespace

LimitsConfiguration readLimits(const IniFile& ini)
{
    LimitsConfiguration config;
    const QString count = ini.value(LimitsSection, u"ngrenzwerte", QString());
    // The count is clamped to 0..MaxLimitRowsRead; a missing or unparsable count reads no rows.
    const int rows = std::clamp(parseConfigInteger(count).value_or(0), 0, MaxLimitRowsRead);
    for (int r = 1; r <= rows; ++r) {
        ChannelLimit limit;
        limit.kanal = ini.value(LimitsSection, limitKey(u"kanal", r), QString());
        limit.projekt = ini.value(LimitsSection, limitKey(u"projekt", r), QString());
        if (limit.kanal.isEmpty()) {
            config.problems.append(ignoredRow(r, u"kein Kanal angegeben (kanal%1)"_s.arg(r)));
            continue;
        }
        bool damaged = false;
        // The unten side is checked first; the first side that is no number skips the row, so each
        // row gives at most one problem.
        for (const auto& [word, side] :
             {std::pair{u"unten", &limit.unten}, std::pair{u"oben", &limit.oben}}) {
            const QString key = limitKey(word, r);
            const QString text = ini.value(LimitsSection, key, QString());
            const auto number = parseLimitNumber(text);
            if (!number) {
                config.problems.append(ignoredRow(r, u"„%1=%2“ ist keine Zahl"_s.arg(key, text)));
                damaged = true;
                break;
            }
            *side = *number;
        }
        if (damaged)
            continue;
        // Only a row with both sides set can contradict itself; an empty side means no bound
        // there.
        if (limit.unten && limit.oben && *limit.unten > *limit.oben) {
            config.problems.append(ignoredRow(
                r, u"die untere Grenze (unten%1) liegt über der oberen (oben%1)"_s.arg(r)));
            continue;
        }
        const QString delayKey = limitKey(u"verzoegerung", r);
        const QString delayText = ini.value(LimitsSection, delayKey, QString()).trimmed();
        // A blank delay means 0 seconds; a negative or unparsable one skips the row.
        const std::optional<int> delay =
            delayText.isEmpty() ? std::optional<int>(0) : parseConfigInteger(delayText);
        if (!delay || *delay < 0) {
            config.problems.append(ignoredRow(
                r, u"„%1=%2“ ist keine Zahl von Sekunden ab 0"_s.arg(delayKey, delayText)));
            continue;
        }
        limit.verzoegerungSekunden = *delay;
        config.limits.append(limit);
    }

    const QString silence = ini.value(LimitsSection, u"stille", QString()).trimmed();
    // A blank stille leaves config.silenceSeconds as it is; an invalid one leaves it too and adds
    // a problem naming DefaultSilenceSeconds.
    if (!silence.isEmpty()) {
        const std::optional<int> seconds = parseConfigInteger(silence);
        if (seconds && *seconds >= 0) {
            config.silenceSeconds = *seconds;
        } else {
            config.problems.append(
                u"„stille=%1“ in der Konfigurationsdatei ist keine Zahl von Sekunden ab 0; es "
                "gelten %2 Sekunden. Bitte den Wert im Abschnitt [grenzwerte] berichtigen."_s
                    .arg(silence)
                    .arg(DefaultSilenceSeconds));
        }
    }
    return config;
}

namespace {

constexpr std::array<QStringView, 5> RowWords = {u"kanal", u"projekt", u"unten", u"oben",
                                                 u"verzoegerung"};

// The same clamped count readLimits uses, so rows it would never read are never matched or
// shifted.
int storedRows(const IniFile& ini)
{
    const QString count = ini.value(LimitsSection, u"ngrenzwerte", QString());
    return std::clamp(parseConfigInteger(count).value_or(0), 0, MaxLimitRowsRead);
}

// The row of that channel and plant as the file names them, or 0.
int storedRowOf(const IniFile& ini, const QString& kanal, const QString& projekt)
{
    const int rows = storedRows(ini);
    for (int r = 1; r <= rows; ++r) {
        // Matched on the exact text of the read values, case included; the first matching row
        // wins.
        if (ini.value(LimitsSection, limitKey(u"kanal", r), QString()) == kanal &&
            ini.value(LimitsSection, limitKey(u"projekt", r), QString()) == projekt)
            return r;
    }
    return 0;
}

} // namespace

void storeLimit(IniFile& ini, const ChannelLimit& limit)
{
    int row = storedRowOf(ini, limit.kanal, limit.projekt);
    // A new row goes after the counted ones and the count is raised first. Example: ngrenzwerte=2
    // gives row 3 and ngrenzwerte=3.
    if (row == 0) {
        row = storedRows(ini) + 1;
        ini.setValue(LimitsSection, u"ngrenzwerte", QString::number(row));
        ini.setValue(LimitsSection, limitKey(u"kanal", row), limit.kanal);
        ini.setValue(LimitsSection, limitKey(u"projekt", row), limit.projekt);
    }
    for (const auto& [word, side] :
         {std::pair{u"unten", limit.unten}, std::pair{u"oben", limit.oben}}) {
        const std::optional<double> wanted = side;
        // Compared as numbers: an old "1,50" against a wanted 1.5 counts as the same and stays
        // untouched; an empty or absent old value equals an absent wanted side.
        setUnlessSame(ini, limitKey(word, row), limitNumberText(wanted),
                      [wanted](const QString& old, bool) {
                          const auto read = parseLimitNumber(old);
                          return read && *read == wanted;
                      });
    }
    setInteger(ini, limitKey(u"verzoegerung", row), limit.verzoegerungSekunden, 0);
}

bool removeStoredLimit(IniFile& ini, const QString& kanal, const QString& projekt)
{
    const int row = storedRowOf(ini, kanal, projekt);
    if (row == 0)
        return false;
    const int rows = storedRows(ini);
    // Each later row moves up one. Example: with three rows, removing row 2 copies row 3 into row
    // 2, then blanks row 3 and sets the count to 2. A key absent in both rows stays absent rather
    // than being written empty.
    for (int r = row; r < rows; ++r) {
        for (const QStringView word : RowWords) {
            const std::optional<QString> next = ini.value(LimitsSection, limitKey(word, r + 1));
            if (next || ini.value(LimitsSection, limitKey(word, r)))
                ini.setValue(LimitsSection, limitKey(word, r), next.value_or(QString()));
        }
    }
    // The last row has moved up; its old lines would read as a row again
    // once the count grows.
    for (const QStringView word : RowWords) {
        // Blanked rather than removed, since IniFile has no way to remove a key; only keys that
        // exist are touched.
        if (ini.value(LimitsSection, limitKey(word, rows)))
            ini.setValue(LimitsSection, limitKey(word, rows), QString());
    }
    ini.setValue(LimitsSection, u"ngrenzwerte", QString::number(rows - 1));
    return true;
}
