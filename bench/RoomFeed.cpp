// Building the feed of a busy room: 10,000 events (5,000 messages, 2,000 agent run messages with ten
// blocks each, 1,000 edits, 500 redactions, 800 run reports, receipts, stops and steers).
// Budgets: a full build under 30 ms; the rebuild after a sync of 50 events under 16 ms (one frame);
// 100,000 events at most twelve times the 10,000 figure. The build is timed, not the release of the feed,
// which the room's next feed can leave to another thread.
#include "Nembra/Feed/RoomFeed.h"
#include "tests/Support/GeneratedRoom.h"

#include <benchmark/benchmark.h>

#include <memory>

using NBTest::GeneratedRoom;

namespace {

NBCore::ChatRoom room(const QList<NBCore::MatrixEvent>& events)
{
    NBCore::ChatRoom result(GeneratedRoom::roomID);
    Nembra::ingestMac(result, events);
    return result;
}

void fullBuild(benchmark::State& state)
{
    const NBCore::ChatRoom busy = room(GeneratedRoom::events(int(state.range(0)), 1));
    const QSet<QString> agents = GeneratedRoom::agents();
    for (auto _ : state) {
        auto feed = std::make_unique<Nembra::RoomFeed>(busy, agents);
        benchmark::DoNotOptimize(feed->bubbles.size());
        state.PauseTiming();
        feed.reset();
        state.ResumeTiming();
    }
}

// The feed before the sync is kept: the rebuild reuses what it read of the unchanged events.
void rebuildAfterSync(benchmark::State& state)
{
    const QList<NBCore::MatrixEvent> events = GeneratedRoom::events(int(state.range(0)) + 50, 1);
    const NBCore::ChatRoom before = room(events.first(events.size() - 50));
    NBCore::ChatRoom after = before;
    Nembra::ingestMac(after, events.last(50));
    const QSet<QString> agents = GeneratedRoom::agents();
    const Nembra::RoomFeed previous(before, agents);
    for (auto _ : state) {
        auto feed = std::make_unique<Nembra::RoomFeed>(after, agents, previous);
        benchmark::DoNotOptimize(feed->bubbles.size());
        state.PauseTiming();
        feed.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(fullBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(rebuildAfterSync)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
