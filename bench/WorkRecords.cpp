// Board rows of a large project and dependency layers of a long chain: both must stay linear.

#include "NBCore/Models/Workflow.h"
#include "NBCore/Tasks/TaskIndex.h"
#include "NBCore/Tasks/TaskSnapshot.h"

#include <benchmark/benchmark.h>

using namespace NBCore;

namespace {

Workflow largeWorkflow(int count)
{
    Workflow workflow{"p", "Project", "active", QStringLiteral("t"), QStringLiteral("!src:hs"), std::nullopt,
                      QList<Workflow::Node>(), QList<Workflow::Detail>()};
    for (int index = 0; index < count; ++index) {
        const QString task = QStringLiteral("task-%1").arg(index);
        workflow.nodes->append({task, QStringLiteral("Task %1").arg(index), "pending", std::nullopt});
        // Details in reverse order, each with a result and two deliverables, so that every join must look far.
        const QString reversed = QStringLiteral("task-%1").arg(count - 1 - index);
        workflow.tasks_detail->append({reversed, std::nullopt, QStringLiteral("shared/tasks/%1/result.md").arg(reversed),
                                       JSONArray{JSONValue(QStringLiteral("shared/tasks/%1/a.md").arg(reversed)),
                                                 JSONValue(QStringLiteral("shared/projects/p/%1.md").arg(reversed))},
                                       QStringLiteral("in_progress"), std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt});
    }
    return workflow;
}

QList<TaskRecord> largeTaskList(int count)
{
    QList<TaskRecord> records;
    for (int index = 0; index < count; ++index) {
        // Half repeat workflow rows, half are new.
        const QString task = QStringLiteral("task-%1").arg(index % 2 ? index : count + index);
        records.append({task, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("room:!r%1:hs").arg(index),
                        std::nullopt, std::nullopt, std::nullopt});
    }
    return records;
}

// A workflow of N tasks, each declaring three output paths, merged with a task list of N records.
void BoardRows(benchmark::State& state)
{
    const int count = int(state.range(0));
    const Workflow workflow = largeWorkflow(count);
    const QList<TaskRecord> records = largeTaskList(count);
    for (auto _ : state) {
        const QList<BoardTask> rows = TaskRecord::merge(records, workflow.boardTasks());
        if (rows.size() != count + count / 2)
            state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(rows);
    }
    state.SetComplexityN(count);
}
BENCHMARK(BoardRows)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// A chain of N nodes listed from its end, so that each round places exactly one node.
void ChainLayers(benchmark::State& state)
{
    const int count = int(state.range(0));
    QList<TaskNode> chain;
    for (int index = count - 1; index >= 0; --index) {
        std::optional<QStringList> dependsOn;
        if (index > 0)
            dependsOn = QStringList{QStringLiteral("T%1").arg(index - 1)};
        chain.append({QStringLiteral("n%1").arg(index), QStringLiteral("T%1").arg(index), std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, dependsOn});
    }
    for (auto _ : state) {
        const QList<QList<TaskNode>> layers = TaskNode::layers(chain);
        if (layers.size() != count)
            state.SkipWithError("wrong number of layers");
        benchmark::DoNotOptimize(layers);
    }
    state.SetComplexityN(count);
}
BENCHMARK(ChainLayers)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
