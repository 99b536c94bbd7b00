// The conversation with one measuring source, without a widget: it owns the
// transport, the request cycle, the parsed project and the latest readings,
// takes the poll timer's ticks and the user's address changes, and says what
// happened through its signals. The window, the data panel, the value
// history and whatever else shows the source subscribe to them.
//
// One poll: tick() counts the cycle down; ask() sends the request the cycle
// names; the reply is parsed into values (link/projectreply.h,
// link/valuesreply.h), taken into the state, and announced with
// projectChanged() or readingsArrived(); a failure is announced with failed().
#pragma once

#include "common/utcoffset.h"
#include "link/measurementstate.h"
#include "link/restresponse.h"

#include <QObject>

#include <memory>

class RestTransport;
struct RestResult;
struct ValueReadings;

class LoggerSession : public QObject
{
    Q_OBJECT

public:
    explicit LoggerSession(std::unique_ptr<RestTransport> transport, QObject* parent = nullptr);
    ~LoggerSession() override;

    // The channel table, the display groups, the addresses and the cycle's
    // counters. Subscribers read it when a signal tells them it changed.
    const MeasurementState& state() const { return m_state; }
    MeasurementState& state() { return m_state; }

    // The state a new window starts from.
    void reset();
    // Empties the display-group table; the panel's controls go with it.
    void clearGroups();

    // Local time of the readings' time stamps.
    void setUtcOffsetFunction(UtcOffsetFunction f);

    // A tick of the poll timer; the cycle runs only while the readings are
    // on screen.
    void tick(bool readingsShown);
    // Sends the request the cycle names now; `newProject` after the user
    // changed the address.
    void ask(bool newProject);
    void requestProject();
    void requestValues();
    // Handle the reply in response(): the project description or the readings.
    void projectReplied();
    void valuesReplied();
    // A request failed; the cycle counts it.
    void fail(const QString& message);

    const RestResponse& response() const { return RESTResponse1; }

Q_SIGNALS:
    // The project shown so far is void: a new description is asked for.
    void projectRequested();
    // The source counts as offline.
    void offline();
    // A new project description and its display groups are in state().
    void projectChanged();
    // A values reply's readings are in state(): values, trends, time stamp.
    void readingsArrived(const ValueReadings& readings);
    // A request failed, with the text for the reply log.
    void failed(const QString& message);
    // Worth telling, yet no failure: the rest of the reply is good.
    void notice(const QString& message);

private:
    void startRequest(bool projectRequest);
    void exchangeFinished(bool projectRequest, const RestResult& result);
    void endOfCycle();

    MeasurementState m_state;
    std::unique_ptr<RestTransport> RESTClient1;
    RestResponse RESTResponse1;
    UtcOffsetFunction m_utcOffset;
    // The address the running project request was sent for; a reply that
    // arrives after the user changed the address belongs to the old one.
    QString m_projektRequestUrl;
};
