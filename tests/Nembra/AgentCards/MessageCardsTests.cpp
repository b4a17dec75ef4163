#include "Nembra/AgentCards/MessageCards.h"

#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Timeline/TimelineFixture.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::jsonObject;
using NBTimelineTest::agent;
using NBTimelineTest::message;

namespace {

const QString room = QStringLiteral("!room:hs");

NBCore::ChatMessage withBlocks(const char* blocks)
{
    return message("$m", agent, 1, "进度",
                   QStringLiteral(R"({"dir.iruzud.run":{"id":"r","blocks":%1}})").arg(blocks).toUtf8().constData());
}

// An assignment of task "t" sent by the agent.
const char* dispatched = R"({"dir.iruzud.coordination":{"channel_meta":{"sender_id":"@agent:hs",
    "vortig_coordination":{"kind":"task_assigned","task_id":"t"}}}})";

} // namespace

TEST(MessageCards, ProgressGroupsAndReviewsAmongTheBlocks)
{
    const QList<CardBlock> blocks = cardBlocks(withBlocks(R"([
        {"type":"progress","title":"","steps":[{"title":"读","status":"done"},{"name":"写","title":3,"status":"running"}],
         "subagents":[{"name":"子","status":"review"}, 5]},
        {"type":"tool_call","tool_call_id":"x"},
        {"type":"workflow","title":7},
        {"type":"task","title":"空的","steps":"none"},
        {"type":"review.report","round":1,"verdict":"pass","title":"第一轮审查","issues":[{"id":"a","severity":"blocker"}]}
    ])"), QStringLiteral("$newest"));
    ASSERT_EQ(blocks.size(), 4);
    // A title that is a string names the group, also an empty one; the rows give their title, else name.
    EXPECT_EQ(blocks[0].label, QString());
    const QList<std::pair<QString, QString>> rows{{"读", "已完成"}, {"写", "进行中"}, {"子", "待验收"}};
    EXPECT_EQ(blocks[0].rows, rows);
    EXPECT_EQ(blocks[0].position, 0);
    EXPECT_EQ(blocks[1].label, u"任务进度");
    EXPECT_EQ(blocks[1].position, 2);
    // Without rows the block itself shows, as indented JSON.
    EXPECT_TRUE(blocks[1].json.contains(u"\"type\": \"workflow\"")) << blocks[1].json.toStdString();
    EXPECT_EQ(blocks[2].label, u"空的");
    EXPECT_FALSE(blocks[2].json.isEmpty());
    EXPECT_EQ(blocks[3].kind, CardBlock::Kind::Review);
    EXPECT_EQ(blocks[3].label, u"第一轮审查");
    // A review card is known by the message's newest version: a new edit gives it a new identity.
    EXPECT_EQ(blocks[3].identity, u"$newest");
    EXPECT_EQ(cardBlocks(withBlocks("[]"), QStringLiteral("$m")), QList<CardBlock>());
}

class AssignmentCard : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    std::unique_ptr<Workspace> workspace = make(false);

    void tasks(QList<const char*> rows, bool complete = true)
    {
        QList<NBCore::JSONObject> list;
        for (const char* row : rows)
            list.append(jsonObject(row));
        WorkspaceProbe::setTasks(*workspace, list);
        WorkspaceProbe::setTaskIndexComplete(*workspace, complete);
    }
};

TEST_F(AssignmentCard, LinesOfTheTask)
{
    NBCore::ChatRoom chat(room);
    chat.members.insert(agent, QStringLiteral("调度员"));
    workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(room, chat); });
    tasks({R"({"task_id":"t","title":"上线","status":"in_progress","assigned_to":"@dev:hs","room_id":"!room:hs",
               "source_room_id":"room:!room:hs"})",
           R"({"task_id":"s1","main_task_id":"t","status":"done"})",
           R"({"task_id":"s2","main_task_id":"t","status":"done"})",
           R"({"task_id":"s3","main_task_id":"t","title":"联调","status":"running"})",
           R"({"task_id":"s4","main_task_id":"t","status":"waiting"})",
           R"({"task_id":"s5","main_task_id":"t","status":"waiting"})"});
    const NBCore::ChatMessage dispatch = message("$d", agent, 1, "派发", dispatched);
    const std::optional<WorkItemRecord> task = workspace->linkedTask(dispatch, room);
    ASSERT_TRUE(task);
    const AssignmentTerms t = presentAssignment(*task, dispatch, room, *workspace);
    EXPECT_EQ(t.title, u"上线");
    EXPECT_EQ(t.stage, u"进行中");
    EXPECT_EQ(t.dispatch, u"调度员 派发给 @dev:hs");
    EXPECT_EQ(t.current, u"进行中 · 联调");
    EXPECT_EQ(t.progress, u"2 / 5 步已完成");
    EXPECT_TRUE(t.roomLine);
    EXPECT_EQ(t.sourceText, u"来源 · 本会话");
    EXPECT_FALSE(t.sourceButton);
    EXPECT_FALSE(t.collaborationButton) << "the task's room is this room";

    // A status line that names the task is no dispatch: the owner line instead.
    const AssignmentTerms owner = presentAssignment(*task, message("$n", agent, 1, "进展"), room, *workspace);
    EXPECT_EQ(owner.dispatch, u"负责人 · @dev:hs");
    // The body's marker makes a dispatch too; a sender the room does not name is its id.
    const AssignmentTerms marked =
        presentAssignment(*task, message("$b", QStringLiteral("@x:hs"), 1, "TASK_ASSIGNED: t"), room, *workspace);
    EXPECT_EQ(marked.dispatch, u"@x:hs 派发给 @dev:hs");
    // So is a member whose display name is empty.
    workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[room].members.insert(QStringLiteral("@x:hs"), QString()); });
    EXPECT_EQ(presentAssignment(*task, message("$e", QStringLiteral("@x:hs"), 1, "TASK_ASSIGNED: t"), room, *workspace).dispatch,
              u"@x:hs 派发给 @dev:hs");
}

TEST_F(AssignmentCard, AllSubtasksDoneAwaitsTheOwnerAndAnUnknownTaskIsPending)
{
    tasks({R"({"task_id":"t","title":"上线","status":"running","room_id":"!room:hs"})",
           R"({"task_id":"s1","main_task_id":"t","status":"done"})"});
    const NBCore::ChatMessage dispatch = message("$d", agent, 1, "派发", dispatched);
    const std::optional<WorkItemRecord> task = workspace->linkedTask(dispatch, room);
    ASSERT_TRUE(task);
    const AssignmentTerms t = presentAssignment(*task, dispatch, room, *workspace);
    EXPECT_EQ(t.stage, u"等待负责人验收");
    EXPECT_EQ(t.dispatch, u"@agent:hs 派发");
    EXPECT_FALSE(t.roomLine) << "no source room, and the task's room is this one";

    // The same task in another room only, or twice in this one, is no card.
    tasks({R"({"task_id":"t","room_id":"!other:hs"})"});
    EXPECT_FALSE(workspace->linkedTask(dispatch, room));
    tasks({R"({"task_id":"t","room_id":"!room:hs"})", R"({"task_id":"t","source_room_id":"!room:hs","team_id":"b"})"});
    EXPECT_FALSE(workspace->linkedTask(dispatch, room));

    MessageCards cards(workspace.get(), room);
    cards.update(dispatch, QStringLiteral("$d"));
    EXPECT_TRUE(cards.pending());
    EXPECT_FALSE(cards.assignment());
    // An artifact keeps the card away while its assignment still shows the row.
    tasks({R"({"task_id":"t","room_id":"!room:hs"})"});
    cards.update(message("$a", agent, 1, "产物", R"({"dir.iruzud.task_artifact":{"task_id":"t"},
        "dir.iruzud.coordination":{"channel_meta":{"sender_id":"@agent:hs",
        "vortig_coordination":{"kind":"task_assigned","task_id":"t"}}}})"), QStringLiteral("$a"));
    EXPECT_FALSE(cards.assignment());
    EXPECT_TRUE(cards.pending());
}
