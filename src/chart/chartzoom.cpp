/*
 * Time-window arithmetic for the chart's pinch and pan. zoomWindow and panWindow each work out a
 * new window and pass it to keepInside, which cuts its span to the range's at most and slides it,
 * span unchanged, wholly inside the range.
 */
#include "chart/chartzoom.h"

#include <algorithm>
#include <cmath>

namespace {

// Slides `window` (whose span fits) into `range`.
TimeWindow keepInside(TimeWindow window, TimeWindow range)
{
    const qint64 span = std::min(window.spanMs(), range.spanMs());
    // Example: range {0, 100}, window {90, 120}: span 30, from clamped to 70, result {70, 100}.
    qint64 from = std::clamp(window.fromMs, range.fromMs, range.toMs - span);
    return {from, from + span};
}

} // namespace

TimeWindow zoomWindow(TimeWindow shown, double anchor, double factor, TimeWindow range)
{
    // A factor that is zero, negative, NaN or infinite, or an anchor that is not finite, leaves
    // the span as it was.
    if (!(factor > 0) || !std::isfinite(factor) || !std::isfinite(anchor))
        return keepInside(shown, range);
    anchor = std::clamp(anchor, 0.0, 1.0);
    const qint64 narrowest = std::min(MinZoomSpanMs, range.spanMs());
    const qint64 span = std::clamp(qint64(std::llround(double(shown.spanMs()) / factor)), narrowest,
                                   range.spanMs());
    const double at = double(shown.fromMs) + anchor * double(shown.spanMs());
    // Keeps the time under the anchor at the same fraction: shown {0, 120000}, anchor 0.5, factor
    // 2 gives span 60000, at 60000, from 30000, so {30000, 90000}.
    const qint64 from = qint64(std::llround(at - anchor * double(span)));
    return keepInside({from, from + span}, range);
}

TimeWindow panWindow(TimeWindow shown, double fraction, TimeWindow range)
{
    if (!std::isfinite(fraction))
        return keepInside(shown, range);
    const qint64 by = qint64(std::llround(fraction * double(shown.spanMs())));
    return keepInside({shown.fromMs + by, shown.toMs + by}, range);
}
