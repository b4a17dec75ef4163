/*
 * Builds the dependency graph once, in the constructor, and answers neighbour queries from it.
 * Records are filtered into nodes, each node's dependencies are split into edges inside the graph
 * and keys outside it, and the inside ones feed the layering that fills the columns. The last
 * layer is then searched for a cycle. Nodes may share a key, so the layering works on keys and the
 * columns on records.
 */
#include "Nembra/Workbench/TaskGraph.h"

#include "NBCore/Tasks/TaskSnapshot.h"
#include "NBCore/Text/CodePointOrder.h"

#include <QHash>

#include <algorithm>

namespace Nembra {

TaskGraph::TaskGraph(const WorkItemRecord& item, const QList<WorkItemRecord>& records)
{
    // `item.related(record)` with the item's side read once: every field is parsed from its row when read.
    const QString group = item.group();
    const QString root = item.root();
    // Inside a project the same group is enough; outside one the root must match too.
    const bool inProject = !item.project().isEmpty();
    for (const WorkItemRecord& record : records) {
        if (record.group() == group && (inProject || record.root() == root) && !record.main() && !record.projectSummary())
            nodes.append(record);
    }
    if (nodes.isEmpty())
        nodes.append(item);

    // All keys are gathered first, because a node may depend on one that comes later in the list.
    QSet<QString> keys;
    for (const WorkItemRecord& node : std::as_const(nodes))
        keys.insert(node.key());

    // One layering node per distinct key, in order of first appearance, with the dependencies of the
    // key's last node.
    QHash<QString, qsizetype> slot;
    QList<NBCore::TaskNode> layering;
    for (const WorkItemRecord& node : std::as_const(nodes)) {
        const QStringList named = node.dependencies();
        // The set drops a dependency named twice, but has no fixed order; the sort below gives the
        // edges one.
        QSet<QString> dependencies(named.cbegin(), named.cend());
        QStringList outstanding;
        for (const QString& dependency : std::as_const(dependencies)) {
            if (keys.contains(dependency))
                outstanding.append(dependency);
            else
                unresolved.insert(dependency);
        }
        std::sort(outstanding.begin(), outstanding.end(), NBCore::codePointLess);
        for (const QString& source : std::as_const(outstanding))
            edges.append({source, node.key()});

        const auto at = slot.constFind(node.key());
        if (at == slot.cend()) {
            slot.insert(node.key(), layering.size());
            layering.append({node.key(), node.key(), {}, {}, {}, {}, outstanding});
        } else {
            // A repeated key keeps its first place and takes the later dependencies, while the
            // edges of both nodes stay.
            layering[*at].dependsOn = outstanding;
        }
    }

    const QList<QList<NBCore::TaskNode>> layers = NBCore::TaskNode::layers(layering);
    QHash<QString, qsizetype> layerOf;
    for (qsizetype index = 0; index < layers.size(); ++index) {
        for (const NBCore::TaskNode& placed : layers[index])
            layerOf.insert(placed.taskId, index);
    }
    columns.resize(layers.size());
    // Nodes that share a key land in the same column.
    for (const WorkItemRecord& node : std::as_const(nodes))
        columns[layerOf.value(node.key())].append(node);

    // Only the final layer can hold nodes caught in a cycle: one of them waits on a key of that layer.
    if (!layers.isEmpty()) {
        const QList<NBCore::TaskNode>& last = layers.last();
        QSet<QString> lastKeys;
        for (const NBCore::TaskNode& node : last)
            lastKeys.insert(node.taskId);
        // A task waiting on itself counts as well. With B and C in the last layer waiting on each
        // other, both go into `cyclic`, together with every other key of that layer.
        const bool stuck = std::any_of(last.cbegin(), last.cend(), [&](const NBCore::TaskNode& node) {
            return std::any_of(node.dependsOn->cbegin(), node.dependsOn->cend(),
                               [&](const QString& key) { return lastKeys.contains(key); });
        });
        if (stuck)
            cyclic = lastKeys;
    }
}

QList<WorkItemRecord> TaskGraph::upstream(const WorkItemRecord& node) const
{
    // A dependency outside the graph matches no node and is left out of the result.
    const QStringList named = node.dependencies();
    const QSet<QString> dependencies(named.cbegin(), named.cend());
    QList<WorkItemRecord> result;
    for (const WorkItemRecord& candidate : nodes) {
        if (dependencies.contains(candidate.key()))
            result.append(candidate);
    }
    return result;
}

QList<WorkItemRecord> TaskGraph::downstream(const WorkItemRecord& node) const
{
    const QString key = node.key();
    QList<WorkItemRecord> result;
    for (const WorkItemRecord& candidate : nodes) {
        if (candidate.dependencies().contains(key))
            result.append(candidate);
    }
    return result;
}

} // namespace Nembra
