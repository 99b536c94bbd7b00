// The readings of a values reply taken into the measurement state, with the
// smoothed change of every value.
#pragma once

#include "link/measurementstate.h"

struct ValueReadings;

// Nabfrage, tdWerte, Wert and Trend from `readings`; nothing when they carry
// no values. Trend moves from the second reply with values after a project
// request on.
void applyReadings(MeasurementState& state, const ValueReadings& readings);
