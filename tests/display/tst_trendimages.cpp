// The two trend arrows of ImageList1, checked pixel by pixel.
#include "display/trendimages.h"
#include "testmain.h"

#include <QTest>

#include <algorithm>

class TestTrendImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shape_data();
    void shape();
    void colours_data();
    void colours();
    void imageList();
};

namespace {

// A value of -1 in first and last marks a row with no opaque pixel. Comparing count with last -
// first + 1 tells a single solid run apart from a row with gaps.
struct Run
{
    int first = -1;
    int last = -1;
    int count = 0; // opaque pixels in the row
};

// Scans the row from left to right. Any pixel with alpha above 0 counts as opaque.
Run opaqueRun(const QImage& image, int row)
{
    Run run;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, row)) == 0)
            continue;
        if (run.first < 0)
            run.first = x;
        run.last = x;
        ++run.count;
    }
    return run;
}

} // namespace

void TestTrendImages::shape_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("pointRow"); // the 3-pixel tip
    QTest::addColumn<int>("step");     // +1 when the head widens downwards
    QTest::addColumn<int>("shaftFirstRow");
    QTest::addColumn<int>("shaftLastRow");
    QTest::addColumn<int>("shaftLeft");
    QTest::addColumn<int>("shaftRight");

    // The up arrow has its tip in row 0 and its shaft in rows 13 to 23. The down arrow is flipped
    // vertically, with its tip in row 23 and its shaft in rows 0 to 10, and its shaft sits one
    // column further right.
    QTest::addRow("Pfeil24Up") << drawPfeil24Up() << 0 << 1 << 13 << 23 << 5 << 17;
    QTest::addRow("Pfeil24Down") << drawPfeil24Down() << 23 << -1 << 0 << 10 << 6 << 18;
}

void TestTrendImages::shape()
{
    QFETCH(QImage, image);
    QFETCH(int, pointRow);
    QFETCH(int, step);
    QFETCH(int, shaftFirstRow);
    QFETCH(int, shaftLastRow);
    QFETCH(int, shaftLeft);
    QFETCH(int, shaftRight);

    QCOMPARE(image.size(), QSize(24, 24));
    QVERIFY(image.hasAlphaChannel());

    // Hard edges: every pixel is fully opaque or fully transparent.
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            QVERIFY2(alpha == 0 || alpha == 255,
                     qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }

    // Every row is one solid run.
    for (int y = 0; y < 24; ++y) {
        const Run run = opaqueRun(image, y);
        QVERIFY(run.count > 0);
        // Equal span and count prove that the row has no transparent gap inside it.
        QCOMPARE(run.last - run.first + 1, run.count);
    }

    // The head: a 3-pixel point, widening row by row to the full width in the
    // two rows next to the shaft, centred on the shaft.
    const Run point = opaqueRun(image, pointRow);
    QCOMPARE(point.count, 3);
    // The point's middle pixel must sit on the shaft's centre column. For the up arrow that is (5
    // + 17) / 2 = 11, so the point covers columns 10 to 12.
    QCOMPARE(point.first + 1, (shaftLeft + shaftRight) / 2);
    int previous = 0;
    // The head is rows 0 to 12 for the up arrow and rows 23 down to 11 for the down arrow. Each
    // row must be at least as wide as the one before it and must cover the point's columns.
    for (int i = 0; i <= 12; ++i) {
        const Run run = opaqueRun(image, pointRow + step * i);
        QVERIFY2(run.count >= previous, qPrintable(QStringLiteral("head row %1").arg(i)));
        QVERIFY(run.first <= point.first && run.last >= point.last);
        previous = run.count;
    }
    // Rows 11 and 12 are full-width in both images: they are the up head's last rows and the down
    // head's first rows.
    QCOMPARE(opaqueRun(image, 11).count, 24);
    QCOMPARE(opaqueRun(image, 12).count, 24);

    // The shaft: 13 pixels, from the head to the image's edge.
    for (int y = shaftFirstRow; y <= shaftLastRow; ++y) {
        const Run run = opaqueRun(image, y);
        QCOMPARE(run.first, shaftLeft);
        QCOMPARE(run.last, shaftRight);
        // 13 is the shaft width, 17 − 5 + 1 for the up arrow and 18 − 6 + 1 for the down arrow.
        QCOMPARE(run.count, 13);
    }
}

void TestTrendImages::colours_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("row");
    QTest::addColumn<QRgb>("low");  // each channel of every opaque pixel of the row lies
    QTest::addColumn<QRgb>("high"); // between these two colours' channels

    const QImage up = drawPfeil24Up();
    // The ranges differ from row to row, so the colour is checked at each height rather than as
    // one colour for the whole arrow.
    QTest::addRow("up point") << up << 0 << qRgb(0xC8, 0, 0) << qRgb(0xD2, 0, 0);
    QTest::addRow("up head base") << up << 12 << qRgb(0xC8, 0, 0) << qRgb(0xD2, 0, 0);
    QTest::addRow("up shaft") << up << 18 << qRgb(0xD2, 0, 0) << qRgb(0xFF, 0, 0);
    QTest::addRow("up foot") << up << 23 << qRgb(0xFF, 0, 0) << qRgb(0xFF, 0, 0);

    const QImage down = drawPfeil24Down();
    QTest::addRow("down shaft top")
        << down << 0 << qRgb(0x30, 0x80, 0xFF) << qRgb(0x3A, 0x8A, 0xFF);
    QTest::addRow("down shaft") << down << 6 << qRgb(0x00, 0x50, 0xFF) << qRgb(0x3A, 0x8A, 0xFF);
    QTest::addRow("down head base")
        << down << 11 << qRgb(0x00, 0x4C, 0xFC) << qRgb(0x08, 0x58, 0xFF);
    QTest::addRow("down point") << down << 23 << qRgb(0x00, 0x3E, 0xF8) << qRgb(0x00, 0x44, 0xFA);
}

void TestTrendImages::colours()
{
    QFETCH(QImage, image);
    QFETCH(int, row);
    QFETCH(QRgb, low);
    QFETCH(QRgb, high);

    // Transparent pixels are skipped, so the colour stored under alpha 0 is not constrained.
    for (int x = 0; x < 24; ++x) {
        const QRgb pixel = image.pixel(x, row);
        if (qAlpha(pixel) == 0)
            continue;
        const auto between = [](int v, int lo, int hi) {
            return v >= lo && v <= hi;
        };
        QVERIFY2(between(qRed(pixel), qRed(low), qRed(high)) &&
                     between(qGreen(pixel), qGreen(low), qGreen(high)) &&
                     between(qBlue(pixel), qBlue(low), qBlue(high)),
                 qPrintable(QStringLiteral("column %1: %2").arg(x).arg(pixel, 8, 16)));
    }
}

void TestTrendImages::imageList()
{
    // Indices 0 and 1 must give the same images the draw functions produce. Indices -1 and 2,
    // outside the two images, must give a null image.
    const ImageList list;
    QCOMPARE(list.image(0), drawPfeil24Up());
    QCOMPARE(list.image(1), drawPfeil24Down());
    QVERIFY(list.image(-1).isNull());
    QVERIFY(list.image(2).isNull());
}

KVR_TEST_GUILESS_MAIN(TestTrendImages)
#include "tst_trendimages.moc"
