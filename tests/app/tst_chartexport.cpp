// The chart's CSV export in the real window on a real history file: a read
// that fails leaves the user's file as it was and says so, and the file
// dialog opens in the documents folder with a name that a channel's name
// cannot turn into a path elsewhere.
#include "formharness.h"
#include "testmain.h"
#include "timelimits.h"

#include "chart/chartview.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "history/historystore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace chartexport {

// A project of one group, "Heizkreis", of three channels named `names`.
QString projectOf(const QStringList& names)
{
    QJsonArray name;
    QJsonArray unit;
    QJsonArray group;
    for (const QString& n : names) {
        name.append(n);
        unit.append(u"°C"_s);
        group.append(u"Heizkreis"_s);
    }
    const QJsonObject project{{u"projekt"_s, u"Musterhaus"_s},
                              {u"messung"_s, u"Winter"_s},
                              {u"geraet"_s, u"KVR-4"_s},
                              {u"name"_s, name},
                              {u"einheit"_s, unit},
                              {u"gruppe"_s, group}};
    return QString::fromUtf8(QJsonDocument(project).toJson(QJsonDocument::Compact));
}

// The window showing that project, values read once.
struct ExportWindow : FormHarness
{
    explicit ExportWindow(const QStringList& names = {u"Vorlauf"_s, u"Ruecklauf"_s, u"Kessel"_s})
        : FormHarness(loopbackConfig())
        , names(names)
    {
        transport->reply(200, projectOf(names));
        transport->reply(200, valuesReply());
        form->Timer1Timer();
        form->show();
        shown = QTest::qWaitForWindowExposed(form.get());
    }

    QString historyFile() const { return home.dataFolder() + u"/verlauf.sqlite"_s; }

    // Readings of the three channels every `stepMs` over the last `spanMs`,
    // as another copy of the program would have recorded them.
    bool record(qint64 spanMs, qint64 stepMs)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QList<HistoryReading> readings;
        for (qint64 t = now - spanMs + stepMs; t < now; t += stepMs)
            readings.append({t, {double(t % 1000) / 10.0, 30.0, 60.0}});
        QList<ChannelKey> channels;
        for (int i = 0; i < names.size(); ++i)
            channels.append(ChannelKey{i + 1, names.at(i), u"°C"_s});
        HistoryStore store(historyFile());
        qint64 set = 0;
        return !store.open() &&
               !store.setId(SeriesSetKey{form->state().ProjektUrl, channels}, set) &&
               !store.write(set, readings, now);
    }

    // Moves what the write-ahead log holds into the history file itself.
    bool checkpoint() const
    {
        bool done = false;
        {
            auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"checkpoint"_s);
            db.setDatabaseName(historyFile());
            if (db.open()) {
                QSqlQuery q(db);
                done = q.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) && q.next() &&
                       q.value(0).toInt() == 0;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(u"checkpoint"_s);
        return done;
    }

    ChartView* chart() const { return form->findChild<ChartView*>(); }

    // Opens the chart of the first channel by a click on its value.
    bool open()
    {
        const DataPanel::Group& g = form->dataPanel().group(1);
        const ValueBoxItem* value = g.WertEdit.at(1);
        const QPointF inBox(value->x() + 40, value->y() + value->height() / 2);
        DataScrollView* view = form->DatenScroll;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(g.Rahmen->mapToScene(inBox)));
        return QTest::qWaitFor([this] { return chart() && chart()->isVisible(); },
                               int(scaledMs(5000)));
    }

    bool click(const QString& text) const
    {
        for (QToolButton* b : chart()->findChildren<QToolButton*>()) {
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

    QMessageBox* message() const { return form->findChild<QMessageBox*>(u"VerlaufCsvFehler"_s); }

    QStringList names;
    bool shown = false;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a history file is overwritten with bytes no database holds.
enum class Damage {
    AfterFirstPage, // its header and table of tables intact, so it still opens
    Middle,         // the third quarter
    Whole,
};

bool damage(const QString& path, Damage where)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = file.read(100);
    // The page size, big-endian at byte 16 of the header.
    const qint64 page = header.size() == 100 ? (uchar(header[16]) << 8 | uchar(header[17])) : 0;
    if (page < 512)
        return false;
    const qint64 pages = file.size() / page;
    const qint64 from = where == Damage::AfterFirstPage ? 1
                        : where == Damage::Middle       ? pages / 2
                                                        : 0;
    const qint64 to = where == Damage::Middle ? pages * 3 / 4 : pages;
    QByteArray garbage((to - from) * page, '\0');
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 253);
    return from < to && file.seek(from * page) && file.write(garbage) == garbage.size() &&
           file.flush();
}

} // namespace chartexport

using namespace chartexport;

class TestChartExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void failedReadKeepsTheFile_data();
    void failedReadKeepsTheFile();
    void offeredFileInTheDocuments_data();
    void offeredFileInTheDocuments();
};

void TestChartExport::failedReadKeepsTheFile_data()
{
    QTest::addColumn<Damage>("where");
    QTest::addColumn<bool>("beforeOpening"); // before the chart first read the file

    QTest::addRow("all pages after the first") << Damage::AfterFirstPage << false;
    QTest::addRow("pages in the middle") << Damage::Middle << false;
    QTest::addRow("whole file") << Damage::Whole << false;
    QTest::addRow("whole file, before the chart opened it") << Damage::Whole << true;
}

void TestChartExport::failedReadKeepsTheFile()
{
    QFETCH(Damage, where);
    QFETCH(bool, beforeOpening);
    ExportWindow w;
    QVERIFY(w.shown);
    QVERIFY(w.record(MsPerDay, 10'000));
    QVERIFY(w.checkpoint());
    if (beforeOpening)
        QVERIFY(damage(w.historyFile(), where));
    QVERIFY(w.open());
    // The plot reads minute rows; the export reads every reading, most of
    // which no read has brought into memory yet.
    QVERIFY(w.click(u"24 h"_s));
    w.chart()->grab();

    // A large export made earlier, which the user agreed to replace.
    QByteArray before = "\xEF\xBB\xBFZeit;Vorlauf [°C]\r\n";
    for (int i = 0; i < 5000; ++i)
        before += "13.12.2026 10:" + QByteArray::number(i % 60) + ":00;" + QByteArray::number(i) +
                  ",5\r\n";
    const QString path = w.home.documents() + u"/Vorlauf.csv"_s;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }

    if (!beforeOpening)
        QVERIFY(damage(w.historyFile(), where));
    w.chart()->setCsvPathChooser([&](const QString&) { return path; });
    QVERIFY(w.click(u"CSV"_s));

    QCOMPARE(readAll(path), before);
    QMessageBox* message = w.message();
    QVERIFY(message && message->isVisible());
    const QString why = message->informativeText();
    QVERIFY2(why.contains(u"Verlauf"_s) && why.contains(u"unverändert"_s), qPrintable(why));
    message->close();
}

void TestChartExport::offeredFileInTheDocuments_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("documentsMissing");
    QTest::addColumn<QString>("file");   // offered in the documents or home folder
    QTest::addColumn<QString>("header"); // the file's first line

    QTest::addRow("plain name") << u"Vorlauf"_s << false << u"Vorlauf.csv"_s
                                << u"Zeit;UTC-Versatz;Vorlauf [°C]"_s;
    QTest::addRow("a path in the name")
        << u"../../../../tmp/x/pwned"_s << false << u"tmp_x_pwned.csv"_s
        << u"Zeit;UTC-Versatz;../../../../tmp/x/pwned [°C]"_s;
    QTest::addRow("a formula in the name")
        << u"=HYPERLINK(\"http://x\";\"y\")"_s << false << u"=HYPERLINK(_http_x_;_y_).csv"_s
        << u"Zeit;UTC-Versatz;\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\") [°C]\""_s;
    QTest::addRow("no documents folder")
        << u"Vorlauf"_s << true << u"Vorlauf.csv"_s << u"Zeit;UTC-Versatz;Vorlauf [°C]"_s;
}

// The file dialog opens in the documents folder (the home folder where there
// is none) with the channel's name, and nothing in that name chooses another
// folder or runs in a spreadsheet.
void TestChartExport::offeredFileInTheDocuments()
{
    QFETCH(QString, name);
    QFETCH(bool, documentsMissing);
    QFETCH(QString, file);
    QFETCH(QString, header);
    ExportWindow w({name, u"Ruecklauf"_s, u"Kessel"_s});
    QVERIFY(w.shown);
    QVERIFY(w.record(10 * 60'000, 60'000));
    QVERIFY(w.open());
    w.chart()->grab();
    QString folder = w.home.documents();
    if (documentsMissing) {
        // The user's folders renamed after the program started.
        QFile dirs(w.home.path() + u"/.config/user-dirs.dirs"_s);
        QVERIFY(QDir().mkpath(w.home.path() + u"/.config"_s));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        dirs.close();
        folder = w.home.path();
    }

    QString offered;
    w.chart()->setCsvPathChooser([&](const QString& suggestion) {
        offered = suggestion;
        return suggestion;
    });
    QVERIFY(w.click(u"CSV"_s));

    QCOMPARE(offered, folder + u'/' + file);
    QVERIFY(!w.message());
    const QByteArray text = readAll(offered);
    QVERIFY2(text.startsWith("\xEF\xBB\xBF" + header.toUtf8() + "\r\n"), text.left(200));
}

KVR_TEST_MAIN(TestChartExport)
#include "tst_chartexport.moc"
