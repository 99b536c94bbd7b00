// Alarms on the desktop: a private dbus-daemon started here, a notification
// service written for the test on it (answering from a thread of its own,
// as another process would), and the alarm monitor sending to it.

#include "app/alarmmonitor.h"
#include "app/desktopnotifier.h"
#include "link/measurementstate.h"
#include "link/valuesreply.h"
#include "privatebus.h"
#include "testmain.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

// Upper bound for every wait on the monitor's own timer, so a test that never sees the tick fails
// instead of hanging.
constexpr int AnswerTimeoutMs = 10000;
// The fake registers under this well-known name and this path; the no-service test takes the name
// away and gives it back.
const QString ServiceName = u"org.freedesktop.Notifications"_s;
const QString ObjectPath = u"/org/freedesktop/Notifications"_s;
// The log line the monitor writes when it cannot reach a notification service; tests count it to
// see it appears at most once.
const QString NoNotifications = u"Desktop-Benachrichtigungen sind nicht verfügbar"_s;
// 2026-12-13 14:02:10 UTC: the test runs in UTC.
constexpr qint64 BaseMs = 1797170530000;

// One record for each call the fake service receives, in order of arrival, so a test can check
// what was sent and which earlier notification it replaced.
struct NotifyCall
{
    uint replacesId = 0;
    uint id = 0; // the id given back
    QString appName;
    QString icon;
    QString summary;
    QString body;
    // Stays -1 when the hints carry no urgency entry.
    int urgency = -1;
    // True only when the urgency hint arrived typed as an unsigned byte.
    bool urgencyIsByte = false;
};

} // namespace

// Exported on the private bus from the service thread, so Notify runs there while the test reads
// the calls on the main thread; the mutex guards the list between the two.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Hands over the calls so far and empties the list in one locked step; tests call it first to
    // drop calls left by earlier tests.
    QList<NotifyCall> takeCalls()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_calls, {});
    }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList&,
                const QVariantMap& hints, int)
    {
        QMutexLocker lock(&m_mutex);
        NotifyCall call;
        call.replacesId = replacesId;
        // A nonzero replacesId is given back unchanged, otherwise the next fresh id: the first new
        // notification gets 101, the next 102, and a replacement of 101 answers 101 again.
        call.id = replacesId ? replacesId : ++m_lastId;
        call.appName = appName;
        call.icon = icon;
        call.summary = summary;
        call.body = body;
        const QVariant urgency = hints.value(u"urgency"_s);
        call.urgency = urgency.isValid() ? urgency.toInt() : -1;
        call.urgencyIsByte = urgency.metaType() == QMetaType::fromType<uchar>();
        m_calls.append(call);
        return call.id;
    }
    // Recorded as a pseudo-call whose appName marks it, with the closed id in replacesId.
    void CloseNotification(uint id)
    {
        QMutexLocker lock(&m_mutex);
        NotifyCall call;
        call.replacesId = id;
        call.appName = u"CloseNotification"_s;
        m_calls.append(call);
    }
    QStringList GetCapabilities() { return {u"body"_s}; }

private:
    QMutex m_mutex;
    QList<NotifyCall> m_calls;
    // Starting at 100 keeps every issued id nonzero, since a replacesId of 0 means a new
    // notification.
    uint m_lastId = 100;
};

class TestAlarmNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void alarmsReplaceTheirNotifications();
    void removedLimitEndsItsNotification();
    void silenceIsNotified();
    void silenceTimerRunsOnItsOwn();
    void noSilenceWhileNotPolling();
    void noSilenceAfterTheProcessSlept();
    void withoutServiceTheLogSaysSoOnce_data();
    void withoutServiceTheLogSaysSoOnce();

private:
    std::unique_ptr<AlarmMonitor> monitor(const QString& address);
    void values(AlarmMonitor& m, double vorlauf, double kessel);

    QTemporaryDir m_dir;
    PrivateBus m_bus;
    QString m_address;
    QThread m_serviceThread;
    FakeNotifications* m_fake = nullptr;
    // Shared by all tests; values() writes readings into it before each reply.
    MeasurementState m_state;
    // The clock the monitors read; each test resets it to BaseMs and moves it forward by hand.
    qint64 m_now = BaseMs;
};

void TestAlarmNotifications::initTestCase()
{
    // UTC and a German locale make the bodies predictable, e.g. "76,20 °C" with a decimal comma
    // and "seit 14:02:12".
    qputenv("TZ", "UTC");
    tzset();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(m_dir.isValid());
    // An empty address means the daemon did not start; problem() tells why.
    m_address = m_bus.start();
    QVERIFY2(!m_address.isEmpty(), qPrintable(m_bus.problem()));

    // The service answers from its own thread: the monitor waits for the
    // answer on this one.
    m_fake = new FakeNotifications;
    // Once the thread's loop ends, deleteLater runs there and deletes the fake on its own thread.
    m_fake->moveToThread(&m_serviceThread);
    connect(&m_serviceThread, &QThread::finished, m_fake, &QObject::deleteLater);
    m_serviceThread.start();
    // A named connection of its own, apart from the monitor's; the same name closes it in cleanup
    // and finds it again in the no-service test.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, u"fake-notifications"_s);
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    QVERIFY(bus.registerObject(ObjectPath, m_fake, QDBusConnection::ExportAllSlots));
    QVERIFY2(bus.registerService(ServiceName), qPrintable(bus.lastError().message()));

    // Musterhaus with Vorlauf and Kessel in one group.
    m_state.Name[1] = u"Vorlauf"_s;
    m_state.Einheit[1] = u"°C"_s;
    m_state.Name[2] = u"Kessel"_s;
    m_state.Einheit[2] = u"°C"_s;
    m_state.Projekt = u"Musterhaus"_s;
    m_state.Ndisp = 1;
    m_state.Disp[1].Anzahl = 2;
    m_state.Disp[1].Kanal[1] = 1;
    m_state.Disp[1].Kanal[2] = 2;
}

void TestAlarmNotifications::cleanupTestCase()
{
    // The bus connection goes before the thread stops, so no call reaches the fake after it is
    // deleted.
    QDBusConnection::disconnectFromBus(u"fake-notifications"_s);
    m_serviceThread.quit();
    m_serviceThread.wait();
    QLocale::setDefault(QLocale::c());
}

std::unique_ptr<AlarmMonitor> TestAlarmNotifications::monitor(const QString& address)
{
    // The clock returns m_now, so silence checks see only the time the test sets.
    auto m = std::make_unique<AlarmMonitor>(nullptr, [this] { return m_now; });
    m->setNotifier(std::make_unique<DesktopNotifier>(address));
    // Vorlauf gets an upper limit of 75 and Kessel a lower one of 40, as the bodies below show;
    // the logger counts as silent after 300 s.
    m->setLimits({{u"Vorlauf [°C]"_s, {}, {}, 75, 0}, {u"Kessel [°C]"_s, {}, 40, {}, 0}}, 300);
    // The project must be shown before values so the limits apply to channels 1 and 2.
    m->projectShown(m_state);
    return m;
}

void TestAlarmNotifications::values(AlarmMonitor& m, double vorlauf, double kessel)
{
    // Each reply comes 2 s after the last, so the first one in a test is at 14:02:12 and the
    // second at 14:02:14.
    m_now += 2000;
    ValueReadings readings;
    readings.values = true;
    m_state.Wert[1] = vorlauf;
    m_state.Wert[2] = kessel;
    // Marks both channels as read in this reply; an unmarked channel would not be checked.
    readings.received.set(1);
    readings.received.set(2);
    m.valuesHandled(m_state, readings);
}

void TestAlarmNotifications::alarmsReplaceTheirNotifications()
{
    m_now = BaseMs;
    m_fake->takeCalls();
    const auto m = monitor(m_address);
    QSignalSpy log(m.get(), &AlarmMonitor::logLine);

    values(*m, 76.2, 50); // Vorlauf above
    values(*m, 76.5, 39); // Kessel below
    values(*m, 74.1, 39); // Vorlauf back
    values(*m, 80, 39);   // Vorlauf above again: a new notification
    QList<NotifyCall> calls = m_fake->takeCalls();
    // Two alarm starts, Vorlauf's end, and a fresh start for Vorlauf; the hovering Kessel adds
    // nothing.
    QCOMPARE(calls.size(), 4);

    const NotifyCall vorlauf = calls.at(0);
    QCOMPARE(vorlauf.replacesId, 0u);
    QCOMPARE(vorlauf.urgency, 2);
    QVERIFY(vorlauf.urgencyIsByte);
    QCOMPARE(vorlauf.appName, u"KVR_Davirar"_s);
    QVERIFY2(!vorlauf.icon.isEmpty(), "no icon name");
    QCOMPARE(vorlauf.summary, u"Grenzwert überschritten: Vorlauf"_s);
    QCOMPARE(vorlauf.body, u"Grenzwert überschritten: Vorlauf 76,20 °C > 75 °C seit 14:02:12"_s);

    const NotifyCall kessel = calls.at(1);
    QCOMPARE(kessel.replacesId, 0u);
    QCOMPARE(kessel.urgency, 2);
    QVERIFY(kessel.id != vorlauf.id);
    QCOMPARE(kessel.body, u"Grenzwert unterschritten: Kessel 39,00 °C < 40 °C seit 14:02:14"_s);

    // The end replaces the alarm's own notification, at normal urgency.
    const NotifyCall back = calls.at(2);
    // The end reuses the id its start got back, so the desktop replaces that notification rather
    // than adding one.
    QCOMPARE(back.replacesId, vorlauf.id);
    QCOMPARE(back.urgency, 1);
    QCOMPARE(back.body, u"Grenzwert: Vorlauf wieder im Bereich (74,10 °C)"_s);

    QCOMPARE(calls.at(3).replacesId, 0u);
    QCOMPARE(calls.at(3).urgency, 2);

    values(*m, 80, 45); // Kessel back: replaces Kessel's, not Vorlauf's
    calls = m_fake->takeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).replacesId, kessel.id);
    // Five transitions in all, and the service was there, so no line says notifications are
    // missing.
    QCOMPARE(log.count(), 5);
    for (const QList<QVariant>& line : log)
        QVERIFY(!line.at(0).toString().contains(NoNotifications));
}

// The user takes the limit away while its alarm is on: the critical
// notification does not stay behind.
void TestAlarmNotifications::removedLimitEndsItsNotification()
{
    m_now = BaseMs;
    m_fake->takeCalls();
    const auto m = monitor(m_address);
    QSignalSpy shown(m.get(), &AlarmMonitor::alarmShown);
    values(*m, 80, 50);
    const QList<NotifyCall> started = m_fake->takeCalls();
    QCOMPARE(started.size(), 1);

    // New limits without Vorlauf end its running alarm at once, with no further reply needed.
    m->setLimits({{u"Kessel [°C]"_s, {}, 40, {}, 0}}, 300);
    const QList<NotifyCall> calls = m_fake->takeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).replacesId, started.at(0).id);
    QCOMPARE(calls.at(0).urgency, 1);
    QCOMPARE(calls.at(0).body, u"Grenzwert: Vorlauf wird nicht mehr überwacht"_s);
    // One alarmShown for the start and one for the end, the last for channel 1 and off.
    QCOMPARE(shown.count(), 2);
    QCOMPARE(shown.last(), (QList<QVariant>{1, false}));
    QVERIFY(!m->alarmOn(1));
}

void TestAlarmNotifications::silenceIsNotified()
{
    m_now = BaseMs;
    m_fake->takeCalls();
    const auto m = monitor(m_address);
    values(*m, 50, 50);
    // One millisecond short of the 300 s silence after the last reply: nothing is sent yet.
    m_now += 299'999;
    m->checkSilence();
    QCOMPARE(m_fake->takeCalls().size(), 0);
    m_now += 1;
    // The repeated check sends nothing more: a silence is notified once.
    m->checkSilence();
    m->checkSilence();
    QList<NotifyCall> calls = m_fake->takeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).urgency, 2);
    QCOMPARE(calls.at(0).body, u"Messgerät antwortet nicht seit 14:02:12"_s);

    // A values reply ends the silence and replaces its notification at normal urgency.
    values(*m, 50, 50);
    calls = m_fake->takeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).urgency, 1);
    QVERIFY(calls.at(0).replacesId != 0);
}

// Nothing but the monitor's own timer notices the silence: no reply comes
// that could run the check.
void TestAlarmNotifications::silenceTimerRunsOnItsOwn()
{
    m_fake->takeCalls();
    // No clock is passed and nothing calls checkSilence, so only the monitor's timer, on the real
    // clock, can raise the 1 s silence.
    AlarmMonitor m(nullptr);
    m.setNotifier(std::make_unique<DesktopNotifier>(m_address));
    QSignalSpy log(&m, &AlarmMonitor::logLine);
    m.setLimits({}, 1);
    QVERIFY(log.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, AnswerTimeoutMs);
    QVERIFY2(log.at(0).at(0).toString().startsWith(u"Messgerät antwortet nicht seit "_s),
             qPrintable(log.at(0).at(0).toString()));
    const QList<NotifyCall> calls = m_fake->takeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).urgency, 2);
}

// Another screen shown, the program in the background: nobody asks the
// logger, so its silence says nothing. The count starts when polling does.
void TestAlarmNotifications::noSilenceWhileNotPolling()
{
    m_now = BaseMs;
    m_fake->takeCalls();
    const auto m = monitor(m_address);
    bool polling = true;
    m->setPollingCheck([&polling] { return polling; });
    values(*m, 50, 50);
    polling = false;
    // Ten minutes without polling and no notification, though far past 300 s.
    for (int i = 0; i < 10; ++i) {
        m_now += 60'000;
        m->checkSilence();
    }
    polling = true;
    m_now += 299'999;
    m->checkSilence();
    QCOMPARE(m_fake->takeCalls().size(), 0);
    m_now += 1;
    m->checkSilence();
    const QList<NotifyCall> calls = m_fake->takeCalls();
    QCOMPARE(calls.size(), 1);
    // The silence counts from the last check made while not polling, ten minutes after the reply,
    // not from the reply itself.
    QCOMPARE(calls.at(0).body, u"Messgerät antwortet nicht seit 14:12:12"_s);
}

// A device that slept (its process frozen) comes back to a long overdue
// tick of the monitor's timer: the time asleep is no silence of the logger.
void TestAlarmNotifications::noSilenceAfterTheProcessSlept()
{
    m_now = BaseMs;
    m_fake->takeCalls();
    int clockCalls = 0;
    // Counting clock reads shows when the monitor's timer has ticked.
    AlarmMonitor m(nullptr, [this, &clockCalls] {
        ++clockCalls;
        return m_now;
    });
    m.setNotifier(std::make_unique<DesktopNotifier>(m_address));
    m.setLimits({}, 300);
    const auto waitForTick = [&clockCalls] {
        const int before = clockCalls;
        QTRY_VERIFY_WITH_TIMEOUT(clockCalls > before, AnswerTimeoutMs);
    };
    waitForTick();
    // A jump of 400 s between two ticks, more than the 300 s silence, yet no notification: the
    // overdue tick restarts the count.
    m_now += 400'000;
    waitForTick();
    QCOMPARE(m_fake->takeCalls().size(), 0);
    m_now += 299'999;
    // From that tick, 299 999 ms stay quiet and one more millisecond raises the alarm.
    m.checkSilence();
    QCOMPARE(m_fake->takeCalls().size(), 0);
    m_now += 1;
    m.checkSilence();
    QCOMPARE(m_fake->takeCalls().size(), 1);
}

void TestAlarmNotifications::withoutServiceTheLogSaysSoOnce_data()
{
    QTest::addColumn<bool>("busThere");
    QTest::addRow("a bus without the service") << true;
    QTest::addRow("no bus at all") << false;
}

void TestAlarmNotifications::withoutServiceTheLogSaysSoOnce()
{
    QFETCH(bool, busThere);
    // The service's name is taken away on this bus for the test.
    QDBusConnection service(u"fake-notifications"_s);
    if (busThere)
        QVERIFY(service.unregisterService(ServiceName));
    const QString address =
        busThere ? m_address : u"unix:path="_s + m_dir.filePath(u"no-bus-here"_s);
    m_now = BaseMs;
    const auto m = monitor(address);
    QSignalSpy log(m.get(), &AlarmMonitor::logLine);
    QSignalSpy shown(m.get(), &AlarmMonitor::alarmShown);

    // Vorlauf goes above, comes back, then goes above again as Kessel drops below: four
    // transitions.
    values(*m, 80, 50);
    values(*m, 70, 50);
    values(*m, 80, 30);
    QStringList lines;
    for (const QList<QVariant>& line : log)
        lines.append(line.at(0).toString());
    // Given back before the checks, since a failing QCOMPARE returns and would leave later tests
    // without the service.
    if (busThere)
        QVERIFY(service.registerService(ServiceName));
    QCOMPARE(lines.filter(NoNotifications).size(), 1);
    // The notice follows the first alarm line, right after the first failed send.
    QVERIFY2(lines.at(1).startsWith(NoNotifications), qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.size(), 5);
    // The panel still shows them.
    QCOMPARE(shown.count(), 4);
    QVERIFY(m->alarmOn(1));
    QVERIFY(m->alarmOn(2));
    QCOMPARE(m_fake->takeCalls().size(), 0);
}

KVR_TEST_GUILESS_MAIN(TestAlarmNotifications)
#include "tst_alarmnotifications.moc"
