#include "settings/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
#endif

namespace {

const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray Utf16LEBom = QByteArrayLiteral("\xFF\xFE");
const QByteArray Utf16BEBom = QByteArrayLiteral("\xFE\xFF");

QString platformNewline()
{
#ifdef Q_OS_WIN
    return u"\r\n"_s;
#else
    return u"\n"_s;
#endif
}

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F. The five bytes it
// gives no character keep their Latin-1 meaning, as Windows itself reads them.
constexpr char16_t Windows1252From0x80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uchar>(bytes.at(i));
        text[i] = byte >= 0x80 && byte < 0xA0 ? QChar(Windows1252From0x80[byte - 0x80])
                                              : QChar(char16_t(byte));
    }
    return text;
}

// A line of a file without a UTF-16 mark. Older editors on Windows save in
// the Windows code page; a line that is no valid UTF-8 comes from one of them.
QString decodeUtf8Line(QByteArrayView bytes)
{
    // A mark inside the file belongs to the text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? fromWindows1252(bytes) : text;
}

QString decodeUtf16Line(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// A line break inside a value would end the line and let the rest of the
// value pass for keys and sections of its own; any other control character,
// or half of a surrogate pair, is no text to show or to write. The same rule
// serves reading and writing, so a value reads as it will be written.
QString cleaned(QString value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.unicode() < 0x20 && c != u'\t')
            value[i] = u' ';
        else if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            value[i] = QChar::ReplacementCharacter;
    }
    return value;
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

enum class ReadResult { Read, Missing, Unreadable };

#ifdef Q_OS_UNIX

template <typename Call> auto retried(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

ReadResult readRegularFile(const QString& path, qint64 limit, QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    // Looked at before it is opened: opening a pipe waits for a writer that
    // may never come, and a device may give data without end.
    if (::stat(name.constData(), &info) != 0) {
        // A link that leads nowhere is there all the same; a save would make
        // a file wherever it points.
        const bool missing =
            (errno == ENOENT || errno == ENOTDIR) && ::lstat(name.constData(), &info) != 0;
        return missing ? ReadResult::Missing : ReadResult::Unreadable;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > limit)
        return ReadResult::Unreadable;
    // The path may have changed since; opened without waiting, and checked again.
    const int fd = retried(
        [&] { return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return ReadResult::Unreadable;

    bytes.clear();
    bytes.reserve(std::min<qint64>(info.st_size, limit));
    char chunk[16384];
    for (;;) {
        const ssize_t got = retried([&] { return ::read(fd, chunk, sizeof chunk); });
        if (got < 0)
            return ReadResult::Unreadable;
        if (got == 0)
            return ReadResult::Read;
        bytes.append(chunk, got);
        if (bytes.size() > limit) // it grew while it was read
            return ReadResult::Unreadable;
    }
}

bool isRegularOrMissing(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT && ::lstat(name.constData(), &info) != 0;
    return S_ISREG(info.st_mode);
}

bool writeAt(int fd, const char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written =
            retried([&] { return ::pwrite(fd, data, static_cast<size_t>(size), offset); });
        if (written <= 0)
            return false;
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

// For a folder that takes no new file, though the file in it may be written.
// The part beyond the old end goes first: if the disk has no room for it,
// cutting it off again leaves the old file as it was. The rest overwrites
// room the file holds already, which needs no more on a file system that
// writes in place; a copy-on-write file system could still run out there,
// and only a second file, which this folder does not allow, would help.
bool writeInPlace(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = retried(
        [&] { return ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0)
        return false;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    const qint64 oldSize = info.st_size;
    const qint64 newSize = bytes.size();
    if (newSize > oldSize &&
        !writeAt(fd, bytes.constData() + oldSize, newSize - oldSize, oldSize)) {
        retried([&] { return ::ftruncate(fd, oldSize); }); // nothing more to try if it fails
        return false;
    }
    if (!writeAt(fd, bytes.constData(), std::min(oldSize, newSize), 0))
        return false;
    if (newSize < oldSize && retried([&] { return ::ftruncate(fd, newSize); }) != 0)
        return false;
    return ::fsync(fd) == 0;
}

bool syncedToDisk(QFileDevice& file)
{
    return ::fsync(file.handle()) == 0;
}

#else

ReadResult readRegularFile(const QString& path, qint64 limit, QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink() ? ReadResult::Unreadable : ReadResult::Missing;
    if (!info.isFile() || info.size() > limit)
        return ReadResult::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::Unreadable;
    bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > limit)
        return ReadResult::Unreadable;
    return ReadResult::Read;
}

bool isRegularOrMissing(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.isFile() : !info.isSymLink();
}

// The same order as on Unix: the part beyond the old end first.
bool writeInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    const qint64 oldSize = file.size();
    const qint64 newSize = bytes.size();
    if (newSize > oldSize) {
        if (!file.seek(oldSize) ||
            file.write(bytes.constData() + oldSize, newSize - oldSize) != newSize - oldSize) {
            file.resize(oldSize);
            return false;
        }
    }
    const qint64 head = std::min(oldSize, newSize);
    if (!file.seek(0) || file.write(bytes.constData(), head) != head)
        return false;
    return (newSize >= oldSize || file.resize(newSize)) && file.flush();
}

bool syncedToDisk(QFileDevice&)
{
    return true;
}

#endif

} // namespace

IniFile IniFile::fromBytes(const QByteArray& bytes)
{
    IniFile ini;
    QByteArrayView body = bytes;
    std::optional<QStringConverter::Encoding> utf16;
    if (bytes.startsWith(Utf16LEBom)) {
        ini.m_encoding = Encoding::Utf16LE;
        utf16 = QStringConverter::Utf16LE;
        body = body.sliced(2);
    } else if (bytes.startsWith(Utf16BEBom)) {
        ini.m_encoding = Encoding::Utf16BE;
        utf16 = QStringConverter::Utf16BE;
        body = body.sliced(2);
    } else if (bytes.startsWith(Utf8Bom)) {
        ini.m_encoding = Encoding::Utf8Bom;
        body = body.sliced(3);
    }

    // The lines are cut in code units, so that a UTF-16 line keeps its bytes;
    // half a unit at the end is no character and stays at the end.
    const qsizetype unitSize = utf16 ? 2 : 1;
    if (body.size() % unitSize != 0) {
        ini.m_tail = body.last(1).toByteArray();
        body.chop(1);
    }
    const qsizetype units = body.size() / unitSize;
    const auto unitAt = [&](qsizetype i) -> char16_t {
        const auto first = static_cast<uchar>(body.at(i * unitSize));
        if (!utf16)
            return first;
        const auto second = static_cast<uchar>(body.at(i * unitSize + 1));
        return *utf16 == QStringConverter::Utf16LE ? char16_t(first | second << 8)
                                                   : char16_t(first << 8 | second);
    };

    for (qsizetype start = 0; start < units;) {
        qsizetype end = start;
        while (end < units && unitAt(end) != u'\n')
            ++end;
        const bool terminated = end < units;
        qsizetype textEnd = end;
        // A carriage return at the end of the file counts as the start of its
        // line break; written back, it is completed, not lost.
        const bool carriageReturn = textEnd > start && unitAt(textEnd - 1) == u'\r';
        if (carriageReturn)
            --textEnd;

        Line line;
        line.bytes = body.sliced(start * unitSize, (textEnd - start) * unitSize).toByteArray();
        line.asFound = true;
        line.text = utf16 ? decodeUtf16Line(*utf16, line.bytes) : decodeUtf8Line(line.bytes);
        if (carriageReturn)
            line.newline = u"\r\n"_s;
        else if (terminated)
            line.newline = u"\n"_s;
        if (terminated && ini.m_newline.isEmpty())
            ini.m_newline = line.newline;
        start = end + 1;

        if (const std::optional<QString> name = sectionName(line.text)) {
            ini.m_sections.append(Section{std::move(line), {}, {}});
            if (!ini.m_sectionIndex.contains(*name))
                ini.m_sectionIndex.insert(*name, ini.m_sections.size() - 1);
            continue;
        }
        line.key = keyName(line.text).toCaseFolded();
        Section& section = ini.m_sections.last();
        section.lines.append(std::move(line));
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

QString IniFile::newline(const Line& line) const
{
    if (!line.newline.isEmpty())
        return line.newline;
    return m_newline.isEmpty() ? platformNewline() : m_newline;
}

QString IniFile::text() const
{
    QString text;
    for (const Section& section : m_sections) {
        if (section.header)
            text += section.header->text + newline(*section.header);
        for (const Line& line : section.lines)
            text += line.text + newline(line);
    }
    return text;
}

void IniFile::appendLine(QByteArray& out, const Line& line) const
{
    const auto encoded = [this](const QString& text) -> QByteArray {
        switch (m_encoding) {
        case Encoding::Utf16LE:
            return QStringEncoder(QStringConverter::Utf16LE).encode(text);
        case Encoding::Utf16BE:
            return QStringEncoder(QStringConverter::Utf16BE).encode(text);
        case Encoding::Utf8:
        case Encoding::Utf8Bom:
            break;
        }
        return text.toUtf8();
    };
    out += line.asFound ? line.bytes : encoded(line.text);
    out += encoded(newline(line));
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    switch (m_encoding) {
    case Encoding::Utf16LE:
        out = Utf16LEBom;
        break;
    case Encoding::Utf16BE:
        out = Utf16BEBom;
        break;
    case Encoding::Utf8Bom:
        out = Utf8Bom;
        break;
    case Encoding::Utf8:
        break;
    }
    for (const Section& section : m_sections) {
        if (section.header)
            appendLine(out, *section.header);
        for (const Line& line : section.lines)
            appendLine(out, line);
    }
    out += m_tail;
    // Text that itself starts with U+FEFF would read back as a byte-order
    // mark, and "\uFEFF[cfg]" as a section; a mark of its own keeps it text.
    if (m_encoding == Encoding::Utf8 && out.startsWith(Utf8Bom))
        out.prepend(Utf8Bom);
    return out;
}

bool IniFile::load(const QString& path)
{
    QByteArray bytes;
    switch (readRegularFile(path, MaxFileSize, bytes)) {
    case ReadResult::Missing:
        *this = IniFile();
        return true;
    case ReadResult::Unreadable:
        return false;
    case ReadResult::Read:
        break;
    }
    *this = fromBytes(bytes);
    return true;
}

bool IniFile::save(const QString& path) const
{
    if (!isRegularOrMissing(path))
        return false;
    const QByteArray bytes = toBytes();
    QSaveFile file(path);
    // No temporary file can be made beside it (a folder the user may not
    // write to, a read-only mount with the file mounted writable): the file
    // is written in place. QSaveFile's own fallback is no help here: it cuts
    // the file to nothing before it writes, and it steps in only where
    // permissions deny, not on a read-only mount or an immutable folder.
    if (!file.open(QIODevice::WriteOnly))
        return writeInPlace(path, bytes);
    // A short write may sit in the buffer and fail only when it is flushed,
    // and a commit would then still put the cut file in place of the old one:
    // each step is checked before the commit.
    if (file.write(bytes) != bytes.size() || !file.flush() || !syncedToDisk(file)) {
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
    return cleaned(value.toString());
}

QString IniFile::value(QStringView section, QStringView key, const QString& fallback) const
{
    return value(section, key).value_or(fallback);
}

void IniFile::setValue(QStringView section, QStringView key, const QString& value)
{
    const QString written = cleaned(value);
    const QString name = key.trimmed().toString();
    const auto newLine = [](const QString& text, const QString& key) {
        Line line;
        line.text = text;
        line.key = key;
        return line;
    };

    const auto sectionIt = m_sectionIndex.constFind(folded(section));
    if (sectionIt == m_sectionIndex.cend()) {
        Section added{newLine(u'[' + section.trimmed().toString() + u']', QString()), {}, {}};
        added.lines.append(newLine(name + u'=' + written, name.toCaseFolded()));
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
        line.asFound = false;
        line.bytes.clear();
        return;
    }

    // After the section's last line that is not blank; only blank lines move,
    // so the line numbers of the keys stay valid.
    qsizetype at = target.lines.size();
    while (at > 0 && target.lines.at(at - 1).text.trimmed().isEmpty())
        --at;
    target.lines.insert(at, newLine(name + u'=' + written, name.toCaseFolded()));
    indexLine(target, at);
}
