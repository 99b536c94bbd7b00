// Limit alarms in the real window: readings that cross a limit, hover at it
// and come back, as the value box shows them and the reply log tells them.
// The test runs without a session bus, so the log also says once that no
// desktop notifications can be shown.

#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "fakesource.h"
#include "formharness.h"
#include "temphome.h"
#include "testmain.h"
#include "timelimits.h"

#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString NoNotifications = u"Desktop-Benachrichtigungen sind nicht verfügbar"_s;

QString alarmConfig()
{
    return loopbackConfig() + u"[grenzwerte]\r\n"
                              "ngrenzwerte=2\r\n"
                              "kanal1=Vorlauf [°C]\r\n"
                              "oben1=75\r\n"
                              "kanal2=Kessel [°C]\r\n"
                              "unten2=80\r\n"
                              "oben2=70\r\n"_s;
}

bool isAlarmRed(QRgb p)
{
    return qRed(p) > 170 && qGreen(p) < 90 && qBlue(p) < 90;
}

// The value box of channel `channel` as the view shows it, and the points of
// the box (in its own units) to look at.
struct BoxImage
{
    QImage image;
    QTransform toImage; // box units to pixels of `image`
    qreal width = 0;    // in box units

    QRgb at(qreal x, qreal y) const
    {
        // The pixel the point lies in.
        const QPointF p = toImage.map(QPointF(x, y));
        return image.pixel(int(std::floor(p.x())), int(std::floor(p.y())));
    }
    int redPixels() const
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += isAlarmRed(image.pixel(x, y));
        return n;
    }
};

BoxImage grabBox(TDavirarMainForm& form, int member)
{
    QCoreApplication::processEvents();
    const ValueBoxItem* box = form.dataPanel().group(1).WertEdit[member];
    const QTransform toViewport = box->sceneTransform() * form.DatenScroll->viewportTransform();
    const QRect area = toViewport.mapRect(box->boundingRect()).toAlignedRect();
    const QImage screen =
        form.DatenScroll->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return {screen.copy(area), toViewport * QTransform::fromTranslate(-area.x(), -area.y()),
            box->boundingRect().width()};
}

// Vorlauf's chart, opened by a click on its value as a user opens it; null
// when it did not come up.
QWidget* openVorlaufChart(TDavirarMainForm& form)
{
    const DataPanel::Group& group = form.dataPanel().group(1);
    const ValueBoxItem* value = group.WertEdit.at(1);
    const QPoint row = form.DatenScroll->mapFromScene(
        group.Rahmen->mapToScene(QPointF(value->x() + 40, value->y() + value->height() / 2)));
    QTest::mouseClick(form.DatenScroll->viewport(), Qt::LeftButton, {}, row);
    auto* chart = form.findChild<QWidget*>(u"VerlaufChart"_s);
    return QTest::qWaitFor([chart] { return chart && chart->isVisible(); }) ? chart : nullptr;
}

} // namespace

class TestAlarms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void readingsCrossHoverAndReturn();
    void limitSetOnTheChart();
    void silentLoggerRaisesAnAlarm();
    void escapePutsTheEditorAwayFirst();

private:
    QTemporaryDir m_runtime;
};

void TestAlarms::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // No session bus, whatever the machine runs: the window finds none at
    // its address, in its runtime folder or through an X server.
    QVERIFY(m_runtime.isValid());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestAlarms::cleanupTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void TestAlarms::readingsCrossHoverAndReturn()
{
    FormHarness h(alarmConfig());
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    h.transport->reply(200, projectReply());
    QVERIFY(h.state().ProjektGueltig);
    // The damaged row is told once the log shows the new project.
    QVERIFY2(h.form->Memo1->toPlainText().contains(u"Grenzwert 2 in der Konfigurationsdatei"_s),
             qPrintable(h.form->Memo1->toPlainText()));

    const auto poll = [&h](double vorlauf) {
        h.form->Timer1Timer();
        h.transport->reply(200, valuesReply(vorlauf));
    };
    h.transport->reply(200, valuesReply(40));
    const BoxImage normal = grabBox(*h.form, 1);
    QCOMPARE(normal.redPixels(), 0);

    poll(76.2);
    const BoxImage alarm = grabBox(*h.form, 1);
    // A thick frame: red three units in from every edge.
    for (const QPointF p : {QPointF(0.8, 11), QPointF(2.4, 11), QPointF(60, 0.8), QPointF(60, 2.4),
                            QPointF(60, 21.2), QPointF(alarm.width - 1.5, 11)})
        QVERIFY2(isAlarmRed(alarm.at(p.x(), p.y())),
                 qPrintable(u"no red frame at %1,%2"_s.arg(p.x()).arg(p.y())));
    // A warning triangle before the value: its red body on both sides of a
    // white "!", where the normal box shows its plain base.
    QVERIFY(isAlarmRed(alarm.at(8, 15)));
    QVERIFY(isAlarmRed(alarm.at(14, 15)));
    QCOMPARE(qGray(alarm.at(11, 11)), 255);
    for (const QPointF p : {QPointF(2.4, 11), QPointF(8, 15), QPointF(14, 15)})
        QVERIFY(!isAlarmRed(normal.at(p.x(), p.y())));
    // The other boxes keep their look.
    QCOMPARE(grabBox(*h.form, 2).redPixels(), 0);

    QString log = h.form->Memo1->toPlainText();
    QVERIFY2(log.contains(u"Grenzwert überschritten: Vorlauf 76,20 °C > 75 °C seit "_s),
             qPrintable(log));
    QCOMPARE(log.count(NoNotifications), 1);

    // Hovering at the limit: still the alarm, nothing more in the log.
    for (const double v : {75.1, 74.9, 75.3})
        poll(v);
    QCOMPARE(h.form->Memo1->toPlainText(), log);
    QCOMPARE(grabBox(*h.form, 1).redPixels(), alarm.redPixels());

    poll(74.1);
    log = h.form->Memo1->toPlainText();
    QVERIFY2(log.endsWith(u"Grenzwert: Vorlauf wieder im Bereich (74,10 °C)"_s), qPrintable(log));
    const BoxImage back = grabBox(*h.form, 1);
    QCOMPARE(back.redPixels(), 0);
    // Frame and margin as in the normal look; only the digits differ.
    for (const QPointF p : {QPointF(0.8, 11), QPointF(2.4, 11), QPointF(60, 0.8), QPointF(8, 15)})
        QCOMPARE(back.at(p.x(), p.y()), normal.at(p.x(), p.y()));

    // A second alarm is told again; the missing notifications are not.
    poll(80);
    log = h.form->Memo1->toPlainText();
    QCOMPARE(log.count(u"Grenzwert überschritten: Vorlauf 80,00 °C"_s), 1);
    QCOMPARE(log.count(NoNotifications), 1);
    QVERIFY(grabBox(*h.form, 1).redPixels() > 0);
}

// The limit typed into the chart's editor watches the next readings and is
// kept in the configuration file, beside the rows written by hand: a damaged
// one among them stays as it was written.
void TestAlarms::limitSetOnTheChart()
{
    const QString handWritten = u"[grenzwerte]\r\n"
                                "; von Hand\r\n"
                                "ngrenzwerte=1\r\n"
                                "kanal1=Kessel [°C]\r\n"
                                "oben1=zu heiß\r\n"_s;
    FormHarness h(loopbackConfig() + handWritten);
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    h.transport->reply(200, projectReply());
    h.transport->reply(200, valuesReply(40));

    QWidget* chart = openVorlaufChart(*h.form);
    QVERIFY(chart);

    QTest::mouseClick(chart->findChild<QToolButton*>(u"VerlaufGrenzenBtn"_s), Qt::LeftButton);
    auto* oben = chart->findChild<QLineEdit*>(u"GrenzeOben"_s);
    QVERIFY(oben && oben->isVisible());
    QTest::keyClicks(oben, u"75,5"_s);
    QTest::mouseClick(chart->findChild<QToolButton*>(u"GrenzeUebernehmen"_s), Qt::LeftButton);

    const QString saved = h.home.readConfig();
    QVERIFY2(saved.contains(u"[grenzwerte]\r\n; von Hand\r\nngrenzwerte=2\r\n"
                            "kanal1=Kessel [°C]\r\noben1=zu heiß\r\n"
                            "kanal2=Vorlauf [°C]\r\nprojekt2=\r\noben2=75.5\r\n"_s),
             qPrintable(saved));

    h.form->Timer1Timer();
    h.transport->reply(200, valuesReply(76));
    QVERIFY2(h.form->Memo1->toPlainText().contains(
                 u"Grenzwert überschritten: Vorlauf 76,00 °C > 75,5 °C"_s),
             qPrintable(h.form->Memo1->toPlainText()));

    // Removed on the chart: the row goes, the damaged row stays, the alarm ends.
    QTest::mouseClick(chart->findChild<QToolButton*>(u"VerlaufGrenzenBtn"_s), Qt::LeftButton);
    QCOMPARE(oben->text(), u"75,5"_s);
    QTest::mouseClick(chart->findChild<QToolButton*>(u"GrenzeEntfernen"_s), Qt::LeftButton);
    const QString removed = h.home.readConfig();
    QVERIFY2(removed.contains(u"ngrenzwerte=1\r\nkanal1=Kessel [°C]\r\noben1=zu heiß\r\n"_s),
             qPrintable(removed));
    QVERIFY(!removed.contains(u"oben2=75.5"_s));
    QVERIFY2(h.form->Memo1->toPlainText().contains(u"Vorlauf wird nicht mehr überwacht"_s),
             qPrintable(h.form->Memo1->toPlainText()));
}

// A logger on 127.0.0.1 that stops answering while the window polls it
// raises the silence alarm after "stille" seconds; its next values reply
// ends it.
void TestAlarms::silentLoggerRaisesAnAlarm()
{
    auto silent = std::make_shared<std::atomic_bool>(false);
    FakeSource source([silent](const RecordedRequest& r) {
        if (r.formField("cmd") == "get_name")
            return FakeReply::json(projectReply().toUtf8());
        return *silent ? FakeReply::dropped() : FakeReply::json(valuesReply(40).toUtf8());
    });
    TempHome home;
    home.writeConfig(loopbackConfig(source.url()) + u"[grenzwerte]\r\nstille=3\r\n"_s);
    TDavirarMainForm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.state().Nabfrage >= 1, int(scaledMs(5000)));

    *silent = true;
    const auto log = [&w] {
        return w.Memo1->toPlainText();
    };
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(u"Messgerät antwortet nicht seit "_s),
                             int(scaledMs(12000)));
    QCOMPARE(log().count(u"Messgerät antwortet nicht seit "_s), 1);
    QVERIFY(!log().contains(u"Messgerät antwortet wieder"_s));

    *silent = false;
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(u"Messgerät antwortet wieder"_s), int(scaledMs(12000)));
}

// Escape typed into the limits editor puts the editor away and leaves the
// chart; the next Escape returns to the panel.
void TestAlarms::escapePutsTheEditorAwayFirst()
{
    FormHarness h(loopbackConfig());
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
    h.transport->reply(200, projectReply());
    h.transport->reply(200, valuesReply(40));

    QWidget* chart = openVorlaufChart(*h.form);
    QVERIFY(chart);
    QTest::mouseClick(chart->findChild<QToolButton*>(u"VerlaufGrenzenBtn"_s), Qt::LeftButton);
    auto* unten = chart->findChild<QLineEdit*>(u"GrenzeUnten"_s);
    QVERIFY(unten && unten->isVisible());
    unten->setFocus();
    QTest::keyClicks(unten, u"12"_s);

    QTest::keyClick(unten, Qt::Key_Escape);
    QVERIFY(!unten->isVisible());
    QVERIFY(chart->isVisible());
    QVERIFY(!h.form->DatenScroll->isVisible());

    // Open again, the focus on the chart: Escape still takes the editor first.
    QTest::mouseClick(chart->findChild<QToolButton*>(u"VerlaufGrenzenBtn"_s), Qt::LeftButton);
    QVERIFY(unten->isVisible());
    chart->setFocus();
    QTest::keyClick(h.form.get(), Qt::Key_Escape);
    QVERIFY(!unten->isVisible());
    QVERIFY(chart->isVisible());

    QTest::keyClick(h.form.get(), Qt::Key_Escape);
    QVERIFY(!chart->isVisible());
    QVERIFY(h.form->DatenScroll->isVisible());
}

KVR_TEST_MAIN(TestAlarms)
#include "tst_alarms.moc"
