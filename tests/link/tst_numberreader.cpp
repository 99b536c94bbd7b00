// Reading numbers from reply text: "." or one "," as the decimal mark,
// extended precision, and 0 for anything that is no number.
#include "link/numberreader.h"
#include "testmain.h"

#include <QLocale>
#include <QTest>

#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// All digits of the extended value; QString::asprintf would go through double.
QByteArray exact(long double value)
{
    // %.21Lg writes 21 significant digits, so long double values that differ only beyond double
    // precision still give different texts. Infinities come out as "inf" or "-inf".
    char text[64];
    std::snprintf(text, sizeof text, "%.21Lg", value);
    return text;
}

} // namespace

class TestNumberReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readNumber_data();
    void readNumber();
};

void TestNumberReader::initTestCase()
{
    // A fixed default locale keeps the rows independent of the machine's settings. The Arabic
    // decimal mark row relies on this locale not being an Arabic one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestNumberReader::readNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<long double>("number");

    QTest::addRow("integer") << u"42"_s << 42.0L;
    QTest::addRow("point") << u"21.5"_s << 21.5L;
    QTest::addRow("comma") << u"3,25"_s << 3.25L;
    // Each of these three rows tests a different rule: only one comma is allowed, it cannot be
    // combined with a point, and a second point ends the number.
    QTest::addRow("two commas: no number") << u"1,5,0"_s << 0.0L;
    QTest::addRow("comma and point: no number") << u"1,234.5"_s << 0.0L;
    QTest::addRow("two points: no number") << u"1.5.0"_s << 0.0L;
    QTest::addRow("signs") << u"-7.5"_s << -7.5L;
    QTest::addRow("plus sign") << u"+7"_s << 7.0L;
    QTest::addRow("exponent") << u"2.5E3"_s << 2500.0L;
    QTest::addRow("exponent with sign, comma") << u"25,0e-1"_s << 2.5L;
    QTest::addRow("exponent from a German number text") << u"1,5e+300"_s << 1.5e300L;
    // Spaces are trimmed only at the ends. Tabs and inner spaces make the text no number.
    QTest::addRow("surrounding spaces") << u"  12.5  "_s << 12.5L;
    QTest::addRow("space inside: no number") << u"12 .5"_s << 0.0L;
    QTest::addRow("space after sign: no number") << u"- 1"_s << 0.0L;
    QTest::addRow("tab: no number") << u"\t1"_s << 0.0L;
    QTest::addRow("fraction without integer digits") << u".5"_s << 0.5L;
    QTest::addRow("point without fraction digits") << u"5."_s << 5.0L;
    QTest::addRow("comma alone: no number") << u","_s << 0.0L;
    QTest::addRow("exponent without digits: no number") << u"1e"_s << 0.0L;
    QTest::addRow("exponent alone: no number") << u"e5"_s << 0.0L;
    QTest::addRow("sign alone: no number") << u"-"_s << 0.0L;
    QTest::addRow("empty") << QString() << 0.0L;
    QTest::addRow("spaces only") << u"   "_s << 0.0L;
    QTest::addRow("true") << u"true"_s << 0.0L;
    QTest::addRow("false") << u"false"_s << 0.0L;
    QTest::addRow("null") << u"null"_s << 0.0L;
    QTest::addRow("unit attached: no number") << u"21.5°C"_s << 0.0L;
    QTest::addRow("hexadecimal: no number") << u"0x10"_s << 0.0L;
    QTest::addRow("infinity word: no number") << u"inf"_s << 0.0L;
    QTest::addRow("nan word: no number") << u"nan"_s << 0.0L;
    QTest::addRow("Arabic-Indic digits: no number") << u"\u0661\u0662"_s << 0.0L;
    // The nearest extended value, not the nearest double widened.
    QTest::addRow("Arabic decimal mark outside its locale: no number") << u"21\u066B5"_s << 0.0L;
    // 0.6 has no exact binary form, so reading it through double would give different digits in
    // the 21-digit text.
    QTest::addRow("extended precision") << u"0.6"_s << 0.6L;
    QTest::addRow("beyond double precision")
        << u"1.0000000000000000001"_s << 1.0000000000000000001L;
    QTest::addRow("beyond the double range") << u"1e400"_s << 1e400L;
    // Overflow keeps its sign as an infinity rather than becoming 0.
    QTest::addRow("beyond the extended range")
        << u"-1e5000"_s << -std::numeric_limits<long double>::infinity();
    // Underflow gives 0. Text comparison would show "-0" if the sign of zero differed.
    QTest::addRow("below the extended range") << u"1e-5000"_s << 0.0L;
}

void TestNumberReader::readNumber()
{
    QFETCH(QString, text);
    QFETCH(long double, number);

    // The :: reaches the free function that this slot's own name hides. Comparing the texts also
    // checks infinities and the sign of zero.
    QCOMPARE(exact(::readNumber(text)), exact(number));
}

// Runs the tests without any Qt application object.
KVR_TEST_APPLESS_MAIN(TestNumberReader)
#include "tst_numberreader.moc"
