#include "link/replyjson.h"

#include "link/numberreader.h"

#include <QByteArray>

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the digits of an integer literal (no sign, no leading zeros, as
// JSON writes them) exceed what a 64-bit integer holds: unsigned for a
// positive literal, signed for a negative one.
bool beyond64Bits(std::string_view digits, bool negative)
{
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    if (digits.size() != limit.size())
        return digits.size() > limit.size();
    return digits > limit;
}

// Whether `token` is a number by JSON's grammar: "-"?, "0" or digits without
// a leading zero, an optional fraction, an optional exponent.
bool isJsonNumber(std::string_view token, bool& integer)
{
    std::size_t at = 0;
    const auto digitsFrom = [&token, &at] {
        const std::size_t start = at;
        while (at < token.size() && isAsciiDigit(token[at]))
            ++at;
        return at - start;
    };
    if (at < token.size() && token[at] == '-')
        ++at;
    const std::size_t intStart = at;
    const std::size_t intDigits = digitsFrom();
    if (intDigits == 0 || (intDigits > 1 && token[intStart] == '0'))
        return false;
    integer = true;
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digitsFrom() == 0)
            return false;
        integer = false;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-'))
            ++at;
        if (digitsFrom() == 0)
            return false;
        integer = false;
    }
    return at == token.size();
}

// Whether the number rounds to an infinity as a double; a number too small
// for a double is read as zero and is no trouble.
bool beyondDoubleRange(std::string_view token)
{
    double value = 0;
    const std::from_chars_result read =
        std::from_chars(token.data(), token.data() + token.size(), value);
    if (read.ec != std::errc::result_out_of_range)
        return false;
    return std::fabs(readCheckedNumber(std::string(token).c_str())) >= 1;
}

// The parser rejects the whole text for a single number it cannot hold,
// yet such a number is valid JSON, and losing every value of a reply to it
// would hide the readable ones. So every such number outside strings is
// rewritten: an integer beyond 64 bits that fits a double gets ".0" and is
// read as that double; a number beyond the double range becomes a string
// holding its literal, whose text then reads as the infinity it is. Gives
// nothing when there is no such number. Text that is no valid JSON stays
// invalid: only a complete number token in the place of a value is touched
// (a token in the place of a member name stays as it is).
std::optional<QByteArray> readableNumbers(QByteArrayView text)
{
    QByteArray rewritten;
    bool changed = false;
    bool inString = false;
    qsizetype copied = 0;
    const qsizetype size = text.size();
    const auto isTokenChar = [](char c) {
        return isAsciiDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (!isAsciiDigit(c) && c != '-')
            continue;
        const qsizetype start = i;
        qsizetype end = i;
        while (end < size && isTokenChar(text.at(end)))
            ++end;
        i = end - 1;
        const std::string_view token(text.data() + start, std::size_t(end - start));
        const char previous = start > 0 ? text.at(start - 1) : ' ';
        qsizetype next = end;
        while (next < size && isJsonSpace(text.at(next)))
            ++next;
        const bool inValuePlace =
            std::strchr(" \t\r\n[{,:", previous) != nullptr &&
            (end == size || std::strchr(" \t\r\n]},", text.at(end)) != nullptr) &&
            (next == size || text.at(next) != ':');
        bool integer = false;
        if (!inValuePlace || !isJsonNumber(token, integer))
            continue;
        const bool negative = token.front() == '-';
        const bool longInteger = integer && beyond64Bits(token.substr(negative ? 1 : 0), negative);
        if (!longInteger && integer)
            continue;
        if (beyondDoubleRange(token)) {
            rewritten.append(text.data() + copied, start - copied);
            rewritten.append('"');
            rewritten.append(token.data(), qsizetype(token.size()));
            rewritten.append('"');
        } else if (longInteger) {
            rewritten.append(text.data() + copied, end - copied);
            rewritten.append(".0");
        } else {
            continue;
        }
        copied = end;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    rewritten.append(text.data() + copied, size - copied);
    return rewritten;
}

} // namespace

bool parseReply(simdjson::dom::parser& parser, QByteArrayView json, simdjson::dom::element& value)
{
    if (json.isEmpty())
        return false;

    // The parser copies the text into its own buffer with the padding it
    // reads past the end; the parsed document lives in the parser.
    const auto parse = [&parser, &value](QByteArrayView bytes) {
        simdjson::dom::element element;
        const simdjson::error_code error =
            parser.parse(bytes.data(), static_cast<std::size_t>(bytes.size())).get(element);
        if (error == simdjson::SUCCESS)
            value = element;
        return error;
    };
    simdjson::error_code error = parse(json);
    if (error == simdjson::NUMBER_ERROR) {
        if (const std::optional<QByteArray> readable = readableNumbers(json))
            error = parse(*readable);
    }
    return error == simdjson::SUCCESS;
}
