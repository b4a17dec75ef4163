// Cost of taking in Matrix data: an initial sync of 500 rooms × 50 events (decode and apply, against the
// bare JSON parse of the same bytes) and one new message ingested into a room of 20,000 events.
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/MatrixState.h"
#include "NBCore/Matrix/SyncResponse.h"

#include <QFile>

#include <benchmark/benchmark.h>

using namespace NBCore;

namespace {

constexpr int roomCount = 500;
constexpr int eventsPerRoom = 50;

JSONObject textMessage(const QString& id, const QString& sender, double timestamp, const QString& body)
{
    return JSONObject{{"type", "m.room.message"},
                      {"event_id", id},
                      {"sender", sender},
                      {"origin_server_ts", timestamp},
                      {"unsigned", JSONObject{{"age", 1234}}},
                      {"content", JSONObject{{"msgtype", "m.text"}, {"body", body}}}};
}

// A room's events: members, a name and power levels in the state, then messages with a few edits and
// receipts, as an agent's team room looks.
JSONObject joinedRoom(int room)
{
    JSONArray state;
    for (int member = 0; member < 8; ++member) {
        const QString user = QStringLiteral("@user%1:example.org").arg(member);
        state.append(JSONObject{{"type", "m.room.member"}, {"state_key", user}, {"sender", user},
                                {"event_id", QStringLiteral("$m%1_%2").arg(room).arg(member)},
                                {"origin_server_ts", 1700000000000.0},
                                {"content", JSONObject{{"membership", "join"}, {"displayname", QStringLiteral("成员 %1").arg(member)}}}});
    }
    state.append(JSONObject{{"type", "m.room.name"}, {"state_key", ""}, {"sender", "@user0:example.org"},
                            {"event_id", QStringLiteral("$n%1").arg(room)}, {"origin_server_ts", 1700000000000.0},
                            {"content", JSONObject{{"name", QStringLiteral("房间 %1").arg(room)}}}});
    JSONArray timeline;
    const int messages = eventsPerRoom - int(state.size());
    for (int i = 0; i < messages; ++i) {
        const QString id = QStringLiteral("$e%1_%2").arg(room).arg(i);
        const QString sender = QStringLiteral("@user%1:example.org").arg(i % 8);
        const double time = 1700000000000.0 + i * 1000;
        if (i % 10 == 9) {
            JSONObject edit = textMessage(id, QStringLiteral("@user%1:example.org").arg((i - 1) % 8), time, "* 改过的内容");
            JSONObject content = edit.object(u"content").value();
            content.insert("m.new_content", JSONObject{{"msgtype", "m.text"}, {"body", "改过的内容"}});
            content.insert("m.relates_to", JSONObject{{"rel_type", "m.replace"},
                                                      {"event_id", QStringLiteral("$e%1_%2").arg(room).arg(i - 1)}});
            edit.insert("content", content);
            timeline.append(edit);
        } else {
            timeline.append(textMessage(id, sender, time,
                                        QStringLiteral("第 %1 条消息：今天的任务进展顺利，请查看附件与评论。").arg(i)));
        }
    }
    return JSONObject{
        {"state", JSONObject{{"events", state}}},
        {"timeline", JSONObject{{"events", timeline}, {"limited", true}, {"prev_batch", QStringLiteral("t%1").arg(room)}}},
        {"ephemeral", JSONObject{{"events", JSONArray{JSONObject{
                          {"type", "m.receipt"},
                          {"content", JSONObject{{QStringLiteral("$e%1_0").arg(room),
                                                  JSONObject{{"m.read", JSONObject{{"@user1:example.org",
                                                                                    JSONObject{{"ts", 1}}}}}}}}}}}}}},
        {"unread_notifications", JSONObject{{"notification_count", 3}, {"highlight_count", 0}}}};
}

const QByteArray& initialSync()
{
    static const QByteArray bytes = [] {
        JSONObject join;
        for (int room = 0; room < roomCount; ++room)
            join.insert(QStringLiteral("!room%1:example.org").arg(room), joinedRoom(room));
        return JSONValue(JSONObject{{"next_batch", "s1"}, {"rooms", JSONObject{{"join", join}}}}).serialize();
    }();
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

// A real server's initial sync (5 rooms, 3,000+ state events), for comparison with the synthetic one.
void BM_RealInitialSyncDecodeAndApply(benchmark::State& state)
{
    QFile file(QStringLiteral(NB_SHARED_FIXTURES "/matrix/real-initial-sync.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("real-initial-sync.json not found");
        return;
    }
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        MatrixState matrix;
        matrix.apply(SyncResponse::parse(bytes));
        benchmark::DoNotOptimize(matrix.rooms.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RealInitialSyncDecodeAndApply)->Unit(benchmark::kMillisecond);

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
        edit.sender = QStringLiteral("@user%1:x").arg(root % 8);
        edit.content.insert(QStringLiteral("m.new_content"), JSONObject{{"msgtype", "m.text"}, {"body", "改"}});
        edit.content.insert(QStringLiteral("m.relates_to"),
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
        redaction.type = QStringLiteral("m.room.redaction");
        redaction.redacts = QStringLiteral("$big%1").arg(next++ % largeRoomEvents);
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
