// The lookups from chat messages to task records: the index over 5,000 records built after a change of
// the rows, and the task and file lookups of 1,000 mixed messages over it.
#include "Nembra/AgentCards/ChatLookups.h"

#include <benchmark/benchmark.h>

namespace {

// Builds task records and chat messages from JSON text, then times the making of the index and the
// lookups over it separately. The numbers in both generators are matched, so that messages refer
// to tasks and rooms that exist among the records. object() dereferences the parse result
// directly, so its text must be a valid JSON object.
NBCore::JSONObject object(const QString& json)
{
    return *NBCore::JSONValue::parse(json.toUtf8()).objectPtr();
}

// Task ids are unique but rooms repeat: 5,000 tasks over 300 rooms put 16 or 17 tasks in each.
QList<Nembra::WorkItemRecord> records()
{
    QList<Nembra::WorkItemRecord> list;
    list.reserve(5000);
    for (int i = 0; i < 5000; ++i)
        list.append(Nembra::WorkItemRecord(object(
            QStringLiteral(R"({"task_id":"task-%1","title":"任务 %1","team_id":"team-%2","project_id":"p-%3",
                "room_id":"!room-%4:x","source_room_id":"!source-%5:x","status":"running"})")
                .arg(i).arg(i % 7).arg(i % 40).arg(i % 300).arg(i % 500))));
    return list;
}

QList<NBCore::ChatMessage> messages()
{
    QList<NBCore::ChatMessage> list;
    for (int i = 0; i < 1000; ++i) {
        // Steps of five spread the messages over the whole index: message 999 refers to task-4995,
        // still below 5,000.
        const int task = i * 5;
        QString content;
        QString body = QStringLiteral("第 %1 条").arg(i);
        // The four kinds take turns, 250 messages each: an assignment, a file with its task, a
        // text naming the task in its body only, and an image that names no task.
        switch (i % 4) {
        case 0:
            content = QStringLiteral(R"({"dir.iruzud.coordination":{"channel_meta":{"sender_id":"@agent:x",
                "vortig_coordination":{"kind":"task_assigned","task_id":"task-%1"}}}})").arg(task);
            break;
        case 1:
            content = QStringLiteral(R"({"msgtype":"m.file","body":"r.csv","url":"mxc://x/f%1",
                "dir.iruzud.task_artifact":{"taskId":"task-%1","name":"r.csv","artifactId":"a%1"}})").arg(task);
            break;
        case 2:
            content = QStringLiteral(R"({"msgtype":"m.text"})");
            body = QStringLiteral("TASK_COMPLETED: task-%1").arg(task);
            break;
        default:
            content = QStringLiteral(R"({"msgtype":"m.image","body":"a.png","url":"mxc://x/i%1","info":{"size":100}})").arg(i);
            break;
        }
        list.append(NBCore::ChatMessage({.id = QStringLiteral("$m%1").arg(i), .sender = QStringLiteral("@agent:x"),
                                         .body = body, .content = object(content)}));
    }
    return list;
}

void BM_IndexOfFiveThousandRecords(benchmark::State& state)
{
    const QList<Nembra::WorkItemRecord> rows = records();
    for (auto _ : state) {
        // What a change of the task rows costs: the records handed over, the index built.
        QList<Nembra::WorkItemRecord> copy = rows;
        // The copy shares its data with rows until it is detached. Doing so here puts the cost of
        // copying the list into the measurement.
        copy.detach();
        benchmark::DoNotOptimize(Nembra::TaskRecordIndex(std::move(copy)));
    }
}
BENCHMARK(BM_IndexOfFiveThousandRecords)->Unit(benchmark::kMillisecond);

void BM_LookupsOfAThousandMessages(benchmark::State& state)
{
    const Nembra::TaskRecordIndex index(records());
    const QList<NBCore::ChatMessage> list = messages();
    const QSet<QString> agents{QStringLiteral("@agent:x")};
    // The room each message is shown in.
    QStringList rooms;
    // Mirrors the room formula of records(): message 61 refers to task-305 and is shown in
    // !room-5:x, the room of that task.
    for (qsizetype i = 0; i < list.size(); ++i)
        rooms.append(QStringLiteral("!room-%1:x").arg(i * 5 % 300));
    qsizetype found = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            found += Nembra::ChatLookups::linkedTask(list[i], rooms[i], index).has_value();
            found += Nembra::ChatLookups::chatFile(list[i], rooms[i], index, agents).has_value();
        }
    }
    benchmark::DoNotOptimize(found);
    // The sum covers every pass, so dividing by the iterations gives the hits of one pass. A
    // message can add up to two, one per lookup.
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_LookupsOfAThousandMessages)->Unit(benchmark::kMillisecond);

} // namespace
