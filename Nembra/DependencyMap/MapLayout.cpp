/*
 * Turns a task graph into geometry and stage texts into tones. The constructor places the centre
 * of each card in drawing coordinates, whose origin is the drawing's top-left corner, and
 * drawnEdges() joins those centres into arrows and keeps the ones that meet an area. Cards and
 * arrows share the centres, so both must use the same layout object.
 */
#include "Nembra/DependencyMap/MapLayout.h"

#include <algorithm>

namespace Nembra {

// At scale 1 a card is 206 wide and the pitch is 248, so three columns give a width of 3 * 248 -
// 42 = 702. A graph without columns is given the size of one column with one row.
MapLayout::MapLayout(const TaskGraph& graph, double scale)
{
    const double width = cardWidth * scale;
    const double pitch = width + gap;
    card = {width, cardHeight};
    const qsizetype columns = std::max<qsizetype>(1, graph.columns.size());
    qsizetype rows = graph.columns.isEmpty() ? 1 : 0;
    for (const QList<WorkItemRecord>& column : graph.columns)
        rows = std::max(rows, column.size());
    // Two rows give 2 * 96 - 20 = 172, which leaves 4 above the first card and 4 below the last.
    const double height = double(rows) * rowPitch - 20;
    size = {double(columns) * pitch - gap, height};
    centers.reserve(graph.nodes.size());
    for (qsizetype c = 0; c < graph.columns.size(); ++c) {
        const QList<WorkItemRecord>& column = graph.columns[c];
        const double x = width / 2 + double(c) * pitch;
        for (qsizetype i = 0; i < column.size(); ++i)
            centers.insert(column[i].key(), {x, height / 2 + (double(i) - double(column.size() - 1) / 2) * rowPitch});
    }
}

// Matches the whole text exactly; a text not listed here, the empty one included, is muted.
StageTone stageColor(const QString& stage)
{
    if (stage == u"已完成")
        return StageTone::Completed;
    if (stage == u"进行中")
        return StageTone::Running;
    if (stage == u"待验收" || stage == u"需修订")
        return StageTone::PendingTool;
    if (stage == u"受阻" || stage == u"失败")
        return StageTone::Danger;
    return StageTone::Muted;
}

QString toneName(StageTone tone)
{
    switch (tone) {
    case StageTone::Completed: return QStringLiteral("completed");
    case StageTone::Running: return QStringLiteral("running");
    case StageTone::PendingTool: return QStringLiteral("pendingTool");
    case StageTone::Danger: return QStringLiteral("danger");
    case StageTone::Muted: break;
    }
    return QStringLiteral("muted");
}

QRectF MapEdge::bounds() const
{
    // The control points share the ends' heights, so the curve stays within the ends' box; the
    // arrowhead reaches 6 back and 4 up and down from the end.
    const double left = std::min(start.x(), end.x() - 6), right = std::max(start.x(), end.x());
    const double top = std::min(start.y(), end.y() - 4), bottom = std::max(start.y(), end.y() + 4);
    // The extra unit on each side covers half of the widest pen, 2.0, with which MapEdges draws
    // the curve.
    return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-1, -1, 1, 1);
}

QList<MapEdge> drawnEdges(const TaskGraph& graph, const MapLayout& layout, const QString& current, const QRectF& area)
{
    QList<MapEdge> drawn;
    const double half = layout.card.width() / 2;
    for (const TaskGraph::Edge& edge : graph.edges) {
        const auto source = layout.centers.constFind(edge.source);
        const auto target = layout.centers.constFind(edge.target);
        // An arrow runs from a right edge to a left edge, so a target in the same column or
        // further left has no line.
        if (source == layout.centers.cend() || target == layout.centers.cend() || target->x() <= source->x())
            continue;
        MapEdge line{edge.source, edge.target, {source->x() + half, source->y()}, {target->x() - half, target->y()},
                     edge.source == current || edge.target == current};
        if (line.bounds().intersects(area))
            drawn.append(std::move(line));
    }
    return drawn;
}

} // namespace Nembra
