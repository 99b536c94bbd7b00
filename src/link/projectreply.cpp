/*
 * Turns a project reply into a ProjectDescription, or into a failure that carries what was read so
 * far, and copies a description into the measurement state. Parsing first reads the three header
 * strings. It then checks that name, einheit and gruppe are arrays or absent, and walks the arrays
 * in step for at most MaxKanal channels. A failure's partial description lets the session store
 * the header and the channels read before the error.
 */
#include "link/projectreply.h"

#include "common/failuremessages.h"
#include "link/replyjson.h"

#include <simdjson.h>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A member that must be an array when present.
enum class Member { Absent, Array, OtherKind };

// Gives Absent when the key cannot be looked up and OtherKind when the member is present but not
// an array; `array` is meaningful only when the result is Array.
Member lookUpArray(simdjson::dom::object object, std::string_view name, simdjson::dom::array& array)
{
    simdjson::dom::element element;
    if (object.at_key(name).get(element) != simdjson::SUCCESS)
        return Member::Absent;
    if (element.get_array().get(array) != simdjson::SUCCESS)
        return Member::OtherKind;
    return Member::Array;
}

// Walks an array alongside the names; gives nothing once it is used up.
class ArrayCursor
{
public:
    explicit ArrayCursor(simdjson::dom::array array)
        : m_at(array.begin())
        , m_end(array.end())
    {}

    // Converts the current element to text and advances; past the end it gives nothing rather than
    // reading further.
    std::optional<QString> nextText()
    {
        if (!(m_at != m_end))
            return std::nullopt;
        const QString text = jsonValueText(*m_at);
        ++m_at;
        return text;
    }

private:
    simdjson::dom::array::iterator m_at;
    simdjson::dom::array::iterator m_end;
};

ProjectReplyFailure connectionFailure(QByteArrayView utf8,
                                      std::optional<ProjectDescription> readSoFar = std::nullopt)
{
    // The message is the connection-error text, a CRLF and the whole reply decoded as UTF-8, so
    // the log shows what arrived.
    return {FailureMessages::connectionError() + u"\r\n"_s + QString::fromUtf8(utf8),
            std::move(readSoFar)};
}

} // namespace

ProjectReplyResult parseProjectReply(QByteArrayView utf8)
{
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    // Text that holds no JSON value fails here, before any field is read, and carries no partial
    // description.
    if (!parseReply(parser, utf8, value))
        return connectionFailure(utf8);

    ProjectDescription description;
    // Read before the object check, so every failure returned from here on carries these header
    // texts.
    description.Geraet = JsonString(value, "geraet");
    description.Messung = JsonString(value, "messung");
    description.Projekt = JsonString(value, "projekt");
    const auto failure = [&description](const QString& message) {
        return ProjectReplyFailure{message, description};
    };

    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return failure(FailureMessages::typeError());

    // All kinds are checked before any channel is read.
    simdjson::dom::array names;
    simdjson::dom::array units;
    simdjson::dom::array groups;
    const Member nameMember = lookUpArray(object, "name", names);
    const Member unitMember = lookUpArray(object, "einheit", units);
    const Member groupMember = lookUpArray(object, "gruppe", groups);
    if (nameMember == Member::OtherKind || unitMember == Member::OtherKind ||
        groupMember == Member::OtherKind)
        return failure(FailureMessages::typeError());
    // A missing name or einheit array counts as a connection failure, not a type error; the header
    // texts travel with it.
    if (nameMember == Member::Absent || unitMember == Member::Absent)
        return connectionFailure(utf8, description);

    // The name array alone fixes the channel count, capped at 64: 70 names give 64 channels.
    // Surplus units or groups are ignored, while a shorter einheit or gruppe array stops reading
    // with a range error at the first channel it lacks.
    const int n = static_cast<int>(std::min<std::size_t>(names.size(), MaxKanal));
    ArrayCursor nameCursor(names);
    ArrayCursor unitCursor(units);
    std::optional<ArrayCursor> groupCursor;
    if (groupMember == Member::Array)
        groupCursor.emplace(groups);
    bool anyCaption = false;
    // An error on one channel leaves those before it read, and they count.
    try {
        for (int j = 1; j <= n; ++j) {
            // Since n never exceeds the name count, this cursor cannot run out inside the loop.
            description.Name.append(nameCursor.nextText().value_or(QString()));

            const std::optional<QString> unit = unitCursor.nextText();
            if (!unit)
                return failure(FailureMessages::rangeError());
            description.Einheit.append(*unit);

            if (groupCursor) {
                const std::optional<QString> group = groupCursor->nextText();
                if (!group)
                    return failure(FailureMessages::rangeError());
                // Only the part before the first ";" is the caption.
                description.Gruppe.append(group->section(u';', 0, 0));
            } else {
                // Without a gruppe array, each channel's caption is its unit.
                description.Gruppe.append(*unit);
            }
            anyCaption = anyCaption || !description.Gruppe.constLast().isEmpty();
        }
    } catch (const std::exception& e) {
        return failure(QString::fromLocal8Bit(e.what()));
    }

    // When every caption is empty, for example when each group entry starts with ";", the units
    // serve as captions for all channels.
    if (!anyCaption)
        description.Gruppe = description.Einheit;
    return description;
}

void storeProjectDescription(MeasurementState& state, const ProjectDescription& description)
{
    state.Geraet = description.Geraet;
    state.Messung = description.Messung;
    state.Projekt = description.Projekt;
    const auto store = [](std::array<QString, TableSize>& table, const QStringList& texts) {
        // Copies list entries into slots 1..64 only; slots beyond the list's length keep what they
        // held.
        for (qsizetype i = 0; i < texts.size() && i < MaxKanal; ++i)
            table.at(std::size_t(i + 1)) = texts.at(i);
    };
    store(state.Name, description.Name);
    store(state.Einheit, description.Einheit);
    store(state.Gruppe, description.Gruppe);
    // Trends are zeroed for as many channels as there are captions, which is the channel count
    // this description covers.
    for (qsizetype i = 0; i < description.Gruppe.size() && i < MaxKanal; ++i)
        state.Trend.at(std::size_t(i + 1)) = 0;
}
