#include "display/datascrollview.h"

#include "display/panelitems.h"
#include "display/touchgestureadapter.h"
#include "display/zoommath.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#ifdef KVR_TOUCH
#include <QScroller>
#endif

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// One wheel notch zooms by this factor.
constexpr double WheelStep = 1.125;
constexpr double WheelNotch = 120;

#ifndef KVR_TOUCH
const QColor PanelBorder = QColor::fromRgba(0xFFCCCCCC);
#endif

} // namespace

DataPanelItem::DataPanelItem(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

QRectF DataPanelItem::boundingRect() const
{
    return {QPointF(0, 0), m_size};
}

void DataPanelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF bounds = boundingRect();
    painter->fillRect(bounds, Qt::white);
#ifndef KVR_TOUCH
    // The desktop look has a one-unit light grey border; the touch look none.
    painter->setPen(QPen(PanelBorder, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
#endif
}

bool DataPanelItem::applySize(const QSizeF& size)
{
    const QSizeF rounded(singlePrecision(size.width()), singlePrecision(size.height()));
    if (rounded == m_size)
        return false;
    prepareGeometryChange();
    const bool widthChanged = rounded.width() != m_size.width();
    m_size = rounded;
    // Top-aligned group boxes are as wide as the panel.
    if (widthChanged)
        FrameItem::stackChildren(this);
    return true;
}

void DataPanelItem::setSize(const QSizeF& size)
{
    if (applySize(size))
        Q_EMIT geometryChanged();
}

void DataPanelItem::setPanelScale(double scale)
{
    setScale(singlePrecision(scale));
    Q_EMIT geometryChanged();
}

void DataPanelItem::setPanelPos(QPointF pos)
{
    setPos(singlePrecision(pos.x()), singlePrecision(pos.y()));
    Q_EMIT geometryChanged();
}

void DataPanelItem::setPanelGeometry(double scale, QSizeF size, QPointF pos)
{
    setScale(singlePrecision(scale));
    applySize(size);
    setPos(singlePrecision(pos.x()), singlePrecision(pos.y()));
    Q_EMIT geometryChanged();
}

QRectF DataPanelItem::scaledBounds() const
{
    return {pos(), m_size * scale()};
}

void DataPanelItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Taken, so the double click that may follow comes here.
    event->accept();
}

void DataPanelItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    Q_EMIT doubleClicked();
}

DataScrollView::DataScrollView(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
    , m_panel(new DataPanelItem)
{
    // The panel's items move and change size on every refresh and zoom; an
    // index would cost more than a few hundred items take to search.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(m_scene);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setRenderHint(QPainter::SmoothPixmapTransform, false);

    // The view is the panel's QObject parent, so the window finds it by name;
    // the scene only shows it and lets go of it before it goes (destructor).
    m_panel->setObjectName(u"DatenPanel"_s);
    m_panel->setParent(this);
    m_scene->addItem(m_panel);
    connect(m_panel, &DataPanelItem::geometryChanged, this, &DataScrollView::updateSceneRect);
    connect(m_panel, &DataPanelItem::doubleClicked, this, &DataScrollView::panelDoubleClicked);
    updateSceneRect();

    // Owned by the viewport.
    auto* touch = new TouchGestureAdapter(
        viewport(), [this](const GestureEventInfo& info) { touchGesture(info); });
    touch->setTapHandler([this](QPointF viewportPos) { clickCandidate(viewportPos); });

    m_clickTimer = new QTimer(this);
    m_clickTimer->setObjectName(u"KlickTimer"_s);
    m_clickTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, before a second click that the
    // platform still takes for a double click.
    m_clickTimer->setTimerType(Qt::PreciseTimer);
    connect(m_clickTimer, &QTimer::timeout, this, [this] { Q_EMIT clicked(m_clickPos); });
#ifdef KVR_TOUCH
    // Pans scroll the view, with the platform's kinetic feel.
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
#endif

    auto* reset = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this);
    reset->setContext(Qt::WindowShortcut);
    connect(reset, &QShortcut::activated, this, &DataScrollView::resetRequested);
}

DataScrollView::~DataScrollView()
{
    // The scene would delete its items; the panel belongs to this view.
    m_scene->removeItem(m_panel);
}

QSize DataScrollView::clientSize()
{
    // Scroll bars appear or vanish only on a later pass of the event loop;
    // lay them out now so the size reflects the panel as it is.
    QEvent layout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layout);
    return viewport()->size();
}

QSizeF DataScrollView::viewSize() const
{
    return maximumViewportSize();
}

int DataScrollView::scrollBarWidth() const
{
    return verticalScrollBar()->sizeHint().width();
}

QPointF DataScrollView::contentPoint(QPointF viewportPos) const
{
    return viewportTransform().inverted().map(viewportPos);
}

void DataScrollView::zoomPanel(double scale, QSizeF size, QPointF focus, QPointF viewportPos)
{
    // Placed about the viewport point, the panel takes the view's top-left
    // corner as its origin: the content then reaches from there to the
    // panel, so a scrolled view can keep the focus in place when zoomed out.
    // One geometry change, so the scroll range is worked out once, for the
    // final panel; then the scroll position puts the focus back.
    m_panel->setPanelGeometry(scale, size, Zoom::zoomedPosition(viewportPos, focus, scale));
    const QPointF shown = m_panel->mapToScene(focus) - viewportPos;
    horizontalScrollBar()->setValue(int(std::lround(shown.x())));
    verticalScrollBar()->setValue(int(std::lround(shown.y())));
}

void DataScrollView::scrollToTopLeft()
{
#ifdef KVR_TOUCH
    // A flick still gliding would carry the view away from the corner again.
    if (QScroller::hasScroller(viewport()))
        QScroller::scroller(viewport())->stop();
#endif
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

bool DataScrollView::onPanel(QPointF windowPos) const
{
    const QPointF inViewport = viewport()->mapFrom(window(), windowPos);
    return m_panel->scaledBounds().contains(mapToScene(inViewport.toPoint()));
}

void DataScrollView::touchGesture(const GestureEventInfo& info)
{
    // A pinch or a double tap is no click, wherever it happens.
    cancelClick();
    // Only gestures on the panel are the panel's: a pinch is judged where it
    // begins and then followed to its end, wherever the fingers go.
    bool mine = false;
    if (info.GestureID == GestureZoom) {
        if (info.Begin)
            m_pinchOnPanel = onPanel(info.Location);
        mine = m_pinchOnPanel;
        if (info.End)
            m_pinchOnPanel = false;
    } else {
        mine = onPanel(info.Location);
    }
    if (mine && m_gestureHandler)
        m_gestureHandler(info);
}

void DataScrollView::updateSceneRect()
{
    // Single-precision scales leave the scaled edges a hair off the whole
    // units they are meant to meet; that hair must not call up a scroll bar.
    // The content starts at the origin: a panel zoomed out about a pinch
    // point sits where the pinch put it, not pushed into the top-left corner.
    const QRectF scaled = m_panel->scaledBounds();
    const QRectF bounds(QPointF(std::min(0.0, Zoom::snapped(scaled.left())),
                                std::min(0.0, Zoom::snapped(scaled.top()))),
                        QPointF(Zoom::snapped(scaled.right()), Zoom::snapped(scaled.bottom())));
    m_scene->setSceneRect(bounds);
    setSceneRect(bounds);
}

void DataScrollView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    event->accept();
    const double notches = event->angleDelta().y() / WheelNotch;
    if (notches == 0)
        return;
    Q_EMIT zoomRequested(event->position(), std::pow(WheelStep, notches));
}

void DataScrollView::clickCandidate(QPointF viewportPos)
{
    m_clickPos = viewportPos;
    m_clickTimer->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void DataScrollView::cancelClick()
{
    m_pressed = false;
    m_clickTimer->stop();
}

void DataScrollView::trackClick(QEvent* event)
{
    // The view's own handling of every event stays as it was; this only
    // watches whether a press and release make a single click.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton || m_clickTimer->isActive()) {
            // The second press of a double click.
            cancelClick();
            return;
        }
        m_pressed = true;
        m_pressPos = mouse->position();
        break;
    case QEvent::MouseMove:
        if (m_pressed && QLineF(m_pressPos, mouse->position()).length() >
                             QGuiApplication::styleHints()->startDragDistance())
            m_pressed = false;
        break;
    case QEvent::MouseButtonRelease:
        if (m_pressed && mouse->button() == Qt::LeftButton) {
            m_pressed = false;
            clickCandidate(m_pressPos);
        }
        break;
    case QEvent::MouseButtonDblClick:
        cancelClick();
        break;
    default:
        break;
    }
}

bool DataScrollView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        trackClick(event);
        break;
    default:
        break;
    }
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            Q_EMIT zoomRequested(gesture->position(), 1 + gesture->value());
            event->accept();
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

#include "moc_datascrollview.cpp"
