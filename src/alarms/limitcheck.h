// The check of the user's limits against the readings of each values reply,
// and the watch for a logger that stops answering. Plain values in, events
// with their log texts out; nothing here knows a window or a bus.
#pragma once

#include "common/channellimit.h"

#include <QList>
#include <QString>

#include <optional>
#include <span>
#include <vector>

// A channel on the panel as the check needs it.
struct WatchedChannel
{
    int channel = 0; // 1..64
    QString name;
    QString unit;
};

struct AlarmEvent
{
    enum class Kind { Started, Ended };
    Kind kind = Kind::Started;
    int channel = 0;    // 1..64
    QString title;      // "Vorlauf [°C]", as the limit names the channel
    qint64 sinceMs = 0; // started: when the reading went beyond; ended: the reply's receipt
    QString text;       // the reply log's line
    QString summary;    // a notification's headline
};

// How far back inside its limit a reading must come before the alarm ends:
// 1 % of the limit's magnitude, at least 0.1, and never more than half the
// band between both limits.
double hysteresisMargin(double limit, const ChannelLimit& both);

class LimitCheck
{
public:
    // Replaces the limits. Alarms whose limit stays the same go on; the
    // others end, with the events returned.
    QList<AlarmEvent> setLimits(const QList<ChannelLimit>& limits);
    // The channels shown for the plant `projekt`. Alarms of channels that
    // stay shown under the same limit go on; the others end, with the
    // events returned.
    QList<AlarmEvent> setChannels(const QList<WatchedChannel>& channels, const QString& projekt);

    // One values reply: `values` indexed by channel (element 0 unused), NaN
    // where the reply gave no reading; `receivedMs` its time of receipt.
    // A missing reading neither starts nor ends an alarm.
    QList<AlarmEvent> check(std::span<const double> values, qint64 receivedMs);

    bool alarmOn(int channel) const;
    // The channels shown with a limit.
    int watchedCount() const { return int(m_watched.size()); }

private:
    enum class Side { None, Above, Below };
    struct Watch
    {
        WatchedChannel channel;
        QString title;
        ChannelLimit limit;
        Side beyond = Side::None; // the side the last readings were beyond
        qint64 beyondSinceMs = 0;
        bool on = false;
    };
    QList<AlarmEvent> rebuild();
    static AlarmEvent started(const Watch& w, double value);
    static AlarmEvent ended(const Watch& w, double value, qint64 receivedMs);

    QList<ChannelLimit> m_limits;
    QList<WatchedChannel> m_channels;
    QString m_projekt;
    std::vector<Watch> m_watched;
};

// The logger is silent when no values reply came for `silenceSeconds`
// (0: never) since the last one, or since the start.
class SilenceWatch
{
public:
    explicit SilenceWatch(qint64 startMs)
        : m_lastReplyMs(startMs)
    {}
    void setSeconds(int silenceSeconds) { m_seconds = silenceSeconds; }
    int seconds() const { return m_seconds; }

    // A values reply arrived: ends the silence alarm if one is on.
    std::optional<AlarmEvent> reply(qint64 receivedMs);
    // The time is `nowMs`: starts the silence alarm when its time has come.
    std::optional<AlarmEvent> tick(qint64 nowMs);
    // Counts from `nowMs` as if a reply had come then, unless the alarm is on:
    // for a time nobody asked the logger.
    void restart(qint64 nowMs)
    {
        if (!m_on)
            m_lastReplyMs = nowMs;
    }
    // When the next tick could start the alarm; none while it is on or off.
    std::optional<qint64> dueMs() const;
    bool on() const { return m_on; }

private:
    qint64 m_lastReplyMs;
    int m_seconds = 300;
    bool m_on = false;
};

// "14:02:10" in the user's locale.
QString alarmClockText(qint64 ms);
