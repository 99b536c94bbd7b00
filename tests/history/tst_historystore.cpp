// The history file itself, on a real SQLite file in a temporary folder:
// which series a reading joins, the three tiers and their pruning at the
// exact boundaries, the tier and buckets a read takes, and what the store
// says about a file it cannot use.
#include "basetime.h"
#include "history/historyrows.h"
#include "history/historystore.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Logger = u"http://127.0.0.1:1987"_s;
const QString OtherLogger = u"http://127.0.0.1:1988"_s;

const ChannelKey Vorlauf{1, u"Vorlauf"_s, u"°C"_s};
const ChannelKey Ruecklauf{2, u"Ruecklauf"_s, u"°C"_s};

struct Store
{
    Store()
        : store(dir.filePath(u"verlauf.sqlite"_s))
    {}
    QTemporaryDir dir;
    HistoryStore store;
};

qint64 setOf(HistoryStore& store, const SeriesSetKey& key)
{
    qint64 id = -1;
    const StoreProblem p = store.setId(key, id);
    if (p)
        qWarning() << "setId:" << p.detail;
    return id;
}

qint64 seriesOf(HistoryStore& store, const QString& source, const ChannelKey& channel)
{
    return store.findSeries(source, channel).value_or(-1);
}

QList<double> means(const QList<HistoryRow>& rows)
{
    QList<double> result;
    for (const HistoryRow& r : rows)
        result.append(r.mean);
    return result;
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seriesIdentity_data();
    void seriesIdentity();
    void seriesListing();
    void tiersGatherReadings();
    void repeatedReadings_data();
    void repeatedReadings();
    void plantsAtOneAddress();
    void readingsBeyondFloats_data();
    void readingsBeyondFloats();
    void pruningAtBoundaries_data();
    void pruningAtBoundaries();
    void readTakesFinestTier_data();
    void readTakesFinestTier();
    void unusableFiles_data();
    void unusableFiles();
    void damagedPages();
    void cleanupTestCase() { m_year.reset(); }

private:
    // 400 days of readings, shared by the rows of readTakesFinestTier.
    std::unique_ptr<Store> m_year;
    QList<qint64> m_yearTimes;
};

void TestHistoryStore::seriesIdentity_data()
{
    QTest::addColumn<SeriesSetKey>("second");
    QTest::addColumn<bool>("sameSet");
    QTest::addColumn<QList<double>>("vorlauf"); // what the Vorlauf series holds afterwards

    const SeriesSetKey first{Logger, {Vorlauf, Ruecklauf}};
    const QList<double> alone{40, 41};
    QTest::addRow("same project again") << first << true << QList<double>{40, 41, 50};
    QTest::addRow("another logger")
        << SeriesSetKey{OtherLogger, {Vorlauf, Ruecklauf}} << false << alone;
    QTest::addRow("channel renamed")
        << SeriesSetKey{Logger, {{1, u"Vorlauf HK1"_s, u"°C"_s}, Ruecklauf}} << false << alone;
    QTest::addRow("unit changed") << SeriesSetKey{Logger, {{1, u"Vorlauf"_s, u"K"_s}, Ruecklauf}}
                                  << false << alone;
    QTest::addRow("channel number moved")
        << SeriesSetKey{Logger, {{3, u"Vorlauf"_s, u"°C"_s}, Ruecklauf}} << false << alone;
    QTest::addRow("project with one more channel")
        << SeriesSetKey{Logger, {Vorlauf, Ruecklauf, {3, u"Kessel"_s, u"°C"_s}}} << false
        << QList<double>{40, 41, 50};
    QTest::addRow("channels shown in another order")
        << SeriesSetKey{Logger, {Ruecklauf, Vorlauf}} << false << QList<double>{40, 41, 60};
}

void TestHistoryStore::seriesIdentity()
{
    QFETCH(SeriesSetKey, second);
    QFETCH(bool, sameSet);
    QFETCH(QList<double>, vorlauf);

    Store s;
    QVERIFY(!s.store.open());
    const qint64 a = setOf(s.store, {Logger, {Vorlauf, Ruecklauf}});
    QVERIFY(a > 0);
    QVERIFY(!s.store.write(a, {{T0, {40, 30}}, {T0 + 2000, {41, 30}}}, T0 + 2000));

    const qint64 b = setOf(s.store, second);
    QVERIFY(b > 0);
    QCOMPARE(b == a, sameSet);
    QVERIFY(!s.store.write(b, {{T0 + 4000, {50, 60, 70}}}, T0 + 4000));

    const qint64 id = seriesOf(s.store, Logger, Vorlauf);
    QCOMPARE(means(s.store.rows(id, HistoryTier::Full, T0, T0 + 10'000)), vorlauf);
    // The minute and hour rows of both sets hold the same readings.
    for (const HistoryTier tier : {HistoryTier::Minute, HistoryTier::Hour}) {
        int count = 0;
        for (const HistoryRow& row : s.store.rows(id, tier, T0 - MsPerHour, T0 + 10'000))
            count += row.count;
        QCOMPARE(count, vorlauf.size());
    }

    // The second set's first channel holds its first value, in whichever series.
    const qint64 other = seriesOf(s.store, second.source, second.channels.first());
    QVERIFY(means(s.store.rows(other, HistoryTier::Full, T0, T0 + 10'000)).contains(50));
}

void TestHistoryStore::seriesListing()
{
    Store s;
    QVERIFY(!s.store.open());
    const qint64 a = setOf(s.store, {Logger, {Vorlauf}});
    QVERIFY(!s.store.write(a, {{T0, {40}}}, T0));
    const qint64 b = setOf(s.store, {Logger, {{1, u"Vorlauf"_s, u"K"_s}}});
    QVERIFY(!s.store.write(b, {{T0 + 3 * MsPerHour, {313}}}, T0 + 3 * MsPerHour));
    const qint64 c = setOf(s.store, {OtherLogger, {Vorlauf}});
    QVERIFY(!s.store.write(c, {{T0 + 6 * MsPerHour, {20}}}, T0 + 6 * MsPerHour));
    setOf(s.store, {Logger, {{1, u"nie gelesen"_s, u""_s}}});

    const QList<SeriesInfo> list = s.store.series(Logger, 1);
    QCOMPARE(list.size(), 2); // not the other logger's, not the one without readings
    QCOMPARE(list.at(0).channel, (ChannelKey{1, u"Vorlauf"_s, u"K"_s}));
    QCOMPARE(list.at(1).channel, Vorlauf);
    QCOMPARE(list.at(1).firstMs, bucketStart(T0, MsPerHour));
    QCOMPARE(list.at(1).lastMs, bucketStart(T0, MsPerHour) + MsPerHour);
    QCOMPARE(list.at(0).id, seriesOf(s.store, Logger, list.at(0).channel));
    QVERIFY(s.store.series(Logger, 2).isEmpty());
}

void TestHistoryStore::tiersGatherReadings()
{
    Store s;
    QVERIFY(!s.store.open());
    const qint64 set = setOf(s.store, {Logger, {Vorlauf, Ruecklauf}});
    // Two hours at 2 s: Vorlauf climbs from 0 by 1 per reading, Ruecklauf
    // stays at 30. Seven replies per transaction, so minute rows are merged
    // across transactions as well as within one.
    const qint64 start = bucketStart(T0, MsPerHour);
    const int n = 2 * 1800;
    QList<HistoryReading> batch;
    for (int i = 0; i < n; ++i) {
        const qint64 t = start + i * 2000;
        batch.append({t, {double(i), 30}});
        if (batch.size() == 7 || i == n - 1) {
            QVERIFY(!s.store.write(set, batch, t));
            batch.clear();
        }
    }
    QCOMPARE(s.store.rowCount(HistoryTier::Full), n);
    QCOMPARE(s.store.rowCount(HistoryTier::Minute), 120);
    QCOMPARE(s.store.rowCount(HistoryTier::Hour), 2);

    const qint64 vorlauf = seriesOf(s.store, Logger, Vorlauf);
    const QList<HistoryRow> minutes =
        s.store.rows(vorlauf, HistoryTier::Minute, start, start + 2 * MsPerHour);
    QCOMPARE(minutes.size(), 120);
    QCOMPARE(minutes.at(1).timeMs, start + MsPerMinute);
    QCOMPARE(minutes.at(1).count, 30);
    QCOMPARE(minutes.at(1).min, 30.0);
    QCOMPARE(minutes.at(1).max, 59.0);
    QCOMPARE(minutes.at(1).mean, 44.5);
    const QList<HistoryRow> hours =
        s.store.rows(vorlauf, HistoryTier::Hour, start, start + 2 * MsPerHour);
    QCOMPARE(hours.size(), 2);
    QCOMPARE(hours.at(1).count, 1800);
    QCOMPARE(hours.at(1).min, 1800.0);
    QCOMPARE(hours.at(1).max, 3599.0);
    QVERIFY(std::abs(hours.at(1).mean - 2699.5) < 0.01);
    const qint64 ruecklauf = seriesOf(s.store, Logger, Ruecklauf);
    const QList<HistoryRow> flat =
        s.store.rows(ruecklauf, HistoryTier::Hour, start, start + 2 * MsPerHour);
    QCOMPARE(flat.size(), 2);
    QCOMPARE(flat.at(0).min, 30.0);
    QCOMPARE(flat.at(0).max, 30.0);
    QCOMPARE(flat.at(0).mean, 30.0);
}

void TestHistoryStore::repeatedReadings_data()
{
    QTest::addColumn<qint64>("ago");   // the reading's age at the first write
    QTest::addColumn<int>("fullRate"); // rows it has at full rate
    QTest::addRow("within the day") << qint64(0) << 1;
    QTest::addRow("two days old") << 2 * MsPerDay << 0;
    QTest::addRow("29 days old") << 29 * MsPerDay << 0;
}

void TestHistoryStore::repeatedReadings()
{
    QFETCH(qint64, ago);
    QFETCH(int, fullRate);

    Store s;
    QVERIFY(!s.store.open());
    const qint64 set = setOf(s.store, {Logger, {Vorlauf}});
    const qint64 vorlauf = seriesOf(s.store, Logger, Vorlauf);
    const qint64 t = T0 - ago;
    const qint64 minute = bucketStart(t, MsPerMinute);
    const qint64 hour = bucketStart(t, MsPerHour);
    const auto counts = [&] {
        QList<int> result;
        for (const auto& [tier, start] :
             {std::pair{HistoryTier::Full, t}, std::pair{HistoryTier::Minute, minute},
              std::pair{HistoryTier::Hour, hour}}) {
            int n = 0;
            for (const HistoryRow& row : s.store.rows(vorlauf, tier, start, t))
                n += row.count;
            result.append(n);
        }
        return result;
    };

    // A logger that has no new reading yet answers with the same time
    // stamp, poll after poll, while the clock goes on.
    for (int i = 0; i < 28; ++i)
        QVERIFY(!s.store.write(set, {{t, {40}}}, T0 + i * 2000));
    QCOMPARE(counts(), (QList<int>{fullRate, 1, 1}));
    QCOMPARE(means(s.store.rows(vorlauf, HistoryTier::Minute, minute, minute)), QList<double>{40});

    // An older reading after it (a logger's clock set back) is not recorded.
    QVERIFY(!s.store.write(set, {{t - 1000, {7}}}, T0 + 60'000));
    QCOMPARE(counts(), (QList<int>{fullRate, 1, 1}));
    QCOMPARE(s.store.newestTime(set), std::optional<qint64>(t));

    // The newest time stays when the full-rate rows are long gone, and is
    // the file's newest over all sets.
    QVERIFY(!s.store.write(set, {}, T0 + 3 * MsPerDay));
    QCOMPARE(s.store.rowCount(HistoryTier::Full), 0);
    QVERIFY(!s.store.write(set, {{t, {40}}}, T0 + 3 * MsPerDay));
    QCOMPARE(counts().mid(1), (QList<int>{ago + 3 * MsPerDay <= MinuteRowsKeptMs ? 1 : 0, 1}));
    QCOMPARE(s.store.newestTime(set), std::optional<qint64>(t));
    const qint64 other = setOf(s.store, {OtherLogger, {Vorlauf}});
    QCOMPARE(s.store.newestTime(other), std::nullopt);
    QCOMPARE(s.store.newestTime(), std::optional<qint64>(t));
    QVERIFY(!s.store.write(other, {{T0 + 3 * MsPerDay - 5, {1}}}, T0 + 3 * MsPerDay));
    QCOMPARE(s.store.newestTime(), std::optional<qint64>(T0 + 3 * MsPerDay - 5));
    QCOMPARE(s.store.newestTime(set), std::optional<qint64>(t));
}

// Loggers on their own hotspot answer at one address: the plant tells their
// series apart, and each goes on with its own when it answers again.
void TestHistoryStore::plantsAtOneAddress()
{
    Store s;
    QVERIFY(!s.store.open());
    const QString keller = plantIdentity(u"Keller"_s, u"KVR-4"_s);
    const QString halle = plantIdentity(u"Halle"_s, u"KVR-4"_s);
    const qint64 a = setOf(s.store, {Logger, {Vorlauf}, keller});
    QVERIFY(!s.store.write(a, {{T0, {40}}}, T0));
    const qint64 b = setOf(s.store, {Logger, {Vorlauf}, halle});
    QVERIFY(b != a);
    QVERIFY(!s.store.write(b, {{T0 + 2000, {60}}}, T0 + 2000));
    QCOMPARE(setOf(s.store, {Logger, {Vorlauf}, keller}), a);
    QVERIFY(!s.store.write(a, {{T0 + 4000, {41}}}, T0 + 4000));

    const qint64 kellerSeries = s.store.findSeries(Logger, Vorlauf, keller).value_or(-1);
    const qint64 halleSeries = s.store.findSeries(Logger, Vorlauf, halle).value_or(-1);
    QVERIFY(kellerSeries > 0 && halleSeries > 0 && kellerSeries != halleSeries);
    QCOMPARE(means(s.store.rows(kellerSeries, HistoryTier::Full, T0, T0 + 10'000)),
             (QList<double>{40, 41}));
    QCOMPARE(means(s.store.rows(halleSeries, HistoryTier::Full, T0, T0 + 10'000)),
             QList<double>{60});
    for (const auto& [plant, id] :
         {std::pair{keller, kellerSeries}, std::pair{halle, halleSeries}}) {
        const QList<SeriesInfo> list = s.store.series(Logger, Vorlauf.channel, plant);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).id, id);
    }
    // Neither plant's series belongs to a third one, nor to none.
    QCOMPARE(s.store.findSeries(Logger, Vorlauf, plantIdentity(u"Dach"_s, u"KVR-4"_s)),
             std::nullopt);
    QVERIFY(s.store.series(Logger, Vorlauf.channel).isEmpty());
}

void TestHistoryStore::readingsBeyondFloats_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("mean");
    QTest::addRow("beyond a float") << QList<double>{1e39, 3.5e38} << 3.5e38 << 1e39 << 6.75e38;
    QTest::addRow("largest doubles of both signs")
        << QList<double>{-1e308, 1e308} << -1e308 << 1e308 << 0.0;
    QTest::addRow("all four") << QList<double>{1e39, 3.5e38, -1e308, 1e308} << -1e308 << 1e308
                              << 3.375e38;
    QTest::addRow("the largest double twice")
        << QList<double>{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()}
        << std::numeric_limits<double>::max() << std::numeric_limits<double>::max()
        << std::numeric_limits<double>::max();
}

// Each reading in a transaction of its own, so the rows are merged through
// their stored form, and both readings fall into one minute and one hour.
void TestHistoryStore::readingsBeyondFloats()
{
    QFETCH(QList<double>, values);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, mean);

    Store s;
    QVERIFY(!s.store.open());
    const qint64 set = setOf(s.store, {Logger, {Vorlauf}});
    const qint64 vorlauf = seriesOf(s.store, Logger, Vorlauf);
    const qint64 minute = bucketStart(T0, MsPerMinute);
    for (int i = 0; i < values.size(); ++i)
        QVERIFY(!s.store.write(set, {{minute + i * 1000, {values.at(i)}}}, minute + i * 1000));

    // As exact as doubles of the readings' magnitude can be: a mean of 1e39
    // beside 1e308 is lost in the rounding.
    const double scale = std::max(std::abs(min), std::abs(max));
    const auto same = [scale](double got, double want) {
        return std::isfinite(got) && std::abs(got - want) <= 1e-12 * scale;
    };
    for (const auto& [tier, start] : {std::pair{HistoryTier::Minute, minute},
                                      std::pair{HistoryTier::Hour, bucketStart(T0, MsPerHour)}}) {
        const QList<HistoryRow> rows = s.store.rows(vorlauf, tier, start, start);
        QCOMPARE(rows.size(), 1);
        const HistoryRow& row = rows.first();
        QCOMPARE(row.count, values.size());
        QVERIFY2(same(row.min, min), qPrintable(QString::number(row.min)));
        QVERIFY2(same(row.max, max), qPrintable(QString::number(row.max)));
        QVERIFY2(same(row.mean, mean), qPrintable(QString::number(row.mean)));
    }
    // A chart of two days, read from the minute rows, draws the minute.
    const qint64 now = minute + MsPerHour;
    const HistoryRange range = s.store.read(vorlauf, now - 2 * MsPerDay, now, 300, now);
    QCOMPARE(range.tier, HistoryTier::Minute);
    const auto drawn = std::find_if(range.buckets.begin(), range.buckets.end(),
                                    [](const HistoryBucket& b) { return b.count > 0; });
    QVERIFY(drawn != range.buckets.end());
    QVERIFY(std::isfinite(drawn->min) && std::isfinite(drawn->max) && std::isfinite(drawn->mean));
    QVERIFY(same(drawn->mean, mean));
}

void TestHistoryStore::pruningAtBoundaries_data()
{
    QTest::addColumn<HistoryTier>("tier");
    QTest::addColumn<qint64>("kept");
    QTest::addRow("full rate") << HistoryTier::Full << FullRateKeptMs;
    QTest::addRow("minute rows") << HistoryTier::Minute << MinuteRowsKeptMs;
    QTest::addRow("hour rows") << HistoryTier::Hour << HourRowsKeptMs;
}

void TestHistoryStore::pruningAtBoundaries()
{
    QFETCH(HistoryTier, tier);
    QFETCH(qint64, kept);

    Store s;
    QVERIFY(!s.store.open());
    const qint64 set = setOf(s.store, {Logger, {Vorlauf}});
    const qint64 vorlauf = seriesOf(s.store, Logger, Vorlauf);
    // A reading at the very start of an hour: its minute and hour rows start with it.
    const qint64 t = bucketStart(T0, MsPerHour);
    QVERIFY(!s.store.write(set, {{t, {40}}}, t));
    const auto present = [&] {
        return s.store.rows(vorlauf, tier, t, t).size();
    };
    QCOMPARE(present(), 1);

    // Each later reply prunes by its own clock: at exactly the kept span
    // the row stays, one millisecond later it goes. Other tiers keep theirs.
    const qint64 atBoundary = t + kept;
    QVERIFY(!s.store.write(set, {{atBoundary, {41}}}, atBoundary));
    QCOMPARE(present(), 1);
    QVERIFY(!s.store.write(set, {{atBoundary + 1, {42}}}, atBoundary + 1));
    QCOMPARE(present(), 0);
    if (tier != HistoryTier::Hour)
        QCOMPARE(s.store.rows(vorlauf, HistoryTier::Hour, t, t).size(), 1);
}

void TestHistoryStore::readTakesFinestTier_data()
{
    QTest::addColumn<qint64>("ago");
    QTest::addColumn<HistoryTier>("tier");
    QTest::addColumn<qint64>("bucketMs");
    QTest::addColumn<bool>("peakShown");

    QTest::addRow("15 min") << 15 * MsPerMinute << HistoryTier::Full << qint64(3000) << false;
    QTest::addRow("24 h") << MsPerDay << HistoryTier::Full << qint64(288'000) << false;
    QTest::addRow("7 days") << 7 * MsPerDay << HistoryTier::Minute << qint64(2'016'000) << false;
    QTest::addRow("30 days") << 30 * MsPerDay << HistoryTier::Minute << qint64(8'640'000) << false;
    QTest::addRow("30 days and an hour")
        << 30 * MsPerDay + MsPerHour << HistoryTier::Hour << qint64(8'652'000) << false;
    QTest::addRow("1 year") << 365 * MsPerDay << HistoryTier::Hour << qint64(105'120'000) << true;
    QTest::addRow("2 years, recorded for 400 days")
        << 731 * MsPerDay << HistoryTier::Hour << qint64(210'528'000) << true;
}

void TestHistoryStore::readTakesFinestTier()
{
    QFETCH(qint64, ago);
    QFETCH(HistoryTier, tier);
    QFETCH(qint64, bucketMs);
    QFETCH(bool, peakShown);

    // 400 days of a reading every 30 minutes, a day per transaction with the
    // clock at its end (so every tier prunes as it goes), and one peak of
    // 1000 two hundred days back.
    constexpr qint64 Step = 30 * MsPerMinute;
    const qint64 now = bucketStart(T0, MsPerDay);
    const qint64 first = now - 400 * MsPerDay;
    const qint64 peak = now - 200 * MsPerDay + 5 * Step;
    if (!m_year) {
        m_year = std::make_unique<Store>();
        QVERIFY(!m_year->store.open());
        const qint64 set = setOf(m_year->store, {Logger, {Vorlauf}});
        for (qint64 day = first; day < now; day += MsPerDay) {
            QList<HistoryReading> readings;
            for (qint64 t = day + Step; t <= day + MsPerDay; t += Step) {
                readings.append(
                    HistoryReading{t, {t == peak ? 1000.0 : 40.0 + double(t % MsPerDay) / Step}});
                m_yearTimes.append(t);
            }
            QVERIFY(!m_year->store.write(set, readings, day + MsPerDay));
        }
    }
    HistoryStore& store = m_year->store;
    const qint64 vorlauf = seriesOf(store, Logger, Vorlauf);

    // A chart of 300 pixel columns over the range up to the clock.
    const int maxBuckets = 300;
    const qint64 from = now - ago;
    const qint64 to = now - 1;
    const HistoryRange range = store.read(vorlauf, from, to, maxBuckets, now);
    QVERIFY(!store.readProblem());
    QCOMPARE(range.tier, tier);
    QCOMPARE(range.bucketMs, bucketMs);
    QVERIFY(range.buckets.size() <= maxBuckets);

    // Every reading since `from` is counted once, whichever tier holds it; a
    // minute or hour row that starts before `from` counts whole.
    const qint64 counted = bucketStart(from, tierBucketMs(tier));
    const qint64 expected = std::count_if(m_yearTimes.begin(), m_yearTimes.end(),
                                          [&](qint64 t) { return t >= counted && t <= to; });
    qint64 total = 0;
    double highest = 0;
    for (const HistoryBucket& b : range.buckets) {
        total += b.count;
        if (b.count > 0)
            highest = std::max(highest, b.max);
    }
    QCOMPARE(total, expected);
    QCOMPARE(highest == 1000.0, peakShown);
    // Readings every 30 minutes leave no gaps anywhere.
    QVERIFY(std::none_of(range.buckets.begin(), range.buckets.end(),
                         [](const HistoryBucket& b) { return b.gapBefore; }));
}

void TestHistoryStore::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: a folder where the file belongs
    QTest::addColumn<StoreProblem::Kind>("kind");

    QByteArray garbage(8192, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);
    QTest::addRow("garbage") << garbage << StoreProblem::Kind::Damaged;
    QTest::addRow("a folder") << QByteArray() << StoreProblem::Kind::CannotOpen;
    QTest::addRow("newer program") << "user_version 4"_ba << StoreProblem::Kind::UnknownFormat;
}

void TestHistoryStore::unusableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(StoreProblem::Kind, kind);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"verlauf.sqlite"_s);
    if (content.isEmpty()) {
        QVERIFY(QDir(dir.path()).mkdir(u"verlauf.sqlite"_s));
    } else if (content.startsWith("user_version")) {
        auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"newer"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(u"PRAGMA user_version=4"_s));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"newer"_s);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QByteArray before = QFileInfo(path).isFile() ? [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }()
                                                       : QByteArray();

    HistoryStore store(path);
    const StoreProblem problem = store.open();
    QCOMPARE(problem.kind, kind);
    QVERIFY(!store.isOpen());
    // The store itself changes nothing; moving a damaged file aside is the recorder's call.
    if (!before.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

// Pages in the middle of the file overwritten, the header and the schema on
// the first page intact: the file still opens, and the check, a read and a
// write each say that it is damaged.
void TestHistoryStore::damagedPages()
{
    Store s;
    QVERIFY(!s.store.open());
    SeriesSetKey key{Logger, {}};
    for (int k = 1; k <= 32; ++k)
        key.channels.append({k, u"Kanal %1"_s.arg(k), u"°C"_s});
    const qint64 set = setOf(s.store, key);
    QList<HistoryReading> readings;
    for (int i = 0; i < 2000; ++i)
        readings.append({T0 + i * 2000, QList<double>(32, 40.0 + i)});
    QVERIFY(!s.store.write(set, readings, T0 + 2000 * 2000));
    QVERIFY(!s.store.check());
    s.store.close(); // everything checkpointed into the file

    const QString path = s.store.path();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        QVERIFY(pages > 40);
        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919 + 13) % 251);
        for (qint64 page = pages / 4; page < pages * 3 / 4; ++page) {
            QVERIFY(file.seek(page * 4096));
            QCOMPARE(file.write(garbage), garbage.size());
        }
    }

    QVERIFY(!s.store.open());
    const StoreProblem checked = s.store.check();
    QCOMPARE(checked.kind, StoreProblem::Kind::Damaged);
    QVERIFY(!checked.detail.isEmpty());

    const qint64 vorlauf = seriesOf(s.store, Logger, key.channels.first());
    QVERIFY(vorlauf > 0);
    QVERIFY(s.store.rows(vorlauf, HistoryTier::Full, T0, T0 + 2000 * 2000).isEmpty());
    QCOMPARE(s.store.readProblem().kind, StoreProblem::Kind::Damaged);
    const HistoryRange range = s.store.read(vorlauf, T0, T0 + 2000 * 2000, 100, T0 + 2000 * 2000);
    QCOMPARE(s.store.readProblem().kind, StoreProblem::Kind::Damaged);
    QVERIFY(std::all_of(range.buckets.begin(), range.buckets.end(),
                        [](const HistoryBucket& b) { return b.count == 0; }));

    // The clock a day on: pruning walks through the damaged rows.
    const qint64 later = T0 + 2000 * 2000 + MsPerDay;
    QCOMPARE(s.store.write(set, {{later, QList<double>(32, 1.0)}}, later).kind,
             StoreProblem::Kind::Damaged);
}

KVR_TEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
