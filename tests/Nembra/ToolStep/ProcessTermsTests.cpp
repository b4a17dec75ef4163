/*
 * Feeds small JSON tool blocks through run() into RunSteps and checks the header terms that
 * presentProcess() derives from those steps and a ProcessInputs. A table suite covers how phase,
 * live and streaming flags and step states combine into visibility, status word and tone, and a
 * further test covers the counts. The remaining tests call RunSteps::of() repeatedly with the
 * previous result as second argument, so there each call depends on the one before: they check
 * that carried-over parses and groupings match the blocks as they now stand.
 */
#include "Nembra/ToolStep/ProcessTerms.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Nembra;
using NBTest::jsonObject;

namespace {

const char* done = R"({"type":"tool_call","tool_call_id":"a","tool_name":"bash","arguments":{"command":"ls"},"status":"succeeded"})";
const char* busy = R"({"type":"tool_call","tool_call_id":"b","tool_name":"bash","arguments":{"command":"make"},"status":"running"})";
const char* asking = R"({"type":"tool_call","tool_call_id":"c","tool_name":"bash","status":"waiting_approval"})";
const char* broken = R"({"type":"tool_call","tool_call_id":"d","tool_name":"bash","status":"failed"})";
// No status at all, which is neither success nor failure: the Unconfirmed row expects 结果未确认 for
// it.
const char* unsure = R"({"type":"tool_call","tool_call_id":"e"})";

RunSteps run(std::initializer_list<const char*> texts)
{
    QList<NBCore::JSONObject> blocks;
    for (const char* text : texts)
        blocks.append(jsonObject(text));
    // The empty previous run means nothing can be carried over, so each call parses its blocks
    // from scratch and cases stay independent.
    return RunSteps::of(blocks, {});
}

} // namespace

struct ProcessCase {
    const char* name;
    std::optional<RunPhase> phase;
    bool live;
    bool streaming;
    bool stop;
    RunSteps steps;
    // running, showing (never touched, not expanded), live header, stop shown
    bool running, showing, liveHeader, stopShown;
    // UTF-8 text; an empty string means the header has no status word.
    const char* status;
    RunTone tone;
    bool check;
};

class ProcessStates : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessStates, DeriveTheHeader)
{
    const ProcessCase& c = GetParam();
    ProcessInputs in;
    in.phase = c.phase;
    in.live = c.live;
    in.streaming = c.streaming;
    in.stop = c.stop;
    // Only the four inputs above are set. Expansion and search keep their defaults, so showing is
    // what the block does by itself, and in each row it equals running.
    const ProcessTerms t = presentProcess(c.steps, in);
    EXPECT_EQ(t.running, c.running);
    EXPECT_EQ(t.showing, c.showing);
    // An open block without steps has no list to draw: LiveWithoutSteps is showing, yet listShown
    // must be false.
    EXPECT_EQ(t.listShown, c.showing && !c.steps.steps.isEmpty());
    EXPECT_EQ(t.liveHeader, c.liveHeader);
    EXPECT_EQ(t.stopShown, c.stopShown);
    EXPECT_EQ(t.status, QString::fromUtf8(c.status));
    EXPECT_EQ(t.statusTone, c.tone);
    EXPECT_EQ(t.check, c.check);
    EXPECT_EQ(t.tooltip, c.showing ? u"收起执行过程" : u"展开执行过程");
    // Checked for ended runs too. It depends on the phase alone, and anything but Stopping gives
    // 执行中, so this text by itself does not tell that a run is going.
    EXPECT_EQ(t.stateText, c.phase == RunPhase::Stopping ? u"停止中" : u"执行中");
}

// An ended phase beats live (LiveButEnded). Without one, a running phase, streaming or a busy step
// is enough for running, but the live header also needs a phase: BusyStepWithoutPhase has none and
// stays plain, while RunningPhaseWithBusyStep gets it without live. Completed earns the check mark
// only without failed steps. StoppedWhileWaiting takes its word from the phase and its tone from
// the waiting step. With two waiting steps the later one gives the word: waiting_approval then
// waiting_user reads 等待确认.
INSTANTIATE_TEST_SUITE_P(
    RunProcess, ProcessStates,
    ::testing::Values(
        ProcessCase{"LiveWithoutSteps", RunPhase::Running, true, false, true, {}, true, true, true, true, "进行中", RunTone::Muted, false},
        ProcessCase{"StoppingHidesStop", RunPhase::Stopping, true, false, true, run({busy}), true, true, true, false, "停止中", RunTone::Muted, false},
        ProcessCase{"StreamingWithoutPhase", std::nullopt, false, true, false, run({done}), true, true, false, false, "", RunTone::Muted, false},
        ProcessCase{"RunningPhaseNoLiveNoBusyStep", RunPhase::Running, false, false, false, run({done}), true, true, false, false, "进行中", RunTone::Muted, false},
        ProcessCase{"RunningPhaseWithBusyStep", RunPhase::Running, false, false, false, run({done, busy}), true, true, true, false, "进行中", RunTone::Muted, false},
        ProcessCase{"BusyStepWithoutPhase", std::nullopt, false, false, false, run({busy}), true, true, false, false, "进行中", RunTone::Muted, false},
        ProcessCase{"LiveButEnded", RunPhase::Completed, true, false, true, run({done}), false, false, false, false, "", RunTone::Muted, true},
        ProcessCase{"CompletedClean", RunPhase::Completed, false, false, false, run({done}), false, false, false, false, "", RunTone::Muted, true},
        ProcessCase{"CompletedWithFailures", RunPhase::Completed, false, false, false, run({broken, broken}), false, false, false, false, "", RunTone::Muted, false},
        ProcessCase{"Failed", RunPhase::Failed, false, false, false, run({done}), false, false, false, false, "执行失败", RunTone::Danger, false},
        ProcessCase{"Stopped", RunPhase::Stopped, false, false, false, run({done}), false, false, false, false, "已停止", RunTone::Muted, false},
        ProcessCase{"StoppedWhileWaiting", RunPhase::Stopped, false, false, false, run({asking}), false, false, false, false, "已停止", RunTone::Pending, false},
        ProcessCase{"Unavailable", RunPhase::Unavailable, false, false, false, run({done}), false, false, false, false, "运行不可用", RunTone::Muted, false},
        ProcessCase{"LaterWaitingStepSpeaks", std::nullopt, false, false, false,
                    run({asking, R"({"type":"tool_call","tool_call_id":"f","status":"waiting_user"})"}),
                    false, false, false, false, "等待确认", RunTone::Pending, false},
        ProcessCase{"Unconfirmed", std::nullopt, false, false, false, run({done, unsure}), false, false, false, false, "结果未确认", RunTone::Muted, false},
        ProcessCase{"NothingToSay", std::nullopt, false, false, false, run({done}), false, false, false, false, "", RunTone::Muted, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunProcess, CountsFollowTheSteps)
{
    // Thinking is a step but not a tool call, so these four blocks give 4 steps and 3 calls. The
    // spawn counts both as a call and as one subagent.
    const RunSteps steps = run({R"({"type":"thinking","content":"plan"})", done, broken,
                                R"({"type":"tool_call","tool_call_id":"s","tool_name":"spawn_agent","status":"running",
                                    "subagent_target":"alice · write tests"})"});
    ProcessInputs in;
    in.phase = RunPhase::Running;
    EXPECT_EQ(presentProcess(steps, in).counts, u"4 步 · 3 次工具 · 1 个子智能体工作中");
    // Only the phase changes. The spawn block still says running, yet an ended run must drop 工作中
    // from the subagent count.
    in.phase = RunPhase::Completed;
    const ProcessTerms ended = presentProcess(steps, in);
    EXPECT_EQ(ended.counts, u"4 步 · 3 次工具 · 1 个子智能体");
    // Only the failed block counts here; the spawn left in running is not an anomaly.
    EXPECT_EQ(ended.failureText, u"1 次异常");
}

TEST(RunProcess, UnchangedBlocksKeepTheirParsedSteps)
{
    const RunSteps first = run({done, busy});
    // A copy, so appending leaves first.blocks as it was and the two leading blocks compare equal
    // to those already parsed.
    QList<NBCore::JSONObject> grown = first.blocks;
    grown.append(jsonObject(asking));
    const RunSteps next = RunSteps::of(grown, first);
    // Stops the test here if the size is wrong, since the lines below index into the list.
    ASSERT_EQ(next.steps.size(), 3);
    // The same parse is shared, not an equal one made again.
    EXPECT_EQ(&next.steps[0].id(), &first.steps[0].id());
    EXPECT_EQ(&next.steps[1].id(), &first.steps[1].id());
    // A zero-based index: the waiting block was appended third, and busy before it does not count
    // as waiting.
    EXPECT_EQ(next.lastWaiting, 2);
}

// A live run's changes, each against the run as kept before it: the grouping carried over from the
// previous change equals the grouping of the whole run made afresh.
TEST(RunProcess, GroupsCarriedFromChangeToChangeEqualAFreshGrouping)
{
    const auto spawn = [](const char* id, const char* status) {
        // Passing both values to one arg() call fills the markers in a single pass, so text
        // inserted for %1 is not searched for %2.
        return jsonObject(QStringLiteral(R"({"type":"tool_call","tool_call_id":"%1","tool_name":"spawn_agent",
            "subagent_target":"alice · 查资料","status":"%2"})").arg(QLatin1String(id), QLatin1String(status)).toUtf8().constData());
    };
    const auto wait = [](const char* id, const char* agent) {
        return jsonObject(QStringLiteral(R"({"type":"tool_call","tool_call_id":"%1","subagent_action":"wait_agent",
            "result":{"agents":[{"id":"%2","name":"%2","status":"completed"}]}})").arg(QLatin1String(id), QLatin1String(agent)).toUtf8().constData());
    };
    struct Change {
        const char* name;
        std::function<void(QList<NBCore::JSONObject>&)> apply;
    };
    // The order is part of the test, as each change edits the list the former one left. b.last()
    // is s1 in the third and fourth changes, and b[1] is still s1 in the sixth. The length runs 1,
    // 2, 2, 3, 5, 5, 4, 4, 0, 1, which covers growth, edits in place, shrinking, no change and a
    // restart from empty.
    const Change course[] = {
        {"a first step", [&](auto& b) { b.append(jsonObject(busy)); }},
        {"a new step", [&](auto& b) { b.append(spawn("s1", "running")); }},
        {"the last step changes", [&](auto& b) { b.last() = spawn("s1", "succeeded"); }},
        {"the last step changes and one more comes", [&](auto& b) { b.last() = spawn("s1", "failed"); b.append(wait("w1", "alice")); }},
        {"two new steps", [&](auto& b) { b.append(jsonObject(done)); b.append(wait("w2", "bob")); }},
        {"an earlier step changes", [&](auto& b) { b[1] = spawn("s1", "running"); }},
        {"the last step goes", [&](auto& b) { b.removeLast(); }},
        {"nothing changes", [&](auto&) {}},
        {"every step goes", [&](auto& b) { b.clear(); }},
        {"a step again", [&](auto& b) { b.append(wait("w3", "carol")); }},
    };
    QList<NBCore::JSONObject> blocks;
    RunSteps kept;
    for (const Change& change : course) {
        change.apply(blocks);
        // The old value goes in as the previous run and is then replaced, so a wrong carry-over
        // can show up in later changes too. The first name reported is the one to look at.
        kept = RunSteps::of(blocks, kept);
        EXPECT_EQ(kept.groups, NBCore::SubagentGroup::rows(blocks)) << change.name;
        EXPECT_EQ(kept.steps, RunSteps::of(blocks, {}).steps) << change.name;
    }
}
