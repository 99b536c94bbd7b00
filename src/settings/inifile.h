// An INI text file held in memory, read and written the way the Windows
// private-profile functions treat it: names match regardless of case, values
// are trimmed and unquoted on reading and written as they are, and every line
// the program does not set stays where it was. Lines that are no text (NUL,
// control characters, bytes foreign to the encoding) are dropped on reading.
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

    IniFile() = default;

    // Text starting with a UTF-16 byte-order mark is UTF-16, everything else UTF-8.
    static IniFile fromBytes(const QByteArray& bytes);
    // The whole file in the encoding it was read in, every line terminated.
    QByteArray toBytes() const;

    // Reads the whole file. A missing file gives an empty model and counts as
    // read; false means the file exists but could not be read.
    bool load(const QString& path);
    // Replaces the file as a whole (temporary file, then rename), so a failed
    // save leaves the old file untouched. False when nothing was written.
    bool save(const QString& path) const;

    std::optional<QString> value(QStringView section, QStringView key) const;
    QString value(QStringView section, QStringView key, const QString& fallback) const;

    // Updates the key in place, or adds it at the end of its section, or adds
    // the section at the end of the file.
    void setValue(QStringView section, QStringView key, const QString& value);

    Encoding encoding() const { return m_encoding; }
    QString text() const;

private:
    struct Line
    {
        QString text;
        QString key; // the case-folded key name; empty when the line holds no key
    };
    struct Section
    {
        QString header; // the "[name]" line as found; empty for the lines before the first section
        QList<Line> lines;
        QHash<QString, qsizetype> keys; // first line of each key
    };

    const Section* findSection(QStringView section) const;
    static void indexLine(Section& section, qsizetype index);

    QList<Section> m_sections{Section{}};
    QHash<QString, qsizetype> m_sectionIndex; // first section of each name
    Encoding m_encoding = Encoding::Utf8;
    QString m_newline; // the file's own line break; empty: the platform's
};
