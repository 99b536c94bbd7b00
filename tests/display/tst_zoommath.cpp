// The data panel's geometry without a window: the fit into a view of a given
// size, the panel point under a cursor or the fingers through a zoom step,
// and the limits of a pinch and of the zoomed size.
#include "display/zoommath.h"
#include "testmain.h"

#include <QTest>

#include <cmath>

class TestZoomMath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fit_data();
    void fit();
    void focusStaysUnderLocation_data();
    void focusStaysUnderLocation();
    void pinchScale_data();
    void pinchScale();
    void zoomedSize_data();
    void zoomedSize();
};

void TestZoomMath::fit_data()
{
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<double>("panelHeight");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("clientWidth");

    // The data view of the 354 x 512 window is 354 x 441, its bar 14 wide.
    const QSizeF view(354, 441);
    QTest::addRow("low panel: the whole width") << view << 257.0 << 354 / 362.0 << 354.0;
    QTest::addRow("no groups") << view << 0.0 << 354 / 362.0 << 354.0;
    QTest::addRow("tall panel: beside the bar") << view << 509.0 << 340 / 362.0 << 340.0;
    // Too high at 354 / 362, too low for a bar at 340 / 362.
    QTest::addRow("in between: as high as the view") << view << 451.0 << 441 / 451.0 << 354.0;
    QTest::addRow("wide view: scale 1") << QSizeF(400, 441) << 257.0 << 1.0 << 400.0;
    QTest::addRow("narrow view: scale 0.5") << QSizeF(150, 441) << 257.0 << 0.5 << 150.0;
    QTest::addRow("narrow view, tall panel") << QSizeF(150, 441) << 2000.0 << 0.5 << 136.0;
    QTest::addRow("as high as the view never below 0.5")
        << QSizeF(150, 441) << 882.6 << 0.5 << 150.0;
}

void TestZoomMath::fit()
{
    QFETCH(QSizeF, view);
    QFETCH(double, panelHeight);
    QFETCH(double, scale);
    QFETCH(double, clientWidth);

    const Zoom::Fit fit = Zoom::fitToView(view, 14, panelHeight);
    QVERIFY2(std::abs(fit.scale - scale) <= 1e-6, qPrintable(QString::number(fit.scale, 'g', 17)));
    QCOMPARE(fit.clientWidth, clientWidth);
    // The bar shows exactly when the fitted panel overflows the view: no
    // empty bar, and no panel cut off without one.
    const double drawn = double(float(panelHeight)) * double(float(fit.scale));
    QCOMPARE(Zoom::overflows(drawn, view.height()), fit.clientWidth < view.width());
}

void TestZoomMath::focusStaysUnderLocation_data()
{
    QTest::addColumn<QPointF>("location"); // cursor or fingers, in the content's coordinates
    QTest::addColumn<QPointF>("position"); // the panel's before the step
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("newScale");

    QTest::addRow("fitted, zoomed in") << QPointF(100, 80) << QPointF(0, 0) << 1.0 << 2.0;
    QTest::addRow("scrolled, zoomed out") << QPointF(470, 650) << QPointF(0, 0) << 3.0 << 0.5;
    QTest::addRow("placed by an earlier step, zoomed in")
        << QPointF(120, 150) << QPointF(40, 60) << 0.5 << 4.0;
    QTest::addRow("left of and above the origin")
        << QPointF(33.5, 17.25) << QPointF(-12.125, -7.5) << 0.9779 << 1.125;
    QTest::addRow("same scale") << QPointF(200, 300) << QPointF(-50, -20) << 2.0 << 2.0;
}

void TestZoomMath::focusStaysUnderLocation()
{
    QFETCH(QPointF, location);
    QFETCH(QPointF, position);
    QFETCH(double, scale);
    QFETCH(double, newScale);

    const auto near = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) <= 1e-9 && std::abs(a.y() - b.y()) <= 1e-9;
    };
    const QPointF focus = Zoom::focusPoint(location, position, scale);
    // The point under the location is the one drawn there.
    QVERIFY(near(position + focus * scale, location));
    // At the scale it was taken at, the panel stays where it is.
    QVERIFY(near(Zoom::zoomedPosition(location, focus, scale), position));
    // At the new scale the panel moves so that the same point is under the location.
    const QPointF moved = Zoom::zoomedPosition(location, focus, newScale);
    QVERIFY(near(moved + focus * newScale, location));
    QVERIFY(near(Zoom::focusPoint(location, moved, newScale), focus));
}

void TestZoomMath::pinchScale_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("firstDistance");
    QTest::addColumn<double>("startScale");
    QTest::addColumn<double>("scale");

    QTest::addRow("twice the distance") << 200.0 << 100.0 << 1.0 << 2.0;
    QTest::addRow("from the start scale") << 150.0 << 100.0 << 1.5 << 2.25;
    QTest::addRow("held still") << 120.0 << 120.0 << 0.75 << 0.75;
    QTest::addRow("stops at 4") << 1000.0 << 100.0 << 1.0 << 4.0;
    QTest::addRow("stops at 0.5") << 10.0 << 100.0 << 1.0 << 0.5;
}

void TestZoomMath::pinchScale()
{
    QFETCH(double, distance);
    QFETCH(double, firstDistance);
    QFETCH(double, startScale);
    QFETCH(double, scale);
    QCOMPARE(Zoom::pinchScale(distance, firstDistance, startScale), scale);
}

void TestZoomMath::zoomedSize_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSizeF>("fitted");
    QTest::addColumn<QSizeF>("size");

    // The view's content area is 441 high.
    QTest::addRow("zoomed in") << 2.0 << QSizeF(362, 257) << QSizeF(724, 514);
    QTest::addRow("zoomed out: fitted width, view height")
        << 0.5 << QSizeF(362, 257) << QSizeF(362, 441);
    QTest::addRow("tall panel zoomed in") << 1.5 << QSizeF(340, 509) << QSizeF(510, 763.5);
    QTest::addRow("tall panel zoomed out") << 0.75 << QSizeF(340, 700) << QSizeF(340, 525);
}

void TestZoomMath::zoomedSize()
{
    QFETCH(double, scale);
    QFETCH(QSizeF, fitted);
    QFETCH(QSizeF, size);
    QCOMPARE(Zoom::zoomedSize(scale, fitted, 441), size);
}

KVR_TEST_MAIN(TestZoomMath)
#include "tst_zoommath.moc"
