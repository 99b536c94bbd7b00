/*
 * Chooses the up or down arrow for a trend beyond ±0.1, sized by |trend| capped at 1.
 */
#include "display/trendarrow.h"

#include <cmath>

namespace {
constexpr double Threshold = 0.1;
}

TrendArrow trendArrow(double trend, double boxY, double boxHeight)
{
    TrendArrow arrow;
    if (trend >= Threshold)
        arrow.imageIndex = ArrowUp;
    else if (trend > -Threshold)
        return arrow;
    else
        arrow.imageIndex = ArrowDown;

    const double magnitude = std::fabs(trend);
    const double strength = magnitude <= 1 ? magnitude : 1;
    arrow.height = boxHeight * strength;
    // For example, trend 0.4 beside a box at y 100 that is 20 high gives height 8 at y 106.
    arrow.y = boxY + (boxHeight - arrow.height) * 0.5;
    return arrow;
}
