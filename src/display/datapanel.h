// The data panel as the window works it: the boxes of the display groups on
// the panel item DatenPanel, and the panel's geometry in the view DatenScroll:
// the fit into the view, zoom steps about a point of the view (pinches, Ctrl +
// wheel, touchpad pinches) and the reset to the fit. The zoom fields it keeps
// are the window's (ZoomState); the window decides whether an event counts
// (which screen, whether there are groups) and hands it on.
#pragma once

#include "common/zoomstate.h"
#include "display/gestureevent.h"

#include <QPointF>
#include <QString>

#include <functional>

class DataPanelItem;
class DataScrollView;
class FrameItem;
class GlyphItem;
class ImageList;
class LabelItem;
class ValueBoxItem;

// The controls of a group's box, and where its next member row goes.
struct GroupBox
{
    FrameItem* frame = nullptr;
    LabelItem* caption = nullptr;
    qreal nextRowTop = 0;
};

// The controls of a member row.
struct GroupRow
{
    ValueBoxItem* value = nullptr;
    GlyphItem* glyph = nullptr;
    LabelItem* name = nullptr;
    LabelItem* unit = nullptr;
};

class DataPanel
{
public:
    // `view` shows the panel, `zoom` is the window's zoom state and `images`
    // holds the trend arrows; all three outlive the data panel.
    DataPanel(DataScrollView* view, ZoomState& zoom, const ImageList* images);

    // Called by a double click on a value box.
    void setDoubleClickHandler(std::function<void()> handler)
    {
        m_onDoubleClick = std::move(handler);
    }

    // A build: beginBuild, then each group in order with its member rows,
    // then fit. The controls belong to the panel; the caller keeps the
    // references and deletes them before the next build.
    //
    // The panel at scale 1 at the origin, with no boxes counted yet.
    void beginBuild();
    // The box of group `number` (from 1), high enough for `members` rows,
    // below the boxes added before it.
    GroupBox addGroup(int number, int members, const QString& caption);
    // The next member row of `box`.
    GroupRow addRow(GroupBox& box, const QString& name, const QString& unit);
    // Ends a build: the panel as high as its boxes, at the scale that fits
    // it into the view. That scale and the panel's unscaled size are the
    // target of every reset. They follow from the view's size and the
    // panel's height alone, whatever the panel was before; the view shows
    // the panel from its top-left corner, wherever the last one was scrolled.
    void fit();

    // A row's value with two decimals and the trend arrow beside it. Rows
    // without controls are left alone. Only what changes on the screen is
    // repainted, and only where the view shows it: the value box whose text
    // changed, the arrow whose image or box changed.
    static void showValue(ValueBoxItem* value, GlyphItem* glyph, double reading, double trend,
                          const QString& decimalSeparator);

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

    // The member row under the viewport point `viewportPos`, named by its
    // value box: the strip of the row from the name to the unit. Null
    // outside every row (captions, gaps between boxes, the panel's margin).
    ValueBoxItem* rowAt(QPointF viewportPos) const;

private:
    // One geometry update: `scale`, the size that goes with it, and the
    // unscaled panel point `focus` at `viewportPos`.
    void zoomTo(double scale, QPointF viewportPos, QPointF focus);

    DataScrollView* m_view;
    DataPanelItem* m_panel;
    ZoomState& m_zoom;
    const ImageList* m_images;
    std::function<void()> m_onDoubleClick;
    // The boxes' heights added up in single precision, as the panel and the
    // boxes hold them, so the stack ends where the panel does.
    float m_stackHeight = 0;
};
