#include "link/restresponse.h"

RestResponse::RestResponse() = default;
RestResponse::~RestResponse() = default;

void RestResponse::setReply(int status, const QString& content)
{
    m_status = status;
    m_content = content;
    m_parsed = false;
    m_value.reset();
}

std::optional<simdjson::dom::element> RestResponse::jsonValue()
{
    return std::nullopt;
}
