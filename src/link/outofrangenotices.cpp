/*
 * Decides which channels the reply log tells about because their number lies beyond the double
 * range. The told set is emptied on the first values reply after a project request. It then loses
 * every channel marked in the reply's received set. Each out-of-range channel that sits in some
 * display group and is not yet marked gets one notice and is marked.
 */
#include "link/outofrangenotices.h"

#include "link/linkmessages.h"

using namespace Qt::StringLiterals;

namespace {

// A literal of hundreds of digits would fill the log line.
constexpr qsizetype ShownLiteral = 32;

// Scans groups 1..Ndisp and their members 1..Anzahl; a channel that is in no group gives false, so
// it gets no notice.
bool onPanel(const MeasurementState& state, int channel)
{
    for (int i = 1; i <= state.Ndisp; ++i) {
        const TDispRec& group = state.Disp.at(std::size_t(i));
        for (int j = 1; j <= group.Anzahl; ++j) {
            if (group.Kanal.at(std::size_t(j)) == channel)
                return true;
        }
    }
    return false;
}

QString shownLiteral(const QString& literal)
{
    if (literal.size() <= ShownLiteral)
        return literal;
    // A 40-character literal, for example, shows its first 32 characters, an ellipsis and "(40
    // Zeichen)".
    return literal.left(ShownLiteral) + u"… (%1 Zeichen)"_s.arg(literal.size());
}

} // namespace

QStringList outOfRangeNotices(MeasurementState& state, const ValueReadings& content)
{
    if (state.Nabfrage == 1)
        state.outOfRangeTold.reset();
    state.outOfRangeTold &= ~content.received;

    QStringList notices;
    for (const auto& [channel, literal] : content.outOfRange) {
        const auto k = std::size_t(channel);
        if (state.outOfRangeTold.test(k) || !onPanel(state, channel))
            continue;
        state.outOfRangeTold.set(k);
        const QString& name = state.Name.at(k);
        notices << LinkMessages::numberOutOfRange(LinkMessages::channelNamed(channel, name),
                                                  shownLiteral(literal));
    }
    return notices;
}
