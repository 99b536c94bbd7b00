// The two requests and their reply handlers.
#include "app/davirarmainform.h"

#include "app/alarmmonitor.h"
#include "app/replylog.h"

#include "link/addressnormalizer.h"
#include "link/channelgroups.h"
#include "link/formbody.h"
#include "link/outofrangenotices.h"
#include "link/projectreply.h"
#include "link/trendfilter.h"
#include "link/valuesreply.h"

#include <QStackedWidget>

#include <exception>
#include <variant>

using namespace Qt::StringLiterals;

void TDavirarMainForm::GetProjekt()
{
    ClearDisplay();
    Nabfrage = 0;
    m_replyLog->clear();
    if (!m_startupProblem.isEmpty())
        m_replyLog->append(m_startupProblem);
    if (!m_historyProblem.isEmpty())
        m_replyLog->append(m_historyProblem);
    if (!m_keepAwakeProblem.isEmpty())
        m_replyLog->append(m_keepAwakeProblem);
    const NormalizedAddress address = normalizeAddress(URL);
    ProjektUrl = address.projektUrl;
    m_projektRequestUrl = URL;
    cycle().projectRequestSent(address.fastUpdate);
    startRequest(true);
}

void TDavirarMainForm::GetUpdate()
{
    startRequest(false);
}

void TDavirarMainForm::startRequest(bool projectRequest)
{
    const RestRequest request{ProjektUrl,
                              requestBody(projectRequest ? u"get_name"_s : u"get_akt"_s)};
    const QString problem =
        RESTClient1->post(request, this, [this, projectRequest](const RestResult& r) {
            exchangeFinished(projectRequest, r);
        });
    if (!problem.isEmpty())
        AbfrageFehler(problem);
}

void TDavirarMainForm::exchangeFinished(bool projectRequest, const RestResult& result)
{
    if (result.outcome == RestResult::Outcome::Failed) {
        AbfrageFehler(result.message);
        return;
    }
    RESTResponse1.setReply(result.status, result.body, result.charset);
    if (projectRequest)
        GetProjektDone();
    else
        GetUpdateDone();
}

void TDavirarMainForm::GetProjektDone()
{
    // The user changed the address while this request was out: the reply
    // describes the old source. Showing or saving it would file the old
    // names under the new address, so ask the new source instead.
    if (URL != m_projektRequestUrl) {
        cycle().projectReplyOutdated();
        GetProjekt();
        return;
    }

    try {
        state().ProjektGueltig = false;
        const ProjectReplyResult reply = parseProjectReply(RESTResponse1.body());
        if (const auto* failure = std::get_if<ProjectReplyFailure>(&reply)) {
            if (failure->readSoFar)
                storeProjectDescription(state(), *failure->readSoFar);
            AbfrageFehler(failure->message);
            return;
        }
        const auto& description = std::get<ProjectDescription>(reply);
        storeProjectDescription(state(), description);
        storeGroups(state(), groupChannels(description));
        state().ProjektGueltig = true;
        BuildDisplay();
        alarms().projectShown(state());
        historySeriesShown();
        AddHistory(URL);
        SaveConfig();
        if (Tabs->currentWidget() != DatenTab) {
            Tabs->setCurrentWidget(DatenTab);
            DatenPanelDblClick();
        }
        GetUpdate();
    } catch (const std::exception& e) {
        AbfrageFehler(QString::fromLocal8Bit(e.what()));
    }
}

void TDavirarMainForm::GetUpdateDone()
{
    try {
        const ValuesReplyResult reply = parseValuesReply(RESTResponse1.body(), m_utcOffset);
        // What came before a failing element counts: it is stored.
        applyReadings(state(), reply.readings);
        if (reply.failure) {
            AbfrageFehler(*reply.failure);
            return;
        }
        ShowValues();
        alarms().valuesHandled(state(), reply.readings);
        recordShownValues(reply.readings);
        // Told, not failed: the other channels of the reply are good.
        for (const QString& notice : outOfRangeNotices(state(), reply.readings))
            m_replyLog->append(notice);
        endOfCycle();
    } catch (const std::exception& e) {
        AbfrageFehler(QString::fromLocal8Bit(e.what()));
    }
}
