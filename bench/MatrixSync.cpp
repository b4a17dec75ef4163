// Cost of taking in Matrix data: an initial sync of 500 rooms × 50 events (decode and apply, against the
// bare JSON parse of the same bytes), a real server's initial sync (decode and apply, against simdjson's
// bare DOM parse), and one new message ingested into a room of 20,000 events.
#include "bench/Support/SyntheticSync.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/MatrixState.h"
#include "NBCore/Matrix/SyncResponse.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <simdjson.h>

using namespace NBCore;
using NBBench::textMessage;

namespace {

constexpr int roomCount = 500;
constexpr int eventsPerRoom = 50;

const QByteArray& initialSync()
{
    static const QByteArray bytes = NBBench::initialSync(roomCount, eventsPerRoom);
    return bytes;
}

void BM_InitialSyncParseOnly(benchmark::State& state)
{
    const QByteArray& bytes = initialSync();
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONValue::parse(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_InitialSyncParseOnly)->Unit(benchmark::kMillisecond);

void BM_InitialSyncDecodeAndApply(benchmark::State& state)
{
    const QByteArray& bytes = initialSync();
    for (auto _ : state) {
        MatrixState matrix;
        matrix.apply(SyncResponse::parse(bytes));
        benchmark::DoNotOptimize(matrix.rooms.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_InitialSyncDecodeAndApply)->Unit(benchmark::kMillisecond);

// A real server's initial sync (5 rooms, 3,000+ state events); empty when the file is missing.
const QByteArray& realInitialSync()
{
    static const QByteArray bytes = [] {
        QFile file(QStringLiteral(NB_SHARED_FIXTURES "/matrix/real-initial-sync.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

// The real reply decoded and applied, for comparison with the synthetic one and with the bare parse below.
void BM_RealInitialSyncDecodeAndApply(benchmark::State& state)
{
    const QByteArray& bytes = realInitialSync();
    if (bytes.isEmpty()) {
        state.SkipWithError("real-initial-sync.json not found");
        return;
    }
    for (auto _ : state) {
        MatrixState matrix;
        matrix.apply(SyncResponse::parse(bytes));
        benchmark::DoNotOptimize(matrix.rooms.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RealInitialSyncDecodeAndApply)->Unit(benchmark::kMillisecond);

// The floor for the one above: simdjson's DOM parse of the same bytes and nothing else, with one parser
// kept across parses as simdjson intends.
void BM_RealInitialSyncSimdjsonParse(benchmark::State& state)
{
    const QByteArray& bytes = realInitialSync();
    if (bytes.isEmpty()) {
        state.SkipWithError("real-initial-sync.json not found");
        return;
    }
    const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("the reply does not parse");
            return;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RealInitialSyncSimdjsonParse)->Unit(benchmark::kMillisecond);

MatrixEvent message(int index)
{
    return MatrixEvent::fromJSON(textMessage(QStringLiteral("$big%1").arg(index), QStringLiteral("@user%1:x").arg(index % 8),
                                             1700000000000.0 + index * 1000, QStringLiteral("消息 %1").arg(index)));
}

constexpr int largeRoomEvents = 20000;

ChatRoom largeRoom()
{
    ChatRoom room(QStringLiteral("!big:x"));
    QList<MatrixEvent> history;
    for (int i = 0; i < largeRoomEvents; ++i)
        history.append(message(i));
    room.ingest(history);
    return room;
}

void BM_IngestOneMessageIntoLargeRoom(benchmark::State& state)
{
    ChatRoom room = largeRoom();
    int next = largeRoomEvents;
    for (auto _ : state) {
        room.ingest({message(next++)});
        benchmark::DoNotOptimize(room.messageRevision());
    }
}
BENCHMARK(BM_IngestOneMessageIntoLargeRoom)->Unit(benchmark::kMicrosecond);

// An agent streams by editing its message: one edit of a listed message.
void BM_IngestOneEditIntoLargeRoom(benchmark::State& state)
{
    ChatRoom room = largeRoom();
    int next = 0;
    for (auto _ : state) {
        const int root = next % largeRoomEvents;
        MatrixEvent edit = message(100000 + next++);
        MatrixEvent::Fields& fields = edit.edit();
        fields.sender = QStringLiteral("@user%1:x").arg(root % 8);
        fields.content.insert(QStringLiteral("m.new_content"), JSONObject{{"msgtype", "m.text"}, {"body", "改"}});
        fields.content.insert(QStringLiteral("m.relates_to"),
                              JSONObject{{"rel_type", "m.replace"}, {"event_id", QStringLiteral("$big%1").arg(root)}});
        room.ingest({edit});
        benchmark::DoNotOptimize(room.messageRevision());
    }
}
BENCHMARK(BM_IngestOneEditIntoLargeRoom)->Unit(benchmark::kMicrosecond);

// A redaction of a plain message.
void BM_IngestOneRedactionIntoLargeRoom(benchmark::State& state)
{
    ChatRoom room = largeRoom();
    int next = 0;
    for (auto _ : state) {
        MatrixEvent redaction = message(200000 + next);
        MatrixEvent::Fields& fields = redaction.edit();
        fields.type = QStringLiteral("m.room.redaction");
        fields.redacts = QStringLiteral("$big%1").arg(next++ % largeRoomEvents);
        room.ingest({redaction});
        benchmark::DoNotOptimize(room.messageRevision());
    }
}
BENCHMARK(BM_IngestOneRedactionIntoLargeRoom)->Unit(benchmark::kMicrosecond);

// What any other change costs: the whole list is rebuilt from the events.
void BM_RebuildMessagesOfLargeRoom(benchmark::State& state)
{
    ChatRoom room = largeRoom();
    for (auto _ : state) {
        room.setEvents(room.events());
        room.ingest({});
        benchmark::DoNotOptimize(room.messageRevision());
    }
}
BENCHMARK(BM_RebuildMessagesOfLargeRoom)->Unit(benchmark::kMillisecond);

// The same through a sync reply applied to the account state.
void BM_SyncOneMessageIntoLargeRoom(benchmark::State& state)
{
    MatrixState matrix;
    matrix.rooms.insert(QStringLiteral("!big:x"), largeRoom());
    int next = largeRoomEvents;
    for (auto _ : state) {
        SyncResponse::JoinedRoom joined;
        joined.timeline = SyncResponse::Timeline{QList<MatrixEvent>{message(next++)}, std::nullopt, false};
        SyncResponse response{QStringLiteral("s"),
                              SyncResponse::Rooms{QHash<QString, SyncResponse::JoinedRoom>{{QStringLiteral("!big:x"), joined}},
                                                  std::nullopt, std::nullopt},
                              std::nullopt};
        matrix.apply(response);
        benchmark::DoNotOptimize(matrix.nextBatch);
    }
}
BENCHMARK(BM_SyncOneMessageIntoLargeRoom)->Unit(benchmark::kMicrosecond);

} // namespace
