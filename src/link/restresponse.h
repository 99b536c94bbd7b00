// The outcome of the latest completed exchange: status and reply text. The
// reply readers (link/projectreply.h, link/valuesreply.h) parse the text.
#pragma once

#include <QString>

class RestResponse
{
public:
    // Replaces the previous reply.
    void setReply(int status, const QString& content)
    {
        m_status = status;
        m_content = content;
    }

    int statusCode() const { return m_status; }
    const QString& content() const { return m_content; }

private:
    int m_status = 0;
    QString m_content;
};
