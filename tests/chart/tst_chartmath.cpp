// The chart's arithmetic by tables: where times and values land, the ticks
// and labels of both axes in German and in local time, the lines and bands
// with their gaps.
#include "chart/chartmath.h"
#include "chartfixture.h"
#include "testmain.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

using namespace chartfixture;

namespace {

// Builds a bucket holding one reading: start, first and last time all at `startMs` and a count of
// 1, so the rows below can give min, max and mean freely; `gapBefore` marks a break in the data
// right before it.
HistoryBucket bucket(qint64 startMs, double min, double max, double mean, bool gapBefore = false)
{
    HistoryBucket b;
    b.startMs = b.firstMs = b.lastMs = startMs;
    b.count = 1;
    b.min = min;
    b.max = max;
    b.mean = mean;
    b.gapBefore = gapBefore;
    return b;
}

// Keeps only the labels of the ticks, in their order, so a row can compare them as one
// QStringList; the tick times are checked separately where needed.
QStringList tickLabels(const QList<TimeTick>& ticks)
{
    QStringList result;
    for (const TimeTick& t : ticks)
        result.append(t.label);
    return result;
}

} // namespace

// Table-driven tests: each `_data` slot adds named columns and rows, and the slot of the same name
// without `_data` reads them back with QFETCH; the names and types given to QFETCH must match
// those given to addColumn, or the row fails.
class TestChartMath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tierForColumns_data();
    void tierForColumns();
    void mapping_data();
    void mapping();
    void valueAxis_data();
    void valueAxis();
    void valueAxisOfExtremeNumbers_data();
    void valueAxisOfExtremeNumbers();
    void timeAxis_data();
    void timeAxis();
    void timeAxisOnClockChanges_data();
    void timeAxisOnClockChanges();
    void segments_data();
    void segments();
};

// The rows tie the tier to how much time one column covers: 6 h on 300 columns is 72 000 ms a
// column and expects Minute, the same span on 400 columns is 54 000 ms, under a minute, and
// expects Full; 30 days on 300 is 2.4 h a column (Hour), on 1000 it is 43.2 min (Minute).
void TestChartMath::tierForColumns_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<int>("columns");
    QTest::addColumn<HistoryTier>("tier");

    QTest::addRow("1 h on 300 columns: every reading") << MsPerHour << 300 << HistoryTier::Full;
    QTest::addRow("6 h on 300: minute rows") << 6 * MsPerHour << 300 << HistoryTier::Minute;
    QTest::addRow("6 h on 400: a column under a minute")
        << 6 * MsPerHour << 400 << HistoryTier::Full;
    QTest::addRow("24 h on 300: minute rows") << MsPerDay << 300 << HistoryTier::Minute;
    QTest::addRow("7 days on 300: minute rows") << 7 * MsPerDay << 300 << HistoryTier::Minute;
    QTest::addRow("30 days on 300: hour rows") << 30 * MsPerDay << 300 << HistoryTier::Hour;
    QTest::addRow("30 days on 1000: minute rows") << 30 * MsPerDay << 1000 << HistoryTier::Minute;
    // A year on 10'000 columns is about 53 min a column and 25 h on 5000 is 18 s, yet the rows
    // expect Hour and Minute: here the choice also depends on how far the span reaches back from
    // `now`, which chartTier receives as its last argument.
    QTest::addRow("a year on 1000: only hour rows keep it")
        << 365 * MsPerDay << 10'000 << HistoryTier::Hour;
    QTest::addRow("25 h on 5000: the readings no longer reach back")
        << 25 * MsPerHour << 5000 << HistoryTier::Minute;
}

void TestChartMath::tierForColumns()
{
    QFETCH(qint64, spanMs);
    QFETCH(int, columns);
    QFETCH(HistoryTier, tier);
    // A fixed local time as `now`, so each row's span ends at the same instant and reaches back by
    // exactly `spanMs`, whatever the day the test runs on.
    const qint64 now = local(2026, 12, 13, 10, 0);
    QCOMPARE(chartTier(now - spanMs, now, columns, now), tier);
}

// The mapping spreads 60 000 ms over 300 px, 200 ms a pixel, and 20 units over 200 px, 10 px a
// unit, with y growing downwards. The last row shows points outside are not clamped: -6000 ms
// gives 40 - 30 = 10, and 40 gives 220 - 30 × 10 = -80.
void TestChartMath::mapping_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<double>("value");
    QTest::addColumn<QPointF>("point");

    // Plot from x 40 to 340 and y 20 to 220; 0 to 60 s, values 10 to 30.
    QTest::addRow("start, low") << qint64(0) << 10.0 << QPointF(40, 220);
    QTest::addRow("end, high") << qint64(60'000) << 30.0 << QPointF(340, 20);
    QTest::addRow("middle") << qint64(30'000) << 20.0 << QPointF(190, 120);
    QTest::addRow("before, above") << qint64(-6'000) << 40.0 << QPointF(10, -80);
}

void TestChartMath::mapping()
{
    QFETCH(qint64, time);
    QFETCH(double, value);
    QFETCH(QPointF, point);
    // Arguments in order: the plot rectangle, the first and last time in ms, then the lowest and
    // highest value.
    const ChartMapping m(QRectF(40, 20, 300, 200), 0, 60'000, 10, 30);
    QCOMPARE(m.x(double(time)), point.x());
    QCOMPARE(m.y(value), point.y());
}

// One decimal count per scale is used for every tick, so 0 in steps of 2,5 shows as "0,0". A flat
// series at 50 gets a band from 49,5 to 50,5 in steps of 0,25, hence two decimals; NaN bounds give
// a 0 to 1 axis.
void TestChartMath::valueAxis_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QStringList>("ticks"); // in German

    QTest::addRow("temperatures") << 21.3 << 58.9 << 6
                                  << QStringList{u"20"_s, u"30"_s, u"40"_s, u"50"_s, u"60"_s};
    QTest::addRow("small span needs decimals")
        << 1.02 << 1.47 << 6
        << QStringList{u"1,0"_s, u"1,1"_s, u"1,2"_s, u"1,3"_s, u"1,4"_s, u"1,5"_s};
    QTest::addRow("steps of 2,5") << 0.0 << 10.0 << 5
                                  << QStringList{u"0,0"_s, u"2,5"_s, u"5,0"_s, u"7,5"_s, u"10,0"_s};
    // Stepping up from -0,3 in tenths reaches zero through floating-point sums; the row expects
    // "0,0" there, never "-0,0".
    QTest::addRow("below zero, no -0")
        << -0.3 << 0.25 << 7
        << QStringList{u"-0,3"_s, u"-0,2"_s, u"-0,1"_s, u"0,0"_s, u"0,1"_s, u"0,2"_s, u"0,3"_s};
    QTest::addRow("flat series gets a band")
        << 50.0 << 50.0 << 5
        << QStringList{u"49,50"_s, u"49,75"_s, u"50,00"_s, u"50,25"_s, u"50,50"_s};
    QTest::addRow("no data") << qQNaN() << qQNaN() << 3
                             << QStringList{u"0,0"_s, u"0,5"_s, u"1,0"_s};
    QTest::addRow("large values, no grouping")
        << 1200.0 << 4800.0 << 5
        << QStringList{u"1000"_s, u"2000"_s, u"3000"_s, u"4000"_s, u"5000"_s};
}

// Labels every tick with the scale's own decimal count and the German locale. The NaN row skips
// the bounds check, since comparisons with NaN are always false.
void TestChartMath::valueAxis()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, maxTicks);
    QFETCH(QStringList, ticks);
    const ValueScale scale = valueScale(min, max, maxTicks);
    QStringList shown;
    for (const double v : scale.ticks)
        shown.append(valueLabel(v, scale.decimals, German));
    QCOMPARE(shown, ticks);
    QVERIFY(scale.ticks.size() <= maxTicks);
    // Every value lies within the axis.
    if (!std::isnan(min)) {
        QVERIFY(scale.low <= min);
        QVERIFY(scale.high >= max);
    }
}

// Rows with an empty list only check the rules in the slot below. Several of them span more than a
// double holds: 1e308 - (-1e308) is 2e308, past the largest double of about 1.8e308, while the
// slot demands finite low, high, step and ticks.
void TestChartMath::valueAxisOfExtremeNumbers_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QStringList>("ticks"); // in German; empty: not compared

    constexpr double Largest = std::numeric_limits<double>::max();
    QTest::addRow("-1e308 to 1e308")
        << -1e308 << 1e308 << 5
        << QStringList{u"-1E+308"_s, u"-5E+307"_s, u"0"_s, u"5E+307"_s, u"1E+308"_s};
    QTest::addRow("-1e308 to 1e308 on three ticks") << -1e308 << 1e308 << 3 << QStringList{};
    QTest::addRow("-1e308 to 1e308 on two ticks") << -1e308 << 1e308 << 2 << QStringList{};
    QTest::addRow("the largest doubles") << -Largest << Largest << 6 << QStringList{};
    QTest::addRow("0 to the largest double") << 0.0 << Largest << 5 << QStringList{};
    QTest::addRow("0 to 1e39") << 0.0 << 1e39 << 6
                               << QStringList{u"0"_s,     u"2E+38"_s, u"4E+38"_s,
                                              u"6E+38"_s, u"8E+38"_s, u"1E+39"_s};
    QTest::addRow("3.4e38 to 3.5e38")
        << 3.4e38 << 3.5e38 << 6 << QStringList{u"3,4E+38"_s,  u"3,42E+38"_s, u"3,44E+38"_s,
                                                u"3,46E+38"_s, u"3,48E+38"_s, u"3,5E+38"_s};
    QTest::addRow("flat 1e300") << 1e300 << 1e300 << 5 << QStringList{};
    QTest::addRow("flat 1e-300") << 1e-300 << 1e-300 << 5 << QStringList{};
    QTest::addRow("0 to 1e-300") << 0.0 << 1e-300 << 3
                                 << QStringList{u"0"_s, u"5E-301"_s, u"1E-300"_s};
    // 1e-323 lies among the subnormal doubles, where the precision is only a few bits, so the
    // ticks of this row must still come out distinct and strictly rising.
    QTest::addRow("0 to the smallest doubles") << 0.0 << 1e-323 << 11 << QStringList{};
    QTest::addRow("-1 to 1 on two ticks") << -1.0 << 1.0 << 2 << QStringList{u"-1"_s, u"1"_s};
    QTest::addRow("fixed digits up to twelve characters")
        << 123456789.0 << 123456789.4 << 5
        << QStringList{u"123456789,0"_s, u"123456789,1"_s, u"123456789,2"_s, u"123456789,3"_s,
                       u"123456789,4"_s};
}

// Beyond the labels, every row must give 2 to `maxTicks` finite ticks in strictly rising order,
// with distinct labels no longer than MaxValueLabelChars, and an axis whose low and high enclose
// `min` and `max`.
void TestChartMath::valueAxisOfExtremeNumbers()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, maxTicks);
    QFETCH(QStringList, ticks);
    const ValueScale scale = valueScale(min, max, maxTicks);
    const QStringList shown = valueLabels(scale, German);
    if (!ticks.isEmpty())
        QCOMPARE(shown, ticks);
    QVERIFY2(scale.ticks.size() >= 2 && scale.ticks.size() <= maxTicks,
             qPrintable(shown.join(u' ')));
    QVERIFY(std::isfinite(scale.low) && std::isfinite(scale.high) && std::isfinite(scale.step));
    QVERIFY(scale.low <= min && scale.high >= max);
    for (qsizetype i = 0; i < scale.ticks.size(); ++i) {
        QVERIFY(std::isfinite(scale.ticks.at(i)));
        QVERIFY(i == 0 || scale.ticks.at(i) > scale.ticks.at(i - 1));
        QVERIFY2(shown.at(i).size() <= MaxValueLabelChars, qPrintable(shown.at(i)));
        QVERIFY2(i == 0 || shown.at(i) != shown.at(i - 1), qPrintable(shown.at(i)));
    }
    // Both ends land inside the plot, the lowest at the bottom, the highest
    // at the top.
    const ChartMapping m(QRectF(0, 0, 100, 200), 0, 1, scale.low, scale.high);
    // A tolerance of 0.001 px on the 200 px height allows rounding at extreme magnitudes; the
    // exact ends are checked right after, low at the bottom (200) and high at the top (0).
    for (const double v : {min, max, scale.ticks.first(), scale.ticks.last()}) {
        QVERIFY2(m.y(v) >= -0.001 && m.y(v) <= 200.001, qPrintable(QString::number(m.y(v))));
    }
    QCOMPARE(m.y(scale.low), 200.0);
    QCOMPARE(m.y(scale.high), 0.0);
}

// Ticks fall on round local times; a tick at midnight is labelled with its date ("14.12.") instead
// of a time, longer spans label days, Mondays or months, and the locale decides the time separator
// ("10.00" in Finnish).
void TestChartMath::timeAxis_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<qint64>("firstTick");

    QTest::addRow("1 h, ten-minute ticks")
        << local(2026, 12, 13, 10, 7, 30) << local(2026, 12, 13, 11, 7, 30) << 7 << German
        << QStringList{u"10:10"_s, u"10:20"_s, u"10:30"_s, u"10:40"_s, u"10:50"_s, u"11:00"_s}
        << local(2026, 12, 13, 10, 10);
    QTest::addRow("15 min, five-minute ticks")
        << local(2026, 12, 13, 23, 50) << local(2026, 12, 14, 0, 5) << 4 << German
        << QStringList{u"23:50"_s, u"23:55"_s, u"14.12."_s, u"00:05"_s}
        << local(2026, 12, 13, 23, 50);
    QTest::addRow("24 h, midnight names the day")
        << local(2026, 12, 13, 9, 30) << local(2026, 12, 14, 9, 30) << 5 << German
        << QStringList{u"12:00"_s, u"18:00"_s, u"14.12."_s, u"06:00"_s}
        << local(2026, 12, 13, 12, 0);
    QTest::addRow("7 days, a tick a day")
        << local(2026, 12, 6, 15, 0) << local(2026, 12, 13, 15, 0) << 8 << German
        << QStringList{u"07.12."_s, u"08.12."_s, u"09.12."_s, u"10.12."_s,
                       u"11.12."_s, u"12.12."_s, u"13.12."_s}
        << local(2026, 12, 7, 0, 0);
    QTest::addRow("30 days, weeks from Monday")
        << local(2026, 11, 13, 15, 0) << local(2026, 12, 13, 15, 0) << 6 << German
        << QStringList{u"16.11."_s, u"23.11."_s, u"30.11."_s, u"07.12."_s}
        << local(2026, 11, 16, 0, 0);
    QTest::addRow("1 year, months")
        << local(2025, 12, 13, 15, 0) << local(2026, 12, 13, 15, 0) << 5 << German
        << QStringList{u"01.2026"_s, u"04.2026"_s, u"07.2026"_s, u"10.2026"_s}
        << local(2026, 1, 1, 0, 0);
    QTest::addRow("1 year from May, quarters")
        << local(2026, 5, 13, 15, 0) << local(2027, 5, 13, 15, 0) << 5 << German
        << QStringList{u"07.2026"_s, u"10.2026"_s, u"01.2027"_s, u"04.2027"_s}
        << local(2026, 7, 1, 0, 0);
    QTest::addRow("Finnish time separator")
        << local(2026, 12, 13, 10, 0) << local(2026, 12, 13, 12, 0) << 3
        << QLocale(QLocale::Finnish, QLocale::Finland)
        << QStringList{u"10.00"_s, u"11.00"_s, u"12.00"_s} << local(2026, 12, 13, 10, 0);
}

void TestChartMath::timeAxis()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, maxTicks);
    QFETCH(QLocale, locale);
    QFETCH(QStringList, labels);
    QFETCH(qint64, firstTick);
    // The ticks are computed in the fixture's `cet` zone; `firstTick` pins the instant of the
    // first tick, for instance 10:10 for a range starting at 10:07:30.
    const QList<TimeTick> ticks = timeTicks(from, to, maxTicks, cet, locale);
    QCOMPARE(tickLabels(ticks), labels);
    QCOMPARE(ticks.first().timeMs, firstTick);
}

// Each expected entry is the local label, then the tick's UTC time. In March, 00:45 UTC is 01:45
// CET and the next quarter, 01:00 UTC, is already 03:00 CEST, so no 02:xx label appears; in
// October 02:00 is labelled twice, at 00:00 and at 01:00 UTC.
void TestChartMath::timeAxisOnClockChanges_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QStringList>("ticks"); // label @ UTC time

    // Summer time begins on 29.03.2026 at 01:00 UTC: 02:00 CET becomes
    // 03:00 CEST. It ends on 25.10.2026 at 01:00 UTC: 03:00 CEST becomes
    // 02:00 CET again.
    QTest::addRow("1 h to 03:20 CEST, quarter hours")
        << utc(2026, 3, 29, 0, 20) << utc(2026, 3, 29, 1, 20) << 5
        << QStringList{u"01:30 @ 00:30"_s, u"01:45 @ 00:45"_s, u"03:00 @ 01:00"_s,
                       u"03:15 @ 01:15"_s};
    QTest::addRow("6 h to 05:00 CEST, hours")
        << utc(2026, 3, 28, 21, 0) << utc(2026, 3, 29, 3, 0) << 7
        << QStringList{u"22:00 @ 21:00"_s, u"23:00 @ 22:00"_s, u"29.03. @ 23:00"_s,
                       u"01:00 @ 00:00"_s, u"03:00 @ 01:00"_s, u"04:00 @ 02:00"_s,
                       u"05:00 @ 03:00"_s};
    // Ticks step by local clock time, not UTC: 22:00 and 00:00 local lie 2 h apart in UTC, but
    // 02:00 local does not exist that night, so the next tick is 04:00 CEST, three hours later.
    QTest::addRow("6 h to 05:00 CEST, two hours")
        << utc(2026, 3, 28, 21, 0) << utc(2026, 3, 29, 3, 0) << 4
        << QStringList{u"22:00 @ 21:00"_s, u"29.03. @ 23:00"_s, u"04:00 @ 02:00"_s};
    QTest::addRow("1 h over the repeated hour")
        << utc(2026, 10, 25, 0, 40) << utc(2026, 10, 25, 1, 40) << 5
        << QStringList{u"02:45 @ 00:45"_s, u"02:00 @ 01:00"_s, u"02:15 @ 01:15"_s,
                       u"02:30 @ 01:30"_s};
    QTest::addRow("6 h over the repeated hour, hours")
        << utc(2026, 10, 24, 22, 0) << utc(2026, 10, 25, 4, 0) << 8
        << QStringList{u"25.10. @ 22:00"_s, u"01:00 @ 23:00"_s, u"02:00 @ 00:00"_s,
                       u"02:00 @ 01:00"_s,  u"03:00 @ 02:00"_s, u"04:00 @ 03:00"_s,
                       u"05:00 @ 04:00"_s};
    // The same in October: local 00:00, 02:00 and 04:00 are 2 h and then 3 h apart in UTC (22:00,
    // 00:00, 03:00), since the repeated hour adds one.
    QTest::addRow("6 h over the repeated hour, two hours")
        << utc(2026, 10, 24, 22, 0) << utc(2026, 10, 25, 4, 0) << 4
        << QStringList{u"25.10. @ 22:00"_s, u"02:00 @ 00:00"_s, u"04:00 @ 03:00"_s};
    // Each midnight lies at 23:00 UTC under CET and at 22:00 UTC once summer time has begun on
    // 29.03.
    QTest::addRow("7 days over summer time, midnights")
        << utc(2026, 3, 26, 12, 0) << utc(2026, 4, 2, 12, 0) << 8
        << QStringList{u"27.03. @ 23:00"_s, u"28.03. @ 23:00"_s, u"29.03. @ 23:00"_s,
                       u"30.03. @ 22:00"_s, u"31.03. @ 22:00"_s, u"01.04. @ 22:00"_s,
                       u"02.04. @ 22:00"_s};
}

void TestChartMath::timeAxisOnClockChanges()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, maxTicks);
    QFETCH(QStringList, ticks);
    // Fails with a note instead of producing wrong ticks when the tzdata zone is missing from the
    // system.
    QVERIFY2(haveBerlin(), "the time zone Europe/Berlin is missing (package tzdata)");
    QStringList shown;
    for (const TimeTick& t : timeTicks(from, to, maxTicks, berlin, German)) {
        shown.append(
            t.label + u" @ "_s +
            QDateTime::fromMSecsSinceEpoch(t.timeMs, QTimeZone::utc()).toString(u"HH:mm"_s));
    }
    QCOMPARE(shown, ticks);
}

// Times map one to one onto x and values onto y = 100 - value. A band runs along the maxima
// forwards and back along the minima: in the first row maxima 30, 20, 90 give y 70, 80, 10 and
// minima 0, 20, 10, read backwards, give 100, 80, 90.
void TestChartMath::segments_data()
{
    QTest::addColumn<QList<HistoryBucket>>("buckets");
    QTest::addColumn<QList<QPolygonF>>("lines");
    QTest::addColumn<QList<QPolygonF>>("bands");

    // Buckets of 10 ms over 0..40 mapped onto x 0..40, values 0..100 onto y 100..0:
    // each bucket sits at its middle, x = start + 5.
    QTest::addRow("one stretch") << QList<HistoryBucket>{bucket(0, 10, 30, 20),
                                                         bucket(10, 20, 20, 20),
                                                         bucket(20, 0, 90, 50)}
                                 << QList<QPolygonF>{QPolygonF{{5, 80}, {15, 80}, {25, 50}}}
                                 << QList<QPolygonF>{QPolygonF{
                                        {5, 70}, {15, 80}, {25, 10}, {25, 100}, {15, 80}, {5, 90}}};
    QTest::addRow("a gap splits it")
        << QList<HistoryBucket>{bucket(0, 10, 30, 20), bucket(30, 40, 60, 50, true)}
        << QList<QPolygonF>{QPolygonF{{5, 80}}, QPolygonF{{35, 50}}}
        << QList<QPolygonF>{QPolygonF{{5, 70}, {5, 90}}, QPolygonF{{35, 40}, {35, 60}}};
    // A default-constructed bucket with only a start time; the row expects it to be skipped
    // without splitting the line, which runs straight from x 5 to x 25.
    HistoryBucket empty;
    empty.startMs = 10;
    QTest::addRow("empty buckets are not drawn")
        << QList<HistoryBucket>{bucket(0, 20, 20, 20), empty, bucket(20, 40, 40, 40)}
        << QList<QPolygonF>{QPolygonF{{5, 80}, {25, 60}}}
        << QList<QPolygonF>{QPolygonF{{5, 80}, {25, 60}, {25, 60}, {5, 80}}};
    QTest::addRow("nothing") << QList<HistoryBucket>{} << QList<QPolygonF>{} << QList<QPolygonF>{};
}

void TestChartMath::segments()
{
    QFETCH(QList<HistoryBucket>, buckets);
    QFETCH(QList<QPolygonF>, lines);
    QFETCH(QList<QPolygonF>, bands);
    HistoryRange range;
    range.fromMs = 0;
    range.toMs = 40;
    range.bucketMs = 10;
    range.buckets = buckets;
    // The range covers 0 to 40 ms in buckets of 10 ms, mapped onto a rectangle 40 wide and 100
    // high, matching the numbers in the rows.
    const QList<ChartSegment> segments =
        chartSegments(range, ChartMapping(QRectF(0, 0, 40, 100), 0, 40, 0, 100));
    QCOMPARE(segments.size(), lines.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        QCOMPARE(segments.at(i).line, lines.at(i));
        QCOMPARE(segments.at(i).band, bands.at(i));
        // A column per bucket from its maximum down to its minimum.
        QCOMPARE(segments.at(i).columns.size(), lines.at(i).size());
        for (const QLineF& column : segments.at(i).columns)
            QVERIFY(column.y1() <= column.y2());
    }
}

KVR_TEST_GUILESS_MAIN(TestChartMath)
#include "tst_chartmath.moc"
