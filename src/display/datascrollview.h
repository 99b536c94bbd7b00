// DatenScroll: a view that scrolls the data panel DatenPanel and shows it at
// the panel's own scale. The scene rectangle always equals the panel's scaled
// bounds, so the scroll bars cover exactly the panel.
#pragma once

#include "display/gestureevent.h"

#include <QGraphicsObject>
#include <QGraphicsView>

#include <functional>

// DatenPanel: the white background of the display groups. Scale and position
// act about its top-left corner. Scale, position and size are held in single
// precision, like the controls on it: the build reads the fitted size back
// from the panel, and a reset writes those values back, so the fitted view
// after a reset is exactly the one the build left.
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
    // Scale, size and position in one change, so the view follows only the
    // final geometry.
    void setPanelGeometry(double scale, QSizeF size, QPointF pos);

    // Position and size as drawn in the view's content.
    QRectF scaledBounds() const;

Q_SIGNALS:
    void geometryChanged();
    void doubleClicked();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // Returns whether the size changed.
    bool applySize(const QSizeF& size);

    // Until the first fit, the panel has the size the data screen was
    // designed with: the window's width, its height below the title rows.
    QSizeF m_size{354, 441};
};

class QTimer;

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

    // The visible area when no scroll bar shows, and the width the
    // vertical bar takes from it when it shows.
    QSizeF viewSize() const;
    int scrollBarWidth() const;

    // The content point shown at `viewportPos`.
    QPointF contentPoint(QPointF viewportPos) const;

    // Gives the panel `scale` and `size` and shows its unscaled point
    // `focus` at `viewportPos`, as far as the scroll range allows.
    void zoomPanel(double scale, QSizeF size, QPointF focus, QPointF viewportPos);

    // Both scroll bars at their minimum: the panel's top-left corner in the
    // view's top-left corner, wherever the last panel was scrolled to.
    void scrollToTopLeft();

    // Receives the pinches and double taps of the touch screen.
    void setGestureHandler(GestureHandler handler) { m_gestureHandler = std::move(handler); }

Q_SIGNALS:
    // A double click with the mouse on the panel.
    void panelDoubleClicked();
    // Ctrl + wheel or a touchpad pinch: zoom by `factor` about the
    // viewport point `viewportPos`.
    void zoomRequested(QPointF viewportPos, double factor);
    // Ctrl+0: back to the fitted view.
    void resetRequested();
    // A single click or tap at `viewportPos`: pressed and released without
    // moving beyond the drag distance, and no second click or tap within
    // the double-click interval. Drags, pinches and double clicks never
    // give one.
    void clicked(QPointF viewportPos);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateSceneRect();
    void touchGesture(const GestureEventInfo& info);
    bool onPanel(QPointF windowPos) const;
    void trackClick(QEvent* event);
    void clickCandidate(QPointF viewportPos);
    void cancelClick();

    QGraphicsScene* m_scene;
    DataPanelItem* m_panel;
    GestureHandler m_gestureHandler;
    bool m_pinchOnPanel = false;

    // A press that may still become a click, and a click waiting out the
    // double-click interval.
    bool m_pressed = false;
    QPointF m_pressPos;
    QPointF m_clickPos;
    QTimer* m_clickTimer;
};
