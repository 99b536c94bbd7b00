#include "display/datapanel.h"

#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "display/trendarrow.h"
#include "display/zoommath.h"

namespace {

// Layout of a group box, in layout units relative to the box.
constexpr qreal NameLeft = 24;
constexpr qreal ValueLeft = 228;
constexpr qreal UnitLeft = 312;
constexpr qreal UnitWidth = 50;
constexpr qreal Gap = 4;
constexpr qreal RowPitch = 28;
constexpr qreal FirstRowTop = 21;
constexpr qreal LabelOffset = 2;
constexpr qreal BoxBottomSpace = 6;
constexpr QPointF CaptionPos{16, 4};
constexpr qreal CaptionWidth = 220;
constexpr qreal BoxGap = 4;

const QColor FrameOutline = QColor::fromRgba(0xFF808080); // Gray

// Group i is filled by i mod 4: Bisque, MintCream, SeaShell, AliceBlue.
QColor frameFill(int group)
{
    switch (group % 4) {
    case 1:
        return QColor::fromRgba(0xFFFFE4C4);
    case 2:
        return QColor::fromRgba(0xFFF5FFFA);
    case 3:
        return QColor::fromRgba(0xFFFFF5EE);
    default:
        return QColor::fromRgba(0xFFF0F8FF);
    }
}

} // namespace

DataPanel::DataPanel(DataScrollView* view, ZoomState& zoom, const ImageList* images)
    : m_view(view)
    , m_panel(view->panel())
    , m_zoom(zoom)
    , m_images(images)
{}

void DataPanel::beginBuild()
{
    m_zoom.DatenPanelScale = 1;
    m_zoom.DatenPanelScale0 = 1;
    m_panel->setPanelScale(m_zoom.DatenPanelScale);
    m_panel->setPanelPos({0, 0});
    m_stackHeight = 0;
}

GroupBox DataPanel::addGroup(int number, int members, const QString& caption)
{
    GroupBox box;
    box.frame = new FrameItem(m_panel);
    box.frame->setStrokeColor(FrameOutline);
    box.frame->setFillColor(frameFill(number));
    box.frame->setTop(m_stackHeight);
    if (number > 1)
        box.frame->setTopMargin(BoxGap);
    box.frame->setAlignTop(true);

    box.caption = new LabelItem(box.frame);
    box.caption->setGeometry({CaptionPos, QSizeF(CaptionWidth, LabelItem::DefaultHeight)});
    box.caption->setAlignment(Qt::AlignLeft);
    box.caption->setText(caption);

    box.nextRowTop = FirstRowTop;
    const qreal height = FirstRowTop + members * RowPitch + BoxBottomSpace;
    box.frame->setHeight(height);
    m_stackHeight += float(height + box.frame->topMargin());
    return box;
}

GroupRow DataPanel::addRow(GroupBox& box, const QString& name, const QString& unit)
{
    const qreal h = ValueBoxItem::DefaultHeight;
    const qreal y = box.nextRowTop;
    box.nextRowTop += RowPitch;
    GroupRow row;

    row.value = new ValueBoxItem(box.frame);
    row.value->setGeometry({ValueLeft, y, UnitLeft - ValueLeft - Gap, h});
    row.value->setAlignment(Qt::AlignRight);
    row.value->setDoubleClickHandler([this] {
        if (m_onDoubleClick)
            m_onDoubleClick();
    });

    row.glyph = new GlyphItem(m_images, box.frame);
    row.glyph->setGeometry({ValueLeft - h, y, h, h});
    row.glyph->setImageIndex(ArrowNone);

    row.name = new LabelItem(box.frame);
    // Ends a gap short of the arrow, wherever the arrow was placed.
    row.name->setGeometry(
        {NameLeft, y + LabelOffset, row.glyph->x() - NameLeft - Gap, LabelItem::DefaultHeight});
    row.name->setAlignment(Qt::AlignRight);
    row.name->setText(name);

    row.unit = new LabelItem(box.frame);
    row.unit->setGeometry({UnitLeft, y + LabelOffset, UnitWidth, LabelItem::DefaultHeight});
    row.unit->setAlignment(Qt::AlignLeft);
    row.unit->setText(unit);
    return row;
}

void DataPanel::fit()
{
    m_panel->setHeight(m_stackHeight);
    // From the view's size and the panel's height alone: whatever the panel
    // of the last project made the scroll bars do has no say.
    const Zoom::Fit fit =
        Zoom::fitToView(m_view->viewSize(), m_view->scrollBarWidth(), m_panel->height());
    m_zoom.DatenPanelScale0 = fit.scale;
    m_panel->setWidth(fit.clientWidth / m_zoom.DatenPanelScale0);
    m_panel->setPanelScale(m_zoom.DatenPanelScale0);
    m_zoom.DatenPanelHeight = m_panel->height();
    m_zoom.DatenPanelWidth = m_panel->width();
    // The scroll bars would keep the last project's position: a new panel
    // starts with its first group.
    m_view->scrollToTopLeft();
}

void DataPanel::showValue(ValueBoxItem* value, GlyphItem* glyph, double reading, double trend,
                          const QString& decimalSeparator)
{
    if (!value || !glyph)
        return;
    value->showReading(reading, decimalSeparator);
    const TrendArrow arrow = trendArrow(trend, value->y(), value->height());
    glyph->setImageIndex(arrow.imageIndex);
    if (arrow.imageIndex != ArrowNone) {
        glyph->setTop(arrow.y);
        glyph->setHeight(arrow.height);
    }
}

void DataPanel::pinch(const GestureEventInfo& info)
{
    // The fingers arrive in window coordinates. Their point in the view
    // gives the pinch point on the panel, and the panel is placed so that
    // this point stays under them, however far the view is scrolled.
    const QPointF fingers = m_view->viewport()->mapFrom(m_view->window(), info.Location);
    if (info.Begin) {
        m_zoom.FirstDistance = info.Distance;
        m_zoom.DatenPanelScale = m_panel->scale();
        const QPointF focus =
            Zoom::focusPoint(m_view->contentPoint(fingers), m_panel->pos(), m_zoom.DatenPanelScale);
        m_zoom.DatenPanelPosX = focus.x();
        m_zoom.DatenPanelPosY = focus.y();
    } else if (info.End) {
        // The pinch leaves the panel where its last update put it.
    } else if (m_zoom.FirstDistance > 0) {
        const double s =
            Zoom::pinchScale(info.Distance, m_zoom.FirstDistance, m_zoom.DatenPanelScale);
        zoomTo(s, fingers, {m_zoom.DatenPanelPosX, m_zoom.DatenPanelPosY});
    }
}

void DataPanel::zoomBy(QPointF viewportPos, double factor)
{
    const double current = m_panel->scale();
    const QPointF focus =
        Zoom::focusPoint(m_view->contentPoint(viewportPos), m_panel->pos(), current);
    zoomTo(Zoom::clampScale(current * factor), viewportPos, focus);
}

void DataPanel::resetZoom()
{
    m_panel->setPanelGeometry(m_zoom.DatenPanelScale0,
                              {m_zoom.DatenPanelWidth, m_zoom.DatenPanelHeight}, {0, 0});
    m_view->scrollToTopLeft();
}

ValueBoxItem* DataPanel::rowAt(QPointF viewportPos) const
{
    const QList<QGraphicsItem*> under = m_view->items(viewportPos.toPoint());
    for (QGraphicsItem* item : under) {
        if (item->type() != FrameItem::Type)
            continue;
        const QPointF p = item->mapFromScene(m_view->mapToScene(viewportPos.toPoint()));
        if (p.x() < NameLeft || p.x() >= UnitLeft + UnitWidth)
            return nullptr;
        // A row owns its value box's line and the gap below it.
        const QList<QGraphicsItem*> controls = item->childItems();
        for (QGraphicsItem* control : controls) {
            if (control->type() != ValueBoxItem::Type)
                continue;
            const qreal top = control->y() - (RowPitch - ValueBoxItem::DefaultHeight) / 2;
            if (p.y() >= top && p.y() < top + RowPitch)
                return static_cast<ValueBoxItem*>(control);
        }
        return nullptr;
    }
    return nullptr;
}

void DataPanel::zoomTo(double scale, QPointF viewportPos, QPointF focus)
{
    const QSizeF fitted(m_zoom.DatenPanelWidth, m_zoom.DatenPanelHeight);
    m_view->zoomPanel(scale, Zoom::zoomedSize(scale, fitted, m_view->clientSize().height()), focus,
                      viewportPos);
}
