// Which trend arrow a row shows, and where, from the channel's smoothed change.
#pragma once

inline constexpr int ArrowNone = -1;
inline constexpr int ArrowUp = 0;   // Pfeil24Up
inline constexpr int ArrowDown = 1; // Pfeil24Down

struct TrendArrow
{
    int imageIndex = ArrowNone;
    // Only meaningful with an image: the arrow box keeps its old place otherwise.
    double y = 0;
    double height = 0;
};

// The arrow for `trend` beside a value box at `boxY` with height `boxHeight`:
// rising from 0.1 on, falling from -0.1 down, none in between; its height is
// the box height times |trend| capped at 1, centred on the box.
TrendArrow trendArrow(double trend, double boxY, double boxHeight);
