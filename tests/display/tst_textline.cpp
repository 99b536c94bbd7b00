// A line of text laid out once draws exactly what QPainter::drawText draws,
// at every scale and place the panel can put it.
#include "display/textline.h"
#include "testmain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

// Each row is compared pixel for pixel, so any difference in glyph placement, clipping or elision
// between TextLine and drawText fails that row.
class TestTextLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsLikeDrawText_data();
    void drawsLikeDrawText();
    void laidOutForFontAndWidth();
};

void TestTextLine::drawsLikeDrawText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<QRectF>("rect"); // in the painter's coordinates
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("rightToLeft"); // the painter's layout direction

    const int left = Qt::AlignLeft;
    const int right = Qt::AlignRight;
    // The rectangle shared by the name rows and the clipping and flag rows below.
    const QRectF name(24, 23, 178, 17);
    QTest::addRow("name, right-aligned") << u"Kanal 12"_s << 10.0 << name << right << false;
    QTest::addRow("umlauts") << u"Rücklauf HK2 Außen"_s << 10.0 << name << right << false;
    QTest::addRow("unit, left-aligned")
        << u"°C"_s << 10.0 << QRectF(312, 51, 50, 17) << left << false;
    QTest::addRow("caption") << u"Heizkreis 1"_s << 10.0 << QRectF(16, 4, 220, 17) << left << false;
    QTest::addRow("elided") << u"Warmwasser u…"_s << 10.0 << QRectF(24, 79, 90, 17) << right
                            << false;
    QTest::addRow("value in a smaller font")
        << u"-98765432.10"_s << 7.3 << QRectF(231, 105, 74, 22) << right << false;
    QTest::addRow("value cut on the left")
        << u"…0000000000000.00"_s << 6.0 << QRectF(231, 133, 74, 22) << right << false;
    // A 60-wide box for a much longer text, so both ways of drawing must clip at the same place.
    QTest::addRow("wider than its box, clipped")
        << u"Abgastemperatur Kessel 2"_s << 10.0 << QRectF(24, 23, 60, 17) << left << false;
    QTest::addRow("taller than its box, clipped") << u"Ag"_s << 16.0 << name << right << false;
    // drawText is given Qt::TextSingleLine, so the cached line must render the tab and line breaks
    // exactly as single-line drawText does.
    QTest::addRow("breaks and tabs") << u"Puffer\toben\r\nMitte"_s << 10.0 << name << left << false;
    QTest::addRow("trailing blanks") << u"Vorlauf  "_s << 10.0 << name << right << false;
    QTest::addRow("centred") << u"Solar"_s << 10.0 << name << int(Qt::AlignHCenter) << false;
    QTest::addRow("right-to-left painter") << u"Kanal 3"_s << 10.0 << name << right << true;
    QTest::addRow("length variants")
        << u"Kesseltemperatur\u009CKessel"_s << 10.0 << name << right << false;
}

void TestTextLine::drawsLikeDrawText()
{
    QFETCH(QString, text);
    QFETCH(double, pointSize);
    QFETCH(QRectF, rect);
    QFETCH(int, alignment);
    QFETCH(bool, rightToLeft);

    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    // Both branches use the same transform, font and pen on a fresh white image, so the two images
    // can differ only through the text-drawing call.
    const auto paint = [&](qreal scale, QPointF origin, bool cached) {
        QImage image(480, 220, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        painter.translate(origin);
        painter.scale(scale, scale);
        painter.setFont(font);
        painter.setPen(Qt::black);
        if (cached) {
            TextLine line;
            // The painter's font is passed for both font parameters, along with the box width.
            // Alignment is supplied only at draw time.
            line.layOut(text, painter.font(), painter.font(), rect.width());
            line.draw(&painter, rect, Qt::Alignment(alignment));
        } else {
            // Vertical centring and the single-line flag are always added for drawText, so draw()
            // must centre vertically without being told to.
            painter.drawText(rect, alignment | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        return image;
    };

    // The fitted scales beside and without a scroll bar, zoom steps, and
    // places between whole pixels.
    const qreal scales[] = {0.5, 340 / 362.0, 354 / 362.0, 1, 1.125 * 1.125 * 1.125, 2.37};
    // Fractional and negative origins put the text between whole pixels.
    const QPointF origins[] = {{0, 0}, {3.3, -0.4}, {-11.75, 7.5}};
    for (const qreal scale : scales) {
        for (const QPointF origin : origins) {
            // The drawText image is the reference for each of the 18 combinations of 6 scales and
            // 3 origins.
            const QImage expected = paint(scale, origin, false);
            QVERIFY2(
                paint(scale, origin, true) == expected,
                qPrintable(u"scale %1 at (%2, %3)"_s.arg(scale).arg(origin.x()).arg(origin.y())));
        }
    }
}

void TestTextLine::laidOutForFontAndWidth()
{
    const QFont font = QApplication::font();
    QFont bold = font;
    bold.setBold(true);
    TextLine line;
    // A fresh TextLine matches no font and width.
    QVERIFY(!line.isFor(font, 178));
    line.layOut(u"Kanal 1"_s, font, font, 178);
    QVERIFY(line.isFor(font, 178));
    // A width one smaller and a bold font both count as mismatches, so the stored layout is tied
    // to exactly that font and that width.
    QVERIFY(!line.isFor(font, 177));
    QVERIFY(!line.isFor(bold, 178));
    // clear() returns the line to the not-laid-out state.
    line.clear();
    QVERIFY(!line.isFor(font, 178));
}

KVR_TEST_MAIN(TestTextLine)
#include "tst_textline.moc"
