// The window at the sizes of wall panels, portrait and landscape, from the
// smallest (320 x 480) to a full-HD panel: the data screen's panel fits the
// width without a horizontal scroll bar, and the settings and history
// screens show every control whole, inside the window, painted (read from a
// grabbed image of the window). The readings come from a FakeSource on
// 127.0.0.1.

#include "formharness.h"
#include "testmain.h"
#include "timelimits.h"

#include "app/davirarmainform.h"
#include "display/datascrollview.h"
#include "fakesource.h"

#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

FakeReply sizesReply(const RecordedRequest& request)
{
    return request.formField("cmd") == "get_name" ? FakeReply::json(projectReply().toUtf8())
                                                  : FakeReply::json(valuesReply().toUtf8());
}

// How many colours the grabbed image shows inside `rect`: a control that is
// painted there shows more than one.
int coloursIn(const QImage& image, const QRect& rect)
{
    QSet<QRgb> colours;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

class TestPanelSizes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screensFit_data();
    void screensFit();
};

void TestPanelSizes::screensFit_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addRow("320x480 portrait") << QSize(320, 480);
    QTest::addRow("480x320 landscape") << QSize(480, 320);
    QTest::addRow("800x480 landscape") << QSize(800, 480);
    QTest::addRow("480x800 portrait") << QSize(480, 800);
    QTest::addRow("1080x1920 portrait") << QSize(1080, 1920);
    QTest::addRow("1920x1080 landscape") << QSize(1920, 1080);
}

void TestPanelSizes::screensFit()
{
    QFETCH(QSize, size);
    FakeSource source(sizesReply);
    TempHome home;
    home.writeConfig(loopbackConfig(source.url()));
    TDavirarMainForm form;
    form.resize(size);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), size);
    QTRY_VERIFY_WITH_TIMEOUT(source.requestCount() >= 2, scaledMs(10000));
    QTRY_COMPARE(form.Tabs->currentWidget(), form.DatenTab);

    // The data screen: the panel takes the width, with nothing to scroll sideways.
    auto* scroll = form.findChild<DataScrollView*>(u"DatenScroll"_s);
    QVERIFY(scroll);
    QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);

    const auto controlsWhole = [&form, &size](const QStringList& names) {
        const QImage image = form.grab().toImage();
        if (image.size() != size * form.devicePixelRatio())
            return u"grabbed %1x%2"_s.arg(image.width()).arg(image.height());
        for (const QString& name : names) {
            const auto* widget = form.findChild<QWidget*>(name);
            if (widget == nullptr || !widget->isVisible())
                return name + u" not shown"_s;
            const QRect rect(widget->mapTo(&form, QPoint(0, 0)), widget->size());
            if (!form.rect().contains(rect))
                return name + u" reaches out of the window"_s;
            if (widget->visibleRegion().boundingRect() != widget->rect())
                return name + u" is cut"_s;
            if (coloursIn(image, rect) < 2)
                return name + u" is not painted"_s;
        }
        return QString();
    };

    form.EinstBtnClick();
    QTRY_COMPARE(form.Tabs->currentWidget(), form.EinstTab);
    QString problem = controlsWhole({u"BackBtn"_s, u"UrlEdit"_s, u"HistBtn"_s, u"Memo1"_s});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    form.HistBtnClick();
    QTRY_COMPARE(form.Tabs->currentWidget(), form.HistoryTab);
    problem = controlsWhole({u"HistBackBtn"_s, u"HistOkBtn"_s, u"HistoryGrid"_s});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

KVR_TEST_MAIN(TestPanelSizes)
#include "tst_panelsizes.moc"
