#include "display/zoommath.h"

#include <algorithm>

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
