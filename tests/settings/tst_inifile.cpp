// The INI layer: lookups, writes that keep every other line, encodings.
#include "settings/inifile.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The bytes of a literal that holds NUL characters, all of them.
template <qsizetype N> QByteArray withNul(const char (&bytes)[N])
{
    // N counts the NUL the compiler adds at the end of the literal, so N - 1 keeps every byte
    // before it, the NULs inside included; "a\0b" has N = 4 and gives 3 bytes.
    return QByteArray(bytes, N - 1);
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void write_data();
    void write();
    void encodings_data();
    void encodings();
    void savedTextReadsBackTheSame();
    void eightBitLines_data();
    void eightBitLines();
    void linesKeptAsFound_data();
    void linesKeptAsFound();
    void loadOnlyRegularFiles_data();
    void loadOnlyRegularFiles();
    void saveNeverReplacesWhatIsNoFile_data();
    void saveNeverReplacesWhatIsNoFile();
};

void TestIniFile::read_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("expected");

    QTest::addRow("plain") << u"[cfg]\nurl=a\n"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("key in other case") << u"[cfg]\nURL=a\n"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("section in other case") << u"[CfG]\nurl=a\n"_s << u"url"_s << true << u"a"_s;
    // Blanks and tabs around the section name, the key and the value are dropped; the blank inside
    // "a b" stays.
    QTest::addRow("blanks around names and value")
        << u"[ cfg ]\n  url \t=  a b \t\n"_s << u"url"_s << true << u"a b"_s;
    // The outer blanks go first, then one pair of quotes, so the blanks inside the quotes remain:
    // " a ".
    QTest::addRow("double quotes") << u"[cfg]\nurl= \" a \" \n"_s << u"url"_s << true << u" a "_s;
    QTest::addRow("single quotes") << u"[cfg]\nurl='a'\n"_s << u"url"_s << true << u"a"_s;
    // Only the outermost pair goes: ""a"" reads as "a" with its inner quotes.
    QTest::addRow("one pair of quotes only")
        << u"[cfg]\nurl=\"\"a\"\"\n"_s << u"url"_s << true << u"\"a\""_s;
    // A double quote and a single quote make no pair, so both stay.
    QTest::addRow("unmatched quote stays")
        << u"[cfg]\nurl=\"a'\n"_s << u"url"_s << true << u"\"a'"_s;
    // One character cannot be both quotes of a pair, so it stays as the value.
    QTest::addRow("lone quote stays") << u"[cfg]\nurl=\"\n"_s << u"url"_s << true << u"\""_s;
    QTest::addRow("equals sign in value")
        << u"[cfg]\nurl=http://h/?a=b\n"_s << u"url"_s << true << u"http://h/?a=b"_s;
    QTest::addRow("empty value") << u"[cfg]\nurl=\n"_s << u"url"_s << true << QString();
    QTest::addRow("line breaks CRLF") << u"[cfg]\r\nurl=a\r\n"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("last line unterminated") << u"[cfg]\nurl=a"_s << u"url"_s << true << u"a"_s;
    // Key names compare without letter case, so URL=b is a second url and the first one counts.
    QTest::addRow("first of two keys") << u"[cfg]\nurl=a\nURL=b\n"_s << u"url"_s << true << u"a"_s;
    // Only the first section named cfg, in any case, is searched; the url of the second one is
    // never found.
    QTest::addRow("first of two sections")
        << u"[cfg]\nx=1\n[CFG]\nurl=b\n"_s << u"url"_s << false << QString();
    QTest::addRow("key of another section")
        << u"[other]\nurl=a\n[cfg]\n"_s << u"url"_s << false << QString();
    QTest::addRow("key before any section")
        << u"url=a\n[cfg]\n"_s << u"url"_s << false << QString();
    QTest::addRow("no such section") << u"[config]\nurl=a\n"_s << u"url"_s << false << QString();
    QTest::addRow("line without equals sign")
        << u"[cfg]\nurl\n"_s << u"url"_s << false << QString();
    // A key must match as a whole name, so url0 is no url.
    QTest::addRow("url and url0 differ") << u"[cfg]\nurl0=a\n"_s << u"url"_s << false << QString();
    QTest::addRow("section header with blanks")
        << u"  [ cfg ]  \nurl=a\n"_s << u"url"_s << true << u"a"_s;
    // A value is cut to 2047 characters: 3000 x's read as 2047.
    QTest::addRow("long value cut")
        << u"[cfg]\nurl=%1\n"_s.arg(QString(3000, u'x')) << u"url"_s << true << QString(2047, u'x');
    // 2048 x's in quotes make 2050 characters; the quotes go first, leaving 2048, cut to 2047.
    // Were it cut first, the leading quote would stay.
    QTest::addRow("quotes dropped before the cut")
        << u"[cfg]\nurl=\"%1\"\n"_s.arg(QString(2048, u'x')) << u"url"_s << true
        << QString(2047, u'x');
    // 2046 x's and one character outside the BMP make 2048 UTF-16 units; a cut at 2047 would split
    // the surrogate pair, so the whole character goes and 2046 remain.
    QTest::addRow("cut never splits a character")
        << u"[cfg]\nurl=%1\U0001F600\n"_s.arg(QString(2046, u'x')) << u"url"_s << true
        << QString(2046, u'x');
}

void TestIniFile::read()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, expected);

    const IniFile ini = IniFile::fromBytes(file.toUtf8());
    const std::optional<QString> value = ini.value(u"cfg", key);
    QCOMPARE(value.has_value(), present);
    if (present)
        QCOMPARE(*value, expected);
    // With a fallback given, an absent key gives the fallback instead of no value.
    QCOMPARE(ini.value(u"cfg", key, u"fallback"_s), present ? expected : u"fallback"_s);
}

void TestIniFile::write_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("after");

    QTest::addRow("update in place, everything else kept")
        << u"; by hand\n[cfg]\nA=1\nurl=old\nB=2\n\n[other]\nurl=x\n"_s << u"url"_s << u"new"_s
        << u"; by hand\n[cfg]\nA=1\nurl=new\nB=2\n\n[other]\nurl=x\n"_s;
    // The line found is written anew as key=value: the blanks and quotes go, the spelling Url
    // stays.
    QTest::addRow("update keeps the file's spelling of the key")
        << u"[CFG]\n  Url = \"old\"  \n"_s << u"url"_s << u"new"_s << u"[CFG]\nUrl=new\n"_s;
    // A new key goes after the last line of the section that is not blank, so the note stays above
    // it and the blank lines stay below.
    QTest::addRow("new key at the end of its section")
        << u"[cfg]\nA=1\n; note\n\n\n[other]\nB=2\n"_s << u"url"_s << u"v"_s
        << u"[cfg]\nA=1\n; note\nurl=v\n\n\n[other]\nB=2\n"_s;
    QTest::addRow("new key in the first of two sections")
        << u"[cfg]\nA=1\n[cfg]\nurl=b\n"_s << u"url"_s << u"v"_s
        << u"[cfg]\nA=1\nurl=v\n[cfg]\nurl=b\n"_s;
    // With no cfg section, the section and its key are added after every line, blank ones
    // included.
    QTest::addRow("new section at the end")
        << u"url=top\n[other]\nurl=x\n\n"_s << u"url"_s << u"v"_s
        << u"url=top\n[other]\nurl=x\n\n[cfg]\nurl=v\n"_s;
    QTest::addRow("empty file") << QString() << u"url"_s << u"v"_s << u"[cfg]\nurl=v\n"_s;
    // The value is written as it is: no quotes are added and the semicolon is not escaped.
    QTest::addRow("value written as it is")
        << u"[cfg]\n"_s << u"url"_s << u" \"q\" ;x "_s << u"[cfg]\nurl= \"q\" ;x \n"_s;
    QTest::addRow("CRLF file stays CRLF")
        << u"[cfg]\r\nA=1\r\n"_s << u"url"_s << u"v"_s << u"[cfg]\r\nA=1\r\nurl=v\r\n"_s;
    QTest::addRow("unterminated last line gets its break")
        << u"[cfg]\nA=1"_s << u"url"_s << u"v"_s << u"[cfg]\nA=1\nurl=v\n"_s;
    // Each CR and each LF becomes a blank, so \r\n gives two blanks and \n one, and no new line
    // can start inside the value.
    QTest::addRow("line breaks in a value cannot add keys")
        << u"[cfg]\n"_s << u"projekt0"_s << u"a\r\nurl=evil\n[x]"_s
        << u"[cfg]\nprojekt0=a  url=evil [x]\n"_s;
    // A lone half of a surrogate pair cannot be encoded; written as it is,
    // it would leave a line that is no valid UTF-8.
    QTest::addRow("half a surrogate pair")
        << u"[cfg]\n"_s << u"url"_s << (QChar(0xD800) + u"x"_s) << u"[cfg]\nurl=\uFFFDx\n"_s;
}

void TestIniFile::write()
{
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, after);

    IniFile ini = IniFile::fromBytes(before.toUtf8());
    ini.setValue(u"cfg", key, value);
    QCOMPARE(ini.text(), after);
    // A file read from UTF-8 bytes without a mark is written as UTF-8, so the bytes are the text
    // encoded.
    QCOMPARE(ini.toBytes(), after.toUtf8());
}

void TestIniFile::encodings_data()
{
    QTest::addColumn<QByteArray>("bom");
    // The encodings are kept as int and cast back in encodings().
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("iniEncoding");

    QTest::addRow("UTF-8") << QByteArray() << int(QStringConverter::Utf8)
                           << int(IniFile::Encoding::Utf8);
    QTest::addRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") << int(QStringConverter::Utf8)
                                     << int(IniFile::Encoding::Utf8Bom);
    QTest::addRow("UTF-16 LE") << QByteArray("\xFF\xFE") << int(QStringConverter::Utf16LE)
                               << int(IniFile::Encoding::Utf16LE);
    QTest::addRow("UTF-16 BE") << QByteArray("\xFE\xFF") << int(QStringConverter::Utf16BE)
                               << int(IniFile::Encoding::Utf16BE);
}

void TestIniFile::encodings()
{
    QFETCH(QByteArray, bom);
    QFETCH(int, encoding);
    QFETCH(int, iniEncoding);

    // The encoder writes no mark of its own, so the file holds exactly the mark of the row
    // followed by the text.
    const auto bytes = [&](const QString& text) {
        QStringEncoder encoder(static_cast<QStringConverter::Encoding>(encoding));
        return bom + QByteArray(encoder.encode(text));
    };
    IniFile ini = IniFile::fromBytes(bytes(u"[cfg]\r\nurl=Kessel äöü €\r\n"_s));
    QCOMPARE(int(ini.encoding()), iniEncoding);
    QCOMPARE(ini.value(u"cfg", u"url"), u"Kessel äöü €"_s);

    // The character outside the BMP takes a surrogate pair in UTF-16 and four bytes in UTF-8, so a
    // write in the wrong encoding shows.
    ini.setValue(u"cfg", u"projekt0", u"Größe 𝄞"_s);
    // The save keeps the mark, the encoding and the CRLF breaks of the file it read.
    QCOMPARE(ini.toBytes(), bytes(u"[cfg]\r\nurl=Kessel äöü €\r\nprojekt0=Größe 𝄞\r\n"_s));
}

void TestIniFile::savedTextReadsBackTheSame()
{
    // A line that starts with U+FEFF after a damaged first line. Were that
    // first line ever left out, the character would read back as a
    // byte-order mark and the line as the section [cfg].
    const QByteArray bytes = withNul("bad\0line\n\xEF\xBB\xBF[cfg]\nurl=a\n");
    // The mark bytes start the second line, not the file, so they are no byte-order mark and the
    // line is no section header: url is not found.
    const IniFile first = IniFile::fromBytes(bytes);
    QCOMPARE(first.value(u"cfg", u"url"), std::nullopt);

    // The damaged first line has to come back in the bytes, or the mark would be read as one the
    // second time.
    const IniFile second = IniFile::fromBytes(first.toBytes());
    QCOMPARE(second.text(), first.text());
    QCOMPARE(second.value(u"cfg", u"url"), std::nullopt);
}

// Lines an older editor saved in the Windows code page read as that; a line
// that is valid UTF-8 reads as UTF-8, whatever its neighbours are.
void TestIniFile::eightBitLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // A lone byte 0xFC is no valid UTF-8, so the line reads as 8-bit text; the literal is split so
    // that d is not read as part of the hex escape.
    QTest::addRow("Latin-1 letter") << QByteArray("[cfg]\nprojekt1=Heizung S\xFC"
                                                  "d\n")
                                    << u"projekt1"_s << u"Heizung Süd"_s;
    // The bytes 0x80 to 0x9F read as the signs Windows-1252 gives them, not as C1 control codes.
    QTest::addRow("Windows-1252 signs")
        << QByteArray("[cfg]\nmessung0=\x84Winter\x93 \x80 \x96 \x8A\x9F\n") << u"messung0"_s
        << u"„Winter“ € – ŠŸ"_s;
    // The five bytes Windows-1252 gives no sign read as the code points of the same value.
    QTest::addRow("bytes Windows-1252 leaves empty")
        << QByteArray("[cfg]\nurl=a\x81\x8D\x8F\x90\x9D\n") << u"url"_s
        << u"a\u0081\u008D\u008F\u0090\u009D"_s;
    // This row and the next use one file: each line is judged on its own, so both read as Größe.
    QTest::addRow("UTF-8 line beside a Latin-1 line")
        << QByteArray("[cfg]\nprojekt0=Gr\xF6\xDF"
                      "e\nprojekt1=Gr\xC3\xB6\xC3\x9F\x65\n")
        << u"projekt1"_s << u"Größe"_s;
    QTest::addRow("Latin-1 line beside a UTF-8 line")
        << QByteArray("[cfg]\nprojekt0=Gr\xF6\xDF"
                      "e\nprojekt1=Gr\xC3\xB6\xC3\x9F\x65\n")
        << u"projekt0"_s << u"Größe"_s;
    // A lead byte 0xC3 with no byte after it makes the line invalid UTF-8, so it reads as 8-bit
    // text, and the CR still ends the line.
    QTest::addRow("UTF-8 sequence cut at the line end")
        << QByteArray("[cfg]\nurl=a\xC3\r\nnhistory=1\r\n") << u"url"_s << u"aÃ"_s;
    // A UTF-8 mark does not force UTF-8 on a line that is not.
    QTest::addRow("Latin-1 in a file with a UTF-8 mark")
        << QByteArray("\xEF\xBB\xBF[cfg]\nurl=S\xFC\x64\n") << u"url"_s << u"Süd"_s;
    // A section name in 8-bit text does not keep [cfg] from being found.
    QTest::addRow("Latin-1 section name")
        << QByteArray("[S\xFC\x64]\nurl=a\n[cfg]\nurl=b\n") << u"url"_s << u"b"_s;
    // NUL and BEL in a value read as blanks: Al\0t\a! gives Al t !.
    QTest::addRow("control characters read as blanks")
        << withNul("[cfg]\nprojekt0=Al\0t\x07!\n") << u"projekt0"_s << u"Al t !"_s;
}

void TestIniFile::eightBitLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QCOMPARE(IniFile::fromBytes(file).value(u"cfg", key), expected);
}

// Only the lines of the keys the program sets are written anew; everything
// else goes back into the file as the bytes it was read as.
void TestIniFile::linesKeptAsFound_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QByteArray utf16Mark("\xFF\xFE");
    const auto utf16 = [&](const QString& text) {
        return QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
    };

    // Lines the save does not set go back as the same bytes, their Latin-1 letters included.
    QTest::addRow("Latin-1 lines of others")
        << QByteArray("; f\xFCr M\xFCller\n[cfg]\nurl=a\nfarbe=gr\xFCn\n[andere]\nname=M\xFCller\n")
        << u"url"_s << u"b"_s
        << QByteArray(
               "; f\xFCr M\xFCller\n[cfg]\nurl=b\nfarbe=gr\xFCn\n[andere]\nname=M\xFCller\n");
    // A line the save sets is written as UTF-8: the byte 0xFC becomes 0xC3 0xBC.
    QTest::addRow("a Latin-1 key the program sets is written in UTF-8")
        << QByteArray("[cfg]\nprojekt1=Heizung S\xFC\x64\n") << u"projekt1"_s << u"Heizung Süd"_s
        << QByteArray("[cfg]\nprojekt1=Heizung S\xC3\xBC\x64\n");
    QTest::addRow("control characters and NUL")
        << withNul("[cfg]\n; Notiz\0\x07\x1B[0m\n\0\0\0\nurl=a\n") << u"url"_s << u"b"_s
        << withNul("[cfg]\n; Notiz\0\x07\x1B[0m\n\0\0\0\nurl=b\n");
    // The key line is written anew as a whole, so the NUL it held is gone.
    QTest::addRow("a damaged key the program sets is written clean")
        << withNul("[cfg]\nprojekt0=Al\0t\nurl=a\n") << u"projekt0"_s << u"P"_s
        << QByteArray("[cfg]\nprojekt0=P\nurl=a\n");
    // The lines keep LF and CR CR LF as they were; the unterminated last line and the new one get
    // CRLF.
    QTest::addRow("each line keeps its own break")
        << QByteArray("[cfg]\r\nA=1\nB=2\r\r\nC=3") << u"url"_s << u"v"_s
        << QByteArray("[cfg]\r\nA=1\nB=2\r\r\nC=3\r\nurl=v\r\n");
    // The CR at the end stays, an LF follows it, and the new line ends in LF.
    QTest::addRow("a carriage return at the very end")
        << QByteArray("[cfg]\nA=1\r") << u"url"_s << u"v"_s << QByteArray("[cfg]\nA=1\r\nurl=v\n");
    // The single byte after the UTF-16 text makes the count odd; it stays at the end after the
    // save.
    QTest::addRow("UTF-16 with half a character at the end")
        << utf16Mark + utf16(u"[cfg]\r\nurl=a\r\n"_s) + '\n'
        << u"url"_s << u"b"_s << utf16Mark + utf16(u"[cfg]\r\nurl=b\r\n"_s) + '\n';
    // A lone surrogate in a line of others goes back as its bytes, unlike a value the save sets.
    QTest::addRow("UTF-16 line with half a surrogate pair")
        << utf16Mark + utf16(u"[cfg]\n; "_s + QChar(0xD800) + u"x\nurl=a\n"_s) << u"url"_s << u"b"_s
        << utf16Mark + utf16(u"[cfg]\n; "_s + QChar(0xD800) + u"x\nurl=b\n"_s);
}

void TestIniFile::linesKeptAsFound()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    IniFile ini = IniFile::fromBytes(before);
    ini.setValue(u"cfg", key, value);
    QCOMPARE(ini.toBytes(), after);
    // Read again, the file gives the same and is written back the same.
    QCOMPARE(IniFile::fromBytes(after).value(u"cfg", key), value);
    QCOMPARE(IniFile::fromBytes(after).toBytes(), after);
}

void TestIniFile::loadOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("url"); // what "url" reads as after loading

    // A missing file loads as an empty one: load() succeeds and the url set before is gone.
    QTest::addRow("missing file") << u"missing"_s << true << QString();
    QTest::addRow("regular file") << u"file"_s << true << u"http://127.0.0.1:9/a"_s;
    // Exactly 4 MiB loads and one byte more is refused.
    QTest::addRow("file as large as allowed") << u"limit"_s << true << u"http://127.0.0.1:9/a"_s;
    QTest::addRow("file one byte larger") << u"over limit"_s << false << QString();
    QTest::addRow("link to a regular file") << u"link"_s << true << u"http://127.0.0.1:9/a"_s;
    // Were it missing, a save would make a file wherever the link points.
    QTest::addRow("link to nothing") << u"dangling link"_s << false << QString();
    QTest::addRow("folder") << u"folder"_s << false << QString();
    QTest::addRow("pipe") << u"pipe"_s << false << QString();
}

void TestIniFile::loadOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);
    QFETCH(QString, url);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"config"_s);
    // The trailing semicolon starts a comment line, so the padding added below stays a comment and
    // url still reads.
    const QByteArray text("[cfg]\nurl=http://127.0.0.1:9/a\n;");
    const auto write = [](const QString& target, const QByteArray& bytes) {
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };

    if (kind == u"file"_s) {
        QVERIFY(write(path, text));
    } else if (kind == u"limit"_s || kind == u"over limit"_s) {
        // 4 MB: far above any configuration, and quick to read.
        const qint64 size = 4 * 1024 * 1024 + (kind == u"limit"_s ? 0 : 1);
        // The padding makes the file exactly size bytes: 4194304 for the limit, 4194305 over it.
        QVERIFY(write(path, text + QByteArray(size - text.size(), 'x')));
    } else if (kind == u"link"_s) {
        QVERIFY(write(dir.filePath(u"real"_s), text));
        QVERIFY(QFile::link(dir.filePath(u"real"_s), path));
    } else if (kind == u"dangling link"_s) {
        QVERIFY(QFile::link(dir.filePath(u"nowhere"_s), path));
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"pipe"_s) {
        // Opened for reading, a pipe waits for a writer: the load would never end.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }

    // The url set before shows whether a refused load left the contents as they were.
    IniFile ini = IniFile::fromBytes("[cfg]\nurl=before\n");
    QCOMPARE(ini.load(path), read);
    QCOMPARE(ini.value(u"cfg", u"url"), read ? (url.isEmpty() ? std::nullopt : std::optional(url))
                                             : std::optional(u"before"_s));
}

// A save replaces a regular file or makes a new one, and nothing else.
void TestIniFile::saveNeverReplacesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::addRow("pipe") << u"pipe"_s;
    QTest::addRow("link to a pipe") << u"link to a pipe"_s;
    QTest::addRow("link to nothing") << u"dangling link"_s;
    QTest::addRow("folder") << u"folder"_s;
}

void TestIniFile::saveNeverReplacesWhatIsNoFile()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"config"_s);
    const QString pipe = dir.filePath(u"pipe"_s);
    const QString nowhere = dir.filePath(u"nowhere"_s);
    if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"dangling link"_s) {
        QVERIFY(QFile::link(nowhere, path));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // The pipe is made under another name first, so a link can point to it or it can be
        // renamed into place.
        QVERIFY(kind == u"pipe"_s ? QFile::rename(pipe, path) : QFile::link(pipe, path));
    }
    // The folder's entries before the save, to show that it leaves no new file beside the config,
    // such as a temporary one.
    const QStringList entries =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    IniFile ini;
    // The empty file gains a cfg section and its url, so the save has something to write.
    ini.setValue(u"cfg", u"url", u"http://127.0.0.1:9/a"_s);
    QVERIFY(!ini.save(path));

    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             entries);
    struct stat info = {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    if (kind == u"folder"_s)
        QVERIFY(S_ISDIR(info.st_mode));
    else if (kind == u"pipe"_s)
        QVERIFY(S_ISFIFO(info.st_mode));
    else
        QCOMPARE(QFileInfo(path).symLinkTarget(), kind == u"dangling link"_s ? nowhere : pipe);
    // Following the link, the pipe itself is still a pipe and nothing replaced it.
    if (kind == u"link to a pipe"_s) {
        QCOMPARE(::stat(QFile::encodeName(pipe).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }
}

KVR_TEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
