// The real window against a source on 127.0.0.1 whose reply carries a number
// beyond the double range for one channel: the other channels and the time
// stamp go on, that channel's box shows an infinity, and the reply log says
// so once while it goes on.
#include "fakesource.h"
#include "formharness.h"
#include "heldtimer.h"
#include "temphome.h"
#include "testmain.h"
#include "timelimits.h"

#include "app/davirarmainform.h"
#include "display/datapanel.h"
#include "display/panelitems.h"
#include "display/valueformat.h"

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int WideReplyTimeoutMs = 20000;

// What channel 2 sends in the values reply of each poll, from the first on.
const QStringList ChannelTwoSends = {u"1e400"_s, u"1e400"_s, u"1e400"_s, u"20.5"_s, u"-1e400"_s};

// Poll n: time 1700000000 + 2n, channel 1 at 40 + n, channel 3 steady.
QByteArray wideValuesReply(int poll)
{
    return u"{\"tidx\":0,\"aktwerte\":[%1,%2,%3,61.25]}"_s.arg(1700000000 + 2 * poll)
        .arg(40 + poll)
        .arg(ChannelTwoSends.value(poll - 1, u"1e400"_s))
        .toUtf8();
}

QString shownValue(TDavirarMainForm& w, int channel)
{
    const DataPanel& panel = w.dataPanel();
    for (int i = 1; i <= panel.groupCount(); ++i) {
        const DataPanel::Group& group = panel.group(i);
        for (int j = 1; j <= group.Anzahl; ++j) {
            if (group.Kanal.at(std::size_t(j)) == channel)
                return group.WertEdit.at(std::size_t(j))->text();
        }
    }
    return u"channel %1 not on the panel"_s.arg(channel);
}

QStringList outOfRangeLines(const TDavirarMainForm& w)
{
    return w.Memo1->toPlainText().split(u'\n').filter(u"außerhalb des darstellbaren Bereichs"_s);
}

} // namespace

class TestWideValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneChannelBeyondTheDoubleRange();
};

void TestWideValues::oneChannelBeyondTheDoubleRange()
{
    auto polls = std::make_shared<std::atomic_int>(0);
    FakeSource source([polls](const RecordedRequest& r) {
        if (r.formField("cmd") == "get_name")
            return FakeReply::json(projectReply().toUtf8());
        return FakeReply::json(wideValuesReply(++*polls));
    });
    QVERIFY(source.isListening());
    TempHome home;
    home.writeConfig(loopbackConfig(source.url()));
    TDavirarMainForm w;
    holdPollTimer(w);
    w.setUtcOffsetFunction([](qint64) { return 0; });
    const QLocale locale;

    QString lastTime;
    for (int poll = 1; poll <= ChannelTwoSends.size(); ++poll) {
        if (poll > 1)
            w.Timer1Timer();
        QTRY_VERIFY_WITH_TIMEOUT(w.state().ProjektGueltig && w.state().Nabfrage == poll &&
                                     !w.state().UpdateRunning,
                                 int(scaledMs(WideReplyTimeoutMs)));
        QCOMPARE(w.state().Nfehler, 0);

        // The time stamp and the other channels move on.
        const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000 + 2 * poll, Qt::UTC);
        QCOMPARE(w.TdLabel->text(), time.toString(u"dd.MM.yyyy HH:mm:ss"_s));
        QVERIFY(w.TdLabel->text() != lastTime);
        lastTime = w.TdLabel->text();
        QCOMPARE(shownValue(w, 1), formatValue(40 + poll, locale));
        QCOMPARE(shownValue(w, 3), formatValue(61.25, locale));

        const QString sent = ChannelTwoSends.at(poll - 1);
        const bool wide = sent.endsWith(u"e400"_s);
        QCOMPARE(shownValue(w, 2),
                 wide ? (sent.startsWith(u'-') ? u"-INF"_s : u"INF"_s) : formatValue(20.5, locale));

        // Told when it starts, not again while it goes on; told afresh
        // after a finite number.
        const QString notice = u"Kanal 2 (Ruecklauf) sendet eine Zahl außerhalb des darstellbaren "
                               u"Bereichs (%1); sie wird als ungültig angezeigt und nicht "
                               u"aufgezeichnet. Bitte Fühler und Einstellung dieses Kanals am "
                               u"Messgerät prüfen."_s;
        const QStringList expected =
            poll < 5 ? QStringList{notice.arg(u"1e400"_s)}
                     : QStringList{notice.arg(u"1e400"_s), notice.arg(u"-1e400"_s)};
        QCOMPARE(outOfRangeLines(w), expected);
    }
}

KVR_TEST_MAIN(TestWideValues)
#include "tst_widevalues.moc"
