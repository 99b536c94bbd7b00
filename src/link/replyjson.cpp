#include "link/replyjson.h"

#include "link/numberreader.h"

#include <QByteArray>

#include <simdjson.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace {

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

// The parser rejects the whole text for a single integer it cannot hold in
// 64 bits, yet such a number is valid JSON and fits a double. Writing ".0"
// after every such integer outside strings makes it a floating-point number
// and leaves everything else as it was; nothing when there is no such
// integer. A token that is no valid number stays invalid: only a complete
// run of digits after a token boundary (and an optional "-") is touched.
std::optional<QByteArray> widenLongIntegers(QByteArrayView text)
{
    QByteArray widened;
    bool changed = false;
    bool inString = false;
    qsizetype copied = 0;
    const qsizetype size = text.size();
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
        if (!isAsciiDigit(c))
            continue;
        // A digit that continues a token ("1.5", "2e10", "x1") is no integer start.
        const bool negative = i > 0 && text.at(i - 1) == '-';
        const qsizetype before = negative ? i - 2 : i - 1;
        const char previous = before >= 0 ? text.at(before) : ' ';
        qsizetype end = i;
        while (end < size && isAsciiDigit(text.at(end)))
            ++end;
        const bool boundaryBefore = std::strchr(" \t\r\n[{,:", previous) != nullptr;
        const bool boundaryAfter =
            end == size || (text.at(end) != '.' && text.at(end) != 'e' && text.at(end) != 'E');
        const std::string_view digits(text.data() + i, std::size_t(end - i));
        if (boundaryBefore && boundaryAfter && digits.front() != '0' &&
            beyond64Bits(digits, negative)) {
            widened.append(text.data() + copied, end - copied);
            widened.append(".0");
            copied = end;
            changed = true;
        }
        i = end - 1;
    }
    if (!changed)
        return std::nullopt;
    widened.append(text.data() + copied, size - copied);
    return widened;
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
        if (const std::optional<QByteArray> widened = widenLongIntegers(json))
            error = parse(*widened);
    }
    return error == simdjson::SUCCESS;
}
