/*
 * Carries out the cycle's transitions on the shared counters and flags. ask picks or defers a
 * request, and tick and reload drive the countdown. Both reply outcomes clear UpdateRunning and
 * release a deferred ask once, through takeDeferredAsk.
 */
#include "link/pollcycle.h"

PollCycle::Ask PollCycle::ask(bool newProject, bool exchangeInFlight)
{
    Ask result;
    if (newProject) {
        ProjektGueltig = false;
        result.showOffline = true;
    }
    // Deferring only sets UpdateWunsch and leaves send at None; showOffline is still reported for
    // a new project.
    if (UpdateRunning || exchangeInFlight) {
        UpdateWunsch = true;
        return result;
    }
    result.send = ProjektGueltig ? Request::Values : Request::Project;
    return result;
}

void PollCycle::projectRequestSent(bool fastUpdate)
{
    ProjektGueltig = false;
    FastUpdate = fastUpdate;
    UpdateRunning = true;
}

void PollCycle::projectReplyOutdated()
{
    ProjektGueltig = false;
    UpdateWunsch = false;
}

bool PollCycle::tick(bool onDataScreen)
{
    if (!onDataScreen)
        return false;
    --UpdateCount;
    return UpdateCount <= 0;
}

bool PollCycle::reload()
{
    // Read after the ask: a request that failed to start already counts, and
    // a project request sent by the ask has set FastUpdate for its address.
    if (Nfehler > FailureLimit) {
        UpdateCount = TicksOffline;
        return true;
    }
    // After a project request for a fast-update address the count reloads to 1 tick, otherwise to
    // 30; past 10 consecutive failures it reloads to 5 instead.
    UpdateCount = FastUpdate ? TicksDevice : TicksServerScript;
    return false;
}

bool PollCycle::valuesHandled()
{
    UpdateRunning = false;
    Nfehler = 0;
    return takeDeferredAsk();
}

bool PollCycle::failed()
{
    ++Nfehler;
    UpdateRunning = false;
    ProjektGueltig = false;
    return takeDeferredAsk();
}

bool PollCycle::takeDeferredAsk()
{
    if (!UpdateWunsch)
        return false;
    UpdateWunsch = false;
    return true;
}
