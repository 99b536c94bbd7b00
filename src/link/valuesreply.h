// The current-values reply: time stamp and values.
#pragma once

#include "common/datetime.h"
#include "common/utcoffset.h"
#include "link/measurementstate.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <bitset>
#include <functional>
#include <optional>
#include <utility>

// What a values reply carried.
struct ValueReadings
{
    bool values = false; // it carried an "aktwerte" array
    // Its time element in local time, when it gave one inside the years 1 to 9999.
    std::optional<TDateTime> tdWerte;
    std::optional<qint64> utcMs; // the same instant in UTC, for the value history
    // The value of each channel (1..64) that had an element.
    std::array<std::optional<double>, TableSize> Wert;
    // The channels this reply gave a finite number; the others keep their old
    // value on the panel (or show an infinity) but have no reading of this
    // reply.
    std::bitset<TableSize> received;
    // The channels this reply gave a number beyond the double range, with
    // the text it was sent as, in channel order. Their value is an infinity.
    QList<std::pair<int, QString>> outOfRange;
};

struct ValuesReplyResult
{
    // What was read; when the reply failed part-way, what was read before
    // the failing element, which counts as stored.
    ValueReadings readings;
    std::optional<QString> failure;
};

// Reads the reply body (UTF-8). A body without a JSON value, or an object
// without "aktwerte", carries no values and is no failure.
// A "tidx" beyond the 32-bit range is held at its ends; elements that would
// belong to channels above 64 are skipped; a time stamp outside the years 1
// to 9999 (after the offset, which counts in whole minutes, the nearest one)
// gives no time stamp while the values are still read.
ValuesReplyResult parseValuesReply(QByteArrayView utf8, const UtcOffsetFunction& utcOffset);
