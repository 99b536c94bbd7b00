// Cost of the limits check per values reply: 64 shown channels, each with a
// limit, the readings moving inside them (no alarm starts or ends, as on
// nearly every reply), and the same through the monitor the window calls.
#include "alarms/limitcheck.h"
#include "app/alarmmonitor.h"
#include "link/measurementstate.h"
#include "link/valuesreply.h"

#include <QLocale>
#include <QTest>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// One limit per channel k, from -10k to 10k + 100; channel 1 gets -10 to 110 and channel 64 gets
// -640 to 740.
QList<ChannelLimit> limits64()
{
    QList<ChannelLimit> limits;
    for (int k = 1; k <= MaxKanal; ++k)
        limits.append({u"Kanal %1 [°C]"_s.arg(k), {}, -10.0 * k, 10.0 * k + 100, 30});
    return limits;
}

MeasurementState state64()
{
    MeasurementState s;
    s.Projekt = u"Musterhaus"_s;
    s.Ndisp = 8;
    // Eight groups of eight members, member j of group g showing channel (g - 1) * 8 + j; group 2
    // member 3 is channel 11.
    for (int g = 1; g <= 8; ++g) {
        s.Disp[g].Anzahl = 8;
        for (int j = 1; j <= 8; ++j)
            s.Disp[g].Kanal[j] = (g - 1) * 8 + j;
    }
    for (int k = 1; k <= MaxKanal; ++k) {
        s.Name[k] = u"Kanal %1"_s.arg(k);
        s.Einheit[k] = u"°C"_s;
    }
    return s;
}

} // namespace

class BenchAlarms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkOfOneReply();
    void monitorOfOneReply();
};

void BenchAlarms::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void BenchAlarms::checkOfOneReply()
{
    LimitCheck check;
    check.setLimits(limits64());
    QList<WatchedChannel> channels;
    for (int k = 1; k <= MaxKanal; ++k)
        channels.append({k, u"Kanal %1"_s.arg(k), u"°C"_s});
    check.setChannels(channels, u"Musterhaus"_s);
    QCOMPARE(check.watchedCount(), MaxKanal);

    // Indexed by channel number from 1, so slot 0 stays unused.
    std::array<double, TableSize> values{};
    qint64 ms = 1'700'000'000'000;
    int round = 0;
    // Each reading is k plus 0 to 1.5 in steps of 0.25, always inside its limit, so no round may
    // yield an event; ms moves 2 s per round.
    QBENCHMARK
    {
        ++round;
        for (int k = 1; k <= MaxKanal; ++k)
            values[std::size_t(k)] = k + (round % 7) * 0.25;
        ms += 2000;
        const QList<AlarmEvent> events = check.check(values, ms);
        QVERIFY(events.isEmpty());
    }
}

void BenchAlarms::monitorOfOneReply()
{
    qint64 ms = 1'700'000'000'000;
    // The clock reads ms by reference, so the monitor sees the time each round moves on.
    AlarmMonitor monitor(nullptr, [&ms] { return ms; });
    monitor.setLimits(limits64(), 300);
    MeasurementState s = state64();
    monitor.projectShown(s);
    ValueReadings readings;
    readings.values = true;
    // Every channel is marked received, so each one is checked on every round.
    for (int k = 1; k <= MaxKanal; ++k)
        readings.received.set(std::size_t(k));
    int round = 0;
    QBENCHMARK
    {
        ++round;
        for (int k = 1; k <= MaxKanal; ++k)
            s.Wert[std::size_t(k)] = k + (round % 7) * 0.25;
        ms += 2000;
        monitor.valuesHandled(s, readings);
    }
    // Channel 1 stayed inside its limit through all rounds, so no alarm is on.
    QVERIFY(!monitor.alarmOn(1));
}

QTEST_GUILESS_MAIN(BenchAlarms)
#include "bench_alarms.moc"
