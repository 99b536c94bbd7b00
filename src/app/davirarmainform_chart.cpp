// The value-history chart: a click on a channel's row opens it in place of
// the data panel, on the data screen, so polling, the title and the time
// stamp carry on; each recorded reply refreshes it; back returns to the
// panel, whose scroll position and zoom were never touched.
#include "app/davirarmainform.h"

#include "chart/chartview.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "history/historyrecorder.h"
#include "ui_davirarmainform.h"

#include <QStackedWidget>

using namespace Qt::StringLiterals;

void TDavirarMainForm::startChart(const QString& historyPath)
{
    if (m_chart)
        return;
    m_chart = new ChartView(historyPath, DatenTab);
    m_chart->hide();
    // In the panel's place in the data screen's column, so it takes exactly
    // the panel's room.
    ui->DatenLayout->insertWidget(ui->DatenLayout->indexOf(DatenScroll) + 1, m_chart,
                                  ui->DatenLayout->stretch(ui->DatenLayout->indexOf(DatenScroll)));
    m_chart->setUtcOffset(m_utcOffset);
    m_chart->setRecordingOff(!m_recordHistory);
    connect(m_chart, &ChartView::closeRequested, this, &TDavirarMainForm::VerlaufBackBtnClick);
}

void TDavirarMainForm::setUtcOffsetFunction(UtcOffsetFunction f)
{
    m_utcOffset = std::move(f);
    m_session->setUtcOffsetFunction(m_utcOffset);
    // The chart's axis and export name the times the time stamp names.
    if (m_chart)
        m_chart->setUtcOffset(m_utcOffset);
}

void TDavirarMainForm::DatenPanelClick(QPointF viewportPos)
{
    if (Tabs->currentWidget() != DatenTab || state().Ndisp <= 0 || chartShown())
        return;
    if (const PanelPlace place = m_dataPanel->memberAt(viewportPos))
        openChart(place.group, place.member);
}

void TDavirarMainForm::openChart(int group, int member)
{
    if (!m_chart)
        return;
    const MeasurementState& s = state();
    const TDispRec& g = s.Disp.at(std::size_t(group));
    QList<ChannelKey> channels;
    for (int j = 1; j <= g.Anzahl; ++j) {
        const auto k = std::size_t(g.Kanal.at(std::size_t(j)));
        channels.append(ChannelKey{int(k), s.Name.at(k), s.Einheit.at(k)});
    }
    // The series are named as they are recorded: by the address the
    // project was read from and the plant that answered there.
    m_chart->showChannel(s.ProjektUrl, plantIdentity(s.Projekt, s.Geraet), channels, member - 1);
    // The panel is only hidden: its scale, size and scroll position stay.
    DatenScroll->hide();
    m_chart->show();
    // Follows the recording only while shown; a hidden chart reads again
    // when it is shown.
    disconnect(m_chartFollows);
    if (m_history)
        m_chartFollows =
            connect(m_history, &HistoryRecorder::recorded, m_chart, &ChartView::newReading);
}

bool TDavirarMainForm::closeChart()
{
    if (!chartShown())
        return false;
    disconnect(m_chartFollows);
    m_chart->hide();
    DatenScroll->show();
    return true;
}

void TDavirarMainForm::VerlaufBackBtnClick()
{
    closeChart();
}

bool TDavirarMainForm::chartShown() const
{
    return m_chart && !m_chart->isHidden();
}
