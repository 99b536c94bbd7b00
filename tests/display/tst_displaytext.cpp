// The texts and arrow boxes of a refresh: values with two decimals, the time
// stamp of the readings, and the trend arrow of a row.
#include "display/trendarrow.h"
#include "display/valueformat.h"
#include "testmain.h"

#include <QDate>
#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

// Checks the value, time stamp and trend arrow functions directly, without any widget.
class TestDisplayText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void value_data();
    void value();
    void timestamp_data();
    void timestamp();
    void timestampOutOfRange_data();
    void timestampOutOfRange();
    void arrow_data();
    void arrow();
};

// Each value has exactly two decimals, a point in English and a comma in German, and no thousands
// grouping.
void TestDisplayText::value_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");

    QTest::addRow("half rounds up") << 21.125 << u"21.13"_s << u"21,13"_s;
    QTest::addRow("one decimal") << 234.5 << u"234.50"_s << u"234,50"_s;
    // -0.004 rounds to zero and is shown without a minus sign.
    QTest::addRow("small negative, no minus zero") << -0.004 << u"0.00"_s << u"0,00"_s;
    QTest::addRow("minus zero") << -0.0 << u"0.00"_s << u"0,00"_s;
    // 0.125 is exact in binary, so it is a true half and rounds away from zero.
    QTest::addRow("exact half away from zero") << 0.125 << u"0.13"_s << u"0,13"_s;
    // The double nearest -2.675 lies just short of it in magnitude, so it rounds down to -2.67,
    // unlike the exact halves.
    QTest::addRow("binary value below the half") << -2.675 << u"-2.67"_s << u"-2,67"_s;
    QTest::addRow("negative half away from zero") << -0.125 << u"-0.13"_s << u"-0,13"_s;
    // Rounding carries into a fourth integer digit, giving 1000.00.
    QTest::addRow("carry into a new digit") << 999.999 << u"1000.00"_s << u"1000,00"_s;
    QTest::addRow("below a hundredth rounds up") << 0.005 << u"0.01"_s << u"0,01"_s;
    QTest::addRow("tiny") << 1e-20 << u"0.00"_s << u"0,00"_s;
    QTest::addRow("no grouping, no exponent") << 1234567.891 << u"1234567.89"_s << u"1234567,89"_s;
    // Large values are written in full, with no exponent, even past the digits a double holds
    // exactly.
    QTest::addRow("beyond 18 digits")
        << 1e20 << u"100000000000000000000.00"_s << u"100000000000000000000,00"_s;
    // Negative infinity gives -INF in both locales.
    QTest::addRow("infinity") << -std::numeric_limits<double>::infinity() << u"-INF"_s << u"-INF"_s;
}

void TestDisplayText::value()
{
    QFETCH(double, value);
    QFETCH(QString, english);
    QFETCH(QString, german);

    QCOMPARE(formatValue(value, QLocale(QLocale::English, QLocale::UnitedStates)), english);
    QCOMPARE(formatValue(value, QLocale(QLocale::German, QLocale::Germany)), german);
}

namespace {
// Counts days from 30 December 1899 with the time of day as a fraction; 14:05:09 adds 50709 /
// 86400 of a day.
double dayCount(QDate date, int h, int m, double s)
{
    return double(QDate(1899, 12, 30).daysTo(date)) + (h * 3600 + m * 60 + s) / 86400.0;
}
} // namespace

void TestDisplayText::timestamp_data()
{
    QTest::addColumn<double>("dateTime");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale finnish(QLocale::Finnish, QLocale::Finland);

    // The date is always day, month, year with points in every locale; only the time separator
    // comes from the locale.
    QTest::addRow("day 0") << 0.0 << english << u"30.12.1899 00:00:00"_s;
    // 25569 days after the base day is 1 January 1970.
    QTest::addRow("unix epoch") << 25569.0 << german << u"01.01.1970 00:00:00"_s;
    QTest::addRow("afternoon, English")
        << dayCount({2025, 3, 7}, 14, 5, 9) << english << u"07.03.2025 14:05:09"_s;
    QTest::addRow("afternoon, German")
        << dayCount({2025, 3, 7}, 14, 5, 9) << german << u"07.03.2025 14:05:09"_s;
    // The Finnish locale separates hours, minutes and seconds with points.
    QTest::addRow("locale time separator")
        << dayCount({2025, 3, 7}, 14, 5, 9) << finnish << u"07.03.2025 14.05.09"_s;
    QTest::addRow("fraction of a second is cut")
        << dayCount({2025, 3, 7}, 14, 5, 9.9) << english << u"07.03.2025 14:05:09"_s;
    // The time is taken to the nearest millisecond before the fraction of a second is dropped:
    // 59.9996 s becomes 60.000 s, the next midnight, while 9.9 s still shows as 09.
    QTest::addRow("last half millisecond is the next day")
        << dayCount({2025, 3, 7}, 23, 59, 59.9996) << english << u"08.03.2025 00:00:00"_s;
    // The whole part counts days back and the fraction is read as a time on that day, so -1.25 is
    // 29 December at 06:00, not 28 December at 18:00.
    QTest::addRow("before day 0") << -1.25 << english << u"29.12.1899 06:00:00"_s;
    // -693593 is the first day of the year 1, the earliest accepted.
    QTest::addRow("first day") << -693593.0 << english << u"01.01.0001 00:00:00"_s;
}

void TestDisplayText::timestamp()
{
    QFETCH(double, dateTime);
    QFETCH(QLocale, locale);
    QFETCH(QString, text);

    QCOMPARE(formatTimestamp(dateTime, locale), text);
}

void TestDisplayText::timestampOutOfRange_data()
{
    QTest::addColumn<double>("dateTime");
    // One day before the earliest accepted value; 2958466 below is the day after 31 December 9999.
    QTest::addRow("before the year 1") << -693594.0;
    QTest::addRow("after the year 9999") << 2958466.0;
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::addRow("NaN") << std::numeric_limits<double>::quiet_NaN();
}

void TestDisplayText::timestampOutOfRange()
{
    QFETCH(double, dateTime);
    // This overload takes a separator string instead of a locale; every value out of range throws
    // std::out_of_range.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, formatTimestamp(dateTime, u":"_s));
}

// A box at y 21 of height 22: no arrow below a trend of 0.1 either way; otherwise the arrow's
// height is 22 times the size of the trend, capped at 22, and it is centred in the box.
void TestDisplayText::arrow_data()
{
    QTest::addColumn<double>("trend");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("height");

    // A value box at y 21 with the desktop height 22.
    QTest::addRow("weak rise: none") << 0.05 << -1 << 0.0 << 0.0;
    QTest::addRow("weak fall: none") << -0.05 << -1 << 0.0 << 0.0;
    QTest::addRow("just below the threshold") << std::nextafter(0.1, 0.0) << -1 << 0.0 << 0.0;
    // At 0.1 the arrow is 2.2 high and starts (22 - 2.2) / 2 below the box's top; image 0 is a
    // rise, 1 a fall.
    QTest::addRow("threshold rises") << 0.1 << 0 << 21 + (22 - 2.2) / 2 << 22 * 0.1;
    QTest::addRow("threshold falls") << -0.1 << 1 << 21 + (22 - 2.2) / 2 << 22 * 0.1;
    // Half the height is 11, so the arrow starts 5.5 below 21, at 26.5.
    QTest::addRow("half") << 0.5 << 0 << 26.5 << 11.0;
    QTest::addRow("one") << 1.0 << 0 << 21.0 << 22.0;
    // Any trend beyond 1 either way fills the box: height 22 at y 21.
    QTest::addRow("capped rise") << 3.0 << 0 << 21.0 << 22.0;
    QTest::addRow("capped fall") << -7.0 << 1 << 21.0 << 22.0;
}

void TestDisplayText::arrow()
{
    QFETCH(double, trend);
    QFETCH(int, index);
    QFETCH(double, y);
    QFETCH(double, height);

    const TrendArrow arrow = trendArrow(trend, 21, 22);
    QCOMPARE(arrow.imageIndex, index);
    // Position and height are compared only when an arrow is shown.
    if (index != ArrowNone) {
        QCOMPARE(arrow.y, y);
        QCOMPARE(arrow.height, height);
    }
}

KVR_TEST_GUILESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
