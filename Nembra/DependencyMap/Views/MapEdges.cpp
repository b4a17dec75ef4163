/*
 * Paints the map's arrows that cross the visible area. The presenter supplies the edges in content
 * coordinates, and paint() shifts them by the origin. A change of map, origin, ink or edges asks
 * for a repaint.
 */
#include "Nembra/DependencyMap/Views/MapEdges.h"

#include "Nembra/DependencyMap/Views/MapPresenter.h"

#include <QPainter>
#include <QPainterPath>

namespace Nembra {

MapEdges::MapEdges(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The inks are member properties without setters, so their signal is the place to ask for a
    // repaint.
    connect(this, &MapEdges::inkChanged, this, [this] { update(); });
}

MapPresenter* MapEdges::map() const
{
    return m_map;
}

void MapEdges::setMap(MapPresenter* map)
{
    if (map == m_map)
        return;
    // Otherwise the previous presenter would go on causing repaints here.
    if (m_map)
        disconnect(m_map, nullptr, this, nullptr);
    m_map = map;
    if (map)
        connect(map, &MapPresenter::edgesChanged, this, [this] { update(); });
    emit mapChanged();
    update();
}

void MapEdges::setOriginX(qreal x)
{
    if (x == m_origin.x())
        return;
    m_origin.setX(x);
    emit originChanged();
    update();
}

void MapEdges::setOriginY(qreal y)
{
    if (y == m_origin.y())
        return;
    m_origin.setY(y);
    emit originChanged();
    update();
}

void MapEdges::paint(QPainter* painter)
{
    m_painted = m_map ? m_map->edges(QRectF(m_origin, size())) : QList<MapEdge>();
    painter->translate(-m_origin);
    // The light edges first, so that the selected node's arrows lie on top where they cross.
    for (const bool highlighted : {false, true}) {
        QColor ink = highlighted ? m_primary : m_secondary;
        // Multiplies the ink's own alpha, so a translucent colour stays proportionally lighter.
        ink.setAlphaF(float(ink.alphaF() * (highlighted ? 0.72 : 0.55)));
        painter->setPen(QPen(ink, highlighted ? 2.0 : 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        QPainterPath path;
        for (const MapEdge& edge : std::as_const(m_painted)) {
            if (edge.highlighted != highlighted)
                continue;
            // Both control points lie halfway across: from (206, 38) to (248, 134) they are (227,
            // 38) and (227, 134), so the curve leaves and arrives level.
            const double mid = (edge.start.x() + edge.end.x()) / 2;
            path.moveTo(edge.start);
            path.cubicTo({mid, edge.start.y()}, {mid, edge.end.y()}, edge.end);
            // The arrowhead's 6 and 4 are also the numbers in MapEdge::bounds(); change them
            // together.
            path.moveTo(edge.end.x() - 6, edge.end.y() - 4);
            path.lineTo(edge.end);
            path.lineTo(edge.end.x() - 6, edge.end.y() + 4);
        }
        painter->drawPath(path);
    }
}

} // namespace Nembra
