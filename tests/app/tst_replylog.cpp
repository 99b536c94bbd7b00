// The reply log on the settings screen stays cheap whatever a source sends:
// a reply of a megabyte in one line does not stop the window, long messages
// are shortened with their length named, and only the newest messages stay.
#include "formharness.h"
#include "heartbeat.h"
#include "testmain.h"
#include "timelimits.h"

#include "fakesource.h"
#include "temphome.h"

#include "app/replylog.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Just under 1 MiB (1,048,576 bytes). Both generated bodies are exactly this many bytes.
constexpr qsizetype HugeSize = 1'048'000;

// One line of a megabyte, as a broken web page would send it.
QByteArray webPageLine()
{
    // Reserving first avoids repeated reallocation while the snippet is appended. The loop
    // overshoots, and truncate trims the last copy to HugeSize.
    QByteArray line;
    line.reserve(HugeSize);
    while (line.size() < HugeSize)
        line += "<div class=\"fehler\">Die Seite wurde nicht gefunden.</div> ";
    line.truncate(HugeSize);
    return line;
}

// A binary file: any byte but a line break.
QByteArray binaryLine()
{
    QByteArray line(HugeSize, '\0');
    quint32 x = 12345;
    for (char& c : line) {
        // A linear congruential step with a fixed seed gives the same pseudo-random bytes every
        // run. The top 8 bits become each byte, so zeros and non-UTF-8 bytes occur.
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
        // Replacing CR and LF keeps the whole megabyte a single line.
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

const qint64 PauseLimitMs = scaledMs(1000);

} // namespace

class TestReplyLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hugeReplyKeepsWindowResponsive_data();
    void hugeReplyKeepsWindowResponsive();
    void shortenedMessages_data();
    void shortenedMessages();
    void keepsNewestMessages();
};

void TestReplyLog::hugeReplyKeepsWindowResponsive_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("settingsOpenFirst");
    // The two rows cover both orders: the log filled before the settings screen is opened, and the
    // reply arriving while settings are already shown.
    QTest::addRow("web page, settings opened over the log") << webPageLine() << false;
    QTest::addRow("binary, arrives while settings are open") << binaryLine() << true;
}

void TestReplyLog::hugeReplyKeepsWindowResponsive()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, settingsOpenFirst);
    // The fake source answers every request with the same huge body as text/html.
    FakeSource source(
        [body](const RecordedRequest&) { return FakeReply::text("text/html", body); });
    QVERIFY(source.isListening());
    TempHome home;
    home.writeConfig(loopbackConfig(source.url()));
    TDavirarMainForm w;
    holdPollTimer(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* einstBtn = w.findChild<QToolButton*>(u"EinstBtn"_s);

    if (settingsOpenFirst) {
        QTest::mouseClick(einstBtn, Qt::LeftButton);
        QCOMPARE(w.Tabs->currentWidget(), w.EinstTab);
        // Paints the settings screen once before any reply, so the reply lands on a screen already
        // drawn.
        w.grab();
    }
    // From here on, the longest pause the heartbeat reports must stay below PauseLimitMs.
    Heartbeat heartbeat;
    // Waits up to 20 s for the failure message to reach Memo1.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Memo1->toPlainText().isEmpty(), 20000);
    if (!settingsOpenFirst) {
        QTest::mouseClick(einstBtn, Qt::LeftButton);
        QCOMPARE(w.Tabs->currentWidget(), w.EinstTab);
    }
    // Grabbing forces the settings screen with the log to paint inside the measured span.
    const QImage shown = w.grab().toImage();
    QVERIFY(!shown.isNull());
    QTest::qWait(50);
    const qint64 pause = heartbeat.longestPauseMs();
    QVERIFY2(pause < PauseLimitMs, qPrintable(u"the window stood still for %1 ms"_s.arg(pause)));

    const QString log = w.Memo1->toPlainText();
    // The megabyte reply must show as a connection error, shortened below 10,000 characters and
    // ending with its length.
    QVERIFY2(log.startsWith(u"Verbindungsfehler:"_s), qPrintable(log.left(80)));
    QVERIFY2(log.size() < 10'000, qPrintable(QString::number(log.size())));
    QVERIFY2(log.contains(u"Zeichen)"_s), qPrintable(log.right(80)));
}

void TestReplyLog::shortenedMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // 18 + 5000 = 5018 characters, long enough that the row expects the shortened form.
    const QString longMessage = u"Verbindungsfehler:"_s + QString(5000, u'x');
    QTest::addRow("short: whole") << u"Verbindungsfehler:\nabc"_s << u"Verbindungsfehler:\nabc"_s;
    QTest::addRow("at the limit: whole")
        << QString(ReplyLog::ShownCharacters, u'a') << QString(ReplyLog::ShownCharacters, u'a');
    // The shortened form is the first ShownCharacters characters, an ellipsis, and the full length
    // in the current locale's number format, for example 5,018 in an English locale.
    QTest::addRow("long: beginning and length")
        << longMessage
        << longMessage.left(ReplyLog::ShownCharacters) +
               u"… (%1 Zeichen)"_s.arg(QLocale().toString(longMessage.size()));
    // A character outside the BMP across the cut is not split in half.
    const QString pair = QString(ReplyLog::ShownCharacters - 1, u'a') + u"😀"_s + u"tail"_s;
    // The emoji takes two UTF-16 units, at indexes ShownCharacters - 1 and ShownCharacters. The
    // cut falls one unit early so the pair stays whole, and the named length counts UTF-16 units.
    QTest::addRow("surrogate pair at the cut")
        << pair
        << QString(ReplyLog::ShownCharacters - 1, u'a') +
               u"… (%1 Zeichen)"_s.arg(QLocale().toString(pair.size()));
}

void TestReplyLog::shortenedMessages()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    FormHarness h(loopbackConfig());
    // Cleared so the comparison sees only this message.
    h.form->Memo1->clear();
    h.form->AbfrageFehler(message);
    QCOMPARE(h.form->Memo1->toPlainText(), shown);
}

void TestReplyLog::keepsNewestMessages()
{
    FormHarness h(loopbackConfig());
    h.transport->fail(u"Verbindungsfehler:"_s);
    h.form->Memo1->clear();
    // 100 messages more than the log keeps, so the oldest 100 must be dropped.
    const int total = ReplyLog::KeptMessages + 100;
    for (int i = 1; i <= total; ++i) // every message has two lines
        h.form->AbfrageFehler(u"Fehler %1\nDetail %1"_s.arg(i));

    const QStringList lines = h.form->Memo1->toPlainText().split(u'\n');
    QCOMPARE(lines.size(), 2 * ReplyLog::KeptMessages);
    // The first kept message is number total - KeptMessages + 1, which is 101.
    QCOMPARE(lines.first(), u"Fehler %1"_s.arg(total - ReplyLog::KeptMessages + 1));
    QCOMPARE(lines.last(), u"Detail %1"_s.arg(total));
}

KVR_TEST_MAIN(TestReplyLog)
#include "tst_replylog.moc"
