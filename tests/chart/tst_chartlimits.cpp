// The limits on a channel's chart, on readings and alarm periods in a real
// SQLite file: the limit lines and the shaded alarm as the grabbed chart
// shows them, and the "Grenzen" editor driven by clicks and key presses.
#include "chartimage.h"
#include "testmain.h"

#include "chart/chartview.h"
#include "history/historystore.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString LimitsSource = u"http://127.0.0.1:1987"_s;
const QString LimitsKeller = plantIdentity(u"Keller"_s, u"KVR-4"_s);
const QList<ChannelKey> LimitsGroup{{1, u"Vorlauf"_s, u"°C"_s}, {2, u"Ruecklauf"_s, u"°C"_s}};

// A chart of the group on a history file of its own.
struct LimitsChart
{
    QString path() const { return dir.filePath(u"verlauf.sqlite"_s); }

    // Readings of both channels, and alarm periods of Vorlauf.
    bool record(const QList<HistoryReading>& readings, const QList<AlarmPeriod>& alarms = {})
    {
        HistoryStore store(path());
        qint64 set = 0;
        bool ok = !store.open() && !store.setId({LimitsSource, LimitsGroup, LimitsKeller}, set) &&
                  !store.write(set, readings, QDateTime::currentMSecsSinceEpoch());
        for (const AlarmPeriod& a : alarms) {
            ok = ok && !store.startAlarm(set, 0, a.startMs);
            if (a.endMs)
                ok = ok && !store.endAlarm(set, 0, *a.endMs);
        }
        return ok;
    }

    bool show(int shown = 0)
    {
        chart = std::make_unique<ChartView>(path());
        chart->resize(480, 420);
        chart->showChannel(LimitsSource, LimitsKeller, LimitsGroup, shown);
        chart->show();
        return QTest::qWaitForWindowExposed(chart.get());
    }

    QImage grab() const { return grabShown(*chart); }
    // The plot area inside its frame, in the chart's coordinates.
    QRect plotArea() const { return plotAreaIn(*chart, *chart); }
    // The column of the plot that time `ms` falls into, for the range shown.
    double column(qint64 ms, qint64 nowMs) const
    {
        const ChartPlot* plot = chart->plot();
        const QRect frame = plot->plotRect().translated(plot->mapTo(chart.get(), QPoint()));
        const qint64 span = chartRanges().at(chart->rangeIndex()).spanMs;
        return frame.left() + double(ms - (nowMs - span)) / double(span) * frame.width();
    }

    template <typename T> T* find(const QString& name) const { return chart->findChild<T*>(name); }
    QWidget* editor() const { return find<QWidget>(u"VerlaufGrenzen"_s); }
    bool editorShown() const { return editor() && editor()->isVisible(); }
    void click(const QString& button) const
    {
        QTest::mouseClick(find<QToolButton>(button), Qt::LeftButton);
    }

    QTemporaryDir dir;
    std::unique_ptr<ChartView> chart;
};

// Vorlauf, the first series, in blue (its line and its lighter band).
bool vorlaufBlue(QRgb c)
{
    return qBlue(c) - qRed(c) >= 40 && qBlue(c) > qGreen(c);
}

// The purple of an alarm: its hatching and the strip along the top.
bool alarmPurple(QRgb c)
{
    return qRed(c) - qGreen(c) >= 30 && qBlue(c) - qGreen(c) >= 30;
}

// Per row of `area`, how many of its pixels `is` holds.
template <typename Colour> QList<int> rowCounts(const QImage& image, const QRect& area, Colour is)
{
    QList<int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int n = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            n += is(image.pixel(x, y));
        counts.append(n);
    }
    return counts;
}

// The rows (in the image) where a line of `is` runs across most of `area`.
template <typename Colour> QList<int> lineRows(const QImage& image, const QRect& area, Colour is)
{
    const QList<int> counts = rowCounts(image, area, is);
    QList<int> rows;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        if (counts.at(i) >= area.width() * 2 / 5)
            rows.append(area.top() + int(i));
    }
    return rows;
}

// Which columns of `area` hold a pixel of `is` between rows `top` and `bottom`.
template <typename Colour>
QList<bool> columnsWith(const QImage& image, const QRect& area, int top, int bottom, Colour is)
{
    QList<bool> columns;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool any = false;
        for (int y = top; y <= bottom && !any; ++y)
            any = is(image.pixel(x, y));
        columns.append(any);
    }
    return columns;
}

QString joined(const QList<int>& values)
{
    QStringList parts;
    for (const int v : values)
        parts.append(QString::number(v));
    return parts.join(u' ');
}

} // namespace

class TestChartLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void limitLinesAndAlarmShading();
    void editorTakesWhatIsTyped_data();
    void editorTakesWhatIsTyped();
    void editorShowsAndRemovesTheLimit();
    void csvMarksTheReadingsOfAnAlarm();
};

// Readings between 45 and 55 with limits at 40 and 70: both lines stand
// across the plot, the readings between them; the ten minutes of an alarm
// are hatched over the plot's height, with a strip along its top, and
// nothing else is.
void TestChartLimits::limitLinesAndAlarmShading()
{
    LimitsChart c;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<HistoryReading> readings;
    for (int s = -50 * 60; s <= -10; s += 10)
        readings.append({now + s * 1000LL, {45 + (s + 3000) / 300.0, 30}});
    const AlarmPeriod alarm{now - 30 * MsPerMinute, now - 20 * MsPerMinute};
    QVERIFY(c.record(readings, {alarm}));
    QVERIFY(c.show());
    QCOMPARE(chartRanges().at(c.chart->rangeIndex()).spanMs, MsPerHour);
    const QRect area = c.plotArea();

    // The legend's row, above the plot: where its text ends.
    const ChartPlot* plot = c.chart->plot();
    const QPoint plotAt = plot->mapTo(c.chart.get(), QPoint());
    const QRect legendRow(plotAt.x(), plotAt.y(), plot->width(), plot->fontMetrics().height());
    const auto legendEnd = [&](const QImage& image) {
        int end = -1;
        for (int x = legendRow.left(); x <= legendRow.right(); ++x) {
            for (int y = legendRow.top(); y <= legendRow.bottom(); ++y) {
                if (qGray(image.pixel(x, y)) < 110)
                    end = x;
            }
        }
        return end;
    };

    // No limit set: no line.
    const QImage before = c.grab();
    QCOMPARE(joined(lineRows(before, area, vorlaufBlue)), QString());

    c.chart->setLimits({{u"Ruecklauf [°C]"_s, {}, 10.0, 20.0, 0},
                        {u"Vorlauf [°C]"_s, {}, 40.0, 70.0, 0},
                        {u"Vorlauf [°C]"_s, u"Halle"_s, 0.0, 100.0, 0}});
    const QImage image = c.grab();
    const QList<int> lines = lineRows(image, area, vorlaufBlue);
    QVERIFY2(lines.size() >= 2, qPrintable(joined(lines)));
    // The legend names the limits of the series, the plot has no words for them.
    const int told = plot->fontMetrics().horizontalAdvance(u" – Grenze unten 40, oben 70"_s);
    QVERIFY2(legendEnd(image) - legendEnd(before) >= told - 4,
             qPrintable(u"%1 %2 %3"_s.arg(legendEnd(before)).arg(legendEnd(image)).arg(told)));
    // Two lines, each a couple of rows thick.
    const int upper = lines.first();
    const int lower = lines.last();
    QVERIFY2(lower - upper > area.height() / 4, qPrintable(joined(lines)));
    for (const int y : lines)
        QVERIFY2(y <= upper + 2 || y >= lower - 2, qPrintable(joined(lines)));

    // The readings lie between the lines, as far from each as the values
    // say: 15 above the highest reading, 5 below the lowest.
    QList<int> readingRows;
    const QList<int> counts = rowCounts(image, area, vorlaufBlue);
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const int y = area.top() + int(i);
        if (counts.at(i) > 0 && !lines.contains(y) && y > upper + 2 && y < lower - 2)
            readingRows.append(y);
    }
    QVERIFY(!readingRows.isEmpty());
    const double perUnit = double(readingRows.last() - readingRows.first()) / 10.0;
    QVERIFY2(std::abs((readingRows.first() - upper) - 15 * perUnit) <= 4 + perUnit,
             qPrintable(u"%1 %2 %3"_s.arg(upper).arg(readingRows.first()).arg(perUnit)));
    QVERIFY2(std::abs((lower - readingRows.last()) - 5 * perUnit) <= 4 + perUnit,
             qPrintable(u"%1 %2 %3"_s.arg(lower).arg(readingRows.last()).arg(perUnit)));

    // The alarm's columns, in the strip at the top and hatched in the lower
    // half, where no reading is; nothing purple outside them.
    const int from = int(std::lround(c.column(alarm.startMs, now))) - area.left();
    const int to = int(std::lround(c.column(*alarm.endMs, now))) - area.left();
    const QList<bool> strip = columnsWith(image, area, area.top(), area.top() + 2, alarmPurple);
    const QList<bool> hatched =
        columnsWith(image, area, readingRows.last() + 3, lower - 3, alarmPurple);
    const QList<bool> anywhere = columnsWith(image, area, area.top(), area.bottom(), alarmPurple);
    for (int x = 0; x < area.width(); ++x) {
        const QString at = u"column %1 of alarm %2 to %3"_s.arg(x).arg(from).arg(to);
        if (x >= from + 2 && x <= to - 2) {
            QVERIFY2(strip.at(x), qPrintable(at));
        }
        if (x < from - 2 || x > to + 2)
            QVERIFY2(!anywhere.at(x), qPrintable(at));
    }
    // Hatching: lines across the band, seen in nearly every column of it.
    const qsizetype hatchedColumns =
        std::count(hatched.cbegin() + from + 2, hatched.cbegin() + to - 1, true);
    QVERIFY2(hatchedColumns >= (to - from - 3) * 3 / 4,
             qPrintable(u"%1 of %2"_s.arg(hatchedColumns).arg(to - from - 3)));
}

void TestChartLimits::editorTakesWhatIsTyped_data()
{
    QTest::addColumn<QString>("unten");
    QTest::addColumn<QString>("oben");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("problem"); // part of the message; empty: taken
    QTest::addColumn<double>("lower");    // NaN: none
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("seconds");

    const double none = qQNaN();
    QTest::addRow("German decimal comma")
        << u"40,5"_s << u"75"_s << u"30"_s << QString() << 40.5 << 75.0 << 30;
    QTest::addRow("a point is a decimal point too")
        << u"40.5"_s << u"75.25"_s << QString() << QString() << 40.5 << 75.25 << 0;
    QTest::addRow("upper only") << QString() << u"75"_s << QString() << QString() << none << 75.0
                                << 0;
    QTest::addRow("lower only, below zero")
        << u"-12,5"_s << QString() << u"5"_s << QString() << -12.5 << none << 5;
    QTest::addRow("spaces around")
        << u" 40 "_s << u" 75 "_s << u" 10 "_s << QString() << 40.0 << 75.0 << 10;
    QTest::addRow("lower above upper")
        << u"80"_s << u"75"_s << QString() << u"„unten“ (80) muss kleiner sein als „oben“ (75)"_s
        << none << none << 0;
    QTest::addRow("lower equal to upper") << u"75"_s << u"75,0"_s << QString()
                                          << u"muss kleiner sein als „oben“"_s << none << none << 0;
    QTest::addRow("a word") << u"vierzig"_s << u"75"_s << QString()
                            << u"„unten“ ist keine Zahl: „vierzig“. Bitte eine Zahl wie 40,5"_s
                            << none << none << 0;
    QTest::addRow("thousands separator")
        << QString() << u"1.000,5"_s << QString() << u"„oben“ ist keine Zahl: „1.000,5“"_s << none
        << none << 0;
    QTest::addRow("nothing") << QString() << QString() << u"10"_s << u"Keine Grenze eingegeben."_s
                             << none << none << 0;
    QTest::addRow("delay below zero")
        << u"40"_s << QString() << u"-5"_s
        << u"„Verzögerung (s)“ muss eine ganze Zahl von 0 bis 86400 Sekunden sein"_s << none << none
        << 0;
    QTest::addRow("delay with a fraction")
        << u"40"_s << QString() << u"1,5"_s << u"„Verzögerung (s)“ muss eine ganze Zahl"_s << none
        << none << 0;
    QTest::addRow("delay over a day")
        << u"40"_s << QString() << u"86401"_s << u"„Verzögerung (s)“ muss eine ganze Zahl"_s << none
        << none << 0;
}

// Typed into the fields and taken with "Übernehmen": the limit of the
// opened channel, for every plant; input that cannot be taken says why
// beside the fields, and nothing is taken.
void TestChartLimits::editorTakesWhatIsTyped()
{
    QFETCH(QString, unten);
    QFETCH(QString, oben);
    QFETCH(QString, delay);
    QFETCH(QString, problem);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, seconds);

    LimitsChart c;
    QVERIFY(c.show());
    QSignalSpy edited(c.chart.get(), &ChartView::limitsEdited);
    QSignalSpy removed(c.chart.get(), &ChartView::limitsRemoved);
    QVERIFY(!c.editorShown());
    c.click(u"VerlaufGrenzenBtn"_s);
    QVERIFY(c.editorShown());
    QVERIFY(!c.find<QToolButton>(u"GrenzeEntfernen"_s)->isEnabled());
    QTest::keyClicks(c.find<QLineEdit>(u"GrenzeUnten"_s), unten);
    QTest::keyClicks(c.find<QLineEdit>(u"GrenzeOben"_s), oben);
    QTest::keyClicks(c.find<QLineEdit>(u"GrenzeVerzoegerung"_s), delay);
    c.click(u"GrenzeUebernehmen"_s);

    const QLabel* message = c.find<QLabel>(u"GrenzeFehler"_s);
    QCOMPARE(removed.size(), 0);
    if (!problem.isEmpty()) {
        QCOMPARE(edited.size(), 0);
        QVERIFY(c.editorShown());
        QVERIFY(message->isVisible());
        QVERIFY2(message->text().contains(problem), qPrintable(message->text()));
        return;
    }
    QVERIFY2(!message->isVisible(), qPrintable(message->text()));
    QCOMPARE(edited.size(), 1);
    const auto limit = edited.first().first().value<ChannelLimit>();
    const auto side = [](double v) {
        return std::isnan(v) ? std::optional<double>() : std::optional<double>(v);
    };
    QCOMPARE(limit,
             (ChannelLimit{u"Vorlauf [°C]"_s, QString(), side(lower), side(upper), seconds}));
    QVERIFY(!c.editorShown());
}

// The editor opens on the limit that holds for the shown plant; a change
// keeps it that plant's, Return takes it like "Übernehmen", and "Entfernen"
// takes the channel's limits away. A channel without a limit starts empty.
void TestChartLimits::editorShowsAndRemovesTheLimit()
{
    LimitsChart c;
    QVERIFY(c.show());
    c.chart->setLimits({{u"Vorlauf [°C]"_s, {}, 10.0, 20.0, 0},
                        {u"Vorlauf [°C]"_s, u"Keller"_s, 40.5, 75.0, 30},
                        {u"Vorlauf [°C]"_s, u"Halle"_s, 1.0, 2.0, 0}});
    QSignalSpy edited(c.chart.get(), &ChartView::limitsEdited);
    QSignalSpy removed(c.chart.get(), &ChartView::limitsRemoved);
    auto* unten = c.find<QLineEdit>(u"GrenzeUnten"_s);
    auto* oben = c.find<QLineEdit>(u"GrenzeOben"_s);
    auto* delay = c.find<QLineEdit>(u"GrenzeVerzoegerung"_s);

    c.click(u"VerlaufGrenzenBtn"_s);
    QCOMPARE((QStringList{unten->text(), oben->text(), delay->text()}),
             (QStringList{u"40,5"_s, u"75"_s, u"30"_s}));
    oben->selectAll();
    QTest::keyClicks(oben, u"80,25"_s);
    QTest::keyClick(oben, Qt::Key_Return);
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.first().first().value<ChannelLimit>(),
             (ChannelLimit{u"Vorlauf [°C]"_s, u"Keller"_s, 40.5, 80.25, 30}));
    QVERIFY(!c.editorShown());

    // The button closes the editor it opened, taking nothing.
    c.click(u"VerlaufGrenzenBtn"_s);
    QVERIFY(c.editorShown());
    c.click(u"VerlaufGrenzenBtn"_s);
    QVERIFY(!c.editorShown());
    QCOMPARE(edited.size(), 1);

    c.click(u"VerlaufGrenzenBtn"_s);
    QVERIFY(c.find<QToolButton>(u"GrenzeEntfernen"_s)->isEnabled());
    c.click(u"GrenzeEntfernen"_s);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().first().toString(), u"Vorlauf [°C]"_s);
    QVERIFY(!c.editorShown());
    QCOMPARE(edited.size(), 1);

    c.chart->showChannel(LimitsSource, LimitsKeller, LimitsGroup, 1);
    c.click(u"VerlaufGrenzenBtn"_s);
    QCOMPARE((QStringList{unten->text(), oben->text(), delay->text()}),
             (QStringList{QString(), QString(), QString()}));
    QVERIFY(!c.find<QToolButton>(u"GrenzeEntfernen"_s)->isEnabled());
    QTest::keyClicks(oben, u"60"_s);
    c.click(u"GrenzeUebernehmen"_s);
    QCOMPARE(edited.size(), 2);
    QCOMPARE(edited.last().first().value<ChannelLimit>(),
             (ChannelLimit{u"Ruecklauf [°C]"_s, QString(), std::nullopt, 60.0, 0}));
}

// The export of a channel with a limit says, reading by reading, which were
// within a stored alarm; one of a channel that never had a limit or an
// alarm is as it always was.
void TestChartLimits::csvMarksTheReadingsOfAnAlarm()
{
    LimitsChart c;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<HistoryReading> readings;
    for (int s = -60; s <= -10; s += 10)
        readings.append({now + s * 1000LL, {70.0 + s / 10.0, 30}});
    QVERIFY(c.record(readings, {{readings.at(2).timeMs, readings.at(4).timeMs}}));
    QVERIFY(c.show());
    c.chart->setLimits({{u"Vorlauf [°C]"_s, {}, std::nullopt, 70.0, 0}});
    const auto exported = [&] {
        const QString file = c.dir.filePath(u"export.csv"_s);
        QFile::remove(file);
        if (!c.chart->writeCsv(file))
            return QStringList();
        QFile csv(file);
        if (!csv.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(csv.readAll().mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    };

    const QStringList lines = exported();
    QCOMPARE(lines.size(), 1 + readings.size());
    QVERIFY2(lines.first() == u"Zeit;UTC-Versatz;Vorlauf [°C];Vorlauf [°C] Grenzwert"_s,
             qPrintable(lines.first()));
    QStringList marks;
    for (const QString& line : lines.mid(1))
        marks.append(line.section(u';', 3));
    QCOMPARE(marks, (QStringList{{}, {}, u"ja"_s, u"ja"_s, {}, {}}));

    c.chart->showChannel(LimitsSource, LimitsKeller, LimitsGroup, 1);
    const QStringList plain = exported();
    QCOMPARE(plain.size(), 1 + readings.size());
    QCOMPARE(plain.first(), u"Zeit;UTC-Versatz;Ruecklauf [°C]"_s);
    QCOMPARE(plain.at(1).count(u';'), 2);
}

KVR_TEST_MAIN(TestChartLimits)
#include "tst_chartlimits.moc"
