// A project reply from the bytes on the wire to the channel table and the
// display groups, as the window reads it after a project request.
#include "fuzzcheck.h"

#include "link/channelgroups.h"
#include "link/measurementstate.h"
#include "link/projectreply.h"

#include <exception>
#include <memory>
#include <variant>

namespace {

// Whatever the reply, the groups must point into the channel table the
// display is built from, and every channel with a caption belongs to the
// group of that caption.
void checkGroups(const MeasurementState& state)
{
    FUZZ_CHECK(state.Ndisp >= 0 && state.Ndisp <= MaxKanal);
    int members = 0;
    for (int k = 1; k <= state.Ndisp; ++k) {
        const TDispRec& group = state.Disp[k];
        FUZZ_CHECK(group.Anzahl >= 1 && group.Anzahl <= MaxKanal);
        members += group.Anzahl;
        const QString& caption = state.Gruppe[group.Kanal[1]];
        FUZZ_CHECK(!caption.isEmpty());
        for (int m = 1; m <= group.Anzahl; ++m) {
            const int channel = group.Kanal[m];
            FUZZ_CHECK(channel >= 1 && channel <= MaxKanal);
            FUZZ_CHECK(m == 1 || channel > group.Kanal[m - 1]);
            FUZZ_CHECK(state.Gruppe[channel] == caption);
        }
        for (int other = 1; other < k; ++other)
            FUZZ_CHECK(state.Gruppe[state.Disp[other].Kanal[1]] != caption);
    }
    FUZZ_CHECK(members <= MaxKanal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json = fuzzReplyBody(data, size);

    // The state is far too large for the stack of an instrumented build.
    auto state = std::make_unique<MeasurementState>();
    try {
        const ProjectReplyResult reply = parseProjectReply(json);
        if (const auto* failure = std::get_if<ProjectReplyFailure>(&reply)) {
            FUZZ_CHECK(!failure->message.isEmpty());
            if (const auto& read = failure->readSoFar) {
                FUZZ_CHECK(read->Name.size() <= MaxKanal);
                FUZZ_CHECK(read->Einheit.size() <= read->Name.size());
                FUZZ_CHECK(read->Gruppe.size() <= read->Einheit.size());
                storeProjectDescription(*state, *read);
            }
        } else {
            const auto& description = std::get<ProjectDescription>(reply);
            FUZZ_CHECK(description.Name.size() <= MaxKanal);
            FUZZ_CHECK(description.Einheit.size() == description.Name.size());
            FUZZ_CHECK(description.Gruppe.size() == description.Name.size());
            storeProjectDescription(*state, description);
            storeGroups(*state, groupChannels(description));
            checkGroups(*state);
        }
    } catch (const std::exception&) {
        // The window logs an exception from the reply like any other failure.
    }
    return 0;
}
