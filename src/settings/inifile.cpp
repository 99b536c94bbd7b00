#include "settings/inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray Utf16LEBom = QByteArrayLiteral("\xFF\xFE");
const QByteArray Utf16BEBom = QByteArrayLiteral("\xFE\xFF");

QString platformNewline()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

QString decode(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // The byte-order mark is already cut off; a second one belongs to the text.
    // Bytes that are no character become NUL, which marks their line as damaged.
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom |
                                         QStringConverter::Flag::ConvertInvalidToNull);
    return decoder.decode(bytes);
}

// A line with bytes foreign to the file's encoding, a NUL or another control
// character is damage, not text: it is neither read nor written back, so a
// save leaves a clean file.
bool isText(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\r')
            return false;
        if (c.isLowSurrogate())
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 == line.size() || !line.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        }
    }
    return true;
}

QByteArray encode(QStringConverter::Encoding encoding, const QString& text)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// The folded name of a "[name]" line, or nothing when the line opens no section.
std::optional<QString> sectionName(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.lastIndexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed.sliced(1, close - 1).trimmed().toString().toCaseFolded();
}

QString keyName(QStringView line)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {};
    return line.first(equals).trimmed().toString();
}

QString folded(QStringView name)
{
    return name.trimmed().toString().toCaseFolded();
}

} // namespace

IniFile IniFile::fromBytes(const QByteArray& bytes)
{
    IniFile ini;
    QString text;
    if (bytes.startsWith(Utf16LEBom)) {
        ini.m_encoding = Encoding::Utf16LE;
        text = decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith(Utf16BEBom)) {
        ini.m_encoding = Encoding::Utf16BE;
        text = decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith(Utf8Bom)) {
        ini.m_encoding = Encoding::Utf8Bom;
        text = decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    } else {
        text = decode(QStringConverter::Utf8, bytes);
    }

    const qsizetype firstBreak = text.indexOf(u'\n');
    if (firstBreak >= 0)
        ini.m_newline = firstBreak > 0 && text.at(firstBreak - 1) == u'\r' ? QStringLiteral("\r\n")
                                                                           : QStringLiteral("\n");

    QList<QStringView> lines = QStringView(text).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the break that ends the last line opens no new one
    for (QStringView line : std::as_const(lines)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!isText(line))
            continue;
        if (const std::optional<QString> name = sectionName(line)) {
            ini.m_sections.append(Section{line.toString(), {}, {}});
            if (!ini.m_sectionIndex.contains(*name))
                ini.m_sectionIndex.insert(*name, ini.m_sections.size() - 1);
            continue;
        }
        Section& section = ini.m_sections.last();
        section.lines.append(Line{line.toString(), keyName(line).toCaseFolded()});
        indexLine(section, section.lines.size() - 1);
    }
    return ini;
}

void IniFile::indexLine(Section& section, qsizetype index)
{
    const QString& key = section.lines.at(index).key;
    if (!key.isEmpty() && !section.keys.contains(key))
        section.keys.insert(key, index);
}

QString IniFile::text() const
{
    const QString newline = m_newline.isEmpty() ? platformNewline() : m_newline;
    QString text;
    for (const Section& section : m_sections) {
        if (!section.header.isEmpty())
            text += section.header + newline;
        for (const Line& line : section.lines)
            text += line.text + newline;
    }
    return text;
}

QByteArray IniFile::toBytes() const
{
    const QString content = text();
    switch (m_encoding) {
    case Encoding::Utf16LE:
        return Utf16LEBom + encode(QStringConverter::Utf16LE, content);
    case Encoding::Utf16BE:
        return Utf16BEBom + encode(QStringConverter::Utf16BE, content);
    case Encoding::Utf8Bom:
        return Utf8Bom + content.toUtf8();
    case Encoding::Utf8:
        break;
    }
    // Text that itself starts with U+FEFF (a stray mark that opened a later
    // line before the damaged lines above it were dropped) would read back
    // as a byte-order mark, and "\uFEFF[cfg]" as a section; a mark of its own
    // keeps it text.
    if (content.startsWith(QChar(0xFEFF)))
        return Utf8Bom + content.toUtf8();
    return content.toUtf8();
}

bool IniFile::load(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        *this = IniFile();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    *this = fromBytes(bytes);
    return true;
}

bool IniFile::save(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = toBytes();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

const IniFile::Section* IniFile::findSection(QStringView section) const
{
    const auto it = m_sectionIndex.constFind(folded(section));
    return it == m_sectionIndex.cend() ? nullptr : &m_sections.at(*it);
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const Section* found = findSection(section);
    if (!found)
        return std::nullopt;
    const auto it = found->keys.constFind(folded(key));
    if (it == found->keys.cend())
        return std::nullopt;

    const QString& line = found->lines.at(*it).text;
    QStringView value = QStringView(line).sliced(line.indexOf(u'=') + 1).trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    if (value.size() > MaxValueLength) {
        value.truncate(MaxValueLength);
        if (value.back().isHighSurrogate())
            value.chop(1); // half a character is no character
    }
    return value.toString();
}

QString IniFile::value(QStringView section, QStringView key, const QString& fallback) const
{
    return value(section, key).value_or(fallback);
}

void IniFile::setValue(QStringView section, QStringView key, const QString& value)
{
    // A line break inside a value would end the line and let the rest of the
    // value pass for keys and sections of its own; any other control
    // character, or half of a surrogate pair, would make the line unreadable.
    QString written = value;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QChar c = written.at(i);
        if (c.unicode() < 0x20 && c != u'\t')
            written[i] = u' ';
        else if (c.isHighSurrogate() && i + 1 < written.size() &&
                 written.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            written[i] = QChar::ReplacementCharacter;
    }
    const QString name = key.trimmed().toString();

    const auto sectionIt = m_sectionIndex.constFind(folded(section));
    if (sectionIt == m_sectionIndex.cend()) {
        Section added{u'[' + section.trimmed().toString() + u']', {}, {}};
        added.lines.append(Line{name + u'=' + written, name.toCaseFolded()});
        indexLine(added, 0);
        m_sections.append(added);
        m_sectionIndex.insert(folded(section), m_sections.size() - 1);
        return;
    }

    Section& target = m_sections[*sectionIt];
    const auto keyIt = target.keys.constFind(name.toCaseFolded());
    if (keyIt != target.keys.cend()) {
        Line& line = target.lines[*keyIt];
        line.text = keyName(line.text) + u'=' + written;
        return;
    }

    // After the section's last line that is not blank; only blank lines move,
    // so the line numbers of the keys stay valid.
    qsizetype at = target.lines.size();
    while (at > 0 && target.lines.at(at - 1).text.trimmed().isEmpty())
        --at;
    target.lines.insert(at, Line{name + u'=' + written, name.toCaseFolded()});
    indexLine(target, at);
}
