// The user's limits at work: after each values reply the shown readings go
// through the limits check, and a timer watches for a logger that stops
// answering. What comes of it goes to the reply log, the data panel (by the
// signals) and the desktop's notifications.
#pragma once

#include "alarms/limitcheck.h"
#include "common/channellimit.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DesktopNotifier;
class QTimer;
struct MeasurementState;
struct ValueReadings;

class AlarmMonitor : public QObject
{
    Q_OBJECT

public:
    // Milliseconds since the epoch; replaceable for tests.
    using Clock = std::function<qint64()>;

    explicit AlarmMonitor(QObject* parent = nullptr, Clock clock = {});
    ~AlarmMonitor() override;

    // Notifications through `notifier` instead of the session bus's service.
    void setNotifier(std::unique_ptr<DesktopNotifier> notifier);

    // The limits and the seconds of silence before the logger counts as
    // silent (0: never); `problems` are the configuration's ignored rows,
    // told in the log with the next shown project (the project request
    // empties the log before).
    void setLimits(QList<ChannelLimit> limits, int silenceSeconds,
                   const QStringList& problems = {});
    const QList<ChannelLimit>& limits() const { return m_limits; }

    // The shown channels changed (after a project description was shown).
    void projectShown(const MeasurementState& state);
    // A values reply was handled and its values shown.
    void valuesHandled(const MeasurementState& state, const ValueReadings& readings);
    // Whether the window polls at all: not while another screen is shown or
    // the program is in the background. While it does not, silence is no
    // alarm, and the count starts again.
    void setPollingCheck(std::function<bool()> polling) { m_polling = std::move(polling); }
    // Whether the logger has been silent long enough; the monitor's timer
    // calls it every second.
    void checkSilence();

    bool alarmOn(int channel) const { return m_check.alarmOn(channel); }

Q_SIGNALS:
    void logLine(const QString& line);
    void alarmShown(int channel, bool on);
    void limitsChanged(const QList<ChannelLimit>& limits);
    void alarmStarted(int channel, qint64 ms);
    void alarmEnded(int channel, qint64 ms);

private:
    void handle(const AlarmEvent& event, int key);
    void silenceTimerTick();

    Clock m_clock;
    LimitCheck m_check;
    SilenceWatch m_silence;
    QList<ChannelLimit> m_limits;
    QStringList m_problems; // not yet told
    std::unique_ptr<DesktopNotifier> m_notifier;
    bool m_toldNoNotifications = false;
    std::function<bool()> m_polling;
    QTimer* m_silenceTimer;
    qint64 m_lastTickMs = 0;
};
