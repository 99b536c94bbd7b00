#include "link/loggersession.h"

#include "link/addressnormalizer.h"
#include "link/channelgroups.h"
#include "link/formbody.h"
#include "link/outofrangenotices.h"
#include "link/projectreply.h"
#include "link/resttransport.h"
#include "link/trendfilter.h"
#include "link/valuesreply.h"

#include <exception>
#include <variant>

using namespace Qt::StringLiterals;

LoggerSession::LoggerSession(std::unique_ptr<RestTransport> transport, QObject* parent)
    : QObject(parent)
    , RESTClient1(std::move(transport))
    , m_utcOffset(systemUtcOffset)
{}

LoggerSession::~LoggerSession()
{
    // The transport aborts and joins its worker first, so no reply handler
    // runs on a session that is half destroyed.
    RESTClient1.reset();
}

void LoggerSession::reset()
{
    static_cast<PollCycle&>(m_state) = PollCycle{};
    m_state.Ndisp = 0;
    m_state.Disp.fill(TDispRec{});
    m_state.Nabfrage = 0;
    m_state.MyFormatSettings.DecimalSeparator = u'.';
}

void LoggerSession::clearGroups()
{
    m_state.Ndisp = 0;
}

void LoggerSession::setUtcOffsetFunction(UtcOffsetFunction f)
{
    m_utcOffset = std::move(f);
}

void LoggerSession::tick(bool readingsShown)
{
    if (!m_state.tick(readingsShown))
        return;
    ask(false);
    if (m_state.reload())
        Q_EMIT offline();
}

void LoggerSession::ask(bool newProject)
{
    const PollCycle::Ask next = m_state.ask(newProject, RESTClient1->inFlight());
    if (next.showOffline)
        Q_EMIT offline();
    if (next.send == PollCycle::Request::Values)
        requestValues();
    else if (next.send == PollCycle::Request::Project)
        requestProject();
}

void LoggerSession::requestProject()
{
    // Subscribers drop the old project's controls first; the groups go
    // before the request does.
    Q_EMIT projectRequested();
    m_state.Ndisp = 0;
    m_state.Nabfrage = 0;
    const NormalizedAddress address = normalizeAddress(m_state.URL);
    m_state.ProjektUrl = address.projektUrl;
    m_projektRequestUrl = m_state.URL;
    m_state.projectRequestSent(address.fastUpdate);
    startRequest(true);
}

void LoggerSession::requestValues()
{
    startRequest(false);
}

void LoggerSession::startRequest(bool projectRequest)
{
    const RestRequest request{m_state.ProjektUrl,
                              requestBody(projectRequest ? u"get_name"_s : u"get_akt"_s)};
    const QString problem =
        RESTClient1->post(request, this, [this, projectRequest](const RestResult& r) {
            exchangeFinished(projectRequest, r);
        });
    if (!problem.isEmpty())
        fail(problem);
}

void LoggerSession::exchangeFinished(bool projectRequest, const RestResult& result)
{
    if (result.outcome == RestResult::Outcome::Failed) {
        fail(result.message);
        return;
    }
    RESTResponse1.setReply(result.status, result.body, result.charset);
    if (projectRequest)
        projectReplied();
    else
        valuesReplied();
}

void LoggerSession::projectReplied()
{
    // The user changed the address while this request was out: the reply
    // describes the old source. Showing or saving it would file the old
    // names under the new address, so ask the new source instead.
    if (m_state.URL != m_projektRequestUrl) {
        m_state.projectReplyOutdated();
        requestProject();
        return;
    }

    try {
        m_state.ProjektGueltig = false;
        const ProjectReplyResult reply = parseProjectReply(RESTResponse1.body());
        if (const auto* failure = std::get_if<ProjectReplyFailure>(&reply)) {
            if (failure->readSoFar)
                storeProjectDescription(m_state, *failure->readSoFar);
            fail(failure->message);
            return;
        }
        const auto& description = std::get<ProjectDescription>(reply);
        storeProjectDescription(m_state, description);
        storeGroups(m_state, groupChannels(description));
        m_state.ProjektGueltig = true;
        Q_EMIT projectChanged();
        requestValues();
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}

void LoggerSession::valuesReplied()
{
    try {
        const ValuesReplyResult reply = parseValuesReply(RESTResponse1.body(), m_utcOffset);
        // What came before a failing element counts: it is stored.
        applyReadings(m_state, reply.readings);
        if (reply.failure) {
            fail(*reply.failure);
            return;
        }
        Q_EMIT readingsArrived(reply.readings);
        // Told, not failed: the other channels of the reply are good.
        for (const QString& text : outOfRangeNotices(m_state, reply.readings))
            Q_EMIT notice(text);
        endOfCycle();
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}

void LoggerSession::fail(const QString& message)
{
    const bool deferredAsk = m_state.failed();
    Q_EMIT failed(message);
    if (deferredAsk)
        ask(false);
}

void LoggerSession::endOfCycle()
{
    if (m_state.valuesHandled())
        ask(false);
}
