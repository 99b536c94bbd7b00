#include "app/icons.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int IconSize = 48;

QPixmap blank()
{
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

namespace Icons {

QIcon details()
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x33, 0x33, 0x33));
    for (int row = 0; row < 3; ++row)
        p.drawRoundedRect(QRectF(12, 14 + row * 9, 24, 4), 1.5, 1.5);
    return QIcon(pixmap);
}

QIcon magnifier()
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(10, 10, 20, 20));
    p.drawLine(QPointF(27, 27), QPointF(38, 38));
    return QIcon(pixmap);
}

} // namespace Icons
