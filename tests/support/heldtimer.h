// Tests drive the poll ticks themselves by calling Timer1Timer(). Stopping
// Timer1 once is not enough on a touch build: its lifecycle handler starts
// the timer again whenever the application becomes active, which happens
// some time after the window is shown. This connection is made after the
// window's own, so it runs after the handler and stops the timer again.
#pragma once

#include "app/davirarmainform.h"

#include <QGuiApplication>
#include <QTimer>

inline void holdPollTimer(TDavirarMainForm& form)
{
    QTimer* timer = form.Timer1;
    timer->stop();
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, timer,
                     [timer] { timer->stop(); });
}
