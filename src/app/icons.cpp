/*
 * Builds tool-button icons whose pictures are lambdas that paint on a 24-unit grid. Each lambda is
 * stored in a DrawnIconEngine. Its paint() centres a square as large as the rect's shorter side,
 * scales the grid to that square and runs the lambda with Ink, or DisabledInk in disabled mode.
 * Its pixmap() paints the same way into a transparent pixmap of the asked size. application() is
 * the exception: it loads installed PNGs, one per size.
 */
#include "app/icons.h"

#include "app/programinfo.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <functional>

namespace {

// Every icon is drawn on a 24 x 24 grid and scaled to the box it is given.
constexpr qreal Grid = 24;
const QColor Ink(0x33, 0x33, 0x33);
const QColor DisabledInk(0xa0, 0xa0, 0xa0);

using Drawing = std::function<void(QPainter&, const QColor& ink)>;

class DrawnIconEngine : public QIconEngine
{
public:
    explicit DrawnIconEngine(Drawing drawing)
        : m_drawing(std::move(drawing))
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Keeps the icon square and centred: a 48 x 32 rect gives side 32 and shifts the drawing 8
        // pixels to the right.
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2);
        // With side 48 the factor is 2, so the bars drawn from x 3 to 21 cover pixels 6 to 42.
        painter->scale(side / Grid, side / Grid);
        m_drawing(*painter, mode == QIcon::Disabled ? DisabledInk : Ink);
        painter->restore();
    }

    // `size` is in device pixels: the icon is drawn for them, not scaled up.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap's contents are undefined, so it is cleared first; only the drawn strokes
        // should show.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // The copy gets its own copy of the drawing function, so each copy of the icon can paint on
    // its own.
    QIconEngine* clone() const override { return new DrawnIconEngine(m_drawing); }

private:
    Drawing m_drawing;
};

QIcon drawn(Drawing drawing)
{
    return QIcon(new DrawnIconEngine(std::move(drawing)));
}

QPen stroke(const QColor& ink, qreal width)
{
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

namespace Icons {

QIcon details()
{
    return drawn([](QPainter& p, const QColor& ink) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int row = 0; row < 3; ++row)
            p.drawRoundedRect(QRectF(3, 5 + row * 6, 18, 2.5), 1, 1);
    });
}

QIcon magnifier()
{
    return drawn([](QPainter& p, const QColor& ink) {
        p.setPen(stroke(ink, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3.5, 3.5, 12, 12));
        p.drawLine(QPointF(14, 14), QPointF(20.5, 20.5));
    });
}

QIcon back()
{
    return drawn([](QPainter& p, const QColor& ink) {
        p.setPen(stroke(ink, 2.4));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        const QPointF head[] = {{10.5, 4.5}, {3, 12}, {10.5, 19.5}};
        p.drawPolyline(head, 3);
    });
}

QIcon application()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        // For size 48 this names :/icons/48x48/ followed by the desktop id and .png, registered
        // for a 48 x 48 request.
        icon.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(ProgramInfo::desktopId()),
                     QSize(size, size));
    }
    return icon;
}

} // namespace Icons
