// The project description reply: header texts, channel table and display groups.
#pragma once

#include "link/measurementstate.h"

#include <simdjson.h>

#include <optional>

// Reads the reply into `state` (steps up to the grouping). Returns the
// failure message, or nothing when the project is valid (ProjektGueltig set).
// `body` is the reply text, quoted in the "Verbindungsfehler:" message.
std::optional<QString> applyProjectReply(MeasurementState& state,
                                         std::optional<simdjson::dom::element> value,
                                         const QString& body);
