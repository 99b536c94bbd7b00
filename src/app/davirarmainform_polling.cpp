// The polling cycle's handlers: the session does the work; the window tells
// it when the timer ticks and whether the readings are on screen.
#include "app/davirarmainform.h"

#include "app/appmessages.h"

#include <QLabel>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

void TDavirarMainForm::Abfrage(bool NeuesProjekt)
{
    m_session->ask(NeuesProjekt);
}

void TDavirarMainForm::Timer1Timer()
{
    m_session->tick(Tabs->currentWidget() == DatenTab);
}

void TDavirarMainForm::AbfrageFehler(const QString& message)
{
    m_session->fail(message);
}

void TDavirarMainForm::ShowOffline()
{
    HeaderLabel->setText(AppMessages::notConnected());
    TdLabel->setText(AppMessages::offline());
}
