// The one window of the program. Its components come from the Designer form
// davirarmainform.ui; the conversation with the source, and with it the
// measurement state, is the session's (link/loggersession.h), which the
// window, its panel, the value history and the chart follow. The handlers
// are split over several files by concern (davirarmainform_*.cpp).
#pragma once

#include "app/platform.h"
#include "display/gestureevent.h"
#include "display/trendimages.h"
#include "link/loggersession.h"
#include "link/resttransport.h"
#include "settings/historytable.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class AlarmMonitor;
class IniFile;
class ChartView;
class DataPanel;
class DataPanelItem;
class DataScrollView;
class HistoryRecorder;
class ReplyLog;

namespace Ui {
class TDavirarMainForm;
}

struct ValueReadings;

class TDavirarMainForm : public QWidget
{
    Q_OBJECT

public:
    // Without a transport the window talks HTTP through libcurl.
    explicit TDavirarMainForm(std::unique_ptr<RestTransport> transport = {},
                              QWidget* parent = nullptr);
    ~TDavirarMainForm() override;

    // The source's conversation and the measurement state it keeps.
    LoggerSession& session() { return *m_session; }
    MeasurementState& state() { return m_session->state(); }
    const MeasurementState& state() const { return m_session->state(); }

    // Start-up and lifecycle.
    void FormCreate();
    bool HandleAppEvent(Platform::AppEvent AAppEvent);

    // Screens, navigation and keys. FormKeyUp answers whether it took the key.
    void EinstBtnClick();
    void BackBtnClick();
    void HistBtnClick();
    void HistBackBtnClick();
    bool FormKeyUp(Qt::Key Key);
    void BeendenDialogClose(int AResult);

    // Configuration file and address history.
    void LoadConfig();
    void SaveConfig();
    void AddHistory(const QString& Addr);
    void HistOkBtnClick();
    void HistoryGridCellDblClick(int Column, int Row);

    // Requests, replies and the polling cycle.
    void GetProjekt();
    void GetUpdate();
    void GetProjektDone();
    void GetUpdateDone();
    void Abfrage(bool NeuesProjekt);
    void Timer1Timer();
    void AbfrageFehler(const QString& message);
    void ShowOffline();

    // Data panel.
    void BuildDisplay();
    void ClearDisplay();
    void ShowValues();
    void DatenPanelGesture(const GestureEventInfo& EventInfo, bool& Handled);
    void DatenPanelDblClick();

    // Value-history chart (davirarmainform_chart.cpp): a single click or tap
    // on a channel's row opens its chart over the data panel; the chart's
    // back button, Escape and the back key return to the panel as it was.
    void DatenPanelClick(QPointF viewportPos);
    void VerlaufBackBtnClick();
    bool chartShown() const;

    // The controls of the display groups and the panel's zoom state.
    const DataPanel& dataPanel() const { return *m_dataPanel; }

    // The limits and alarms (davirarmainform_alarms.cpp): the monitor follows
    // the session's readings; its alarms go to the panel, the log, the value
    // history and the chart.
    AlarmMonitor& alarms() { return *m_alarms; }

    // Replaceable so tests can pin the time zone (of the time stamp and the chart).
    void setUtcOffsetFunction(UtcOffsetFunction f);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void connectSession();
    void projectRequested();
    void projectChanged();
    void readingsArrived(const ValueReadings& readings);
    void reportStartupProblem(const QString& message);
    void noteKeepAwakeProblem();

    std::unique_ptr<Ui::TDavirarMainForm> ui;

public:
    // Components by their layout names, for the handlers and for tests.
    QStackedWidget* Tabs = nullptr;
    QWidget* DatenTab = nullptr;
    QWidget* EinstTab = nullptr;
    QWidget* HistoryTab = nullptr;
    QLabel* HeaderLabel = nullptr;
    QLabel* TdLabel = nullptr;
    QLineEdit* UrlEdit = nullptr;
    QToolButton* HistBtn = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTableWidget* HistoryGrid = nullptr;
    DataScrollView* DatenScroll = nullptr;
    DataPanelItem* DatenPanel = nullptr;
    QTimer* Timer1 = nullptr;
    ImageList ImageList1;

private:
    std::unique_ptr<LoggerSession> m_session;
    QMessageBox* BeendenDialog = nullptr;
    std::unique_ptr<ReplyLog> m_replyLog; // writes Memo1
    UtcOffsetFunction m_utcOffset;
    // Why the data folder could not be created; kept visible in the reply log.
    QString m_startupProblem;
    // Why the screen may switch off (no screen saver answers); the same.
    QString m_keepAwakeProblem;

    // Display: the panel's boxes, their controls and the panel's geometry.
    std::unique_ptr<DataPanel> m_dataPanel;
    void connectDisplay();
    // Ctrl + wheel and touchpad pinches about a point of the view.
    void zoomAt(QPointF viewportPos, double factor);

    // Value history (davirarmainform_history.cpp): the shown values of each
    // handled values reply go to the recorder, a child object with a worker
    // thread; none while switched off ("verlauf=0" in [cfg]).
    HistoryRecorder* m_history = nullptr;
    bool m_recordHistory = true;
    // Why recording pauses; kept visible in the reply log like m_startupProblem.
    QString m_historyProblem;
    void startHistory(const QString& path);
    void historySeriesShown();
    void recordShownValues(const ValueReadings& content);

    // The chart of the shown channels, made hidden at start-up; it reads
    // the history file through a connection of its own.
    ChartView* m_chart = nullptr;
    QMetaObject::Connection m_chartFollows; // recording to the shown chart
    void startChart(const QString& historyPath);
    void openChart(int group, int member);
    bool closeChart();

    // Limit alarms (davirarmainform_alarms.cpp).
    AlarmMonitor* m_alarms = nullptr;
    void connectAlarms();
    void alarmsReachHistoryAndChart();
    // A limit set or removed on the chart, kept in the configuration file.
    void editLimit(const std::function<bool(IniFile&)>& edit);

    // Settings and navigation. The grid shows the address history; the
    // table is what is kept and saved.
    HistoryTable m_addressHistory;
    void showHistory(const HistoryTable& table);
    void openExitQuestion();
    void relayKeyReleases();
};
