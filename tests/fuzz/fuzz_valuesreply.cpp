// A values reply from the bytes on the wire to the time stamp, the values
// and the trends, read twice so the trend filter runs as well.
#include "fuzzcheck.h"

#include "link/measurementstate.h"
#include "link/trendfilter.h"
#include "link/valuesreply.h"

#include <cmath>
#include <exception>
#include <memory>

namespace {

// A zone offset with seconds in it, as historical zones have.
int fixedUtcOffset(qint64)
{
    return 5400 + 37;
}

// Each step adds at most 5 to 0.6 times the trend before, so no reply can
// push a trend beyond 5 / (1 - 0.6).
constexpr double TrendBound = 12.5;

void checkState(const MeasurementState& state)
{
    FUZZ_CHECK(state.tdWerte == 0.0 || (state.tdWerte >= FirstDay && state.tdWerte < EndDay));
    for (int k = 1; k <= MaxKanal; ++k)
        FUZZ_CHECK(std::abs(state.Trend[k]) <= TrendBound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json = fuzzReplyBody(data, size);

    auto state = std::make_unique<MeasurementState>();
    try {
        for (int poll = 0; poll < 2; ++poll) {
            const ValuesReplyResult reply = parseValuesReply(json, fixedUtcOffset);
            FUZZ_CHECK(!reply.failure || !reply.failure->isEmpty());
            applyReadings(*state, reply.readings);
            checkState(*state);
        }
    } catch (const std::exception&) {
        // The window logs an exception from the reply like any other failure.
    }
    return 0;
}
