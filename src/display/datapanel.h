// The data panel as the window works it: the boxes of the display groups on
// the panel item DatenPanel, and the panel's geometry in the view DatenScroll:
// the fit into the view, zoom steps about a point of the view (pinches, Ctrl +
// wheel, touchpad pinches) and the reset to the fit. The panel owns the
// controls of its boxes and the zoom state; the window hands it the groups
// and the readings, and decides whether an event counts (which screen,
// whether there are groups).
#pragma once

#include "common/zoomstate.h"
#include "display/gestureevent.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class DataPanelItem;
class DataScrollView;
class FrameItem;
class GlyphItem;
class ImageList;
class LabelItem;
class ValueBoxItem;

// A member row as the build needs it: the channel whose reading it shows,
// with the channel's name and unit.
struct PanelMember
{
    int channel = 0;
    QString name;
    QString unit;
};

// A display group as the build needs it: its caption and member rows.
struct PanelGroup
{
    QString caption;
    QList<PanelMember> members;
};

// A member row of the panel: group and member, both from 1. Zero for none.
struct PanelPlace
{
    int group = 0;
    int member = 0;
    explicit operator bool() const { return group > 0; }
};

class DataPanel
{
public:
    // Group and member tables are indexed from 1; element 0 is never used.
    static constexpr int TableSize = 65;

    // The controls of a group's box. They belong to the panel's item tree;
    // clear() destroys them and nulls the references.
    struct Group
    {
        std::int32_t Anzahl = 0;
        // The channel of each member row, whose reading it shows.
        std::array<std::int32_t, TableSize> Kanal{};
        std::array<ValueBoxItem*, TableSize> WertEdit{};
        std::array<GlyphItem*, TableSize> TrendGlyph{};
        std::array<LabelItem*, TableSize> NameLabel{};
        std::array<LabelItem*, TableSize> EinheitLabel{};
        FrameItem* Rahmen = nullptr;
        LabelItem* GruppeLabel = nullptr;
    };

    // `view` shows the panel and `images` holds the trend arrows; both
    // outlive the data panel.
    DataPanel(DataScrollView* view, const ImageList* images);
    ~DataPanel();
    DataPanel(const DataPanel&) = delete;
    DataPanel& operator=(const DataPanel&) = delete;

    // Called by a double click on a value box.
    void setDoubleClickHandler(std::function<void()> handler)
    {
        m_onDoubleClick = std::move(handler);
    }

    // The boxes of `groups`, numbered from 1 in this order, in place of the
    // last build's; then the panel as high as its boxes, at the scale that
    // fits it into the view. That scale and the panel's unscaled size are
    // the target of every reset. They follow from the view's size and the
    // panel's height alone, whatever the panel was before; the view shows
    // the panel from its top-left corner, wherever the last one was scrolled.
    void build(const QList<PanelGroup>& groups);
    // Destroys the controls of every box; the panel keeps its geometry.
    void clear();

    // Every member row's reading with two decimals and the trend arrow
    // beside it, from the channel tables `values` and `trends` (indexed by
    // channel number). Only what changes on the screen is repainted, and
    // only where the view shows it: the value box whose text changed, the
    // arrow whose image or box changed.
    void showValues(std::span<const double> values, std::span<const double> trends);

    // The alarm look on every value box that shows `channel`; a build
    // starts without it.
    void setAlarm(int channel, bool on);

    // The boxes built, and the controls of box `number` (1 to groupCount()).
    int groupCount() const { return int(m_groups.size()) - 1; }
    const Group& group(int number) const { return m_groups.at(std::size_t(number)); }

    // The member row under the viewport point `viewportPos`: the strip of
    // the row from the name to the unit. None outside every row (captions,
    // gaps between boxes, the panel's margin).
    PanelPlace memberAt(QPointF viewportPos) const;

    // What the fit left for every reset, and where the running pinch began.
    const ZoomState& zoom() const { return m_zoom; }

    // A zoom gesture, located in the coordinates of the view's window. Its
    // begin keeps the finger distance, the scale and the panel point under
    // the fingers; every update after it scales the panel by the growth of
    // the distance and puts that point back under the fingers.
    void pinch(const GestureEventInfo& info);
    // Zooms by `factor` about the viewport point `viewportPos`, within the
    // pinch's limits.
    void zoomBy(QPointF viewportPos, double factor);
    // Back to the fitted view, shown from the panel's top-left corner.
    void resetZoom();

private:
    void beginBuild();
    void addGroup(Group& group, int number, const QString& caption);
    void addRow(Group& group, int member, qreal top, const PanelMember& row);
    void fit();
    // One row's reading and arrow.
    static void showValue(ValueBoxItem* value, GlyphItem* glyph, double reading, double trend,
                          const QString& decimalSeparator);
    ValueBoxItem* rowAt(QPointF viewportPos) const;
    // One geometry update: `scale`, the size that goes with it, and the
    // unscaled panel point `focus` at `viewportPos`.
    void zoomTo(double scale, QPointF viewportPos, QPointF focus);

    DataScrollView* m_view;
    DataPanelItem* m_panel;
    ZoomState m_zoom;
    const ImageList* m_images;
    std::function<void()> m_onDoubleClick;
    // Element 0 unused; groups 1 to groupCount().
    std::vector<Group> m_groups{1};
    // The boxes' heights added up in single precision, as the panel and the
    // boxes hold them, so the stack ends where the panel does.
    float m_stackHeight = 0;
};
