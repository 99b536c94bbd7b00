// What a widget paints: the regions of the paint events it receives. And a
// way to let the window paint what is pending without running the whole
// event loop, which would also deliver timers and input.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

// Paints and flushes what has been marked dirty, as the event loop would on
// its next pass. Each step posts the next: the scene hands its dirty items to
// the view in a queued call, the view marks parts of its viewport, and the
// window paints those parts on an update request.
inline void paintPending()
{
    for (int step = 0; step < 3; ++step)
        QCoreApplication::sendPostedEvents();
}

// Records the paint events of one widget from its creation on.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintWatch() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }

    int events() const { return m_events; }
    // Everything painted, in the widget's coordinates.
    QRegion region() const { return m_region; }
    void clear()
    {
        m_events = 0;
        m_region = {};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++m_events;
            m_region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QWidget* m_widget;
    int m_events = 0;
    QRegion m_region;
};
