// ImageList1: the two 24 x 24 trend arrows, drawn pixel by pixel at start-up.
#pragma once

#include <QImage>

#include <array>

inline constexpr int ArrowImageSize = 24;

// Opaque pixels on a fully transparent background, no soft edges.
QImage drawPfeil24Up();
QImage drawPfeil24Down();

class ImageList
{
public:
    ImageList();

    int count() const { return int(m_images.size()); }
    // Index 0 is Pfeil24Up, 1 is Pfeil24Down; any other index has no image.
    QImage image(int index) const;

private:
    std::array<QImage, 2> m_images;
};
