// Turns the raw touch events of one widget into the gesture events of the
// data panel: a two-finger pinch (zoom, with begin and end) and a double tap.
// One-finger pans are left alone; the view's own scrolling takes them.
#pragma once

#include "display/gestureevent.h"

#include <QObject>
#include <QPointF>

#include <functional>

class QTouchEvent;
class QWidget;

class TouchGestureAdapter : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const GestureEventInfo&)>;

    // Installs itself on `surface` (which then accepts touch events) and is
    // owned by it. Locations are reported in the coordinates of the
    // surface's top-level window.
    TouchGestureAdapter(QWidget* surface, Handler handler);

    // Called for each single tap (short, one finger, not moved) with its
    // point on the surface, also for the first tap of a double tap: whether
    // a second one follows is known only later.
    void setTapHandler(std::function<void(QPointF)> handler) { m_tapHandler = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void touch(QTouchEvent* event);
    void pinch(QTouchEvent* event);
    void tap(QTouchEvent* event);
    QPointF toWindow(QPointF surfacePoint) const;
    void emitGesture(const GestureEventInfo& info);

    QWidget* m_surface;
    Handler m_handler;
    std::function<void(QPointF)> m_tapHandler;

    bool m_pinching = false;
    int m_firstId = -1;
    int m_secondId = -1;
    GestureEventInfo m_lastPinch;

    // The current touch may still become a tap: one finger, short, not moved.
    bool m_tapCandidate = false;
    QPointF m_tapStart;
    quint64 m_tapStartTime = 0;
    // The tap before it, waiting for a second one.
    bool m_hasPreviousTap = false;
    QPointF m_previousTap;
    quint64 m_previousTapTime = 0;
};
