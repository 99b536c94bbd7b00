// The limit alarms: the monitor's lines go into the reply log, its alarm
// look onto the data panel's value boxes.
#include "app/davirarmainform.h"

#include "app/alarmmonitor.h"
#include "app/replylog.h"
#include "display/datapanel.h"

#include <QStackedWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

AlarmMonitor& TDavirarMainForm::alarms()
{
    if (m_alarms)
        return *m_alarms;
    m_alarms = new AlarmMonitor(this);
    m_alarms->setObjectName(u"AlarmMonitor"_s);
    connect(m_alarms, &AlarmMonitor::logLine, this,
            [this](const QString& line) { m_replyLog->append(line); });
    connect(m_alarms, &AlarmMonitor::alarmShown, this,
            [this](int channel, bool on) { m_dataPanel->setAlarm(channel, on); });
    // The poll runs only on the data screen and while the timer runs.
    m_alarms->setPollingCheck(
        [this] { return Tabs->currentWidget() == DatenTab && Timer1->isActive(); });
    return *m_alarms;
}
