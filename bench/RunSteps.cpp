// A live agent run of 2,000 steps with 50 subagents, as the room view keeps it: a new step arrives and the
// run's steps, subagent groups and counts are worked out once for that change.
// Budget: under 2 ms per change, and only the new block is parsed.

#include "NBCore/Conversation/SubagentGroup.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/ToolStep/ProcessTerms.h"

#include <benchmark/benchmark.h>

using NBCore::JSONObject;
using NBCore::JSONValue;

namespace {

constexpr int stepCount = 2000;
constexpr int subagentCount = 50;

JSONObject block(int index)
{
    const int child = index % subagentCount;
    JSONObject step{
        {"type", "tool_call"},
        {"tool_call_id", QStringLiteral("call_%1").arg(index)},
        {"status", index % 7 == 0 ? "running" : "succeeded"},
        {"started_at", 1700000000000.0 + index * 10},
        {"finished_at", 1700000000000.0 + index * 10 + 7},
    };
    // Every fourth step concerns a subagent: its spawn first, then waits and inputs.
    if (index % 4 == 0) {
        step.insert(QStringLiteral("subagent_action"), index < subagentCount * 4 ? "spawn_agent" : "wait_agent");
        step.insert(QStringLiteral("subagent_target"), QStringLiteral("agent%1 · 检查模块 %1").arg(child));
        step.insert(QStringLiteral("tool_name"), "spawn_agent");
    } else {
        step.insert(QStringLiteral("tool_name"), "bash");
        step.insert(QStringLiteral("arguments"), JSONObject{{"command", QStringLiteral("make target_%1").arg(index)}});
        step.insert(QStringLiteral("result"), JSONObject{{"exit_code", 0}});
    }
    return step;
}

QList<JSONObject> blocks(int count)
{
    QList<JSONObject> list;
    for (int i = 0; i < count; ++i)
        list.append(block(i));
    // As a sync reply delivers them: one parse of the whole run.
    const JSONValue run(JSONObject{{"blocks", NBCore::JSONArray(list.cbegin(), list.cend())}});
    const JSONValue parsed = JSONValue::parse(run.serialize());
    return Nembra::FeedContent::rows(*parsed.objectPtr(), u"blocks");
}

// One change of a live run: the blocks with one more step, against the run as it was kept.
void BM_LiveRunNewStep(benchmark::State& state)
{
    const QList<JSONObject> all = blocks(stepCount + 1);
    const Nembra::RunSteps previous = Nembra::RunSteps::of(all.mid(0, stepCount), {});
    const QList<JSONObject> next = all;
    qsizetype parsed = 0;
    for (auto _ : state) {
        Nembra::RunSteps run = Nembra::RunSteps::of(next, previous);
        const QString counts = NBCore::SubagentGroup::counts(run.groups, run.steps.size(), run.tools, true);
        benchmark::DoNotOptimize(counts);
        state.PauseTiming();
        parsed = 0;
        for (qsizetype i = 0; i < run.steps.size(); ++i)
            parsed += i >= previous.steps.size() || &run.steps.at(i).block() != &previous.steps.at(i).block();
        run = {};
        state.ResumeTiming();
    }
    state.counters["parsedBlocks"] = double(parsed);
    state.counters["groups"] = double(previous.groups.size());
}
BENCHMARK(BM_LiveRunNewStep)->Unit(benchmark::kMillisecond);

// The grouping and counts alone, for the whole run.
void BM_SubagentGroupsAndCounts(benchmark::State& state)
{
    const QList<JSONObject> all = blocks(stepCount);
    for (auto _ : state) {
        const QList<NBCore::SubagentGroup> groups = NBCore::SubagentGroup::rows(all);
        benchmark::DoNotOptimize(NBCore::SubagentGroup::counts(groups, all.size(), all.size(), true));
    }
}
BENCHMARK(BM_SubagentGroupsAndCounts)->Unit(benchmark::kMillisecond);

} // namespace
