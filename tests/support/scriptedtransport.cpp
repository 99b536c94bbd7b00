/*
 * Fakes a RestTransport: post() records the request and keeps one pending handler, which the test
 * ends with reply() or fail().
 */
#include "scriptedtransport.h"

QString ScriptedTransport::post(const RestRequest& request, QObject* context, Handler done)
{
    // A failure set by failNextStart is returned once and then cleared; that request is not
    // recorded.
    if (!m_startFailure.isEmpty())
        return std::exchange(m_startFailure, QString());
    if (m_pending)
        ++overlaps;
    requests.append(request);
    m_pending = Pending{context, std::move(done)};
    return {};
}

void ScriptedTransport::reply(int status, const QString& content)
{
    RestResult result;
    // Status 500 and above counts as Failed, with a message such as "HTTP/1.1 503 Error"; 404
    // still counts as Completed.
    result.outcome = status >= 500 ? RestResult::Outcome::Failed : RestResult::Outcome::Completed;
    result.status = status;
    result.body = content.toUtf8();
    if (status >= 500)
        result.message = QStringLiteral("HTTP/1.1 %1 Error").arg(status);
    finish(result);
}

void ScriptedTransport::fail(const QString& message)
{
    RestResult result;
    result.message = message;
    finish(result);
}

void ScriptedTransport::finish(const RestResult& result)
{
    Q_ASSERT(m_pending);
    // The pending exchange is cleared before the handler runs, so a post() from inside the handler
    // starts a new exchange rather than being wiped. A destroyed context skips the handler.
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    if (pending.context)
        pending.done(result);
}
