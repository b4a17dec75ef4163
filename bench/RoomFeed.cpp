// Building the feed of a busy room: 10,000 events (5,000 messages, 2,000 agent run messages with ten
// blocks each, 1,000 edits, 500 redactions, 800 run reports, receipts, stops and steers).
// Budgets: a full build under 30 ms; the rebuild after a sync of 50 events under 16 ms (one frame);
// 100,000 events at most twelve times the 10,000 figure. The build is timed, not the release of the feed,
// which the room's next feed can leave to another thread.
// The feeds of the 1,000 rooms of the generated first sync (50 events each, 37 shown messages): the time
// to build them one after the other and the heap they keep, per shown message.
#include "Nembra/Feed/RoomFeed.h"
#include "NBCore/Matrix/MatrixState.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "bench/Support/SyntheticSync.h"
#include "tests/Support/GeneratedRoom.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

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

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void feedsOfFirstSync(benchmark::State& state)
{
    NBCore::MatrixState matrix;
    matrix.apply(NBCore::SyncResponse::parse(NBBench::initialSync(int(state.range(0)), 50)));
    const QSet<QString> agents;
    std::vector<Nembra::RoomFeed> feeds;
    feeds.reserve(std::size_t(matrix.rooms.size()));
    double messages = 0;
    double kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        feeds.clear();
        malloc_trim(0);
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        for (const NBCore::ChatRoom& room : std::as_const(matrix.rooms))
            feeds.emplace_back(room, agents);
        state.PauseTiming();
        kept = double(heapInUse() - before);
        messages = 0;
        for (const Nembra::RoomFeed& feed : feeds)
            messages += double(feed.messages.size());
        state.ResumeTiming();
    }
    state.counters["bytesPerMessage"] = kept / messages;
}

} // namespace

BENCHMARK(feedsOfFirstSync)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(fullBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(rebuildAfterSync)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
