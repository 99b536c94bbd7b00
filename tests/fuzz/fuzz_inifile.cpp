// A configuration file as found on disk: read it, write the program's keys
// back, save, load. What the program wrote must read back as written, and
// every key it did not write must read as it did in the file found.
#include "fuzzcheck.h"

#include "settings/configfile.h"
#include "settings/inifile.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Probe
{
    QString section;
    QString key;
};

// Every "key=value" line of the text with the section it stands in; the
// probes look the keys up through the file model, which decides what counts.
QList<Probe> probesOf(const QString& text)
{
    constexpr qsizetype MaxProbes = 64;
    QList<Probe> probes;
    QString section;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[') && trimmed.lastIndexOf(u']') > 0) {
            section = trimmed.sliced(1, trimmed.lastIndexOf(u']') - 1).toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && !line.first(equals).trimmed().isEmpty()) {
            probes.append({section, line.first(equals).toString()});
            if (probes.size() == MaxProbes)
                break;
        }
    }
    return probes;
}

bool isProgramKey(const Probe& probe)
{
    if (probe.section.trimmed().toCaseFolded() != u"cfg"_s)
        return false;
    const QString key = probe.key.trimmed().toCaseFolded();
    if (key == u"url"_s || key == u"nhistory"_s)
        return true;
    for (const QString& word : {u"projekt"_s, u"messung"_s, u"url"_s}) {
        if (key.startsWith(word) && key.size() > word.size()) {
            bool isNumber = false;
            key.sliced(word.size()).toUInt(&isNumber, 10);
            if (isNumber)
                return true;
        }
    }
    return false;
}

// A value read back after it was written: the format keeps no surrounding
// blanks or quotes, so only other values must survive.
bool survivesWriting(const QString& value)
{
    if (value != value.trimmed())
        return false;
    // Control characters cannot stand in a line, half characters not in UTF-8.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.unicode() < 0x20 && c != u'\t')
            return false;
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return !(value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
             value.back() == value.front());
}

void checkSameConfiguration(const Configuration& read, const Configuration& written)
{
    if (survivesWriting(written.url))
        FUZZ_CHECK(read.url == written.url);
    FUZZ_CHECK(read.history.size() == written.history.size());
    for (qsizetype r = 0; r < read.history.size(); ++r) {
        const HistoryEntry& before = written.history.at(r);
        const HistoryEntry& after = read.history.at(r);
        if (survivesWriting(before.projekt))
            FUZZ_CHECK(after.projekt == before.projekt);
        if (survivesWriting(before.messung))
            FUZZ_CHECK(after.messung == before.messung);
        if (survivesWriting(before.url))
            FUZZ_CHECK(after.url == before.url);
    }
}

// The text with the carriage returns at line ends dropped. A line's last one
// goes with a CRLF break; further ones carry no meaning (names and values are
// trimmed) and may drop one by one as a file with LF breaks is saved again.
QString withoutLineEndReturns(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        while (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines.join(u'\n');
}

// Whatever the values, every key the program wrote must be there on reading.
void checkKeysPresent(const IniFile& ini, qsizetype rows)
{
    FUZZ_CHECK(ini.value(u"cfg", u"url").has_value());
    FUZZ_CHECK(ini.value(u"cfg", u"nhistory").has_value());
    for (qsizetype r = 0; r < rows; ++r) {
        for (const QString& word : {u"projekt"_s, u"messung"_s, u"url"_s})
            FUZZ_CHECK(ini.value(u"cfg", word + QString::number(r)).has_value());
    }
}

std::unique_ptr<QTemporaryDir> scratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = std::make_unique<QTemporaryDir>();
    FUZZ_CHECK(scratch->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IniFile ini = IniFile::fromBytes(fuzzBytes(data, size));
    const QList<Probe> probes = probesOf(ini.text());
    QList<std::optional<QString>> before;
    for (const Probe& probe : probes)
        before.append(ini.value(probe.section, probe.key));

    // The address as the user might have typed or pasted it: any UTF-16 text,
    // taken from the input itself (copied, as the input need not be aligned).
    QString typed(static_cast<qsizetype>(std::min<std::size_t>(size / 2, 32)), Qt::Uninitialized);
    std::memcpy(typed.data(), data, static_cast<std::size_t>(typed.size()) * sizeof(QChar));
    Configuration config = readConfiguration(ini);
    config.history.first().url = typed;
    writeConfiguration(ini, config.url, config.history);

    const QString path = scratch->filePath(u"config"_s);
    FUZZ_CHECK(ini.save(path));
    IniFile loaded;
    FUZZ_CHECK(loaded.load(path));
    // UTF-8 text that starts with U+FEFF gets a byte-order mark to stay text.
    FUZZ_CHECK(loaded.encoding() == ini.encoding() ||
               (ini.encoding() == IniFile::Encoding::Utf8 &&
                loaded.encoding() == IniFile::Encoding::Utf8Bom &&
                ini.text().startsWith(QChar(0xFEFF))));
    FUZZ_CHECK(withoutLineEndReturns(loaded.text()) == withoutLineEndReturns(ini.text()));

    checkSameConfiguration(readConfiguration(loaded), config);
    checkKeysPresent(loaded, config.history.size());
    for (qsizetype p = 0; p < probes.size(); ++p) {
        if (!isProgramKey(probes.at(p)))
            FUZZ_CHECK(loaded.value(probes.at(p).section, probes.at(p).key) == before.at(p));
    }
    return 0;
}
