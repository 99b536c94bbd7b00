// The data panel on a bare view, with nothing of the window: the view at a
// fixed size, the trend arrows, and groups made up from member counts.
#pragma once

#include "display/datapanel.h"
#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "display/trendimages.h"

#include <QGraphicsScene>
#include <QTest>

#include <array>

struct PanelHarness
{
    // Channels whose numbers are not the rows' order, so a mix-up of row
    // and channel shows: channel k of the made-up groups is 65 - k.
    static int channelOf(int row) { return 65 - row; }

    PanelHarness()
    {
        view.resize(354, 441);
        view.show();
    }

    bool exposed() { return QTest::qWaitForWindowExposed(&view); }

    // Groups with these member counts; rows are numbered through, row r
    // shows channel channelOf(r), named "Kanal <channel>" with unit
    // "E <channel>", group i has the caption "Gruppe i".
    static QList<PanelGroup> groups(const QList<int>& sizes)
    {
        QList<PanelGroup> result;
        int row = 0;
        for (int i = 1; i <= int(sizes.size()); ++i) {
            PanelGroup& group = result.emplaceBack();
            group.caption = QStringLiteral("Gruppe %1").arg(i);
            for (int j = 1; j <= sizes[i - 1]; ++j) {
                const int k = channelOf(++row);
                group.members.append(
                    {k, QStringLiteral("Kanal %1").arg(k), QStringLiteral("E %1").arg(k)});
            }
        }
        return result;
    }

    // The viewport point at the middle of `item`.
    QPointF centreOf(const QGraphicsItem* item) const
    {
        return view.mapFromScene(item->mapToScene(item->boundingRect().center()));
    }

    DataScrollView view;
    ImageList images;
    DataPanel panel{&view, &images};
    std::array<double, DataPanel::TableSize> values{};
    std::array<double, DataPanel::TableSize> trends{};
};
