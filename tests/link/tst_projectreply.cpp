// The project description reply: header texts, channel table, display groups
// and the failure messages, each with the state it leaves behind.
#include "link/channelgroups.h"
#include "link/projectreply.h"
#include "replyfiles.h"
#include "testmain.h"

#include <QLocale>
#include <QTest>

#include <variant>

using namespace Qt::StringLiterals;

namespace {

// Sentinel values for a previous project. describe() skips any channel still holding all of them,
// so it lists only the channels a reply touched.
const QString OldText = u"alt"_s;
constexpr double OldTrend = 9;
constexpr double OldWert = 7;

// What a previous project left behind, with the display groups already
// cleared the way the project request clears them.
MeasurementState previousProject()
{
    MeasurementState state;
    state.Projekt = u"alt-P"_s;
    state.Messung = u"alt-M"_s;
    state.Geraet = u"alt-G"_s;
    // Channels 1 to MaxKanal get the sentinels. Index 0 keeps its defaults, which
    // applyProjectReply later checks were never written.
    for (int j = 1; j <= MaxKanal; ++j) {
        state.Name[j] = state.Einheit[j] = state.Gruppe[j] = OldText;
        state.Trend[j] = OldTrend;
        state.Wert[j] = OldWert;
        // Every group is filled with stale members (3 members, each channel 33) but keeps Kanal[0]
        // at 0. Ndisp = 0 then hides them, as the project request does.
        state.Disp[j].Anzahl = 3;
        state.Disp[j].Kanal.fill(33);
        state.Disp[j].Kanal[0] = 0;
    }
    state.Ndisp = 0;
    return state;
}

// CR and LF become visible escapes so that a failure message stays on its one "result:" line.
QString escaped(QString text)
{
    return text.replace(u'\r', u"\\r"_s).replace(u'\n', u"\\n"_s);
}

// The channels the reply touched, the groups and the validity flag.
QString describe(const MeasurementState& state, const std::optional<QString>& failure)
{
    QStringList lines;
    lines << u"result: "_s + (failure ? escaped(*failure) : u"ok"_s);
    lines << u"header: %1 | %2 | %3"_s.arg(state.Projekt, state.Messung, state.Geraet);
    for (int j = 1; j <= MaxKanal; ++j) {
        // A channel appears if any of its four fields left the sentinel. For a partly written
        // channel the untouched fields still show "alt" and trend 9.
        if (state.Name[j] == OldText && state.Einheit[j] == OldText && state.Gruppe[j] == OldText &&
            state.Trend[j] == OldTrend)
            continue;
        lines << u"channel %1: %2 | %3 | %4 | trend %5"_s.arg(j).arg(
            state.Name[j], state.Einheit[j], state.Gruppe[j], QString::number(state.Trend[j]));
    }
    for (int k = 1; k <= state.Ndisp; ++k) {
        const TDispRec& group = state.Disp[k];
        QStringList members;
        for (int m = 1; m <= group.Anzahl; ++m)
            members << QString::number(group.Kanal[m]);
        // A group is shown with the caption of its first member channel.
        lines << u"group %1: %2 = %3"_s.arg(k).arg(state.Gruppe[group.Kanal[1]],
                                                   members.join(u' '));
    }
    lines << u"ProjektGueltig: "_s + (state.ProjektGueltig ? u"true"_s : u"false"_s);
    return lines.join(u'\n');
}

// The reply read and stored as the window stores it: what was read, the
// groups and the validity flag on success, what was read so far on failure.
std::optional<QString> storeReply(MeasurementState& state, QByteArrayView reply)
{
    // Validity is cleared first, so any failure path leaves it false.
    state.ProjektGueltig = false;
    const ProjectReplyResult result = parseProjectReply(reply);
    if (const auto* failure = std::get_if<ProjectReplyFailure>(&result)) {
        // On failure, the part read before the fault is still stored. For example, with three
        // names and two units, channels 1 and 2 are complete and only channel 3's name changes.
        if (failure->readSoFar)
            storeProjectDescription(state, *failure->readSoFar);
        return failure->message;
    }
    const auto& description = std::get<ProjectDescription>(result);
    storeProjectDescription(state, description);
    // Groups are built and stored only for a reply that parsed fully.
    storeGroups(state, groupChannels(description));
    state.ProjektGueltig = true;
    return std::nullopt;
}

} // namespace

class TestProjectReply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void applyProjectReply_data();
    void applyProjectReply();
    void descriptionWithoutState_data();
    void descriptionWithoutState();
    void groups_data();
    void groups();
};

void TestProjectReply::initTestCase()
{
    // A locale with the decimal comma shows that numbers become text the user's way.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestProjectReply::applyProjectReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");

    // unchangedHeader is for failures before anything was read. emptyHeader is for replies without
    // the header members, which become empty texts. replyHeader goes with the header prefix below.
    const QString unchangedHeader = u"header: alt-P | alt-M | alt-G\n"_s;
    const QString emptyHeader = u"header:  |  | \n"_s;
    const QString replyHeader = u"header: P | M | G\n"_s;
    const QString header = uR"("projekt": "P", "messung": "M", "geraet": "G", )"_s;

    // "file:" entries are loaded by replyText from the recorded reply files, and their expected
    // text comes from the matching .ref file.
    QTest::addRow("recorded 64-channel project")
        << u"file:project-64.json"_s << u"file:project-64.ref"_s;
    // Names outnumber units here, and the row expects only channels 1 to 64.
    QTest::addRow("70 names, 64 units, no groups: channels 1 to 64")
        << u"file:project-70-names.json"_s << u"file:project-70-names.ref"_s;

    // A caption is the text before the first ";". Channels 3 and 4 have empty captions and join no
    // group, so only group 1 (channels 1 and 2) forms.
    QTest::addRow("captions cut at the first semicolon")
        << u"{"_s + header + uR"("name": ["a", "b", "c", "d"], "einheit": ["u", "v", "w", "x"],
                                 "gruppe": ["A;1", "A;2", ";x", ""]})"_s
        << u"result: ok\n"_s + replyHeader + uR"(channel 1: a | u | A | trend 0
channel 2: b | v | A | trend 0
channel 3: c | w |  | trend 0
channel 4: d | x |  | trend 0
group 1: A = 1 2
ProjektGueltig: true)"_s;
    // When every caption is empty after the cut, the units serve as captions. Channel 2's empty
    // unit still joins no group.
    QTest::addRow("captions all empty after the cut: units instead")
        << uR"({"name": ["a", "b", "c"], "einheit": ["°C", "", "°C"], "gruppe": [";1", "", ";"]})"_s
        << u"result: ok\n"_s + emptyHeader + uR"(channel 1: a | °C | °C | trend 0
channel 2: b |  |  | trend 0
channel 3: c | °C | °C | trend 0
group 1: °C = 1 3
ProjektGueltig: true)"_s;
    // A missing gruppe member falls back to the units. Groups follow first occurrence: °C
    // (channels 1 and 4), then bar (channel 3).
    QTest::addRow("no groups member: units as captions")
        << uR"({"name": ["a", "b", "c", "d"], "einheit": ["°C", "", "bar", "°C"]})"_s
        << u"result: ok\n"_s + emptyHeader + uR"(channel 1: a | °C | °C | trend 0
channel 2: b |  |  | trend 0
channel 3: c | bar | bar | trend 0
channel 4: d | °C | °C | trend 0
group 1: °C = 1 4
group 2: bar = 3
ProjektGueltig: true)"_s;
    // With every unit empty there are no groups at all, yet the project is valid.
    QTest::addRow("every unit empty: valid without groups")
        << uR"({"name": ["a", "b"], "einheit": ["", ""]})"_s
        << u"result: ok\n"_s + emptyHeader + uR"(channel 1: a |  |  | trend 0
channel 2: b |  |  | trend 0
ProjektGueltig: true)"_s;
    QTest::addRow("captions A, B, A, C")
        << uR"({"name": ["a", "b", "c", "d"], "einheit": ["u", "u", "u", "u"],
                "gruppe": ["A", "B", "A", "C"]})"_s
        << u"result: ok\n"_s + emptyHeader + uR"(channel 1: a | u | A | trend 0
channel 2: b | u | B | trend 0
channel 3: c | u | A | trend 0
channel 4: d | u | C | trend 0
group 1: A = 1 3
group 2: B = 2
group 3: C = 4
ProjektGueltig: true)"_s;
    // Captions compare exactly. "Kessel;2" cuts to "Kessel" and joins channel 1, while letter case
    // and the trailing blank make separate groups.
    QTest::addRow("letter case and trailing blank make different captions")
        << uR"({"name": ["a", "b", "c", "d"], "einheit": ["u", "u", "u", "u"],
                "gruppe": ["Kessel", "kessel", "Kessel ", "Kessel;2"]})"_s
        << u"result: ok\n"_s + emptyHeader + uR"(channel 1: a | u | Kessel | trend 0
channel 2: b | u | kessel | trend 0
channel 3: c | u | Kessel  | trend 0
channel 4: d | u | Kessel | trend 0
group 1: Kessel = 1 4
group 2: kessel = 2
group 3: Kessel  = 3
ProjektGueltig: true)"_s;
    // Empty arrays are valid and describe a project with no channels.
    QTest::addRow("empty arrays: a valid project without channels")
        << u"{"_s + header + uR"("name": [], "einheit": [], "gruppe": []})"_s
        << u"result: ok\n"_s + replyHeader + u"ProjektGueltig: true"_s;
    // Non-text elements become text. Numbers use the default locale (1.5 is shown as "1,5") and
    // large integers print in full. null and booleans become their words, while arrays and objects
    // become empty text.
    QTest::addRow("elements of other kinds become text")
        << uR"({"geraet": 5, "messung": null, "projekt": ["x"],
                "name": [1.5, null, true, {"a": 1}], "einheit": [2, "", "", ""],
                "gruppe": [12345678901234, false, [], "G"]})"_s
        << uR"(result: ok
header:  | null | 5
channel 1: 1,5 | 2 | 12345678901234 | trend 0
channel 2: null |  | false | trend 0
channel 3: true |  |  | trend 0
channel 4:  |  | G | trend 0
group 1: 12345678901234 = 1
group 2: false = 2
group 3: G = 4
ProjektGueltig: true)"_s;
    // An integer beyond 64 bits is read as a double, so 99999999999999999999 shows as "1e+20".
    // Unknown members such as seriennr are ignored.
    QTest::addRow("integers beyond 64 bits: read as floating-point numbers")
        << uR"({"seriennr": 18446744073709551616, "name": ["a", 99999999999999999999],
                "einheit": ["u", "v"]})"_s
        << u"result: ok\n"_s + emptyHeader + uR"(channel 1: a | u | u | trend 0
channel 2: 1e+20 | v | v | trend 0
group 1: u = 1
group 2: v = 2
ProjektGueltig: true)"_s;
    // A number beyond the double range keeps its literal, exactly as written, as its text.
    QTest::addRow("numbers beyond the double range: their literals as texts")
        << uR"({"seriennr": 1e400, "name": ["a", -1e400], "einheit": ["u", 1E+999]})"_s
        << u"result: ok\n"_s + emptyHeader + uR"(channel 1: a | u | u | trend 0
channel 2: -1e400 | 1E+999 | 1E+999 | trend 0
group 1: u = 1
group 2: 1E+999 = 2
ProjektGueltig: true)"_s;
    // Of two name members only the first counts, and the extra member is ignored.
    QTest::addRow("first of duplicate members, other members ignored")
        << uR"({"name": ["a"], "einheit": ["u"], "name": ["b", "c"], "extra": 1})"_s
        << u"result: ok\n"_s + emptyHeader +
               u"channel 1: a | u | u | trend 0\ngroup 1: u = 1\nProjektGueltig: true"_s;

    // Failures and what they leave behind.
    QTest::addRow("empty body") << QString()
                                << u"result: Verbindungsfehler:\\r\\n\n"_s + unchangedHeader +
                                       u"ProjektGueltig: false"_s;
    // A body that is not JSON becomes "Verbindungsfehler:" plus CR LF plus the body, and it leaves
    // the old header in place.
    QTest::addRow("plain text body") << u"Forbidden"_s
                                     << u"result: Verbindungsfehler:\\r\\nForbidden\n"_s +
                                            unchangedHeader + u"ProjektGueltig: false"_s;
    QTest::addRow("HTML error page")
        << u"<html>\r\n<h1>Not Found</h1>\r\n</html>"_s
        << u"result: Verbindungsfehler:\\r\\n<html>\\r\\n<h1>Not Found</h1>\\r\\n</html>\n"_s +
               unchangedHeader + u"ProjektGueltig: false"_s;
    QTest::addRow("invalid JSON") << uR"({"name": ["a")"_s
                                  << u"result: Verbindungsfehler:\\r\\n{\"name\": [\"a\"\n"_s +
                                         unchangedHeader + u"ProjektGueltig: false"_s;
    // A missing name or einheit member echoes the body, but by then the header is already stored.
    QTest::addRow("no name member")
        << u"{"_s + header + uR"("einheit": []})"_s
        << u"result: Verbindungsfehler:\\r\\n{"_s + header + uR"("einheit": []})"_s + u"\n"_s +
               replyHeader + u"ProjektGueltig: false"_s;
    QTest::addRow("no unit member")
        << u"{"_s + header + uR"("name": ["a"]})"_s
        << u"result: Verbindungsfehler:\\r\\n{"_s + header + uR"("name": ["a"]})"_s + u"\n"_s +
               replyHeader + u"ProjektGueltig: false"_s;
    // A top level that is not an object gives the type-conversion message and empties the header.
    QTest::addRow("not an object")
        << u"42"_s
        << u"result: Ungültige Typumwandlung\n"_s + emptyHeader + u"ProjektGueltig: false"_s;
    QTest::addRow("array at the top")
        << uR"([{"name": [], "einheit": []}])"_s
        << u"result: Ungültige Typumwandlung\n"_s + emptyHeader + u"ProjektGueltig: false"_s;
    QTest::addRow("name not an array")
        << u"{"_s + header + uR"("name": "a", "einheit": ["u"]})"_s
        << u"result: Ungültige Typumwandlung\n"_s + replyHeader + u"ProjektGueltig: false"_s;
    QTest::addRow("unit null") << u"{"_s + header + uR"("name": ["a"], "einheit": null})"_s
                               << u"result: Ungültige Typumwandlung\n"_s + replyHeader +
                                      u"ProjektGueltig: false"_s;
    // An explicit null gruppe member is a wrong kind, not an absent member, so no fall-back to the
    // units happens.
    QTest::addRow("groups null: no fall-back to units")
        << u"{"_s + header + uR"("name": ["a"], "einheit": ["u"], "gruppe": null})"_s
        << u"result: Ungültige Typumwandlung\n"_s + replyHeader + u"ProjektGueltig: false"_s;
    // The wrong kind of gruppe is reported even though name is missing, because kinds are checked
    // first.
    QTest::addRow("kinds checked before the members' absence")
        << u"{"_s + header + uR"("einheit": [], "gruppe": {}})"_s
        << u"result: Ungültige Typumwandlung\n"_s + replyHeader + u"ProjektGueltig: false"_s;
    // Channels are stored up to the failing one. Channel 3 gets its name, but its unit, caption
    // and trend keep the old values.
    QTest::addRow("fewer units than names")
        << uR"({"name": ["a", "b", "c"], "einheit": ["u", "v"]})"_s
        << u"result: Argument außerhalb des Bereichs\n"_s + emptyHeader +
               uR"(channel 1: a | u | u | trend 0
channel 2: b | v | v | trend 0
channel 3: c | alt | alt | trend 9
ProjektGueltig: false)"_s;
    // Channel 2's unit is read before its caption fails, so only the caption and the trend stay
    // old.
    QTest::addRow("fewer groups than names")
        << uR"({"name": ["a", "b"], "einheit": ["u", "v"], "gruppe": ["A"]})"_s
        << u"result: Argument außerhalb des Bereichs\n"_s + emptyHeader +
               uR"(channel 1: a | u | A | trend 0
channel 2: b | v | alt | trend 9
ProjektGueltig: false)"_s;
}

void TestProjectReply::applyProjectReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);

    MeasurementState state = previousProject();
    const QString body = replyText(reply);
    // reply is either literal text or a "file:" entry that replyText resolves.
    const std::optional<QString> failure = storeReply(state, body.toUtf8());

    const QString actual = describe(state, failure);
    // On a mismatch, the whole actual description is printed before the comparison fails.
    if (resultLines(actual) != resultLines(replyText(expected)))
        qWarning().noquote() << "actual:\n" << actual;
    QCOMPARE(resultLines(actual), resultLines(replyText(expected)));

    // The reply never touches values, element 0 or groups beyond the new ones.
    for (int j = 1; j <= MaxKanal; ++j)
        QCOMPARE(state.Wert[j], OldWert);
    // Index 0 is never written by a reply and keeps its defaults.
    QVERIFY(state.Name[0].isEmpty() && state.Einheit[0].isEmpty() && state.Gruppe[0].isEmpty());
    QCOMPARE(state.Trend[0], 0.0);
    QCOMPARE(state.Disp[0].Anzahl, 0);
    QCOMPARE(state.Disp[0].Kanal[0], 0);
    // The new groups keep Kanal[0] at 0, the value previousProject set.
    for (int k = 1; k <= state.Ndisp; ++k)
        QCOMPARE(state.Disp[k].Kanal[0], 0);
}

// The description is what the reply says, with no state to meet: captions
// cut at ";", the units as captions when no caption is left; a failure
// carries what was read up to it.
void TestProjectReply::descriptionWithoutState_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("failure"); // empty: valid
    // readSomething says whether a description, complete or partial, comes back at all.
    QTest::addColumn<bool>("readSomething");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QStringList>("captions");

    QTest::addRow("captions cut at the semicolon")
        << R"({"geraet": "G", "name": ["a", "b", "c", "d"], "einheit": ["u", "v", "w", "x"],
               "gruppe": ["A;1", "A;2", ";x", ""]})"_ba
        << QString() << true << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}
        << QStringList{u"u"_s, u"v"_s, u"w"_s, u"x"_s}
        << QStringList{u"A"_s, u"A"_s, QString(), QString()};
    QTest::addRow("no caption left: the units")
        << R"({"name": ["a", "b"], "einheit": ["u", ""], "gruppe": [";1", ""]})"_ba << QString()
        << true << QStringList{u"a"_s, u"b"_s} << QStringList{u"u"_s, QString()}
        << QStringList{u"u"_s, QString()};
    // All names are read, units only up to the fault, and captions up to the channel before it.
    QTest::addRow("units short: channels read so far")
        << R"({"name": ["a", "b"], "einheit": ["u"], "gruppe": ["A", "B"]})"_ba
        << u"Argument außerhalb des Bereichs"_s << true << QStringList{u"a"_s, u"b"_s}
        << QStringList{u"u"_s} << QStringList{u"A"_s};
    // Channel 2's unit is read before its missing caption ends the parse.
    QTest::addRow("groups short: the unit of the failing channel read")
        << R"({"name": ["a", "b"], "einheit": ["u", "v"], "gruppe": ["A"]})"_ba
        << u"Argument außerhalb des Bereichs"_s << true << QStringList{u"a"_s, u"b"_s}
        << QStringList{u"u"_s, u"v"_s} << QStringList{u"A"_s};
    // Without JSON, the failure carries no partial description.
    QTest::addRow("no JSON: nothing read")
        << "Forbidden"_ba << u"Verbindungsfehler:\r\nForbidden"_s << false << QStringList()
        << QStringList() << QStringList();
}

void TestProjectReply::descriptionWithoutState()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, failure);
    QFETCH(bool, readSomething);
    QFETCH(QStringList, names);
    QFETCH(QStringList, units);
    QFETCH(QStringList, captions);

    // Only parsing runs here, with no MeasurementState to store into.
    const ProjectReplyResult result = parseProjectReply(reply);
    std::optional<ProjectDescription> description;
    if (const auto* failed = std::get_if<ProjectReplyFailure>(&result)) {
        QCOMPARE(failed->message, failure);
        description = failed->readSoFar;
    } else {
        QVERIFY(failure.isEmpty());
        description = std::get<ProjectDescription>(result);
    }
    QCOMPARE(description.has_value(), readSomething);
    if (!description)
        return;
    QCOMPARE(description->Name, names);
    QCOMPARE(description->Einheit, units);
    QCOMPARE(description->Gruppe, captions);
}

// Groups in the order their captions first occur, members in channel order;
// captions match exactly.
void TestProjectReply::groups_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<QList<int>>>("groups");

    QTest::addRow("A B A C") << QStringList{u"A"_s, u"B"_s, u"A"_s, u"C"_s}
                             << QList<QList<int>>{{1, 3}, {2}, {4}};
    // Empty captions join no group, so channels 2 and 4 form the only group.
    QTest::addRow("empty captions belong to none")
        << QStringList{QString(), u"A"_s, QString(), u"A"_s} << QList<QList<int>>{{2, 4}};
    QTest::addRow("letter case and trailing blank count")
        << QStringList{u"a"_s, u"A"_s, u"A "_s} << QList<QList<int>>{{1}, {2}, {3}};
    QTest::addRow("none") << QStringList() << QList<QList<int>>();
}

void TestProjectReply::groups()
{
    QFETCH(QStringList, captions);
    QFETCH(QList<QList<int>>, groups);

    ProjectDescription description;
    description.Gruppe = captions;
    // groupChannels returns lists of 1-based channel numbers, one list per group. For example,
    // captions A B A C give {1, 3}, {2}, {4}.
    QCOMPARE(groupChannels(description), groups);
}

// Runs the tests without any Qt application object.
KVR_TEST_APPLESS_MAIN(TestProjectReply)
#include "tst_projectreply.moc"
