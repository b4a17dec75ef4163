#include "Nembra/ToolStep/RunProcess.h"

#include "tests/Support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::jsonObject;

namespace {

NBCore::JSONObject call(const QString& id, const QString& status, const QString& command = QStringLiteral("ls"))
{
    return jsonObject(QStringLiteral(R"({"type":"tool_call","tool_call_id":"%1","tool_name":"bash",
        "arguments":{"command":"%3"},"status":"%2"})")
                          .arg(id, status, command)
                          .toUtf8()
                          .constData());
}

QList<NBCore::JSONObject> calls(int count, const QString& status = QStringLiteral("succeeded"))
{
    QList<NBCore::JSONObject> blocks;
    for (int i = 0; i < count; ++i)
        blocks.append(call(QStringLiteral("c%1").arg(i), status, QStringLiteral("step %1").arg(i)));
    return blocks;
}

// Writes the stored expansion back as the room view does.
struct Stored {
    RunProcess process{QStringLiteral("m1")};
    ProcessInputs in;
    QList<NBCore::JSONObject> blocks;

    Stored()
    {
        QObject::connect(&process, &RunProcess::expansionRequested, [this](bool expanded) {
            in.expanded = expanded;
            push();
        });
    }
    void push() { process.update(blocks, in); }
};

QStringList keys(const StepRows& rows)
{
    QStringList list;
    for (const StepRow& row : rows.rows())
        list.append(row.key);
    return list;
}

} // namespace

TEST(RunProcess, SearchOpensAFinishedBlockUntilDismissed)
{
    Stored s;
    s.blocks = calls(3);
    s.in.phase = RunPhase::Completed;
    s.push();
    EXPECT_FALSE(s.process.showing());

    s.in.search = QStringLiteral("step 1");
    s.push();
    EXPECT_TRUE(s.process.showing());
    s.process.toggle();
    EXPECT_FALSE(s.process.showing()) << "collapsing keeps it closed for that term";
    s.push();
    EXPECT_FALSE(s.process.showing());

    s.in.search = QStringLiteral("step 2");
    s.push();
    EXPECT_TRUE(s.process.showing()) << "another matching term opens it again";
    s.in.search = QStringLiteral("nothing like it");
    s.push();
    EXPECT_FALSE(s.process.showing());
}

TEST(RunProcess, RunningBlockKeepsTheUsersChoiceAfterTheRunEnds)
{
    for (const bool touched : {true, false}) {
        Stored s;
        s.blocks = calls(2, QStringLiteral("running"));
        s.in.phase = RunPhase::Running;
        s.in.live = true;
        s.push();
        EXPECT_TRUE(s.process.showing()) << "a running block opens by itself";
        if (touched) {
            s.process.toggle();
            EXPECT_FALSE(s.process.showing());
        }
        s.blocks = calls(2);
        s.in.phase = RunPhase::Completed;
        s.in.live = false;
        s.push();
        EXPECT_FALSE(s.process.showing()) << "touched " << touched;
    }
}

TEST(RunProcess, ExpandedWhileRunningStaysOpenAfterwards)
{
    Stored s;
    s.blocks = calls(2, QStringLiteral("running"));
    s.in.phase = RunPhase::Running;
    s.push();
    s.process.toggle(); // closes
    s.process.toggle(); // opens again, and stores it
    EXPECT_TRUE(s.in.expanded);
    s.in.phase = RunPhase::Completed;
    s.push();
    EXPECT_TRUE(s.process.showing());
    // Running again forgets the earlier choice: a block that starts to run opens by itself.
    s.process.toggle();
    EXPECT_FALSE(s.process.showing());
    s.in.phase = RunPhase::Running;
    s.push();
    EXPECT_TRUE(s.process.showing());
}

TEST(RunProcess, StopOnlyWhileOffered)
{
    Stored s;
    s.in.phase = RunPhase::Running;
    s.in.live = true;
    QSignalSpy stops(&s.process, &RunProcess::stopRequested);
    s.push();
    s.process.stop();
    EXPECT_EQ(stops.count(), 0);
    s.in.stop = true;
    s.push();
    s.process.stop();
    EXPECT_EQ(stops.count(), 1);
}

TEST(RunProcess, MinimumHeightFollowsTheStepCount)
{
    const std::pair<int, double> table[] = {{1, 26}, {3, 78}, {4, 104}, {5, 104}, {40, 104}};
    for (const auto& [count, height] : table) {
        Stored s;
        s.blocks = calls(count);
        s.push();
        EXPECT_EQ(s.process.minimumListHeight(), height) << count;
    }
    // Six steps in one collapsed subagent: one header row, yet the list keeps its four rows.
    Stored s;
    s.in.phase = RunPhase::Completed;
    s.in.expanded = true;
    for (int i = 0; i < 6; ++i)
        s.blocks.append(jsonObject(QStringLiteral(R"({"type":"tool_call","tool_call_id":"w%1",
            "subagent_action":"wait_agent","subagent_target":"alice · t"})").arg(i).toUtf8().constData()));
    s.push();
    EXPECT_EQ(s.process.steps()->rowCount(), 1);
    EXPECT_EQ(s.process.minimumListHeight(), 104);
}

TEST(StepFollow, FollowsGrowthOnlyFromTheEnd)
{
    StepFollow follow;
    // Ten rows in a 104-point area: the first measurement counts as growth from the end.
    EXPECT_TRUE(follow.measure(260, 156, true, true));
    // The view scrolled to the end.
    EXPECT_FALSE(follow.measure(260, 0, true, true));
    // A new step while at the end is followed.
    EXPECT_TRUE(follow.measure(286, 26, true, true));
    EXPECT_FALSE(follow.measure(286, 0, true, true));
    // The reader scrolls up 3 points: scrolling alone is never followed, nor the next step.
    EXPECT_FALSE(follow.measure(286, 3, true, true));
    EXPECT_FALSE(follow.measure(312, 29, true, true));
    // Back within 2 points of the end, the next growth is followed again.
    EXPECT_FALSE(follow.measure(312, 2, true, true));
    EXPECT_TRUE(follow.measure(338, 28, true, true));
    // A finished run is never followed.
    StepFollow ended;
    EXPECT_FALSE(ended.measure(260, 156, false, true));
}

TEST(RunProcess, RowsDiffByEntryAndPosition)
{
    Stored s;
    QAbstractItemModelTester tester(s.process.steps(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    s.blocks = calls(2, QStringLiteral("running"));
    s.in.phase = RunPhase::Running;
    s.push();
    StepRows& rows = *s.process.steps();
    EXPECT_EQ(keys(rows), (QStringList{"step-0/0", "step-1/1"}));

    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    s.blocks.append(call(QStringLiteral("c2"), QStringLiteral("running")));
    s.push();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    // The old last row loses its "last" mark; nothing else changes.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{StepRows::LastRole});

    changed.clear();
    s.blocks[2] = call(QStringLiteral("c2"), QStringLiteral("succeeded"));
    s.push();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);
    const QList<int> roles = changed.at(0).at(2).value<QList<int>>();
    EXPECT_TRUE(roles.contains(StepRows::StateSymbolRole));
    EXPECT_TRUE(roles.contains(StepRows::StatusRole));
    EXPECT_FALSE(roles.contains(StepRows::LabelRole));
    EXPECT_EQ(reset.count(), 0);
}

TEST(RunProcess, SubagentRowsRevealTintAndConnectors)
{
    Stored s;
    QAbstractItemModelTester tester(s.process.steps(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    s.in.phase = RunPhase::Completed;
    s.in.expanded = true;
    s.blocks = {call("c0", "succeeded"),
                jsonObject(R"({"type":"tool_call","tool_call_id":"s1","subagent_action":"spawn_agent",
                               "subagents":[{"id":"a","name":"alice","task":"写测试"},{"id":"b","name":"bob"}]})"),
                jsonObject(R"({"type":"tool_call","tool_call_id":"s2","subagent_action":"wait_agent",
                               "arguments":{"note":"needle"},"subagents":[{"id":"a","status":"running"}]})"),
                call("c3", "succeeded")};
    s.push();
    StepRows& rows = *s.process.steps();
    EXPECT_EQ(keys(rows), (QStringList{"step-0/0", "child-a", "child-b", "step-3/3"}));
    EXPECT_EQ(rows.data(rows.index(1), StepRows::SubagentStatusRole).toString(), u"工作中");
    EXPECT_EQ(rows.data(rows.index(1), StepRows::AvatarRole).toInt(), 1);

    // Opening bob lists the shared spawn step under him; its row is neither first nor last.
    s.process.toggleRow(2);
    EXPECT_EQ(keys(rows), (QStringList{"step-0/0", "child-a", "child-b", "child-b/1", "step-3/3"}));
    EXPECT_FALSE(rows.data(rows.index(3), StepRows::FirstRole).toBool());
    EXPECT_FALSE(rows.data(rows.index(3), StepRows::LastRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(3), StepRows::NestedRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(0), StepRows::FirstRole).toBool());
    EXPECT_FALSE(rows.data(rows.index(0), StepRows::LastRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(4), StepRows::LastRole).toBool());

    // A search that matches a step inside alice opens her and tints that row only.
    s.in.search = QStringLiteral("needle");
    s.push();
    EXPECT_EQ(keys(rows), (QStringList{"step-0/0", "child-a", "child-a/1", "child-a/2", "child-b", "child-b/1",
                                       "step-3/3"}));
    EXPECT_FALSE(rows.data(rows.index(2), StepRows::TintedRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(3), StepRows::TintedRole).toBool());
    // Closed by hand while the search still matches, she stays closed.
    s.process.toggleRow(1);
    s.push();
    EXPECT_EQ(keys(rows), (QStringList{"step-0/0", "child-a", "child-b", "child-b/1", "step-3/3"}));
    // The last step's last occurrence is its own row.
    EXPECT_EQ(s.process.lastStepRow(), 4);

    // Collapsing the block forgets what was opened inside it.
    s.process.toggle();
    EXPECT_EQ(rows.rowCount(), 0);
    s.in.search.clear();
    s.push();
    s.process.toggle();
    EXPECT_EQ(keys(rows), (QStringList{"step-0/0", "child-a", "child-b", "step-3/3"}));
}
