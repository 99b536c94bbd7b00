// The time rules of the value history: which time a reading is recorded at,
// how far back the file may be pruned, and when the user hears about the
// logger's clock. Two clocks meet here, the logger's and this computer's,
// and neither is trusted on its own: a logger's clock may have been reset or
// never set, and this computer's may jump when someone sets it.
#pragma once

#include "history/historytypes.h"

#include <QString>

#include <optional>

// A logger's clock this close to this computer's counts as right. Polling
// and network delays take seconds, and two clocks that are set by hand or
// by a time server drift apart by far less in a day; a clock that is off by
// more was reset, never set, or set to another time zone.
inline constexpr qint64 ClockToleranceMs = 2 * MsPerMinute;

// Whether the logger's stamp and this computer's time of receipt agree.
bool clocksAgree(qint64 loggerMs, qint64 receivedMs);

struct RecordingTime
{
    qint64 timeMs = 0;
    // The logger's own stamp, confirmed by this computer's clock.
    bool loggerTime = false;
};

// The recording times of one set: the logger's stamps while its clock is
// right, this computer's time of receipt otherwise, and strictly increasing
// either way, so that no reading lands on a time the file already holds.
class RecordingClock
{
public:
    // The newest time the file holds for the set, read when the set is
    // opened in a file.
    void setNewest(std::optional<qint64> newestMs);
    // Another set follows: nothing of this one applies to it.
    void reset();

    // The time to record a reply at that the logger stamped `loggerMs`
    // (nothing: it sends no time) and this computer received at
    // `receivedMs`. Nothing for a repeated stamp: the logger answered with
    // its last reading again.
    std::optional<RecordingTime> place(std::optional<qint64> loggerMs, qint64 receivedMs);

private:
    std::optional<qint64> m_newest;
    std::optional<qint64> m_lastStamp;
};

// The time the tiers are pruned by. It starts at the newest time the file
// holds and moves on only as far as time has plausibly passed since (a
// monotonic clock, which no one sets), or to a time two clocks agree on: a
// computer's clock that jumps ahead then costs no history. It never goes
// back.
class PruningReference
{
public:
    // A file was opened that holds readings up to `newestMs` (nothing: none).
    void start(std::optional<qint64> newestMs, qint64 monotonicMs);

    // The reference for writing a reply received at `receivedMs` (this
    // computer's clock) and `monotonicMs`, recorded at `recorded`.
    qint64 advance(qint64 receivedMs, qint64 monotonicMs, const RecordingTime& recorded);

private:
    std::optional<qint64> m_referenceMs;
    std::optional<qint64> m_monotonicMs;
};

// Tells when the user is to hear about a logger's clock: once when it is
// found off, again only when the offset changes by more than the tolerance
// or after it was right in between.
class ClockOffsetWatch
{
public:
    enum class Change {
        None,
        Off,  // newly off, or off by another amount: tell it
        Right // right again after being off: take the note back
    };
    Change observe(std::optional<qint64> loggerMs, qint64 receivedMs);

    bool isOff() const { return m_off; }
    // The stamp and the time of receipt that were told last.
    qint64 loggerMs() const { return m_loggerMs; }
    qint64 receivedMs() const { return m_receivedMs; }

private:
    bool m_off = false;
    qint64 m_loggerMs = 0;
    qint64 m_receivedMs = 0;
};

// How far a logger's clock is off, in words: "geht 3 Tage 0 Stunden nach",
// "geht 1 Stunde vor", "steht auf dem 01.01.2001" (more than a year off).
QString clockOffsetText(qint64 loggerMs, qint64 receivedMs);
// The note shown with the chart while the logger's clock is off.
QString clockNoteText(qint64 loggerMs, qint64 receivedMs);
// The messages in the reply log: the clock of `source` is off, or right again.
QString clockOffMessage(const QString& source, qint64 loggerMs, qint64 receivedMs);
QString clockRightMessage(const QString& source);
