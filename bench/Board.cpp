// The task board of a large deployment: 2,000 tasks (1,600 sub-tasks in 400 families) in 40 projects.
// The refresh's record work, the board's rebuild after 20 status changes, and one search keystroke.
#include "bench/Support/ViewBenchApplication.h"
#include "Nembra/Workspace/ProjectTasks.h"
#include "Nembra/Workspace/RoomTaskUpdates.h"
#include "Nembra/Workbench/Views/BoardModel.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/GeneratedBoard.h"

#include "Nembra/NembraViewModules.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>

#include <benchmark/benchmark.h>


namespace {

using Nembra::WorkspaceProbe;
using NBCore::JSONObject;

using Application = NBBench::ViewBenchApplication;

// 40 projects of 10 families with 4 sub-tasks each; every other project's nodes sit under its summary.
const NBTest::GeneratedBoard& board()
{
    // Generated at the first call and kept, so later calls share one board. The sizes give 40 × 10
    // families of one parent and 4 sub-tasks, 2,000 tasks in all.
    static const NBTest::GeneratedBoard generated = NBTest::GeneratedBoard::make(40, 10, 4, 0, 11);
    return generated;
}

// Projects and workflows are paired by position, so both lists need the same order and length.
QList<JSONObject> rows()
{
    QList<JSONObject> parsed;
    for (int i = 0; i < board().projects.size(); ++i)
        parsed += Nembra::ProjectTasks::parse(board().projects[i], board().workflows[i]);
    return Nembra::ProjectTasks::merge(board().index, parsed);
}

void BM_RefreshRecordWork(benchmark::State& state)
{
    // Kept across the iterations: from the second one on, refresh() is given records equal to
    // those it has already seen.
    Nembra::RoomTaskUpdates updates;
    for (auto _ : state) {
        const QList<JSONObject> merged = rows();
        QList<Nembra::WorkItemRecord> records;
        records.reserve(merged.size());
        for (const JSONObject& row : merged)
            records.append(Nembra::WorkItemRecord(row));
        updates.refresh(records);
        benchmark::DoNotOptimize(updates.pending);
    }
    // This further call to rows() comes after the timed loop and does not count towards the
    // result.
    state.counters["rows"] = double(rows().size());
}
BENCHMARK(BM_RefreshRecordWork)->Unit(benchmark::kMillisecond);

// The member order matters. The application is made before the workspace, and the model, which is
// given a pointer to the workspace, is declared last and so destroyed first.
struct Board {
    Application application;
    Nembra::Workspace workspace{false};
    QList<JSONObject> before = rows();
    QList<JSONObject> after = before;
    std::unique_ptr<Nembra::BoardModel> model;

    Board()
    {
        WorkspaceProbe::setTaskIndexComplete(workspace, true);
        // 20 changed statuses, spread over the board.
        for (int i = 0; i < 20; ++i) {
            // Multiplying before dividing spreads the picks evenly: with 2,000 rows, i = 1 gives
            // row 100 and i = 19 gives row 1900.
            JSONObject& row = after[i * int(after.size()) / 20];
            // A completed row becomes failed and any other becomes completed, so each picked row
            // really changes.
            row.insert(QStringLiteral("status"), row.string(u"status") == u"completed" ? QStringLiteral("failed") : QStringLiteral("completed"));
        }
        WorkspaceProbe::setTasks(workspace, before);
        model = std::make_unique<Nembra::BoardModel>(&workspace);
    }
};

void BM_BoardAfterTwentyStatusChanges(benchmark::State& state)
{
    Board board;
    bool flip = false;
    int signalled = 0;
    for (auto _ : state) {
        // Alternating between the two lists makes every pass a change of 20 rows; setting the same
        // list again would leave nothing to update.
        flip = !flip;
        // Creating the spies is kept out of the measured time.
        state.PauseTiming();
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (Nembra::BoardStage stage : Nembra::allBoardStages) {
            Nembra::BoardColumn* column = board.model->column(stage);
            // These two signals have the same signature and fit one list; rowsMoved and
            // dataChanged have other types and are connected separately.
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                spies.push_back(std::make_unique<QSignalSpy>(column, signal));
            spies.push_back(std::make_unique<QSignalSpy>(column, &QAbstractItemModel::rowsMoved));
            spies.push_back(std::make_unique<QSignalSpy>(column, &QAbstractItemModel::dataChanged));
        }
        state.ResumeTiming();
        WorkspaceProbe::setTasks(board.workspace, flip ? board.after : board.before);
        state.PauseTiming();
        // Starts from zero in each pass, so the counter reports the signals of the last update and
        // not a sum.
        signalled = 0;
        for (const auto& spy : spies)
            signalled += int(spy->size());
        state.ResumeTiming();
    }
    state.counters["rowSignals"] = signalled;
}
BENCHMARK(BM_BoardAfterTwentyStatusChanges)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state)
{
    Board board;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // The longer query extends the shorter one, so the passes alternate between narrowing the
        // result and widening it again, and the query differs each time.
        board.model->setQuery(flip ? QStringLiteral("任务 1") : QStringLiteral("任务 12"));
        benchmark::DoNotOptimize(board.model->itemCount());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// From loading the board's QML to its first frame, at five columns.
void BM_BoardFirstFrame(benchmark::State& state)
{
    Board board;
    for (auto _ : state)
        state.SetIterationTime(NBBench::firstFrameSeconds(QStringLiteral("qrc:/qt/qml/Nembra/Workbench/TaskBoard.qml"),
                                                          {{QStringLiteral("board"), QVariant::fromValue(board.model.get())}}, QSize(1239, 700)));
}
// Manual time makes the benchmark report the seconds handed to SetIterationTime() instead of the
// duration of the whole loop body.
BENCHMARK(BM_BoardFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
