/*
 * Turns a fuzzed JSON array into work item records, builds a task graph around the first and lays
 * it out, aborting when nodes, columns, edges and positions disagree.
 */
#include "FuzzInput.h"

#include "Nembra/DependencyMap/MapLayout.h"
#include "Nembra/Workbench/TaskGraph.h"

// Random records around the first one: every node lands in exactly one column, every edge joins two
// nodes, and the layout places every node's key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONValue> value = NBFuzz::value(data, size);
    if (!value || !value->arrayPtr() || value->arrayPtr()->isEmpty())
        return 0;
    QList<Nembra::WorkItemRecord> records;
    for (const NBCore::JSONValue& element : *value->arrayPtr()) {
        if (const NBCore::JSONObject* row = element.objectPtr())
            records.append(Nembra::WorkItemRecord(*row));
    }
    // An array such as [1, "a"] passes the check above yet gives no record, and first() below
    // needs one.
    if (records.isEmpty())
        return 0;
    const Nembra::TaskGraph graph(records.first(), records);
    qsizetype placed = 0;
    QSet<QString> keys;
    for (const QList<Nembra::WorkItemRecord>& column : graph.columns)
        placed += column.size();
    for (const Nembra::WorkItemRecord& node : graph.nodes)
        keys.insert(node.key());
    // A node in no column makes the sum fall short of the node count.
    if (graph.nodes.isEmpty() || placed != graph.nodes.size())
        std::abort();
    for (const Nembra::TaskGraph::Edge& edge : graph.edges) {
        if (!keys.contains(edge.source) || !keys.contains(edge.target))
            std::abort();
    }
    const Nembra::MapLayout layout(graph, 1.3);
    // Counts distinct keys, since nodes that share a key share one position.
    if (layout.centers.size() != keys.size())
        std::abort();
    return 0;
}
