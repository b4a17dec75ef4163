// The room projections over a busy agent room: 10,000 messages, 500 of them execution records.
// Budget: under 20 ms for each of visibleMessages and the conversation builder.
#include "NBCore/Conversation/Conversation.h"
#include "NBCore/Conversation/VisibleMessages.h"
#include "NBCore/Matrix/ChatRoom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace NBCore;

namespace {

const QString user = QStringLiteral("@user:srv");
const QString agent = QStringLiteral("@agent:srv");

// The common shape of an agent message that belongs to a run. Callers add their own keys to the
// returned object, and the final reply also sets `msgtype` again.
JSONObject runContent(const QString& run, JSONArray blocks, const QString& body = QString())
{
    return JSONObject{
        {QStringLiteral("msgtype"), QStringLiteral("m.notice")},
        {QStringLiteral("body"), body},
        {QStringLiteral("dir.iruzud.run"),
         JSONObject{{QStringLiteral("version"), QStringLiteral("1")}, {QStringLiteral("run_id"), run}, {QStringLiteral("blocks"), blocks}}},
    };
}

// The id and both times depend on `call` alone, so the running and the succeeded message of one
// step describe the same call: call 3 gives `call-3`, 3 and 4 in both, and only the status
// differs.
JSONObject toolCall(int call, const char* status)
{
    return JSONObject{{QStringLiteral("type"), QStringLiteral("tool_call")},
                      {QStringLiteral("tool_call_id"), QStringLiteral("call-%1").arg(call)},
                      {QStringLiteral("tool_name"), QStringLiteral("shell")},
                      {QStringLiteral("status"), QString::fromUtf8(status)},
                      {QStringLiteral("started_at"), double(call)},
                      {QStringLiteral("finished_at"), double(call + 1)}};
}

// Turns of 20 messages: a question, tool-step updates, a streamed answer, its final reply and one
// execution record.
ChatRoom busyRoom()
{
    ChatRoom room(QStringLiteral("!busy:srv"));
    room.members.insert(user, user);
    room.members.insert(agent, agent);
    QList<MatrixEvent> events;
    double time = 1700000000000;
    int call = 0;
    // The id is taken from the list size before the append, so ids run $e0, $e1 and so on without
    // repeats. Each message is stamped 1,000 ms after the one before, which keeps the timestamps
    // in list order.
    const auto add = [&](const QString& sender, JSONObject content) {
        events.append(MatrixEvent({.event_id = QStringLiteral("$e%1").arg(events.size()),
                                   .sender = sender,
                                   .type = QStringLiteral("m.room.message"),
                                   .origin_server_ts = time += 1000,
                                   .state_key = std::nullopt,
                                   .redacts = std::nullopt,
                                   .content = std::move(content)}));
    };
    // The size is checked only between turns. A turn adds 1 + 14 + 3 + 1 + 1 = 20 messages, so 500
    // turns end at exactly 10,000; a turn length that does not divide 10,000 would overshoot.
    for (int turn = 0; events.size() < 10000; ++turn) {
        const QString run = QStringLiteral("run-%1").arg(turn);
        add(user, JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("第 %1 个问题").arg(turn)}});
        // Seven steps of two messages each. `call` keeps counting across turns, so the 3,500 calls
        // of the room have distinct ids.
        for (int step = 0; step < 7; ++step) {
            ++call;
            add(agent, runContent(run, JSONArray{toolCall(call, "running")}));
            add(agent, runContent(run, JSONArray{toolCall(call, "succeeded")}));
        }
        // The three parts share the run id and the block text; only the body carries the part
        // number.
        for (int part = 0; part < 3; ++part) {
            JSONObject segment = runContent(run, JSONArray{JSONObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                      {QStringLiteral("text"), QStringLiteral("片段")}}},
                                            QStringLiteral("片段 %1").arg(part));
            segment.insert(QStringLiteral("dir.iruzud.answer_segment"), true);
            segment.insert(QStringLiteral("dir.iruzud.answer_preview"), true);
            segment.insert(QStringLiteral("dir.iruzud.streaming"), true);
            add(agent, segment);
        }
        // The end block with kind `completed` appears only here, after the text block, so each run
        // has one message that closes it.
        JSONObject reply = runContent(run, JSONArray{JSONObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QStringLiteral("答复")}},
                                                     JSONObject{{QStringLiteral("type"), QStringLiteral("end")}, {QStringLiteral("kind"), QStringLiteral("completed")}}},
                                      QStringLiteral("答复 %1").arg(turn));
        // Overrides the `m.notice` that `runContent` put in, so the final reply is the only agent
        // message of the turn sent as `m.text`.
        reply.insert(QStringLiteral("msgtype"), QStringLiteral("m.text"));
        reply.insert(QStringLiteral("dir.iruzud.reply_txn"), QStringLiteral("task-reply:%1").arg(turn));
        add(agent, reply);
        // The execution record has an empty body and no run blocks; the `run_id` inside its own
        // key ties it to the turn. One per turn makes the 500 records.
        add(agent, JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.notice")},
                              {QStringLiteral("body"), QString()},
                              {QStringLiteral("dez.udizir.execution"),
                               JSONObject{{QStringLiteral("run_id"), run}, {QStringLiteral("status"), QStringLiteral("completed")},
                                          {QStringLiteral("capabilities"), JSONArray{QStringLiteral("stop"), QStringLiteral("steer")}}}}});
    }
    // All events go in as one batch, already in time order.
    room.ingest(events);
    return room;
}

// Built on the first call and kept for the rest of the process, so both benchmarks and all their
// repetitions read the same room. It is handed out as const because a change by one would alter
// the input of the other.
const ChatRoom& room()
{
    static const ChatRoom shared = busyRoom();
    return shared;
}

void visibleMessagesOfABusyRoom(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(visibleMessages(room(), false));
    state.counters["messages"] = double(room().messages().size());
}

void conversationOfABusyRoom(benchmark::State& state)
{
    // The set is made before the loop, so only the builder's own work is repeated.
    const QSet<QString> agents{agent};
    for (auto _ : state)
        benchmark::DoNotOptimize(conversation(room(), agents));
    // Builds the conversation once more after timing has ended, just to report its row count.
    state.counters["rows"] = double(conversation(room(), agents).size());
}

// The minimum over repetitions is the figure to hold against the budget on a shared machine.
double fastest(const std::vector<double>& times)
{
    // `times` must not be empty, since the result of `min_element` is dereferenced; the five
    // repetitions registered below provide the values.
    return *std::min_element(times.begin(), times.end());
}

} // namespace

// The "min" figure is reported beside the library's own statistics, such as mean and median, over
// the same five repetitions.
BENCHMARK(visibleMessagesOfABusyRoom)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);
BENCHMARK(conversationOfABusyRoom)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);
