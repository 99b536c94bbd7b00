// The logger simulator on 127.0.0.1 and a free port, started or the test
// run ends: a test without its source would only report confusing failures.
#pragma once

#include "loggersim.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>

inline std::unique_ptr<LoggerSim> startLoopbackSim(LoggerSimOptions options = {})
{
    options.address = "127.0.0.1";
    options.port = 0;
    auto sim = std::make_unique<LoggerSim>(options);
    std::string error;
    if (!sim->start(error))
        qFatal("simulator did not start: %s", error.c_str());
    return sim;
}

inline QString simUrl(const LoggerSim& sim)
{
    return QString::fromStdString(sim.url());
}
