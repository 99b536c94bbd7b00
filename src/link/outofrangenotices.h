// The reply log's word on channels that send a number beyond the double
// range: their box shows an infinity and nothing is recorded for them, so
// the user learns why, once, not again on every poll while the channel goes
// on sending such a number.
#pragma once

#include "link/measurementstate.h"
#include "link/valuesreply.h"

#include <QStringList>

// The notices for the channels on the panel that `content` gave a number
// beyond the double range and that have not been told of since they last
// sent a finite number; with the first values reply after a project request
// (Nabfrage 1) every channel is told of afresh. Keeps what was told in
// `state.outOfRangeTold`.
QStringList outOfRangeNotices(MeasurementState& state, const ValueReadings& content);
