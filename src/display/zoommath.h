// The arithmetic of fitting and zooming the data panel. Scales act about the
// panel's top-left corner.
#pragma once

#include <QPointF>
#include <QSizeF>

namespace Zoom {

// The design width of a group box: unit column left edge plus its width.
inline constexpr double FitReferenceWidth = 362;
inline constexpr double MinFitScale = 0.5;
inline constexpr double MaxFitScale = 1;
inline constexpr double MinScale = 0.5;
inline constexpr double MaxScale = 4;

// The scale at which the design width fills `clientWidth`, within 0.5 to 1.
double fitScale(double clientWidth);

// A fitted panel: its scale, and the width of the view that it fills (the
// whole view, or the view less its vertical scroll bar).
struct Fit
{
    double scale;
    double clientWidth;
};

// The fit of a panel `panelHeight` high at scale 1 into a view of
// `viewSize` without scroll bars, whose vertical scroll bar is `barWidth`
// wide. It depends on nothing else, so the same panel in the same view
// always gets the same scale, and the scaled panel always reaches the right
// edge of the view or its scroll bar.
Fit fitToView(QSizeF viewSize, double barWidth, double panelHeight);

// A scaled edge on the 1/64 grid that the view's scroll range follows.
double snapped(double edge);

// Whether content `extent` long gives a view `viewExtent` long a scroll range.
bool overflows(double extent, double viewExtent);

// A pinch's scale: the start scale times the growth of the finger distance, within 0.5 to 4.
double pinchScale(double distance, double firstDistance, double startScale);

// `scale` held within 0.5 to 4.
double clampScale(double scale);

// The panel's unscaled size at `scale`: never lower than the view, never
// narrower than the fitted width.
QSizeF zoomedSize(double scale, QSizeF fitted, double clientHeight);

// The panel position that puts the unscaled panel point `focus` at `location`.
QPointF zoomedPosition(QPointF location, QPointF focus, double scale);

// The unscaled panel point under `location` for a panel at `position` and `scale`.
QPointF focusPoint(QPointF location, QPointF position, double scale);

} // namespace Zoom
