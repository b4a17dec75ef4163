// The dependency graph of the tasks around one task: nodes, edges, columns, unresolved and cyclic keys.
#include "Nembra/Workbench/TaskGraph.h"
#include "tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Nembra;

namespace {

// A node of project "p" of team "t"; `after` are its dependencies.
WorkItemRecord node(const QString& key, const QStringList& after = {}, const QString& status = QStringLiteral("pending"))
{
    // The row is written out as JSON text and parsed back, so a record here starts from parsed
    // JSON just as one built from a literal does.
    const QJsonObject row{{"task_id", key}, {"team_id", "t"}, {"project_id", "p"}, {"status", status},
                          {"depends_on", QJsonArray::fromStringList(after)}};
    return WorkItemRecord(NBTest::jsonObject(QJsonDocument(row).toJson().constData()));
}

QStringList keys(const QList<WorkItemRecord>& nodes)
{
    QStringList result;
    for (const WorkItemRecord& n : nodes)
        result.append(n.key());
    return result;
}

QList<QStringList> columnKeys(const TaskGraph& graph)
{
    QList<QStringList> result;
    for (const QList<WorkItemRecord>& column : graph.columns)
        result.append(keys(column));
    return result;
}

// Edges keep the graph's own order, and repeats are kept too, so the expected lists check both the
// order and the number of edges.
QStringList edgeTexts(const TaskGraph& graph)
{
    QStringList result;
    for (const TaskGraph::Edge& edge : graph.edges)
        result.append(edge.source + u'>' + edge.target);
    return result;
}

// QSet iterates in an unspecified order, so the keys are sorted before they are compared with a
// list.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

} // namespace

TEST(TaskGraph, BuildsColumnsEdgesAndNotices)
{
    struct Case {
        const char* name;
        QList<WorkItemRecord> records;
        QList<QStringList> columns;
        QStringList edges;
        QStringList unresolved;
        QStringList cyclic;
    };
    // Edges come target by target in record order: in the first case c lists b before a, yet "a>c"
    // precedes "b>c". A node sits one column after its latest dependency, so c lands third in
    // spite of its shortcut to a. In the mutual pair nothing can be placed first, so a, b and the
    // waiting c share the one column, and all three count as cyclic. Nodes with the same key move
    // together: a twin without dependencies still goes to the second column when the later twin
    // depends on a.
    const QList<Case> cases{
        {"a chain with a shortcut", {node("a"), node("b", {"a"}), node("c", {"b", "a"})},
         {{"a"}, {"b"}, {"c"}}, {"a>b", "a>c", "b>c"}, {}, {}},
        {"a mutual pair with a waiter", {node("a", {"b"}), node("b", {"a"}), node("c", {"a"})},
         {{"a", "b", "c"}}, {"b>a", "a>b", "a>c"}, {}, {"a", "b", "c"}},
        {"record order within a column", {node("b"), node("a")}, {{"b", "a"}}, {}, {}, {}},
        {"an unresolved key holds nothing back", {node("a", {"x"}), node("b", {"a", "y"})},
         {{"a"}, {"b"}}, {"a>b"}, {"x", "y"}, {}},
        {"a self-edge", {node("a"), node("s", {"s"})}, {{"a"}, {"s"}}, {"s>s"}, {}, {"s"}},
        {"twins share a column", {node("a"), node("b", {"a"}), node("b", {"a"})}, {{"a"}, {"b", "b"}},
         {"a>b", "a>b"}, {}, {}},
        {"twins take the later node's dependencies", {node("a"), node("b"), node("b", {"a"})}, {{"a"}, {"b", "b"}},
         {"a>b"}, {}, {}},
        {"a last layer that is no cycle is not cyclic", {node("a"), node("b", {"a"}), node("c", {"a"})},
         {{"a"}, {"b", "c"}}, {"a>b", "a>c"}, {}, {}},
    };
    for (const Case& c : cases) {
        // The first record doubles as the item the graph is built around; all records share one
        // team and project, so none is filtered out.
        const TaskGraph graph(c.records.first(), c.records);
        EXPECT_EQ(columnKeys(graph), c.columns) << c.name;
        EXPECT_EQ(edgeTexts(graph), c.edges) << c.name;
        EXPECT_EQ(sorted(graph.unresolved), c.unresolved) << c.name;
        EXPECT_EQ(sorted(graph.cyclic), c.cyclic) << c.name;
    }
}

TEST(TaskGraph, KeepsRelatedRecordsOnlyAndFallsBackToTheItem)
{
    const WorkItemRecord item = node("a");
    const WorkItemRecord other = WorkItemRecord(NBTest::jsonObject(R"({"task_id":"z","team_id":"t","project_id":"q"})"));
    const WorkItemRecord summary =
        WorkItemRecord(NBTest::jsonObject(R"({"task_id":"p","team_id":"t","project_id":"p","task_kind":"project-summary"})"));
    // The record z belongs to project "q" and the summary stands for the project itself, so
    // neither becomes a node.
    EXPECT_EQ(keys(TaskGraph(item, {other, item, node("b", {"a"}), summary}).nodes), (QStringList{"a", "b"}));

    // This item has no project and is missing from the records passed in, yet the graph must still
    // hold it as its single node.
    const WorkItemRecord lonely(NBTest::jsonObject(R"({"task_id":"solo","team_id":"t","task_kind":"main"})"));
    const TaskGraph alone(lonely, {other, summary});
    EXPECT_EQ(keys(alone.nodes), QStringList{"solo"});
    EXPECT_EQ(columnKeys(alone), (QList<QStringList>{{"solo"}}));
    EXPECT_TRUE(alone.edges.isEmpty());
}

TEST(TaskGraph, UpstreamAndDownstreamStayInsideTheGraphInNodeOrder)
{
    // The node c comes before a on purpose: downstream of a must read c, b, which is node order.
    // The node d depends on b, so it is not a direct follower of a, and the unknown x never shows
    // up as upstream of b.
    const QList<WorkItemRecord> records{node("c", {"a"}), node("a"), node("b", {"a", "x"}), node("d", {"b"})};
    const TaskGraph graph(records.first(), records);
    EXPECT_EQ(keys(graph.upstream(records[2])), QStringList{"a"});
    EXPECT_EQ(keys(graph.downstream(records[1])), (QStringList{"c", "b"}));
    EXPECT_TRUE(graph.downstream(records[3]).isEmpty());
}

TEST(TaskGraph, AnySetOfRecordsBuildsAGraphWithEveryNodeInOneColumn)
{
    // 10,000 nodes with random dependencies, cycles, self-edges and shared keys.
    quint32 seed = 7;
    // The fixed seed and the wrapping 32-bit arithmetic give the same records on every run. The
    // low eight bits are shifted away because they repeat quickly in this kind of generator.
    const auto next = [&seed](quint32 bound) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % bound; };
    QList<WorkItemRecord> records;
    for (int i = 0; i < 10'000; ++i) {
        QStringList after;
        // Up to three dependencies are drawn from 10,500 keys while nodes use 9,000, so k9000 and
        // above stay unresolved. Drawing 10,000 nodes from 9,000 keys makes repeated keys certain.
        for (quint32 d = next(4); d > 0; --d)
            after.append(QStringLiteral("k%1").arg(next(10'500)));
        records.append(node(QStringLiteral("k%1").arg(next(9'000)), after));
    }
    const TaskGraph graph(records.first(), records);
    qsizetype placed = 0;
    for (const QList<WorkItemRecord>& column : graph.columns)
        placed += column.size();
    EXPECT_EQ(placed, graph.nodes.size());
    // Records with a shared key stay separate nodes, so the counts must agree exactly.
    EXPECT_EQ(graph.nodes.size(), records.size());
}
