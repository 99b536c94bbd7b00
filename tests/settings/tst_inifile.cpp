// The INI layer: lookups, writes that keep every other line, encodings.
#include "settings/inifile.h"

#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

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
    QTest::addRow("blanks around names and value")
        << u"[ cfg ]\n  url \t=  a b \t\n"_s << u"url"_s << true << u"a b"_s;
    QTest::addRow("double quotes") << u"[cfg]\nurl= \" a \" \n"_s << u"url"_s << true << u" a "_s;
    QTest::addRow("single quotes") << u"[cfg]\nurl='a'\n"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("one pair of quotes only")
        << u"[cfg]\nurl=\"\"a\"\"\n"_s << u"url"_s << true << u"\"a\""_s;
    QTest::addRow("unmatched quote stays")
        << u"[cfg]\nurl=\"a'\n"_s << u"url"_s << true << u"\"a'"_s;
    QTest::addRow("lone quote stays") << u"[cfg]\nurl=\"\n"_s << u"url"_s << true << u"\""_s;
    QTest::addRow("equals sign in value")
        << u"[cfg]\nurl=http://h/?a=b\n"_s << u"url"_s << true << u"http://h/?a=b"_s;
    QTest::addRow("empty value") << u"[cfg]\nurl=\n"_s << u"url"_s << true << QString();
    QTest::addRow("line breaks CRLF") << u"[cfg]\r\nurl=a\r\n"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("last line unterminated") << u"[cfg]\nurl=a"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("first of two keys") << u"[cfg]\nurl=a\nURL=b\n"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("first of two sections")
        << u"[cfg]\nx=1\n[CFG]\nurl=b\n"_s << u"url"_s << false << QString();
    QTest::addRow("key of another section")
        << u"[other]\nurl=a\n[cfg]\n"_s << u"url"_s << false << QString();
    QTest::addRow("key before any section")
        << u"url=a\n[cfg]\n"_s << u"url"_s << false << QString();
    QTest::addRow("no such section") << u"[config]\nurl=a\n"_s << u"url"_s << false << QString();
    QTest::addRow("line without equals sign")
        << u"[cfg]\nurl\n"_s << u"url"_s << false << QString();
    QTest::addRow("url and url0 differ") << u"[cfg]\nurl0=a\n"_s << u"url"_s << false << QString();
    QTest::addRow("section header with blanks")
        << u"  [ cfg ]  \nurl=a\n"_s << u"url"_s << true << u"a"_s;
    QTest::addRow("long value cut")
        << u"[cfg]\nurl=%1\n"_s.arg(QString(3000, u'x')) << u"url"_s << true << QString(2047, u'x');
    QTest::addRow("quotes dropped before the cut")
        << u"[cfg]\nurl=\"%1\"\n"_s.arg(QString(2048, u'x')) << u"url"_s << true
        << QString(2047, u'x');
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
    QTest::addRow("update keeps the file's spelling of the key")
        << u"[CFG]\n  Url = \"old\"  \n"_s << u"url"_s << u"new"_s << u"[CFG]\nUrl=new\n"_s;
    QTest::addRow("new key at the end of its section")
        << u"[cfg]\nA=1\n; note\n\n\n[other]\nB=2\n"_s << u"url"_s << u"v"_s
        << u"[cfg]\nA=1\n; note\nurl=v\n\n\n[other]\nB=2\n"_s;
    QTest::addRow("new key in the first of two sections")
        << u"[cfg]\nA=1\n[cfg]\nurl=b\n"_s << u"url"_s << u"v"_s
        << u"[cfg]\nA=1\nurl=v\n[cfg]\nurl=b\n"_s;
    QTest::addRow("new section at the end")
        << u"url=top\n[other]\nurl=x\n\n"_s << u"url"_s << u"v"_s
        << u"url=top\n[other]\nurl=x\n\n[cfg]\nurl=v\n"_s;
    QTest::addRow("empty file") << QString() << u"url"_s << u"v"_s << u"[cfg]\nurl=v\n"_s;
    QTest::addRow("value written as it is")
        << u"[cfg]\n"_s << u"url"_s << u" \"q\" ;x "_s << u"[cfg]\nurl= \"q\" ;x \n"_s;
    QTest::addRow("CRLF file stays CRLF")
        << u"[cfg]\r\nA=1\r\n"_s << u"url"_s << u"v"_s << u"[cfg]\r\nA=1\r\nurl=v\r\n"_s;
    QTest::addRow("unterminated last line gets its break")
        << u"[cfg]\nA=1"_s << u"url"_s << u"v"_s << u"[cfg]\nA=1\nurl=v\n"_s;
    QTest::addRow("line breaks in a value cannot add keys")
        << u"[cfg]\n"_s << u"projekt0"_s << u"a\r\nurl=evil\n[x]"_s
        << u"[cfg]\nprojekt0=a  url=evil [x]\n"_s;
    // A lone half of a surrogate pair cannot be encoded; written as it is,
    // the whole line would be dropped as damaged on the next read.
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
    QCOMPARE(ini.toBytes(), after.toUtf8());
}

void TestIniFile::encodings_data()
{
    QTest::addColumn<QByteArray>("bom");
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

    const auto bytes = [&](const QString& text) {
        QStringEncoder encoder(static_cast<QStringConverter::Encoding>(encoding));
        return bom + QByteArray(encoder.encode(text));
    };
    IniFile ini = IniFile::fromBytes(bytes(u"[cfg]\r\nurl=Kessel äöü €\r\n"_s));
    QCOMPARE(int(ini.encoding()), iniEncoding);
    QCOMPARE(ini.value(u"cfg", u"url"), u"Kessel äöü €"_s);

    ini.setValue(u"cfg", u"projekt0", u"Größe 𝄞"_s);
    QCOMPARE(ini.toBytes(), bytes(u"[cfg]\r\nurl=Kessel äöü €\r\nprojekt0=Größe 𝄞\r\n"_s));
}

void TestIniFile::savedTextReadsBackTheSame()
{
    // The damaged first line is dropped, which leaves a line that starts with
    // U+FEFF at the top. Saved without a mark of its own, that character would
    // read back as a byte-order mark and the line as the section [cfg].
    const QByteArray bytes = QByteArray("bad\0line\n\xEF\xBB\xBF[cfg]\nurl=a\n", 24);
    const IniFile first = IniFile::fromBytes(bytes);
    QCOMPARE(first.value(u"cfg", u"url"), std::nullopt);

    const IniFile second = IniFile::fromBytes(first.toBytes());
    QCOMPARE(second.text(), first.text());
    QCOMPARE(second.value(u"cfg", u"url"), std::nullopt);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
