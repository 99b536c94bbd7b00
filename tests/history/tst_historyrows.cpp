// The value history's arithmetic without a database: packed rows, minute and
// hour rows gathering readings, the tier a read takes, and the buckets and
// gaps a chart gets.
#include "basetime.h"
#include "history/historyrows.h"
#include "testmain.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Stands for a reading with no number in one channel; the tests expect it to survive packing and
// to make a channel's aggregate NaN.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

HistoryRow reading(qint64 timeMs, double v)
{
    // A full-rate row holds one reading, so its count is 1 and min, max and mean are all the
    // reading itself.
    return {timeMs, 1, v, v, v};
}

// A compact picture of a range: one entry per bucket, "." for none,
// "|" before a bucket that follows a gap, then count:min..max~mean.
QString picture(const HistoryRange& range)
{
    // Empty buckets print only "." and never show their gap flag, so an expected string marks a
    // gap only on a bucket that holds readings.
    QStringList parts;
    for (const HistoryBucket& b : range.buckets) {
        if (b.count == 0) {
            parts.append(u"."_s);
            continue;
        }
        parts.append(u"%1%2:%3..%4~%5"_s.arg(b.gapBefore ? u"|"_s : QString())
                         .arg(b.count)
                         .arg(b.min)
                         .arg(b.max)
                         .arg(b.mean));
    }
    return parts.join(u' ');
}

} // namespace

// Each *_data slot builds named rows that QFETCH hands to the slot of the same name, which runs
// once per row.
class TestHistoryRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packedReadingRoundTrip();
    void aggregateRows_data();
    void aggregateRows();
    void aggregateRowsMergeLikeOneRow();
    void bucketStarts_data();
    void bucketStarts();
    void tierOfRange_data();
    void tierOfRange();
    void buckets_data();
    void buckets();
};

void TestHistoryRows::packedReadingRoundTrip()
{
    const QList<double> values{21.125, -0.004, 1e300, 0, NaN, 1234567.891};
    const QByteArray packed = packReading(values);
    // Every value takes exactly PackedReadingBytes, with no header or count, so a reading's
    // position alone gives its offset.
    QCOMPARE(packed.size(), values.size() * PackedReadingBytes);
    for (int i = 0; i < values.size(); ++i) {
        const double v = unpackReading(packed, i);
        if (std::isnan(values.at(i)))
            QVERIFY(std::isnan(v));
        else
            QCOMPARE(v, values.at(i)); // exact: full-rate readings keep every bit
    }
    // An index past either end reads as NaN rather than failing, here one past the last value and
    // one before the first.
    QVERIFY(std::isnan(unpackReading(packed, int(values.size()))));
    QVERIFY(std::isnan(unpackReading(packed, -1)));
    // Little-endian whatever the machine: 1.0 is 00 .. 00 f0 3f.
    QCOMPARE(packReading({1.0}).toHex(), "000000000000f03f"_ba);
}

void TestHistoryRows::aggregateRows_data()
{
    QTest::addColumn<QList<QList<double>>>("readings");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QList<double>>("expected"); // min, max, mean per channel

    // Readings are listed per row, and expected holds min, max, mean for channel 0, then channel
    // 1, so two channels give six numbers.
    QTest::addRow("one reading") << QList<QList<double>>{{21.5, -3}} << qint64(1)
                                 << QList<double>{21.5, 21.5, 21.5, -3, -3, -3};
    QTest::addRow("three readings") << QList<QList<double>>{{10, 1}, {20, 2}, {60, 3}} << qint64(3)
                                    << QList<double>{10, 60, 30, 1, 3, 2};
    // (40 + 95 + 40 + 40) / 4 = 53.75: the peak lifts the mean only a little but stays whole in
    // the maximum.
    QTest::addRow("a peak between") << QList<QList<double>>{{40}, {95}, {40}, {40}} << qint64(4)
                                    << QList<double>{40, 95, 53.75};
    // Channel 0 sees only NaN and infinity, so all three of its values are expected NaN, while
    // channel 1 still aggregates 5 and 7 to a mean of 6.
    QTest::addRow("no number in one channel")
        << QList<QList<double>>{{NaN, 5}, {std::numeric_limits<double>::infinity(), 7}} << qint64(2)
        << QList<double>{NaN, NaN, NaN, 5, 7, 6};
    // Any finite reading keeps its value: a float's range ends at 3.4e38, and
    // the mean of the largest doubles of both signs must not overflow.
    QTest::addRow("beyond a float")
        << QList<QList<double>>{{1e39, -3.5e38}, {3.5e38, -1e39}} << qint64(2)
        << QList<double>{3.5e38, 1e39, 6.75e38, -1e39, -3.5e38, -6.75e38};
    // A plain running sum of channel 1 would reach 2e308, beyond the largest double, yet the mean
    // must come out as a finite 1e308 / 3.
    QTest::addRow("largest doubles of both signs")
        << QList<QList<double>>{{-1e308, 1e308}, {1e308, 1e308}, {1e308, -1e308}} << qint64(3)
        << QList<double>{-1e308, 1e308, 1e308 / 3, -1e308, 1e308, 1e308 / 3};
    // Two readings of the largest double must average to that double itself, not to infinity.
    QTest::addRow("largest double")
        << QList<QList<double>>{{std::numeric_limits<double>::max()},
                                {std::numeric_limits<double>::max()}}
        << qint64(2)
        << QList<double>{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::max()};
}

void TestHistoryRows::aggregateRows()
{
    QFETCH(QList<QList<double>>, readings);
    QFETCH(qint64, count);
    QFETCH(QList<double>, expected);

    AggregateRow row;
    for (const QList<double>& r : readings)
        row.add(r);
    // Through the stored form: doubles, little-endian. Minimum and maximum
    // exactly; the mean as exact as doubles of the readings' magnitude are.
    const AggregateRow stored = AggregateRow::unpack(row.count, row.pack());
    QCOMPARE(stored.count, count);
    // Three values per channel, so this also checks that no channel is lost or added by packing.
    QCOMPARE(stored.channels.size() * 3, expected.size());
    for (int i = 0; i < stored.channels.size(); ++i) {
        const ChannelAggregate& c = stored.channels.at(i);
        const double got[] = {c.min, c.max, c.mean};
        const QString where = u"channel %1"_s.arg(i);
        for (int k = 0; k < 3; ++k) {
            const double want = expected.at(i * 3 + k);
            if (std::isnan(want)) {
                QVERIFY2(std::isnan(got[k]), qPrintable(where));
            } else if (k < 2) {
                QCOMPARE(got[k], want);
            } else {
                // The mean may differ from the exact value by 1e-12 of the larger magnitude of min
                // and max; for 1e308 readings that allows about 1e296.
                const double scale = std::max(std::abs(got[0]), std::abs(got[1]));
                QVERIFY2(std::isfinite(got[k]) && std::abs(got[k] - want) <= 1e-12 * scale,
                         qPrintable(where + u": mean "_s + QString::number(got[k])));
            }
        }
    }
}

void TestHistoryRows::aggregateRowsMergeLikeOneRow()
{
    // A minute gathered in three transactions equals the minute gathered at once.
    QList<QList<double>> readings;
    for (int i = 0; i < 30; ++i)
        readings.append({50 + 10 * std::sin(i / 3.0), double(i)});
    AggregateRow whole;
    for (const auto& r : readings)
        whole.add(r);
    AggregateRow parts;
    // The split is 7 readings, a single reading, then 22, so the middle merge checks a one-reading
    // part.
    for (const auto& [first, last] : {std::pair{0, 7}, std::pair{7, 8}, std::pair{8, 30}}) {
        AggregateRow part;
        for (int i = first; i < last; ++i)
            part.add(readings.at(i));
        // Each part goes through the stored form before the next one joins it.
        parts = AggregateRow::unpack(parts.count, parts.pack());
        parts.merge(part);
    }
    QCOMPARE(parts.count, whole.count);
    for (int c = 0; c < 2; ++c) {
        // Min and max are compared at float precision because only the parts row went through the
        // stored form.
        QCOMPARE(float(parts.channels.at(c).min), float(whole.channels.at(c).min));
        QCOMPARE(float(parts.channels.at(c).max), float(whole.channels.at(c).max));
        // The mean of the merged parts must agree within 1e-5 on both channels, whose readings lie
        // near 40 to 60 and 0 to 29.
        QVERIFY(std::abs(parts.channels.at(c).mean - whole.channels.at(c).mean) < 1e-5);
    }
}

void TestHistoryRows::bucketStarts_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("start");
    // T0 lies 20 s past a minute boundary, so T0 + 5999 falls in the minute that began at T0 -
    // 20000 and T0 + 40000 starts the next.
    QTest::addRow("inside a minute") << qint64(T0 + 5'999) << MsPerMinute << qint64(T0 - 20'000);
    QTest::addRow("on the minute") << qint64(T0 + 40'000) << MsPerMinute << qint64(T0 + 40'000);
    QTest::addRow("last ms of the hour")
        << qint64(1'699'999'200'000 + MsPerHour - 1) << MsPerHour << qint64(1'699'999'200'000);
    // Starts round toward minus infinity: -1 belongs to the minute from -60000, not to the one
    // from 0 as truncating division would give.
    QTest::addRow("before 1970") << qint64(-1) << MsPerMinute << qint64(-60'000);
    QTest::addRow("before 1970, on the minute")
        << qint64(-60'000) << MsPerMinute << qint64(-60'000);
    // A length of 0 leaves the time as it is, so each full-rate reading is its own bucket.
    QTest::addRow("single readings") << qint64(T0 + 7) << qint64(0) << qint64(T0 + 7);
}

void TestHistoryRows::bucketStarts()
{
    QFETCH(qint64, time);
    QFETCH(qint64, length);
    QFETCH(qint64, start);
    QCOMPARE(bucketStart(time, length), start);
}

void TestHistoryRows::tierOfRange_data()
{
    QTest::addColumn<qint64>("ago"); // how far back the range starts
    QTest::addColumn<HistoryTier>("tier");
    QTest::addRow("15 min") << 15 * MsPerMinute << HistoryTier::Full;
    QTest::addRow("exactly 24 h") << MsPerDay << HistoryTier::Full;
    QTest::addRow("24 h and 1 ms") << MsPerDay + 1 << HistoryTier::Minute;
    QTest::addRow("7 days") << 7 * MsPerDay << HistoryTier::Minute;
    QTest::addRow("exactly 30 days") << 30 * MsPerDay << HistoryTier::Minute;
    QTest::addRow("30 days and 1 ms") << 30 * MsPerDay + 1 << HistoryTier::Hour;
    QTest::addRow("1 year") << 365 * MsPerDay << HistoryTier::Hour;
}

void TestHistoryRows::tierOfRange()
{
    QFETCH(qint64, ago);
    QFETCH(HistoryTier, tier);
    // The range always ends at T0, so "ago" is also its length; each limit is inclusive, as the
    // exact and plus-1-ms rows check.
    QCOMPARE(tierFor(T0 - ago, T0), tier);
}

void TestHistoryRows::buckets_data()
{
    QTest::addColumn<QList<HistoryRow>>("rows");
    QTest::addColumn<HistoryTier>("tier");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("maxBuckets");
    QTest::addColumn<qint64>("bucketMs");
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<QString>("expected");

    // Readings every 2 s: 10 s in 5 buckets of 2 s, one reading each.
    QList<HistoryRow> every2s;
    for (int i = 0; i < 5; ++i)
        every2s.append(reading(T0 + i * 2000, 10 + i));
    // 10000 ms over 5 buckets gives 2000 ms each, one reading per bucket.
    QTest::addRow("one reading per bucket")
        << every2s << HistoryTier::Full << T0 << T0 + 9'999 << 5 << qint64(2000) << qint64(6000)
        << u"1:10..10~10 1:11..11~11 1:12..12~12 1:13..13~13 1:14..14~14"_s;

    // 10000 / 3 rounds up to 3334 ms, so buckets start at T0, T0 + 3334 and T0 + 6668, taking
    // readings 0 and 2000, 4000 and 6000, then 8000.
    QTest::addRow("two readings per bucket, band and mean")
        << every2s << HistoryTier::Full << T0 << T0 + 9'999 << 3 << qint64(3334) << qint64(6000)
        << u"2:10..11~10.5 2:12..13~12.5 1:14..14~14"_s;

    // More buckets than readings: empty buckets between are no gap.
    QTest::addRow("finer buckets than readings")
        << every2s.mid(0, 3) << HistoryTier::Full << T0 << T0 + 5'999 << 6 << qint64(1000)
        << qint64(6000) << u"1:10..10~10 . 1:11..11~11 . 1:12..12~12 ."_s;

    // The source was silent for 20 s: the reading after it starts a new line.
    QList<HistoryRow> silent{reading(T0, 1), reading(T0 + 2000, 2), reading(T0 + 4000, 3),
                             reading(T0 + 24'000, 4), reading(T0 + 26'000, 5)};
    // 30000 ms over 15 buckets is 2000 ms each; the 20 s silence from T0 + 4000 to T0 + 24000
    // exceeds the 6000 ms gap, so bucket 12 is flagged.
    QTest::addRow("silence is a gap")
        << silent << HistoryTier::Full << T0 << T0 + 29'999 << 15 << qint64(2000) << qint64(6000)
        << u"1:1..1~1 1:2..2~2 1:3..3~3 . . . . . . . . . |1:4..4~4 1:5..5~5 ."_s;

    // A peak inside a wide bucket stays in its band.
    QList<HistoryRow> peak;
    for (int i = 0; i < 100; ++i)
        peak.append(reading(T0 + i * 2000, i == 37 ? 95 : 40));
    // 200000 / 4 gives 50000 ms buckets of 25 readings; bucket 1 holds reading 37, so its mean is
    // (24 * 40 + 95) / 25 = 42.2.
    QTest::addRow("a short peak inside a wide range")
        << peak << HistoryTier::Full << T0 << T0 + 199'999 << 4 << qint64(50'000) << qint64(6000)
        << u"25:40..40~40 25:40..95~42.2 25:40..40~40 25:40..40~40"_s;

    // Minute rows: each counts at the middle of its minute; a row that
    // starts before the range still belongs to its first bucket.
    const qint64 m0 = bucketStart(T0, MsPerMinute);
    // Fields are start, count, min, max, mean; m0 is T0 - 20000, so the rows' middles fall at T0 +
    // 10000, T0 + 70000, T0 + 130000 and T0 + 370000.
    QList<HistoryRow> minutes{{m0, 30, 1, 3, 2},
                              {m0 + MsPerMinute, 30, 0, 10, 4},
                              {m0 + 2 * MsPerMinute, 10, 5, 6, 5.5},
                              {m0 + 6 * MsPerMinute, 30, 7, 7, 7}};
    // Two-minute buckets from T0 put the first two rows together, with mean (30 * 2 + 30 * 4) / 60
    // = 3; the four-minute silence before the last row exceeds the three-minute gap.
    QTest::addRow("minute rows, weighted mean, missing minutes")
        << minutes << HistoryTier::Minute << T0 << T0 + 8 * MsPerMinute - 1 << 4
        << qint64(2 * MsPerMinute) << qint64(3 * MsPerMinute)
        << u"60:0..10~3 10:5..6~5.5 . |30:7..7~7"_s;
    // 1000 buckets over two minutes would be 120 ms wide, but bucketMs stays one minute, giving
    // two buckets.
    QTest::addRow("buckets never finer than the rows")
        << minutes.mid(0, 2) << HistoryTier::Minute << m0 << m0 + 2 * MsPerMinute - 1 << 1000
        << MsPerMinute << qint64(3 * MsPerMinute) << u"30:1..3~2 30:0..10~4"_s;

    QTest::addRow("means of the largest doubles of both signs")
        << QList<HistoryRow>{reading(T0, -1e308), reading(T0 + 2000, 1e308)} << HistoryTier::Full
        << T0 << T0 + 3'999 << 1 << qint64(4000) << qint64(6000) << u"2:-1e+308..1e+308~0"_s;

    // Three hours in one-hour buckets gives three empty ones; the gap length is not checked when
    // there are no rows.
    QTest::addRow("nothing recorded")
        << QList<HistoryRow>{} << HistoryTier::Hour << T0 << T0 + 3 * MsPerHour - 1 << 100
        << MsPerHour << qint64(2 * MsPerHour) << u". . ."_s;
    // A range that ends before it starts yields no buckets and a bucket length of 0.
    QTest::addRow("range ends before it starts")
        << every2s << HistoryTier::Full << T0 << T0 - 1 << 10 << qint64(0) << qint64(0) << u""_s;
}

void TestHistoryRows::buckets()
{
    QFETCH(QList<HistoryRow>, rows);
    QFETCH(HistoryTier, tier);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, maxBuckets);
    QFETCH(qint64, bucketMs);
    QFETCH(qint64, gapMs);
    QFETCH(QString, expected);

    const HistoryRange range = bucketRows(rows, tier, from, to, maxBuckets);
    QCOMPARE(picture(range), expected);
    // Bucketing may use fewer buckets than asked for, as the minute-row cases do, but never more.
    QVERIFY(range.buckets.size() <= maxBuckets);
    QCOMPARE(range.bucketMs, bucketMs);
    // With no rows or an empty range there is nothing to derive a gap from, so gapMs is only
    // checked otherwise.
    if (!rows.isEmpty() && to >= from)
        QCOMPARE(range.gapMs, gapMs);
    // Buckets sit end to end from the range's start, not from the start of a row that began
    // earlier.
    for (qsizetype i = 0; i < range.buckets.size(); ++i)
        QCOMPARE(range.buckets.at(i).startMs, from + i * range.bucketMs);
}

KVR_TEST_GUILESS_MAIN(TestHistoryRows)
#include "tst_historyrows.moc"
