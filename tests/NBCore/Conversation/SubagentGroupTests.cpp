/*
 * Checks how a list of steps turns into rows, one for a plain step and one for a subagent however
 * many steps concern it, and how those rows are summed up in a short line of text. Three
 * parameterised suites feed tables of steps or counts to rows() and counts(), and a separate test
 * covers the choice of pictures when names outnumber them. The status words that rows() puts into
 * a group are what counts() reads to tell which subagents are at work.
 */
#include "NBCore/Conversation/SubagentGroup.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;

namespace {

// The order of the texts matters: a step's place in this list is the position that rows() reports
// for it.
QList<JSONObject> blocks(std::initializer_list<const char*> texts)
{
    QList<JSONObject> list;
    for (const char* text : texts)
        list.append(jsonObject(text));
    return list;
}

// A tool call without subagent keys, which gets a row named after its position.
const char* plain = R"({"type":"tool_call","tool_name":"shell"})";

} // namespace

struct GroupingCase {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique and made of
    // letters and digits.
    const char* name;
    QList<JSONObject> steps;
    // Written as id, step positions, name, task, status word and picture number. Plain rows give
    // just the first two and leave the rest at their defaults.
    QList<SubagentGroup> expected;
};

// Each table entry runs as a test of its own, so one wrong entry does not hide the others.
class Grouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(Grouping, GivesTheEntries)
{
    // The lists are compared in order, so a correct row in the wrong place fails as well.
    EXPECT_EQ(SubagentGroup::rows(GetParam().steps), GetParam().expected);
}

// A target splits at its first separator into name and task, and the name keys the row: alice
// gives child-alice. In WaitForTwo the second step names a twice, yet position 1 is listed once;
// the last record for a has no status, so completed gives way to 已创建, while the name from the
// first step stays. In AnonymousWait the row's id holds the step position 3, and its name the
// number 2, as it is the second subagent. Pictures are numbered from 1, so a hash of 0 shows as 1.
INSTANTIATE_TEST_SUITE_P(
    SubagentGroup, Grouping,
    ::testing::Values(
        GroupingCase{"NoSteps", {}, {}},
        GroupingCase{"PlainSteps",
                     blocks({plain, plain, plain}),
                     {{"step-0", {0}}, {"step-1", {1}}, {"step-2", {2}}}},
        // The wait joins alice's entry; its second task is ignored.
        GroupingCase{"AliceSpawnAndWait",
                     blocks({plain,
                             R"({"subagent_action":"spawn_agent","subagent_target":"alice · write tests"})",
                             plain,
                             R"({"subagent_action":"wait_agent","subagent_target":"alice · collect"})"}),
                     {{"step-0", {0}},
                      {"child-alice", {1, 3}, "alice", "write tests", QStringLiteral("已创建"), 1},
                      {"step-2", {2}}}},
        // A bare target is a task without a name: a second, anonymous subagent after the plain step.
        GroupingCase{"AnonymousWait",
                     blocks({plain,
                             R"({"subagent_action":"spawn_agent","subagent_target":"alice · write tests"})",
                             plain, R"({"subagent_action":"wait_agent","subagent_target":"alice"})"}),
                     {{"step-0", {0}},
                      {"child-alice", {1}, "alice", "write tests", QStringLiteral("已创建"), 1},
                      {"step-2", {2}},
                      {"child-anonymous-3-0", {3}, QStringLiteral("子智能体 2"), "alice", QStringLiteral("已创建"), 4}}},
        // Explicit records win over the result's agents and the target.
        GroupingCase{"ExplicitSubagents",
                     blocks({R"({"subagent_action":"spawn_agent","subagent_target":"zed · x",
                                 "result":{"agents":[{"id":"r1","name":"rex"}]},
                                 "subagents":[{"id":"e1","name":"eve","task":"audit","status":"running"}, 7]})"}),
                     {{"child-e1", {0}, "eve", "audit", QStringLiteral("工作中"), 3}}},
        GroupingCase{"ResultAgentsBeforeTarget",
                     blocks({R"({"tool_name":"wait_agent","subagent_target":"zed · x",
                                 "result":{"agents":[{"id":"r1","name":"rex","status":"completed"},
                                                     {"id":"r2","name":"ria","status":"errored"}]}})"}),
                     {{"child-r1", {0}, "rex", "", QStringLiteral("已完成"), 6},
                      {"child-r2", {0}, "ria", "", QStringLiteral("失败"), 5}}},
        GroupingCase{"EmptyAgentsFallBackToTarget",
                     blocks({R"({"tool_name":"spawn_agent","result":{"agents":[]},"arguments":{"target":"bob · run"}})"}),
                     {{"child-bob", {0}, "bob", "run", QStringLiteral("已创建"), 2}}},
        GroupingCase{"EmptySubagentsIsPlain",
                     blocks({R"({"subagents":[],"subagent_action":"spawn_agent","subagent_target":"bob · run"})"}),
                     {{"step-0", {0}}}},
        GroupingCase{"SubagentsNotAnArray",
                     blocks({R"({"subagents":{"name":"x"},"subagent_action":"spawn_agent","subagent_target":"bob · run"})"}),
                     {{"child-bob", {0}, "bob", "run", QStringLiteral("已创建"), 2}}},
        // A present key of another type blocks its fallback.
        GroupingCase{"NumericActionBlocksToolName",
                     blocks({R"({"subagent_action":3,"tool_name":"spawn_agent","subagent_target":"bob · run"})"}),
                     {{"step-0", {0}}}},
        GroupingCase{"NumericTargetBlocksArguments",
                     blocks({R"({"subagent_action":"spawn_agent","subagent_target":4,"arguments":{"target":"bob · run"}})"}),
                     {{"step-0", {0}}}},
        GroupingCase{"OtherToolIsPlain",
                     blocks({R"({"tool_name":"read_file","subagent_target":"bob · run"})"}),
                     {{"step-0", {0}}}},
        // A task of several pieces keeps its separators.
        GroupingCase{"TaskWithSeparators",
                     blocks({R"({"subagent_action":"send_input","subagent_target":"kim · a · b"})"}),
                     {{"child-kim", {0}, "kim", QStringLiteral("a · b"), QStringLiteral("已创建"), 4}}},
        // One wait for two agents lists its position under both.
        GroupingCase{"WaitForTwo",
                     blocks({R"({"subagents":[{"id":"a","name":"alice"},{"id":"b","name":"bob"}]})",
                             R"({"subagents":[{"id":"a","status":"completed"},{"id":"b","status":"running"},{"id":"a"}]})"}),
                     {{"child-a", {0, 1}, "alice", "", QStringLiteral("已创建"), 1},
                      {"child-b", {0, 1}, "bob", "", QStringLiteral("工作中"), 2}}},
        // A record without id keys by name; a later one with an id is another entry with the same picture.
        GroupingCase{"IdAndNameKeys",
                     blocks({R"({"subagent_action":"spawn_agent","subagent_target":"alice · t"})",
                             R"({"subagents":[{"id":"a1","name":"alice"}]})"}),
                     {{"child-alice", {0}, "alice", "t", QStringLiteral("已创建"), 1},
                      {"child-a1", {1}, "alice", "", QStringLiteral("已创建"), 1}}},
        // alice, bob and carol hash to 0, 1 and 1: carol's probe moves on to 2.
        GroupingCase{"AvatarProbe",
                     blocks({R"({"subagents":[{"name":"alice"},{"name":"bob"},{"name":"carol"}]})"}),
                     {{"child-alice", {0}, "alice", "", QStringLiteral("已创建"), 1},
                      {"child-bob", {0}, "bob", "", QStringLiteral("已创建"), 2},
                      {"child-carol", {0}, "carol", "", QStringLiteral("已创建"), 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SubagentGroup, SeventhNameKeepsItsHash)
{
    // Six names take the six pictures; the seventh takes its hash (plus one), even though it is taken.
    const QList<SubagentGroup> groups = SubagentGroup::rows(blocks({R"({"subagents":[
        {"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"},{"name":"e"},{"name":"f"},{"name":"alice"}]})"}));
    ASSERT_EQ(groups.size(), 7);
    // A set, because probing decides which of the six names gets which picture. What matters is
    // that no number repeats and that they cover 1 to 6.
    QSet<int> firstSix;
    for (qsizetype i = 0; i < 6; ++i)
        firstSix.insert(groups[i].avatar);
    EXPECT_EQ(firstSix, (QSet<int>{1, 2, 3, 4, 5, 6}));
    // alice hashes to 0, hence picture 1, which one of the first six already has.
    EXPECT_EQ(groups[6].avatar, 1);
}

struct StatusCase {
    // A step about exactly one subagent, as the test insists on a single group.
    const char* step;
    const char* word;
};

class StatusWords : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusWords, NamesTheSubagentsState)
{
    const QList<SubagentGroup> groups = SubagentGroup::rows(blocks({GetParam().step}));
    // Has to stop the test on a wrong count, since the next line reads groups[0].
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].status, QString::fromUtf8(GetParam().word)) << GetParam().step;
}

// Words are matched by exact case: running is known, while Running and done get 结果未确认. When a
// subagent's own status is missing or not a string, the step's status is used but translated
// differently: running gives 创建中 rather than 工作中, failed gives 失败, and completed or none gives
// 已创建. A completed step therefore does not make its subagent completed.
INSTANTIATE_TEST_SUITE_P(
    SubagentGroup, StatusWords,
    ::testing::Values(StatusCase{R"({"subagents":[{"name":"x","status":"creating"}]})", "创建中"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"pendingInit"}]})", "创建中"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"running"}]})", "工作中"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"completed"}]})", "已完成"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"failed"}]})", "失败"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"errored"}]})", "失败"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"stopped"}]})", "已停止"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"interrupted"}]})", "已停止"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"shutdown"}]})", "已关闭"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"created"}]})", "已创建"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"Running"}]})", "结果未确认"},
                      StatusCase{R"({"subagents":[{"name":"x","status":"done"}]})", "结果未确认"},
                      // Without a status of its own, the step's status speaks.
                      StatusCase{R"({"status":"running","subagents":[{"name":"x","status":5}]})", "创建中"},
                      StatusCase{R"({"status":"failed","subagent_action":"spawn_agent","subagent_target":"x · t"})", "失败"},
                      StatusCase{R"({"status":"completed","subagent_action":"close_agent","subagent_target":"x · t"})", "已创建"},
                      StatusCase{R"({"subagent_action":"spawn_agent","subagent_target":"x · t"})", "已创建"}));

// Input for one summary line. The two numbers are handed to counts() as they are and need not
// agree with the rows.
struct CountCase {
    // Shown even when it is 0.
    qsizetype steps;
    // Left out of the text when it is 0.
    qsizetype tools;
    // One subagent row is made for each entry.
    QStringList subagentStatuses;
    // Switches the subagent piece from the total to those at work, if there are any.
    bool live;
    const char* text;
};

class Counts : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counts, JoinsThePieces)
{
    const CountCase& c = GetParam();
    // A plain row comes first to show that it is not counted as a subagent: two statuses make
    // three rows, and the text still says 2.
    QList<SubagentGroup> groups{{"step-0", {0}}};
    // Id and name are built from the status, which keeps the rows of one case apart.
    for (const QString& status : c.subagentStatuses)
        groups.append({"child-" + status, {1}, "n-" + status, {}, status, 1});
    EXPECT_EQ(SubagentGroup::counts(groups, c.steps, c.tools, c.live), QString::fromUtf8(c.text));
}

// With live set, 已完成 and 工作中 give 1 at work, and 工作中 with 创建中 gives 2, since creating counts as
// working. If none is at work, as with the lone 失败, the piece falls back to the total without the
// closing 工作中. Without live the total is shown whatever the statuses are, and without subagents
// the piece is missing.
INSTANTIATE_TEST_SUITE_P(
    SubagentGroup, Counts,
    ::testing::Values(CountCase{0, 0, {}, false, "0 步"},
                      CountCase{3, 0, {}, true, "3 步"},
                      CountCase{5, 4, {}, false, "5 步 · 4 次工具"},
                      CountCase{6, 5, {QStringLiteral("已完成"), QStringLiteral("工作中")}, false, "6 步 · 5 次工具 · 2 个子智能体"},
                      CountCase{6, 5, {QStringLiteral("已完成"), QStringLiteral("工作中")}, true, "6 步 · 5 次工具 · 1 个子智能体工作中"},
                      CountCase{6, 5, {QStringLiteral("工作中"), QStringLiteral("创建中")}, false, "6 步 · 5 次工具 · 2 个子智能体"},
                      CountCase{6, 5, {QStringLiteral("工作中"), QStringLiteral("创建中")}, true, "6 步 · 5 次工具 · 2 个子智能体工作中"},
                      CountCase{2, 1, {QStringLiteral("失败")}, true, "2 步 · 1 次工具 · 1 个子智能体"}));
