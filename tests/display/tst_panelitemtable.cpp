// The data panel keeps the controls of its boxes: it builds them from the
// groups it is handed, finds them again for readings and clicks, and
// destroys them all, on a bare view with nothing of the window.
#include "panelharness.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Drives DataPanel on the harness's view and checks the scene items it creates, reuses and
// removes.
class TestPanelItemTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Restores the C locale after readingsGoToTheirChannels makes German the default.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void buildKeepsEveryControl();
    void rebuildAndClearLeaveNoControl_data();
    void rebuildAndClearLeaveNoControl();
    void readingsGoToTheirChannels();
    void memberAt_data();
    void memberAt();
    void zoomStateFollowsTheFit();
};

// Groups of 2, 1 and 3 rows show channels 64 down to 59; groups and members are counted from 1.
void TestPanelItemTable::buildKeepsEveryControl()
{
    PanelHarness h;
    QVERIFY(h.exposed());
    h.panel.build(PanelHarness::groups({2, 1, 3}));

    QCOMPARE(h.panel.groupCount(), 3);
    const QList<int> sizes{2, 1, 3};
    int row = 0;
    for (int i = 1; i <= 3; ++i) {
        const DataPanel::Group& group = h.panel.group(i);
        QCOMPARE(group.Anzahl, sizes[i - 1]);
        QVERIFY(group.Rahmen);
        // The frame hangs on the view's panel item, and every label, box and arrow of the group
        // hangs on the frame.
        QCOMPARE(group.Rahmen->parentItem(), h.view.panel());
        QCOMPARE(group.GruppeLabel->parentItem(), group.Rahmen);
        QCOMPARE(group.GruppeLabel->text(), u"Gruppe %1"_s.arg(i));
        for (int j = 1; j <= group.Anzahl; ++j) {
            const int k = PanelHarness::channelOf(++row);
            QCOMPARE(group.Kanal[j], k);
            QCOMPARE(group.NameLabel[j]->text(), u"Kanal %1"_s.arg(k));
            QCOMPARE(group.EinheitLabel[j]->text(), u"E %1"_s.arg(k));
            for (const QGraphicsItem* control :
                 {static_cast<const QGraphicsItem*>(group.WertEdit[j]),
                  static_cast<const QGraphicsItem*>(group.TrendGlyph[j]),
                  static_cast<const QGraphicsItem*>(group.NameLabel[j]),
                  static_cast<const QGraphicsItem*>(group.EinheitLabel[j])})
                QCOMPARE(control->parentItem(), group.Rahmen);
        }
        // Element 0 is never used.
        QVERIFY(!group.WertEdit[0] && !group.TrendGlyph[0] && !group.Kanal[0]);
        // The entries past the group's member count stay empty.
        for (std::size_t j = std::size_t(group.Anzahl) + 1; j < group.WertEdit.size(); ++j)
            QVERIFY(!group.WertEdit[j] && !group.NameLabel[j]);
    }
    // Every item of the scene is the panel or one of the controls kept.
    QCOMPARE(h.view.scene()->items().size(), 1 + 3 * 2 + 4 * (2 + 1 + 3));
}

void TestPanelItemTable::rebuildAndClearLeaveNoControl_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::addRow("clear, then build") << true;
    QTest::addRow("build over a build") << false;
}

void TestPanelItemTable::rebuildAndClearLeaveNoControl()
{
    QFETCH(bool, clearFirst);
    PanelHarness h;
    QVERIFY(h.exposed());
    h.panel.build(PanelHarness::groups({3, 4}));
    if (clearFirst) {
        h.panel.clear();
        QCOMPARE(h.panel.groupCount(), 0);
        // Clearing removes the frames from the panel, and with them the controls hung on them.
        QVERIFY(h.view.panel()->childItems().isEmpty());
        // A second clear finds nothing left to destroy.
        h.panel.clear();
        QCOMPARE(h.view.scene()->items().size(), 1);
    }
    h.panel.build(PanelHarness::groups({1}));
    QCOMPARE(h.panel.groupCount(), 1);
    // A new build leaves only the panel, one frame, one caption and four controls of the single
    // row, whether or not it was cleared first.
    QCOMPARE(h.view.scene()->items().size(), 1 + 2 + 4);
    h.panel.clear();
    QCOMPARE(h.view.scene()->items().size(), 1); // the panel alone
}

void TestPanelItemTable::readingsGoToTheirChannels()
{
    // showValues is given no locale and formats with the default, so German commas are expected.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    PanelHarness h;
    QVERIFY(h.exposed());
    h.panel.build(PanelHarness::groups({2, 1}));
    // Each channel's own reading; the rows show channels 64, 63 and 62.
    for (int k = 1; k < DataPanel::TableSize; ++k)
        h.values[std::size_t(k)] = k + 0.125;
    // 0.5 gives a rising arrow of half the box height, -3 a falling arrow of the full height, and
    // 0.05 no arrow (-1).
    h.trends[64] = 0.5;
    h.trends[63] = -3;
    h.trends[62] = 0.05;
    h.panel.showValues(h.values, h.trends);

    const DataPanel::Group& first = h.panel.group(1);
    const DataPanel::Group& second = h.panel.group(2);
    QCOMPARE(first.WertEdit[1]->text(), u"64,13"_s);
    QCOMPARE(first.WertEdit[2]->text(), u"63,13"_s);
    QCOMPARE(second.WertEdit[1]->text(), u"62,13"_s);
    QCOMPARE(first.TrendGlyph[1]->imageIndex(), 0);
    QCOMPARE(first.TrendGlyph[1]->height(), 11.0);
    // Half of a box 22 high is 11, centred 5.5 below the box's top.
    QCOMPARE(first.TrendGlyph[1]->y(), first.WertEdit[1]->y() + 5.5);
    QCOMPARE(first.TrendGlyph[2]->imageIndex(), 1);
    QCOMPARE(first.TrendGlyph[2]->height(), first.WertEdit[2]->height());
    QCOMPARE(second.TrendGlyph[1]->imageIndex(), -1);

    // After a clear there is nothing to write to.
    h.panel.clear();
    // showValues after a clear finds no rows and adds no items.
    h.panel.showValues(h.values, h.trends);
    QCOMPARE(h.view.scene()->items().size(), 1);
}

// group and member 0 mean no member is found; memberAt's result is then false.
void TestPanelItemTable::memberAt_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("member");
    QTest::addRow("value box, first group") << u"value"_s << 1 << 2;
    QTest::addRow("name label, second group") << u"name"_s << 2 << 1;
    QTest::addRow("unit label, second group, last row") << u"unit"_s << 2 << 3;
    QTest::addRow("trend arrow") << u"glyph"_s << 2 << 2;
    QTest::addRow("caption") << u"caption"_s << 0 << 0;
    QTest::addRow("left of the name column") << u"margin"_s << 0 << 0;
}

void TestPanelItemTable::memberAt()
{
    QFETCH(QString, where);
    QFETCH(int, group);
    QFETCH(int, member);
    PanelHarness h;
    QVERIFY(h.exposed());
    h.panel.build(PanelHarness::groups({2, 3}));

    // The caption and margin rows look at group 2, the group and member read 0 there.
    const DataPanel::Group& g = h.panel.group(group ? group : 2);
    const auto j = std::size_t(member ? member : 1);
    QPointF at;
    if (where == u"value")
        at = h.centreOf(g.WertEdit[j]);
    else if (where == u"name")
        at = h.centreOf(g.NameLabel[j]);
    else if (where == u"unit")
        at = h.centreOf(g.EinheitLabel[j]);
    else if (where == u"glyph")
        at = h.centreOf(g.TrendGlyph[j]);
    else if (where == u"caption")
        at = h.centreOf(g.GruppeLabel);
    else
        at = h.view.mapFromScene(g.Rahmen->mapToScene(QPointF(8, 40)));

    const PanelPlace place = h.panel.memberAt(at);
    QCOMPARE(place.group, group);
    QCOMPARE(place.member, member);
    // The result converts to true exactly when a group was found.
    QCOMPARE(bool(place), group > 0);
}

void TestPanelItemTable::zoomStateFollowsTheFit()
{
    PanelHarness h;
    QVERIFY(h.exposed());
    // Before any build the zoom state's FirstDistance is 0.
    QCOMPARE(h.panel.zoom().FirstDistance, 0.0);
    h.panel.build(PanelHarness::groups({30}));
    // A build fits the panel to the view and records the fitted scale, width and height in the
    // zoom state.
    const ZoomState fitted = h.panel.zoom();
    QCOMPARE(fitted.DatenPanelScale, 1.0);
    QCOMPARE(fitted.DatenPanelHeight, h.view.panel()->height());
    QCOMPARE(fitted.DatenPanelWidth, h.view.panel()->width());
    // DatenPanelScale0 is compared after conversion to float, matching the panel's scale only to
    // float precision.
    QCOMPARE(qreal(float(fitted.DatenPanelScale0)), h.view.panel()->scale());

    // zoomBy with factor 2 at viewport point 100, 100 doubles the fitted scale.
    h.panel.zoomBy({100, 100}, 2);
    QCOMPARE(h.view.panel()->scale(), qreal(float(2 * fitted.DatenPanelScale0)));
    // resetZoom brings back the fitted scale and size and moves the panel back to the origin.
    h.panel.resetZoom();
    QCOMPARE(h.view.panel()->scale(), qreal(float(fitted.DatenPanelScale0)));
    QCOMPARE(h.view.panel()->size(), QSizeF(fitted.DatenPanelWidth, fitted.DatenPanelHeight));
    QCOMPARE(h.view.panel()->pos(), QPointF(0, 0));
}

KVR_TEST_MAIN(TestPanelItemTable)
#include "tst_panelitemtable.moc"
