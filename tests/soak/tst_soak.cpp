// Thousands of project cycles through the real window: each loads a
// 64-channel project, shows ten rounds of values and clears the panel again.
// Memory has to level off, and nothing of a cleared panel may survive.
#include "app/davirarmainform.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "heldtimer.h"
#include "recordedreplies.h"
#include "scriptedtransport.h"
#include "temphome.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Under AddressSanitizer the allocator keeps freed blocks in quarantine, so
// resident memory says nothing about leaks there.
#if defined(__SANITIZE_ADDRESS__)
#define KVR_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVR_SOAK_ASAN 1
#endif
#endif

namespace {

#ifdef KVR_SOAK_ASAN
// Leaks show in the sanitizer's report at exit; more cycles would only add time.
constexpr int DefaultCycles = 1000;
#else
constexpr int DefaultCycles = 5000;
#endif
// Resident memory settles within the first few hundred cycles (the
// allocator's arenas, the history file's page cache) and the more so the
// busier the machine; a leak shows as growth after that.
constexpr int WarmUpCycles = 1000;
constexpr int ValuesRounds = 10;
#ifndef KVR_SOAK_ASAN
constexpr qint64 AllowedGrowthKiB = 2048;
#endif

// KVR_SOAK_CYCLES shortens the run for slow tools (valgrind, sanitizers).
int cycleCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KVR_SOAK_CYCLES", &ok);
    return ok && n > 0 ? n : DefaultCycles;
}

qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Files under /proc report no size, so read to the end rather than test atEnd().
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool lastWasProject(const ScriptedTransport& t)
{
    return t.inFlight() && t.requests.last().body.contains("cmd=get_name");
}

bool lastWasValues(const ScriptedTransport& t)
{
    return t.inFlight() && t.requests.last().body.contains("cmd=get_akt");
}

// What of the panel outlives a clear; empty when nothing does.
QString leftOverControls(TDavirarMainForm& form)
{
    if (!form.DatenPanel->childItems().isEmpty())
        return u"items left on the panel"_s;
    const QList<QGraphicsItem*> items = form.DatenPanel->scene()->items();
    if (items.size() != 1 || items.first() != form.DatenPanel)
        return u"items left in the scene"_s;
    // The panel refers to no control of the groups that went.
    if (form.dataPanel().groupCount() != 0)
        return u"the panel keeps %1 groups"_s.arg(form.dataPanel().groupCount());
    return {};
}

// One project cycle, from the project request in flight to the next one in
// flight; empty when it went as it should.
QString runCycle(TDavirarMainForm& form, ScriptedTransport& transport, const QString& project,
                 const QStringList& values)
{
    const MeasurementState& s = form.state();
    if (!lastWasProject(transport))
        return u"no project request in flight"_s;
    transport.reply(200, project);
    if (!s.ProjektGueltig || s.Ndisp <= 0)
        return u"project not loaded"_s;

    for (int round = 0; round < values.size(); ++round) {
        if (round > 0)
            form.Abfrage(false);
        if (!lastWasValues(transport))
            return u"no values request in flight in round %1"_s.arg(round);
        transport.reply(200, values.at(round));
        if (s.Nfehler != 0 || s.UpdateRunning)
            return u"values round %1 failed"_s.arg(round);
    }
    const DataPanel::Group& lastGroup = form.dataPanel().group(s.Ndisp);
    const ValueBoxItem* lastBox = lastGroup.WertEdit[std::size_t(lastGroup.Anzahl)];
    if (!lastBox || lastBox->text().isEmpty())
        return u"values not shown"_s;

    // Paints the panel and runs whatever the scene deferred.
    QCoreApplication::processEvents();
    transport.requests.clear();

    form.Abfrage(true); // clears the panel and asks for the project again
    return leftOverControls(form);
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void projectCyclesLeaveNothingBehind();
};

void TestSoak::projectCyclesLeaveNothingBehind()
{
    const QString project = recordedReply(u"project-64.json"_s);
    QVERIFY(!project.isEmpty());
    const QStringList values = movingValuesReplies(ValuesRounds);

    TempHome home;
    home.writeConfig(u"[cfg]\r\nurl=http://127.0.0.1:1987\r\nnhistory=0\r\n"_s);
    auto scripted = std::make_unique<ScriptedTransport>();
    ScriptedTransport& transport = *scripted;
    TDavirarMainForm form(std::move(scripted));
    holdPollTimer(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const int cycles = cycleCount();
    qint64 rssAfterWarmUp = -1;
    QElapsedTimer clock;
    clock.start();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (cycle == WarmUpCycles + 1)
            rssAfterWarmUp = residentKiB();
        const QString problem = runCycle(form, transport, project, values);
        if (!problem.isEmpty())
            QFAIL(qPrintable(u"cycle %1: %2"_s.arg(cycle).arg(problem)));
    }
    QCOMPARE(transport.overlaps, 0);
    QVERIFY(home.readConfig().contains(u"url=http://127.0.0.1:1987"_s));
    const qint64 rssAtEnd = residentKiB();
    qInfo("%d cycles in %lld ms; VmRSS after warm-up %lld KiB, at the end %lld KiB", cycles,
          clock.elapsed(), rssAfterWarmUp, rssAtEnd);

#ifdef KVR_SOAK_ASAN
    qInfo("AddressSanitizer build: resident memory not checked");
#else
    QVERIFY(rssAtEnd > 0);
    if (rssAfterWarmUp < 0)
        QSKIP("too few cycles to compare resident memory after the warm-up");
    QVERIFY2(rssAtEnd - rssAfterWarmUp < AllowedGrowthKiB,
             qPrintable(u"resident memory grew by %1 KiB"_s.arg(rssAtEnd - rssAfterWarmUp)));
#endif
}

KVR_TEST_MAIN(TestSoak)
#include "tst_soak.moc"
