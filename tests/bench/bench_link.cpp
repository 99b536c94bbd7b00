// Cost of one reply from text to state: parsing plus applying.
#include "link/channelgroups.h"
#include "link/projectreply.h"
#include "link/restresponse.h"
#include "link/trendfilter.h"
#include "link/valuesreply.h"
#include "recordedreplies.h"

#include <QLocale>
#include <QTest>

#include <variant>

// Times the link layer alone: a recorded reply is parsed and applied to a MeasurementState with no
// window, so no widget or HTTP cost is counted.
class BenchLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void valuesReply();
    void projectReply();
};

void BenchLink::initTestCase()
{
    // Runs once before both benchmarks, so any code that reads the default QLocale sees German
    // (Germany) throughout.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void BenchLink::valuesReply()
{
    const QString text = recordedReply(QStringLiteral("values-64.json"));
    QVERIFY(!text.isEmpty());
    MeasurementState state;
    state.Nabfrage = 1; // every round runs the trend filter
    RestResponse response;
    // A fixed UTC+1 for every instant, so the converted time stamps do not depend on the machine's
    // time zone.
    const UtcOffsetFunction utcOffset = [](qint64) {
        return 3600;
    };
    // The response and the state live outside the loop: each round overwrites the reply and
    // applies the same readings to the same state again.
    QBENCHMARK
    {
        response.setReply(200, text.toUtf8());
        const ValuesReplyResult reply = parseValuesReply(response.body(), utcOffset);
        if (reply.failure)
            QFAIL("values reply failed");
        applyReadings(state, reply.readings);
    }
    // Only checked after the loop, so a wrong value costs no benchmark time; QCOMPARE compares
    // doubles fuzzily.
    QCOMPARE(state.Wert[1], 62.4);
}

void BenchLink::projectReply()
{
    const QString text = recordedReply(QStringLiteral("project-64.json"));
    QVERIFY(!text.isEmpty());
    MeasurementState state;
    RestResponse response;
    // Ndisp is reset at the start of each round, so every round begins from the same group count
    // as the first.
    QBENCHMARK
    {
        state.Ndisp = 0;
        response.setReply(200, text.toUtf8());
        const ProjectReplyResult reply = parseProjectReply(response.body());
        if (const auto* failure = std::get_if<ProjectReplyFailure>(&reply))
            QFAIL(qPrintable(failure->message));
        const auto& description = std::get<ProjectDescription>(reply);
        storeProjectDescription(state, description);
        storeGroups(state, groupChannels(description));
    }
    // The 64 channels of the recorded project end up in 13 groups.
    QCOMPARE(state.Ndisp, 13);
}

// No QApplication is created: nothing in this file needs widgets.
QTEST_APPLESS_MAIN(BenchLink)
#include "bench_link.moc"
