#include "link/trendfilter.h"

#include "link/valuesreply.h"

#include <cmath>

namespace {

// One reading moves the trend by at most this much, so a single jump (a
// sensor plugged in, a wild value) does not dominate the arrow for long.
constexpr long double MaxDelta = 5;
// Share of the previous trend kept at each reading: the trend is a
// decaying sum of the recent changes.
constexpr long double TrendKept = 0.6L;

void storeValue(MeasurementState& state, std::size_t k, double v)
{
    if (state.Nabfrage > 1) {
        long double delta = static_cast<long double>(v) - state.Wert.at(k);
        if (delta > MaxDelta || std::isnan(delta))
            delta = MaxDelta;
        if (delta < -MaxDelta)
            delta = -MaxDelta;
        const auto roundedDelta = static_cast<double>(delta);
        state.Trend.at(k) = static_cast<double>(state.Trend.at(k) * TrendKept + roundedDelta);
    }
    state.Wert.at(k) = v;
}

} // namespace

void applyReadings(MeasurementState& state, const ValueReadings& readings)
{
    if (!readings.values)
        return;
    ++state.Nabfrage;
    if (readings.tdWerte)
        state.tdWerte = *readings.tdWerte;
    for (std::size_t k = 1; k < readings.Wert.size(); ++k) {
        if (const std::optional<double>& v = readings.Wert.at(k))
            storeValue(state, k, *v);
    }
}
