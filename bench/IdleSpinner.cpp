// What a spinner costs a window that otherwise waits: the share of one core the process spends while a
// room's busy spinner shows (a wait spinner under a bubble, offscreen with the software renderer the
// window tests use), beside the same spinner hidden, scrolled out of its clipped list, and in a window
// that is not shown. Nothing else moves, so the process's CPU time over a stretch of idle event loop is
// the spinner's cost.
#include "bench/Support/ViewBenchApplication.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

NBBench::ViewBenchApplication& application()
{
    static NBBench::ViewBenchApplication app;
    return app;
}

// A list's row with the spinner as the room shows it; `place` puts it on screen, hides it, or scrolls it
// out of the list's clipped viewport.
const QByteArray scene = R"(
import QtQuick
import Nembra.App
Rectangle {
    property string place: "shown"
    color: "white"
    Flickable {
        anchors.fill: parent
        clip: true
        contentHeight: 4000
        contentY: parent.place === "scrolled" ? 3000 : 0
        Spinner {
            objectName: "waitSpinner"
            visible: parent.parent.parent.place !== "hidden"
            x: 38; y: 40; width: 16; height: 16; padding: 0
        }
    }
})";

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void idle(benchmark::State& state, const char* place, bool windowShown)
{
    application();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(800, 600);
    QQmlComponent component(&engine);
    component.setData(scene, QUrl(QStringLiteral("qrc:/bench/IdleSpinner.qml")));
    std::unique_ptr<QQuickItem> root(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("place"), QString::fromLatin1(place)}})));
    if (!root) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(800, 600));
    if (windowShown)
        window.show();
    // The event loop left to itself for a while, as a user leaves the window.
    const auto wait = [](int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Let the first frames settle.
    wait(500);
    double share = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        wait(2000);
        share = (cpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
    }
    state.counters["core_share_percent"] = share * 100;
}

void BM_SpinnerShown(benchmark::State& state) { idle(state, "shown", true); }
void BM_SpinnerHidden(benchmark::State& state) { idle(state, "hidden", true); }
void BM_SpinnerScrolledOut(benchmark::State& state) { idle(state, "scrolled", true); }
void BM_SpinnerInAWindowNotShown(benchmark::State& state) { idle(state, "shown", false); }

} // namespace

BENCHMARK(BM_SpinnerShown)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpinnerHidden)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpinnerScrolledOut)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpinnerInAWindowNotShown)->Iterations(3)->Unit(benchmark::kMillisecond);
