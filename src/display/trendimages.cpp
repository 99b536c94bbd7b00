#include "display/trendimages.h"

QImage drawPfeil24Up()
{
    return {};
}

QImage drawPfeil24Down()
{
    return {};
}

ImageList::ImageList()
    : m_images{drawPfeil24Up(), drawPfeil24Down()}
{
}

QImage ImageList::image(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_images[std::size_t(index)];
}
