/*
 * Builds and drives the panel of live readings. build() clears the old controls, resets the scale,
 * stacks one framed box per group with a row per member (name label, trend arrow, value box, unit
 * label) and then fits the panel to the view. Groups in m_groups, and the rows within each group,
 * are numbered from 1, with slot 0 unused. Each row records the channel it shows, and showValues()
 * and setAlarm() use that channel to find it. fit() fills m_zoom with the fit scale and the
 * unscaled fitted size, which pinch(), zoomBy() and resetZoom() start from or return to.
 */
#include "display/datapanel.h"

#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "display/trendarrow.h"
#include "display/zoommath.h"

#include <QLocale>

#include <utility>

namespace {

// Layout of a group box, in layout units relative to the box.
constexpr qreal NameLeft = 24;
// A row's value box spans 228 to 308 (312 minus the 4 gap). Its arrow is one box height wide, just
// left of 228, and its name runs from 24 up to a gap before the arrow.
constexpr qreal ValueLeft = 228;
constexpr qreal UnitLeft = 312;
constexpr qreal UnitWidth = 50;
constexpr qreal Gap = 4;
// Row j's value box stands at 21 + (j - 1) × 28 in its frame: 21, 49, 77 and so on.
constexpr qreal RowPitch = 28;
constexpr qreal FirstRowTop = 21;
// Labels sit 2 lower than the value box of their row.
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

// Deletes the control and nulls the pointer, so a second clear() deletes nothing twice.
template <typename T> void destroyControl(T*& control)
{
    delete std::exchange(control, nullptr);
}

} // namespace

DataPanel::DataPanel(DataScrollView* view, const ImageList* images)
    : m_view(view)
    , m_panel(view->panel())
    , m_images(images)
{}

// The controls go with the panel item's tree, which the view owns.
DataPanel::~DataPanel() = default;

void DataPanel::build(const QList<PanelGroup>& groups)
{
    // Controls left over from a build without clear() would stay on the
    // panel with nothing referring to them.
    clear();
    // Scale 1 and the origin come first, so the frames are laid out in unscaled units.
    beginBuild();
    // Slot 0 stays unused: groups are numbered from 1, and frameFill and the top margin both take
    // that number.
    m_groups.resize(std::size_t(groups.size()) + 1);
    for (int i = 1; i <= int(groups.size()); ++i) {
        const PanelGroup& source = groups.at(i - 1);
        Group& group = m_groups.at(std::size_t(i));
        // Set before addGroup, whose box height depends on the row count.
        group.Anzahl = std::int32_t(source.members.size());
        addGroup(group, i, source.caption);
        for (int j = 1; j <= group.Anzahl; ++j)
            addRow(group, j, FirstRowTop + (j - 1) * RowPitch, source.members.at(j - 1));
    }
    // Runs only after every group has been added, once m_stackHeight holds the whole stack.
    fit();
}

void DataPanel::clear()
{
    for (std::size_t i = 1; i < m_groups.size(); ++i) {
        Group& group = m_groups[i];
        for (std::size_t j = 1; j < group.WertEdit.size(); ++j) {
            destroyControl(group.NameLabel[j]);
            destroyControl(group.EinheitLabel[j]);
            destroyControl(group.WertEdit[j]);
            destroyControl(group.TrendGlyph[j]);
        }
        destroyControl(group.GruppeLabel);
        destroyControl(group.Rahmen);
    }
    // Only the unused slot 0 remains, so the loops over groups run zero times until the next
    // build.
    m_groups.resize(1);
}

void DataPanel::beginBuild()
{
    m_zoom.DatenPanelScale = 1;
    m_zoom.DatenPanelScale0 = 1;
    m_panel->setPanelScale(m_zoom.DatenPanelScale);
    m_panel->setPanelPos({0, 0});
    m_stackHeight = 0;
}

void DataPanel::addGroup(Group& group, int number, const QString& caption)
{
    group.Rahmen = new FrameItem(m_panel);
    FrameItem* frame = group.Rahmen;
    frame->setStrokeColor(FrameOutline);
    frame->setFillColor(frameFill(number));
    // Each frame starts where the stack so far ends; every frame after the first also gets a gap
    // above it.
    frame->setTop(m_stackHeight);
    if (number > 1)
        frame->setTopMargin(BoxGap);
    frame->setAlignTop(true);

    group.GruppeLabel = new LabelItem(frame);
    group.GruppeLabel->setGeometry({CaptionPos, QSizeF(CaptionWidth, LabelItem::DefaultHeight)});
    group.GruppeLabel->setAlignment(Qt::AlignLeft);
    group.GruppeLabel->setText(caption);

    // For three rows: 21 + 3 × 28 + 6 = 111.
    const qreal height = FirstRowTop + group.Anzahl * RowPitch + BoxBottomSpace;
    frame->setHeight(height);
    // The stack grows by the box and its margin, so the next frame starts below this one.
    m_stackHeight += float(height + frame->topMargin());
}

void DataPanel::addRow(Group& group, int member, qreal y, const PanelMember& row)
{
    const qreal h = ValueBoxItem::DefaultHeight;
    const auto j = std::size_t(member);
    FrameItem* frame = group.Rahmen;
    // The channel index this row shows, by which showValues() and setAlarm() find the row.
    group.Kanal.at(j) = row.channel;

    ValueBoxItem* value = new ValueBoxItem(frame);
    group.WertEdit.at(j) = value;
    value->setGeometry({ValueLeft, y, UnitLeft - ValueLeft - Gap, h});
    value->setAlignment(Qt::AlignRight);
    // m_onDoubleClick is looked up at click time, so a handler set after build() still runs.
    value->setDoubleClickHandler([this] {
        if (m_onDoubleClick)
            m_onDoubleClick();
    });

    GlyphItem* glyph = new GlyphItem(m_images, frame);
    group.TrendGlyph.at(j) = glyph;
    // The arrow is a square one box height wide, directly left of the value box.
    glyph->setGeometry({ValueLeft - h, y, h, h});
    glyph->setImageIndex(ArrowNone);

    LabelItem* name = new LabelItem(frame);
    group.NameLabel.at(j) = name;
    // Ends a gap short of the arrow, wherever the arrow was placed.
    name->setGeometry(
        {NameLeft, y + LabelOffset, glyph->x() - NameLeft - Gap, LabelItem::DefaultHeight});
    name->setAlignment(Qt::AlignRight);
    name->setText(row.name);

    LabelItem* unit = new LabelItem(frame);
    group.EinheitLabel.at(j) = unit;
    unit->setGeometry({UnitLeft, y + LabelOffset, UnitWidth, LabelItem::DefaultHeight});
    unit->setAlignment(Qt::AlignLeft);
    unit->setText(row.unit);
}

void DataPanel::fit()
{
    m_panel->setHeight(m_stackHeight);
    // From the view's size and the panel's height alone: whatever the panel
    // of the last project made the scroll bars do has no say.
    const Zoom::Fit fit =
        Zoom::fitToView(m_view->viewSize(), m_view->scrollBarWidth(), m_panel->height());
    m_zoom.DatenPanelScale0 = fit.scale;
    // The width is chosen so that at the fit scale the panel fills the client width: a client
    // width of 600 at scale 1.5 gives 400.
    m_panel->setWidth(fit.clientWidth / m_zoom.DatenPanelScale0);
    m_panel->setPanelScale(m_zoom.DatenPanelScale0);
    // The unscaled fitted size that resetZoom() and zoomTo() refer back to.
    m_zoom.DatenPanelHeight = m_panel->height();
    m_zoom.DatenPanelWidth = m_panel->width();
    // The scroll bars would keep the last project's position: a new panel
    // starts with its first group.
    m_view->scrollToTopLeft();
}

void DataPanel::showValues(std::span<const double> values, std::span<const double> trends)
{
    // Read once per update from the default locale and passed to every box.
    const QString decimalSeparator = QLocale().decimalPoint();
    for (std::size_t i = 1; i < m_groups.size(); ++i) {
        const Group& group = m_groups[i];
        for (std::size_t j = 1; j <= std::size_t(group.Anzahl); ++j) {
            // values and trends are indexed by channel, so both must hold an entry for every
            // channel a row shows.
            const auto k = std::size_t(group.Kanal.at(j));
            showValue(group.WertEdit.at(j), group.TrendGlyph.at(j), values[k], trends[k],
                      decimalSeparator);
        }
    }
    // Each box and arrow has asked for its own repaint where it changed.
}

void DataPanel::setAlarm(int channel, bool on)
{
    for (std::size_t i = 1; i < m_groups.size(); ++i) {
        const Group& group = m_groups[i];
        for (std::size_t j = 1; j <= std::size_t(group.Anzahl); ++j) {
            // Every row showing the channel is set, not only the first, because the loop runs on
            // after a match.
            if (group.Kanal.at(j) == channel && group.WertEdit.at(j))
                group.WertEdit.at(j)->setAlarm(on);
        }
    }
}

void DataPanel::showValue(ValueBoxItem* value, GlyphItem* glyph, double reading, double trend,
                          const QString& decimalSeparator)
{
    if (!value || !glyph)
        return;
    value->showReading(reading, decimalSeparator);
    // trendArrow picks the image and places it from the trend and the box's top and height.
    const TrendArrow arrow = trendArrow(trend, value->y(), value->height());
    glyph->setImageIndex(arrow.imageIndex);
    // With no arrow, the glyph keeps its last top and height.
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
    // At the start, the scale and the finger point in unscaled panel coordinates are kept. Every
    // later update scales from these, not from the previous update.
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
        // Reached only after a Begin with a positive distance. The scale comes from the distance
        // ratio applied to the scale at the start.
        const double s =
            Zoom::pinchScale(info.Distance, m_zoom.FirstDistance, m_zoom.DatenPanelScale);
        zoomTo(s, fingers, {m_zoom.DatenPanelPosX, m_zoom.DatenPanelPosY});
    }
}

void DataPanel::zoomBy(QPointF viewportPos, double factor)
{
    const double current = m_panel->scale();
    // The point under the cursor in unscaled panel coordinates at the current scale; zoomTo keeps
    // it under the cursor.
    const QPointF focus =
        Zoom::focusPoint(m_view->contentPoint(viewportPos), m_panel->pos(), current);
    zoomTo(Zoom::clampScale(current * factor), viewportPos, focus);
}

void DataPanel::resetZoom()
{
    // Back to the fit scale, the fitted unscaled size and the origin, as fit() left them.
    m_panel->setPanelGeometry(m_zoom.DatenPanelScale0,
                              {m_zoom.DatenPanelWidth, m_zoom.DatenPanelHeight}, {0, 0});
    m_view->scrollToTopLeft();
}

PanelPlace DataPanel::memberAt(QPointF viewportPos) const
{
    const ValueBoxItem* row = rowAt(viewportPos);
    if (!row)
        return {};
    // Gives the group and row numbers, both counted from 1, or the default place when the point
    // hits no row.
    for (std::size_t i = 1; i < m_groups.size(); ++i) {
        const Group& group = m_groups[i];
        for (std::size_t j = 1; j <= std::size_t(group.Anzahl); ++j) {
            if (group.WertEdit.at(j) == row)
                return {int(i), int(j)};
        }
    }
    return {};
}

ValueBoxItem* DataPanel::rowAt(QPointF viewportPos) const
{
    const QList<QGraphicsItem*> under = m_view->items(viewportPos.toPoint());
    for (QGraphicsItem* item : under) {
        // Only the first frame among the items under the point decides; a point on no frame gives
        // null.
        if (item->type() != FrameItem::Type)
            continue;
        const QPointF p = item->mapFromScene(m_view->mapToScene(viewportPos.toPoint()));
        // Outside the row's columns, 24 up to 362, there is no row.
        if (p.x() < NameLeft || p.x() >= UnitLeft + UnitWidth)
            return nullptr;
        // A row owns its value box's line and the gap below it.
        const QList<QGraphicsItem*> controls = item->childItems();
        for (QGraphicsItem* control : controls) {
            if (control->type() != ValueBoxItem::Type)
                continue;
            // The band is RowPitch tall and centred on the value box, so the space between two
            // boxes is split between the rows above and below it.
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
    // The zoomed size comes from the scale, the fitted size and the client height. The view then
    // places the panel so that focus lies under viewportPos.
    m_view->zoomPanel(scale, Zoom::zoomedSize(scale, fitted, m_view->clientSize().height()), focus,
                      viewportPos);
}
