// Parsing the tool steps of a long agent run: 20,000 blocks whose arguments are 1–2 KB each.
// Budget: under 30 ms for the whole run, with arguments as objects or as JSON text.

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/ToolActivity.h"
#include "Nembra/ToolStep/ProcessTerms.h"

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using NBCore::JSONArray;
using NBCore::JSONObject;
using NBCore::JSONValue;

namespace {

const char* const tools[] = {"bash", "read_file", "vortig.task", "grep", "mcp__vortig__artifact", "edit_file"};
const char* const statuses[] = {"succeeded", "running", "failed", "pending"};

JSONObject arguments(int index)
{
    // 1–2 KB of JSON: a command, a path and a body of varying length.
    const int bodyLength = 850 + (index * 37) % 950;
    return JSONObject{
        {"action", index % 3 == 0 ? "files_list" : "get"},
        {"command", QStringLiteral("cd /work && make -j8 target_%1").arg(index)},
        {"path", QStringLiteral("src/module_%1/file_%2.cpp").arg(index % 50).arg(index)},
        {"taskId", QStringLiteral("T-%1").arg(index % 97)},
        {"content", QString(bodyLength, QChar(u'a' + index % 26))},
        {"options", JSONArray{JSONValue(index), JSONValue(true), JSONValue("x")}},
    };
}

QList<JSONObject> run(bool textArguments, int count = 20000)
{
    QList<JSONObject> blocks;
    blocks.reserve(count);
    for (int i = 0; i < count; ++i) {
        const JSONObject args = arguments(i);
        JSONObject block{
            {"type", i % 10 == 0 ? "thinking" : "tool_call"},
            {"tool_call_id", QStringLiteral("call_%1").arg(i)},
            {"tool_name", tools[i % std::size(tools)]},
            {"status", statuses[i % std::size(statuses)]},
            {"content", "thinking about\nthe next step"},
            {"started_at", 1700000000000.0 + i * 10},
            {"finished_at", 1700000000000.0 + i * 10 + 7},
            {"result", JSONObject{{"exit_code", i % 3}, {"summary", "done"}, {"taskId", "T-1"}}},
        };
        block.insert(QStringLiteral("arguments"),
                     textArguments ? JSONValue(QString::fromUtf8(JSONValue(args).serialize())) : JSONValue(args));
        blocks.append(block);
    }
    // Read back as a sync reply delivers it: one parse, whose objects share their key texts.
    const JSONValue run(JSONObject{{"blocks", JSONArray(blocks.cbegin(), blocks.cend())}});
    return Nembra::FeedContent::rows(*JSONValue::parse(run.serialize()).objectPtr(), u"blocks");
}

void parseSteps(benchmark::State& state, bool textArguments)
{
    const QList<JSONObject> blocks = run(textArguments);
    for (auto _ : state) {
        QList<Nembra::ToolActivity> steps = Nembra::ToolActivity::steps(blocks);
        benchmark::DoNotOptimize(steps);
        // A feed keeps its steps; releasing them is not part of the parse.
        state.PauseTiming();
        steps = {};
#ifdef __GLIBC__
        // glibc defers merging the freed blocks to the next large allocation, which would be the parse's.
        malloc_trim(0);
#endif
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * blocks.size());
}

// Arguments as JSON objects: the budget.
void BM_ToolStepsObjectArguments(benchmark::State& state)
{
    parseSteps(state, false);
}

// Arguments as JSON text, which each step scans for what its line shows.
void BM_ToolStepsTextArguments(benchmark::State& state)
{
    parseSteps(state, true);
}

// A live run's new step: the run as kept, and its blocks with one more. Only the new block is parsed.
void BM_ToolStepsLiveRunNewStep(benchmark::State& state)
{
    const QList<JSONObject> blocks = run(true, 20001);
    const Nembra::RunSteps previous = Nembra::RunSteps::of(blocks.mid(0, 20000), {});
    qsizetype parsed = 0;
    for (auto _ : state) {
        Nembra::RunSteps next = Nembra::RunSteps::of(blocks, previous);
        benchmark::DoNotOptimize(next);
        state.PauseTiming();
        parsed = 0;
        for (qsizetype i = 0; i < next.steps.size(); ++i)
            parsed += i >= previous.steps.size() || &next.steps.at(i).block() != &previous.steps.at(i).block();
        next = {};
        state.ResumeTiming();
    }
    state.counters["parsedBlocks"] = double(parsed);
}

} // namespace

BENCHMARK(BM_ToolStepsLiveRunNewStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolStepsObjectArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolStepsTextArguments)->Unit(benchmark::kMillisecond);
