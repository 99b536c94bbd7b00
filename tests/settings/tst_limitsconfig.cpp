// The limits in the configuration file: rows read as the user wrote them,
// damaged rows left out with a message each, and writes that leave every
// line alone that the program does not change.
#include "settings/inifile.h"
#include "settings/limitsconfig.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One limit a line: "kanal|projekt|unten|oben|verzoegerung", "-" for an empty side.
QStringList dumpLimits(const QList<ChannelLimit>& limits)
{
    // Seventeen significant digits in 'g' form print any double so that it reads back exactly,
    // without trailing zeros: 30.5 prints as "30.5" and 75 as "75".
    const auto side = [](std::optional<double> v) {
        return v ? QString::number(*v, 'g', 17) : u"-"_s;
    };
    QStringList lines;
    for (const ChannelLimit& l : limits)
        lines.append(u"%1|%2|%3|%4|%5"_s.arg(l.kanal, l.projekt, side(l.unten), side(l.oben))
                         .arg(l.verzoegerungSekunden));
    return lines;
}

// CRLF line ends, a comment, spaces around "=", a decimal comma, a quoted number, an empty value,
// keys that are not limit rows and a second section afterwards: every form a reader must accept
// and a writer must keep unchanged.
const QByteArray HandWritten = "[cfg]\r\n"
                               "url=http://127.0.0.1:1987\r\n"
                               "nhistory=1\r\n"
                               "\r\n"
                               "[grenzwerte]\r\n"
                               "; meine Grenzen\r\n"
                               "ngrenzwerte=3\r\n"
                               "kanal1=Vorlauf [°C]\r\n"
                               "unten1 = 30,5\r\n"
                               "oben1=75\r\n"
                               "verzoegerung1=60\r\n"
                               "kanal2=Druck [bar]\r\n"
                               "projekt2=Musterhaus\r\n"
                               "oben2=\"2.5\"\r\n"
                               "kanal3=Kessel [°C]\r\n"
                               "unten3=\r\n"
                               "oben3=90.0\r\n"
                               "notiz=bleibt\r\n"
                               "stille=600\r\n"
                               "\r\n"
                               "[eigenes]\r\n"
                               "x=1\r\n";

} // namespace

using IniEdit = std::function<void(IniFile&)>;

class TestLimitsConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void editsTouchTheirRowOnly_data();
    void editsTouchTheirRowOnly();
};

void TestLimitsConfig::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<int>("silence");
    QTest::addColumn<QStringList>("problems"); // a part of each message, in order

    // "30,5" reads as 30.5, the quoted "2.5" as 2.5 and the empty unten3 as no lower side; rows
    // without verzoegerung get 0, and stille=600 sets the silence.
    QTest::addRow("hand-written rows")
        << HandWritten
        << QStringList{u"Vorlauf [°C]||30.5|75|60"_s, u"Druck [bar]|Musterhaus|-|2.5|0"_s,
                       u"Kessel [°C]||-|90|0"_s}
        << 600 << QStringList{};
    // Without a stille key the silence defaults to 300 seconds.
    QTest::addRow("no section: no limits, silence after 300 s")
        << QByteArray("[cfg]\nurl=x\n") << QStringList{} << 300 << QStringList{};
    QTest::addRow("stille=0 switches the silence alarm off")
        << QByteArray("[grenzwerte]\nstille=0\n") << QStringList{} << 0 << QStringList{};
    // ngrenzwerte limits which rows are read, so row 2 is ignored and produces no message.
    QTest::addRow("rows beyond the count are not read")
        << QByteArray("[grenzwerte]\nngrenzwerte=1\nkanal1=A\noben1=1\nkanal2=B\noben2=2\n")
        << QStringList{u"A||-|1|0"_s} << 300 << QStringList{};
    // "-5,25" goes through the decimal comma and a leading minus to -5.25.
    QTest::addRow("section and keys in any case")
        << QByteArray("[Grenzwerte]\nNGrenzwerte=1\nKANAL1=A\nUnten1=-5,25\n")
        << QStringList{u"A||-5.25|-|0"_s} << 300 << QStringList{};
    // Rows 1 to 6 each yield one message, in row order, and the unreadable stille yields a seventh
    // while the silence stays at 300; row 7 has equal bounds and is kept.
    QTest::addRow("damaged rows are left out, one message each")
        << QByteArray("[grenzwerte]\nngrenzwerte=7\n"
                      "oben1=5\n"                             // no channel
                      "kanal2=B\noben2=viel\n"                // no number
                      "kanal3=C\nunten3=10\noben3=5\n"        // lower above upper
                      "kanal4=D\noben4=5\nverzoegerung4=-1\n" // negative delay
                      "kanal5=E\nunten5=1,5,0\n"              // two commas
                      "kanal6=F\noben6=7\nverzoegerung6=x\n"
                      "kanal7=G\nunten7=5\noben7=5\n" // a band of nothing is no damage
                      "stille=bald\n")
        << QStringList{u"G||5|5|0"_s} << 300
        << QStringList{u"Grenzwert 1 "_s, u"Grenzwert 2 "_s + u"„oben2=viel“"_s,
                       u"Grenzwert 3 "_s, u"Grenzwert 4 "_s + u"„verzoegerung4=-1“"_s,
                       u"Grenzwert 5 "_s, u"Grenzwert 6 "_s,
                       u"„stille=bald“"_s};
}

void TestLimitsConfig::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, limits);
    QFETCH(int, silence);
    QFETCH(QStringList, problems);

    const LimitsConfiguration config = readLimits(IniFile::fromBytes(file));
    QCOMPARE(dumpLimits(config.limits), limits);
    QCOMPARE(config.silenceSeconds, silence);
    // The counts are compared first so that the loop below can index both lists.
    QCOMPARE(config.problems.size(), problems.size());
    for (qsizetype i = 0; i < problems.size(); ++i) {
        const QString& message = config.problems.at(i);
        // An expected entry such as "Grenzwert 2 „oben2=viel“" splits at „ into the prefix
        // "Grenzwert 2 " and the tail "oben2=viel“"; the message must contain that tail quoted
        // again.
        const QStringList parts = problems.at(i).split(u"„"_s);
        QVERIFY2(message.startsWith(parts.first()), qPrintable(message));
        if (parts.size() > 1)
            QVERIFY2(message.contains(u"„"_s + parts.at(1)), qPrintable(message));
        // Says what the user can do.
        QVERIFY2(message.contains(u"berichtigen"_s), qPrintable(message));
    }
}

void TestLimitsConfig::editsTouchTheirRowOnly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<IniEdit>("edit");
    QTest::addColumn<QByteArray>("expected");

    // The limit is captured by value, so it still exists when the test function runs the edit
    // after the data function has returned.
    const auto store = [](ChannelLimit limit) {
        return IniEdit([limit](IniFile& ini) { storeLimit(ini, limit); });
    };
    // The replacements are applied in the given order, and each replaces every occurrence in the
    // copy; the expected file is the input with exactly these changes.
    const auto replaced = [](QByteArray bytes, const QList<std::pair<QByteArray, QByteArray>>& r) {
        for (const auto& [from, to] : r)
            bytes.replace(from, to);
        return bytes;
    };

    // Storing values equal to those read writes nothing, so "unten1 = 30,5" keeps its spaces and
    // its comma.
    QTest::addRow("the same limit again")
        << HandWritten << store({u"Vorlauf [°C]"_s, {}, 30.5, 75, 60}) << HandWritten;
    // Only the changed value is rewritten, and it is written with a decimal point.
    QTest::addRow("upper limit changed")
        << HandWritten << store({u"Vorlauf [°C]"_s, {}, 30.5, 80.5, 60})
        << replaced(HandWritten, {{"oben1=75", "oben1=80.5"}});
    // A row is found by channel and project together; oben2 keeps its quotes because its value is
    // unchanged.
    QTest::addRow("a plant's own row")
        << HandWritten
        << store({u"Druck [bar]"_s, u"Musterhaus"_s, 1, 2.5, 0})
        // A key the row did not have goes at the end of the section.
        << replaced(HandWritten, {{"stille=600\r\n", "stille=600\r\nunten2=1\r\n"}});
    // The count is raised where it stands, and the new row 4 goes after the section's last key: an
    // empty project is still written, a missing lower side writes no unten4 key.
    QTest::addRow("a new channel")
        << HandWritten << store({u"Rücklauf [°C]"_s, {}, {}, 60, 30})
        << replaced(HandWritten, {{"ngrenzwerte=3", "ngrenzwerte=4"},
                                  {"stille=600\r\n", "stille=600\r\nkanal4=Rücklauf [°C]\r\n"
                                                     "projekt4=\r\noben4=60\r\n"
                                                     "verzoegerung4=30\r\n"}});
    // The same channel under a different project is a separate row; with a delay of 0 no
    // verzoegerung4 key is written.
    QTest::addRow("the same channel for another plant")
        << HandWritten << store({u"Vorlauf [°C]"_s, u"Musterhaus"_s, {}, 70, 0})
        << replaced(HandWritten, {{"ngrenzwerte=3", "ngrenzwerte=4"},
                                  {"stille=600\r\n", "stille=600\r\nkanal4=Vorlauf [°C]\r\n"
                                                     "projekt4=Musterhaus\r\noben4=70\r\n"}});
    // Row 3 moves down into slot 2: its values overwrite row 2's keys in place, its old keys are
    // emptied rather than deleted, and unten2 is appended empty because row 2 had no such key.
    QTest::addRow("a middle row removed")
        << HandWritten << IniEdit([](IniFile& ini) {
               // On failure QVERIFY returns from the lambda and the test fails.
               QVERIFY(removeStoredLimit(ini, u"Druck [bar]"_s, u"Musterhaus"_s));
           })
        << replaced(HandWritten, {{"ngrenzwerte=3", "ngrenzwerte=2"},
                                  {"kanal2=Druck [bar]", "kanal2=Kessel [°C]"},
                                  {"projekt2=Musterhaus", "projekt2="},
                                  {"oben2=\"2.5\"", "oben2=90.0"},
                                  {"kanal3=Kessel [°C]", "kanal3="},
                                  {"oben3=90.0", "oben3="},
                                  {"stille=600\r\n", "stille=600\r\nunten2=\r\n"}});
    // The channel exists only without a project, so no row matches both and the file stays
    // unchanged.
    QTest::addRow("no such row to remove") << HandWritten << IniEdit([](IniFile& ini) {
        QVERIFY(!removeStoredLimit(ini, u"Vorlauf [°C]"_s, u"Musterhaus"_s));
    }) << HandWritten;

    const QByteArray damaged = replaced(HandWritten, {{"oben2=\"2.5\"", "oben2=zwei"}});
    // Row 3 is still found and changed behind the unreadable row 2, and row 2's text stays as
    // written.
    QTest::addRow("a damaged row stays as written")
        << damaged << store({u"Kessel [°C]"_s, {}, {}, 95, 0})
        << replaced(damaged, {{"oben3=90.0", "oben3=95"}});
    // The new section is appended after the existing text, with that file's LF line ends, and
    // every key of the row is written.
    QTest::addRow("into a file without limits")
        << QByteArray("[cfg]\nurl=x\n") << store({u"Vorlauf [°C]"_s, {}, 30, 75, 60})
        << QByteArray("[cfg]\nurl=x\n[grenzwerte]\nngrenzwerte=1\nkanal1=Vorlauf [°C]\n"
                      "projekt1=\nunten1=30\noben1=75\nverzoegerung1=60\n");
}

void TestLimitsConfig::editsTouchTheirRowOnly()
{
    QFETCH(QByteArray, file);
    QFETCH(IniEdit, edit);
    QFETCH(QByteArray, expected);

    IniFile ini = IniFile::fromBytes(file);
    // The file is read before the edit so that the re-read below has something to compare against.
    const LimitsConfiguration before = readLimits(ini);
    edit(ini);
    // Comparing as QString makes a failure print readable text, umlauts included.
    QCOMPARE(QString::fromUtf8(ini.toBytes()), QString::fromUtf8(expected));
    // Whatever the edit did not touch reads as before.
    const LimitsConfiguration after = readLimits(IniFile::fromBytes(ini.toBytes()));
    // A damaged row the edit did not touch must still produce its message, so the number of
    // problems stays the same.
    QCOMPARE(after.silenceSeconds, before.silenceSeconds);
    QCOMPARE(after.problems.size(), before.problems.size());
}

KVR_TEST_GUILESS_MAIN(TestLimitsConfig)
#include "tst_limitsconfig.moc"
