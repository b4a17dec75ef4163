#pragma once

#include "Nembra/Workbench/TaskGraph.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Nembra {

// The zoom of a dependency map: the user's zoom is kept in the work selection, none fitting the map to
// the canvas width.
namespace MapZoom {

inline constexpr double minimum = 0.6;
inline constexpr double maximum = 2.0;
inline constexpr double step = 0.15;
// One notch of the wheel with Ctrl zooms like a pinch by this factor.
inline constexpr double notch = 1.1;

double clamp(double scale);
// The scale at which `columns` columns fit a canvas `width` wide, never above 1.
double fit(double width, qsizetype columns);
// The zoom that "缩小" and "放大" store from the scale drawn.
double out(double scale);
double in(double scale);
// The scale in the current locale's percent, without fraction digits.
QString percent(double scale);

} // namespace MapZoom

// The node the map shows as selected: the chosen one, else the panel's task, else the first unfinished
// node, else the first node, else the task itself.
WorkItemRecord selectedNode(const TaskGraph& graph, const std::optional<QString>& chosen, const WorkItemRecord& item);
// The distinct stage texts of the nodes in code-point order.
QStringList legendStages(const TaskGraph& graph);
// "未加载的依赖 · " and the unresolved keys in code-point order, or empty.
QString unresolvedNotice(const TaskGraph& graph);

} // namespace Nembra
