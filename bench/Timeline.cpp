// The room view's model over a busy room of about 5,000 messages: the first fill of every row, the
// recompute after a sync that adds one message, the recompute after an older page of 50, and the
// recomputes that 200 keystrokes in the draft cause (none).
#include "bench/Support/BenchApplication.h"
#include "bench/Support/BusyRoomData.h"
#include "Nembra/Timeline/RoomTimeline.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

using NBTest::GeneratedRoom;

using Application = NBBench::BenchApplication<>;

NBCore::MatrixEvent plain(const QString& id, const QString& sender, double time)
{
    return NBBench::said(id, sender, time, NBCore::JSONObject{{"msgtype", "m.text"}, {"body", "一条消息"}});
}

// A workspace holding the generated room with its feed, and the page of 50 older messages before it.
struct BusyRoom {
    // Building the page reads `events.first()`, so the events have to be generated before it.
    BusyRoom()
    {
        NBBench::addBusyRoomWorkers(workspace);
        events = GeneratedRoom::events(10'000, 11);
        for (int i = 0; i < 50; ++i)
            page.append(plain(QStringLiteral("$page%1").arg(i), i % 2 ? "@alice:hs" : "@bob:hs",
                              events.first().timestamp() - 3'600'000 + i * 60'000));
        show(events);
    }

    void show(const QList<NBCore::MatrixEvent>& shown) { NBBench::showBusyRoom(workspace, shown); }

    // Each call builds a new model that the caller owns. It is handed a pointer to `workspace`,
    // which outlives it because the room is a static.
    std::unique_ptr<Nembra::RoomTimeline> open()
    {
        return std::make_unique<Nembra::RoomTimeline>(&workspace,
                                                      Nembra::Conversation{GeneratedRoom::roomID, "忙碌的房间", "", false});
    }

    // Members are initialised in declaration order, so the application exists before the workspace
    // is constructed. Keep it first.
    const Application& application = NBBench::madeOnce<Application>();
    Nembra::Workspace workspace{false};
    QList<NBCore::MatrixEvent> events;
    // Timestamps start 3,600,000 ms before the first event and step by 60,000, so `$page49` still
    // lies 660,000 ms before it and the whole page sorts as older history.
    QList<NBCore::MatrixEvent> page;
};

BusyRoom& busy()
{
    // Built on first use and shared by the benchmarks below, so what one of them ingests into the
    // workspace is there for the next.
    static BusyRoom room;
    return room;
}

void FirstFill(benchmark::State& state)
{
    BusyRoom& room = busy();
    int rows = 0;
    for (auto _ : state) {
        auto timeline = room.open();
        rows = timeline->rows()->rowCount();
        // Destroying the model is kept out of the measured time, which covers construction and the
        // row count.
        state.PauseTiming();
        timeline.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(FirstFill)->Unit(benchmark::kMillisecond);

void SyncAddsOneMessage(benchmark::State& state)
{
    BusyRoom& room = busy();
    auto timeline = room.open();
    int serial = 0;
    double time = room.events.last().timestamp();
    for (auto _ : state) {
        state.PauseTiming();
        // Each message is stamped 1,000 ms after the one before, so it lands at the end of the
        // room.
        const NBCore::MatrixEvent event = plain(QStringLiteral("$sync%1").arg(serial++), "@carol:hs", time += 1000);
        room.workspace.editMatrix(
            [&](NBCore::MatrixState& matrix) { matrix.rooms[GeneratedRoom::roomID].ingest({event}); });
        // Ingesting and rebuilding stay unmeasured; the timed part is the flush alone.
        room.workspace.rebuild(GeneratedRoom::roomID);
        state.ResumeTiming();
        timeline->flush();
    }
    state.counters["rows"] = timeline->rows()->rowCount();
}
BENCHMARK(SyncAddsOneMessage)->Unit(benchmark::kMicrosecond);

void OlderPageOf50(benchmark::State& state)
{
    BusyRoom& room = busy();
    // Shows the generated events again, as an earlier benchmark may have added messages to the
    // shared room.
    room.show(room.events);
    auto timeline = room.open();
    // Either branch ends in the rebuild, since the `return` leaves just the inner lambda. Removal
    // is followed by an empty ingest.
    const auto page = [&](bool add) {
        room.workspace.editMatrix([&](NBCore::MatrixState& matrix) {
            NBCore::ChatRoom& held = matrix.rooms[GeneratedRoom::roomID];
            if (add) {
                Nembra::ingestMac(held, room.page);
                return;
            }
            for (const NBCore::MatrixEvent& event : std::as_const(room.page))
                held.removeEvent(*event.event_id());
            held.ingest({});
        });
        room.workspace.rebuild(GeneratedRoom::roomID);
    };
    for (auto _ : state) {
        // The page goes again unmeasured, then arrives in the room as history paging adds it.
        state.PauseTiming();
        page(false);
        // Brings the model up to date with the removal while the clock is stopped; otherwise the
        // timed flush would cover removal and arrival together.
        timeline->flush();
        page(true);
        state.ResumeTiming();
        timeline->flush();
    }
    state.counters["rows"] = timeline->rows()->rowCount();
}
BENCHMARK(OlderPageOf50)->Unit(benchmark::kMicrosecond);

void KeystrokesInTheDraft(benchmark::State& state)
{
    BusyRoom& room = busy();
    auto timeline = room.open();
    // Settles work left from opening, so the baseline count below excludes it.
    timeline->flush();
    const int before = timeline->recomputes();
    for (auto _ : state) {
        QString text;
        for (int i = 0; i < 200; ++i) {
            text.append(u'字');
            room.workspace.editDrafts(
                [&](QHash<QString, Nembra::Draft>& drafts) { drafts[GeneratedRoom::roomID].text = text; });
        }
        // Delivers queued events first, so a recompute that the edits had scheduled through the
        // event loop would show in the count.
        QCoreApplication::processEvents();
        timeline->flush();
    }
    // The total over all iterations, not an average: a single recompute anywhere makes it
    // non-zero.
    state.counters["recomputes"] = timeline->recomputes() - before;
}
BENCHMARK(KeystrokesInTheDraft)->Unit(benchmark::kMillisecond);

} // namespace
