// A main window on a scripted transport in a temporary home: nothing leaves
// the process, nothing touches the real configuration, and the test decides
// when each exchange ends. Timer1 is stopped; tests call Timer1Timer().
#pragma once

#include "app/davirarmainform.h"
#include "heldtimer.h"
#include "scriptedtransport.h"
#include "temphome.h"

#include <QTimer>

#include <memory>

struct FormHarness
{
    // With `config` the window starts from that configuration file text.
    explicit FormHarness(const QString& config = {})
    {
        if (!config.isNull())
            home.writeConfig(config);
        auto scripted = std::make_unique<ScriptedTransport>();
        transport = scripted.get();
        form = std::make_unique<TDavirarMainForm>(std::move(scripted));
        holdPollTimer(*form);
        form->setUtcOffsetFunction([](qint64) { return 0; });
    }

    MeasurementState& state() { return form->state(); }
    QByteArray lastBody() const { return transport->requests.last().body; }
    bool lastWasProject() const { return lastBody().contains("cmd=get_name"); }
    bool lastWasValues() const { return lastBody().contains("cmd=get_akt"); }

    TempHome home;
    ScriptedTransport* transport = nullptr;
    std::unique_ptr<TDavirarMainForm> form;
};

inline QString loopbackConfig(const QString& url = QStringLiteral("http://127.0.0.1:1987"))
{
    return QStringLiteral("[cfg]\r\nurl=%1\r\nnhistory=1\r\nprojekt0=\r\nmessung0=\r\nurl0=%1\r\n")
        .arg(url);
}

inline QString projectReply()
{
    return QStringLiteral(R"({"projekt":"Musterhaus","messung":"Winter","geraet":"KVR-4",)"
                          R"("name":["Vorlauf","Ruecklauf","Kessel"],"einheit":["°C","°C","°C"],)"
                          R"("gruppe":["Heizkreis","Heizkreis","Kessel"]})");
}

inline QString valuesReply(double v1 = 40.0, qint64 time = 1700000000)
{
    return QStringLiteral(R"({"tidx":0,"aktwerte":[%1,%2,30.5,61.25]})").arg(time).arg(v1);
}
