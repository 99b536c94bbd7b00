// The time axis of the chart under a pinch and a pan: which part of the
// picked range is shown. Plain arithmetic, apart from the widgets.
#pragma once

#include <QtGlobal>

struct TimeWindow
{
    qint64 fromMs = 0;
    qint64 toMs = 0;

    qint64 spanMs() const { return toMs - fromMs; }
    friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

// A pinch never shows less than this: a few readings of a device polled
// every 2 seconds.
inline constexpr qint64 MinZoomSpanMs = 60'000;

// `shown` narrowed by `factor` (above 1: the fingers moved apart) about the
// time at `anchor`, a fraction of the plot's width (0: its left edge), which
// stays where it was. The result lies inside `range`, is never narrower than
// MinZoomSpanMs (or `range`, if that is narrower) and never wider than
// `range`.
TimeWindow zoomWindow(TimeWindow shown, double anchor, double factor, TimeWindow range);

// `shown` moved by `fraction` of its own span (positive: to later times, as
// when the finger moves left), kept inside `range` with its span.
TimeWindow panWindow(TimeWindow shown, double fraction, TimeWindow range);
