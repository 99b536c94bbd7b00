// The one rule by which any JSON value of a reply becomes text.
//
// String: its content; number: general notation, at most 15 significant
// digits, the decimal separator of QLocale() (a literal of more than 11
// characters without "." gives its integer digits; an integer with no
// 64-bit value is a floating-point number like any other; a number beyond
// the double range gives its literal as it stands); true/false/null: their
// names; object and array: empty text.
//
// The replies apply it to the values they read; these functions apply it to
// a whole reply text (UTF-8), parsed as the replies parse it.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string_view>

// The text of the top-level value; nothing when the text holds no JSON value.
std::optional<QString> jsonValueTextOf(QByteArrayView json);

// The text of member `name` of the top-level value; empty when that value is
// not an object or the member is absent, the first of duplicate member names
// counting. Nothing when the text holds no JSON value.
std::optional<QString> jsonMemberTextOf(QByteArrayView json, std::string_view name);
