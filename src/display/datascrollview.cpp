#include "display/datascrollview.h"

#include <QGraphicsScene>
#include <QPainter>

DataPanelItem::DataPanelItem(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
}

QRectF DataPanelItem::boundingRect() const
{
    return {QPointF(0, 0), m_size};
}

void DataPanelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->fillRect(boundingRect(), Qt::white);
}

void DataPanelItem::setSize(const QSizeF& size)
{
    prepareGeometryChange();
    m_size = size;
}

DataScrollView::DataScrollView(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
    , m_panel(new DataPanelItem)
{
    m_panel->setObjectName(QStringLiteral("DatenPanel"));
    m_scene->addItem(m_panel);
    setScene(m_scene);
}

DataScrollView::~DataScrollView() = default;
