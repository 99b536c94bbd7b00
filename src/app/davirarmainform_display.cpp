// Building, refreshing and zooming the data panel: the window hands the
// display groups and readings to the panel (display/datapanel.h), which owns
// the controls and the zoom state.
#include "app/davirarmainform.h"

#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/valueformat.h"

#include <QLabel>
#include <QLocale>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

// Creates the data panel over the scroll view and routes the view's gestures, double clicks, reset
// requests, wheel zooms and clicks to the window's handlers; the other methods here use that
// panel, so this must run first. BuildDisplay turns the session's display groups, numbered from 1
// to Ndisp, into captioned boxes of channel name and unit, and ShowValues fills them from the
// readings. The gesture, reset and zoom handlers do nothing while no group exists (Ndisp of zero
// or less).
void TDavirarMainForm::connectDisplay()
{
    m_dataPanel = std::make_unique<DataPanel>(DatenScroll, &ImageList1);
    m_dataPanel->setDoubleClickHandler([this] { DatenPanelDblClick(); });
    DatenScroll->setGestureHandler([this](const GestureEventInfo& info) {
        bool handled = false;
        DatenPanelGesture(info, handled);
        return handled;
    });
    connect(DatenScroll, &DataScrollView::panelDoubleClicked, this,
            &TDavirarMainForm::DatenPanelDblClick);
    connect(DatenScroll, &DataScrollView::resetRequested, this,
            &TDavirarMainForm::DatenPanelDblClick);
    connect(DatenScroll, &DataScrollView::zoomRequested, this, &TDavirarMainForm::zoomAt);
    connect(DatenScroll, &DataScrollView::clicked, this, &TDavirarMainForm::DatenPanelClick);
}

void TDavirarMainForm::BuildDisplay()
{
    const MeasurementState& s = state();
    // Two lines: project and measurement joined by a colon, then the device.
    HeaderLabel->setText(s.Projekt + u": "_s + s.Messung + u"\r\n"_s + s.Geraet);

    QList<PanelGroup> groups;
    groups.reserve(s.Ndisp);
    for (int i = 1; i <= s.Ndisp; ++i) {
        const TDispRec& group = s.Disp.at(std::size_t(i));
        PanelGroup& box = groups.emplaceBack();
        // The box takes its caption from the group name of its first channel.
        box.caption = s.Gruppe.at(std::size_t(group.Kanal.at(1)));
        box.members.reserve(group.Anzahl);
        for (int j = 1; j <= group.Anzahl; ++j) {
            // Kanal holds channel numbers, which index Name and Einheit.
            const int k = group.Kanal.at(std::size_t(j));
            box.members.append({k, s.Name.at(std::size_t(k)), s.Einheit.at(std::size_t(k))});
        }
    }
    m_dataPanel->build(groups);
}

void TDavirarMainForm::ClearDisplay()
{
    // The chart shows channels of the panel that goes now.
    closeChart();
    m_dataPanel->clear();
    // The panel's controls go before the session drops the groups they were built from.
    m_session->clearGroups();
}

void TDavirarMainForm::ShowValues()
{
    // The time stamp is formatted in the system's locale.
    TdLabel->setText(formatTimestamp(state().tdWerte, QLocale()));
    m_dataPanel->showValues(state().Wert, state().Trend);
}

void TDavirarMainForm::DatenPanelGesture(const GestureEventInfo& EventInfo, bool& Handled)
{
    if (Tabs->currentWidget() != DatenTab || state().Ndisp <= 0)
        return;

    switch (EventInfo.GestureID) {
    case GestureZoom:
        // The handler reports the gesture as taken so the view does not scroll as well.
        m_dataPanel->pinch(EventInfo);
        Handled = true;
        break;
    case GestureDoubleTap:
        DatenPanelDblClick();
        Handled = true;
        break;
    default:
        // Pans go on to the view's own scrolling.
        break;
    }
}

void TDavirarMainForm::DatenPanelDblClick()
{
    if (state().Ndisp <= 0)
        return;
    m_dataPanel->resetZoom();
}

void TDavirarMainForm::zoomAt(QPointF viewportPos, double factor)
{
    if (Tabs->currentWidget() != DatenTab || state().Ndisp <= 0)
        return;
    m_dataPanel->zoomBy(viewportPos, factor);
}
