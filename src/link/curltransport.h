// RestTransport on libcurl: one exchange at a time on a worker thread, the
// result handed to the user-interface thread with a queued invocation.
#pragma once

#include "link/resttransport.h"

#include <memory>

class CurlTransport : public RestTransport
{
public:
    CurlTransport();
    // Aborts a running exchange and joins the worker; no handler runs afterwards.
    ~CurlTransport() override;

    QString post(const RestRequest& request, QObject* context, Handler done) override;
    bool inFlight() const override;

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};
