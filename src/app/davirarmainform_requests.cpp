// The two requests and what the window does with their outcome: the session
// sends them and parses the replies; the window follows its signals with
// the panel, the header, the reply log, the address history and the value
// history.
#include "app/davirarmainform.h"

#include "app/alarmmonitor.h"
#include "app/replylog.h"

#include <QStackedWidget>

void TDavirarMainForm::connectSession()
{
    connect(m_session.get(), &LoggerSession::projectRequested, this,
            &TDavirarMainForm::projectRequested);
    connect(m_session.get(), &LoggerSession::offline, this, &TDavirarMainForm::ShowOffline);
    connect(m_session.get(), &LoggerSession::projectChanged, this,
            &TDavirarMainForm::projectChanged);
    connect(m_session.get(), &LoggerSession::readingsArrived, this,
            &TDavirarMainForm::readingsArrived);
    connect(m_session.get(), &LoggerSession::failed, this,
            [this](const QString& message) { m_replyLog->append(message); });
    connect(m_session.get(), &LoggerSession::notice, this,
            [this](const QString& message) { m_replyLog->append(message); });
}

void TDavirarMainForm::GetProjekt()
{
    m_session->requestProject();
}

void TDavirarMainForm::GetUpdate()
{
    m_session->requestValues();
}

void TDavirarMainForm::GetProjektDone()
{
    m_session->projectReplied();
}

void TDavirarMainForm::GetUpdateDone()
{
    m_session->valuesReplied();
}

void TDavirarMainForm::projectRequested()
{
    ClearDisplay();
    m_replyLog->clear();
    // Problems that last are kept in view of the log that starts afresh.
    for (const QString* problem : {&m_startupProblem, &m_historyProblem, &m_keepAwakeProblem})
        if (!problem->isEmpty())
            m_replyLog->append(*problem);
}

void TDavirarMainForm::projectChanged()
{
    BuildDisplay();
    // The monitor ends the alarms of channels that went while the recorder
    // still records the old ones, and shows the lasting ones on the new panel.
    m_alarms->projectShown(state());
    historySeriesShown();
    AddHistory(state().URL);
    SaveConfig();
    if (Tabs->currentWidget() != DatenTab) {
        Tabs->setCurrentWidget(DatenTab);
        DatenPanelDblClick();
    }
}

void TDavirarMainForm::readingsArrived(const ValueReadings& readings)
{
    ShowValues();
    recordShownValues(readings);
}
