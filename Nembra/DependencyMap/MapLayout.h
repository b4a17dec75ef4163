#pragma once

#include "Nembra/Workbench/TaskGraph.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace Nembra {

// The geometry of a dependency map at one scale: the drawing's size, one card's size and each placed
// card's centre by task key. Only the card width follows the scale.
struct MapLayout {
    static constexpr double cardWidth = 206;
    static constexpr double cardHeight = 68;
    static constexpr double gap = 42;
    static constexpr double rowPitch = 96;

    QSizeF size;
    QSizeF card;
    QHash<QString, QPointF> centers;

    MapLayout(const TaskGraph& graph, double scale);
};

// The colour a stage text stands for; the view resolves it in the palette.
enum class StageTone { Completed, Running, PendingTool, Danger, Muted };
StageTone stageColor(const QString& stage);
// The tone's name in the palette's terms ("completed", "running", "pendingTool", "danger", "muted").
QString toneName(StageTone tone);

// One arrow of the drawing, from the middle of the source card's right edge to the middle of the
// target card's left edge.
struct MapEdge {
    QString source;
    QString target;
    QPointF start;
    QPointF end;
    bool highlighted = false;

    // The rectangle the curve and its arrowhead stay in.
    QRectF bounds() const;
};

// The edges drawn at this layout, in edge order: both ends placed, the target strictly right of the
// source, and the bounds meeting `area` (drawing coordinates). Those touching `current` are highlighted.
QList<MapEdge> drawnEdges(const TaskGraph& graph, const MapLayout& layout, const QString& current, const QRectF& area);

} // namespace Nembra
