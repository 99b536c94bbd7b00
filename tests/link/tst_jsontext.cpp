// The text of a JSON value and of a named member, in the user's locale.
#include "link/jsontext.h"
#include "testmain.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

class TestJsonText : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void valueText_data();
    void valueText();
    void jsonString_data();
    void jsonString();
};

void TestJsonText::cleanup()
{
    // Each row sets the process-wide default locale, so it is put back to C after every row;
    // otherwise the last row's locale would decide how later tests format numbers.
    QLocale::setDefault(QLocale::c());
}

void TestJsonText::valueText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    const QString en = u"en_US"_s;
    const QString de = u"de_DE"_s;
    // String escapes are resolved, including a surrogate pair, which becomes one character; string
    // text is never put through the locale.
    QTest::addRow("string, escapes resolved")
        << uR"("Vorlauf \"K1\"\n\u00b0C \ud83d\udd25")"_s << de << u"Vorlauf \"K1\"\n°C 🔥"_s;
    QTest::addRow("empty string") << uR"("")"_s << de << QString();
    QTest::addRow("fraction, en") << u"1.5"_s << en << u"1.5"_s;
    // Only the decimal separator follows the default locale; the digits stay as they are.
    QTest::addRow("fraction, de") << u"1.5"_s << de << u"1,5"_s;
    QTest::addRow("negative, de") << u"-21.25"_s << de << u"-21,25"_s;
    QTest::addRow("integer") << u"42"_s << de << u"42"_s;
    // The text comes from the value, not the literal, so "-0" loses its sign.
    QTest::addRow("negative zero integer") << u"-0"_s << de << u"0"_s;
    // Group separators would make the text unreadable as a number.
    QTest::addRow("time stamp, de, no grouping") << u"1700000000"_s << de << u"1700000000"_s;
    QTest::addRow("time stamp with fraction, de") << u"1700000000.25"_s << de << u"1700000000,25"_s;
    QTest::addRow("small value stays plain") << u"0.001"_s << de << u"0,001"_s;
    // A literal with a point is still shown by its value, so "21.0" loses its fraction.
    QTest::addRow("integer written as fraction") << u"21.0"_s << en << u"21"_s;
    // At most 15 significant digits are kept, and trailing zeros are dropped, so
    // 0.30000000000000004 becomes 0.3.
    QTest::addRow("15 significant digits") << u"0.30000000000000004"_s << en << u"0.3"_s;
    // Here the 15 digits are 7 before the separator and 8 after, with the last one rounded up from
    // 6 to 7.
    QTest::addRow("15 digits rounded") << u"1234567.891234567"_s << de << u"1234567,89123457"_s;
    // The rows fit the "%g" switch at 15 digits: the exponent form is used below 1e-4 and from
    // 1e15 up, with a signed exponent of at least two digits and a localized separator.
    QTest::addRow("very large: scientific") << u"1.5e300"_s << de << u"1,5e+300"_s;
    QTest::addRow("very small: scientific") << u"1.5e-7"_s << en << u"1.5e-07"_s;
    // The point makes this literal a floating-point number, even though it is whole. Its 16 digits
    // are more than 15, so it is shown in the exponent form.
    QTest::addRow("16-digit fraction literal: 15 digits")
        << u"1234567890123456.0"_s << en << u"1.23456789012346e+15"_s;
    // Literals of more than 11 characters without "." keep every digit.
    QTest::addRow("11-character integer") << u"12345678901"_s << de << u"12345678901"_s;
    QTest::addRow("long integer literal")
        << u"1234567890123456789"_s << de << u"1234567890123456789"_s;
    QTest::addRow("long negative integer literal")
        << u"-9223372036854775808"_s << de << u"-9223372036854775808"_s;
    QTest::addRow("unsigned 64-bit integer")
        << u"18446744073709551615"_s << de << u"18446744073709551615"_s;
    // An integer with no 64-bit value is read as the floating-point number it is.
    QTest::addRow("integer beyond 64 bits, de")
        << u"18446744073709551616"_s << de << u"1,84467440737096e+19"_s;
    QTest::addRow("negative integer beyond 64 bits")
        << u"-9223372036854775809"_s << en << u"-9.22337203685478e+18"_s;
    QTest::addRow("30-digit integer")
        << u"123456789012345678901234567890"_s << en << u"1.23456789012346e+29"_s;
    // An exponent marks a floating-point number just as a point does.
    QTest::addRow("exponent without point: a floating-point number")
        << u"1234567890123456e1"_s << en << u"1.23456789012346e+16"_s;
    // Beyond the double range the literal stands as it came.
    QTest::addRow("beyond the double range") << u"1.5e400"_s << de << u"1.5e400"_s;
    // The out-of-range literal keeps its upper-case "E" and its "+" sign unchanged.
    QTest::addRow("negative, beyond the double range") << u"-2E+999"_s << en << u"-2E+999"_s;
    // Underflow is not treated as out of range: the value is zero, so no literal is kept.
    QTest::addRow("too small for a double") << u"1e-400"_s << de << u"0"_s;
    // The literals true, false and null come back as written and are not translated.
    QTest::addRow("true") << u"true"_s << de << u"true"_s;
    QTest::addRow("false") << u"false"_s << de << u"false"_s;
    QTest::addRow("null") << u"null"_s << de << u"null"_s;
    // Arrays and objects give empty text, but the value is still present.
    QTest::addRow("array") << u"[1, 2]"_s << de << QString();
    QTest::addRow("object") << uR"({"a": 1})"_s << de << QString();
}

void TestJsonText::valueText()
{
    QFETCH(QString, json);
    QFETCH(QString, locale);
    QFETCH(QString, text);

    QLocale::setDefault(QLocale(locale));
    const std::optional<QString> actual = jsonValueTextOf(json.toUtf8());
    // Every row expects a value, so this fails only when no value is returned at all.
    QVERIFY(actual);
    QCOMPARE(*actual, text);
}

void TestJsonText::jsonString_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");

    // Only the top-level member named "geraet" is read, and other members are ignored.
    QTest::addRow("string member") << uR"({"geraet": "KVR 1", "x": 2})"_s << u"KVR 1"_s;
    QTest::addRow("number member") << uR"({"geraet": 2.5})"_s << u"2,5"_s;
    QTest::addRow("null member") << uR"({"geraet": null})"_s << u"null"_s;
    // With duplicate names, the first one wins.
    QTest::addRow("first of duplicate names")
        << uR"({"geraet": "erst", "geraet": "zweit"})"_s << u"erst"_s;
    QTest::addRow("names are case-sensitive") << uR"({"Geraet": "x"})"_s << QString();
    QTest::addRow("absent member") << uR"({"messung": "x"})"_s << QString();
    // A member whose value is an object gives empty text, and the nested "geraet" is not searched.
    QTest::addRow("object member") << uR"({"geraet": {"geraet": "x"}})"_s << QString();
    // An out-of-range integer in another member does not affect the result. The string's digits
    // and its escaped quote come back unchanged.
    QTest::addRow("integer beyond 64 bits elsewhere, digits in a string kept")
        << uR"({"id": 18446744073709551616, "geraet": "18446744073709551616\" 99999999999999999999"})"_s
        << u"18446744073709551616\" 99999999999999999999"_s;
    // The first "geraet" holds an array, so its text is empty, and the later "geraet": 2 is never
    // used.
    QTest::addRow("integer beyond 64 bits in the member")
        << uR"({"geraet": [1, -99999999999999999999], "geraet": 2})"_s << QString();
    QTest::addRow("beyond the double range elsewhere, in a string kept")
        << uR"({"id": [1e400, -1E+400], "geraet": "1e400\" 1e400"})"_s << u"1e400\" 1e400"_s;
    // The first member wins, and its out-of-range literal is returned as written.
    QTest::addRow("beyond the double range in the member")
        << uR"({"geraet": 1e400, "geraet": 2})"_s << u"1e400"_s;
    // A top-level value that is not an object gives empty text, not a missing value.
    QTest::addRow("not an object: array") << uR"([{"geraet": "x"}])"_s << QString();
    QTest::addRow("not an object: string") << uR"("geraet")"_s << QString();
}

void TestJsonText::jsonString()
{
    QFETCH(QString, json);
    QFETCH(QString, text);

    // The German locale makes number members use a comma, as in the "2,5" row.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::optional<QString> actual = jsonMemberTextOf(json.toUtf8(), "geraet");
    QVERIFY(actual);
    QCOMPARE(*actual, text);
}

KVR_TEST_APPLESS_MAIN(TestJsonText)
#include "tst_jsontext.moc"
