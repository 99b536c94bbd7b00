// The polling cycle: when to ask, which request, and what a failure does.
#include "app/davirarmainform.h"

#include "app/replylog.h"

#include <QLabel>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

void TDavirarMainForm::Abfrage(bool NeuesProjekt)
{
    const PollCycle::Ask next = cycle().ask(NeuesProjekt, RESTClient1->inFlight());
    if (next.showOffline)
        ShowOffline();
    if (next.send == PollCycle::Request::Values)
        GetUpdate();
    else if (next.send == PollCycle::Request::Project)
        GetProjekt();
}

void TDavirarMainForm::Timer1Timer()
{
    if (!cycle().tick(Tabs->currentWidget() == DatenTab))
        return;
    Abfrage(false);
    if (cycle().reload())
        ShowOffline();
}

void TDavirarMainForm::AbfrageFehler(const QString& message)
{
    const bool deferredAsk = cycle().failed();
    m_replyLog->append(message);
    if (deferredAsk)
        Abfrage(false);
}

void TDavirarMainForm::endOfCycle()
{
    if (cycle().valuesHandled())
        Abfrage(false);
}

void TDavirarMainForm::ShowOffline()
{
    HeaderLabel->setText(u"nicht verbunden"_s);
    TdLabel->setText(u"offline"_s);
}
