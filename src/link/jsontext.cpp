#include "link/jsontext.h"

#include "link/numberreader.h"
#include "link/replyjson.h"

#include <QLocale>

#include <simdjson.h>

#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace {

// Integer literals longer than this are written with all their digits rather
// than as a 15-digit floating-point number.
constexpr qsizetype LongIntegerLiteral = 11;
constexpr int SignificantDigits = 15;

// Only the decimal separator follows the user's locale: no group separators,
// no locale digits or minus signs, so the text reads back as a number.
QString localizedNumber(double value)
{
    QString text = QString::number(value, 'g', SignificantDigits);
    const qsizetype point = text.indexOf(u'.');
    if (point >= 0)
        text.replace(point, 1, QLocale().decimalPoint());
    return text;
}

// JSON allows neither leading zeros nor a "+" in an integer, so the digits of
// the value are exactly the literal.
template <typename Integer> QString integerText(Integer value)
{
    const QString literal = QString::number(value);
    if (literal.size() > LongIntegerLiteral)
        return literal;
    return localizedNumber(static_cast<double>(value));
}

// Digits of a number text from the first non-zero one, up to the exponent.
int significantDigits(const char* begin, const char* end)
{
    int count = 0;
    for (const char* c = begin; c != end && *c != 'e'; ++c) {
        if (isAsciiDigit(*c) && (count > 0 || *c != '0'))
            ++count;
    }
    return count;
}

} // namespace

QString jsonValueText(simdjson::dom::element value)
{
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
    case Type::STRING: {
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS)
            return {};
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Type::INT64: {
        std::int64_t number = 0;
        if (value.get_int64().get(number) != simdjson::SUCCESS)
            return {};
        return integerText(static_cast<qint64>(number));
    }
    case Type::UINT64: {
        std::uint64_t number = 0;
        if (value.get_uint64().get(number) != simdjson::SUCCESS)
            return {};
        return integerText(static_cast<quint64>(number));
    }
    case Type::DOUBLE: {
        double number = 0;
        if (value.get_double().get(number) != simdjson::SUCCESS)
            return {};
        return localizedNumber(number);
    }
    case Type::BOOL:
        return value.get_bool().value_unsafe() ? u"true"_s : u"false"_s;
    case Type::NULL_VALUE:
        return u"null"_s;
    case Type::ARRAY:
    case Type::OBJECT:
        break;
    }
    return {};
}

long double jsonValueNumber(simdjson::dom::element value)
{
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
    case Type::INT64: {
        // The text holds every digit of the integer, and the extended type
        // holds every 64-bit integer exactly.
        std::int64_t number = 0;
        if (value.get_int64().get(number) == simdjson::SUCCESS)
            return static_cast<long double>(number);
        break;
    }
    case Type::UINT64: {
        std::uint64_t number = 0;
        if (value.get_uint64().get(number) == simdjson::SUCCESS)
            return static_cast<long double>(number);
        break;
    }
    case Type::DOUBLE: {
        // The text is the number rounded to 15 significant digits. When the
        // shortest text that reads back as the number has no more digits,
        // no other text of 15 digits lies as close to the number (their
        // spacing is ten times its rounding error): both texts are the same
        // number, and read the same.
        double number = 0;
        if (value.get_double().get(number) != simdjson::SUCCESS)
            break;
        if (number == 0)
            return 0; // the text of -0 is "0"
        std::array<char, 32> shortest{};
        const std::to_chars_result written =
            std::to_chars(shortest.data(), shortest.data() + shortest.size() - 1, number);
        if (written.ec == std::errc() &&
            significantDigits(shortest.data(), written.ptr) <= SignificantDigits)
            return readCheckedNumber(shortest.data());
        break;
    }
    default:
        break;
    }
    return readNumber(jsonValueText(value));
}

QString JsonString(simdjson::dom::element value, std::string_view name)
{
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return {};
    simdjson::dom::element member;
    if (object.at_key(name).get(member) != simdjson::SUCCESS)
        return {};
    return jsonValueText(member);
}

std::optional<QString> jsonValueTextOf(QByteArrayView json)
{
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (!parseReply(parser, json, value))
        return std::nullopt;
    return jsonValueText(value);
}

std::optional<QString> jsonMemberTextOf(QByteArrayView json, std::string_view name)
{
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (!parseReply(parser, json, value))
        return std::nullopt;
    return JsonString(value, name);
}
