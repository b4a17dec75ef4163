#pragma once

#include "Nembra/DependencyMap/Views/MapPresenter.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Nembra {


// Every arrow of a dependency map in one pass, behind the cards. The item is the size of the visible
// area and paints only the edges that cross it, shifted by the scroll position, so that a large map at
// a high zoom never needs an image of the whole drawing.
class MapEdges : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Nembra::MapPresenter* map READ map WRITE setMap NOTIFY mapChanged)
    // The scroll position: the content point at the item's top-left corner.
    Q_PROPERTY(qreal originX READ originX WRITE setOriginX NOTIFY originChanged)
    Q_PROPERTY(qreal originY READ originY WRITE setOriginY NOTIFY originChanged)
    // The primary and secondary ink of the arrows.
    Q_PROPERTY(QColor primary MEMBER m_primary NOTIFY inkChanged)
    Q_PROPERTY(QColor secondary MEMBER m_secondary NOTIFY inkChanged)

public:
    explicit MapEdges(QQuickItem* parent = nullptr);

    MapPresenter* map() const;
    void setMap(MapPresenter* map);
    qreal originX() const { return m_origin.x(); }
    void setOriginX(qreal x);
    qreal originY() const { return m_origin.y(); }
    void setOriginY(qreal y);

    void paint(QPainter* painter) override;
    // The edges of the last paint, in content coordinates.
    const QList<MapEdge>& painted() const { return m_painted; }

signals:
    void mapChanged();
    void originChanged();
    void inkChanged();

private:
    QPointer<MapPresenter> m_map;
    QPointF m_origin;
    QColor m_primary;
    QColor m_secondary;
    QList<MapEdge> m_painted;
};

} // namespace Nembra
