#include "display/zoommath.h"

#include <algorithm>
#include <cmath>

namespace Zoom {

double fitScale(double clientWidth)
{
    double s = clientWidth / FitReferenceWidth;
    if (s < MinFitScale)
        s = MinFitScale;
    if (s > MaxFitScale)
        s = MaxFitScale;
    return s;
}

double snapped(double edge)
{
    return std::round(edge * 64) / 64;
}

bool overflows(double extent, double viewExtent)
{
    // The view scrolls by whole pixels and rounds its range: content that
    // overhangs it by less than half a pixel gets no range and no scroll bar.
    return snapped(extent) - viewExtent >= 0.5;
}

Fit fitToView(QSizeF viewSize, double barWidth, double panelHeight)
{
    // The panel holds its height and scale in single precision; its drawn
    // height is their product.
    const auto drawnHeight = [panelHeight](double scale) {
        return double(float(panelHeight)) * double(float(scale));
    };
    const double wide = fitScale(viewSize.width());
    if (drawnHeight(wide) <= viewSize.height())
        return {wide, viewSize.width()};
    const double narrow = fitScale(viewSize.width() - barWidth);
    if (overflows(drawnHeight(narrow), viewSize.height()))
        return {narrow, viewSize.width() - barWidth};
    // Too high for the whole width, too low beside the bar for the bar to
    // show: at the narrower scale the bar's width would stay empty. At the
    // scale where the panel is as high as the view it needs no bar and
    // fills the whole width.
    float scale = float(viewSize.height() / panelHeight);
    while (drawnHeight(scale) > viewSize.height())
        scale = std::nextafter(scale, 0.0F);
    return {std::max(double(scale), MinFitScale), viewSize.width()};
}

double clampScale(double scale)
{
    if (scale > MaxScale)
        scale = MaxScale;
    if (scale < MinScale)
        scale = MinScale;
    return scale;
}

double pinchScale(double distance, double firstDistance, double startScale)
{
    return clampScale(distance / firstDistance * startScale);
}

QSizeF zoomedSize(double scale, QSizeF fitted, double clientHeight)
{
    return {std::max(fitted.width(), fitted.width() * scale),
            std::max(clientHeight, fitted.height() * scale)};
}

QPointF zoomedPosition(QPointF location, QPointF focus, double scale)
{
    return {location.x() - scale * focus.x(), location.y() - scale * focus.y()};
}

QPointF focusPoint(QPointF location, QPointF position, double scale)
{
    return {(location.x() - position.x()) / scale, (location.y() - position.y()) / scale};
}

} // namespace Zoom
