// The current-values reply: time stamp, values and the trend filter.
#pragma once

#include "common/utcoffset.h"
#include "link/measurementstate.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <bitset>
#include <functional>
#include <optional>
#include <utility>

// What a reply brought besides the state it changed, for the value history.
struct ValuesReplyContent
{
    bool values = false;         // it carried an "aktwerte" array
    std::optional<qint64> utcMs; // its time element, when it gave tdWerte a new value
    // The channels (1..64) this reply gave a finite number; the others keep
    // their old value on the panel (or show an infinity) but have no reading
    // of this reply.
    std::bitset<TableSize> received;
    // The channels this reply gave a number beyond the double range, with
    // the text it was sent as, in channel order. Their value is an infinity.
    QList<std::pair<int, QString>> outOfRange;
};

// Reads the reply text `json` (UTF-8) into `state`: Nabfrage, tdWerte, Wert
// and Trend. Returns the failure message, or nothing on success (also for a
// reply without values or no JSON value at all). Does not show anything and
// does not run the end-of-cycle steps.
// A "tidx" beyond the 32-bit range is held at its ends; elements that would
// belong to channels above 64 are skipped; a time stamp outside the years 1
// to 9999 (after the offset, which counts in whole minutes, the nearest one)
// leaves tdWerte as it was while the values are still read.
// `content`, when given, learns what the reply carried.
std::optional<QString> applyValuesReply(MeasurementState& state, QByteArrayView json,
                                        const UtcOffsetFunction& utcOffset,
                                        ValuesReplyContent* content = nullptr);
