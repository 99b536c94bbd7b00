// DatenScroll: a view that scrolls and scales the data panel DatenPanel.
#pragma once

#include <QGraphicsObject>
#include <QGraphicsView>

class DataPanelItem : public QGraphicsObject
{
    Q_OBJECT
public:
    explicit DataPanelItem(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QSizeF size() const { return m_size; }
    void setSize(const QSizeF& size);

private:
    QSizeF m_size{354, 441};
};

class DataScrollView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit DataScrollView(QWidget* parent = nullptr);
    ~DataScrollView() override;

    DataPanelItem* panel() const { return m_panel; }

private:
    QGraphicsScene* m_scene = nullptr;
    DataPanelItem* m_panel = nullptr;
};
