// What the reply log says about channels that send a number beyond the
// double range, over a run of replies: once per channel while it goes on,
// again after a finite number or a new project, and only for channels on
// the panel.
#include "link/outofrangenotices.h"
#include "link/trendfilter.h"
#include "link/valuesreply.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Vorlauf (1) and Rücklauf (2) in one group, channel 3 without a name in a
// second; channel 4 has a name but is on no panel.
MeasurementState noticeState()
{
    MeasurementState state;
    state.Name[1] = u"Vorlauf"_s;
    state.Name[2] = u"Rücklauf"_s;
    state.Name[4] = u"Abgas"_s;
    state.Ndisp = 2;
    state.Disp[1].Anzahl = 2;
    state.Disp[1].Kanal[1] = 1;
    state.Disp[1].Kanal[2] = 2;
    state.Disp[2].Anzahl = 1;
    state.Disp[2].Kanal[1] = 3;
    return state;
}

// A values reply without a time element for channels 1 to 4.
QString noticeReply(const QString& c1, const QString& c2, const QString& c3 = u"3"_s,
                    const QString& c4 = u"4"_s)
{
    return u"{\"tidx\": -1, \"aktwerte\": [%1, %2, %3, %4]}"_s.arg(c1, c2, c3, c4);
}

QString noticeText(const QString& who, const QString& literal)
{
    return who + u" sendet eine Zahl außerhalb des darstellbaren Bereichs (%1); sie wird als "
                 u"ungültig angezeigt und nicht aufgezeichnet. Bitte Fühler und Einstellung "
                 u"dieses Kanals am Messgerät prüfen."_s.arg(literal);
}

// Stands for a project request between two replies.
const QString NewProject = u"new project"_s;

} // namespace

class TestOutOfRangeNotices : public QObject
{
    Q_OBJECT

private slots:
    void notices_data();
    void notices();
};

void TestOutOfRangeNotices::notices_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QList<QStringList>>("notices"); // after each reply

    const QString big = u"1e400"_s;
    const QString told2 = noticeText(u"Kanal 2 (Rücklauf)"_s, big);
    const QStringList none;

    QTest::addRow("once while it goes on")
        << QStringList{noticeReply(u"1"_s, big), noticeReply(u"2"_s, big), noticeReply(u"3"_s, big)}
        << QList<QStringList>{{told2}, none, none};
    QTest::addRow("again after a finite number")
        << QStringList{noticeReply(u"1"_s, big), noticeReply(u"1"_s, u"20.5"_s),
                       noticeReply(u"1"_s, big)}
        << QList<QStringList>{{told2}, none, {told2}};
    QTest::addRow("text that is no number is a finite 0")
        << QStringList{noticeReply(u"1"_s, big), noticeReply(u"1"_s, u"\"Fehler\""_s),
                       noticeReply(u"1"_s, big)}
        << QList<QStringList>{{told2}, none, {told2}};
    QTest::addRow("a reply without the channel changes nothing")
        << QStringList{noticeReply(u"1"_s, big), u"{\"tidx\": -1, \"aktwerte\": [1]}"_s,
                       u"<html>Fehler</html>"_s, noticeReply(u"1"_s, big)}
        << QList<QStringList>{{told2}, none, none, none};
    QTest::addRow("again after a new project")
        << QStringList{noticeReply(u"1"_s, big), NewProject, noticeReply(u"1"_s, big),
                       noticeReply(u"1"_s, big)}
        << QList<QStringList>{{told2}, none, {told2}, none};
    QTest::addRow("several channels, in channel order, each its own text")
        << QStringList{noticeReply(u"-1e400"_s, u"5"_s, u"\"1,5e999\""_s),
                       noticeReply(u"-1e400"_s, big, u"\"1,5e999\""_s)}
        << QList<QStringList>{{noticeText(u"Kanal 1 (Vorlauf)"_s, u"-1e400"_s),
                               noticeText(u"Kanal 3"_s, u"1,5e999"_s)},
                              {told2}};
    QTest::addRow("channel on no panel: nothing said")
        << QStringList{noticeReply(u"1"_s, u"2"_s, u"3"_s, big)} << QList<QStringList>{none};
    const QString longLiteral = u"9"_s + QString(399, u'0');
    QTest::addRow("long literal shortened")
        << QStringList{noticeReply(u"1"_s, longLiteral)}
        << QList<QStringList>{
               {noticeText(u"Kanal 2 (Rücklauf)"_s, longLiteral.left(32) + u"… (400 Zeichen)"_s)}};
}

void TestOutOfRangeNotices::notices()
{
    QFETCH(QStringList, replies);
    QFETCH(QList<QStringList>, notices);

    MeasurementState state = noticeState();
    QList<QStringList> actual;
    for (const QString& reply : replies) {
        if (reply == NewProject) {
            state.Nabfrage = 0; // the project request resets the count
            actual << QStringList();
            continue;
        }
        const ValuesReplyResult read = parseValuesReply(reply.toUtf8(), {});
        QVERIFY(!read.failure);
        applyReadings(state, read.readings);
        actual << outOfRangeNotices(state, read.readings);
    }
    QCOMPARE(actual, notices);
}

KVR_TEST_APPLESS_MAIN(TestOutOfRangeNotices)
#include "tst_outofrangenotices.moc"
