// The time rules of the value history without a file: the time each reply
// is recorded at (the logger's stamp, or this computer's time of receipt,
// strictly increasing, a repeated stamp left out), the reference the tiers
// are pruned by, when the user hears about a logger's clock, and the words.
#include "basetime.h"
#include "history/recordingclock.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A reply in a table: the logger's stamp and this computer's time of
// receipt, both from T0; NoStamp for a source without a time element.
constexpr qint64 NoStamp = std::numeric_limits<qint64>::min();
// An expected time for a reply that is not recorded.
constexpr qint64 NotRecorded = std::numeric_limits<qint64>::min();

// Turns a table entry into the optional stamp the clock classes take: NoStamp becomes nullopt, and
// any other value is an offset added to T0, so 2000 gives T0 + 2000. The same rule serves
// newestInFile, where nullopt means the set holds nothing yet.
std::optional<qint64> stampAt(qint64 fromT0)
{
    return fromT0 == NoStamp ? std::nullopt : std::optional<qint64>(T0 + fromT0);
}

// Receipt every 2 s from T0 + 300 ms; the logger's stamps `offset` from it.
QList<qint64> everyTwoSeconds(int n, qint64 first = 300)
{
    // With the default first of 300, n = 4 gives 300, 2300, 4300 and 6300, offsets from T0 like
    // every other time in the tables.
    QList<qint64> times;
    for (int i = 0; i < n; ++i)
        times.append(first + 2000 * i);
    return times;
}

// Moves every entry by the same amount but leaves NoStamp untouched, so a shifted table still
// marks the replies without a time element.
QList<qint64> shifted(const QList<qint64>& times, qint64 by)
{
    QList<qint64> result;
    for (const qint64 t : times)
        result.append(t == NoStamp ? NoStamp : t + by);
    return result;
}

// Kept as an offset from T0 so it fits the tables beside the other entries; stampAt(Jan2001) turns
// it back into the absolute time.
const qint64 Jan2001 = 978'350'400'000 - T0; // 01.01.2001 12:00 UTC, from T0

} // namespace

// Each data function feeds tables of times, all counted from T0, into one of
// RecordingClock::place, PruningReference::advance, ClockOffsetWatch::observe and the offset
// texts.
class TestRecordingClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordingTimes_data();
    void recordingTimes();
    void pruningReference_data();
    void pruningReference();
    void offsetToldOnce_data();
    void offsetToldOnce();
    void offsetInWords_data();
    void offsetInWords();
};

// With receipt at 300, 2300 and so on, a stamp within the tolerance (the 90 s rows) is recorded as
// it stands. A missing stamp, or one minutes, hours or days off, is replaced by the time of
// receipt.
void TestRecordingClock::recordingTimes_data()
{
    QTest::addColumn<QList<qint64>>("stamps");
    QTest::addColumn<QList<qint64>>("received");
    QTest::addColumn<qint64>("newestInFile"); // NoStamp: the set has nothing yet
    QTest::addColumn<QList<qint64>>("expected");

    const QList<qint64> received = everyTwoSeconds(4);
    // Only a name for the expected column of the rows that fall back to the time of receipt.
    const QList<qint64> atReceipt = received;

    QTest::addRow("logger's clock right")
        << shifted(received, -300) << received << NoStamp << shifted(received, -300);
    QTest::addRow("logger 90 s behind, within tolerance")
        << shifted(received, -90'000) << received << NoStamp << shifted(received, -90'000);
    QTest::addRow("logger 90 s ahead, within tolerance")
        << shifted(received, 90'000) << received << NoStamp << shifted(received, 90'000);
    QTest::addRow("no time element")
        << QList<qint64>(4, NoStamp) << received << NoStamp << atReceipt;
    QTest::addRow("logger three days behind")
        << shifted(received, -3 * MsPerDay) << received << NoStamp << atReceipt;
    QTest::addRow("logger an hour ahead")
        << shifted(received, MsPerHour) << received << NoStamp << atReceipt;
    QTest::addRow("logger 3 minutes behind")
        << shifted(received, -3 * MsPerMinute) << received << NoStamp << atReceipt;
    QTest::addRow("logger reset to 2001")
        << QList<qint64>{Jan2001, Jan2001 + 2000, Jan2001 + 4000, Jan2001 + 6000} << received
        << NoStamp << atReceipt;

    // Stamps 0, 2000, then 40 s back and on from there.
    const QList<qint64> back40{0, 2000, -36'000, -34'000, -32'000};
    const QList<qint64> received5 = everyTwoSeconds(5);
    // The stamps 0 and 2000 are kept. -36000 lies behind the last recorded 2000, so receipt 4300
    // is taken. -34000 and -32000 still lie behind that, so 6300 and 8300 follow.
    QTest::addRow("logger jumps 40 s back")
        << back40 << received5 << NoStamp
        << QList<qint64>{0, 2000, received5[2], received5[3], received5[4]};
    // After one reply at receipt 4300, the stamp 6000 is ahead of it again and within the
    // tolerance, so the logger's own stamps are recorded once more.
    QTest::addRow("logger jumps 40 s back and is set right again")
        << QList<qint64>{0, 2000, -36'000, 6000, 8000} << received5 << NoStamp
        << QList<qint64>{0, 2000, received5[2], 6000, 8000};
    QTest::addRow("logger jumps an hour back")
        << QList<qint64>{0, 2000, 4000 - MsPerHour, 6000 - MsPerHour, 8000 - MsPerHour} << received5
        << NoStamp << QList<qint64>{0, 2000, received5[2], received5[3], received5[4]};
    // The file holds the set up to T0 + 5 s (another program, or this one
    // before a restart); the logger's stamps are back behind that.
    QTest::addRow("stamps behind what the file holds")
        << QList<qint64>{3000, 5000, 7000} << QList<qint64>{3000, 5000, 7000} << qint64(5000)
        << QList<qint64>{5001, 5002, 7000};
    // Receipt 1000 and 3000 both lie behind the stored 5000, so each is placed one millisecond
    // after the previous time, at 5001 and then 5002. 6000 is ahead and is kept as it is.
    QTest::addRow("receipt behind what the file holds")
        << QList<qint64>(3, NoStamp) << QList<qint64>{1000, 3000, 6000} << qint64(5000)
        << QList<qint64>{5001, 5002, 6000};

    // Only a stamp equal to the one just before it is left out. The second and third 2000 yield
    // nothing, while 6000 is recorded.
    QTest::addRow("repeated stamp")
        << QList<qint64>{0, 2000, 2000, 2000, 6000} << received5 << NoStamp
        << QList<qint64>{0, 2000, NotRecorded, NotRecorded, 6000};
    // The repeat is detected by the logger's stamp even though the time of receipt is recorded, so
    // the repeated 2000 and 6000 are both dropped.
    QTest::addRow("repeated stamp of a logger three days behind")
        << shifted(QList<qint64>{0, 2000, 2000, 6000, 6000}, -3 * MsPerDay) << received5 << NoStamp
        << QList<qint64>{received5[0], received5[1], NotRecorded, received5[3], NotRecorded};
    // The repeated stamp -36000 is dropped even though the first one was recorded at receipt, not
    // at its own value.
    QTest::addRow("repeated stamp after a jump back")
        << QList<qint64>{0, 2000, -36'000, -36'000, -32'000} << received5 << NoStamp
        << QList<qint64>{0, 2000, received5[2], NotRecorded, received5[4]};
    // Two stamps that happen to be alike with replies in between are two readings.
    QTest::addRow("stamp seen before, not the previous one")
        << QList<qint64>{0, 2000, 0, 4000} << received << NoStamp
        << QList<qint64>{0, 2000, received[2], received[3]};
}

// A single clock takes the replies in order, because place compares each one with what it placed
// before and with the newest time set first.
void TestRecordingClock::recordingTimes()
{
    QFETCH(QList<qint64>, stamps);
    QFETCH(QList<qint64>, received);
    QFETCH(qint64, newestInFile);
    QFETCH(QList<qint64>, expected);

    RecordingClock clock;
    clock.setNewest(stampAt(newestInFile));
    QList<qint64> recorded;
    std::optional<qint64> last;
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        const std::optional<RecordingTime> t = clock.place(stampAt(stamps[i]), T0 + received[i]);
        recorded.append(t ? t->timeMs - T0 : NotRecorded);
        if (t) {
            // Every recorded time must be greater than the previous one, including the times moved
            // ahead of the file's newest.
            QVERIFY2(!last || t->timeMs > *last, "recording times must increase");
            // loggerTime must hold exactly when the recorded time equals the stamp. A missing
            // stamp, or a time moved to 5001 from the stamp 3000, must report false.
            QCOMPARE(t->loggerTime, stampAt(stamps[i]) == t->timeMs);
            last = t->timeMs;
        }
    }
    QCOMPARE(recorded, expected);
}

// The expected references show the rules. With no confirmed stamp, the newest time in the file
// advances only by the monotonic time elapsed: 0, 2000, 4000 even when receipt is days ahead. The
// reference never falls below its start, and a confirmed logger stamp ahead of it is taken over.
void TestRecordingClock::pruningReference_data()
{
    // Each write: this computer's time of receipt, the monotonic clock, the
    // time recorded at and whether that is a logger's confirmed stamp.
    QTest::addColumn<qint64>("newestInFile"); // from T0; NoStamp: empty file
    QTest::addColumn<QList<qint64>>("received");
    QTest::addColumn<QList<qint64>>("monotonic");
    QTest::addColumn<QList<qint64>>("recordedAt");
    QTest::addColumn<QList<bool>>("loggerTime");
    QTest::addColumn<QList<qint64>>("expected");

    const QList<qint64> mono{5000, 7000, 9000};
    QTest::addRow("clocks agree") << qint64(0) << QList<qint64>{2000, 4000, 6000} << mono
                                  << QList<qint64>{2000, 4000, 6000}
                                  << QList<bool>{true, true, true}
                                  << QList<qint64>{2000, 4000, 6000};
    QTest::addRow("this computer's clock 2 days ahead, no stamps")
        << qint64(0) << shifted({2000, 4000, 6000}, 2 * MsPerDay) << mono
        << shifted({2000, 4000, 6000}, 2 * MsPerDay) << QList<bool>{false, false, false}
        << QList<qint64>{0, 2000, 4000};
    QTest::addRow("this computer's clock 400 days ahead")
        << qint64(0) << shifted({2000, 4000, 6000}, 400 * MsPerDay) << mono
        << shifted({2000, 4000, 6000}, 400 * MsPerDay) << QList<bool>{false, false, false}
        << QList<qint64>{0, 2000, 4000};
    QTest::addRow("a day off, then clocks agree again")
        << qint64(0) << QList<qint64>{MsPerDay, MsPerDay + 2000, MsPerDay + 4000} << mono
        << QList<qint64>{MsPerDay, MsPerDay + 2000, MsPerDay + 4000}
        << QList<bool>{false, false, true} << QList<qint64>{0, 2000, MsPerDay + 4000};
    QTest::addRow("this computer's clock set back")
        << qint64(0) << shifted({2000, 4000, 6000}, -MsPerHour) << mono
        << shifted({2000, 4000, 6000}, -MsPerHour) << QList<bool>{false, false, false}
        << QList<qint64>{0, 0, 0};
    QTest::addRow("a logger's time before the reference")
        << qint64(10'000) << QList<qint64>{2000, 4000, 12'000} << mono
        << QList<qint64>{2000, 4000, 12'000} << QList<bool>{true, true, true}
        << QList<qint64>{10'000, 10'000, 12'000};
    QTest::addRow("empty file") << NoStamp << QList<qint64>{2000, 4000, 6000} << mono
                                << QList<qint64>{2000, 4000, 6000}
                                << QList<bool>{false, false, false}
                                << QList<qint64>{2000, 4000, 6000};
    QTest::addRow("monotonic clock stands")
        << qint64(0) << QList<qint64>{MsPerDay, 2 * MsPerDay, 3 * MsPerDay}
        << QList<qint64>{5000, 5000, 5000} << QList<qint64>{MsPerDay, 2 * MsPerDay, 3 * MsPerDay}
        << QList<bool>{false, false, false} << QList<qint64>{0, 0, 0};
}

// start takes the first monotonic value, so the first advance sees nothing elapsed. Each result is
// absolute and is turned back into an offset from T0 for comparison.
void TestRecordingClock::pruningReference()
{
    QFETCH(qint64, newestInFile);
    QFETCH(QList<qint64>, received);
    QFETCH(QList<qint64>, monotonic);
    QFETCH(QList<qint64>, recordedAt);
    QFETCH(QList<bool>, loggerTime);
    QFETCH(QList<qint64>, expected);

    PruningReference reference;
    reference.start(stampAt(newestInFile), monotonic.first());
    QList<qint64> references;
    for (qsizetype i = 0; i < received.size(); ++i)
        references.append(
            reference.advance(T0 + received[i], monotonic[i], {T0 + recordedAt[i], loggerTime[i]}) -
            T0);
    QCOMPARE(references, expected);
}

void TestRecordingClock::offsetToldOnce_data()
{
    // The logger's offset from this computer's clock per reply (NoStamp:
    // no time element), and what is told.
    QTest::addColumn<QList<qint64>>("offsets");
    // Each character of told stands for one reply, in order, so the string's length equals the
    // number of offsets.
    QTest::addColumn<QString>("told"); // per reply: . nothing, O off, R right again

    const qint64 days3 = -3 * MsPerDay;
    QTest::addRow("right all along") << QList<qint64>{0, 1000, -90'000} << u"..."_s;
    // Drifts of 500 ms and 30 s on top of an offset already told count as the same offset and are
    // not told again.
    QTest::addRow("off, told once")
        << QList<qint64>{days3, days3 + 500, days3 - 30'000} << u"O.."_s;
    QTest::addRow("off, right, off again")
        << QList<qint64>{days3, days3, 0, 0, days3} << u"O.R.O"_s;
    // The jump from three days behind to the 2001 reset counts as a new offset and is told again,
    // without a Right in between.
    QTest::addRow("offset changes: reset to 2001 after three days behind")
        << QList<qint64>{days3, days3, Jan2001, Jan2001} << u"O.O."_s;
    // Replies without a time element keep the last state: no Right is reported until a stamp is
    // right again.
    QTest::addRow("no time element says nothing")
        << QList<qint64>{days3, NoStamp, days3, NoStamp, 0} << u"O...R"_s;
    // An offset of exactly ClockToleranceMs still counts as right; one millisecond more is off.
    QTest::addRow("just beyond the tolerance")
        << QList<qint64>{ClockToleranceMs, ClockToleranceMs + 1} << u".O"_s;
}

void TestRecordingClock::offsetToldOnce()
{
    QFETCH(QList<qint64>, offsets);
    QFETCH(QString, told);

    ClockOffsetWatch watch;
    QString seen;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        const qint64 received = T0 + 2000 * i;
        // Jan2001 rows get a fixed absolute stamp rather than receipt plus offset. The logger then
        // stands at one moment while its offset grows by 2000 per reply, and it is still told only
        // once.
        const std::optional<qint64> stamp =
            offsets[i] == NoStamp
                ? std::nullopt
                : std::optional<qint64>(offsets[i] == Jan2001 ? T0 + Jan2001
                                                              : received + offsets[i]);
        switch (watch.observe(stamp, received)) {
        case ClockOffsetWatch::Change::None:
            seen += u'.';
            break;
        case ClockOffsetWatch::Change::Off:
            seen += u'O';
            break;
        case ClockOffsetWatch::Change::Right:
            seen += u'R';
            break;
        }
    }
    QCOMPARE(seen, told);
}

// The text rounds away small delays, as in 3 days less 2.5 s or an hour less 1.8 s. It names days
// with hours, hours with minutes, or minutes alone, and for the far offsets it gives the logger's
// date instead.
void TestRecordingClock::offsetInWords_data()
{
    QTest::addColumn<qint64>("offset"); // the logger's clock from this computer's
    QTest::addColumn<QString>("words");

    QTest::addRow("three days behind") << -3 * MsPerDay << u"geht 3 Tage 0 Stunden nach"_s;
    QTest::addRow("three days behind, a poll late")
        << -3 * MsPerDay - 2500 << u"geht 3 Tage 0 Stunden nach"_s;
    QTest::addRow("an hour ahead") << MsPerHour << u"geht 1 Stunde vor"_s;
    QTest::addRow("an hour ahead, less the delay") << MsPerHour - 1800 << u"geht 1 Stunde vor"_s;
    QTest::addRow("a day and five hours behind")
        << -(MsPerDay + 5 * MsPerHour + 10 * MsPerMinute) << u"geht 1 Tag 5 Stunden nach"_s;
    QTest::addRow("nearly a day") << -(MsPerDay - 20'000) << u"geht 1 Tag 0 Stunden nach"_s;
    QTest::addRow("two and a half hours ahead")
        << 2 * MsPerHour + 30 * MsPerMinute << u"geht 2 Stunden 30 Minuten vor"_s;
    QTest::addRow("five minutes behind") << -5 * MsPerMinute << u"geht 5 Minuten nach"_s;
    QTest::addRow("reset to 2001") << Jan2001 << u"steht auf dem 01.01.2001"_s;
    QTest::addRow("two years ahead") << 2 * 365 * MsPerDay << u"steht auf dem 13.11.2025"_s;
}

// The same words must appear inside the note and the message. The message must also name the
// logger's address.
void TestRecordingClock::offsetInWords()
{
    QFETCH(qint64, offset);
    QFETCH(QString, words);

    QCOMPARE(clockOffsetText(T0 + offset, T0), words);
    const QString note = clockNoteText(T0 + offset, T0);
    QVERIFY2(note.contains(words) && note.contains(u"Uhr dieses Computers"_s), qPrintable(note));
    const QString message = clockOffMessage(u"http://127.0.0.1:1987"_s, T0 + offset, T0);
    QVERIFY2(message.contains(words) && message.contains(u"http://127.0.0.1:1987"_s) &&
                 message.contains(u"Uhr des Datenloggers gestellt"_s),
             qPrintable(message));
}

KVR_TEST_GUILESS_MAIN(TestRecordingClock)
#include "tst_recordingclock.moc"
