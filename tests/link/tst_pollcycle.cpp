// The request cycle's rules without a window: sequences of events and what
// the cycle answers to each.
//
// Events (a "*N" suffix repeats one N times):
//   new / ask / busy   ask for a new project / ask / ask while an exchange is out
//   sent:dev sent:php  the project request went out for a device / a server script
//   valid              the project reply was valid
//   outdated           the project reply was for an address the user has left
//   ok / fail          the values reply ended the cycle / a failure
//   tick / elsewhere   a timer tick on the data screen / on another screen
//   reload             the reload after a tick's ask
// Answers:
//   ask:    [offline+]P (project request), V (values request), - (deferred)
//   tick:   due (time to ask) or .
//   reload: the new count, "offline:5" when the offline texts are due
//   ok, fail: again (a deferred ask is due now) or .
//   others: .
#include "link/pollcycle.h"
#include "testmain.h"

#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QStringList expand(const QString& text)
{
    QStringList out;
    for (const QString& token : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype star = token.indexOf(u'*');
        const int times = star < 0 ? 1 : token.mid(star + 1).toInt();
        for (int i = 0; i < times; ++i)
            out << token.left(star);
    }
    return out;
}

QString askAnswer(const PollCycle::Ask& a)
{
    const QString send = a.send == PollCycle::Request::Project  ? u"P"_s
                         : a.send == PollCycle::Request::Values ? u"V"_s
                                                                : u"-"_s;
    return a.showOffline ? u"offline+"_s + send : send;
}

QString run(PollCycle& c, const QString& event)
{
    if (event == u"new")
        return askAnswer(c.ask(true, false));
    if (event == u"ask")
        return askAnswer(c.ask(false, false));
    if (event == u"busy")
        return askAnswer(c.ask(false, true));
    if (event == u"sent:dev" || event == u"sent:php") {
        c.projectRequestSent(event == u"sent:dev");
        return u"."_s;
    }
    if (event == u"valid") {
        c.ProjektGueltig = true;
        return u"."_s;
    }
    if (event == u"outdated") {
        c.projectReplyOutdated();
        return u"."_s;
    }
    if (event == u"ok")
        return c.valuesHandled() ? u"again"_s : u"."_s;
    if (event == u"fail")
        return c.failed() ? u"again"_s : u"."_s;
    if (event == u"tick" || event == u"elsewhere")
        return c.tick(event == u"tick") ? u"due"_s : u"."_s;
    if (event == u"reload") {
        const bool offline = c.reload();
        return offline ? u"offline:%1"_s.arg(c.UpdateCount) : QString::number(c.UpdateCount);
    }
    qFatal("unknown event %s", qPrintable(event));
}

} // namespace

class TestPollCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data();
    void sequences();
};

void TestPollCycle::sequences_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("answers");

    QTest::addRow("start-up, then a device every tick")
        << u"new sent:dev valid tick ask reload ok ask ok tick ask reload"_s
        << u"offline+P . . due - 1 again V . due V 1"_s;
    QTest::addRow("server script: one ask per 30 ticks")
        << u"new sent:php valid ok tick ask reload ok tick*29 tick ask reload"_s
        << u"offline+P . . . due V 30 . .*29 due V 30"_s;
    QTest::addRow("script to device: the old count runs out first")
        << u"new sent:php valid ok tick ask reload ok tick*5 new sent:dev valid ok tick*24 tick ask reload"_s
        << u"offline+P . . . due V 30 . .*5 offline+P . . . .*24 due V 1"_s;
    QTest::addRow("ten failures keep the normal rate")
        << u"new sent:dev fail*10 tick ask reload"_s << u"offline+P . .*10 due P 1"_s;
    QTest::addRow("the eleventh failure: offline, every 5 ticks")
        << u"new sent:dev fail*11 tick ask reload tick*4 tick"_s
        << u"offline+P . .*11 due P offline:5 .*4 due"_s;
    QTest::addRow("a handled values reply brings the normal rate back")
        << u"new sent:dev fail*11 ask sent:dev valid ok tick ask reload"_s
        << u"offline+P . .*11 P . . . due V 1"_s;
    QTest::addRow("asks during a project cycle collapse into one")
        << u"new sent:dev busy ask ask valid ok ask"_s << u"offline+P . - - - . again V"_s;
    QTest::addRow("a failure releases the deferred ask as a project request")
        << u"new sent:dev valid ask fail ask"_s << u"offline+P . . - again P"_s;
    QTest::addRow("a values request in flight defers the ask")
        << u"new sent:dev valid ok ask busy ok ask"_s << u"offline+P . . . V - again V"_s;
    QTest::addRow("other screens leave the count")
        << u"new sent:dev valid ok tick ask reload elsewhere*3 tick"_s
        << u"offline+P . . . due V 1 .*3 due"_s;
    QTest::addRow("an outdated reply drops the deferred ask")
        << u"new sent:dev ask outdated sent:dev valid ok"_s << u"offline+P . - . . . ."_s;
    QTest::addRow("a new project while loaded asks for the project")
        << u"new sent:dev valid ok new"_s << u"offline+P . . . offline+P"_s;
}

void TestPollCycle::sequences()
{
    QFETCH(QString, events);
    QFETCH(QString, answers);

    PollCycle cycle;
    QStringList got;
    for (const QString& event : expand(events))
        got << run(cycle, event);
    QCOMPARE(got.join(u' '), expand(answers).join(u' '));
}

KVR_TEST_APPLESS_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"
