// The reply text as parsed JSON, for the sources of this layer that read the
// replies. The parser's types are only declared here: the sources that walk a
// parsed reply include the parser's header themselves, so nothing outside
// this layer's sources ever compiles it.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <string_view>

namespace simdjson::dom {
class element;
class parser;
} // namespace simdjson::dom

// Parses the reply text (UTF-8) into `value`: any top-level value. Returns
// false for empty or invalid text, never fails. An integer beyond 64 bits is
// read as a floating-point number; a number beyond the double range is read
// as a string holding its literal, so that its text reads as the infinity it
// is while the rest of the reply stays readable. `value` lives in `parser`
// and stays valid until `parser` parses again or ends.
bool parseReply(simdjson::dom::parser& parser, QByteArrayView json, simdjson::dom::element& value);

// The rule of link/jsontext.h for a parsed value.
QString jsonValueText(simdjson::dom::element value);

// readNumber(jsonValueText(value)), the number a reply reads from a value;
// without the text where the number is known without it.
long double jsonValueNumber(simdjson::dom::element value);

// The text of member `name` of `value`; empty when `value` is not an object,
// the member is absent, or anything goes wrong. Never fails. The first of
// duplicate member names counts.
QString JsonString(simdjson::dom::element value, std::string_view name);
