#include "app/davirarmainform.h"

#include "app/appmessages.h"
#include "app/datafolder.h"
#include "app/icons.h"
#include "app/platform.h"
#include "app/replylog.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "link/curltransport.h"
#include "ui_davirarmainform.h"

#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#ifdef KVR_TOUCH
#include <QScroller>
#endif

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

constexpr int TimerInterval = 2000;
constexpr int HistBtnWidth = 28;
constexpr int HistBtnHeight = 40;

} // namespace

TDavirarMainForm::TDavirarMainForm(std::unique_ptr<RestTransport> transport, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TDavirarMainForm>())
    , m_session(std::make_unique<LoggerSession>(transport ? std::move(transport)
                                                          : std::make_unique<CurlTransport>()))
    , m_utcOffset(systemUtcOffset)
{
    ui->setupUi(this);
    setWindowIcon(Icons::application());
    Tabs = ui->Tabs;
    DatenTab = ui->DatenTab;
    EinstTab = ui->EinstTab;
    HistoryTab = ui->HistoryTab;
    HeaderLabel = ui->HeaderLabel;
    TdLabel = ui->TdLabel;
    UrlEdit = ui->UrlEdit;
    HistBtn = ui->HistBtn;
    Memo1 = ui->Memo1;
    m_replyLog = std::make_unique<ReplyLog>(Memo1);
    HistoryGrid = ui->HistoryGrid;
    DatenScroll = ui->DatenScroll;
    DatenPanel = DatenScroll->panel();
    connectDisplay();
    connectSession();
    connectAlarms();

    ui->EinstBtn->setIcon(Icons::details());
    ui->EinstBtn->setIconSize(QSize(28, 28));
    HistBtn->setIcon(Icons::magnifier());
    HistBtn->setIconSize(QSize(22, 22));
    for (QToolButton* back : {ui->BackBtn, ui->HistBackBtn}) {
        back->setIcon(Icons::back());
        back->setIconSize(QSize(26, 26));
    }
    UrlEdit->setTextMargins(0, 0, HistBtnWidth, 0);
    UrlEdit->installEventFilter(this);
    relayKeyReleases();

    QHeaderView* header = HistoryGrid->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    HistoryGrid->setColumnWidth(0, 200);
    HistoryGrid->setColumnWidth(1, 200);
    HistoryGrid->setColumnWidth(2, 400);

    connect(ui->EinstBtn, &QToolButton::clicked, this, &TDavirarMainForm::EinstBtnClick);
    connect(ui->BackBtn, &QToolButton::clicked, this, &TDavirarMainForm::BackBtnClick);
    connect(HistBtn, &QToolButton::clicked, this, &TDavirarMainForm::HistBtnClick);
    connect(ui->HistBackBtn, &QToolButton::clicked, this, &TDavirarMainForm::HistBackBtnClick);
    connect(ui->HistOkBtn, &QToolButton::clicked, this, &TDavirarMainForm::HistOkBtnClick);
    connect(HistoryGrid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { HistoryGridCellDblClick(column, row); });

#ifdef KVR_TOUCH
    // A finger dragged over the reply log scrolls it rather than selecting text.
    QScroller::grabGesture(Memo1->viewport(), QScroller::TouchGesture);
#endif

    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(TimerInterval);
    connect(Timer1, &QTimer::timeout, this, &TDavirarMainForm::Timer1Timer);
    Timer1->start();

    FormCreate();
}

TDavirarMainForm::~TDavirarMainForm()
{
    // The session goes first, with its transport's worker, so no reply
    // handler can run on a window that is half destroyed.
    m_session.reset();
    // The screen saver is told, rather than left to notice the bus connection
    // go, which some do only late or never.
    Platform::KeepAwakeOffAtExit();
}

void TDavirarMainForm::FormCreate()
{
    Platform::registerAppEventHandler(this,
                                      [this](Platform::AppEvent e) { return HandleAppEvent(e); });

    m_session->reset();

    const QString dataFolder = dataFolderPath();
    std::error_code error;
    // From UTF-16, so that a non-ASCII user name is not read in a narrow code page.
    std::filesystem::create_directories(std::filesystem::path(dataFolder.toStdU16String()), error);
    if (error) {
        reportStartupProblem(AppMessages::dataFolderProblem(
            QDir::toNativeSeparators(dataFolder), QString::fromLocal8Bit(error.message())));
    }
    state().ConfFileName = joinPath(dataFolder, u"config"_s);

    LoadConfig();
    // Without the data folder there is nowhere to record; its problem is reported already.
    if (!error)
        startHistory(joinPath(dataFolder, u"verlauf.sqlite"_s));
    startChart(joinPath(dataFolder, u"verlauf.sqlite"_s));
    alarmsReachHistoryAndChart();
    ShowOffline();
    Tabs->setCurrentWidget(DatenTab);
    try {
        Platform::KeepAwakeOn();
    } catch (...) {
        // Keeping the screen on is a courtesy; start-up goes on without it.
    }
    noteKeepAwakeProblem();
    Abfrage(true);

    // GetProjekt has already put the problem into the log it starts afresh.
    if (!m_startupProblem.isEmpty())
        TdLabel->setText(m_startupProblem);
}

void TDavirarMainForm::reportStartupProblem(const QString& message)
{
    m_startupProblem = message;
}

bool TDavirarMainForm::HandleAppEvent(Platform::AppEvent AAppEvent)
{
    switch (AAppEvent) {
    case Platform::AppEvent::BecameActive:
        // Restarting a running timer would shift the polling phase.
        if (!Timer1->isActive())
            Timer1->start();
        Platform::KeepAwakeOn();
        noteKeepAwakeProblem();
        break;
    case Platform::AppEvent::WillBecomeInactive:
        Timer1->stop();
        Platform::KeepAwakeOff();
        break;
    default:
        break;
    }
    return true;
}

void TDavirarMainForm::noteKeepAwakeProblem()
{
    // Said once, not at every activation; the log keeps it across the
    // project requests that start it afresh, like a start-up problem.
    const QString problem = Platform::keepAwakeProblem();
    if (problem == m_keepAwakeProblem)
        return;
    m_keepAwakeProblem = problem;
    if (!problem.isEmpty())
        m_replyLog->append(problem);
}

void TDavirarMainForm::changeEvent(QEvent* event)
{
    // Minimised, the window is out of sight, yet some platforms keep it
    // exposed and would paint every poll's time stamp and values into it.
    // Polling goes on; painting waits until the window is shown again, which
    // repaints it whole.
    if (event->type() == QEvent::WindowStateChange)
        setUpdatesEnabled(!isMinimized());
    QWidget::changeEvent(event);
}

bool TDavirarMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == UrlEdit && event->type() == QEvent::Resize) {
        HistBtn->setGeometry(UrlEdit->width() - HistBtnWidth,
                             (UrlEdit->height() - HistBtnHeight) / 2, HistBtnWidth, HistBtnHeight);
    }
    return QWidget::eventFilter(watched, event);
}

#include "moc_davirarmainform.cpp"
