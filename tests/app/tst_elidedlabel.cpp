// The one-line label of the time stamp: it looks like a label showing its
// text on one line, cut with an ellipsis where it does not fit, and asks the
// layout for the height a label asks for with its text, however often the
// text changes.
#include "app/elidedlabel.h"
#include "testmain.h"

#include <QFontMetrics>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks ElidedLabel against a plain QLabel given the same settings, in two ways. looksLikeALabel
// grabs both labels as images and requires identical pixels, where the plain label is given the
// text the elided one should end up showing. heightFollowsText feeds both labels the same sequence
// of texts and fonts and, after each step, requires the elided label's size hints to have width 0
// and the plain label's height. Each _data function supplies the rows that its test fetches.
class TestElidedLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void looksLikeALabel_data();
    void looksLikeALabel();
    void heightFollowsText_data();
    void heightFollowsText();
};

void TestElidedLabel::looksLikeALabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // what a plain label shows for the same picture
    QTest::addColumn<bool>("enabled");

    const QString stamp = u"13.12.2026 09:27:07"_s;
    QTest::addRow("time stamp") << stamp << stamp << true;
    QTest::addRow("offline") << u"offline"_s << u"offline"_s << true;
    // The CR LF pair must come out as one space, because the plain label is given the single-line
    // form.
    QTest::addRow("two lines on one") << u"Zeile 1\r\nZeile 2"_s << u"Zeile 1 Zeile 2"_s << true;
    QTest::addRow("disabled") << stamp << stamp << false;
    const QString tooLong = u"Verbindungsfehler: die Gegenstelle antwortet nicht mehr"_s;
    // The expected text is elided to 180 px with the default font, which is the width both labels
    // get below, so both should show the same cut string with its ellipsis.
    QTest::addRow("cut with an ellipsis")
        << tooLong << QFontMetrics(QFont()).elidedText(tooLong, Qt::ElideRight, 180) << true;
}

void TestElidedLabel::looksLikeALabel()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, enabled);

    QWidget window;
    window.resize(200, 60);
    auto* elided = new ElidedLabel(&window);
    auto* plain = new QLabel(&window);
    for (QLabel* label : {static_cast<QLabel*>(elided), plain}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->resize(180, 17);
        label->setEnabled(enabled);
    }
    // Moving the plain label keeps the two from overlapping in the 200 by 60 window.
    plain->move(0, 30);
    window.show();
    // Grabbing only after the window is exposed makes both images come from real painting.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each text twice: painted anew and painted again unchanged.
    for (int round = 0; round < 2; ++round) {
        // In round 0 the text follows "x", so it is a change; in round 1 it repeats the text
        // already set by the end of round 0.
        elided->setText(round == 0 ? u"x"_s : text);
        plain->setText(round == 0 ? u"x"_s : shown);
        QCOMPARE(elided->grab().toImage(), plain->grab().toImage());
        elided->setText(text);
        plain->setText(shown);
        QCOMPARE(elided->grab().toImage(), plain->grab().toImage());
    }
}

void TestElidedLabel::heightFollowsText_data()
{
    QTest::addColumn<QStringList>("texts"); // set one after the other; "font:N" sets a pixel size

    QTest::addRow("time stamps") << QStringList{u"offline"_s, u"13.12.2026 09:27:07"_s,
                                                u"13.12.2026 09:27:09"_s, u"14.01.2027 23:59:59"_s};
    QTest::addRow("a second line, then a time stamp again")
        << QStringList{u"13.12.2026 09:27:07"_s, u"13.12.2026 09:27:07\nZeile"_s,
                       u"13.12.2026 09:27:09\nZeile"_s, u"13.12.2026 09:27:09"_s};
    // Arabic letters beside digits can change a label's height, and the elided label must follow
    // it.
    QTest::addRow("digits beside letters of another script")
        << QStringList{u"12:00 Uhr"_s, u"12:00 \u0639\u0631\u0628\u064a"_s,
                       u"13:00 \u0639\u0631\u0628\u064a"_s, u"13:00 Uhr"_s};
    QTest::addRow("another font") << QStringList{u"13.12.2026 09:27:07"_s, u"font:30"_s,
                                                 u"13.12.2026 09:27:08"_s, u"font:9"_s,
                                                 u"13.12.2026 09:27:09"_s};
}

void TestElidedLabel::heightFollowsText()
{
    QFETCH(QStringList, texts);

    QWidget window;
    auto* elided = new ElidedLabel(&window);
    auto* plain = new QLabel(&window);
    for (QLabel* label : {static_cast<QLabel*>(elided), plain}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const QString& text : texts) {
        // For example "font:30" gives mid(5) = "30", a pixel size of 30 for both labels.
        if (text.startsWith(u"font:"_s)) {
            QFont font = elided->font();
            font.setPixelSize(text.mid(5).toInt());
            elided->setFont(font);
            plain->setFont(font);
        } else {
            elided->setText(text);
            plain->setText(text);
        }
        // Width 0 lets a layout shrink the elided label freely, while its height stays that of a
        // normal label.
        QCOMPARE(elided->sizeHint(), QSize(0, plain->sizeHint().height()));
        QCOMPARE(elided->minimumSizeHint(), QSize(0, plain->minimumSizeHint().height()));
    }
}

KVR_TEST_MAIN(TestElidedLabel)
#include "tst_elidedlabel.moc"
