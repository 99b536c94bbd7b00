// Building, refreshing and zooming the data panel.
#include "app/davirarmainform.h"

#include "display/datascrollview.h"
#include "display/panelitems.h"
#include "display/trendarrow.h"
#include "display/valueformat.h"
#include "display/zoommath.h"

#include <QLabel>
#include <QLocale>
#include <QStackedWidget>

#include <utility>

namespace {

// Layout of a group box, in layout units relative to the box.
constexpr qreal NameLeft = 24;
constexpr qreal ValueLeft = 228;
constexpr qreal UnitLeft = 312;
constexpr qreal UnitWidth = 50;
constexpr qreal Gap = 4;
constexpr qreal RowPitch = 28;
constexpr qreal FirstRowTop = 21;
constexpr qreal LabelOffset = 2;
constexpr qreal BoxBottomSpace = 6;
constexpr QPointF CaptionPos{16, 4};
constexpr qreal CaptionWidth = 220;
constexpr qreal BoxGap = 4;

const QColor FrameOutline = QColor::fromRgba(0xFF808080); // Gray

// Group i is filled by i mod 4: Bisque, MintCream, SeaShell, AliceBlue.
QColor frameFill(int group)
{
    switch (group % 4) {
    case 1:
        return QColor::fromRgba(0xFFFFE4C4);
    case 2:
        return QColor::fromRgba(0xFFF5FFFA);
    case 3:
        return QColor::fromRgba(0xFFFFF5EE);
    default:
        return QColor::fromRgba(0xFFF0F8FF);
    }
}

template <typename T> void destroyControl(T*& control)
{
    delete std::exchange(control, nullptr);
}

} // namespace

void TDavirarMainForm::connectDisplay()
{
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
}

void TDavirarMainForm::BuildDisplay()
{
    // Controls left over from a build without ClearDisplay would stay on the
    // panel unreferenced.
    destroyDisplayControls();

    DatenPanelScale = 1;
    DatenPanelScale0 = 1;
    DatenPanel->setPanelScale(DatenPanelScale);
    DatenPanel->setPanelPos({0, 0});

    HeaderLabel->setText(Projekt + QStringLiteral(": ") + Messung + QStringLiteral("\r\n") +
                         Geraet);

    const qreal h = ValueBoxItem::DefaultHeight;
    float sum = 0;
    for (int i = 1; i <= Ndisp; ++i) {
        TDispRec& group = Disp.at(std::size_t(i));
        auto* frame = new FrameItem(DatenPanel);
        group.Rahmen = frame;
        frame->setStrokeColor(FrameOutline);
        frame->setFillColor(frameFill(i));
        frame->setTop(sum);
        if (i > 1)
            frame->setTopMargin(BoxGap);
        frame->setAlignTop(true);

        auto* caption = new LabelItem(frame);
        group.GruppeLabel = caption;
        caption->setGeometry({CaptionPos, QSizeF(CaptionWidth, LabelItem::DefaultHeight)});
        caption->setAlignment(Qt::AlignLeft);
        caption->setText(Gruppe.at(std::size_t(group.Kanal.at(1))));

        qreal y = FirstRowTop;
        for (int j = 1; j <= group.Anzahl; ++j) {
            const auto member = std::size_t(j);
            const auto k = std::size_t(group.Kanal.at(member));

            auto* value = new ValueBoxItem(frame);
            group.WertEdit.at(member) = value;
            value->setGeometry({ValueLeft, y, UnitLeft - ValueLeft - Gap, h});
            value->setAlignment(Qt::AlignRight);
            value->setDoubleClickHandler([this] { DatenPanelDblClick(); });

            auto* glyph = new GlyphItem(&ImageList1, frame);
            group.TrendGlyph.at(member) = glyph;
            glyph->setGeometry({ValueLeft - h, y, h, h});
            glyph->setImageIndex(ArrowNone);

            auto* name = new LabelItem(frame);
            group.NameLabel.at(member) = name;
            // Ends a gap short of the arrow, wherever the arrow was placed.
            name->setGeometry(
                {NameLeft, y + LabelOffset, glyph->x() - NameLeft - Gap, LabelItem::DefaultHeight});
            name->setAlignment(Qt::AlignRight);
            name->setText(Name.at(k));

            auto* unit = new LabelItem(frame);
            group.EinheitLabel.at(member) = unit;
            unit->setGeometry({UnitLeft, y + LabelOffset, UnitWidth, LabelItem::DefaultHeight});
            unit->setAlignment(Qt::AlignLeft);
            unit->setText(Einheit.at(k));

            y += RowPitch;
        }
        y += BoxBottomSpace;
        frame->setHeight(y);
        sum += float(y + frame->topMargin());
    }
    DatenPanel->setHeight(sum);

    // From the view's size and the panel's height alone: whatever the panel
    // of the last project made the scroll bars do has no say.
    const Zoom::Fit fit = Zoom::fitToView(DatenScroll->viewSize(), DatenScroll->scrollBarWidth(),
                                          DatenPanel->height());
    DatenPanelScale0 = fit.scale;
    DatenPanel->setWidth(fit.clientWidth / DatenPanelScale0);
    DatenPanel->setPanelScale(DatenPanelScale0);
    DatenPanelHeight = DatenPanel->height();
    DatenPanelWidth = DatenPanel->width();
}

void TDavirarMainForm::ClearDisplay()
{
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
            ValueBoxItem* value = group.WertEdit.at(member);
            GlyphItem* glyph = group.TrendGlyph.at(member);
            if (!value || !glyph)
                continue;
            value->setText(formatValue(Wert.at(k), decimalSeparator));
            const TrendArrow arrow = trendArrow(Trend.at(k), value->y(), value->height());
            glyph->setImageIndex(arrow.imageIndex);
            if (arrow.imageIndex != ArrowNone) {
                glyph->setTop(arrow.y);
                glyph->setHeight(arrow.height);
            }
        }
    }
    DatenScroll->viewport()->update();
}

void TDavirarMainForm::DatenPanelGesture(const GestureEventInfo& EventInfo, bool& Handled)
{
    if (Tabs->currentWidget() != DatenTab || Ndisp <= 0)
        return;

    switch (EventInfo.GestureID) {
    case GestureZoom: {
        // The fingers arrive in window coordinates. Their point in the view
        // gives the pinch point on the panel, and the panel is placed so
        // that this point stays under them, however far the view is scrolled.
        const QPointF fingers = DatenScroll->viewport()->mapFrom(this, EventInfo.Location);
        if (EventInfo.Begin) {
            FirstDistance = EventInfo.Distance;
            DatenPanelScale = DatenPanel->scale();
            const QPointF focus = Zoom::focusPoint(DatenScroll->contentPoint(fingers),
                                                   DatenPanel->pos(), DatenPanelScale);
            DatenPanelPosX = focus.x();
            DatenPanelPosY = focus.y();
        } else if (EventInfo.End) {
            // The pinch leaves the panel where its last update put it.
        } else if (FirstDistance > 0) {
            const double s = Zoom::pinchScale(EventInfo.Distance, FirstDistance, DatenPanelScale);
            applyZoom(s, fingers, {DatenPanelPosX, DatenPanelPosY});
        }
        Handled = true;
        break;
    }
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
    DatenPanel->setPanelGeometry(DatenPanelScale0, {DatenPanelWidth, DatenPanelHeight}, {0, 0});
}

void TDavirarMainForm::zoomAt(QPointF viewportPos, double factor)
{
    if (Tabs->currentWidget() != DatenTab || Ndisp <= 0)
        return;
    const double current = DatenPanel->scale();
    const QPointF focus =
        Zoom::focusPoint(DatenScroll->contentPoint(viewportPos), DatenPanel->pos(), current);
    applyZoom(Zoom::clampScale(current * factor), viewportPos, focus);
}

void TDavirarMainForm::applyZoom(double scale, QPointF viewportPos, QPointF focus)
{
    const QSizeF fitted(DatenPanelWidth, DatenPanelHeight);
    DatenScroll->zoomPanel(scale,
                           Zoom::zoomedSize(scale, fitted, DatenScroll->clientSize().height()),
                           focus, viewportPos);
}
