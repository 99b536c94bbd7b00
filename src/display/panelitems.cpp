#include "display/panelitems.h"

#include "display/trendimages.h"
#include "display/valueformat.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace {

QPalette paletteOf(const QWidget* widget)
{
    return widget ? widget->palette() : QApplication::palette();
}

constexpr qreal TextPadding = 3;
constexpr qreal EditCornerRadius = 2;

// A value box in alarm: its frame and its warning triangle.
constexpr qreal AlarmFrameWidth = 3;
constexpr qreal AlarmMarkWidth = 14;
constexpr QRgb AlarmColor = 0xFFD01010;

// Smaller than this, a value box's digits get hard to read.
constexpr qreal SmallestTextScale = 0.6;

// Device pixels of the group box's fill around a value box's frame image:
// the antialiased outline reaches a pixel beyond the box, and nothing
// painted before the box may lie there.
constexpr int FrameImageMargin = 2;

// The frame is drawn on a canvas as large as the part of the window up to
// the box; beyond this the box draws its frame directly.
constexpr int MaxFrameCanvas = 8192;

bool frameImageEnabled = true;

// An image as large as the window up to a value box, of which only the
// box's rows and columns are painted. Its memory is mapped on its own, so
// the pages never touched cost nothing and the touched ones go back at once:
// from the heap, every box drawn somewhere else would leave its pages
// resident in the block the next one reuses.
struct Canvas
{
    Canvas(int width, int height, QImage::Format format)
    {
        const qsizetype bytesPerLine = qsizetype(width) * 4;
        size = std::size_t(bytesPerLine) * std::size_t(height);
#ifdef Q_OS_UNIX
        void* memory =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        pixels = static_cast<uchar*>(memory);
        image = QImage(pixels, width, height, bytesPerLine, format);
#else
        image = QImage(width, height, format);
#endif
    }
    ~Canvas()
    {
        image = QImage();
#ifdef Q_OS_UNIX
        if (pixels)
            munmap(pixels, size);
#endif
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    QImage image;
    uchar* pixels = nullptr;
    std::size_t size = 0;
};

qreal fontSize(const QFont& font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
}

void setFontSize(QFont& font, qreal size)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(size);
    else
        font.setPixelSize(std::max(1, int(size)));
}

// `text`, a value too wide for `width`, with digits of its integer part
// replaced by a "…": the sign and the leading digits stay in front, the
// decimal separator and the decimals at the end, so a negative value never
// looks like a positive one and the first digits stay readable. The leading
// and the last digits share the room left, the leading ones first.
QString elideValueDigits(const QString& text, const QFontMetricsF& metrics, qreal width)
{
    const qsizetype integerStart = text.startsWith(u'-') ? 1 : 0;
    qsizetype integerEnd = integerStart;
    while (integerEnd < text.size() && text.at(integerEnd).isDigit())
        ++integerEnd;
    // One digit has no middle to leave out.
    if (integerEnd - integerStart < 2)
        return text;

    const QString ellipsis(QChar(0x2026));
    const auto shown = [&](qsizetype head, qsizetype tail) {
        return text.left(head) + ellipsis + text.right(tail);
    };
    const auto fits = [&](qsizetype head, qsizetype tail) {
        return metrics.horizontalAdvance(shown(head, tail)) <= width;
    };
    // The ellipsis always stands for at least one digit.
    const qsizetype longest = text.size() - 1;
    qsizetype head = integerStart + 1;
    qsizetype tail = text.size() - integerEnd;
    bool grew = true;
    while (grew) {
        grew = false;
        if (head + tail < longest && fits(head + 1, tail)) {
            ++head;
            grew = true;
        }
        if (head + tail < longest && fits(head, tail + 1)) {
            ++tail;
            grew = true;
        }
    }
    return shown(head, tail);
}

} // namespace

FittedText fitValueText(const QString& text, const QFont& font, qreal width)
{
    FittedText fitted{font, text};
    if (text.isEmpty() || width <= 0)
        return fitted;
    qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    if (advance <= width)
        return fitted;

    // Text widths follow the size closely but not exactly (hinting), so a
    // size is tried and corrected a few times.
    const qreal smallest = fontSize(font) * SmallestTextScale;
    qreal size = fontSize(font);
    for (int attempt = 0; attempt < 8 && advance > width && size > smallest; ++attempt) {
        size = std::max(smallest, std::min(size * width / advance, size * 0.99));
        setFontSize(fitted.font, size);
        advance = QFontMetricsF(fitted.font).horizontalAdvance(text);
    }
    if (advance > width)
        fitted.text = elideValueDigits(text, QFontMetricsF(fitted.font), width);
    return fitted;
}

PanelControl::PanelControl(QGraphicsItem* parent)
    : QGraphicsItem(parent)
{}

void PanelControl::setGeometry(const QRectF& rect)
{
    setPos(singlePrecision(rect.x()), singlePrecision(rect.y()));
    setSize(rect.size());
}

void PanelControl::setSize(const QSizeF& size)
{
    const QSizeF old = m_size;
    setSizeQuietly(size);
    if (m_size != old)
        sizeChanged();
}

void PanelControl::setSizeQuietly(const QSizeF& size)
{
    const QSizeF rounded(singlePrecision(size.width()), singlePrecision(size.height()));
    if (rounded == m_size)
        return;
    prepareGeometryChange();
    m_size = rounded;
}

void PanelControl::setTop(qreal y)
{
    setY(singlePrecision(y));
}

FrameItem::FrameItem(QGraphicsItem* parent)
    : PanelControl(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void FrameItem::setFillColor(const QColor& color)
{
    m_fill = color;
    update();
}

void FrameItem::setStrokeColor(const QColor& color)
{
    m_stroke = color;
    update();
}

void FrameItem::setTopMargin(qreal margin)
{
    m_topMargin = singlePrecision(margin);
    restackParent();
}

void FrameItem::setAlignTop(bool align)
{
    m_alignTop = align;
    restackParent();
}

void FrameItem::sizeChanged()
{
    restackParent();
}

void FrameItem::restackParent()
{
    if (m_alignTop && parentItem())
        stackChildren(parentItem());
}

void FrameItem::stackChildren(QGraphicsItem* parent)
{
    const qreal width = parent->boundingRect().width();
    float top = 0;
    bool first = true;
    for (QGraphicsItem* child : parent->childItems()) {
        if (child->type() != Type)
            continue;
        auto* frame = static_cast<FrameItem*>(child);
        if (!frame->m_alignTop)
            continue;
        // The first box sits at the top edge; margins separate it from the next.
        if (!first)
            top += float(frame->m_topMargin);
        first = false;
        frame->setPos(0, top);
        frame->setSizeQuietly({width, frame->height()});
        top += float(frame->height());
    }
}

void FrameItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF bounds = boundingRect();
    painter->fillRect(bounds, m_fill);
    // A one-unit outline along the inside of the edge.
    painter->setPen(QPen(m_stroke, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
}

LabelItem::LabelItem(QGraphicsItem* parent)
    : PanelControl(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void LabelItem::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_line.clear();
    update();
}

void LabelItem::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void LabelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    // The text stays on one line; what does not fit ends in an ellipsis.
    const QRectF bounds = boundingRect();
    if (m_text.isEmpty() || bounds.width() <= 0)
        return;
    const QFont font = painter->font();
    if (!m_line.isFor(font, bounds.width())) {
        const QString shown =
            QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, bounds.width());
        m_line.layOut(shown, font, font, bounds.width());
    }
    painter->setPen(paletteOf(widget).color(QPalette::WindowText));
    m_line.draw(painter, bounds, m_alignment);
}

QRectF LabelItem::paintedArea(const QPainter* painter) const
{
    const QRectF bounds = boundingRect();
    if (m_text.isEmpty() || bounds.width() <= 0)
        return {};
    const QFont font = painter->font();
    if (!m_line.isFor(font, bounds.width())) {
        const qreal margin = QFontMetricsF(font).height();
        return bounds.adjusted(-margin, -margin, margin, margin);
    }
    return m_line.inkBounds(painter, bounds, m_alignment);
}

ValueBoxItem::ValueBoxItem(QGraphicsItem* parent)
    : PanelControl(parent)
{
    setCursor(Qt::ArrowCursor);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ValueBoxItem::setText(const QString& text)
{
    m_showsReading = false;
    if (text == m_text)
        return;
    m_text = text;
    m_line.clear();
    update();
}

void ValueBoxItem::showReading(double reading, const QString& decimalSeparator)
{
    const auto bits = std::bit_cast<quint64>(reading);
    if (m_showsReading && bits == m_readingBits && decimalSeparator == m_readingSeparator)
        return;
    setText(formatValue(reading, decimalSeparator));
    m_showsReading = true;
    m_readingBits = bits;
    m_readingSeparator = decimalSeparator;
}

void ValueBoxItem::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ValueBoxItem::setAlarm(bool on)
{
    if (on == m_alarm)
        return;
    m_alarm = on;
    m_line.clear(); // the mark takes room from the text
    update();
}

void ValueBoxItem::setFrameImageEnabledForTests(bool enabled)
{
    frameImageEnabled = enabled;
}

void ValueBoxItem::drawFrame(QPainter* painter, const QPalette& palette) const
{
    // Drawn as vectors rather than through a style pixmap, so the box stays
    // sharp at every zoom scale.
    const QRectF bounds = boundingRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(palette.color(QPalette::Mid), 1));
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawRoundedRect(bounds, EditCornerRadius, EditCornerRadius);
    painter->setRenderHint(QPainter::Antialiasing, false);
}

void ValueBoxItem::drawAlarm(QPainter* painter) const
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = boundingRect();
    const qreal inset = AlarmFrameWidth / 2;
    painter->setPen(QPen(QColor::fromRgba(AlarmColor), AlarmFrameWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), EditCornerRadius,
                             EditCornerRadius);

    // The warning triangle: dark outline, red body, a white "!" inside.
    const qreal side = std::min(bounds.height() - 2 * AlarmFrameWidth, AlarmMarkWidth);
    const qreal left = bounds.left() + AlarmFrameWidth + 1;
    const qreal top = bounds.center().y() - side / 2;
    const QPointF corners[3] = {
        {left + side / 2, top}, {left + side, top + side}, {left, top + side}};
    painter->setPen(QPen(QColor(0x40, 0x00, 0x00), 1));
    painter->setBrush(QColor::fromRgba(AlarmColor));
    painter->drawPolygon(corners, 3);
    const qreal x = left + side / 2;
    painter->setPen(QPen(Qt::white, std::max<qreal>(1.5, side / 8), Qt::SolidLine, Qt::FlatCap));
    painter->drawLine(QPointF(x, top + side * 0.35), QPointF(x, top + side * 0.68));
    painter->drawLine(QPointF(x, top + side * 0.76), QPointF(x, top + side * 0.88));
    painter->setRenderHint(QPainter::Antialiasing, false);
}

// Whether the pixels of the box show nothing but its group box's fill before
// the box is painted: they lie inside the group box's outline, and no item
// painted between the group box and this one reaches them. Whatever was
// painted before the group box lies under its opaque fill.
bool ValueBoxItem::onPlainFill(const QPainter* painter, const QRect& pixels, QRgb& fill) const
{
    const QGraphicsItem* parent = parentItem();
    if (!parent || parent->type() != FrameItem::Type)
        return false;
    const QColor color = static_cast<const FrameItem*>(parent)->fillColor();
    if (color.alpha() != 255)
        return false;
    fill = color.rgba();

    const QTransform toDevice = painter->deviceTransform();
    const auto onDevice = [this, &toDevice](const QGraphicsItem* item, const QRectF& area) {
        return (item->itemTransform(this) * toDevice).mapRect(area);
    };
    // The fill inside the one-unit outline, a margin short of it.
    const QRectF inner =
        onDevice(parent, parent->boundingRect().adjusted(1, 1, -1, -1))
            .adjusted(FrameImageMargin, FrameImageMargin, -FrameImageMargin, -FrameImageMargin);
    if (!inner.contains(QRectF(pixels)))
        return false;

    const QRect guarded =
        pixels.adjusted(-FrameImageMargin, -FrameImageMargin, FrameImageMargin, FrameImageMargin);
    for (const QGraphicsItem* sibling : parent->childItems()) {
        if (sibling == this)
            break; // the rest is painted over the box
        if (!sibling->isVisible() || (sibling->flags() & ItemStacksBehindParent))
            continue;
        QRectF area = sibling->type() == LabelItem::Type
                          ? static_cast<const LabelItem*>(sibling)->paintedArea(painter)
                          : sibling->boundingRect();
        area |= sibling->childrenBoundingRect();
        if (!area.isEmpty() && onDevice(sibling, area).toAlignedRect().intersects(guarded))
            return false;
    }
    return true;
}

// The antialiased outline costs far more to draw than the box's pixels take
// to copy. Where the box sits on its group box's plain fill, the frame is
// drawn once onto that fill and copied from there as long as box, placement
// and colours stay. It is drawn in the coordinates of the image painted on,
// with the very transformation: the outline's coordinates are rounded to a
// 64th of a pixel and cut off, and moved by a whole number of pixels a
// coordinate can round the other way; so are the pixels those the direct
// drawing gives.
bool ValueBoxItem::drawFrameImage(QPainter* painter, const QPalette& palette)
{
    if (!frameImageEnabled || painter->opacity() != 1 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // Blending rounds by the format of the image painted on.
    const QPaintEngine* engine = painter->paintEngine();
    const QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    if (!target || target->devType() != QInternal::Image)
        return false;
    const QImage::Format format = static_cast<const QImage*>(target)->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;

    const QTransform toDevice = painter->deviceTransform();
    const QRectF bounds = boundingRect();
    const QRect pixels = toDevice.mapRect(bounds).toAlignedRect();
    const QRect area =
        pixels.adjusted(-FrameImageMargin, -FrameImageMargin, FrameImageMargin, FrameImageMargin);
    if (toDevice.type() > QTransform::TxScale || pixels.isEmpty() || area.left() < 0 ||
        area.top() < 0 || area.right() >= MaxFrameCanvas || area.bottom() >= MaxFrameCanvas)
        return false;
    QRgb fill = 0;
    if (!onPlainFill(painter, pixels, fill))
        return false;

    painter->save();
    painter->resetTransform();
    const QTransform offset = painter->deviceTransform(); // the viewport's place in the window
    if (offset.type() > QTransform::TxTranslate || offset.dx() != std::trunc(offset.dx()) ||
        offset.dy() != std::trunc(offset.dy())) {
        painter->restore();
        return false;
    }
    const QRgb colors[3] = {fill, palette.color(QPalette::Mid).rgba(),
                            palette.color(QPalette::Base).rgba()};
    if (m_frame.size() != area.size() || m_frame.format() != format ||
        m_frameTransform != toDevice || m_frameSize != bounds.size() ||
        !std::equal(std::begin(colors), std::end(colors), std::begin(m_frameColors))) {
        // Only the rows and columns of the area are touched; the memory of
        // the rest of the canvas is never used and never becomes resident.
        Canvas canvas(area.right() + 1, area.bottom() + 1, format);
        if (canvas.image.isNull()) {
            painter->restore();
            return false;
        }
        QPainter framePainter(&canvas.image);
        framePainter.setCompositionMode(QPainter::CompositionMode_Source);
        framePainter.fillRect(area, QColor::fromRgba(fill));
        framePainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        framePainter.setTransform(toDevice);
        drawFrame(&framePainter, palette);
        framePainter.end();
        m_frame = canvas.image.copy(area);
        m_frameTransform = toDevice;
        m_frameSize = bounds.size();
        std::copy(std::begin(colors), std::end(colors), std::begin(m_frameColors));
    }
    // With the margin: an antialiased outline reaches a pixel past the box.
    painter->drawImage(QPoint(area.x() - int(offset.dx()), area.y() - int(offset.dy())), m_frame);
    painter->restore();
    return true;
}

void ValueBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    const QPalette palette = paletteOf(widget);
    m_frameFromImage = drawFrameImage(painter, palette);
    if (!m_frameFromImage)
        drawFrame(painter, palette);
    if (m_alarm)
        drawAlarm(painter);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const qreal markRoom = m_alarm ? AlarmFrameWidth + AlarmMarkWidth + 2 : 0;
    const QRectF textRect = boundingRect().adjusted(TextPadding + markRoom, 0, -TextPadding, 0);
    const QFont font = painter->font();
    const qreal width = textRect.width();
    if (!m_line.isFor(font, width)) {
        // Laid out in the box's font first: a value that plainly fits (as
        // nearly every one does) is measured by that layout alone.
        m_line.layOut(m_text, font, font, width);
        if (!(m_line.advance() > 0 && m_line.advance() < width - 1)) {
            const FittedText fitted = fitValueText(m_text, font, width);
            if (fitted.text != m_text || fitted.font != font)
                m_line.layOut(fitted.text, fitted.font, font, width);
        }
    }
    painter->setPen(palette.color(QPalette::Text));
    m_line.draw(painter, textRect, m_alignment);
}

void ValueBoxItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Taken, so the double click comes here; read-only, so nothing else happens.
    event->accept();
}

void ValueBoxItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    if (m_onDoubleClick)
        m_onDoubleClick();
}

GlyphItem::GlyphItem(const ImageList* images, QGraphicsItem* parent)
    : PanelControl(parent)
    , m_images(images)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void GlyphItem::setImageIndex(int index)
{
    if (index == m_imageIndex)
        return;
    m_imageIndex = index;
    update();
}

void GlyphItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_images)
        return;
    const QImage image = m_images->image(m_imageIndex);
    if (image.isNull())
        return;
    // Nearest-neighbour scaling keeps the arrow's hard edges when zoomed.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);

    // The raster engine scales an image by one rule where the painting is
    // clipped to a rectangle and by another, with other rounding, where it is
    // clipped to a region of several rectangles, as when only the changed
    // parts of the panel are repainted. So the arrow is scaled to the screen's
    // pixels on an image of its own, unclipped, as a repaint of the whole
    // panel scales it, and that image is copied pixel for pixel.
    const QTransform toDevice = painter->deviceTransform();
    const QRectF bounds = boundingRect();
    const QRect pixels = toDevice.mapRect(bounds).toAlignedRect();
    painter->save();
    painter->resetTransform();
    const QTransform offset = painter->deviceTransform(); // the viewport's place in the window
    if (toDevice.type() > QTransform::TxScale || offset.type() > QTransform::TxTranslate ||
        pixels.isEmpty()) {
        painter->restore();
        painter->drawImage(bounds, image);
        return;
    }
    const QTransform local = toDevice * QTransform::fromTranslate(-pixels.x(), -pixels.y());
    if (m_scaledIndex != m_imageIndex || m_scaledSize != bounds.size() ||
        m_scaledTransform != local || m_scaled.size() != pixels.size()) {
        m_scaled = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        m_scaled.fill(Qt::transparent);
        QPainter scaler(&m_scaled);
        scaler.setRenderHint(QPainter::SmoothPixmapTransform, false);
        scaler.setTransform(local);
        scaler.drawImage(bounds, image);
        m_scaledIndex = m_imageIndex;
        m_scaledSize = bounds.size();
        m_scaledTransform = local;
    }
    painter->drawImage(QPoint(pixels.x() - int(offset.dx()), pixels.y() - int(offset.dy())),
                       m_scaled);
    painter->restore();
}
