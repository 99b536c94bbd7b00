// The chart's time axis under the fingers: two fingers pinch a part of the
// picked range into view about the point between them and move it with
// them, one finger drags the shown part along the range, and a double tap
// (or a double click) shows the whole range again. Touch screens also get
// buttons of a finger's size.
#include "chart/chartview.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineF>
#include <QStyleHints>
#include <QToolButton>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace {

// A finger that moves less than this still taps.
constexpr double TapSlop = 12;
// Touch-screen buttons: a fingertip's size.
constexpr int TouchTarget = 40;

class PlotGestures : public QObject
{
public:
    PlotGestures(ChartView* view, ChartPlot* plot)
        : QObject(plot)
        , m_view(view)
        , m_plot(plot)
    {
        plot->setAttribute(Qt::WA_AcceptTouchEvents);
        plot->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            touch(static_cast<QTouchEvent*>(event));
            return true;
        case QEvent::TouchCancel:
            m_fingers = 0;
            return true;
        case QEvent::MouseButtonDblClick:
            m_view->setZoom(std::nullopt);
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    // Where `x` lies across the plot area: 0 at its left edge, 1 at its right.
    double across(double x) const
    {
        const QRect area = m_plot->plotRect();
        return area.width() > 0 ? (x - area.left()) / area.width() : 0.5;
    }
    double plotWidth() const { return std::max(1, m_plot->plotRect().width()); }

    void touch(QTouchEvent* event)
    {
        QList<QPointF> down;
        for (const QEventPoint& point : event->points()) {
            if (point.state() != QEventPoint::Released)
                down.append(point.position());
        }
        const ulong time = event->timestamp();
        if (event->type() == QEvent::TouchBegin) {
            m_tapCandidate = down.size() == 1;
            m_tapStartTime = time;
        }
        if (down.size() != m_fingers) {
            // A finger more or fewer starts the gesture afresh from what is shown.
            m_fingers = int(down.size());
            m_start = m_view->shownWindow();
            if (m_fingers >= 2) {
                m_startMid = (down.at(0) + down.at(1)) / 2;
                m_startDistance = QLineF(down.at(0), down.at(1)).length();
                m_tapCandidate = false;
            } else if (m_fingers == 1) {
                m_startPoint = down.at(0);
            }
        } else if (m_fingers >= 2 && m_startDistance > 0) {
            const QPointF mid = (down.at(0) + down.at(1)) / 2;
            const double factor = QLineF(down.at(0), down.at(1)).length() / m_startDistance;
            const TimeWindow range = m_view->rangeWindow();
            // The time that lay between the fingers stays between them.
            const TimeWindow zoomed = zoomWindow(m_start, across(m_startMid.x()), factor, range);
            m_view->setZoom(panWindow(zoomed, -(mid.x() - m_startMid.x()) / plotWidth(), range));
        } else if (m_fingers == 1) {
            const double dx = down.at(0).x() - m_startPoint.x();
            if (std::abs(dx) > TapSlop || std::abs(down.at(0).y() - m_startPoint.y()) > TapSlop)
                m_tapCandidate = false;
            if (m_view->zoomed() && !m_tapCandidate)
                m_view->setZoom(panWindow(m_start, -dx / plotWidth(), m_view->rangeWindow()));
        }
        if (event->type() == QEvent::TouchEnd) {
            m_fingers = 0;
            endTap(time);
        }
    }

    void endTap(ulong time)
    {
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (!m_tapCandidate || time - m_tapStartTime > ulong(interval)) {
            m_hasTap = false;
            return;
        }
        if (m_hasTap && time - m_tapTime <= ulong(interval) &&
            QLineF(m_tapPoint, m_startPoint).length() <= 3 * TapSlop) {
            m_hasTap = false;
            m_view->setZoom(std::nullopt);
            return;
        }
        m_hasTap = true;
        m_tapTime = time;
        m_tapPoint = m_startPoint;
    }

    ChartView* m_view;
    ChartPlot* m_plot;
    int m_fingers = 0;
    TimeWindow m_start;
    QPointF m_startMid;
    double m_startDistance = 0;
    QPointF m_startPoint;
    bool m_tapCandidate = false;
    ulong m_tapStartTime = 0;
    bool m_hasTap = false;
    ulong m_tapTime = 0;
    QPointF m_tapPoint;
};

} // namespace

void ChartView::installGestures()
{
    new PlotGestures(this, m_plot);
}

TimeWindow ChartView::rangeWindow() const
{
    const qint64 now = m_clock();
    return {now - chartRanges().at(m_range).spanMs, now};
}

void ChartView::setZoom(std::optional<TimeWindow> window)
{
    const TimeWindow range = rangeWindow();
    if (window) {
        window = panWindow(*window, 0, range);
        // All of the range is no part of it: it moves on with the clock.
        if (window->spanMs() >= range.spanMs())
            window.reset();
    }
    if (window == m_zoom)
        return;
    m_zoom = window;
    refresh();
}

void ChartView::setTouchTargets(bool on)
{
    m_touchTargets = on;
    if (on) {
        applyTouchTargets();
    } else {
        const QList<QToolButton*> buttons = findChildren<QToolButton*>();
        for (QToolButton* button : buttons)
            button->setMinimumSize(0, 0);
    }
    fitSeriesRow();
}

void ChartView::applyTouchTargets()
{
    // Every button of the chart, those of the channels made anew with each
    // channel shown included.
    if (!m_touchTargets)
        return;
    const QList<QToolButton*> buttons = findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        button->setMinimumSize(button->minimumSize().expandedTo(QSize(TouchTarget, TouchTarget)));
    }
}
