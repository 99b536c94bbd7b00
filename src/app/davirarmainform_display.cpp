// Building, refreshing and zooming the data panel: the window hands the
// display groups and readings to the panel (display/datapanel.h) and keeps
// the references to the controls in Disp.
#include "app/davirarmainform.h"

#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "display/valueformat.h"

#include <QLabel>
#include <QLocale>
#include <QStackedWidget>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

template <typename T> void destroyControl(T*& control)
{
    delete std::exchange(control, nullptr);
}

} // namespace

void TDavirarMainForm::connectDisplay()
{
    m_dataPanel = std::make_unique<DataPanel>(DatenScroll, zoom(), &ImageList1);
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
    // Controls left over from a build without ClearDisplay would stay on the
    // panel unreferenced.
    destroyDisplayControls();

    m_dataPanel->beginBuild();
    HeaderLabel->setText(Projekt + u": "_s + Messung + u"\r\n"_s + Geraet);

    for (int i = 1; i <= Ndisp; ++i) {
        TDispRec& group = Disp.at(std::size_t(i));
        GroupBox box =
            m_dataPanel->addGroup(i, group.Anzahl, Gruppe.at(std::size_t(group.Kanal.at(1))));
        group.Rahmen = box.frame;
        group.GruppeLabel = box.caption;
        for (int j = 1; j <= group.Anzahl; ++j) {
            const auto member = std::size_t(j);
            const auto k = std::size_t(group.Kanal.at(member));
            const GroupRow row = m_dataPanel->addRow(box, Name.at(k), Einheit.at(k));
            group.WertEdit.at(member) = row.value;
            group.TrendGlyph.at(member) = row.glyph;
            group.NameLabel.at(member) = row.name;
            group.EinheitLabel.at(member) = row.unit;
        }
    }
    m_dataPanel->fit();
}

void TDavirarMainForm::ClearDisplay()
{
    // The chart shows channels of the panel that goes now.
    closeChart();
    destroyDisplayControls();
    Ndisp = 0;
}

void TDavirarMainForm::destroyDisplayControls()
{
    // Every group and member, not only those in use: a reference that is not
    // null always names a live control, whatever happened to the counts.
    for (std::size_t i = 1; i < Disp.size(); ++i) {
        TDispRec& group = Disp[i];
        if (!group.Rahmen)
            continue;
        for (std::size_t j = 1; j < group.WertEdit.size(); ++j) {
            destroyControl(group.NameLabel[j]);
            destroyControl(group.EinheitLabel[j]);
            destroyControl(group.WertEdit[j]);
            destroyControl(group.TrendGlyph[j]);
        }
        destroyControl(group.GruppeLabel);
        destroyControl(group.Rahmen);
    }
}

void TDavirarMainForm::ShowValues()
{
    const QLocale locale;
    TdLabel->setText(formatTimestamp(tdWerte, locale));

    const QString decimalSeparator = locale.decimalPoint();
    for (int i = 1; i <= Ndisp; ++i) {
        const TDispRec& group = Disp.at(std::size_t(i));
        for (int j = 1; j <= group.Anzahl; ++j) {
            const auto member = std::size_t(j);
            const auto k = std::size_t(group.Kanal.at(member));
            DataPanel::showValue(group.WertEdit.at(member), group.TrendGlyph.at(member), Wert.at(k),
                                 Trend.at(k), decimalSeparator);
        }
    }
    // Each box and arrow has asked for its own repaint where it changed.
}

void TDavirarMainForm::DatenPanelGesture(const GestureEventInfo& EventInfo, bool& Handled)
{
    if (Tabs->currentWidget() != DatenTab || Ndisp <= 0)
        return;

    switch (EventInfo.GestureID) {
    case GestureZoom:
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
    if (Ndisp <= 0)
        return;
    m_dataPanel->resetZoom();
}

void TDavirarMainForm::zoomAt(QPointF viewportPos, double factor)
{
    if (Tabs->currentWidget() != DatenTab || Ndisp <= 0)
        return;
    m_dataPanel->zoomBy(viewportPos, factor);
}
