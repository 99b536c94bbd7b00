// The project description reply: header texts, channel table and display groups.
#pragma once

#include "link/measurementstate.h"

#include <QByteArrayView>

#include <optional>

// Reads the reply text `json` (UTF-8) into `state` (steps up to the
// grouping). Returns the failure message, or nothing when the project is
// valid (ProjektGueltig set). `body` is the same reply text as the program
// holds it, quoted in the "Verbindungsfehler:" message.
std::optional<QString> applyProjectReply(MeasurementState& state, QByteArrayView json,
                                         const QString& body);
