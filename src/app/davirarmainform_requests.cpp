// The two requests and their reply handlers.
#include "app/davirarmainform.h"

#include "app/replylog.h"

#include "link/addressnormalizer.h"
#include "link/formbody.h"
#include "link/outofrangenotices.h"
#include "link/projectreply.h"

#include <QStackedWidget>

#include <exception>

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
    RESTResponse1.setReply(result.status, result.content);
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
        const QString& body = RESTResponse1.content();
        if (const auto failure = applyProjectReply(state(), body.toUtf8(), body)) {
            AbfrageFehler(*failure);
            return;
        }
        BuildDisplay();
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
        ValuesReplyContent content;
        if (const auto failure = applyValuesReply(state(), RESTResponse1.content().toUtf8(),
                                                  m_utcOffset, &content)) {
            AbfrageFehler(*failure);
            return;
        }
        ShowValues();
        recordShownValues(content);
        // Told, not failed: the other channels of the reply are good.
        for (const QString& notice : outOfRangeNotices(state(), content))
            m_replyLog->append(notice);
        endOfCycle();
    } catch (const std::exception& e) {
        AbfrageFehler(QString::fromLocal8Bit(e.what()));
    }
}
