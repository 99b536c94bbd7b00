// The polling cycle: when to ask, which request, and what a failure does.
#include "app/davirarmainform.h"

#include "app/replylog.h"

#include <QLabel>
#include <QStackedWidget>

namespace {
constexpr int TicksDevice = 1;
constexpr int TicksServerScript = 30;
constexpr int TicksOffline = 5;
constexpr int FailureLimit = 10;
} // namespace

void TDavirarMainForm::Abfrage(bool NeuesProjekt)
{
    if (NeuesProjekt) {
        ProjektGueltig = false;
        ShowOffline();
    }
    // The request and reply objects exist once: while any exchange is out,
    // also a values request that UpdateRunning does not mark, the ask waits.
    if (UpdateRunning || RESTClient1->inFlight()) {
        UpdateWunsch = true;
        return;
    }
    if (ProjektGueltig)
        GetUpdate();
    else
        GetProjekt();
}

void TDavirarMainForm::Timer1Timer()
{
    if (Tabs->currentWidget() != DatenTab)
        return;
    --UpdateCount;
    if (UpdateCount > 0)
        return;
    Abfrage(false);
    if (Nfehler > FailureLimit) {
        ShowOffline();
        UpdateCount = TicksOffline;
    } else {
        UpdateCount = FastUpdate ? TicksDevice : TicksServerScript;
    }
}

void TDavirarMainForm::AbfrageFehler(const QString& message)
{
    ++Nfehler;
    UpdateRunning = false;
    ProjektGueltig = false;
    m_replyLog->append(message);
    if (UpdateWunsch) {
        UpdateWunsch = false;
        Abfrage(false);
    }
}

void TDavirarMainForm::endOfCycle()
{
    UpdateRunning = false;
    Nfehler = 0;
    if (UpdateWunsch) {
        UpdateWunsch = false;
        Abfrage(false);
    }
}

void TDavirarMainForm::ShowOffline()
{
    HeaderLabel->setText(QStringLiteral("nicht verbunden"));
    TdLabel->setText(QStringLiteral("offline"));
}
