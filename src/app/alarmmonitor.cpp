#include "app/alarmmonitor.h"

#include "app/appmessages.h"
#include "app/desktopnotifier.h"
#include "link/measurementstate.h"
#include "link/valuesreply.h"
#include "settings/limitsconfig.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The notification key of the silence alarm; channels count from 1.
constexpr int SilenceKey = 0;
constexpr int SilenceTickMs = 1000;
// Far more than a busy event loop holds a tick up.
constexpr qint64 SleptMs = 30'000;

} // namespace

AlarmMonitor::AlarmMonitor(QObject* parent, Clock clock)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_silence(m_clock())
    , m_notifier(std::make_unique<DesktopNotifier>())
    , m_silenceTimer(new QTimer(this))
{
    m_silence.setSeconds(DefaultSilenceSeconds);
    connect(m_silenceTimer, &QTimer::timeout, this, &AlarmMonitor::silenceTimerTick);
    m_silenceTimer->start(SilenceTickMs);
}

AlarmMonitor::~AlarmMonitor() = default;

void AlarmMonitor::setNotifier(std::unique_ptr<DesktopNotifier> notifier)
{
    m_notifier = std::move(notifier);
}

void AlarmMonitor::setLimits(QList<ChannelLimit> limits, int silenceSeconds,
                             const QStringList& problems)
{
    m_problems.append(problems);
    m_silence.setSeconds(silenceSeconds);
    // Nothing to count with the silence alarm off: no wake-ups either.
    if (silenceSeconds <= 0) {
        m_silenceTimer->stop();
    } else if (!m_silenceTimer->isActive()) {
        // Nobody counted while it was off.
        m_silence.restart(m_clock());
        m_silenceTimer->start(SilenceTickMs);
    }
    if (limits == m_limits)
        return;
    m_limits = std::move(limits);
    for (AlarmEvent& event : m_check.setLimits(m_limits)) {
        event.sinceMs = m_clock();
        handle(event, event.channel);
    }
    Q_EMIT limitsChanged(m_limits);
}

void AlarmMonitor::projectShown(const MeasurementState& state)
{
    for (const QString& problem : std::as_const(m_problems))
        Q_EMIT logLine(problem);
    m_problems.clear();

    QList<WatchedChannel> channels;
    for (int i = 1; i <= state.Ndisp; ++i) {
        const TDispRec& group = state.Disp.at(std::size_t(i));
        for (int j = 1; j <= group.Anzahl; ++j) {
            const auto k = std::size_t(group.Kanal.at(std::size_t(j)));
            channels.append({int(k), state.Name.at(k), state.Einheit.at(k)});
        }
    }
    for (AlarmEvent& event : m_check.setChannels(channels, state.Projekt)) {
        event.sinceMs = m_clock();
        handle(event, event.channel);
    }
    // The panel is new: its boxes start without the alarm look.
    for (const WatchedChannel& channel : std::as_const(channels)) {
        if (m_check.alarmOn(channel.channel))
            Q_EMIT alarmShown(channel.channel, true);
    }
}

void AlarmMonitor::valuesHandled(const MeasurementState& state, const ValueReadings& readings)
{
    const qint64 now = m_clock();
    if (const auto event = m_silence.reply(now))
        handle(*event, SilenceKey);
    if (!readings.values || m_check.watchedCount() == 0)
        return;

    std::array<double, TableSize> values;
    values.fill(std::numeric_limits<double>::quiet_NaN());
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (readings.received.test(k))
            values[k] = state.Wert[k];
    }
    for (const AlarmEvent& event : m_check.check(values, now))
        handle(event, event.channel);
}

void AlarmMonitor::checkSilence()
{
    const qint64 now = m_clock();
    if (m_polling && !m_polling()) {
        m_silence.restart(now);
        return;
    }
    if (const auto event = m_silence.tick(now))
        handle(*event, SilenceKey);
}

void AlarmMonitor::silenceTimerTick()
{
    // A tick long overdue: the process itself was asleep (a suspended
    // device), and nobody polled meanwhile.
    const qint64 now = m_clock();
    const bool slept = m_lastTickMs != 0 && now - m_lastTickMs > SleptMs;
    m_lastTickMs = now;
    if (slept)
        m_silence.restart(now);
    checkSilence();
}

void AlarmMonitor::handle(const AlarmEvent& event, int key)
{
    const bool starts = event.kind == AlarmEvent::Kind::Started;
    Q_EMIT logLine(event.text);
    if (key != SilenceKey) {
        Q_EMIT alarmShown(key, starts);
        if (starts)
            Q_EMIT alarmStarted(key, event.sinceMs);
        else
            Q_EMIT alarmEnded(key, event.sinceMs);
    }
    // The end replaces the alarm's notification with one that says so and
    // goes away by itself: a closed notification would leave the user who
    // was away wondering whether the alarm ever ended.
    const bool shown = m_notifier->notify(key, event.summary, event.text, starts);
    if (!starts)
        m_notifier->forget(key);
    if (!shown && !m_toldNoNotifications) {
        m_toldNoNotifications = true;
        Q_EMIT logLine(AppMessages::noNotifications());
    }
}
