#include "link/projectreply.h"

#include "common/failuremessages.h"
#include "link/replyjson.h"

#include <simdjson.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A member that must be an array when present.
enum class Member { Absent, Array, OtherKind };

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

QString connectionFailure(const QString& body)
{
    return FailureMessages::connectionError() + u"\r\n"_s + body;
}

// Groups in the order their captions first occur, members in channel order.
void formGroups(MeasurementState& state, int n)
{
    state.Ndisp = 0;
    for (int j = 1; j <= n; ++j) {
        const QString& caption = state.Gruppe[j];
        if (caption.isEmpty())
            continue;
        int k = 1;
        while (k <= state.Ndisp && state.Gruppe[state.Disp[k].Kanal[1]] != caption)
            ++k;
        TDispRec& group = state.Disp[k];
        if (k > state.Ndisp) {
            state.Ndisp = k;
            group.Anzahl = 0;
        }
        ++group.Anzahl;
        group.Kanal[group.Anzahl] = j;
    }
}

} // namespace

std::optional<QString> applyProjectReply(MeasurementState& state, QByteArrayView json,
                                         const QString& body)
{
    state.ProjektGueltig = false;
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (!parseReply(parser, json, value))
        return connectionFailure(body);

    state.Geraet = JsonString(value, "geraet");
    state.Messung = JsonString(value, "messung");
    state.Projekt = JsonString(value, "projekt");

    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return FailureMessages::typeError();

    // All kinds are checked before any channel is written.
    simdjson::dom::array names;
    simdjson::dom::array units;
    simdjson::dom::array groups;
    const Member nameMember = lookUpArray(object, "name", names);
    const Member unitMember = lookUpArray(object, "einheit", units);
    const Member groupMember = lookUpArray(object, "gruppe", groups);
    if (nameMember == Member::OtherKind || unitMember == Member::OtherKind ||
        groupMember == Member::OtherKind)
        return FailureMessages::typeError();
    if (nameMember == Member::Absent || unitMember == Member::Absent)
        return connectionFailure(body);

    const int n = static_cast<int>(std::min<std::size_t>(names.size(), MaxKanal));
    ArrayCursor nameCursor(names);
    ArrayCursor unitCursor(units);
    std::optional<ArrayCursor> groupCursor;
    if (groupMember == Member::Array)
        groupCursor.emplace(groups);
    bool anyCaption = false;
    for (int j = 1; j <= n; ++j) {
        state.Name[j] = nameCursor.nextText().value_or(QString());

        const std::optional<QString> unit = unitCursor.nextText();
        if (!unit)
            return FailureMessages::rangeError();
        state.Einheit[j] = *unit;

        if (groupCursor) {
            const std::optional<QString> group = groupCursor->nextText();
            if (!group)
                return FailureMessages::rangeError();
            // Only the part before the first ";" is the caption.
            state.Gruppe[j] = group->section(u';', 0, 0);
        } else {
            state.Gruppe[j] = state.Einheit[j];
        }
        anyCaption = anyCaption || !state.Gruppe[j].isEmpty();
        state.Trend[j] = 0;
    }

    if (!anyCaption) {
        for (int j = 1; j <= n; ++j)
            state.Gruppe[j] = state.Einheit[j];
    }

    formGroups(state, n);
    state.ProjektGueltig = true;
    return std::nullopt;
}
