// The outcome of the latest completed exchange: status and reply body. The
// reply readers (link/projectreply.h, link/valuesreply.h) parse the bytes;
// only what is shown to the user becomes text.
#pragma once

#include <QByteArray>
#include <QString>

class RestResponse
{
public:
    // Replaces the previous reply. `body` is UTF-8, already converted from
    // `charset`, the one the reply named (empty when none).
    void setReply(int status, const QByteArray& body, const QByteArray& charset = {})
    {
        m_status = status;
        m_body = body;
        m_charset = charset;
    }

    int statusCode() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    const QByteArray& charset() const { return m_charset; }
    QString text() const { return QString::fromUtf8(m_body); }

private:
    int m_status = 0;
    QByteArray m_body;
    QByteArray m_charset;
};
