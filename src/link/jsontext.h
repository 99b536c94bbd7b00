// The one rule by which any JSON value of a reply becomes text.
#pragma once

#include <QString>

#include <simdjson.h>

#include <string_view>

// String: its content; number: general notation, at most 15 significant
// digits, the decimal separator of QLocale() (a literal of more than 11
// characters without "." gives its integer digits; an integer with no
// 64-bit value is a floating-point number like any other); true/false/null:
// their names; object and array: empty text.
QString jsonValueText(simdjson::dom::element value);

// The text of member `name` of `value`; empty when `value` is not an object,
// the member is absent, or anything goes wrong. Never fails. The first of
// duplicate member names counts.
QString JsonString(simdjson::dom::element value, std::string_view name);
