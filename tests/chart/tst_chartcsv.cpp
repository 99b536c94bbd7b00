// The text of a CSV export by tables, in German and in local time.
#include "chart/chartcsv.h"
#include "chartfixture.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace chartfixture;

class TestChartCsv : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csv_data();
    void csv();
};

void TestChartCsv::csv_data()
{
    QTest::addColumn<QList<CsvSeries>>("series");
    QTest::addColumn<int>("tier");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");

    const qint64 t0 = local(2026, 12, 13, 10, 0, 0);
    const auto row = [](qint64 t, double v) {
        return HistoryRow{t, 1, v, v, v};
    };

    QTest::addRow("two series, one missing a reading")
        << QList<CsvSeries>{{u"Vorlauf"_s, u"°C"_s, {row(t0, 40.5), row(t0 + 2000, -3.25)}},
                            {u"Kessel"_s, u"°C"_s, {row(t0 + 2000, 61)}}}
        << int(HistoryTier::Full) << German
        << u"Zeit;Vorlauf [°C];Kessel [°C]\r\n"
           "13.12.2026 10:00:00;40,5;\r\n"
           "13.12.2026 10:00:02;-3,25;61\r\n"_s;
    QTest::addRow("minute rows: minimum, maximum, mean")
        << QList<CsvSeries>{{u"Druck"_s, u"bar"_s, {HistoryRow{t0, 30, 1.5, 2.25, 1.875}}}}
        << int(HistoryTier::Minute) << German
        << u"Zeit;Druck [bar] Minimum;Druck [bar] Maximum;Druck [bar] Mittelwert\r\n"
           "13.12.2026 10:00:00;1,5;2,25;1,875\r\n"_s;
    QTest::addRow("no unit, C locale, a gap in the value")
        << QList<CsvSeries>{{u"Pumpe"_s,
                             QString(),
                             {row(t0, 1234567.125), row(t0 + 60'000, qQNaN())}}}
        << int(HistoryTier::Full) << QLocale::c()
        << u"Zeit;Pumpe\r\n13.12.2026 10:00:00;1234567.125\r\n13.12.2026 10:01:00;\r\n"_s;
    QTest::addRow("nothing in the range")
        << QList<CsvSeries>{{u"Vorlauf"_s, u"°C"_s, {}}} << int(HistoryTier::Hour) << German
        << u"Zeit;Vorlauf [°C] Minimum;Vorlauf [°C] Maximum;Vorlauf [°C] Mittelwert\r\n"_s;
}

void TestChartCsv::csv()
{
    QFETCH(QList<CsvSeries>, series);
    QFETCH(int, tier);
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QCOMPARE(chartCsv(series, HistoryTier(tier), locale, cet), text);
}

KVR_TEST_GUILESS_MAIN(TestChartCsv)
#include "tst_chartcsv.moc"
