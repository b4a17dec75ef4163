// The dependency map of a large project: 1,000 tasks in 25 layers of 40 with 2,500 edges, among 2,000
// records. The graph with its layout, one changed status, one zoom step and the first frame at fit.
#include "bench/Support/ViewBenchApplication.h"
#include "Nembra/DependencyMap/MapLayout.h"
#include "Nembra/DependencyMap/MapState.h"
#include "Nembra/DependencyMap/Views/MapEdges.h"
#include "Nembra/DependencyMap/Views/MapPresenter.h"
#include "Nembra/Workbench/TaskGraph.h"
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/NembraViewModules.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>

#include <benchmark/benchmark.h>


namespace {

using NBCore::JSONObject;

using Application = NBBench::ViewBenchApplication;

// The one place where a task id is formed. The `depends_on` lists and the `t/p/` task paths below
// use it too, so they stay in step with the rows.
QString key(int layer, int row)
{
    return QStringLiteral("m%1-%2").arg(layer).arg(row);
}

// The project's 1,000 tasks, each of the first 580 waiting tasks on three of the layer before, the rest on
// two; then 1,000 tasks of another project.
QList<JSONObject> rows()
{
    QList<JSONObject> result;
    // Counts only tasks from layer 1 on, 960 in all. The first 580 take three edges and the other
    // 380 take two: 1,740 + 760 = 2,500.
    int waiting = 0;
    for (int layer = 0; layer < 25; ++layer) {
        for (int row = 0; row < 40; ++row) {
            NBCore::JSONArray after;
            if (layer > 0) {
                const int count = waiting++ < 580 ? 3 : 2;
                // The offsets differ, so a task never names the same predecessor twice, and the
                // modulo wraps at the end of a layer: row 39 waits on rows 39, 0 and 6 of the
                // layer before.
                const int offsets[] = {0, 1, 7};
                for (int d = 0; d < count; ++d)
                    after.append(NBCore::JSONValue(key(layer - 1, (row + offsets[d]) % 40)));
            }
            result.append(JSONObject{{QStringLiteral("task_id"), key(layer, row)},
                                     {QStringLiteral("team_id"), QStringLiteral("t")},
                                     {QStringLiteral("project_id"), QStringLiteral("p")},
                                     {QStringLiteral("title"), QStringLiteral("任务 %1-%2").arg(layer).arg(row)},
                                     {QStringLiteral("status"), QStringLiteral("running")},
                                     {QStringLiteral("assigned_to"), QStringLiteral("@coder:x")},
                                     {QStringLiteral("depends_on"), after}});
        }
    }
    // These share the team but not the project and have no dependencies, so they add records to go
    // through without adding edges to project `p`.
    for (int i = 0; i < 1000; ++i)
        result.append(JSONObject{{QStringLiteral("task_id"), QStringLiteral("o%1").arg(i)},
                                 {QStringLiteral("team_id"), QStringLiteral("t")},
                                 {QStringLiteral("project_id"), QStringLiteral("q")},
                                 {QStringLiteral("status"), QStringLiteral("pending")}});
    return result;
}

QList<Nembra::WorkItemRecord> records()
{
    QList<Nembra::WorkItemRecord> list;
    for (const JSONObject& row : rows())
        list.append(Nembra::WorkItemRecord(row));
    return list;
}

void BM_GraphAndLayout(benchmark::State& state)
{
    const QList<Nembra::WorkItemRecord> all = records();
    qsizetype edges = 0;
    for (auto _ : state) {
        // The first record is task m0-0 of project `p`, so that is the task the graph is built
        // from, with all 2,000 records to draw on.
        const Nembra::TaskGraph graph(all.first(), all);
        const Nembra::MapLayout layout(graph, Nembra::MapZoom::fit(900, graph.columns.size()));
        edges = graph.edges.size();
        benchmark::DoNotOptimize(layout.centers.size());
    }
    // Reports the edges the graph really holds, to compare with the 2,500 that the rows declare.
    state.counters["edges"] = double(edges);
}
BENCHMARK(BM_GraphAndLayout)->Unit(benchmark::kMillisecond);

// A map in a 900 × 211 viewport, its arrows painted into an image of that size.
struct Map {
    // Members are built in this order and destroyed in reverse. The application must exist before
    // the Qt objects below it, and the presenter and edges hold pointers to members above them, so
    // they must go first.
    Application application;
    Nembra::Workspace workspace{false};
    QList<JSONObject> before = rows();
    QList<JSONObject> after = before;
    Nembra::MapPresenter presenter;
    Nembra::MapEdges edges;
    QImage canvas{900, 211, QImage::Format_ARGB32_Premultiplied};

    Map()
    {
        // Rows come in layers of 40, so index 40 is m1-0, the first task of layer 1. It is the
        // only difference between the two lists.
        after[40].insert(QStringLiteral("status"), QStringLiteral("completed"));
        Nembra::WorkspaceProbe::setTasks(workspace, before);
        presenter.setWorkspace(&workspace);
        presenter.setCanvasWidth(900);
        presenter.setTask(QStringLiteral("t/p/") + key(0, 0));
        presenter.setViewport(0, 0, 900, 211);
        edges.setMap(&presenter);
        // Keep this equal to the viewport and the canvas, or the painted area no longer matches
        // what the presenter shows.
        edges.setSize({900, 211});
    }
    void paint()
    {
        // The painter is local so that it ends before the next call; an image takes one active
        // painter at a time.
        QPainter painter(&canvas);
        edges.paint(&painter);
    }
};

void BM_OneStatusChange(benchmark::State& state)
{
    Map map;
    bool flip = false;
    int signalled = 0;
    for (auto _ : state) {
        // The map starts with `before`, so the first pass applies `after` and every later pass
        // switches back or forth. Each pass thus changes exactly one status.
        flip = !flip;
        // Creating the spies is kept out of the measured time. They are new in each pass, so the
        // count below covers the last pass alone, and it counts signals, not rows.
        state.PauseTiming();
        QSignalSpy changed(map.presenter.cards(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(map.presenter.cards(), &QAbstractItemModel::rowsInserted);
        state.ResumeTiming();
        Nembra::WorkspaceProbe::setTasks(map.workspace, flip ? map.after : map.before);
        map.paint();
        signalled = int(changed.size() + inserted.size());
    }
    state.counters["cardSignals"] = signalled;
    state.counters["cards"] = map.presenter.cards()->rowCount();
}
BENCHMARK(BM_OneStatusChange)->Unit(benchmark::kMillisecond);

void BM_ZoomStep(benchmark::State& state)
{
    Map map;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // Alternating the two values keeps successive passes from asking for the same pinch twice
        // in a row.
        map.presenter.pinch(flip ? 1.7 : 1.3);
        map.paint();
    }
    state.counters["cards"] = map.presenter.cards()->rowCount();
    state.counters["painted"] = double(map.edges.painted().size());
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);

// From loading the map's QML to its first frame at fit.
void BM_MapFirstFrame(benchmark::State& state)
{
    Map map;
    // `firstFrameSeconds` does its own timing, so its result is reported as the iteration's time;
    // this works only together with `UseManualTime` in the registration.
    for (auto _ : state)
        state.SetIterationTime(NBBench::firstFrameSeconds(QStringLiteral("qrc:/qt/qml/Nembra/DependencyMap/DependencyMap.qml"),
                                                          {{QStringLiteral("workspace"), QVariant::fromValue<QObject*>(&map.workspace)},
                                                           {QStringLiteral("task"), QStringLiteral("t/p/") + key(0, 0)}}, QSize(928, 700)));
}
BENCHMARK(BM_MapFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
