// A transport that records each request and lets the test decide when and
// how it ends. Never touches the network.
#pragma once

#include "link/resttransport.h"

#include <QList>
#include <QPointer>

#include <optional>

class ScriptedTransport : public RestTransport
{
public:
    QString post(const RestRequest& request, QObject* context, Handler done) override;
    bool inFlight() const override { return m_pending.has_value(); }

    // Ends the exchange in flight: a reply with this status and text, or a failure.
    void reply(int status, const QString& content);
    void fail(const QString& message);

    // Makes the next post() fail to start with this message.
    void failNextStart(const QString& message) { m_startFailure = message; }

    QList<RestRequest> requests; // every request started, in order
    int overlaps = 0;            // posts while another exchange was still in flight

private:
    void finish(const RestResult& result);

    struct Pending
    {
        QPointer<QObject> context;
        Handler done;
    };
    std::optional<Pending> m_pending;
    QString m_startFailure;
};
