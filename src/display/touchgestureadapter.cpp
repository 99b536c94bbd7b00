/*
 * Filters one widget's touch events and hands each one first to pinch tracking and then to tap
 * detection. Pinches become zoom gestures and second taps become double-tap gestures, both sent
 * through the handler; single taps go to the optional tap handler. The pinch keeps the ids of its
 * two fingers and the last info it sent. The tap state keeps the current candidate touch and the
 * tap before it. Order matters: tap() reads m_pinching after pinch() has set it, so a touch that
 * became a pinch is no longer a tap.
 */
#include "display/touchgestureadapter.h"

#include <QGuiApplication>
#include <QLineF>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace {

// Locations go to the handler in single precision, the precision in which the
// panel holds its position and scale: the pinch arithmetic then starts from
// values the panel can hold.
QPointF single(QPointF p)
{
    return {qreal(float(p.x())), qreal(float(p.y()))};
}

const QEventPoint* pointById(const QTouchEvent* event, int id)
{
    // Matches by id because a finger's place in the point list can change between events; gives
    // null when this event no longer carries the id.
    for (const QEventPoint& point : event->points()) {
        if (point.id() == id)
            return &point;
    }
    return nullptr;
}

} // namespace

TouchGestureAdapter::TouchGestureAdapter(QWidget* surface, Handler handler)
    : QObject(surface)
    , m_surface(surface)
    , m_handler(std::move(handler))
{
    // Without this attribute the widget receives no touch events at all.
    surface->setAttribute(Qt::WA_AcceptTouchEvents);
    surface->installEventFilter(this);
}

bool TouchGestureAdapter::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees only the surface's events; anything else is passed on untouched.
    if (watched != m_surface)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        touch(static_cast<QTouchEvent*>(event));
        // Taken, so the rest of the touch sequence comes here as well.
        event->accept();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void TouchGestureAdapter::touch(QTouchEvent* event)
{
    pinch(event);
    tap(event);
}

void TouchGestureAdapter::pinch(QTouchEvent* event)
{
    const bool sequenceOver =
        event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;

    if (!m_pinching) {
        if (sequenceOver)
            return;
        // The first two fingers down make the pinch; more fingers are ignored.
        const QEventPoint* first = nullptr;
        const QEventPoint* second = nullptr;
        // Takes the first two fingers still down, in the order the event lists them.
        for (const QEventPoint& point : event->points()) {
            if (point.state() == QEventPoint::Released)
                continue;
            if (!first)
                first = &point;
            else if (!second)
                second = &point;
        }
        // With fewer than two fingers nothing is sent yet, and a later update may still start the
        // pinch.
        if (!second)
            return;
        m_pinching = true;
        m_firstId = first->id();
        m_secondId = second->id();
    }

    const QEventPoint* first = pointById(event, m_firstId);
    const QEventPoint* second = pointById(event, m_secondId);
    // The pinch ends when either tracked finger lifts or vanishes, or the sequence ends or is
    // cancelled.
    const bool lifted = sequenceOver || !first || !second ||
                        first->state() == QEventPoint::Released ||
                        second->state() == QEventPoint::Released;

    GestureEventInfo info;
    info.GestureID = GestureZoom;
    if (first && second) {
        const QLineF line(first->position(), second->position());
        info.Distance = int(std::lround(line.length()));
        info.Location = toWindow(line.center());
    } else {
        // With a finger gone, the end event repeats the last distance and centre, so the zoom does
        // not jump.
        info.Distance = m_lastPinch.Distance;
        info.Location = m_lastPinch.Location;
    }
    // Begin holds only for the first event after construction or after the reset below. A pinch
    // lifted in its first event is therefore both Begin and End.
    info.Begin = m_lastPinch.GestureID == 0;
    info.End = lifted;
    m_lastPinch = info;
    if (lifted) {
        m_pinching = false;
        m_lastPinch = {};
    }
    emitGesture(info);
}

void TouchGestureAdapter::tap(QTouchEvent* event)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QList<QEventPoint>& points = event->points();

    if (event->type() == QEvent::TouchBegin) {
        // Only a sequence that starts with exactly one finger can become a tap.
        m_tapCandidate = points.size() == 1;
        if (m_tapCandidate) {
            m_tapStart = points.first().position();
            m_tapStartTime = event->timestamp();
        }
        return;
    }
    if (!m_tapCandidate)
        return;
    // A second finger, a pinch or a cancel ends the candidate and forgets the previous tap, so no
    // double tap spans it.
    if (points.size() != 1 || m_pinching || event->type() == QEvent::TouchCancel) {
        m_tapCandidate = false;
        m_hasPreviousTap = false;
        return;
    }
    const QPointF position = points.first().position();
    // Moving farther than the drag distance makes the touch a drag, not a tap.
    if (QLineF(m_tapStart, position).length() > hints->startDragDistance()) {
        m_tapCandidate = false;
        m_hasPreviousTap = false;
        return;
    }
    if (event->type() != QEvent::TouchEnd)
        return;

    m_tapCandidate = false;
    const quint64 now = event->timestamp();
    // Held longer than the press-and-hold interval, the touch is not a tap.
    if (now - m_tapStartTime > quint64(hints->mousePressAndHoldInterval())) {
        m_hasPreviousTap = false;
        return;
    }
    // A second tap needs to land within the double-click interval of the previous tap and near its
    // place.
    const bool secondTap =
        m_hasPreviousTap && now - m_previousTapTime <= quint64(hints->mouseDoubleClickInterval()) &&
        QLineF(m_previousTap, position).length() <= hints->touchDoubleTapDistance();
    if (!secondTap) {
        m_hasPreviousTap = true;
        m_previousTap = position;
        m_previousTapTime = now;
        if (m_tapHandler)
            m_tapHandler(position);
        return;
    }
    // The pair is used up, so a third tap starts a new pair.
    m_hasPreviousTap = false;
    GestureEventInfo info;
    info.GestureID = GestureDoubleTap;
    info.Location = toWindow(position);
    info.Begin = true;
    info.End = true;
    emitGesture(info);
}

QPointF TouchGestureAdapter::toWindow(QPointF surfacePoint) const
{
    return single(m_surface->mapTo(m_surface->window(), surfacePoint));
}

void TouchGestureAdapter::emitGesture(const GestureEventInfo& info)
{
    if (m_handler)
        m_handler(info);
}

#include "moc_touchgestureadapter.cpp"
