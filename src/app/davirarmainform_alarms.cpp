// The limit alarms: the monitor checks the readings the session brings; its
// lines go into the reply log, its alarm look onto the data panel's value
// boxes, its alarm periods into the value history, and the limits to and
// from the chart, which edits them.
#include "app/davirarmainform.h"

#include "app/alarmmonitor.h"
#include "app/appmessages.h"
#include "app/replylog.h"
#include "chart/chartview.h"
#include "display/datapanel.h"
#include "history/historyrecorder.h"
#include "settings/inifile.h"
#include "settings/limitsconfig.h"

#include <QDir>
#include <QStackedWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

void TDavirarMainForm::connectAlarms()
{
    m_alarms = new AlarmMonitor(this);
    m_alarms->setObjectName(u"AlarmMonitor"_s);
    connect(m_alarms, &AlarmMonitor::logLine, this,
            [this](const QString& line) { m_replyLog->append(line); });
    connect(m_alarms, &AlarmMonitor::alarmShown, this,
            [this](int channel, bool on) { m_dataPanel->setAlarm(channel, on); });
    // After the window's own subscriber: the values are shown and handed to
    // the recorder before an alarm marks them.
    connect(m_session.get(), &LoggerSession::readingsArrived, m_alarms,
            [this](const ValueReadings& readings) { m_alarms->valuesHandled(state(), readings); });
    // The poll runs only on the data screen and while the timer runs.
    m_alarms->setPollingCheck(
        [this] { return Tabs->currentWidget() == DatenTab && Timer1->isActive(); });
}

void TDavirarMainForm::alarmsReachHistoryAndChart()
{
    if (m_history) {
        connect(m_alarms, &AlarmMonitor::alarmStarted, m_history, &HistoryRecorder::recordAlarm);
        connect(m_alarms, &AlarmMonitor::alarmEnded, m_history, &HistoryRecorder::endAlarm);
    }
    if (!m_chart)
        return;
    m_chart->setLimits(m_alarms->limits());
    connect(m_alarms, &AlarmMonitor::limitsChanged, m_chart, &ChartView::setLimits);
    connect(m_chart, &ChartView::limitsEdited, this, [this](const ChannelLimit& limit) {
        editLimit([&limit](IniFile& ini) {
            storeLimit(ini, limit);
            return true;
        });
    });
    connect(m_chart, &ChartView::limitsRemoved, this, [this](const QString& kanal) {
        // The chart shows the plant's own limit before one for every plant.
        const QString plant = state().Projekt;
        editLimit([&](IniFile& ini) {
            return removeStoredLimit(ini, kanal, plant) || removeStoredLimit(ini, kanal, {});
        });
    });
}

void TDavirarMainForm::editLimit(const std::function<bool(IniFile&)>& edit)
{
    // The file as it is now, not as it was read at start: the user may have
    // edited it by hand since, and what is not this limit's stays as written.
    IniFile ini;
    const bool loaded = ini.load(state().ConfFileName);
    if (!loaded || (edit(ini) && !ini.save(state().ConfFileName))) {
        m_replyLog->append(
            AppMessages::limitsNotSaved(QDir::toNativeSeparators(state().ConfFileName)));
        return;
    }
    // The damaged rows were told when the file was read first.
    const LimitsConfiguration limits = readLimits(ini);
    m_alarms->setLimits(limits.limits, limits.silenceSeconds);
}
