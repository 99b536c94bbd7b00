// The value history through the real window on a scripted transport, into a
// real SQLite file in the temporary home: one reading per shown channel for
// each handled values reply, none while the source fails, series kept apart
// by address and project; replies without a time stamp, or from a logger
// whose clock is off, at this computer's time; a channel the reply gave no
// number has no reading; a damaged, locked or full file costs one message
// in the reply log and nothing else; "verlauf=0" switches recording off.
#include "formharness.h"
#include "heartbeat.h"
#include "historyblockers.h"
#include "recordedchannels.h"
#include "testmain.h"
#include "timelimits.h"

#include "history/historyrecorder.h"
#include "history/historystore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The window polling a logger whose clock agrees with this computer's.
struct Polling
{
    explicit Polling(const QString& config = loopbackConfig())
        : h(config)
    {}

    QString historyFile() const { return h.home.dataFolder() + u"/verlauf.sqlite"_s; }
    HistoryRecorder* recorder() const { return h.form->findChild<HistoryRecorder*>(); }
    // The plant whose project the window shows: part of a series' identity.
    QString plant() { return plantIdentity(h.state().Projekt, h.state().Geraet); }

    // Answers the project request; the values request goes out at once.
    void project(const QString& reply = projectReply())
    {
        QVERIFY(h.lastWasProject());
        h.transport->reply(200, reply);
        QVERIFY(h.lastWasValues());
    }

    // Answers the values request out with a reply stamped `seconds` from
    // the start, then (unless told not to) lets the timer ask again.
    void values(double vorlauf, bool askAgain = true)
    {
        QVERIFY(h.lastWasValues());
        h.transport->reply(200, valuesReply(vorlauf, start + seconds));
        if (askAgain)
            h.form->Timer1Timer();
    }

    // Waits for the recorder's worker and delivers its messages.
    void settle()
    {
        if (HistoryRecorder* r = recorder())
            r->flush();
        QCoreApplication::processEvents();
    }

    // The readings of one series: time (seconds from the start) and value.
    QList<QPair<qint64, double>> readings(const QString& source, const ChannelKey& channel)
    {
        settle();
        HistoryStore store(historyFile());
        QList<QPair<qint64, double>> result;
        if (store.open())
            return result;
        const auto id = store.findSeries(source, channel, plant());
        if (!id)
            return result;
        for (const HistoryRow& row : store.rows(*id, HistoryTier::Full, 0, (start + 86'400) * 1000))
            result.append({row.timeMs / 1000 - start, row.mean});
        return result;
    }

    QString log() const { return h.form->Memo1->toPlainText(); }

    FormHarness h;
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    qint64 seconds = 0; // time stamp of the next reply, from the start
};

using Readings = QList<QPair<qint64, double>>;

} // namespace

class TestHistoryRecording : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingPerShownChannelAndReply();
    void nothingRecordedWhileTheSourceFails();
    void seriesKeptApartByAddressAndProject();
    void sourceWithoutTimeStamps();
    void loggerClockOffToldOnce();
    void channelWithoutValueIsMissing();
    void damagedFileIsMovedAside();
    void unusableFilePausesWithOneMessage_data();
    void unusableFilePausesWithOneMessage();
    void switchedOffByTheUser_data();
    void switchedOffByTheUser();
    void alarmPeriodBesideItsReadings();
};

void TestHistoryRecording::readingPerShownChannelAndReply()
{
    Polling p;
    p.project();
    const QString source = p.h.state().ProjektUrl;
    for (int i = 0; i < 5; ++i) {
        p.values(40 + i);
        p.seconds += 2;
    }
    // No reading from a reply without values.
    p.h.transport->reply(200, u"{}"_s);
    p.h.form->Timer1Timer();
    // The same time stamp again is the same reading.
    p.seconds -= 2;
    p.values(44);

    QCOMPARE(p.readings(source, Vorlauf), (Readings{{0, 40}, {2, 41}, {4, 42}, {6, 43}, {8, 44}}));
    QCOMPARE(p.readings(source, Ruecklauf),
             (Readings{{0, 30.5}, {2, 30.5}, {4, 30.5}, {6, 30.5}, {8, 30.5}}));
    QCOMPARE(p.readings(source, Kessel).size(), 5);
    QVERIFY2(p.log().isEmpty(), qPrintable(p.log()));
    QCOMPARE(p.h.state().Nfehler, 0);
}

void TestHistoryRecording::nothingRecordedWhileTheSourceFails()
{
    Polling p;
    p.project();
    const QString source = p.h.state().ProjektUrl;
    for (int i = 0; i < 3; ++i) {
        p.values(40);
        p.seconds += 2;
    }
    // Three failed polls: the first fails the values request, the next ones
    // the project requests that follow it.
    for (int i = 0; i < 3; ++i) {
        p.h.transport->fail(u"REST-Anforderung fehlgeschlagen: Timeout was reached"_s);
        p.h.form->Timer1Timer();
        p.seconds += 2;
    }
    p.project();
    p.values(50);

    QCOMPARE(p.readings(source, Vorlauf), (Readings{{0, 40}, {2, 40}, {4, 40}, {12, 50}}));
    // A chart of the last minute draws the silence as a gap.
    HistoryStore store(p.historyFile());
    QVERIFY(!store.open());
    const qint64 id = store.findSeries(source, Vorlauf, p.plant()).value_or(-1);
    const qint64 from = p.start * 1000;
    const HistoryRange range = store.read(id, from, from + 13'999, 7, from + 60'000);
    QCOMPARE(range.bucketMs, 2000);
    QStringList drawn;
    for (const HistoryBucket& b : range.buckets)
        drawn.append(b.count == 0 ? u"."_s
                                  : (b.gapBefore ? u"|"_s : u""_s) + QString::number(b.mean));
    QCOMPARE(drawn.join(u' '), u"40 40 40 . . . |50"_s);
    // The failures are in the log, and nothing of the history.
    QVERIFY2(!p.log().contains(u"Verlauf"_s), qPrintable(p.log()));
}

void TestHistoryRecording::seriesKeptApartByAddressAndProject()
{
    Polling p;
    p.project();
    const QString first = p.h.state().ProjektUrl;
    p.values(40, false);
    p.seconds += 2;

    // Another logger with the same project.
    p.h.form->UrlEdit->setText(u"http://127.0.0.1:1988"_s);
    p.h.form->BackBtnClick();
    p.project();
    const QString second = p.h.state().ProjektUrl;
    QVERIFY(second != first);
    p.values(60, false);
    p.seconds += 2;

    // Back to the first, whose project now names channel 1 differently.
    p.h.form->UrlEdit->setText(u"http://127.0.0.1:1987"_s);
    p.h.form->BackBtnClick();
    QString renamed = projectReply();
    renamed.replace(u"\"Vorlauf\""_s, u"\"Vorlauf HK1\""_s);
    p.project(renamed);
    p.values(45);

    QCOMPARE(p.readings(first, Vorlauf), (Readings{{0, 40}}));
    QCOMPARE(p.readings(second, Vorlauf), (Readings{{2, 60}}));
    QCOMPARE(p.readings(first, {1, u"Vorlauf HK1"_s, u"°C"_s}), (Readings{{4, 45}}));
    // An unchanged channel of the first logger goes on in its series.
    QCOMPARE(p.readings(first, Ruecklauf), (Readings{{0, 30.5}, {4, 30.5}}));

    HistoryStore store(p.historyFile());
    QVERIFY(!store.open());
    QCOMPARE(store.series(first, 1, p.plant()).size(), 2);
    QCOMPARE(store.series(first, 1, p.plant()).first().channel.name, u"Vorlauf HK1"_s);
    QCOMPARE(store.series(second, 1, p.plant()).size(), 1);
}

// A source without a time element gets a history at this computer's time.
void TestHistoryRecording::sourceWithoutTimeStamps()
{
    Polling p;
    p.project();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 3; ++i) {
        p.h.transport->reply(200, uR"({"tidx":-1,"aktwerte":[%1,30.5,61.25]})"_s.arg(41 + i));
        p.h.form->Timer1Timer();
    }
    // Its time element past the end of the array: neither time nor values,
    // so no reading either.
    p.h.transport->reply(200, uR"({"tidx":3,"aktwerte":[1,2,3]})"_s);
    p.h.form->Timer1Timer();
    p.settle();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    HistoryStore store(p.historyFile());
    QVERIFY(!store.open());
    const qint64 id = store.findSeries(p.h.state().ProjektUrl, Vorlauf, p.plant()).value_or(-1);
    const QList<HistoryRow> rows = store.rows(id, HistoryTier::Full, before, after);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(store.rowCount(HistoryTier::Full), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows.at(i).mean, 41.0 + i);
        if (i > 0)
            QVERIFY(rows.at(i).timeMs > rows.at(i - 1).timeMs);
    }
    QVERIFY2(p.log().isEmpty(), qPrintable(p.log()));
}

// A logger three days behind: recorded at this computer's time, told once
// in the reply log; once its clock is set, its own stamps again.
void TestHistoryRecording::loggerClockOffToldOnce()
{
    Polling p;
    p.project();
    const QString source = p.h.state().ProjektUrl;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    p.seconds = -3 * 86'400;
    for (int i = 0; i < 4; ++i) {
        p.values(40 + i);
        p.seconds += 2;
    }
    p.settle();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(p.log().count(u"geht 3 Tage 0 Stunden nach"_s), 1);
    QVERIFY2(p.log().contains(u"Zeit dieses Computers"_s), qPrintable(p.log()));
    // The chart says it too, under its title.
    const auto* note = p.h.form->findChild<QLabel*>(u"VerlaufHinweis"_s);
    QVERIFY(note);
    QVERIFY2(note->text().contains(u"3 Tage"_s), qPrintable(note->text()));
    HistoryStore store(p.historyFile());
    QVERIFY(!store.open());
    const qint64 id = store.findSeries(source, Vorlauf, p.plant()).value_or(-1);
    QCOMPARE(store.rows(id, HistoryTier::Full, before, after).size(), 4);

    // The logger's clock set right, a few seconds on.
    p.seconds = 10;
    for (int i = 0; i < 2; ++i) {
        p.values(50 + i);
        p.seconds += 2;
    }
    QCOMPARE(p.readings(source, Vorlauf).mid(4), (Readings{{10, 50}, {12, 51}}));
    QCOMPARE(p.log().count(u"stimmt wieder"_s), 1);
    QCOMPARE(note->text(), QString());
    QCOMPARE(p.log().count(u"geht 3 Tage 0 Stunden nach"_s), 1);
    QCOMPARE(p.h.state().Nfehler, 0);
}

// With a time element at index 0 a reply carries at most 63 values:
// channel 64 keeps showing 0.00 and is recorded as missing, not as 0.
void TestHistoryRecording::channelWithoutValueIsMissing()
{
    Polling p;
    QStringList names, units, groups;
    for (int k = 1; k <= 64; ++k) {
        names.append(u"\"K%1\""_s.arg(k));
        units.append(u"\"°C\""_s);
        groups.append(u"\"Gruppe %1\""_s.arg((k - 1) / 8 + 1));
    }
    p.project(uR"({"projekt":"Gross","messung":"Winter","geraet":"KVR-64","name":[%1],)"
              uR"("einheit":[%2],"gruppe":[%3]})"_s.arg(names.join(u','), units.join(u','),
                                                        groups.join(u',')));
    const QString source = p.h.state().ProjektUrl;
    for (int i = 0; i < 3; ++i) {
        QStringList values{QString::number(p.start + p.seconds)};
        for (int k = 1; k <= 63; ++k)
            values.append(QString::number(k + i));
        p.h.transport->reply(200, u"{\"tidx\":0,\"aktwerte\":[%1]}"_s.arg(values.join(u',')));
        p.h.form->Timer1Timer();
        p.seconds += 2;
    }
    QCOMPARE(p.h.state().Wert[64], 0.0);

    const ChannelKey last{64, u"K64"_s, u"°C"_s};
    QCOMPARE(p.readings(source, {63, u"K63"_s, u"°C"_s}), (Readings{{0, 63}, {2, 64}, {4, 65}}));
    QCOMPARE(p.readings(source, last), Readings{});
    HistoryStore store(p.historyFile());
    QVERIFY(!store.open());
    const std::optional<qint64> id = store.findSeries(source, last, p.plant());
    QVERIFY(id); // shown, so part of the recorded set
    QCOMPARE(store.rows(*id, HistoryTier::Minute, 0, (p.start + 60) * 1000).size(), 0);
}

void TestHistoryRecording::damagedFileIsMovedAside()
{
    TempHome home;
    QByteArray garbage(20'000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) % 256);
    home.writeConfig(loopbackConfig());
    {
        QFile file(home.dataFolder() + u"/verlauf.sqlite"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // The harness's own home is not used: the window reads this one.
    auto scripted = std::make_unique<ScriptedTransport>();
    ScriptedTransport* transport = scripted.get();
    TDavirarMainForm form(std::move(scripted));
    holdPollTimer(form);

    transport->reply(200, projectReply());
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 3; ++i) {
        transport->reply(200, valuesReply(40 + i, start + 2 * i));
        form.Timer1Timer();
    }
    form.findChild<HistoryRecorder*>()->flush();
    QCoreApplication::processEvents();

    const QString log = form.Memo1->toPlainText();
    QCOMPARE(log.count(u"beschädigt"_s), 1);
    QCOMPARE(log.count(u'\n'), 0); // that one message and nothing else
    const QStringList aside =
        QDir(home.dataFolder()).entryList({u"verlauf.sqlite.beschaedigt-*"_s}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(log.contains(aside.first()));
    QFile kept(home.dataFolder() + u'/' + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);

    // Polling and display went on, and the new file holds every reply.
    QCOMPARE(form.state().Nfehler, 0);
    QVERIFY(transport->requests.last().body.contains("cmd=get_akt"));
    QCOMPARE(form.state().Wert[1], 42.0);
    HistoryStore store(home.dataFolder() + u"/verlauf.sqlite"_s);
    QVERIFY(!store.open());
    const QString plant = plantIdentity(form.state().Projekt, form.state().Geraet);
    const qint64 id = store.findSeries(form.state().ProjektUrl, Vorlauf, plant).value_or(-1);
    QCOMPARE(store.rows(id, HistoryTier::Full, 0, (start + 10) * 1000).size(), 3);
}

void TestHistoryRecording::unusableFilePausesWithOneMessage_data()
{
    QTest::addColumn<bool>("locked"); // else: the disk is full
    QTest::addColumn<QString>("says");
    QTest::addRow("locked by another copy") << true << u"gesperrt"_s;
    QTest::addRow("disk full") << false << u"kann nicht geschrieben werden"_s;
}

void TestHistoryRecording::unusableFilePausesWithOneMessage()
{
    QFETCH(bool, locked);
    QFETCH(QString, says);

    Polling p;
    p.project();
    p.values(40);
    p.seconds += 2;
    p.settle();
    QVERIFY(QFileInfo::exists(p.historyFile()));

    std::optional<Lock> lock;
    std::optional<FileSizeLimit> limit;
    if (locked) {
        lock.emplace(p.historyFile());
        QVERIFY(lock->ok());
    } else {
        const QString wal = p.historyFile() + u"-wal"_s;
        limit.emplace(rlim_t(std::max(QFileInfo(p.historyFile()).size(), QFileInfo(wal).size())));
        QVERIFY(limit->ok());
    }

    // The window goes on polling and showing while the worker waits or fails.
    Heartbeat heartbeat;
    for (int i = 0; i < 20; ++i) {
        p.values(41 + i);
        p.seconds += 2;
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(p.log().contains(says), 10'000);
    QVERIFY2(heartbeat.longestPauseMs() < scaledMs(200),
             qPrintable(QString::number(heartbeat.longestPauseMs())));
    for (int i = 0; i < 5; ++i) {
        p.values(70, i < 4);
        p.seconds += 2;
    }
    p.settle();
    QCOMPARE(p.log().count(u"Verlauf angehalten"_s), 1);
    QVERIFY2(p.log().contains(says), qPrintable(p.log()));
    QCOMPARE(p.h.state().Nfehler, 0);
    QCOMPARE(p.h.state().Wert[1], 70.0);

    // It stays in the log, once, while the next project request starts the log afresh.
    p.h.form->Abfrage(true);
    QVERIFY(p.h.lastWasProject());
    QCOMPARE(p.log().count(u"Verlauf angehalten"_s), 1);
}

void TestHistoryRecording::switchedOffByTheUser_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("recording");
    QTest::addRow("verlauf=0") << u"verlauf=0"_s << false;
    QTest::addRow("names match regardless of case") << u"Verlauf = 0"_s << false;
    QTest::addRow("verlauf=1") << u"verlauf=1"_s << true;
    QTest::addRow("no number: default") << u"verlauf=aus"_s << true;
    QTest::addRow("no key") << QString() << true;
}

void TestHistoryRecording::switchedOffByTheUser()
{
    QFETCH(QString, line);
    QFETCH(bool, recording);

    Polling p(loopbackConfig() + line + u"\r\n"_s);
    p.project();
    for (int i = 0; i < 3; ++i) {
        p.values(40);
        p.seconds += 2;
    }
    p.settle();
    QCOMPARE(p.recorder() != nullptr, recording);
    QCOMPARE(QFileInfo::exists(p.historyFile()), recording);
    // The configuration was rewritten after the project reply and keeps the line.
    const QString config = p.h.home.readConfig();
    QVERIFY(config.contains(u"projekt0=Musterhaus"_s));
    if (!line.isEmpty())
        QVERIFY2(config.contains(line + u"\r\n"_s), qPrintable(config));
}

// A limit alarm is kept as a period on the readings' time line: it starts
// with the first reading beyond the limit and ends with the one back inside.
void TestHistoryRecording::alarmPeriodBesideItsReadings()
{
    Polling p(loopbackConfig() +
              u"[grenzwerte]\r\nngrenzwerte=1\r\nkanal1=Vorlauf [°C]\r\noben1=75\r\n"_s);
    p.project();
    for (const double v : {40.0, 76.0, 80.0, 70.0, 72.0}) {
        p.values(v);
        p.seconds += 2;
    }
    p.settle();

    HistoryStore store(p.historyFile());
    QVERIFY(!store.open());
    const qint64 id = store.findSeries(p.h.state().ProjektUrl, Vorlauf, p.plant()).value_or(-1);
    const QList<AlarmPeriod> periods = store.alarmPeriods(id, 0, (p.start + 86'400) * 1000);
    QCOMPARE(periods.size(), 1);
    const auto at = [&p](qint64 seconds) {
        return (p.start + seconds) * 1000;
    };
    // 76 came at 2 s, 70 at 6 s: the readings at 2 and 4 s are in the period.
    QVERIFY2(periods.first().startMs > at(0) && periods.first().startMs <= at(2),
             qPrintable(QString::number(periods.first().startMs - at(0))));
    QVERIFY(periods.first().endMs);
    QVERIFY2(*periods.first().endMs > at(4) && *periods.first().endMs <= at(6),
             qPrintable(QString::number(*periods.first().endMs - at(0))));
}

KVR_TEST_MAIN(TestHistoryRecording)
#include "tst_historyrecording.moc"
