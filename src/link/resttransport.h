// The HTTP exchange as the rest of the program sees it: one POST out, and
// later exactly one result back on the user-interface thread. The transport
// only transports; it knows nothing of projects or values.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

struct RestRequest
{
    QString url;     // the request address; an address without a path is requested as "/"
    QByteArray body; // form-encoded body
};

struct RestResult
{
    enum class Outcome {
        Completed, // a reply with a status below 500: goes to the reply handler
        Failed,    // status 500 or above, or no reply at all: goes to the failure handler
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    // Reply body as UTF-8 bytes, converted from the charset the reply named
    // (Completed); what the reply named, empty when nothing.
    QByteArray body;
    QByteArray charset;
    QString message; // failure text for the reply log (Failed)
};

class RestTransport
{
public:
    using Handler = std::function<void(const RestResult&)>;

    virtual ~RestTransport() = default;

    // Starts one exchange. `done` runs exactly once, later, on the thread of
    // `context`, unless `context` or the transport is gone by then. Returns an
    // empty string when the exchange started, otherwise the reason it could
    // not be started, e.g. another exchange still in flight (then `done`
    // never runs).
    virtual QString post(const RestRequest& request, QObject* context, Handler done) = 0;

    // True from a successful post() until the exchange has ended; already
    // false while its handler runs, so the handler may start the next one.
    virtual bool inFlight() const = 0;
};
