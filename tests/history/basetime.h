// The instant the history tests count their readings from.
#pragma once

#include <QtGlobal>

inline constexpr qint64 T0 = 1'700'000'000'000; // 14.11.2023 22:13:20 UTC
