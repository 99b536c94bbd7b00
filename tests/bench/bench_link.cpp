// Cost of one reply from text to state: parsing plus applying.
#include "link/projectreply.h"
#include "link/restresponse.h"
#include "link/valuesreply.h"
#include "recordedreplies.h"

#include <QLocale>
#include <QTest>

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
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void BenchLink::valuesReply()
{
    const QString text = recordedReply(QStringLiteral("values-64.json"));
    QVERIFY(!text.isEmpty());
    MeasurementState state;
    state.Nabfrage = 1; // every round runs the trend filter
    RestResponse response;
    const UtcOffsetFunction utcOffset = [](qint64) {
        return 3600;
    };
    QBENCHMARK
    {
        response.setReply(200, text);
        if (applyValuesReply(state, response.content().toUtf8(), utcOffset))
            QFAIL("values reply failed");
    }
    QCOMPARE(state.Wert[1], 62.4);
}

void BenchLink::projectReply()
{
    const QString text = recordedReply(QStringLiteral("project-64.json"));
    QVERIFY(!text.isEmpty());
    MeasurementState state;
    RestResponse response;
    QBENCHMARK
    {
        state.Ndisp = 0;
        response.setReply(200, text);
        const QString& body = response.content();
        if (const auto failure = applyProjectReply(state, body.toUtf8(), body))
            QFAIL(qPrintable(*failure));
    }
    QCOMPARE(state.Ndisp, 13);
}

QTEST_APPLESS_MAIN(BenchLink)
#include "bench_link.moc"
