// A touch gesture as the data panel's gesture handler takes it: an
// identifier that tells a pinch from a double tap, the location in window
// coordinates, begin/end flags and, for a pinch, the distance between the
// two fingers.
#pragma once

#include <QPointF>

inline constexpr int GestureZoom = 259;
inline constexpr int GestureDoubleTap = 265;

struct GestureEventInfo
{
    int GestureID = 0;
    QPointF Location;
    bool Begin = false;
    bool End = false;
    bool Inertia = false;
    int Distance = 0;
};
