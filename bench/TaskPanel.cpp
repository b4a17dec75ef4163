// A task's detail panel over a large task: 300 sub-tasks, 2,000 history entries and a 2 MB trace of four
// 500 KB entries. The model built from the loaded data, the events tab's first frame, opening one trace
// entry, and the core's merged timeline over a root and 50 nodes of 200 entries each.
#include "bench/Support/ViewBenchApplication.h"
#include "bench/Support/ViewFrames.h"
#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/Tasks/TaskEvent.h"
#include "Nembra/Workbench/TaskPanel.h"
#include "Nembra/Workbench/Views/WorkArea.h"
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/App/IconProvider.h"
#include "Nembra/NembraViewModules.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cstdio>


namespace {

using NBBench::waitFor;

using NBCore::JSONObject;
using NBFixture::Reply;

using Application = NBBench::ViewBenchApplication;

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Entry i is i minutes after `start`, written in whole seconds of UTC, so a history is in
// ascending order. Every third entry, from 0 on, is a status update and the others report
// progress. The offset is multiplied as an int, which holds for up to about 35,000 entries.
QJsonArray history(int entries, const QString& actor, qint64 start)
{
    QJsonArray rows;
    for (int i = 0; i < entries; ++i)
        rows.append(QJsonObject{{"seq", i}, {"ts", QDateTime::fromMSecsSinceEpoch(start + i * 60'000, Qt::UTC).toString(Qt::ISODate)},
                                {"action", i % 3 ? "report_progress" : "update_status"}, {"actor", actor},
                                {"from", "pending"}, {"to", "in_progress"}, {"note", QStringLiteral("第 %1 次进展：接口联调与回归测试").arg(i)}});
    return rows;
}

// The deployment's replies for the task "big" and the records of its 300 sub-tasks.
struct LargeTask {
    // Declared before the workspace, whose session points at it: members are destroyed in reverse
    // order, so the server is still there while the workspace goes.
    NBFixture::FixtureServer server;
    Nembra::Workspace workspace{false};
    QList<JSONObject> records;

    LargeTask()
    {
        const NBCore::ServerAddress address(server.origin());
        // The session is put in place directly, with no sign-in exchange, and names the fixture
        // server for both of its addresses.
        Nembra::WorkspaceProbe::setSignedSession(
            workspace, Nembra::LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token"), QStringLiteral("@demo:nembra.test")),
                                            std::nullopt});
        QString spec = QStringLiteral("## 目标\n");
        for (int i = 0; i < 40; ++i)
            spec += QStringLiteral("- 第 %1 项：**完成**接口与页面，参见 [说明](https://docs.nembra.local/%1)\n").arg(i);
        server.reply("GET", "/api/v1/tasks/big", Reply::json(200, compact({{"task", QJsonObject{{"id", "big"}, {"team", "t"}, {"kind", "main"},
                                                                                               {"status", "in_progress"}, {"spec", spec}}}})));
        // The benchmarks of the panel's model and of the events tab compare against this 2,000, so
        // the numbers must change together.
        server.reply("GET", "/api/v1/tasks/big/meta",
                     Reply::json(200, compact({{"created_at", "2026-12-01T08:00:00Z"}, {"history", history(2000, "@dev:nembra.test", 1'798'000'000'000)}})));
        server.reply("GET", "/api/v1/tasks/big/files", Reply::json(200, R"({"taskId":"big","files":[]})"));
        QJsonArray traces;
        // Four traces of 3,600 observations each. The model benchmark checks the number of traces;
        // the trace benchmark measures and prints the size of one.
        for (int t = 0; t < 4; ++t) {
            QJsonArray observations;
            for (int o = 0; o < 3600; ++o)
                observations.append(QJsonObject{{"type", "span"}, {"name", QStringLiteral("step-%1").arg(o)}, {"duration_ms", o * 7},
                                                {"input", QStringLiteral("读取第 %1 个文件并汇总结果").arg(o)}});
            traces.append(QJsonObject{{"task_id", QStringLiteral("big-%1").arg(t)}, {"observations", observations}});
        }
        server.reply("GET", "/api/v1/tasks/big/traces", Reply::json(200, compact({{"traces", traces}})));

        // The main task goes first because item() takes the first record. The sub-tasks name it as
        // both parent and main task; every fourth of them, 75 in all, is still in progress.
        records.append(JSONObject{{QStringLiteral("task_id"), QStringLiteral("big")}, {QStringLiteral("team_id"), QStringLiteral("t")},
                                  {QStringLiteral("task_kind"), QStringLiteral("main")}, {QStringLiteral("title"), QStringLiteral("大型任务")},
                                  {QStringLiteral("status"), QStringLiteral("in_progress")}});
        for (int i = 0; i < 300; ++i)
            records.append(JSONObject{{QStringLiteral("task_id"), QStringLiteral("sub-%1").arg(i)}, {QStringLiteral("team_id"), QStringLiteral("t")},
                                      {QStringLiteral("parent_task_id"), QStringLiteral("big")}, {QStringLiteral("main_task_id"), QStringLiteral("big")},
                                      {QStringLiteral("task_kind"), QStringLiteral("sub")}, {QStringLiteral("title"), QStringLiteral("子任务 %1").arg(i)},
                                      {QStringLiteral("status"), i % 4 ? QStringLiteral("completed") : QStringLiteral("in_progress")}});
        Nembra::WorkspaceProbe::setTasks(workspace, records);
    }
    Nembra::WorkItemRecord item() const { return Nembra::WorkItemRecord(records.first()); }
};

void BM_PanelModelFromLoadedData(benchmark::State& state)
{
    // The application comes first: the waits below process its events while the replies arrive.
    NBBench::madeOnce<Application>();
    LargeTask task;
    Nembra::TaskPanel panel(&task.workspace, task.item());
    waitFor([&] { return !panel.loading(); });
    // The traces are loaded by a call of their own, after the panel's first load. The wait ends on
    // any state but "loading", so the loop's check for four traces is what shows that they
    // arrived.
    panel.loadTrace();
    waitFor([&] { return panel.traceState() != u"loading"; });
    double worst = 0;
    for (auto _ : state) {
        // The three lists are built in one timed span, with the loading already done. The worst
        // pass is taken before the lists are destroyed, so their release is not in it.
        QElapsedTimer timer;
        timer.start();
        const QVariantList sections = panel.sections();
        const QVariantList events = panel.events();
        const QVariantList traces = panel.traceRows();
        benchmark::DoNotOptimize(sections.size() + events.size() + traces.size());
        worst = std::max(worst, double(timer.nsecsElapsed()) / 1e6);
        if (events.size() != 2000 || traces.size() != 4)
            state.SkipWithError("the panel did not load");
    }
    // The budget is only text beside the number: a slower run prints its time and does not fail.
    std::printf("panel model from loaded data: worst %.1f ms (budget 50)\n", worst);
}
// The fixed count keeps the library from calling the function repeatedly to find one of its own,
// which would build the large task again each time.
BENCHMARK(BM_PanelModelFromLoadedData)->Unit(benchmark::kMillisecond)->Iterations(5);

// The real work area, its task panel open on the large task.
struct PanelView {
    // Declared before the view, so the QML scene that uses the workspace is destroyed ahead of it.
    LargeTask task;
    QQuickView view;
    // Not owned here; the constructor takes it from the work area once there is one.
    Nembra::TaskPanel* panel = nullptr;

    PanelView()
    {
        // Import path, image provider and initial properties are set before setSource, which
        // resolves the imports and creates the root object. The engine takes ownership of the
        // provider.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.engine()->addImageProvider(QLatin1String(Nembra::IconProvider::providerName), new Nembra::IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("workspace"), QVariant::fromValue<QObject*>(&task.workspace)}});
        view.resize(1160, 780);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Workbench/WorkArea.qml")));
        task.workspace.switchSection(Nembra::SectionID::Work);
        task.workspace.openTask(task.item());
        view.show();
        auto* area = view.rootObject()->findChild<Nembra::WorkArea*>();
        // The panel may still be null on the first pass, so the pointer is read again each time
        // and loading() is called only when it is set. The frame after the wait keeps the first
        // drawing out of the benchmarks.
        waitFor([&] { return (panel = area->panel()) && !panel->loading(); });
        frame();
    }
    double frame(const std::function<void()>& change = {}) { return NBBench::nextFrame(view, change); }
    QQuickItem* find(const QString& name) const { return NBBench::findItem(view.rootObject(), name); }
    void tab(const QString& name)
    {
        task.workspace.editWork([&](Nembra::WorkSelection& work) { work.tab = name; });
    }
};

void BM_EventsTabFirstFrame(benchmark::State& state)
{
    NBBench::madeOnce<Application>();
    PanelView panel;
    double worst = 0;
    for (auto _ : state) {
        // Going to the other tab first makes the next switch a real change; without it the second
        // pass would start with the events already shown. This frame's time is dropped.
        panel.frame([&] { panel.tab(QStringLiteral("概要")); });
        const double shown = panel.frame([&] { panel.tab(QStringLiteral("事件")); });
        QQuickItem* list = panel.find(QStringLiteral("taskEvents"));
        // The count shows that the model is complete, the first row's item that a row was really
        // made.
        if (!list || list->property("count").toInt() != 2000 || !panel.find(QStringLiteral("taskEvent0")))
            state.SkipWithError("the events did not show");
        worst = std::max(worst, shown);
        // Manual time is in seconds, so 180 ms is passed as 0.18. It leaves out the switch back
        // and the lookups.
        state.SetIterationTime(shown / 1000);
    }
    std::printf("events tab of 2,000 entries, first frame: worst %.0f ms (budget 200)\n", worst);
}
BENCHMARK(BM_EventsTabFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenOneTraceEntry(benchmark::State& state)
{
    NBBench::madeOnce<Application>();
    PanelView panel;
    panel.frame([&] { panel.tab(QStringLiteral("事件")); });
    panel.frame([&] { panel.find(QStringLiteral("taskPage"))->setProperty("traceOpen", true); });
    waitFor([&] { return panel.find(QStringLiteral("traceRow0")) != nullptr; });
    panel.frame();
    // The `open` property is set on the parent of the named row. The pointer is kept for all
    // passes, so the item must survive being closed and opened.
    QQuickItem* entry = panel.find(QStringLiteral("traceRow0"))->parentItem();
    // Counted in UTF-8 bytes, where a Chinese character takes three, not in QString's 16-bit
    // units.
    const qsizetype size = panel.panel->traceRows().first().toMap().value(QStringLiteral("json")).toString().toUtf8().size();
    double worst = 0;
    for (auto _ : state) {
        // Closing is drawn as a frame of its own, so that opening starts from a closed entry.
        // nextFrame requests an update whatever the change does, so this wait also ends if the
        // entry was closed already.
        panel.frame([&] { entry->setProperty("open", false); });
        const double shown = panel.frame([&] { entry->setProperty("open", true); });
        worst = std::max(worst, shown);
        state.SetIterationTime(shown / 1000);
    }
    std::printf("one trace entry of %lld KB opened: worst %.0f ms (budget 100)\n", static_cast<long long>(size / 1024), worst);
}
BENCHMARK(BM_OpenOneTraceEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TimelineOfARootAndFiftyNodes(benchmark::State& state)
{
    // Goes through text to turn Qt's JSON object into the core's. The result is dereferenced
    // unchecked, which relies on the input being an object that parses.
    const auto parsed = [](const QJsonObject& object) {
        return *NBCore::JSONValue::parse(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
    };
    const JSONObject root = parsed({{"history", history(200, "@lead:nembra.test", 1'798'000'000'000)}});
    QHash<QString, JSONObject> nodes;
    // With the root's 200 entries, the 50 nodes bring the input to 10,200. All of it is parsed
    // before the loop, so only the merge is timed.
    for (int n = 0; n < 50; ++n)
        nodes.insert(QStringLiteral("node-%1").arg(n), parsed({{"history", history(200, QStringLiteral("@worker-%1:nembra.test").arg(n), 1'798'000'000'000 + n)}}));
    double worst = 0;
    qsizetype events = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<NBCore::TaskEvent> timeline = NBCore::TaskEvent::timeline(root, nodes);
        worst = std::max(worst, double(timer.nsecsElapsed()) / 1e6);
        events = timeline.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = double(events);
    std::printf("timeline of a root and 50 nodes (%lld events): worst %.1f ms (budget 20)\n", static_cast<long long>(events), worst);
}
BENCHMARK(BM_TimelineOfARootAndFiftyNodes)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
