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
    if (m_parsed)
        return m_value;
    m_parsed = true;
    if (m_content.isEmpty())
        return m_value;

    // One parser for the whole run keeps its buffers from reply to reply; the
    // parsed document lives in the parser, not in the padded copy.
    if (!m_parser)
        m_parser = std::make_unique<simdjson::dom::parser>();
    const QByteArray utf8 = m_content.toUtf8();
    const simdjson::padded_string text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    simdjson::dom::element element;
    if (m_parser->parse(text).get(element) == simdjson::SUCCESS)
        m_value = element;
    return m_value;
}
