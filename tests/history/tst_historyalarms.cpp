// The periods a channel was beyond a limit, in a real SQLite file: read back
// for a range by series and plant, one open period per series, pruned with
// the hour rows, ended at its run's last reading when a run left one open,
// and recorded by the recorder after the readings that raised and ended it,
// on the readings' own time line.
#include "basetime.h"
#include "history/historyrecorder.h"
#include "history/historyrows.h"
#include "history/historystore.h"
#include "testmain.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString AlarmLogger = u"http://127.0.0.1:1987"_s;
const ChannelKey AlarmVorlauf{1, u"Vorlauf"_s, u"°C"_s};
const ChannelKey AlarmRuecklauf{2, u"Ruecklauf"_s, u"°C"_s};
const QString AlarmKeller = plantIdentity(u"Keller"_s, u"KVR-4"_s);
const QString AlarmHalle = plantIdentity(u"Halle"_s, u"KVR-4"_s);

// One start or end of an alarm, seconds from T0.
struct AlarmEvent
{
    bool halle = false; // else Keller
    int position = 0;   // in the set: 0 Vorlauf, 1 Ruecklauf
    int atS = 0;
    bool start = true;
};

AlarmPeriod period(int startS, std::optional<int> endS = std::nullopt)
{
    return {T0 + startS * 1000LL,
            endS ? std::optional<qint64>(T0 + *endS * 1000LL) : std::optional<qint64>()};
}

QString describe(const QList<AlarmPeriod>& periods)
{
    QStringList parts;
    for (const AlarmPeriod& p : periods)
        parts.append(u"[%1, %2)"_s.arg((p.startMs - T0) / 1000)
                         .arg(p.endMs ? QString::number((*p.endMs - T0) / 1000) : u"offen"_s));
    return parts.join(u' ');
}

// A file with both plants' sets, each holding readings over [0, 100] s.
struct AlarmFile
{
    AlarmFile()
        : path(dir.filePath(u"verlauf.sqlite"_s))
        , store(path)
    {
        ok = !store.open() &&
             !store.setId({AlarmLogger, {AlarmVorlauf, AlarmRuecklauf}, AlarmKeller}, keller) &&
             !store.setId({AlarmLogger, {AlarmVorlauf, AlarmRuecklauf}, AlarmHalle}, halle) &&
             !store.write(keller, {{T0, {40, 30}}, {T0 + 100'000, {41, 31}}}, T0 + 100'000) &&
             !store.write(halle, {{T0, {50, 35}}, {T0 + 100'000, {51, 36}}}, T0 + 100'000);
    }

    qint64 series(bool inHalle, int position)
    {
        const ChannelKey& channel = position == 0 ? AlarmVorlauf : AlarmRuecklauf;
        return store.findSeries(AlarmLogger, channel, inHalle ? AlarmHalle : AlarmKeller)
            .value_or(-1);
    }

    QTemporaryDir dir;
    QString path;
    HistoryStore store;
    qint64 keller = -1;
    qint64 halle = -1;
    bool ok = false;
};

// A recorder on a file of its own, its clocks in the test's hand (the
// logger's and the computer's agree unless a reply says otherwise).
struct AlarmRecorder
{
    AlarmRecorder()
        : path(dir.filePath(u"verlauf.sqlite"_s))
    {
        start();
    }

    void start()
    {
        recorder.reset();
        recorder = std::make_unique<HistoryRecorder>(
            path, HistoryRecorder::Options{100, 60'000, [this] { return now.load(); },
                                           [this] {
                                               return monotonic.load();
                                           }});
        recorder->setSeries({AlarmLogger, {AlarmVorlauf, AlarmRuecklauf}});
    }

    // A reply 2 s after the last, its stamp `offset` from this computer's
    // clock (nothing: none).
    void reply(std::optional<qint64> offset, double value)
    {
        now += 2000;
        monotonic += 2000;
        recorder->record(offset ? std::optional<qint64>(now + *offset) : std::nullopt, {value, 30});
    }

    // What the file holds for Vorlauf: reading times and periods.
    QList<qint64> readings()
    {
        recorder->flush();
        HistoryStore store(path);
        if (store.open(HistoryStore::Access::ReadOnly))
            return {};
        QList<qint64> times;
        for (const HistoryRow& row : store.rows(store.findSeries(AlarmLogger, AlarmVorlauf).value(),
                                                HistoryTier::Full, 0, T0 + 100 * MsPerDay))
            times.append(row.timeMs);
        return times;
    }
    QList<AlarmPeriod> periods(const ChannelKey& channel = AlarmVorlauf)
    {
        recorder->flush();
        HistoryStore store(path);
        if (store.open(HistoryStore::Access::ReadOnly))
            return {};
        const std::optional<qint64> id = store.findSeries(AlarmLogger, channel);
        return id ? store.alarmPeriods(*id, 0, T0 + 100 * MsPerDay) : QList<AlarmPeriod>{};
    }

    QTemporaryDir dir;
    QString path;
    std::atomic<qint64> now = T0;
    std::atomic<qint64> monotonic = 0;
    std::unique_ptr<HistoryRecorder> recorder;
};

} // namespace

class TestHistoryAlarms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void periodsOfARange_data();
    void periodsOfARange();
    void prunedWithTheHourRows();
    void periodsOnTheReadingsTimeLine_data();
    void periodsOnTheReadingsTimeLine();
    void periodLeftOpenEndsAtItsRunsLastReading();
};

void TestHistoryAlarms::periodsOfARange_data()
{
    QTest::addColumn<QList<AlarmEvent>>("events");
    QTest::addColumn<bool>("halle"); // which series is read
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("fromS");
    QTest::addColumn<int>("toS");
    QTest::addColumn<QList<AlarmPeriod>>("expected");

    using E = AlarmEvent;
    const auto alarm = [](int startS, int endS, int position = 0, bool halle = false) {
        return QList<E>{{halle, position, startS, true}, {halle, position, endS, false}};
    };
    QTest::addRow("inside") << alarm(10, 20) << false << 0 << 0 << 100
                            << QList<AlarmPeriod>{period(10, 20)};
    QTest::addRow("over the range's start")
        << alarm(-50, 5) << false << 0 << 0 << 100 << QList<AlarmPeriod>{period(-50, 5)};
    QTest::addRow("over the range's end")
        << alarm(90, 150) << false << 0 << 0 << 100 << QList<AlarmPeriod>{period(90, 150)};
    QTest::addRow("over the whole range")
        << alarm(-10, 200) << false << 0 << 0 << 100 << QList<AlarmPeriod>{period(-10, 200)};
    QTest::addRow("ended as the range starts")
        << alarm(-20, 0) << false << 0 << 0 << 100 << QList<AlarmPeriod>{};
    QTest::addRow("starts as the range ends")
        << alarm(100, 120) << false << 0 << 0 << 100 << QList<AlarmPeriod>{period(100, 120)};
    QTest::addRow("before and after")
        << alarm(-40, -30) + alarm(130, 140) << false << 0 << 0 << 100 << QList<AlarmPeriod>{};
    QTest::addRow("still lasting") << QList<E>{{false, 0, 50, true}} << false << 0 << 0 << 100
                                   << QList<AlarmPeriod>{period(50)};
    QTest::addRow("lasting since before the range")
        << QList<E>{{false, 0, -500, true}} << false << 0 << 0 << 100
        << QList<AlarmPeriod>{period(-500)};
    QTest::addRow("two, in time order") << alarm(60, 70) + alarm(10, 20) << false << 0 << 0 << 100
                                        << QList<AlarmPeriod>{period(10, 20), period(60, 70)};
    QTest::addRow("the other channel's are its own")
        << alarm(10, 20, 1) + alarm(30, 40) << false << 0 << 0 << 100
        << QList<AlarmPeriod>{period(30, 40)};
    QTest::addRow("the other channel") << alarm(10, 20, 1) + alarm(30, 40) << false << 1 << 0 << 100
                                       << QList<AlarmPeriod>{period(10, 20)};
    QTest::addRow("another plant's channel of that name")
        << alarm(10, 20, 0, true) << false << 0 << 0 << 100 << QList<AlarmPeriod>{};
    QTest::addRow("that plant's own") << alarm(10, 20, 0, true) + alarm(30, 40) << true << 0 << 0
                                      << 100 << QList<AlarmPeriod>{period(10, 20)};
    QTest::addRow("a second start while one lasts")
        << QList<E>{{false, 0, 10, true}, {false, 0, 20, true}, {false, 0, 30, false}} << false << 0
        << 0 << 100 << QList<AlarmPeriod>{period(10, 30)};
    QTest::addRow("an end without a start")
        << QList<E>{{false, 0, 10, false}} + alarm(20, 30) + QList<E>{{false, 0, 40, false}}
        << false << 0 << 0 << 100 << QList<AlarmPeriod>{period(20, 30)};
}

void TestHistoryAlarms::periodsOfARange()
{
    QFETCH(QList<AlarmEvent>, events);
    QFETCH(bool, halle);
    QFETCH(int, position);
    QFETCH(int, fromS);
    QFETCH(int, toS);
    QFETCH(QList<AlarmPeriod>, expected);

    AlarmFile file;
    QVERIFY(file.ok);
    for (const AlarmEvent& e : events) {
        const qint64 set = e.halle ? file.halle : file.keller;
        const qint64 at = T0 + e.atS * 1000LL;
        const StoreProblem p = e.start ? file.store.startAlarm(set, e.position, at)
                                       : file.store.endAlarm(set, e.position, at);
        QVERIFY2(!p, qPrintable(p.detail));
    }
    // Read by a chart's connection of its own, as the recorder left it.
    HistoryStore chart(file.path);
    QVERIFY(!chart.open(HistoryStore::Access::ReadOnly));
    const QList<AlarmPeriod> found =
        chart.alarmPeriods(file.series(halle, position), T0 + fromS * 1000LL, T0 + toS * 1000LL);
    QVERIFY(!chart.readProblem());
    QCOMPARE(describe(found), describe(expected));
    QCOMPARE(found, expected);
}

// A period goes once it ended before the oldest hour rows kept, the longest
// any readings are; one that lasts stays whatever its age.
void TestHistoryAlarms::prunedWithTheHourRows()
{
    AlarmFile file;
    QVERIFY(file.ok);
    const qint64 later = T0 + HourRowsKeptMs + 50'000;
    // Ended before the hour rows' cut, after it, and lasting.
    QVERIFY(!file.store.startAlarm(file.keller, 0, T0 + 10'000));
    QVERIFY(!file.store.endAlarm(file.keller, 0, T0 + 40'000));
    QVERIFY(!file.store.startAlarm(file.keller, 0, T0 + 45'000));
    QVERIFY(!file.store.endAlarm(file.keller, 0, T0 + 60'000));
    QVERIFY(!file.store.startAlarm(file.keller, 1, T0 + 20'000));
    const qint64 vorlauf = file.series(false, 0);
    const qint64 ruecklauf = file.series(false, 1);
    QCOMPARE(file.store.alarmPeriods(vorlauf, T0, later).size(), 2);

    QVERIFY(!file.store.write(file.keller, {{later, {40, 30}}}, later));
    QCOMPARE(file.store.alarmPeriods(vorlauf, T0, later), (QList<AlarmPeriod>{period(45, 60)}));
    QCOMPARE(file.store.alarmPeriods(ruecklauf, T0, later), (QList<AlarmPeriod>{period(20)}));
}

void TestHistoryAlarms::periodsOnTheReadingsTimeLine_data()
{
    QTest::addColumn<std::optional<qint64>>("stamp"); // the logger's, from the receipt
    QTest::addColumn<qint64>("toldAfterMs");          // the alarm after the reading's receipt

    QTest::addRow("logger clock right") << std::optional<qint64>(-1500) << qint64(0);
    QTest::addRow("logger clock right, told a moment later")
        << std::optional<qint64>(-1500) << qint64(7);
    QTest::addRow("logger clock off: times of receipt")
        << std::optional<qint64>(-3 * MsPerDay) << qint64(7);
    QTest::addRow("no stamps") << std::optional<qint64>() << qint64(0);
}

// The alarm a reading raises is told after that reading was handed over, and
// the one it ends after that one: in the file the period starts with the
// first reading beyond and ends with the first one back, whichever clock the
// readings were recorded by.
void TestHistoryAlarms::periodsOnTheReadingsTimeLine()
{
    QFETCH(std::optional<qint64>, stamp);
    QFETCH(qint64, toldAfterMs);

    AlarmRecorder r;
    const QList<double> values{70, 72, 80, 81, 74, 73};
    for (qsizetype i = 0; i < values.size(); ++i) {
        r.reply(stamp, values.at(i));
        if (i == 2)
            r.recorder->recordAlarm(AlarmVorlauf.channel, r.now + toldAfterMs);
        if (i == 4)
            r.recorder->endAlarm(AlarmVorlauf.channel, r.now + toldAfterMs);
    }
    // A channel the set does not hold has no series to go with.
    r.recorder->recordAlarm(9, r.now);

    const QList<qint64> times = r.readings();
    QCOMPARE(times.size(), values.size());
    const QList<AlarmPeriod> periods = r.periods();
    QCOMPARE(describe(periods), describe({AlarmPeriod{times.at(2), times.at(4)}}));
    QList<bool> beyond;
    for (const qint64 t : times)
        beyond.append(alarmDuring(periods, t, t + 1));
    QCOMPARE(beyond, (QList<bool>{false, false, true, true, false, false}));
    QVERIFY(r.periods(AlarmRuecklauf).isEmpty());
}

// A run that ends during an alarm leaves its period open; the next run ends
// it just after the last reading of the series, which was the last seen
// beyond: how long it lasted after that no one knows.
void TestHistoryAlarms::periodLeftOpenEndsAtItsRunsLastReading()
{
    AlarmRecorder r;
    r.reply(0, 70);
    r.reply(0, 80);
    r.recorder->recordAlarm(AlarmVorlauf.channel, r.now);
    r.reply(0, 81);
    const QList<qint64> first = r.readings();
    QCOMPARE(r.periods(), (QList<AlarmPeriod>{{first.at(1), std::nullopt}}));
    r.recorder.reset();

    r.now += 3 * MsPerHour; // the program was off
    r.start();
    r.reply(0, 82);
    r.recorder->recordAlarm(AlarmVorlauf.channel, r.now);
    r.reply(0, 83);
    const QList<qint64> all = r.readings();
    QCOMPARE(all.size(), 5);
    QCOMPARE(describe(r.periods()),
             describe({AlarmPeriod{first.at(1), first.at(2) + 1}, AlarmPeriod{all.at(3), {}}}));
}

KVR_TEST_GUILESS_MAIN(TestHistoryAlarms)
#include "tst_historyalarms.moc"
