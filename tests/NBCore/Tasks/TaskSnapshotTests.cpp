/*
 * Tests the decoding of a task snapshot, the comparison of its detail with a board row, and the
 * grouping of its nodes into layers by dependency. Layers are checked on small graphs with
 * written-out results and on random graphs against a slow reference. Dependencies go by task id,
 * while node ids name the nodes in the expected lists.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Tasks/TaskSnapshot.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::optionalField;
using NBTest::requiredField;

namespace {

// Several nodes may share a task id, so both ids are given. An absent dependsOn differs from an
// empty list as a value, though both leave the node free.
TaskNode node(const QString& id, const QString& taskId, std::optional<QStringList> dependsOn = std::nullopt)
{
    return TaskNode{id, taskId, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(dependsOn)};
}

// The rounds exactly as stated, quadratic and plain, to hold the fast version to.
QList<QList<TaskNode>> referenceLayers(QList<TaskNode> remaining)
{
    QList<QList<TaskNode>> layers;
    while (!remaining.isEmpty()) {
        // Collected before the round and fixed during it, so a node placed now frees its
        // dependents in the next round at the earliest. With b waiting for A, a and b land in
        // separate layers even if a comes first.
        QSet<QString> pending;
        for (const TaskNode& n : remaining)
            pending.insert(n.taskId);
        QList<TaskNode> layer;
        for (const TaskNode& n : remaining) {
            const QStringList deps = n.dependsOn.value_or(QStringList());
            // A name that no remaining node carries is not pending and holds nothing back. A
            // node's own task id is pending, so a self-dependent node is not placed here.
            if (std::none_of(deps.begin(), deps.end(), [&](const QString& d) { return pending.contains(d); }))
                layer.append(n);
        }
        // What is left is cycles and nodes waiting for them. They form the final layer in input
        // order; without the break the list would stop shrinking and the loop would not end.
        if (layer.isEmpty()) {
            layers.append(remaining);
            break;
        }
        layers.append(layer);
        QSet<QString> placed;
        for (const TaskNode& n : layer)
            placed.insert(n.taskId);
        // Removal goes by task id, not by node: if a1 and a2 share task A and a2 depends on A,
        // placing a1 also removes a2, which then appears in no layer.
        remaining.removeIf([&](const TaskNode& n) { return placed.contains(n.taskId); });
    }
    return layers;
}

QList<QStringList> ids(const QList<QList<TaskNode>>& layers)
{
    QList<QStringList> result;
    for (const QList<TaskNode>& layer : layers) {
        QStringList names;
        for (const TaskNode& n : layer)
            names.append(n.id);
        result.append(names);
    }
    return result;
}

// The row id is the same in each row, so a match cannot come from it.
BoardTask boardRow(const QString& taskID, std::optional<QString> teamID, const QString& projectID)
{
    return BoardTask{"id", taskID, projectID, std::move(teamID), "", "", "", unassignedText(), std::nullopt, std::nullopt};
}

TaskSnapshot::Detail detail(const char* json)
{
    return Decoding::decode<TaskSnapshot::Detail>(NBTest::json(json));
}

} // namespace

TEST(TaskSnapshot, Strictness)
{
    using D = TaskSnapshot::Detail;
    NBTest::expectStrictFields<D>(
        R"({"id": "a", "title": "t", "team": "tm", "roomId": "!r", "status": "s", "spec": "sp", "summary": "su",
            "assignedTo": "w", "originEventId": "$e", "resultStatus": "ok", "nodes": [], "artifacts": [],
            "projectId": "p"})",
        {requiredField<D>("id"),
         optionalField<D>("title", [](const D& d) { return d.title.has_value(); }),
         optionalField<D>("team", [](const D& d) { return d.team.has_value(); }),
         optionalField<D>("roomId", [](const D& d) { return d.roomId.has_value(); }),
         optionalField<D>("status", [](const D& d) { return d.status.has_value(); }),
         optionalField<D>("spec", [](const D& d) { return d.spec.has_value(); }),
         optionalField<D>("summary", [](const D& d) { return d.summary.has_value(); }),
         optionalField<D>("assignedTo", [](const D& d) { return d.assignedTo.has_value(); }),
         optionalField<D>("originEventId", [](const D& d) { return d.originEventId.has_value(); }),
         optionalField<D>("resultStatus", [](const D& d) { return d.resultStatus.has_value(); }),
         optionalField<D>("nodes", [](const D& d) { return d.nodes.has_value(); }),
         optionalField<D>("artifacts", [](const D& d) { return d.artifacts.has_value(); }),
         optionalField<D>("projectId", [](const D& d) { return d.projectId.has_value(); })});
    using N = TaskNode;
    NBTest::expectStrictFields<N>(
        R"({"id": "n", "taskId": "t", "title": "x", "assignedTo": "w", "status": "s", "spec": "p", "dependsOn": ["a"]})",
        {requiredField<N>("id"), requiredField<N>("taskId"),
         optionalField<N>("title", [](const N& n) { return n.title.has_value(); }),
         optionalField<N>("assignedTo", [](const N& n) { return n.assignedTo.has_value(); }),
         optionalField<N>("status", [](const N& n) { return n.status.has_value(); }),
         optionalField<N>("spec", [](const N& n) { return n.spec.has_value(); }),
         optionalField<N>("dependsOn", [](const N& n) { return n.dependsOn.has_value(); })});

    // True means that decoding failed. The task must be present and not null, and a fault in one
    // node or artifact, such as n2 without a taskId, rejects the entire snapshot.
    const auto snapshotFails = NBTest::decodeFails<TaskSnapshot>;
    EXPECT_TRUE(snapshotFails("{}"));
    EXPECT_TRUE(snapshotFails(R"({"task": null})"));
    EXPECT_TRUE(snapshotFails(R"({"task": {"title": "x"}})"));
    EXPECT_TRUE(snapshotFails(R"({"task": {"id": "a", "nodes": [{"id": "n1", "taskId": "A"}, {"id": "n2"}]}})"));
    EXPECT_TRUE(snapshotFails(R"({"task": {"id": "a", "artifacts": [{"name": "x", "size": 1.5}]}})"));
    EXPECT_FALSE(snapshotFails(R"({"task": {"id": "a"}})"));
}

TEST(TaskSnapshot, MatchesBoardRows)
{
    // A team or project that the detail leaves out is not compared, so the task id decides here.
    EXPECT_TRUE(detail(R"({"id": "a"})").matches(boardRow("a", QStringLiteral("t"), "p")));
    EXPECT_FALSE(detail(R"({"id": "a"})").matches(boardRow("b", QStringLiteral("t"), "p")));
    // A named team does not match a row without one, but an empty team does.
    EXPECT_FALSE(detail(R"({"id": "a", "team": "t"})").matches(boardRow("a", std::nullopt, "p")));
    EXPECT_TRUE(detail(R"({"id": "a", "team": ""})").matches(boardRow("a", std::nullopt, "p")));
    EXPECT_TRUE(detail(R"({"id": "a", "team": "t", "projectId": "p"})").matches(boardRow("a", QStringLiteral("t"), "p")));
    EXPECT_FALSE(detail(R"({"id": "a", "projectId": "q"})").matches(boardRow("a", QStringLiteral("t"), "p")));
    // Team names are compared with case.
    EXPECT_FALSE(detail(R"({"id": "a", "team": "T"})").matches(boardRow("a", QStringLiteral("t"), "p")));
}

TEST(TaskNode, Layers)
{
    EXPECT_TRUE(TaskNode::layers({}).isEmpty());
    const TaskNode a = node("a", "A"), b = node("b", "B", QStringList{"A"}), c = node("c", "C", QStringList{"B"});
    // Given in reverse, the chain still comes out as a, b, c: dependencies decide the layers, and
    // input order the places within one.
    EXPECT_EQ(ids(TaskNode::layers({c, b, a})), QList<QStringList>({{"a"}, {"b"}, {"c"}}));
    EXPECT_EQ(ids(TaskNode::layers({a, b, node("c", "C", QStringList{"B", "nobody"})})),
              QList<QStringList>({{"a"}, {"b"}, {"c"}}));
    // Here a and b wait for each other, so they share the last layer instead of being lost.
    EXPECT_EQ(ids(TaskNode::layers({node("a", "A", QStringList{"B"}), node("b", "B", QStringList{"A"}), node("c", "C")})),
              QList<QStringList>({{"c"}, {"a", "b"}}));
    // Since s waits for itself, w stays behind with it although w is in no cycle.
    EXPECT_EQ(ids(TaskNode::layers({node("s", "S", QStringList{"S"}), node("w", "W", QStringList{"S"}), a})),
              QList<QStringList>({{"a"}, {"s", "w"}}));
    // Dependencies name task ids, not node ids.
    EXPECT_EQ(ids(TaskNode::layers({node("x", "X"), node("y", "Y", QStringList{"x"})})), QList<QStringList>({{"x", "y"}}));
    // A repeated dependency counts once; an empty list holds nothing back.
    EXPECT_EQ(ids(TaskNode::layers({node("y", "Y", QStringList{"X", "X"}), node("x", "X", QStringList{})})),
              QList<QStringList>({{"x"}, {"y"}}));
    // A self-dependent node sharing the task id of a placed node goes with it, unplaced.
    EXPECT_EQ(ids(TaskNode::layers({node("a1", "A"), node("a2", "A", QStringList{"A"}), node("b", "B", QStringList{"A"})})),
              QList<QStringList>({{"a1"}, {"b"}}));
}

TEST(TaskNode, LayersAgreeWithThePlainRounds)
{
    // The fixed seed gives the same 400 graphs in each run, so a reported round can be reproduced.
    QRandomGenerator random(20261221);
    for (int round = 0; round < 400; ++round) {
        // The upper bound is exclusive, so a graph has 1 to 24 nodes.
        const int count = random.bounded(1, 25);
        const int taskCount = random.bounded(1, count + 3);  // shared task ids happen
        QList<TaskNode> nodes;
        for (int index = 0; index < count; ++index) {
            std::optional<QStringList> deps;
            // About one node in four has no dependsOn; the others get 0 to 3 entries. Dependencies
            // are drawn from two more task numbers than nodes use: with taskCount 3, nodes have T0
            // to T2 and dependencies T0 to T4, so T3 and T4 match no node.
            if (random.bounded(4) != 0) {
                deps = QStringList();
                for (int d = random.bounded(4); d > 0; --d)
                    deps->append(QStringLiteral("T%1").arg(random.bounded(taskCount + 2)));
            }
            nodes.append(node(QStringLiteral("n%1").arg(index), QStringLiteral("T%1").arg(random.bounded(taskCount)), deps));
        }
        // Whole nodes are compared, so the order within a layer counts too. ASSERT stops at the
        // first round that differs.
        ASSERT_EQ(TaskNode::layers(nodes), referenceLayers(nodes)) << "round " << round;
    }
}
