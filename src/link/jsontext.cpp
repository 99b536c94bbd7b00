#include "link/jsontext.h"

QString jsonValueText(simdjson::dom::element)
{
    return {};
}

QString JsonString(simdjson::dom::element, std::string_view)
{
    return {};
}
