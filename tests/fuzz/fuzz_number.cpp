// Reading numbers from reply text in the locales that write them
// differently, and the text of any JSON value reading back as its number.
// The numbers to compare with come from a parse of the target's own: it walks
// the document and hands each value, written out as JSON, to the program.
#include "fuzzcheck.h"

#include "link/jsontext.h"
#include "link/numberreader.h"

#include <QLocale>

#include <simdjson.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace {

// ".", ",", and the Arabic decimal mark (U+066B) with and without Arabic digits.
const std::array<QLocale, 4> Locales{
    QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany),
    QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran)};

// The number a JSON number element holds, as exactly as the reader can hold it.
bool jsonNumber(simdjson::dom::element element, long double& number)
{
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::INT64:
        number = static_cast<long double>(element.get_int64().value_unsafe());
        return true;
    case Type::UINT64:
        number = static_cast<long double>(element.get_uint64().value_unsafe());
        return true;
    case Type::DOUBLE:
        number = element.get_double().value_unsafe();
        return true;
    default:
        return false;
    }
}

// `json` is the element as JSON text: the input itself for the top level,
// written out by the parser below it (numbers exactly, with their kind).
void checkElement(simdjson::dom::element element, QByteArrayView json, int depth)
{
    const std::optional<QString> text = jsonValueTextOf(json);
    // Whatever the parser reads, the replies read as well.
    FUZZ_CHECK(text.has_value());
    const long double read = readNumber(*text);
    FUZZ_CHECK(!std::isnan(read));

    long double number = 0;
    if (jsonNumber(element, number)) {
        // Integers come back exactly, other numbers to their 15 digits.
        if (element.is_double())
            FUZZ_CHECK(std::abs(read - number) <= std::abs(number) * 1e-14L);
        else
            FUZZ_CHECK(read == number);
    }

    if (depth >= 8)
        return;
    simdjson::dom::array array;
    simdjson::dom::object object;
    if (element.get_array().get(array) == simdjson::SUCCESS) {
        for (const simdjson::dom::element child : array)
            checkElement(child, simdjson::to_string(child), depth + 1);
    } else if (element.get_object().get(object) == simdjson::SUCCESS) {
        for (const simdjson::dom::key_value_pair field : object)
            checkElement(field.value, simdjson::to_string(field.value), depth + 1);
    }
}

} // namespace

// First byte: the user's locale; the rest: the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    QLocale::setDefault(Locales[data[0] % Locales.size()]);
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);

    FUZZ_CHECK(!std::isnan(readNumber(QString::fromUtf8(bytes))));

    static simdjson::dom::parser parser;
    const simdjson::padded_string json(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    simdjson::dom::element root;
    if (parser.parse(json).get(root) == simdjson::SUCCESS)
        checkElement(root, bytes, 0);
    return 0;
}
