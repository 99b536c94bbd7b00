// The current-values reply: time stamp, values, the trend filter, and the
// type errors that leave everything as it was.
#include "link/jsontext.h"
#include "link/numberreader.h"
#include "link/trendfilter.h"
#include "link/valuesreply.h"
#include "replyfiles.h"
#include "testmain.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Marker values for the state before a values reply. describe reports a channel only when its
// value differs from these, so a reply that writes exactly -1 or 0.5 would not show.
constexpr double OldWert = -1;
constexpr double OldTrend = 0.5;
constexpr TDateTime OldTdWerte = 1.5;

// Builds the state right after a project reply: every channel holds an old value, index 0 is zero
// in both arrays, and tdWerte is the marker. Nabfrage keeps MeasurementState's default, which the
// expected texts give as 0.
MeasurementState afterProject()
{
    MeasurementState state;
    state.Wert.fill(OldWert);
    state.Trend.fill(OldTrend);
    state.Wert[0] = state.Trend[0] = 0;
    state.tdWerte = OldTdWerte;
    return state;
}

QString dateTimeText(TDateTime day)
{
    // TDateTime counts days. The days since UnixEpochDay times 86,400,000 give milliseconds,
    // rounded to the nearest one and shown as UTC. For example, UnixEpochDay + 1 + 1/24 gives
    // 90,000,000 ms, "1970-01-02 01:00:00.000".
    const auto msecs = qRound64((day - UnixEpochDay) * 86400000.0);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

QString number(double value)
{
    // QString::number ignores the default locale, so this text is the same in the German, English
    // and Arabic runs. Infinities print as "inf".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString describe(const MeasurementState& state, const std::optional<QString>& failure)
{
    // Lines come in a fixed order: result, Nabfrage, tdWerte, then changed Wert entries for
    // channels 1 to MaxKanal, then changed Trend entries. Channel 0 never appears, so expected
    // texts must follow this order.
    QStringList lines;
    lines << u"result: "_s + failure.value_or(u"ok"_s);
    lines << u"Nabfrage: "_s + QString::number(state.Nabfrage);
    lines << u"tdWerte: "_s +
                 (state.tdWerte == OldTdWerte ? u"unchanged"_s : dateTimeText(state.tdWerte));
    for (int k = 1; k <= MaxKanal; ++k) {
        if (state.Wert[k] != OldWert)
            lines << u"Wert %1 = %2"_s.arg(k).arg(number(state.Wert[k]));
    }
    for (int k = 1; k <= MaxKanal; ++k) {
        if (state.Trend[k] != OldTrend)
            lines << u"Trend %1 = %2"_s.arg(k).arg(number(state.Trend[k]));
    }
    return lines.join(u'\n');
}

// The reply read, and its readings taken into `state` as the window takes
// them, failure or not; `readings`, when given, learns what was read.
std::optional<QString> readReply(MeasurementState& state, QByteArrayView reply,
                                 const UtcOffsetFunction& utcOffset,
                                 ValueReadings* readings = nullptr)
{
    // The result carries the readings and any failure separately.
    const ValuesReplyResult result = parseValuesReply(reply, utcOffset);
    // Readings are applied even when the result has a failure. failurePartWay depends on this,
    // because it sees Nabfrage rise on a reply that failed.
    applyReadings(state, result.readings);
    if (readings)
        *readings = result.readings;
    return result.failure;
}

std::optional<QString> applyText(MeasurementState& state, const QString& reply,
                                 const UtcOffsetFunction& utcOffset)
{
    // The UTF-8 form of the text; the readings themselves are not passed back.
    return readReply(state, reply.toUtf8(), utcOffset);
}

// Models one switch only, with no return to winter time. The localTime rows that use it all lie
// near that switch.
int centralEurope(qint64 utcSeconds)
{
    // Summer time from 31 March 2024 01:00 UTC.
    return utcSeconds < 1711846800 ? 3600 : 7200;
}

// Element i holds 1000 + i: channel k then shows which element it received.
QString numberedElements(int tidx, int count)
{
    QStringList elements;
    for (int i = 0; i < count; ++i)
        elements << QString::number(1000 + i);
    // For example, numberedElements(2, 3) gives {"tidx": 2, "aktwerte": [1000,1001,1002]}.
    return u"{\"tidx\": %1, \"aktwerte\": [%2]}"_s.arg(tidx).arg(elements.join(u','));
}

QList<int> channelRange(int first, int last)
{
    // Inclusive range; empty when last is below first.
    QList<int> channels;
    for (int k = first; k <= last; ++k)
        channels << k;
    return channels;
}

QList<int> channelList(const std::bitset<TableSize>& channels)
{
    QList<int> list;
    // Bit indexes in ascending order, index 0 included if set.
    for (int k = 0; k < TableSize; ++k) {
        if (channels.test(std::size_t(k)))
            list << k;
    }
    return list;
}

QString numberedResult(int tidx, int firstChannel, int lastChannel)
{
    // Expected describe text for numberedElements: channel k receives element k + tidx, whose
    // value is 1000 + k + tidx. With tidx -3, channel 3 gets element 0, 1000. With tidx 0, channel
    // 1 gets element 1, 1001, because element 0 is the time. A range with last below first leaves
    // only the three header lines. The header assumes tdWerte unchanged.
    QString result = u"result: ok\nNabfrage: 1\ntdWerte: unchanged\n"_s;
    for (int k = firstChannel; k <= lastChannel; ++k)
        result += u"Wert %1 = %2\n"_s.arg(k).arg(1000 + k + tidx);
    return result;
}

} // namespace

// Tests reading a values reply through parseValuesReply and applyReadings: time stamp, channel
// values, Nabfrage, trends, received channels and numbers beyond the double range.
class TestValuesReply : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void applyValuesReply_data();
    void applyValuesReply();
    void localTime_data();
    void localTime();
    void trendFilter_data();
    void trendFilter();
    void replyContent_data();
    void replyContent();
    void receivedChannels_data();
    void receivedChannels();
    void numbersBeyondTheDoubleRange_data();
    void numbersBeyondTheDoubleRange();
    void valuesReadAsTheirText_data();
    void valuesReadAsTheirText();
    void readingsWithoutState();
    void failurePartWay();
};

// Runs after every test function. Several tests set the default locale, and this puts C back
// before the next one.
void TestValuesReply::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestValuesReply::applyValuesReply_data()
{
    // The "file:" entries are turned into text by replyText; the others are the text itself.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");

    const QString unchanged = u"Nabfrage: 0\ntdWerte: unchanged"_s;
    const QString typeError = u"result: Ungültige Typumwandlung\n"_s + unchanged;

    QTest::addRow("recorded 64-element reply")
        << u"file:values-64.json"_s << u"file:values-64.ref"_s;
    // tidx 0 makes element 0 the time: 86400 s is the next day at 00:00 UTC, and the offset of
    // 3600 gives 01:00. The comma string reads as 3.25, and null reads as 0.
    QTest::addRow("numbers, a comma string and null")
        << uR"({"tidx": 0, "aktwerte": [86400, 21.5, "3,25", null]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-02 01:00:00.000
Wert 1 = 21.5
Wert 2 = 3.25
Wert 3 = 0)"_s;
    // Without tidx, element 0 ("x") is the time and reads as 0. Surrounding spaces are accepted ("
    // 2.5e1 " gives 25), while "1,5,0", booleans, objects and arrays give 0. The 17-digit integer
    // becomes its nearest double, 12345678901234568.
    QTest::addRow("other element kinds")
        << uR"({"aktwerte": ["x", "1,5,0", " 2.5e1 ", true, {"a": 1}, [2], "-.5", 12345678901234567]})"_s
        << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-01 01:00:00.000
Wert 1 = 0
Wert 2 = 25
Wert 3 = 0
Wert 4 = 0
Wert 5 = 0
Wert 6 = -0.5
Wert 7 = 12345678901234568)"_s;
    QTest::addRow("tidx absent: element 0 is the time")
        << uR"({"aktwerte": [1700000000.5, 1]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 2023-11-14 23:13:20.500
Wert 1 = 1)"_s;
    // Elements before the time element are never read: the time is element 2, so channel 1 takes
    // element 3.
    QTest::addRow("tidx as text 1,6 rounds to 2")
        << uR"({"tidx": "1,6", "aktwerte": [5, 6, 86400, 7]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-02 01:00:00.000
Wert 1 = 7)"_s;
    // Halves round to even: 2.5 gives 2, and 3.5 gives 4.
    QTest::addRow("tidx 2.5 rounds to 2")
        << uR"({"tidx": 2.5, "aktwerte": [5, 6, 86400, 7]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-02 01:00:00.000
Wert 1 = 7)"_s;
    QTest::addRow("tidx 3.5 rounds to 4")
        << uR"({"tidx": 3.5, "aktwerte": [5, 6, 7, 8, 86400, 9]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-02 01:00:00.000
Wert 1 = 9)"_s;
    QTest::addRow("tidx not a number: 0")
        << uR"({"tidx": "erstes", "aktwerte": [86400, 7]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-02 01:00:00.000
Wert 1 = 7)"_s;
    QTest::addRow("first of duplicate members")
        << uR"({"tidx": 1, "aktwerte": [5, 86400, 7], "tidx": 0, "aktwerte": [0, 0]})"_s
        << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-02 01:00:00.000
Wert 1 = 7)"_s;
    // With no time element, channel k takes element k - 1, up to channel 64.
    QTest::addRow("tidx -1: no time, channels 1 to 64")
        << numberedElements(-1, 64) << numberedResult(-1, 1, 64);
    // With tidx 0, element 0 (1000 s) is the time, 00:16:40 UTC, shown one hour later. Elements
    // from index 64 on are not read, so channel 64 keeps its old value even though element 64
    // exists.
    QTest::addRow("65 elements: channel 64 gets none")
        << numberedElements(0, 70)
        << numberedResult(0, 1, 63).replace(u"unchanged"_s, u"1970-01-01 01:16:40.000"_s);
    QTest::addRow("tidx -3: channels beyond 64 skipped")
        << numberedElements(-3, 64) << numberedResult(-3, 3, 64);
    // With the time index past the array, nothing is read, yet the reply still counts in Nabfrage.
    QTest::addRow("tidx at the number of elements: nothing read")
        << numberedElements(64, 64) << numberedResult(64, 1, 0);
    // A tidx outside the 32-bit range reads neither a time nor any value, but the reply still
    // counts.
    QTest::addRow("tidx beyond 32 bits")
        << uR"({"tidx": 1e12, "aktwerte": [86400, 7]})"_s << numberedResult(0, 1, 0);
    QTest::addRow("tidx below 32 bits")
        << uR"({"tidx": "-1e12", "aktwerte": [86400, 7]})"_s << numberedResult(0, 1, 0);
    QTest::addRow("time not a number: 1 January 1970")
        << uR"({"aktwerte": ["gestern", 7]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-01 01:00:00.000
Wert 1 = 7)"_s;
    // A time past year 9999 leaves tdWerte as it was, and the values are read all the same.
    QTest::addRow("time beyond year 9999: kept, values read")
        << uR"({"aktwerte": [1e20, 7]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: unchanged
Wert 1 = 7)"_s;
    QTest::addRow("time beyond the extended range: kept")
        << uR"({"aktwerte": ["-1e5000", 7]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: unchanged
Wert 1 = 7)"_s;
    // String elements past the double range become infinities and are stored.
    QTest::addRow("value beyond the double range")
        << uR"({"aktwerte": [0, "1e400", "-1e400"]})"_s << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-01 01:00:00.000
Wert 1 = inf
Wert 2 = -inf)"_s;
    // Integers past 64 bits become doubles: -2^64 prints as -18446744073709600000.
    QTest::addRow("integers beyond 64 bits: read as floating-point numbers")
        << uR"({"seriennr": 18446744073709551616, "tidx": 0,
                "aktwerte": [86400, 21.5, -18446744073709551616]})"_s
        << uR"(result: ok
Nabfrage: 1
tdWerte: 1970-01-02 01:00:00.000
Wert 1 = 21.5
Wert 2 = -18446744073709600000)"_s;
    QTest::addRow("empty array counts")
        << uR"({"aktwerte": []})"_s << u"result: ok\nNabfrage: 1\ntdWerte: unchanged"_s;

    // Replies without values: nothing changes, and they do not count.
    QTest::addRow("no aktwerte member")
        << uR"({"tidx": 0, "werte": [1, 2]})"_s << u"result: ok\n"_s + unchanged;
    QTest::addRow("empty body") << QString() << u"result: ok\n"_s + unchanged;
    QTest::addRow("HTML error page")
        << u"<html><h1>404 Not Found</h1></html>"_s << u"result: ok\n"_s + unchanged;

    // Valid JSON of the wrong kind fails with the type error message, and Nabfrage stays 0.
    QTest::addRow("aktwerte null") << uR"({"aktwerte": null})"_s << typeError;
    QTest::addRow("aktwerte an object") << uR"({"aktwerte": {"0": 86400}})"_s << typeError;
    QTest::addRow("aktwerte a string") << uR"({"aktwerte": "86400,7"})"_s << typeError;
    QTest::addRow("not an object") << u"42"_s << typeError;
    QTest::addRow("array at the top") << u"[86400, 7]"_s << typeError;
}

void TestValuesReply::applyValuesReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);

    // Numbers pass through the locale's text and back: every decimal mark must give the same.
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        // Each locale starts from a fresh state, so the runs do not see one another.
        QLocale::setDefault(locale);
        MeasurementState state = afterProject();
        const auto failure = applyText(state, replyText(reply), [](qint64) { return 3600; });

        const QString actual = describe(state, failure);
        // Prints the whole actual text before the comparison, which names the locale that failed.
        if (resultLines(actual) != resultLines(replyText(expected)))
            qWarning().noquote() << locale.name() << "actual:\n" << actual;
        QCOMPARE(resultLines(actual), resultLines(replyText(expected)));
        // No reply may write index 0 of either array.
        QCOMPARE(state.Wert[0], 0.0);
        QCOMPARE(state.Trend[0], 0.0);
    }
}

void TestValuesReply::localTime_data()
{
    // The offset column gives the seconds east of UTC that the offset function returns for every
    // time.
    QTest::addColumn<QString>("timeElement");
    QTest::addColumn<int>("offset"); // seconds; 0 stands for central European time
    QTest::addColumn<QString>("local");

    // One second before the switch, +3600 gives 01:59:59; at the switch, +7200 gives 03:00.
    QTest::addRow("winter time") << u"1711846799"_s << 0 << u"2024-03-31 01:59:59.000"_s;
    QTest::addRow("summer time from the switch on")
        << u"1711846800"_s << 0 << u"2024-03-31 03:00:00.000"_s;
    // 1700000000 s is 22:13:20 UTC, and -12600 s (three and a half hours west) gives 18:43:20.
    QTest::addRow("offset with half an hour, west")
        << u"1700000000"_s << -12600 << u"2023-11-14 18:43:20.000"_s;
    // 1172 s is 19 min 32 s, rounded to 20 min. -1769 s is 29 min 29 s west, rounded to 29 min.
    QTest::addRow("offset with seconds: nearest minute")
        << u"0"_s << 1172 << u"1970-01-01 00:20:00.000"_s;
    QTest::addRow("offset just below half a minute")
        << u"0"_s << -1769 << u"1969-12-31 23:31:00.000"_s;
    // A comma fraction keeps its milliseconds: .125 survives as 20.125 s.
    QTest::addRow("fraction of a second")
        << u"1700000000,125"_s << 60 << u"2023-11-14 22:14:20.125"_s;
    QTest::addRow("before 1970") << u"-86400"_s << 3600 << u"1969-12-31 01:00:00.000"_s;
    // 253402300799 s is the last second of 9999 in UTC. -3600 stays inside that year, while +3600
    // would leave it, so tdWerte keeps the marker.
    QTest::addRow("last second of 9999")
        << u"253402300799"_s << -3600 << u"9999-12-31 22:59:59.000"_s;
    QTest::addRow("offset would leave 9999: kept") << u"253402300799"_s << 3600 << u"unchanged"_s;
}

void TestValuesReply::localTime()
{
    QFETCH(QString, timeElement);
    QFETCH(int, offset);
    QFETCH(QString, local);

    MeasurementState state = afterProject();
    // Offset 0 selects centralEurope; any other value is returned as given.
    const auto utcOffset = [offset](qint64 utcSeconds) {
        return offset == 0 ? centralEurope(utcSeconds) : offset;
    };
    const auto failure =
        applyText(state, u"{\"aktwerte\": [\"%1\"]}"_s.arg(timeElement), utcOffset);
    QVERIFY(!failure);
    QCOMPARE(state.tdWerte == OldTdWerte ? u"unchanged"_s : dateTimeText(state.tdWerte), local);
}

void TestValuesReply::trendFilter_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QList<double>>("trends"); // of channel 1, after each reply

    // tidx -1 puts the single element into channel 1.
    const auto value = [](const QString& v) {
        return u"{\"tidx\": -1, \"aktwerte\": [%1]}"_s.arg(v);
    };
    // The expected trends fit 0.6 times the previous trend plus the change clamped to [-5, 5].
    // From 10 to 12: 0 + 2 = 2. From 12 to 22: 0.6·2 + 5 = 6.2. From 22 to 21: 0.6·6.2 − 1 = 2.72.
    // The first counted reply gives 0, whatever the previous project's value.
    QTest::addRow("rise, jump, fall")
        << QStringList{value(u"10"_s), value(u"12"_s), value(u"22"_s), value(u"21"_s)}
        << QList<double>{0, 2, 6.2, 2.72};
    // Had the first two replies counted, the reply with 10 would already set
    // a trend from the value of the previous project.
    QTest::addRow("replies without values do not count")
        << QStringList{u"{\"tidx\": 0}"_s, u"{\"aktwerte\": null}"_s, value(u"10"_s),
                       value(u"12"_s)}
        << QList<double>{0, 0, 0, 2};
    // From 0 to 100: 5. From 100 to -100: 0.6·5 − 5 = -2. From -100 to -100: 0.6·-2 = -1.2.
    QTest::addRow("change clamped both ways")
        << QStringList{value(u"0"_s), value(u"100"_s), value(u"-100"_s), value(u"-100"_s)}
        << QList<double>{0, 5, -2, -1.2};
    // The second 1e400 gives 8 = 0.6·5 + 5, so a change from infinity to infinity counts as +5.
    // From infinity to 0: 0.6·8 − 5 = -0.2.
    QTest::addRow("infinite values: clamped, never NaN")
        << QStringList{value(u"0"_s), value(u"\"1e400\""_s), value(u"\"1e400\""_s), value(u"0"_s)}
        << QList<double>{0, 5, 8, -0.2};
}

void TestValuesReply::trendFilter()
{
    QFETCH(QStringList, replies);
    QFETCH(QList<double>, trends);

    // The project reply has just set every trend to 0; values of the
    // previous project are still there.
    MeasurementState state = afterProject();
    // Channel values stay as afterProject left them; only the trends are reset.
    state.Trend.fill(0);
    QStringList actual;
    QStringList expected;
    for (qsizetype r = 0; r < replies.size(); ++r) {
        applyText(state, replies[r], [](qint64) { return 0; });
        // The 17-digit texts make the check exact to the last bit, and a mismatch shows the trend
        // after every reply at once.
        actual << QString::number(state.Trend[1], 'g', 17);
        expected << QString::number(trends[r], 'g', 17);
    }
    QCOMPARE(actual, expected);
}

// What a reply carried, for the value history: whether it had values, and
// its time stamp in UTC milliseconds when it set tdWerte.
void TestValuesReply::replyContent_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("values");
    // The time is in UTC, without the offset that tdWerte gets.
    QTest::addColumn<qint64>("utcMs"); // -1: none

    QTest::addRow("time stamp and values")
        << u"{\"tidx\":0,\"aktwerte\":[1700000000,21.5]}"_s << true << qint64(1'700'000'000'000);
    // "1700000000,125" is read with its comma fraction as 1,700,000,000,125 ms.
    QTest::addRow("fraction of a second, decimal comma")
        << u"{\"aktwerte\":[\"1700000000,125\",1]}"_s << true << qint64(1'700'000'000'125);
    // tidx 2 makes 86400 the time: 86,400,000 ms.
    QTest::addRow("time element later in the array")
        << u"{\"tidx\":2,\"aktwerte\":[5,6,86400,7]}"_s << true << qint64(86'400'000);
    QTest::addRow("no time element") << u"{\"tidx\":-1,\"aktwerte\":[1,2]}"_s << true << qint64(-1);
    // A time past year 9999, or past the double range, gives no milliseconds, while values is
    // still true.
    QTest::addRow("time beyond 9999") << u"{\"aktwerte\":[1e12,2]}"_s << true << qint64(-1);
    QTest::addRow("time beyond the double range")
        << u"{\"aktwerte\":[1e400,2]}"_s << true << qint64(-1);
    // Replies without aktwerte, without JSON, or with a failure report no values.
    QTest::addRow("no values") << u"{\"tidx\":0}"_s << false << qint64(-1);
    QTest::addRow("no JSON") << u"<html>Fehler</html>"_s << false << qint64(-1);
    QTest::addRow("failure") << u"{\"aktwerte\":null}"_s << false << qint64(-1);
}

void TestValuesReply::replyContent()
{
    QFETCH(QString, reply);
    QFETCH(bool, values);
    QFETCH(qint64, utcMs);

    MeasurementState state = afterProject();
    ValueReadings content;
    // Offset 3600 here must not reach utcMs: the first row expects exactly 1.7e12 ms.
    readReply(
        state, reply.toUtf8(), [](qint64) { return 3600; }, &content);
    QCOMPARE(content.values, values);
    QCOMPARE(content.utcMs.value_or(-1), utcMs);
}

// The channels a reply gave a reading: those with an element, as far as a
// finite number was read from it.
void TestValuesReply::receivedChannels_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QList<int>>("received");

    // With tidx 0, channel 64 would need element 64, which the array lacks.
    QTest::addRow("tidx 0, 64 elements: channel 64 none")
        << numberedElements(0, 64) << channelRange(1, 63);
    QTest::addRow("tidx -1, 64 elements: all") << numberedElements(-1, 64) << channelRange(1, 64);
    // Channel k takes element k + 3. The last element, 9, reaches channel 6.
    QTest::addRow("tidx 3, 10 elements") << numberedElements(3, 10) << channelRange(1, 6);
    QTest::addRow("tidx 0, 70 elements: those beyond 64 ignored")
        << numberedElements(0, 70) << channelRange(1, 63);
    QTest::addRow("tidx -1, 70 elements") << numberedElements(-1, 70) << channelRange(1, 64);
    QTest::addRow("tidx -3: channels beyond 64 skipped")
        << numberedElements(-3, 64) << channelRange(3, 64);
    QTest::addRow("tidx at the number of elements") << numberedElements(5, 5) << QList<int>();
    // Without tidx, element 0 is the time; the two other elements fill channels 1 and 2.
    QTest::addRow("short array") << uR"({"aktwerte": [86400, 1, 2]})"_s << channelRange(1, 2);
    // Text that is no number reads as 0, a reading like any other.
    QTest::addRow("infinities not, texts that are no number as 0")
        << uR"({"tidx": -1, "aktwerte": [1, "1e400", 3, -1e400, "-1e5000", "nan", "inf", null]})"_s
        << QList<int>{1, 3, 6, 7, 8};
    QTest::addRow("no aktwerte") << uR"({"tidx": 0, "werte": [1, 2]})"_s << QList<int>();
    QTest::addRow("no JSON") << u"<html>Fehler</html>"_s << QList<int>();
}

void TestValuesReply::receivedChannels()
{
    QFETCH(QString, reply);
    QFETCH(QList<int>, received);

    MeasurementState state = afterProject();
    ValueReadings content;
    readReply(
        state, reply.toUtf8(), [](qint64) { return 0; }, &content);
    QCOMPARE(channelList(content.received), received);
}

// A number beyond the double range costs only its own channel: it reads as
// an infinity, is no reading, and is named with the text it came as; the
// rest of the reply is read as always.
void TestValuesReply::numbersBeyondTheDoubleRange_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<int>>("received");
    QTest::addColumn<QStringList>("outOfRange"); // "channel: text"

    const QString head = u"result: ok\nNabfrage: 1\n"_s;
    const QString atDay2 = head + u"tdWerte: 1970-01-02 01:00:00.000\n"_s;
    const QString noTime = head + u"tdWerte: unchanged\n"_s;

    // The recorded reply holds such numbers for channels 5 and 62, so these two drop out of
    // channels 1 to 63.
    QList<int> recordedReadings = channelRange(1, 63);
    recordedReadings.removeOne(5);
    recordedReadings.removeOne(62);
    QTest::addRow("recorded reply with two such numbers")
        << u"file:values-64-beyond-range.json"_s << u"file:values-64-beyond-range.ref"_s
        << recordedReadings << QStringList{u"5: 1e400"_s, u"62: -1.5E+400"_s};
    QTest::addRow("first element") << uR"({"tidx": -1, "aktwerte": [1e400, 2, 3]})"_s
                                   << noTime + u"Wert 1 = inf\nWert 2 = 2\nWert 3 = 3"_s
                                   << QList<int>{2, 3} << QStringList{u"1: 1e400"_s};
    QTest::addRow("middle element, negative")
        << uR"({"tidx": 0, "aktwerte": [86400, 1, -1e400, 3]})"_s
        << atDay2 + u"Wert 1 = 1\nWert 2 = -inf\nWert 3 = 3"_s << QList<int>{1, 3}
        << QStringList{u"2: -1e400"_s};
    QTest::addRow("last element, capital E and plus")
        << uR"({"tidx":0,"aktwerte":[86400,1,2,1E+400]})"_s
        << atDay2 + u"Wert 1 = 1\nWert 2 = 2\nWert 3 = inf"_s << QList<int>{1, 2}
        << QStringList{u"3: 1E+400"_s};
    // Below the smallest double, a number becomes 0, a normal reading, and is not named.
    QTest::addRow("too small: 0, a reading")
        << uR"({"tidx": -1, "aktwerte": [1e-400, 5]})"_s << noTime + u"Wert 1 = 0\nWert 2 = 5"_s
        << QList<int>{1, 2} << QStringList();
    QTest::addRow("too small beside too large")
        << uR"({"tidx": -1, "aktwerte": [1e-400, 1e400, 2.5e-400]})"_s
        << noTime + u"Wert 1 = 0\nWert 2 = inf\nWert 3 = 0"_s << QList<int>{1, 3}
        << QStringList{u"2: 1e400"_s};
    // Only channels are named: a time, tidx or other member past the range appears in no
    // outOfRange entry.
    QTest::addRow("time element: kept, values read")
        << uR"({"aktwerte": [1e400, 7, 8]})"_s << noTime + u"Wert 1 = 7\nWert 2 = 8"_s
        << QList<int>{1, 2} << QStringList();
    // tidx −1e400 lies below every element. No channel is read, but the reply counts.
    QTest::addRow("tidx: beyond every element") << uR"({"tidx": -1e400, "aktwerte": [86400, 7]})"_s
                                                << noTime << QList<int>() << QStringList();
    QTest::addRow("ignored member") << uR"({"seriennr": 1e400, "aktwerte": [86400, 7]})"_s
                                    << atDay2 + u"Wert 1 = 7"_s << QList<int>{1} << QStringList();
    // Inside strings nothing is touched; a string whose text is such a
    // number is such a number.
    QTest::addRow("strings as they stand")
        << uR"({"tidx": -1, "notiz": "1e400 \"2e400\"", "aktwerte": ["\"1e400\"", " 1e400 ", 1e400, "Wert: -1e400", "1,5e400"]})"_s
        << noTime + u"Wert 1 = 0\nWert 2 = inf\nWert 3 = inf\nWert 4 = 0\nWert 5 = inf"_s
        << QList<int>{1, 4} << QStringList{u"2: 1e400"_s, u"3: 1e400"_s, u"5: 1,5e400"_s};
    QTest::addRow("integers beyond 64 bits still read as numbers")
        << uR"({"tidx": -1, "aktwerte": [18446744073709551616, 1e400, -99999999999999999999]})"_s
        << noTime + u"Wert 1 = 18446744073709600000\nWert 2 = inf\nWert 3 = -1e+20"_s
        << QList<int>{1, 3} << QStringList{u"2: 1e400"_s};
    // A 1 followed by 400 zeros.
    const QString googol4 = u"1"_s + QString(400, u'0');
    QTest::addRow("integer beyond the double range")
        << uR"({"tidx": -1, "aktwerte": [%1, 2]})"_s.arg(googol4)
        << noTime + u"Wert 1 = inf\nWert 2 = 2"_s << QList<int>{2}
        << QStringList{u"1: "_s + googol4};
    QTest::addRow("beyond the extended range as well")
        << uR"({"tidx": -1, "aktwerte": [-1e5000, 2]})"_s << noTime + u"Wert 1 = -inf\nWert 2 = 2"_s
        << QList<int>{2} << QStringList{u"1: -1e5000"_s};
    // The second number lies past the halfway point above the largest double, so it rounds to
    // infinity. The first stays finite.
    QTest::addRow("just above the largest double")
        << uR"({"tidx": -1, "aktwerte": [1.79769313486231e308, 1.7976931348623159e308]})"_s
        << noTime + u"Wert 1 = 1.79769313486231e+308\nWert 2 = inf"_s << QList<int>{1}
        << QStringList{u"2: 1.7976931348623159e308"_s};

    // Valid JSON of the wrong kind fails like any other.
    const QString typeError = u"result: Ungültige Typumwandlung\nNabfrage: 0\ntdWerte: unchanged"_s;
    // A number past the range where an array or object is required is still the type error.
    QTest::addRow("aktwerte itself: not an array")
        << uR"({"aktwerte": 1e400})"_s << typeError << QList<int>() << QStringList();
    QTest::addRow("the whole reply: not an object")
        << u"-1e400"_s << typeError << QList<int>() << QStringList();

    // Text that is no JSON stays no JSON.
    const QString nothing = u"result: ok\nNabfrage: 0\ntdWerte: unchanged"_s;
    // Text that is no JSON gives no failure and no count, the same as an HTML page.
    QTest::addRow("leading zero") << uR"({"aktwerte": [86400, 01e400]})"_s << nothing
                                  << QList<int>() << QStringList();
    QTest::addRow("two numbers without a comma")
        << uR"({"aktwerte": [86400, 1e400 7]})"_s << nothing << QList<int>() << QStringList();
    QTest::addRow("number as a member name")
        << uR"({"aktwerte": [86400, 7], 1e400: 2})"_s << nothing << QList<int>() << QStringList();
    QTest::addRow("exponent without digits")
        << uR"({"aktwerte": [86400, 1e400, 1e]})"_s << nothing << QList<int>() << QStringList();
}

void TestValuesReply::numbersBeyondTheDoubleRange()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    QFETCH(QList<int>, received);
    QFETCH(QStringList, outOfRange);

    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        QLocale::setDefault(locale);
        MeasurementState state = afterProject();
        ValueReadings content;
        const auto failure = readReply(
            state, replyText(reply).toUtf8(), [](qint64) { return 3600; }, &content);

        const QString actual = describe(state, failure);
        if (resultLines(actual) != resultLines(replyText(expected)))
            qWarning().noquote() << locale.name() << "actual:\n" << actual;
        QCOMPARE(resultLines(actual), resultLines(replyText(expected)));
        QCOMPARE(channelList(content.received), received);
        QStringList named;
        // outOfRange entries are compared in the order the reply gives them.
        for (const auto& [channel, text] : content.outOfRange)
            named << u"%1: %2"_s.arg(channel).arg(text);
        QCOMPARE(named, outOfRange);
    }
}

void TestValuesReply::valuesReadAsTheirText_data()
{
    QTest::addColumn<QLocale>("locale");

    // Each row sets the default locale, which cleanup resets after the test.
    QTest::addRow("C") << QLocale::c();
    QTest::addRow("decimal comma") << QLocale(QLocale::German, QLocale::Germany);
    QTest::addRow("Arabic decimal mark") << QLocale(QLocale::Arabic, QLocale::Egypt);
}

void TestValuesReply::valuesReadAsTheirText()
{
    // Every value is the number that its text, by the one rule of
    // link/jsontext.h, reads as: literals of every kind, and many doubles
    // written both shortest and with 17 digits, which is more than the
    // text keeps.
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);

    QStringList literals = {u"0"_s,
                            u"-0"_s,
                            u"0.0"_s,
                            u"-0.0"_s,
                            u"45.23"_s,
                            u"-2.675"_s,
                            u"1e-7"_s,
                            u"1E+300"_s,
                            u"0.1"_s,
                            u"123456789012"_s,
                            u"-99999999999"_s,
                            u"-999999999999"_s,
                            u"18446744073709551615"_s,
                            u"9223372036854775807"_s,
                            u"-9223372036854775808"_s,
                            u"99999999999999999999"_s,
                            u"1.7976931348623157e308"_s,
                            u"5e-324"_s,
                            u"2.2250738585072014e-308"_s,
                            u"1234567890123.125"_s,
                            u"999999999999999.9"_s,
                            u"1e15"_s,
                            u"0.30000000000000004"_s,
                            u"123456789.123456789"_s,
                            u"\"12,5\""_s,
                            u"\" 7 \""_s,
                            u"true"_s,
                            u"null"_s,
                            u"[1]"_s};
    // A fixed seed makes the literal list the same on every run.
    std::mt19937_64 random(2026);
    for (int i = 0; i < 4000; ++i) {
        // Random bit patterns read as doubles. Infinities and NaNs are skipped, since no JSON
        // literal can hold them.
        const quint64 bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        literals << QString::number(value, 'g', QLocale::FloatingPointShortest)
                 << QString::number(value, 'g', 17);
        // Values in hundredths from -100000 to 99999.99. Multiplying by 1 + 1e-15 moves the
        // 17-digit text off the two-decimal value.
        const double reading = double(qint64(random() % 20'000'000) - 10'000'000) / 100;
        literals << QString::number(reading, 'g', QLocale::FloatingPointShortest)
                 << QString::number(reading * (1 + 1e-15), 'g', 17);
        // Up to 15 digits at every power of ten the reading reaches exactly.
        const quint64 mantissa = random() % 1'000'000'000'000'000ULL;
        // Powers from -35 to 35, with the first 1 to 15 digits of the mantissa.
        const int power = int(random() % 71) - 35;
        literals << QString::number(mantissa).left(int(1 + random() % 15)) + u'e' +
                        QString::number(power);
    }

    // tidx -1 puts element i in channel i + 1, so one reply carries at most MaxKanal literals.
    for (qsizetype first = 0; first < literals.size(); first += MaxKanal) {
        const QStringList batch = literals.mid(first, MaxKanal);
        MeasurementState state = afterProject();
        const QString reply = u"{\"tidx\":-1,\"aktwerte\":["_s + batch.join(u',') + u"]}"_s;
        // With tidx -1 no element is the time, so an empty offset function is expected to do; the
        // reply must not fail.
        QVERIFY(!applyText(state, reply, {}));
        for (qsizetype i = 0; i < batch.size(); ++i) {
            const auto text = jsonValueTextOf(batch[i].toUtf8());
            QVERIFY(text);
            // The expected value comes from the literal's own text through readNumber, cast to
            // double.
            const auto expected = static_cast<double>(readNumber(*text));
            const double actual = state.Wert[std::size_t(i + 1)];
            // A bitwise comparison, so -0 and 0 count as different and a value one bit off fails.
            QVERIFY2(std::memcmp(&actual, &expected, sizeof actual) == 0,
                     qPrintable(batch[i] + u" reads as "_s + QString::number(actual, 'g', 17) +
                                u", its text "_s + *text + u" as "_s +
                                QString::number(expected, 'g', 17)));
        }
    }
}

// The readings are what the reply says, whatever state they will meet: the
// same bytes read twice give the same readings.
void TestValuesReply::readingsWithoutState()
{
    // Fixed bytes parsed twice must give the same readings, without any MeasurementState involved.
    const QByteArray reply = R"({"tidx": 0, "aktwerte": [86400, 21.5, "3,25", null, 1e400]})"_ba;
    const UtcOffsetFunction offset = [](qint64) {
        return 3600;
    };
    for (int round = 0; round < 2; ++round) {
        const ValuesReplyResult result = parseValuesReply(reply, offset);
        QVERIFY(!result.failure);
        const ValueReadings& readings = result.readings;
        QVERIFY(readings.values);
        // 86400 s plus 3600 s offset gives one day and 1/24 of a day after UnixEpochDay. utcMs has
        // no offset: 86,400,000.
        QCOMPARE(readings.tdWerte.value_or(0), UnixEpochDay + 1 + 1.0 / 24);
        QCOMPARE(readings.utcMs.value_or(-1), qint64(86400000));
        QCOMPARE(readings.Wert[1], std::optional(21.5));
        QCOMPARE(readings.Wert[2], std::optional(3.25));
        QCOMPARE(readings.Wert[3], std::optional(0.0));
        // The infinity from 1e400 is stored for channel 4 but is not among the received channels.
        QVERIFY(readings.Wert[4].has_value() && std::isinf(*readings.Wert[4]));
        // Channel 0, channels past the array and channel 64 have no reading at all.
        QVERIFY(!readings.Wert[0] && !readings.Wert[5] && !readings.Wert[64]);
        QCOMPARE(channelList(readings.received), (QList<int>{1, 2, 3}));
    }
}

// An error while reading an element ends the reply with that error's
// message, and what was read before it is stored: here the count of replies
// with values, as the time element comes first.
void TestValuesReply::failurePartWay()
{
    MeasurementState state = afterProject();
    // Starting at 1 shows that the failing reply still adds one.
    state.Nabfrage = 1;
    // Throws when the time element is converted. The message becomes the reply's failure text.
    const UtcOffsetFunction failing = [](qint64) -> int {
        throw std::runtime_error("Zeitzone nicht lesbar");
    };
    const auto failure = readReply(state, R"({"tidx": 1, "aktwerte": [5, 86400, 7]})"_ba, failing);
    QCOMPARE(failure, std::optional(u"Zeitzone nicht lesbar"_s));
    // Only three lines are expected: tdWerte stays unchanged, and channel 1 keeps its old value,
    // because reading stopped at the time element.
    QCOMPARE(resultLines(describe(state, failure)),
             (QStringList{u"result: Zeitzone nicht lesbar"_s, u"Nabfrage: 2"_s,
                          u"tdWerte: unchanged"_s}));
}

// Entry point for this test class, through the macro from testmain.h.
KVR_TEST_APPLESS_MAIN(TestValuesReply)
#include "tst_valuesreply.moc"
