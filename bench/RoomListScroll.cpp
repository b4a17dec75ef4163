// The real room list of 200 team rooms, each showing three of 300 distinct agents, scrolled from top to
// bottom one frame at a time, headless (offscreen, software Qt Quick) against the fixture server: the
// time of each frame against 60 frames a second, and the loads, one per distinct picture however many
// rows show it.
#include "bench/Support/ViewBenchApplication.h"
#include "bench/Support/ViewFrames.h"
#include "Nembra/App/PortraitFace.h"
#include "Nembra/App/RoomList.h"
#include "tests/Nembra/App/TeamRoomList.h"

#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace Nembra;

constexpr int teamCount = 200;
constexpr qsizetype distinctPictures = 300;
// A fast flick: 2,400 points a second at 60 frames a second.
constexpr qreal stepPerFrame = 40;
constexpr double frameBudget = 1000.0 / 60;

// The faces of the rows on screen, and whether each has drawn its picture.
struct Faces {
    qsizetype shown = 0;
    qsizetype pictured = 0;
    bool all() const { return shown > 0 && pictured == shown; }
};

Faces facesInView(QQuickItem* rows)
{
    const QList<PortraitFace*> faces = NBTest::itemsOf<PortraitFace>(rows);
    const QRectF view = rows->mapRectToScene(QRectF(0, 0, rows->width(), rows->height()));
    Faces result;
    for (PortraitFace* face : faces) {
        if (!face->isVisible() || !view.intersects(face->mapRectToScene(QRectF(0, 0, face->width(), face->height()))))
            continue;
        ++result.shown;
        result.pictured += face->hasPicture();
    }
    return result;
}

void RoomListScrolledTopToBottom(benchmark::State& state)
{
    NBBench::madeOnce<NBBench::ViewBenchApplication>();
    NBAppTest::TeamRoomList deployment(teamCount, QSize(320, 780));
    RoomList& list = deployment.list;
    QQuickView& view = deployment.view;
    QQuickItem* rows = deployment.rows();
    // The group's heading and every room: nothing to measure otherwise.
    const int expectedRows = teamCount + 1;
    const QDeadlineTimer listed(10'000);
    NBBench::waitFor([&] { return list.rowCount() == expectedRows || listed.hasExpired(); });
    if (!rows || list.rowCount() != expectedRows) {
        state.SkipWithError(qPrintable(QStringLiteral("%1 rows instead of %2").arg(list.rowCount()).arg(expectedRows)));
        return;
    }
    NBBench::waitFor([&] { return facesInView(rows).all(); });

    QList<double> frames;
    qsizetype lastShown = 0;
    for (auto _ : state) {
        rows->setProperty("contentY", 0);
        NBBench::nextFrame(view);
        frames.clear();
        const qreal bottom = rows->property("contentHeight").toReal() - rows->height();
        double scrolled = 0;
        for (qreal y = stepPerFrame; y < bottom + stepPerFrame; y += stepPerFrame) {
            // Through the event loop, as a wheel or a key scrolls: the rows that the move releases are then
            // deleted on a later turn as in the application, not kept to the end as a change made from
            // outside any event would keep them.
            frames.append(NBBench::nextFrame(view, [&] {
                QMetaObject::invokeMethod(rows, [rows, to = std::min(y, bottom)] { rows->setProperty("contentY", to); },
                                          Qt::QueuedConnection);
            }));
            scrolled += frames.last();
        }
        state.SetIterationTime(scrolled / 1000);
        // Every picture answered: the rows at the bottom show theirs.
        NBBench::waitFor([&] { return deployment.pictureLoads() >= distinctPictures && facesInView(rows).all(); });
        lastShown = facesInView(rows).shown;
    }
    // Anything more would be asked for now.
    NBBench::waitFor([start = QDeadlineTimer(500)] { return start.hasExpired(); });
    const qsizetype loads = deployment.pictureLoads();
    if (loads != distinctPictures)
        state.SkipWithError(qPrintable(QStringLiteral("%1 loads instead of %2").arg(loads).arg(distinctPictures)));
    const double median = NBBench::percentile(frames, 0.5), p95 = NBBench::percentile(frames, 0.95),
                 p99 = NBBench::percentile(frames, 0.99), slowest = NBBench::percentile(frames, 1.0);
    const auto over = std::count_if(frames.begin(), frames.end(), [](double time) { return time > frameBudget; });
    state.counters["rows"] = double(list.rowCount());
    state.counters["frames"] = double(frames.size());
    state.counters["loads"] = double(loads);
    state.counters["p95_ms"] = p95;
    std::printf("room list of %d rows, %lld frames of %.0f points: median %.1f ms, p95 %.1f ms, p99 %.1f ms, slowest %.1f ms, "
                "%lld over %.1f ms; %lld loads for %lld pictures; %lld faces with pictures at the bottom\n",
                list.rowCount(), static_cast<long long>(frames.size()), stepPerFrame, median, p95, p99, slowest,
                static_cast<long long>(over), frameBudget, static_cast<long long>(loads),
                static_cast<long long>(distinctPictures), static_cast<long long>(lastShown));
}
BENCHMARK(RoomListScrolledTopToBottom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
