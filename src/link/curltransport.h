// RestTransport on libcurl: one exchange at a time on a worker thread, the
// result handed to the user-interface thread with a queued invocation.
#pragma once

#include "link/resttransport.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class CurlTransport : public RestTransport
{
public:
    // Limits of one exchange. The defaults are the ones the program runs with;
    // tests shorten them to keep slow cases fast.
    struct Limits
    {
        int connectTimeoutMs = 6000;
        // Longest pause without a byte moving, while sending and while
        // waiting for reply data. Not a limit on the whole transfer.
        int inactivityMs = 6000;
        // A source that keeps trickling data must not hold the cycle forever.
        int totalMs = 30000;
        qint64 maxBodyBytes = 1024 * 1024;
        int maxRedirects = 10;
        // Cookies kept for the run; a source that sets new ones with every
        // reply loses those it set longest ago.
        int maxCookies = 200;
    };

    // Must be created on the thread that runs the event loop the results are
    // delivered through (the user-interface thread).
    CurlTransport();
    explicit CurlTransport(const Limits& limits);
    // Aborts a running exchange and joins the worker; no handler runs
    // afterwards. Returns at once, also during a name lookup that hangs.
    ~CurlTransport() override;

    QString post(const RestRequest& request, QObject* context, Handler done) override;
    bool inFlight() const override;

    // Test hook: called on the worker thread each time the result of an exchange has
    // been queued for delivery (it may still wait in the event loop). Tests
    // use it to act at exactly that point; set it before the first post().
    void setResultQueuedObserverForTests(std::function<void()> observer);

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};
