#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QList>
#include <QSet>
#include <QString>

namespace Nembra {

// The dependency graph of the tasks around one task: its nodes, an edge from each dependency to the task
// that waits for it, the nodes in layers (every node after the ones it waits for), the dependencies on
// tasks outside the graph and the tasks caught in a cycle.
struct TaskGraph {
    struct Edge {
        // The key of the task depended on, and of the task that waits.
        QString source;
        QString target;
        bool operator==(const Edge&) const = default;
    };

    QList<WorkItemRecord> nodes;
    QList<Edge> edges;
    QList<QList<WorkItemRecord>> columns;
    QSet<QString> unresolved;
    QSet<QString> cyclic;

    TaskGraph() = default;
    // The graph of the records related to `item`, without main tasks and project summaries; the item
    // alone when none remains.
    TaskGraph(const WorkItemRecord& item, const QList<WorkItemRecord>& records);

    // The nodes `node` waits for, and the nodes that wait for it, in node order.
    QList<WorkItemRecord> upstream(const WorkItemRecord& node) const;
    QList<WorkItemRecord> downstream(const WorkItemRecord& node) const;
};

} // namespace Nembra
