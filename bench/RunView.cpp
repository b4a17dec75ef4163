// An agent run's step list in the real QML, offscreen with the software renderer.
// - Opening a run of 500 steps creates no more delegates than fit its 104-point area and cache buffer.
// - A live run's new step (ten a second) renders in under 16 ms at the 95th percentile and changes no
//   row but the new one and the one it follows.
#include "Nembra/App/NembraApp.h"
#include "Nembra/ToolStep/RunProcess.h"
#include "Nembra/Workspace/Workspace.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using NBCore::JSONObject;

namespace {

JSONObject step(int index, const char* status)
{
    return JSONObject{{QStringLiteral("type"), QStringLiteral("tool_call")},
                      {QStringLiteral("tool_call_id"), QStringLiteral("call_%1").arg(index)},
                      {QStringLiteral("tool_name"), QStringLiteral("bash")},
                      {QStringLiteral("status"), QString::fromLatin1(status)},
                      {QStringLiteral("started_at"), 1700000000000.0 + index * 100},
                      {QStringLiteral("finished_at"), 1700000000000.0 + index * 100 + 40},
                      {QStringLiteral("arguments"), JSONObject{{QStringLiteral("command"), QStringLiteral("make target_%1").arg(index)}}},
                      {QStringLiteral("result"), JSONObject{{QStringLiteral("exit_code"), 0}}}};
}

QList<JSONObject> steps(int count, bool liveLast)
{
    QList<JSONObject> blocks;
    for (int i = 0; i < count; ++i)
        blocks.append(step(i, liveLast && i == count - 1 ? "running" : "succeeded"));
    return blocks;
}

// The application's window with a step list laid over it.
struct Scene {
    Scene()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        QStandardPaths::setTestModeEnabled(true);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        application = std::make_unique<QGuiApplication>(argc, argv);
        Nembra::NembraApp::prepareApplication();
        app = std::make_unique<Nembra::NembraApp>(QGuiApplication::arguments(), std::make_unique<Nembra::Workspace>(false));
        engine = std::make_unique<QQmlApplicationEngine>();
        window = app->load(*engine);
        window->resize(1160, 780);
        QQmlComponent component(engine.get());
        component.setData(R"(
            import QtQuick
            import Nembra.App
            import Nembra.ToolStep
            Rectangle {
                required property QtObject process
                width: 600
                height: 200
                z: 1000
                color: AppPalette.canvas
                StepList { objectName: "benchList"; process: parent.process }
            })", QUrl(QStringLiteral("qrc:/bench/RunViewHarness.qml")));
        harness.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("process"), QVariant::fromValue(&process)}})));
        harness->setParentItem(window->contentItem());
        list = harness->findChild<QQuickItem*>(QStringLiteral("benchList"));
    }

    // One frame: polish, sync and render, as the window does before it shows.
    void frame() const { benchmark::DoNotOptimize(window->grabWindow()); }

    // The step delegates made so far, shown or kept for reuse.
    int delegates() const
    {
        const QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        const QList<QQuickItem*> children = content->childItems();
        return int(std::count_if(children.cbegin(), children.cend(),
                                 [](const QQuickItem* item) { return item->objectName().startsWith(u"step:"); }));
    }

    int argc = 1;
    char name[14] = "bench_RunView";
    char* argv[2] = {name, nullptr};
    // Made in order: the platform is chosen before the application, the application before the client.
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<Nembra::NembraApp> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    Nembra::RunProcess process{QStringLiteral("$run")};
    std::unique_ptr<QQuickItem> harness;
    QQuickItem* list = nullptr;
};

// Never destroyed, as the other view benchmarks' application: Qt's clean-up after static destruction began
// crashed the process once its figures were out.
Scene& scene()
{
    static Scene* instance = new Scene;
    return *instance;
}

void BM_OpenRunOf500Steps(benchmark::State& state)
{
    Scene& s = scene();
    const QList<JSONObject> blocks = steps(500, false);
    Nembra::ProcessInputs closed;
    closed.phase = Nembra::RunPhase::Completed;
    Nembra::ProcessInputs open = closed;
    open.expanded = true;
    int delegates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.process.update(blocks, closed);
        s.frame();
        state.ResumeTiming();
        s.process.update(blocks, open);
        s.frame();
        state.PauseTiming();
        delegates = std::max(delegates, s.delegates());
        state.ResumeTiming();
    }
    // 104 points shown and 104 of cache on either side, in rows of 26.
    state.counters["delegates"] = delegates;
    state.counters["delegateBudget"] = (104 + 2 * 104) / 26 + 2;
}
BENCHMARK(BM_OpenRunOf500Steps)->Unit(benchmark::kMillisecond);

void BM_LiveRunNewStepFrame(benchmark::State& state)
{
    Scene& s = scene();
    Nembra::ProcessInputs live;
    live.phase = Nembra::RunPhase::Running;
    live.live = true;
    int count = 200;
    s.process.update(steps(count, true), live);
    s.frame();
    // Rows the new step changes besides itself and the step before it, which stops running.
    qsizetype otherRows = 0;
    int changedBefore = -1;
    const QMetaObject::Connection changes = QObject::connect(
        s.process.steps(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
            for (int row = first.row(); row <= last.row(); ++row)
                otherRows += row != changedBefore ? 1 : 0;
        });
    std::vector<double> frames;
    for (auto _ : state) {
        state.PauseTiming();
        ++count;
        const QList<JSONObject> blocks = steps(count, true);
        changedBefore = count - 2;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        s.process.update(blocks, live);
        s.frame();
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    QObject::disconnect(changes);
    std::sort(frames.begin(), frames.end());
    state.counters["p95_ms"] = frames.empty() ? 0 : frames[std::size_t(double(frames.size() - 1) * 0.95)];
    state.counters["otherRowsChanged"] = double(otherRows);
    state.counters["delegates"] = s.delegates();
}
BENCHMARK(BM_LiveRunNewStepFrame)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
