// The bookkeeping of the request cycle: when to ask the source, which of the
// two requests to send, and what a failure changes. It knows no widget and no
// transport; the window feeds it events and carries out what it answers.
//
// One poll: a tick of the 2 s timer on the data screen counts UpdateCount
// down (tick); when it runs out the window asks (ask), sends the request the
// answer names, and reloads the count (reload). The reply ends the cycle
// (valuesHandled) or fails it (failed); either may release an ask that was
// deferred while the cycle ran.
#pragma once

#include <cstdint>

struct PollCycle
{
    // Timer ticks per ask.
    static constexpr std::int32_t TicksDevice = 1;        // every 2 s
    static constexpr std::int32_t TicksServerScript = 30; // every 60 s
    static constexpr std::int32_t TicksOffline = 5;       // every 10 s
    // More consecutive failures than this and the source counts as offline.
    static constexpr std::int32_t FailureLimit = 10;

    enum class Request { None, Project, Values };

    struct Ask
    {
        bool showOffline = false; // a new project: the old header is stale
        Request send = Request::None;
    };

    // Abfrage. `exchangeInFlight`: any exchange is out, also a values request
    // that UpdateRunning does not mark; the request and reply objects exist
    // once, so the ask then waits for the end of that exchange.
    Ask ask(bool newProject, bool exchangeInFlight);

    // GetProjekt has sent the project request for an address of this kind.
    void projectRequestSent(bool fastUpdate);
    // A project reply arrived for an address the user has since left: its
    // cycle is over without a project, and a new project request follows.
    void projectReplyOutdated();

    // A tick of the timer; true when the count ran out and it is time to ask.
    bool tick(bool onDataScreen);
    // After the ask of a tick: reloads the count; true when the source counts
    // as offline and the offline texts are to be shown.
    bool reload();

    // The end-of-cycle steps of a handled values reply, and the failure
    // bookkeeping. Both return true when a deferred ask is due now.
    bool valuesHandled();
    bool failed();

    std::int32_t UpdateCount = 0;
    std::int32_t Nfehler = 0;
    bool UpdateRunning = false;
    bool UpdateWunsch = false;
    bool ProjektGueltig = false;
    bool FastUpdate = false;

private:
    bool takeDeferredAsk();
};
