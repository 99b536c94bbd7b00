#include "display/trendimages.h"

#include <QColor>

#include <cmath>

namespace {

// The up arrow's geometry; the down arrow is the same picture turned by 180
// degrees, so its shaft sits one column further right.
constexpr int HeadBaseRow = 11; // first of the two full-width rows
constexpr int HeadLastRow = 12;
constexpr int PointLeft = 10; // the 3-pixel point in row 0: columns 10..12
constexpr int PointRight = 12;
constexpr int ShaftLeft = 5;
constexpr int ShaftRight = 17;

bool inUpArrow(int column, int row)
{
    if (row <= HeadLastRow) {
        if (row >= HeadBaseRow)
            return true;
        // Each row grows by one pixel on either side: widths 3, 5, ... 23.
        return column >= PointLeft - row && column <= PointRight + row;
    }
    return column >= ShaftLeft && column <= ShaftRight;
}

int lerp(int from, int to, int step, int steps)
{
    return int(std::lround(from + double(to - from) * step / steps));
}

// Dark red in the head, brightening down the shaft to pure red at its foot.
QRgb upColour(int row)
{
    if (row <= HeadLastRow)
        return qRgb(lerp(0xC8, 0xD2, row, HeadLastRow), 0, 0);
    return qRgb(lerp(0xD2, 0xFF, row - HeadLastRow, ArrowImageSize - 1 - HeadLastRow), 0, 0);
}

// Light at the top of the shaft, FF0050FF at the head's base, darker at the point.
QRgb downColour(int row)
{
    if (row <= HeadBaseRow)
        return qRgb(lerp(0x3A, 0x00, row, HeadBaseRow), lerp(0x8A, 0x50, row, HeadBaseRow), 0xFF);
    const int step = row - HeadBaseRow;
    const int steps = ArrowImageSize - 1 - HeadBaseRow;
    return qRgb(0, lerp(0x50, 0x3E, step, steps), lerp(0xFF, 0xF8, step, steps));
}

QImage transparentImage()
{
    QImage image(ArrowImageSize, ArrowImageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage drawPfeil24Up()
{
    QImage image = transparentImage();
    for (int row = 0; row < ArrowImageSize; ++row) {
        for (int column = 0; column < ArrowImageSize; ++column) {
            if (inUpArrow(column, row))
                image.setPixel(column, row, upColour(row));
        }
    }
    return image;
}

QImage drawPfeil24Down()
{
    constexpr int Last = ArrowImageSize - 1;
    QImage image = transparentImage();
    for (int row = 0; row < ArrowImageSize; ++row) {
        for (int column = 0; column < ArrowImageSize; ++column) {
            if (inUpArrow(Last - column, Last - row))
                image.setPixel(column, row, downColour(row));
        }
    }
    return image;
}

ImageList::ImageList()
    : m_images{drawPfeil24Up(), drawPfeil24Down()}
{}

QImage ImageList::image(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_images[std::size_t(index)];
}
