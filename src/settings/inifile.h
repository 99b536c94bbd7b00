// An INI text file held in memory. The rules:
// - Encoding: a file starting with a UTF-16 byte-order mark is UTF-16 (LE or
//   BE, after the mark); any other file is read line by line as UTF-8 (an
//   initial UTF-8 mark is noted and written back), and a line that is no
//   valid UTF-8 is read as Windows-1252.
// - A line ends at LF; a CR before it belongs to the break. The last line
//   may lack its break; written back, it gets one (a lone CR at the end is
//   completed to CRLF). A line the program adds takes the file's first break,
//   or the platform's in a file without one.
// - A line whose text, trimmed, starts with "[" and holds a "]" opens a
//   section; its name is what lies between "[" and the last "]", trimmed.
//   Lines before the first section belong to no section and are never read.
// - Any other line with "=" holds a key: the name before the first "=",
//   trimmed; the value everything after it, trimmed, one pair of matching
//   double or single quotes around it removed, cut to MaxValueLength
//   characters (never half a character), control characters other than tab
//   read as blanks. Section and key names match regardless of case.
// - There is no comment syntax: a line without "=" holds no key, a line
//   starting with ";" or "#" holds none the program reads, and ";" or "#"
//   inside a value belongs to the value.
// - Duplicates: of two sections of one name only the first is read and
//   written; of two keys of one name within it only the first.
// - On writing, every line the program does not set stays where it was, byte
//   for byte, whatever it holds: a line in an 8-bit code page, control
//   characters, bytes that are no character at all, half a UTF-16 code unit
//   at the end. Only the line of a key the program sets is written anew, in
//   the file's encoding, with the file's spelling of the key name and the
//   value as given (line breaks and other control characters as blanks); a
//   new key goes after the last line of its section that is not blank, a new
//   section at the end of the file.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class IniFile
{
public:
    enum class Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

    // Longest value a read gives; longer values are cut.
    static constexpr qsizetype MaxValueLength = 2047;
    // Largest file that is read: far above any configuration this program
    // writes (99 rows of three keys), so a larger one is no configuration,
    // and reading it would only hold up the start and every save.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    IniFile() = default;

    // Text starting with a UTF-16 byte-order mark is UTF-16, everything else
    // UTF-8 line by line: a line that is no valid UTF-8 is read as Windows-1252.
    static IniFile fromBytes(const QByteArray& bytes);
    // The whole file in the encoding it was read in, every line terminated.
    QByteArray toBytes() const;

    // Reads the whole file. A missing file gives an empty model and counts as
    // read; false means the file exists but could not be read, which includes
    // anything that is no regular file (a folder, a pipe, a device, also
    // behind a symbolic link) and a file larger than MaxFileSize.
    bool load(const QString& path);
    // Replaces the file as a whole (temporary file, then rename), so a failed
    // save leaves the old file untouched. Where no temporary file can be made
    // beside it (a folder the user may not write to), an existing file is
    // written in place instead, in an order that leaves it as it was when
    // the disk has no room for the new content. Never replaces what is no
    // regular file. False when the new content is not saved.
    bool save(const QString& path) const;

    std::optional<QString> value(QStringView section, QStringView key) const;
    QString value(QStringView section, QStringView key, const QString& fallback) const;

    // Updates the key in place, or adds it at the end of its section, or adds
    // the section at the end of the file.
    void setValue(QStringView section, QStringView key, const QString& value);

    Encoding encoding() const { return m_encoding; }
    // The decoded lines, each with its own line break.
    QString text() const;

private:
    struct Line
    {
        QString text;         // decoded, without the line break
        QString key;          // the case-folded key name; empty when the line holds no key
        QByteArray bytes;     // the line as found in the file, without the line break
        bool asFound = false; // false once the program has written the line
        QString newline;      // the break the line ended with; empty: the file's own
    };
    struct Section
    {
        std::optional<Line>
            header; // the "[name]" line; none for the lines before the first section
        QList<Line> lines;
        QHash<QString, qsizetype> keys; // first line of each key
    };

    const Section* findSection(QStringView section) const;
    static void indexLine(Section& section, qsizetype index);
    void appendLine(QByteArray& out, const Line& line) const;
    QString newline(const Line& line) const;

    QList<Section> m_sections{Section{}};
    QHash<QString, qsizetype> m_sectionIndex; // first section of each name
    Encoding m_encoding = Encoding::Utf8;
    QString m_newline; // the file's own line break; empty: the platform's
    QByteArray m_tail; // half a UTF-16 code unit at the very end, kept there
};
