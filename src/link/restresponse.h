// The outcome of the latest completed exchange: status, reply text, and the
// JSON value parsed from that text on first use.
#pragma once

#include <QString>

#include <simdjson.h>

#include <memory>
#include <optional>

class RestResponse
{
public:
    RestResponse();
    ~RestResponse();

    // Replaces the previous reply and drops the value parsed from it.
    void setReply(int status, const QString& content);

    int statusCode() const { return m_status; }
    const QString& content() const { return m_content; }

    // The reply text as JSON, parsed on first call. Any top-level value;
    // empty or invalid text gives no value, never a failure. An integer
    // beyond 64 bits is read as a floating-point number; only a number
    // beyond the double range makes valid JSON count as no value. The element
    // stays valid until the next setReply().
    std::optional<simdjson::dom::element> jsonValue();

private:
    int m_status = 0;
    QString m_content;
    bool m_parsed = false;
    std::optional<simdjson::dom::element> m_value;
    std::unique_ptr<simdjson::dom::parser> m_parser;
};
