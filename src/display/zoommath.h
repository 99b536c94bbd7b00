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
