// DatenScroll: a view that scrolls the data panel DatenPanel and shows it at
// the panel's own scale. The scene rectangle always equals the panel's scaled
// bounds, so the scroll bars cover exactly the panel.
#pragma once

#include "display/gestureevent.h"

#include <QGraphicsObject>
#include <QGraphicsView>

#include <functional>

// DatenPanel: the white background of the display groups. Scale and position
// act about its top-left corner; like the original toolkit it keeps them in
// single precision.
class DataPanelItem : public QGraphicsObject
{
    Q_OBJECT
public:
    explicit DataPanelItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Unscaled size; the top-aligned group boxes follow its width.
    QSizeF size() const { return m_size; }
    qreal width() const { return m_size.width(); }
    qreal height() const { return m_size.height(); }
    void setSize(const QSizeF& size);
    void setWidth(double width) { setSize({width, m_size.height()}); }
    void setHeight(double height) { setSize({m_size.width(), height}); }

    void setPanelScale(double scale);
    void setPanelPos(QPointF pos);

    // Position and size as drawn in the view's content.
    QRectF scaledBounds() const;

signals:
    void geometryChanged();
    void doubleClicked();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QSizeF m_size{354, 441};
};

class DataScrollView : public QGraphicsView
{
    Q_OBJECT
public:
    // Returns whether the gesture was handled.
    using GestureHandler = std::function<bool(const GestureEventInfo&)>;

    explicit DataScrollView(QWidget* parent = nullptr);
    ~DataScrollView() override;

    DataPanelItem* panel() const { return m_panel; }

    // The visible content area, with the scroll bars that the panel's
    // current bounds call for.
    QSize clientSize();

    // Receives the pinches and double taps of the touch screen.
    void setGestureHandler(GestureHandler handler) { m_gestureHandler = std::move(handler); }

signals:
    // A double click with the mouse on the panel.
    void panelDoubleClicked();
    // Ctrl + wheel or a touchpad pinch: zoom by `factor` about `scenePos`.
    void zoomRequested(QPointF scenePos, double factor);
    // Ctrl+0: back to the fitted view.
    void resetRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateSceneRect();
    void touchGesture(const GestureEventInfo& info);
    bool onPanel(QPointF windowPos) const;

    QGraphicsScene* m_scene;
    DataPanelItem* m_panel;
    GestureHandler m_gestureHandler;
    bool m_pinchOnPanel = false;
};
