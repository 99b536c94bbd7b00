// The one window of the program. Its components come from the Designer form
// davirarmainform.ui; its private state is the measurement state. The handlers
// are split over several files by concern (davirarmainform_*.cpp).
#pragma once

#include "display/gestureevent.h"
#include "display/trendimages.h"
#include "link/measurementstate.h"
#include "link/restresponse.h"
#include "link/resttransport.h"
#include "link/valuesreply.h"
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
class ChartView;
class DataPanel;
class DataPanelItem;
class DataScrollView;
class HistoryRecorder;
class ReplyLog;

namespace Ui {
class TDavirarMainForm;
}

class TDavirarMainForm : public QWidget, private MeasurementState
{
    Q_OBJECT

public:
    // Without a transport the window talks HTTP through libcurl.
    explicit TDavirarMainForm(std::unique_ptr<RestTransport> transport = {},
                              QWidget* parent = nullptr);
    ~TDavirarMainForm() override;

    MeasurementState& state() { return *this; }
    const MeasurementState& state() const { return *this; }

    // Start-up and lifecycle.
    void FormCreate();
    bool HandleAppEvent(int AAppEvent);

    // Screens, navigation and keys. `Key` is in/out: set to 0 when consumed.
    void EinstBtnClick();
    void BackBtnClick();
    void HistBtnClick();
    void HistBackBtnClick();
    void FormKeyUp(int& Key);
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

    // The limits and alarms (davirarmainform_alarms.cpp), made on first use.
    AlarmMonitor& alarms();

    // Replaceable so tests can pin the time zone (of the time stamp and the chart).
    void setUtcOffsetFunction(UtcOffsetFunction f);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PollCycle& cycle() { return *this; }
    void endOfCycle();
    void exchangeFinished(bool projectRequest, const RestResult& result);
    void startRequest(bool projectRequest);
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
    std::unique_ptr<RestTransport> RESTClient1;
    RestResponse RESTResponse1;
    QMessageBox* BeendenDialog = nullptr;
    std::unique_ptr<ReplyLog> m_replyLog; // writes Memo1
    UtcOffsetFunction m_utcOffset;
    // The address the running project request was sent for; a reply that
    // arrives after the user changed the address belongs to the old one.
    QString m_projektRequestUrl;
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
    AlarmMonitor* m_alarms = nullptr;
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

    // Settings and navigation.
    HistoryTable historyFromGrid() const;
    void showHistory(const HistoryTable& table);
    void openExitQuestion();
    void relayKeyReleases();
};
