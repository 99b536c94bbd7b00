/*
 * Decides when a reading is recorded and how far the file may be pruned, from the logger's stamp,
 * this computer's clock and a monotonic clock. It also tracks whether the user has been told about
 * the logger's clock, and words the offset in German. RecordingClock keeps the newest placed time
 * and the last stamp of one set, so setNewest() or reset() has to come before that set's first
 * place(). The RecordingTime that place() returns is what PruningReference::advance() takes as
 * `recorded`.
 */
#include "history/recordingclock.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Further off than this, a count of days says less than the date the
// logger's clock shows (a clock reset to its first day).
constexpr qint64 DateShownBeyondMs = 365 * MsPerDay;

QString counted(qint64 n, const QString& one, const QString& many)
{
    // Only exactly 1 takes the singular; 0 reads "0 Stunden".
    return QString::number(n) + u' ' + (n == 1 ? one : many);
}

// Rounded to the nearest multiple of `unit`.
qint64 roundedTo(qint64 ms, qint64 unit)
{
    // Returns a count of units, not milliseconds, rounding halves up: 90 000 ms in minutes gives
    // (90 000 + 30 000) / 60 000 = 2, and 89 999 gives 1. Callers pass a non-negative value.
    return (ms + unit / 2) / unit;
}

} // namespace

bool clocksAgree(qint64 loggerMs, qint64 receivedMs)
{
    // Inclusive: clocks exactly two minutes apart still agree.
    return std::llabs(loggerMs - receivedMs) <= ClockToleranceMs;
}

void RecordingClock::setNewest(std::optional<qint64> newestMs)
{
    m_newest = newestMs;
}

void RecordingClock::reset()
{
    m_newest.reset();
    m_lastStamp.reset();
}

std::optional<RecordingTime> RecordingClock::place(std::optional<qint64> loggerMs,
                                                   qint64 receivedMs)
{
    if (loggerMs) {
        // Only the last stamp is compared. A reply without a stamp leaves m_lastStamp as it is, so
        // a stamp repeated after such a reply is still skipped.
        if (loggerMs == m_lastStamp)
            return std::nullopt;
        m_lastStamp = loggerMs;
    }
    RecordingTime t{receivedMs, false};
    if (loggerMs && clocksAgree(*loggerMs, receivedMs))
        t = {*loggerMs, true};
    // A stamp the set has passed already (a clock set back a little): the
    // reading is new all the same, and goes after what is recorded.
    if (m_newest && t.timeMs <= *m_newest)
        t = {std::max(receivedMs, *m_newest + 1), false};
    // Each placed time becomes the bar the next one must pass. With newest 1000, an agreeing stamp
    // of 900 and receipt at 950, the reading goes to max(950, 1001) = 1001, on this computer's
    // time.
    m_newest = t.timeMs;
    return t;
}

void PruningReference::start(std::optional<qint64> newestMs, qint64 monotonicMs)
{
    // The monotonic baseline is taken only once; a later start keeps it, so elapsed time goes on
    // counting from the first.
    if (!m_monotonicMs)
        m_monotonicMs = monotonicMs;
    // A file whose newest reading is older than the reference never pulls the reference back.
    if (newestMs && (!m_referenceMs || *newestMs > *m_referenceMs))
        m_referenceMs = newestMs;
}

qint64 PruningReference::advance(qint64 receivedMs, qint64 monotonicMs,
                                 const RecordingTime& recorded)
{
    // Elapsed time is 0 before any start and never negative.
    const qint64 passed = m_monotonicMs ? std::max<qint64>(0, monotonicMs - *m_monotonicMs) : 0;
    m_monotonicMs = monotonicMs;
    if (!m_referenceMs) {
        // An empty file: nothing to prune yet, whichever time it is.
        m_referenceMs = recorded.timeMs;
        return *m_referenceMs;
    }
    // Never beyond this computer's clock either: one that was set back
    // holds the reference where it is.
    const qint64 plausible = std::min(*m_referenceMs + passed, receivedMs);
    // With reference 10 000 and 5 000 ms passed: receipt at 20 000 gives 15 000; receipt at 12 000
    // gives 12 000; receipt at 8 000 leaves 10 000.
    m_referenceMs = std::max(*m_referenceMs, plausible);
    if (recorded.loggerTime)
        m_referenceMs = std::max(*m_referenceMs, recorded.timeMs);
    return *m_referenceMs;
}

ClockOffsetWatch::Change ClockOffsetWatch::observe(std::optional<qint64> loggerMs,
                                                   qint64 receivedMs)
{
    if (!loggerMs)
        return Change::None;
    if (clocksAgree(*loggerMs, receivedMs)) {
        if (!m_off)
            return Change::None;
        m_off = false;
        return Change::Right;
    }
    const qint64 offset = *loggerMs - receivedMs;
    // The new offset is compared with the one told last. If that was 3 hours behind, 3 hours minus
    // 1 minute is still the same offset, while 3 hours minus 5 minutes is told again and replaces
    // the stored values.
    if (m_off && std::llabs(offset - (m_loggerMs - m_receivedMs)) <= ClockToleranceMs)
        return Change::None;
    m_off = true;
    m_loggerMs = *loggerMs;
    m_receivedMs = receivedMs;
    return Change::Off;
}

QString clockOffsetText(qint64 loggerMs, qint64 receivedMs)
{
    const qint64 off = std::llabs(loggerMs - receivedMs);
    if (off > DateShownBeyondMs) {
        const QString date =
            QDateTime::fromMSecsSinceEpoch(loggerMs).toLocalTime().toString(u"dd.MM.yyyy"_s);
        return u"steht auf dem %1"_s.arg(date);
    }
    const QString way = loggerMs < receivedMs ? u"nach"_s : u"vor"_s;
    const qint64 minutes = roundedTo(off, MsPerMinute);
    QString amount;
    // From 1440 rounded minutes on, the offset is rounded again in hours, and its minutes are
    // dropped: 72 hours 20 minutes reads "3 Tage 0 Stunden".
    if (minutes >= 24 * 60) {
        const qint64 hours = roundedTo(off, MsPerHour);
        amount = counted(hours / 24, u"Tag"_s, u"Tage"_s) + u' ' +
                 counted(hours % 24, u"Stunde"_s, u"Stunden"_s);
    } else if (minutes >= 60) {
        amount = counted(minutes / 60, u"Stunde"_s, u"Stunden"_s);
        // The minutes are left out when they are zero: 60 gives "1 Stunde", 90 gives "1 Stunde 30
        // Minuten".
        if (minutes % 60 != 0)
            amount += u' ' + counted(minutes % 60, u"Minute"_s, u"Minuten"_s);
    } else {
        amount = counted(minutes, u"Minute"_s, u"Minuten"_s);
    }
    return u"geht %1 %2"_s.arg(amount, way);
}

QString clockNoteText(qint64 loggerMs, qint64 receivedMs)
{
    return u"Die Uhr des Datenloggers %1. Der Verlauf verwendet die Uhr dieses Computers."_s.arg(
        clockOffsetText(loggerMs, receivedMs));
}

QString clockOffMessage(const QString& source, qint64 loggerMs, qint64 receivedMs)
{
    return u"Verlauf: die Uhr des Datenloggers unter %1 %2 (gegenüber der Uhr dieses Computers). "
           "Die Messwerte werden mit der Zeit dieses Computers aufgezeichnet, bis die Uhr des "
           "Datenloggers gestellt ist."_s.arg(source, clockOffsetText(loggerMs, receivedMs));
}

QString clockRightMessage(const QString& source)
{
    return u"Verlauf: die Uhr des Datenloggers unter %1 stimmt wieder; die Messwerte werden "
           "wieder mit ihrer Zeit aufgezeichnet."_s.arg(source);
}
