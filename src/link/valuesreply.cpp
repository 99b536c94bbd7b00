#include "link/valuesreply.h"

#include "common/failuremessages.h"
#include "link/numberreader.h"
#include "link/replyjson.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<long double>::is_iec559,
              "rounding from extended precision to double relies on IEEE arithmetic");

namespace {

constexpr long double SecondsPerDay = 86400;
constexpr long double MinutesPerDay = 1440;

// Nearest integer, halves to the even neighbour. Values beyond the 32-bit
// range are held at its ends: the time element and every value then lie
// outside the elements read.
std::int32_t roundedIndex(long double number)
{
    if (std::isnan(number))
        return 0;
    constexpr long double Min = std::numeric_limits<std::int32_t>::min();
    constexpr long double Max = std::numeric_limits<std::int32_t>::max();
    const long double rounded = std::nearbyintl(number);
    if (rounded <= Min)
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= Max)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

bool inYears1To9999(long double day)
{
    return day >= FirstDay && day < EndDay;
}

// UnixEpochDay, added in the two steps loggers take: one step would round
// some time stamps differently in the last place.
constexpr long double EpochStepUp = 29280;
constexpr long double EpochStepDown = 3711;
static_assert(EpochStepUp - EpochStepDown == UnixEpochDay);

// The local date-time of a time stamp in UTC seconds, or nothing when it does
// not fall into the years 1 to 9999 (infinities included).
std::optional<TDateTime> localDateTime(long double seconds, const UtcOffsetFunction& utcOffset)
{
    const long double day = seconds / SecondsPerDay + EpochStepUp - EpochStepDown;
    if (!inYears1To9999(day))
        return std::nullopt;
    const auto utcDay = static_cast<TDateTime>(day);
    const auto instant = static_cast<qint64>(std::floor(seconds));
    // Historical zone offsets can carry seconds; the nearest whole minute counts.
    const long offsetMinutes = std::lround((utcOffset ? utcOffset(instant) : 0) / 60.0);
    const auto local = static_cast<TDateTime>(utcDay + offsetMinutes / MinutesPerDay);
    if (!inYears1To9999(utcDay) || !inYears1To9999(local))
        return std::nullopt;
    return local;
}

} // namespace

ValuesReplyResult parseValuesReply(QByteArrayView utf8, const UtcOffsetFunction& utcOffset)
{
    ValuesReplyResult result;
    ValueReadings& readings = result.readings;
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (!parseReply(parser, utf8, value))
        return result;

    const std::int32_t tidx = roundedIndex(readNumber(JsonString(value, "tidx")));

    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        result.failure = FailureMessages::typeError();
        return result;
    }
    simdjson::dom::element member;
    if (object.at_key("aktwerte").get(member) != simdjson::SUCCESS)
        return result;
    simdjson::dom::array elements;
    if (member.get_array().get(elements) != simdjson::SUCCESS) {
        result.failure = FailureMessages::typeError();
        return result;
    }

    readings.values = true;
    // An error on one element leaves those before it read, and they count.
    try {
        // Index and channel in 64 bits: a tidx near the 32-bit ends must not overflow.
        std::int64_t i = 0;
        for (const simdjson::dom::element element : elements) {
            if (i >= MaxKanal)
                break;
            if (i == tidx) {
                const long double seconds = jsonValueNumber(element);
                if (const auto local = localDateTime(seconds, utcOffset)) {
                    readings.tdWerte = *local;
                    readings.utcMs = std::llround(seconds * 1000);
                }
            } else if (i > tidx) {
                // With tidx at -2 or below the last elements would reach past channel 64.
                const std::int64_t k = i - tidx;
                if (k <= MaxKanal) {
                    const auto v = static_cast<double>(jsonValueNumber(element));
                    readings.Wert.at(std::size_t(k)) = v;
                    if (std::isfinite(v))
                        readings.received.set(std::size_t(k));
                    else
                        readings.outOfRange.append({int(k), jsonValueText(element).trimmed()});
                }
            }
            ++i;
        }
    } catch (const std::exception& e) {
        result.failure = QString::fromLocal8Bit(e.what());
    }
    return result;
}
