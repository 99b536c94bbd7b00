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
    const auto side = [](std::optional<double> v) {
        return v ? QString::number(*v, 'g', 17) : u"-"_s;
    };
    QStringList lines;
    for (const ChannelLimit& l : limits)
        lines.append(u"%1|%2|%3|%4|%5"_s.arg(l.kanal, l.projekt, side(l.unten), side(l.oben))
                         .arg(l.verzoegerungSekunden));
    return lines;
}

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

class TestLimitsConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void roundTripKeepsTheFile();
    void changedLimitRewritesItsLinesOnly();
    void writtenIntoAFileWithoutLimits();
};

void TestLimitsConfig::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<int>("silence");
    QTest::addColumn<QStringList>("problems"); // a part of each message, in order

    QTest::addRow("hand-written rows")
        << HandWritten
        << QStringList{u"Vorlauf [°C]||30.5|75|60"_s, u"Druck [bar]|Musterhaus|-|2.5|0"_s,
                       u"Kessel [°C]||-|90|0"_s}
        << 600 << QStringList{};
    QTest::addRow("no section: no limits, silence after 300 s")
        << QByteArray("[cfg]\nurl=x\n") << QStringList{} << 300 << QStringList{};
    QTest::addRow("stille=0 switches the silence alarm off")
        << QByteArray("[grenzwerte]\nstille=0\n") << QStringList{} << 0 << QStringList{};
    QTest::addRow("rows beyond the count are not read")
        << QByteArray("[grenzwerte]\nngrenzwerte=1\nkanal1=A\noben1=1\nkanal2=B\noben2=2\n")
        << QStringList{u"A||-|1|0"_s} << 300 << QStringList{};
    QTest::addRow("section and keys in any case")
        << QByteArray("[Grenzwerte]\nNGrenzwerte=1\nKANAL1=A\nUnten1=-5,25\n")
        << QStringList{u"A||-5.25|-|0"_s} << 300 << QStringList{};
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
    QCOMPARE(config.problems.size(), problems.size());
    for (qsizetype i = 0; i < problems.size(); ++i) {
        const QString& message = config.problems.at(i);
        const QStringList parts = problems.at(i).split(u"„"_s);
        QVERIFY2(message.startsWith(parts.first()), qPrintable(message));
        if (parts.size() > 1)
            QVERIFY2(message.contains(u"„"_s + parts.at(1)), qPrintable(message));
        // Says what the user can do.
        QVERIFY2(message.contains(u"berichtigen"_s), qPrintable(message));
    }
}

void TestLimitsConfig::roundTripKeepsTheFile()
{
    IniFile ini = IniFile::fromBytes(HandWritten);
    const LimitsConfiguration config = readLimits(ini);
    writeLimits(ini, config.limits, config.silenceSeconds);
    QCOMPARE(ini.toBytes(), HandWritten);
}

void TestLimitsConfig::changedLimitRewritesItsLinesOnly()
{
    IniFile ini = IniFile::fromBytes(HandWritten);
    LimitsConfiguration config = readLimits(ini);
    config.limits[0].oben = 80.5;
    config.limits[1].unten = 1;
    config.limits.removeLast();
    writeLimits(ini, config.limits, 0);

    QByteArray expected = HandWritten;
    expected.replace("ngrenzwerte=3", "ngrenzwerte=2");
    expected.replace("oben1=75", "oben1=80.5");
    expected.replace("stille=600", "stille=0");
    // A key the row did not have goes at the end of the section.
    expected.replace("stille=0\r\n", "stille=0\r\nunten2=1\r\n");
    QCOMPARE(ini.toBytes(), expected);
    const LimitsConfiguration reread = readLimits(IniFile::fromBytes(ini.toBytes()));
    QCOMPARE(reread.limits, config.limits);
    QCOMPARE(reread.silenceSeconds, 0);
}

void TestLimitsConfig::writtenIntoAFileWithoutLimits()
{
    IniFile ini = IniFile::fromBytes("[cfg]\nurl=x\n");
    writeLimits(
        ini, {{u"Vorlauf [°C]"_s, {}, 30, 75, 60}, {u"Druck [bar]"_s, u"Musterhaus"_s, 0.1, {}, 0}},
        DefaultSilenceSeconds);
    QCOMPARE(ini.toBytes(), QByteArray("[cfg]\nurl=x\n"
                                       "[grenzwerte]\n"
                                       "ngrenzwerte=2\n"
                                       "kanal1=Vorlauf [°C]\n"
                                       "unten1=30\n"
                                       "oben1=75\n"
                                       "verzoegerung1=60\n"
                                       "kanal2=Druck [bar]\n"
                                       "projekt2=Musterhaus\n"
                                       "unten2=0.1\n"));
}

KVR_TEST_GUILESS_MAIN(TestLimitsConfig)
#include "tst_limitsconfig.moc"
