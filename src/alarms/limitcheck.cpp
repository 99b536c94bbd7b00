/*
 * Turns each values reply into alarm start and end events against the user's limits, and
 * separately raises and clears an alarm for a logger that stops replying. LimitCheck keeps its
 * limits, shown channels and plant, and rebuild() matches them into watches, carrying over the
 * state of unchanged ones. check() walks those watches for each reply: it first ends an alarm once
 * the reading is back inside by the hysteresis margin, then times how long a reading has been
 * beyond a limit before starting one. SilenceWatch counts from its last reply; tick() starts its
 * alarm once, and reply() ends it.
 */
#include "alarms/limitcheck.h"

#include "common/channellabel.h"

#include "display/valueformat.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// With these two values, a limit of 50 gets a margin of 0.5, and a limit of 5 gets 0.1 rather than
// 0.05.
constexpr double HysteresisShare = 0.01;
constexpr double HysteresisFloor = 0.1;

// The reading as the panel shows it, with its unit.
QString readingText(double value, const QString& unit)
{
    const QString number = formatValue(value, QLocale());
    return unit.isEmpty() ? number : number + u' ' + unit;
}

// A limit as the user wrote it: no more decimals than it has.
QString limitText(double limit, const QString& unit)
{
    // Twelve significant digits in 'g' form drop trailing zeros, so 0.1 reads 0.1 and not
    // 0.100000; the dot then becomes the locale's decimal point.
    QString number = QString::number(limit, 'g', 12);
    number.replace(u'.', QLocale().decimalPoint());
    return unit.isEmpty() ? number : number + u' ' + unit;
}

} // namespace

double hysteresisMargin(double limit, const ChannelLimit& both)
{
    double margin = std::max(std::abs(limit) * HysteresisShare, HysteresisFloor);
    // With both limits set, the margin cannot reach past the middle of the band: lower 20 and
    // upper 20.1 give min(0.201, 0.05) = 0.05 for the upper one.
    if (both.unten && both.oben)
        margin = std::min(margin, (*both.oben - *both.unten) / 2);
    return margin;
}

QString alarmClockText(qint64 ms)
{
    const QLocale locale;
    const QString sep = timeSeparator(locale);
    // The moment is read in local time and shown as hours, minutes and seconds joined by the
    // locale's separator.
    return QDateTime::fromMSecsSinceEpoch(ms).time().toString(u"HH"_s + sep + u"mm"_s + sep +
                                                              u"ss"_s);
}

QList<AlarmEvent> LimitCheck::setLimits(const QList<ChannelLimit>& limits)
{
    m_limits = limits;
    return rebuild();
}

QList<AlarmEvent> LimitCheck::setChannels(const QList<WatchedChannel>& channels,
                                          const QString& projekt)
{
    m_channels = channels;
    m_projekt = projekt;
    return rebuild();
}

QList<AlarmEvent> LimitCheck::rebuild()
{
    std::vector<Watch> watched;
    for (const WatchedChannel& channel : m_channels) {
        const QString title = channelLabel(channel.name, channel.unit);
        // A limit for this plant goes before one for every plant.
        const ChannelLimit* chosen = nullptr;
        // A row matches by channel title and by plant, where an empty plant matches any; the first
        // plant-specific match wins over a plant-wide one, and among equals the first in the list
        // stays.
        for (const ChannelLimit& limit : m_limits) {
            if (limit.kanal != title)
                continue;
            if (!limit.projekt.isEmpty() && limit.projekt != m_projekt)
                continue;
            if (!chosen || (chosen->projekt.isEmpty() && !limit.projekt.isEmpty()))
                chosen = &limit;
        }
        // A chosen limit with neither bound watches nothing, so the channel is left out.
        if (!chosen || (!chosen->unten && !chosen->oben))
            continue;
        Watch w;
        w.channel = channel;
        w.title = title;
        w.limit = *chosen;
        // State carries over only when channel number, title and limit are all unchanged;
        // otherwise the watch starts fresh, and its alarm, if on, ends below.
        const auto old = std::find_if(m_watched.cbegin(), m_watched.cend(), [&](const Watch& o) {
            return o.channel.channel == channel.channel && o.title == title && o.limit == *chosen;
        });
        if (old != m_watched.cend()) {
            w.beyond = old->beyond;
            w.beyondSinceMs = old->beyondSinceMs;
            w.on = old->on;
        }
        watched.push_back(std::move(w));
    }

    QList<AlarmEvent> dropped;
    for (const Watch& old : m_watched) {
        if (!old.on)
            continue;
        // An alarm that stays on under a new watch for the same channel needs no end event.
        const bool goesOn = std::any_of(watched.cbegin(), watched.cend(), [&](const Watch& w) {
            return w.on && w.channel.channel == old.channel.channel;
        });
        if (goesOn)
            continue;
        AlarmEvent e;
        e.kind = AlarmEvent::Kind::Ended;
        e.channel = old.channel.channel;
        e.title = old.title;
        e.text = u"Grenzwert: "_s + old.channel.name + u" wird nicht mehr überwacht"_s;
        e.summary = e.text;
        dropped.append(e);
    }
    m_watched = std::move(watched);
    return dropped;
}

QList<AlarmEvent> LimitCheck::check(std::span<const double> values, qint64 receivedMs)
{
    QList<AlarmEvent> events;
    for (Watch& w : m_watched) {
        // Channels past the end of the reply's array are skipped, as are readings that are not
        // finite.
        const auto k = std::size_t(w.channel.channel);
        if (k >= values.size())
            continue;
        const double v = values[k];
        if (!std::isfinite(v))
            continue;

        if (w.on) {
            // The alarm ends only once the reading is back inside by the margin: an upper limit of
            // 50 ends at 49.5 or less, so a reading hovering at the limit does not toggle the
            // alarm.
            const bool back = w.beyond == Side::Above
                                  ? v <= *w.limit.oben - hysteresisMargin(*w.limit.oben, w.limit)
                                  : v >= *w.limit.unten + hysteresisMargin(*w.limit.unten, w.limit);
            if (!back)
                continue;
            // Ending resets the side, so the same reading is classified again below and may start
            // timing afresh, for example when it is below the lower limit.
            w.on = false;
            w.beyond = Side::None;
            events.append(ended(w, v, receivedMs));
        }

        const Side side = w.limit.oben && v > *w.limit.oben     ? Side::Above
                          : w.limit.unten && v < *w.limit.unten ? Side::Below
                                                                : Side::None;
        // A change of side, including back to None, restarts the delay from this reply's receipt.
        if (side != w.beyond) {
            w.beyond = side;
            w.beyondSinceMs = receivedMs;
        }
        if (side == Side::None)
            continue;
        // With a delay of 10 seconds and the first reading beyond at 1000 ms, a reply at 11000 ms
        // starts the alarm; a delay of 0 starts it on the first reading beyond. Once the alarm is
        // on, the branch above skips this point, so each alarm gets one start.
        if (receivedMs - w.beyondSinceMs >= qint64(w.limit.verzoegerungSekunden) * 1000) {
            w.on = true;
            events.append(started(w, v));
        }
    }
    return events;
}

bool LimitCheck::alarmOn(int channel) const
{
    return std::any_of(m_watched.cbegin(), m_watched.cend(),
                       [channel](const Watch& w) { return w.on && w.channel.channel == channel; });
}

AlarmEvent LimitCheck::started(const Watch& w, double value)
{
    const bool above = w.beyond == Side::Above;
    const double limit = above ? *w.limit.oben : *w.limit.unten;
    const QString what = above ? u"Grenzwert überschritten: "_s : u"Grenzwert unterschritten: "_s;
    AlarmEvent e;
    e.kind = AlarmEvent::Kind::Started;
    e.channel = w.channel.channel;
    e.title = w.title;
    e.sinceMs = w.beyondSinceMs;
    e.text = what + w.channel.name + u' ' + readingText(value, w.channel.unit) +
             (above ? u" > "_s : u" < "_s) + limitText(limit, w.channel.unit) + u" seit "_s +
             alarmClockText(w.beyondSinceMs);
    e.summary = what + w.channel.name;
    return e;
}

AlarmEvent LimitCheck::ended(const Watch& w, double value, qint64 receivedMs)
{
    AlarmEvent e;
    e.kind = AlarmEvent::Kind::Ended;
    e.channel = w.channel.channel;
    e.title = w.title;
    e.sinceMs = receivedMs;
    e.text = u"Grenzwert: "_s + w.channel.name + u" wieder im Bereich ("_s +
             readingText(value, w.channel.unit) + u')';
    e.summary = u"Grenzwert: "_s + w.channel.name + u" wieder im Bereich"_s;
    return e;
}

std::optional<AlarmEvent> SilenceWatch::reply(qint64 receivedMs)
{
    // Every reply restarts the silence count, whether or not an alarm was on.
    m_lastReplyMs = receivedMs;
    if (!m_on)
        return std::nullopt;
    m_on = false;
    AlarmEvent e;
    e.kind = AlarmEvent::Kind::Ended;
    e.sinceMs = receivedMs;
    e.text = u"Messgerät antwortet wieder"_s;
    e.summary = e.text;
    return e;
}

std::optional<AlarmEvent> SilenceWatch::tick(qint64 nowMs)
{
    const std::optional<qint64> due = dueMs();
    // While the alarm is on, dueMs gives nothing, so the start event comes only once until a reply
    // ends it.
    if (!due || nowMs < *due)
        return std::nullopt;
    m_on = true;
    AlarmEvent e;
    e.kind = AlarmEvent::Kind::Started;
    e.sinceMs = m_lastReplyMs;
    e.text = u"Messgerät antwortet nicht seit "_s + alarmClockText(m_lastReplyMs);
    e.summary = u"Messgerät antwortet nicht"_s;
    return e;
}

std::optional<qint64> SilenceWatch::dueMs() const
{
    if (m_on || m_seconds <= 0)
        return std::nullopt;
    // With 300 seconds and a last reply at t, the alarm is due at t + 300000.
    return m_lastReplyMs + qint64(m_seconds) * 1000;
}
