// The limits check and the silence watch: readings in over time, alarm
// starts and ends out.

#include "alarms/limitcheck.h"
#include "testmain.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

// NaN stands for a channel without a value; the rows below show that it neither starts nor ends an
// alarm, nor restarts a pending delay.
constexpr double NoReading = std::numeric_limits<double>::quiet_NaN();
// 2026-12-13 14:02:10 UTC: the tests run in UTC.
constexpr qint64 BaseMs = 1797170530000;

// One reading of channel 1 (Vorlauf [°C]), `seconds` after BaseMs.
struct Reading
{
    // Offset from BaseMs in seconds; run() and texts() turn it into the check's millisecond time
    // as BaseMs + seconds * 1000, so 2 gives BaseMs + 2000.
    int seconds;
    double value;
};

// Fields in order: limit name (channel name with its unit in brackets), plant, lower, upper, delay
// in seconds. An empty plant makes the limit apply to any plant, and an unset side means no limit
// there.
ChannelLimit vorlauf(std::optional<double> unten, std::optional<double> oben, int delay = 0,
                     const QString& projekt = {})
{
    return ChannelLimit{u"Vorlauf [°C]"_s, projekt, unten, oben, delay};
}

// "start 12" or "end 12": what happened, seconds after BaseMs of the reply.
QStringList run(LimitCheck& check, const QList<Reading>& readings)
{
    // One line per event, in the order the check returned them; a reading that yields two events,
    // such as an end and a start, gives two lines.
    QStringList happened;
    for (const Reading& r : readings) {
        // Indexed by channel number, so channel 1 sits at index 1; every channel not set here
        // carries NoReading.
        std::vector<double> values(65, NoReading);
        values[1] = r.value;
        values[2] = 5; // Ruecklauf, inside its limit: its watch must not answer for channel 1
        for (const AlarmEvent& e : check.check(values, BaseMs + qint64(r.seconds) * 1000)) {
            // Any event for a channel other than 1 adds an extra line, so the comparison with the
            // expected list fails.
            if (e.channel != 1)
                happened.append(u"event of channel %1"_s.arg(e.channel));
            happened.append(
                (e.kind == AlarmEvent::Kind::Started ? u"start %1"_s : u"end %1"_s).arg(r.seconds));
        }
    }
    // Empty when no reading caused an event.
    return happened;
}

} // namespace

// Drives LimitCheck and SilenceWatch with fixed timestamps and compares the events and their
// texts, with no timers or network.
class TestLimitCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void alarms_data();
    void alarms();
    void texts_data();
    void texts();
    void alarmGoesOnWhenPanelIsRebuilt_data();
    void alarmGoesOnWhenPanelIsRebuilt();
    void silence_data();
    void silence();
};

// TZ and tzset make the clock times in the texts come out in UTC, and the German locale gives the
// decimal comma seen in the expected texts ("76,20").
void TestLimitCheck::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// Puts the default locale back to C so it does not carry over past this test object.
void TestLimitCheck::cleanupTestCase()
{
    QLocale::setDefault(QLocale::c());
}

// Each row holds the limits, the plant passed to setChannels, the readings of channel 1, and the
// expected "start N"/"end N" lines.
void TestLimitCheck::alarms_data()
{
    QTest::addColumn<QList<ChannelLimit>>("limits");
    QTest::addColumn<QString>("projekt");
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<QStringList>("expected");

    const QList<ChannelLimit> upper{vorlauf({}, 75)};
    const QList<ChannelLimit> lower{vorlauf(30, {})};
    const QString plant = u"Musterhaus"_s;

    // 76.2 > 75 starts at 2; the end needs 75 − 1 % = 74.25 or less, and 74.1 qualifies, so the
    // alarm ends at 4.
    QTest::addRow("crossing the upper limit and back")
        << upper << plant << QList<Reading>{{0, 70}, {2, 76.2}, {4, 74.1}}
        << QStringList{u"start 2"_s, u"end 4"_s};
    // Only a value strictly beyond the limit starts an alarm.
    QTest::addRow("at the limit is inside")
        << upper << plant << QList<Reading>{{0, 75}, {2, 75}} << QStringList{};
    // 1 % of 75: the alarm ends at 74.25 and below.
    QTest::addRow("hovering at the upper limit does not flap")
        << upper << plant
        << QList<Reading>{{0, 76}, {2, 74.9}, {4, 75.1}, {6, 74.3}, {8, 75.3}, {10, 74.25}}
        << QStringList{u"start 0"_s, u"end 10"_s};
    // The lower limit 30 ends at 30 + 0.3 = 30.3 or more: 30.2 does not end it, 29.5 keeps it on,
    // and 30.3 ends it.
    QTest::addRow("below the lower limit, back by the margin")
        << lower << plant << QList<Reading>{{0, 29}, {2, 30.2}, {4, 29.5}, {6, 30.3}}
        << QStringList{u"start 0"_s, u"end 6"_s};
    // With both limits set, one reading can end the upper alarm and start the lower one, with the
    // end listed first.
    QTest::addRow("from above straight to below")
        << QList<ChannelLimit>{vorlauf(30, 75)} << plant << QList<Reading>{{0, 80}, {2, 20}}
        << QStringList{u"start 0"_s, u"end 2"_s, u"start 2"_s};
    QTest::addRow("one side only: no lower limit")
        << upper << plant << QList<Reading>{{0, -1000}, {2, 0}} << QStringList{};
    // Delay 60: the excursion begins at 0, 59 is still short, and at 60 the reading has stayed
    // beyond for 60 s, so the alarm starts; 74 ≤ 74.25 ends it at once with no delay.
    QTest::addRow("delay: starts when the reading stayed beyond that long")
        << QList<ChannelLimit>{vorlauf({}, 75, 60)} << plant
        << QList<Reading>{{0, 76}, {30, 77}, {59, 76}, {60, 76}, {62, 74}}
        << QStringList{u"start 60"_s, u"end 62"_s};
    // 74.9 is inside the limit, though not far enough to end an alarm, and it still resets the
    // pending count; counting from 40, the reading at 90 is only 50 s beyond and the one at 100
    // reaches 60 s.
    QTest::addRow("delay: a short excursion never alarms")
        << QList<ChannelLimit>{vorlauf({}, 75, 60)} << plant
        << QList<Reading>{{0, 76}, {30, 74.9}, {40, 76}, {90, 76}, {100, 76}}
        << QStringList{u"start 100"_s};
    // The NaN at 6 keeps the count running from 0, so the reading at 10 meets the 10 s delay.
    QTest::addRow("delay: a missing reading does not restart the count")
        << QList<ChannelLimit>{vorlauf({}, 75, 10)} << plant
        << QList<Reading>{{0, 76}, {6, NoReading}, {10, 76}} << QStringList{u"start 10"_s};
    QTest::addRow("a missing reading neither starts nor ends")
        << upper << plant << QList<Reading>{{0, NoReading}, {2, 76}, {4, NoReading}, {6, 70}}
        << QStringList{u"start 2"_s, u"end 6"_s};
    // Infinity is treated like NaN: nothing starts at 0, so there is nothing to end at 2.
    QTest::addRow("an infinity is no reading")
        << upper << plant << QList<Reading>{{0, std::numeric_limits<double>::infinity()}, {2, 70}}
        << QStringList{};
    QTest::addRow("a limit of another plant does not apply")
        << QList<ChannelLimit>{vorlauf({}, 75, 0, u"Nachbarhaus"_s)} << plant
        << QList<Reading>{{0, 80}} << QStringList{};
    QTest::addRow("a limit of this plant applies")
        << QList<ChannelLimit>{vorlauf({}, 75, 0, plant)} << plant << QList<Reading>{{0, 80}}
        << QStringList{u"start 0"_s};
    // This plant's limit of 90 replaces the general 75: 80 stays quiet, and 91 starts the alarm.
    QTest::addRow("this plant's limit goes before the one for every plant")
        << QList<ChannelLimit>{vorlauf({}, 75), vorlauf({}, 90, 0, plant)} << plant
        << QList<Reading>{{0, 80}, {2, 91}} << QStringList{u"start 2"_s};
    // A limit whose name matches no channel given to setChannels is ignored.
    QTest::addRow("a limit of a channel not shown")
        << QList<ChannelLimit>{{u"Kessel [°C]"_s, {}, {}, 10, 0}} << plant
        << QList<Reading>{{0, 80}} << QStringList{};
    // A limit matches only when both name and unit agree: "Vorlauf [K]" does not match Vorlauf in
    // °C, so 80 > 10 raises nothing.
    QTest::addRow("the unit belongs to the channel's name")
        << QList<ChannelLimit>{{u"Vorlauf [K]"_s, {}, {}, 10, 0}} << plant
        << QList<Reading>{{0, 80}} << QStringList{};
    // Near zero 1 % is nothing; the margin is 0.1 at least.
    QTest::addRow("a limit at zero ends 0.1 inside")
        << QList<ChannelLimit>{vorlauf({}, 0)} << plant
        << QList<Reading>{{0, 0.05}, {2, -0.05}, {4, -0.1}}
        << QStringList{u"start 0"_s, u"end 4"_s};
    // 1 % of 100 would reach past the middle of a band 1 wide.
    QTest::addRow("a narrow band ends at its middle")
        << QList<ChannelLimit>{vorlauf(99, 100)} << plant
        << QList<Reading>{{0, 101}, {2, 99.6}, {4, 99.5}} << QStringList{u"start 0"_s, u"end 4"_s};
}

void TestLimitCheck::alarms()
{
    QFETCH(QList<ChannelLimit>, limits);
    QFETCH(QString, projekt);
    QFETCH(QList<Reading>, readings);
    QFETCH(QStringList, expected);

    LimitCheck check;
    // Adds channel 2's limit, upper 10, so a second watch exists; run() feeds it 5, which is
    // inside the limit, and it must stay silent for channel 1's readings.
    limits.append({u"Ruecklauf [°C]"_s, {}, {}, 10, 0});
    check.setLimits(limits);
    check.setChannels({{1, u"Vorlauf"_s, u"°C"_s}, {2, u"Ruecklauf"_s, u"°C"_s}}, projekt);
    const QStringList happened = run(check, readings);
    QCOMPARE(happened, expected);
    // The alarm counts as still on exactly when the last event was a start.
    QCOMPARE(check.alarmOn(1), !expected.isEmpty() && expected.last().startsWith(u"start"_s));
}

// Texts give the reading with two decimals in German form, the limit as it was written, and after
// "seit" the clock time of the first reading beyond the limit.
void TestLimitCheck::texts_data()
{
    QTest::addColumn<ChannelLimit>("limit");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("above, at once")
        << ChannelLimit{u"Vorlauf [°C]"_s, {}, {}, 75, 0} << u"°C"_s
        << QList<Reading>{{0, 76.2}, {5, 74.1}}
        << QStringList{u"Grenzwert überschritten: Vorlauf 76,20 °C > 75 °C seit 14:02:10"_s,
                       u"Grenzwert: Vorlauf wieder im Bereich (74,10 °C)"_s};
    // Delay 20: the start comes with the reading at 20, 27.456 is shown as 27,46, and "seit" names
    // the time of the reading at 0, not the one at 20.
    QTest::addRow("below, since the first reading beyond")
        << ChannelLimit{u"Vorlauf [°C]"_s, {}, 30.5, {}, 20} << u"°C"_s
        << QList<Reading>{{0, 28}, {20, 27.456}}
        << QStringList{u"Grenzwert unterschritten: Vorlauf 27,46 °C < 30,5 °C seit 14:02:10"_s};
    // Without a unit, both the limit name and the text have no unit; the reading lies 10 s after
    // BaseMs, so "seit" shows 14:02:20.
    QTest::addRow("a channel without a unit")
        << ChannelLimit{u"Vorlauf"_s, {}, {}, 1000, 0} << QString() << QList<Reading>{{10, 1234.5}}
        << QStringList{u"Grenzwert überschritten: Vorlauf 1234,50 > 1000 seit 14:02:20"_s};
}

void TestLimitCheck::texts()
{
    QFETCH(ChannelLimit, limit);
    QFETCH(QString, unit);
    QFETCH(QList<Reading>, readings);
    QFETCH(QStringList, expected);

    // Only channel 1 is watched; each event's text is collected in the order it occurs.
    LimitCheck check;
    check.setLimits({limit});
    check.setChannels({{1, u"Vorlauf"_s, unit}}, u"Musterhaus"_s);
    QStringList texts;
    for (const Reading& r : readings) {
        std::vector<double> values(65, NoReading);
        values[1] = r.value;
        for (const AlarmEvent& e : check.check(values, BaseMs + qint64(r.seconds) * 1000))
            texts.append(e.text);
    }
    QCOMPARE(texts, expected);
}

// Every failed request brings a new project description and a new panel:
// an alarm of a channel still shown under the same limit goes on. One whose
// channel is gone, or whose limit changed or went, ends and says why.
void TestLimitCheck::alarmGoesOnWhenPanelIsRebuilt_data()
{
    QTest::addColumn<QList<WatchedChannel>>("channels");
    QTest::addColumn<QString>("projekt");
    QTest::addColumn<QList<ChannelLimit>>("limits");
    QTest::addColumn<bool>("goesOn");

    const QList<WatchedChannel> shown{{1, u"Vorlauf"_s, u"°C"_s}};
    const QList<ChannelLimit> limits{vorlauf({}, 75)};
    QTest::addRow("the same channel and limit") << shown << u"Musterhaus"_s << limits << true;
    // The alarm is tied to the channel number: Vorlauf moved from 1 to 3, so the alarm on 1 ends.
    QTest::addRow("the channel at another place")
        << QList<WatchedChannel>{{2, u"Kessel"_s, u"°C"_s}, {3, u"Vorlauf"_s, u"°C"_s}}
        << u"Musterhaus"_s << limits << false;
    QTest::addRow("the channel gone")
        << QList<WatchedChannel>{{1, u"Kessel"_s, u"°C"_s}} << u"Musterhaus"_s << limits << false;
    QTest::addRow("the limit changed")
        << shown << u"Musterhaus"_s << QList<ChannelLimit>{vorlauf({}, 78)} << false;
    QTest::addRow("the limit gone") << shown << u"Musterhaus"_s << QList<ChannelLimit>{} << false;
    // The limit belongs to Musterhaus only, so after switching the plant to Nachbarhaus channel 1
    // has no limit.
    QTest::addRow("another plant, the limit for this one only")
        << shown << u"Nachbarhaus"_s << QList<ChannelLimit>{vorlauf({}, 75, 0, u"Musterhaus"_s)}
        << false;
}

// Starts an alarm on channel 1 (80 > 75), then calls setChannels and setLimits in that order and
// gathers the Ended events returned by both calls.
void TestLimitCheck::alarmGoesOnWhenPanelIsRebuilt()
{
    QFETCH(QList<WatchedChannel>, channels);
    QFETCH(QString, projekt);
    QFETCH(QList<ChannelLimit>, limits);
    QFETCH(bool, goesOn);

    LimitCheck check;
    check.setLimits({vorlauf({}, 75)});
    check.setChannels({{1, u"Vorlauf"_s, u"°C"_s}}, u"Musterhaus"_s);
    QCOMPARE(run(check, {{0, 80}}), QStringList{u"start 0"_s});

    // Whichever of the two calls ends the alarm, exactly one Ended event is expected in total.
    QList<AlarmEvent> ended = check.setChannels(channels, projekt);
    ended += check.setLimits(limits);
    QCOMPARE(check.alarmOn(1), goesOn);
    if (goesOn) {
        QVERIFY(ended.isEmpty());
        // An alarm that goes on must not start a second time on the next reading beyond the limit.
        QCOMPARE(run(check, {{2, 80}}), QStringList{});
        return;
    }
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).kind, AlarmEvent::Kind::Ended);
    QCOMPARE(ended.at(0).channel, 1);
    QCOMPARE(ended.at(0).text, u"Grenzwert: Vorlauf wird nicht mehr überwacht"_s);
}

// seconds is the allowed silence, replies the reply times as offsets from BaseMs, and now the
// offset of the final tick.
void TestLimitCheck::silence_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QList<qint64>>("replies"); // seconds after the start
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QStringList>("expected");

    // With no reply, the count starts at the construction time BaseMs; at 300 s the alarm starts
    // and "seit" names BaseMs.
    QTest::addRow("silent from the start")
        << 300 << QList<qint64>{} << qint64(300)
        << QStringList{u"Messgerät antwortet nicht seit 14:02:10"_s};
    QTest::addRow("a second short of it") << 300 << QList<qint64>{} << qint64(299) << QStringList{};
    // The last reply at 250 puts the threshold at 550: 549 is one second short, and at 550 the
    // alarm starts with "seit" set to BaseMs + 250 s.
    QTest::addRow("counted from the last reply")
        << 300 << QList<qint64>{100, 250} << qint64(549) << QStringList{};
    QTest::addRow("silent since the last reply")
        << 300 << QList<qint64>{100, 250} << qint64(550)
        << QStringList{u"Messgerät antwortet nicht seit 14:06:20"_s};
    // A limit of 0 switches the watch off, even a day later.
    QTest::addRow("0 is off") << 0 << QList<qint64>{} << qint64(86400) << QStringList{};
}

void TestLimitCheck::silence()
{
    QFETCH(int, seconds);
    QFETCH(QList<qint64>, replies);
    QFETCH(qint64, now);
    QFETCH(QStringList, expected);

    // The construction time is the starting point of the count until the first reply.
    SilenceWatch watch(BaseMs);
    watch.setSeconds(seconds);
    // A reply while no alarm is on yields no event.
    for (const qint64 at : replies)
        QVERIFY(!watch.reply(BaseMs + at * 1000));
    QStringList texts;
    // Ticks on the way there: the alarm starts once.
    for (qint64 at = 0; at <= now; at += 50) {
        // Ticks run at 0, 50, 100, … up to now; with now = 550 the loop already ticks at 550, so
        // the extra tick below at the same time must not repeat the start.
        if (const auto e = watch.tick(BaseMs + std::min(at, now) * 1000))
            texts.append(e->text);
    }
    if (const auto e = watch.tick(BaseMs + now * 1000))
        texts.append(e->text);
    QCOMPARE(texts, expected);
    // on() has to agree with whether a start event was seen.
    QCOMPARE(watch.on(), !expected.isEmpty());

    // The next reply ends it.
    const auto ended = watch.reply(BaseMs + (now + 1) * 1000);
    // A reply returns an Ended event only when an alarm was on, and either way the watch is off
    // afterwards.
    QCOMPARE(ended.has_value(), !expected.isEmpty());
    if (ended)
        QCOMPARE(ended->kind, AlarmEvent::Kind::Ended);
    QVERIFY(!watch.on());
}

KVR_TEST_GUILESS_MAIN(TestLimitCheck)
#include "tst_limitcheck.moc"
