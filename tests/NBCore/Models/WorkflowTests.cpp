#include "NBCore/JSON/Decoding.h"
#include "NBCore/Models/Workflow.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::optionalField;
using NBTest::requiredField;

namespace {

Workflow workflow(const char* json)
{
    return Decoding::decode<Workflow>(NBTest::json(json));
}

} // namespace

TEST(Workflow, Strictness)
{
    using W = Workflow;
    NBTest::expectStrictFields<W>(
        R"({"project_id": "p", "title": "t", "status": "s", "team_id": "tm", "source_room_id": "!s",
            "reply_route": {"room_id": "!r"}, "nodes": [], "tasks_detail": []})",
        {requiredField<W>("project_id"), requiredField<W>("title"), requiredField<W>("status"),
         optionalField<W>("team_id", [](const W& w) { return w.team_id.has_value(); }),
         optionalField<W>("source_room_id", [](const W& w) { return w.source_room_id.has_value(); }),
         optionalField<W>("reply_route", [](const W& w) { return w.reply_route.has_value(); }),
         optionalField<W>("nodes", [](const W& w) { return w.nodes.has_value(); }),
         optionalField<W>("tasks_detail", [](const W& w) { return w.tasks_detail.has_value(); })});
    using N = Workflow::Node;
    NBTest::expectStrictFields<N>(
        R"({"id": "a", "name": "n", "status": "s", "assignee": "w"})",
        {requiredField<N>("id"), requiredField<N>("name"), requiredField<N>("status"),
         optionalField<N>("assignee", [](const N& n) { return n.assignee.has_value(); })});
    using D = Workflow::Detail;
    NBTest::expectStrictFields<D>(
        R"({"task_id": "a", "project_id": "p", "result_path": "r", "deliverables": [1, "x"], "status": "s",
            "assigned_to": "w", "room_id": "!r", "source_room_id": "!s", "summary": "m"})",
        {requiredField<D>("task_id"),
         optionalField<D>("project_id", [](const D& d) { return d.project_id.has_value(); }),
         optionalField<D>("result_path", [](const D& d) { return d.result_path.has_value(); }),
         optionalField<D>("deliverables", [](const D& d) { return d.deliverables.has_value(); }),
         optionalField<D>("status", [](const D& d) { return d.status.has_value(); }),
         optionalField<D>("assigned_to", [](const D& d) { return d.assigned_to.has_value(); }),
         optionalField<D>("room_id", [](const D& d) { return d.room_id.has_value(); }),
         optionalField<D>("source_room_id", [](const D& d) { return d.source_room_id.has_value(); }),
         optionalField<D>("summary", [](const D& d) { return d.summary.has_value(); })});
    // One bad node or detail fails the whole workflow.
    EXPECT_THROW(workflow(R"({"project_id": "p", "title": "t", "status": "s", "nodes": [{"id": "a", "name": "n"}]})"),
                 DecodeError);
    EXPECT_THROW(workflow(R"({"project_id": "p", "title": "t", "status": "s", "tasks_detail": [{"task_id": 1}]})"),
                 DecodeError);
}

TEST(Workflow, BoardRowEdges)
{
    EXPECT_TRUE(workflow(R"({"project_id": "p", "title": "t", "status": "s",
                             "tasks_detail": [{"task_id": "a", "status": "done"}]})")
                    .boardTasks()
                    .isEmpty());

    const QList<BoardTask> teamless = workflow(R"({"project_id": "p", "title": "T", "status": "s",
        "reply_route": {"room_id": 5}, "nodes": [{"id": "a", "name": "A", "status": "pending"}]})")
                                          .boardTasks();
    ASSERT_EQ(teamless.size(), 1);
    EXPECT_EQ(teamless[0].id, QStringLiteral("/p/a"));
    EXPECT_FALSE(teamless[0].teamID);
    EXPECT_FALSE(teamless[0].roomID);  // a non-text reply room is skipped
    EXPECT_EQ(teamless[0].assignee, QStringLiteral("未分配"));
    EXPECT_TRUE(teamless[0].projectFiles.isEmpty());

    const QList<BoardTask> routed = workflow(R"({"project_id": "p", "title": "T", "status": "s", "source_room_id": "",
        "reply_route": {"room_id": "!reply"},
        "nodes": [{"id": "a", "name": "A", "status": "pending", "assignee": "w"}],
        "tasks_detail": [{"task_id": "a", "project_id": "q", "assigned_to": "x"},
                         {"task_id": "a", "project_id": "p", "assigned_to": "y", "status": ""}]})")
                                        .boardTasks();
    EXPECT_EQ(routed[0].roomID, QStringLiteral("!reply"));
    EXPECT_EQ(routed[0].assignee, QStringLiteral("y"));
    EXPECT_EQ(routed[0].status, QString());  // a present empty status wins over the node's
}

// The plain join as stated: for every node, scan the details in order.
TEST(Workflow, BoardRowsAgreeWithThePlainJoin)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        Workflow flow{"p", "T", "s", QStringLiteral("tm"), std::nullopt, std::nullopt, QList<Workflow::Node>(),
                      QList<Workflow::Detail>()};
        const QStringList projects{QString(), "p", "q"};
        for (int i = random.bounded(8); i > 0; --i)
            flow.nodes->append({QStringLiteral("n%1").arg(random.bounded(5)), "name", "pending", std::nullopt});
        for (int i = random.bounded(8); i > 0; --i) {
            const QString project = projects[random.bounded(3)];
            flow.tasks_detail->append({QStringLiteral("n%1").arg(random.bounded(5)),
                                       random.bounded(2) ? std::optional(project) : std::nullopt, std::nullopt,
                                       std::nullopt, QStringLiteral("status%1").arg(i), std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt});
        }
        const QList<BoardTask> rows = flow.boardTasks();
        ASSERT_EQ(rows.size(), flow.nodes->size());
        for (qsizetype n = 0; n < rows.size(); ++n) {
            std::optional<QString> status;
            for (const Workflow::Detail& detail : *flow.tasks_detail) {
                if (detail.task_id == flow.nodes->at(n).id
                    && (!detail.project_id || detail.project_id->isEmpty() || detail.project_id == u"p")) {
                    status = detail.status;
                    break;
                }
            }
            EXPECT_EQ(rows[n].status, status.value_or(QStringLiteral("pending")));
        }
    }
}
