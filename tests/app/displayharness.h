// A main window on a scripted transport in a temporary home, with display
// groups filled straight into its state. Nothing leaves the process; Timer1
// is stopped so no tick interferes.
#pragma once

#include "app/davirarmainform.h"
#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "scriptedtransport.h"
#include "temphome.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

// The view's scroll range follows the scaled panel to within 1/64 unit, and
// starts no further right or down than the content's origin.
inline bool coversPanel(QRectF sceneRect, QRectF panelBounds)
{
    const qreal tolerance = 1.0 / 64;
    panelBounds.setLeft(std::min(0.0, panelBounds.left()));
    panelBounds.setTop(std::min(0.0, panelBounds.top()));
    return std::abs(sceneRect.left() - panelBounds.left()) <= tolerance &&
           std::abs(sceneRect.top() - panelBounds.top()) <= tolerance &&
           std::abs(sceneRect.right() - panelBounds.right()) <= tolerance &&
           std::abs(sceneRect.bottom() - panelBounds.bottom()) <= tolerance;
}

struct DisplayHarness
{
    DisplayHarness()
    {
        home.writeConfig(QStringLiteral("[cfg]\r\nurl=http://127.0.0.1:1987\r\nnhistory=0\r\n"));
        auto scripted = std::make_unique<ScriptedTransport>();
        transport = scripted.get();
        form = std::make_unique<TDavirarMainForm>(std::move(scripted));
        form->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
        form->setUtcOffsetFunction([](qint64) { return 0; });
    }

    MeasurementState& state() { return form->state(); }
    DataPanelItem* panel() { return form->DatenPanel; }
    DataScrollView* view() { return form->DatenScroll; }
    // The controls of box `i` and the zoom state, both the panel's.
    const DataPanel::Group& group(int i) const { return form->dataPanel().group(i); }
    const ZoomState& zoom() const { return form->dataPanel().zoom(); }

    // Groups with these member counts; channels are numbered through, channel
    // k is named "Kanal k" with unit "E k", group i has the caption "Gruppe i".
    void setGroups(const QList<int>& sizes)
    {
        MeasurementState& s = state();
        int k = 0;
        s.Ndisp = int(sizes.size());
        for (int i = 1; i <= s.Ndisp; ++i) {
            TDispRec& group = s.Disp[i];
            group.Anzahl = sizes[i - 1];
            for (int j = 1; j <= group.Anzahl; ++j) {
                ++k;
                group.Kanal[j] = k;
                s.Name[k] = QStringLiteral("Kanal %1").arg(k);
                s.Einheit[k] = QStringLiteral("E %1").arg(k);
                s.Gruppe[k] = QStringLiteral("Gruppe %1").arg(i);
            }
        }
    }

    // Shows the window so that the data view is `width` wide (scroll bars included).
    bool showWithViewWidth(int width)
    {
        form->resize(width, 512);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return false;
        return view()->width() == width;
    }

    TempHome home;
    ScriptedTransport* transport = nullptr;
    std::unique_ptr<TDavirarMainForm> form;
};
