// Name lookups that stay on loopback: the process's name server becomes
// 127.0.0.1, where a test decides whether a lookup fails at once (nothing
// listens, the query is refused) or hangs (a silent server takes it).
//
//     QString why = useLoopbackNameServer();
//     if (!why.isEmpty()) QSKIP(qPrintable(why));
//     SilentNameServer silent;                        // lookups from now on hang
//     transport.post({"http://kvr-haengt.example:1987", body}, ...);
//     QVERIFY(silent.waitForQuery());
#pragma once

#include <QString>

// Once per process, from the test's main thread and before the threads that
// look names up are started (threads started later inherit it): gives this
// thread a private mount namespace in which /etc/resolv.conf names
// 127.0.0.1 as the only name server, waiting `lookupTimeoutS` for an answer
// and trying once. The host's own file stays as it is. Needs root (the test
// runs as root in its loopback-only network namespace). Returns an empty
// string on success, otherwise why it could not be done.
QString useLoopbackNameServer(int lookupTimeoutS = 10);

// A name server on 127.0.0.1:53 that reads queries and never answers.
class SilentNameServer
{
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool isListening() const { return m_fd >= 0; }
    // True once a query arrived within `timeoutMs`.
    bool waitForQuery(int timeoutMs = 10000);

private:
    int m_fd = -1;
};
