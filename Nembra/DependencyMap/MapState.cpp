/*
 * Holds the map's rules for zoom, selection and notices as functions without state of their own.
 * The zoom functions keep a scale between minimum and maximum, selectedNode() settles which record
 * counts as selected, and the last two collect texts in a fixed order.
 */
#include "Nembra/DependencyMap/MapState.h"

#include "Nembra/DependencyMap/MapLayout.h"
#include "NBCore/Text/CodePointOrder.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace Nembra {

namespace MapZoom {

double clamp(double scale)
{
    // A NaN from a broken gesture reads as the smallest scale rather than poisoning the layout.
    if (!(scale >= minimum))
        return minimum;
    // Infinity passes the test above and ends here as the maximum.
    return std::min(maximum, scale);
}

// Only the cards scale, so the gaps and a margin of 24 come off the width first. Three columns in
// 700 give (700 - 24 - 84) / 618, about 0.96; in 400 they give 0.47, which is raised to 0.6.
double fit(double width, qsizetype columns)
{
    const double count = double(std::max<qsizetype>(1, columns));
    const double fitting = (width - 24 - (count - 1) * MapLayout::gap) / (count * MapLayout::cardWidth);
    return std::min(1.0, std::max(minimum, fitting));
}

// The last step may be shorter: 0.7 goes to 0.6, not to 0.55.
double out(double scale)
{
    return std::max(minimum, scale - step);
}

double in(double scale)
{
    return std::min(maximum, scale + step);
}

QString percent(double scale)
{
    const QLocale locale;
    return locale.toString(std::round(scale * 100), 'f', 0) + locale.percent();
}

} // namespace MapZoom

// A chosen id that is no longer in the graph falls through to the next choice. The result is a
// copy, so it outlives the graph.
WorkItemRecord selectedNode(const TaskGraph& graph, const std::optional<QString>& chosen, const WorkItemRecord& item)
{
    const auto first = [&](auto&& test) -> const WorkItemRecord* {
        const auto at = std::find_if(graph.nodes.cbegin(), graph.nodes.cend(), test);
        return at == graph.nodes.cend() ? nullptr : &*at;
    };
    const QString itemID = item.id();
    if (chosen) {
        if (const WorkItemRecord* node = first([&](const WorkItemRecord& node) { return node.id() == *chosen; }))
            return *node;
    }
    if (const WorkItemRecord* node = first([&](const WorkItemRecord& node) { return node.id() == itemID; }))
        return *node;
    if (const WorkItemRecord* node = first([](const WorkItemRecord& node) { return !node.finished(); }))
        return *node;
    return graph.nodes.isEmpty() ? item : graph.nodes.first();
}

QStringList legendStages(const TaskGraph& graph)
{
    QSet<QString> stages;
    for (const WorkItemRecord& node : graph.nodes)
        stages.insert(node.stage());
    // A hash set has no dependable order, so the sort keeps the legend stable.
    QStringList sorted(stages.cbegin(), stages.cend());
    std::sort(sorted.begin(), sorted.end(), NBCore::codePointLess);
    return sorted;
}

QString unresolvedNotice(const TaskGraph& graph)
{
    if (graph.unresolved.isEmpty())
        return {};
    QStringList keys(graph.unresolved.cbegin(), graph.unresolved.cend());
    std::sort(keys.begin(), keys.end(), NBCore::codePointLess);
    return QStringLiteral("未加载的依赖 · ") + keys.join(u"、");
}

} // namespace Nembra
