// The conversation details panel of a large room. Budgets:
// - the files and activity tabs of a room of 10,000 loaded messages (300 with files, 2,000 with activity),
//   derived again with their keyed-diff updates after a sync of 50 messages: at most 10 ms;
// - the members tab of a room of 2,000 members, with 200 agents and 100 teams, sorted with its roles:
//   at most 10 ms;
// - the tasks tab of a team room with 500 linked tasks among 5,000 records, with their progress: at most
//   10 ms.
#include "bench/Support/BenchApplication.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/RoomInfo/RoomInfoModel.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

using Nembra::WorkspaceProbe;
using NBCore::JSONObject;

// Times how the tabs of a RoomInfoModel follow a change in the workspace. Each benchmark fills the
// workspace of an Account through WorkspaceProbe, attaches a model to it and to the room roomID,
// and then replaces one input in the timed loop: the feed, the people or the flag of the task
// index. The loops never call the model, so a time covers what the setter sets off before it
// returns. The row counts are read after the loop and reported, so a tab that stayed empty would
// show in the results.
const QString me = QStringLiteral("@me:hs.test");
const QString roomID = QStringLiteral("!big:hs.test");

using Application = NBBench::BenchApplication<>;

QString agent(int i)
{
    return QStringLiteral("@agent%1:hs.test").arg(i);
}

// Message n: every 33rd carries a file (300 in 10,000), every 5th of the others mentions the user.
NBCore::MatrixEvent message(int n)
{
    JSONObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("消息 %1").arg(n)}};
    // The second condition ends the files at n = 9867 (299 * 33); n = 9900 is plain text again.
    // Messages synced later, from 10,000 on, therefore add no files. No multiple of 33 leaves
    // remainder 1 when divided by 6, so the file case never takes a message from the mention case.
    if (n % 33 == 0 && n / 33 < 300) {
        content = JSONObject{{QStringLiteral("msgtype"), QStringLiteral("m.file")},
                             {QStringLiteral("body"), QStringLiteral("报告%1.pdf").arg(n)},
                             {QStringLiteral("url"), QStringLiteral("mxc://hs.test/f%1").arg(n)}};
    } else if (n % 6 == 1) {
        content.insert(QStringLiteral("m.mentions"), JSONObject{{QStringLiteral("user_ids"), NBCore::JSONArray{me}}});
    }
    // Six padded digits, as in $m000042, keep the text order of the ids equal to their number
    // order. The stamps lie one second apart, so time order agrees as well.
    return NBCore::MatrixEvent({.event_id = QStringLiteral("$m%1").arg(n, 6, 10, QLatin1Char('0')),
                                .sender = n % 2 ? agent(n % 7) : QStringLiteral("@bob:hs.test"),
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = 1.7e12 + n * 1000.0,
                                .content = content});
}

// Members are built in the order declared, so the application exists before the workspace and
// outlives it. Keep that order. The constructor body signs the user in once both are there.
struct Account {
    Account()
    {
        const NBCore::ServerAddress server(QStringLiteral("http://hs.test:8008"));
        WorkspaceProbe::setSignedSession(workspace, Nembra::LoginSession{NBCore::AccountSession(server, server, QStringLiteral("t"), me), std::nullopt});
    }
    Application application;
    Nembra::Workspace workspace{false};
};

void FilesAndActivityAfterASyncOf50(benchmark::State& state)
{
    Account account;
    Nembra::Workspace& w = account.workspace;
    NBCore::ChatRoom room(roomID, QStringLiteral("大房间"));
    room.members.insert(me, QStringLiteral("我"));
    QList<NBCore::MatrixEvent> events;
    // Lives on after the fill loop: the syncs go on counting from 10,000, so no event id is used
    // twice.
    int next = 0;
    for (; next < 10'000; ++next)
        events.append(message(next));
    Nembra::ingestMac(room, events);
    Nembra::RoomFeed feed(room, w.agentIDs());
    WorkspaceProbe::setFeeds(w, {{roomID, feed}});
    w.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(roomID, room); });
    // Declared after account, so it is destroyed before the workspace it points to.
    Nembra::RoomInfoModel model;
    model.setWorkspace(&w);
    model.setRoomID(roomID);
    // The feed replaced is freed outside the timing: that belongs to the sync, not to the tabs.
    Nembra::RoomFeed previous;
    for (auto _ : state) {
        state.PauseTiming();
        QList<NBCore::MatrixEvent> sync;
        for (int n = 0; n < 50; ++n)
            sync.append(message(next++));
        Nembra::ingestMac(room, sync);
        // Runs while the clock is stopped, so letting go of the feed held since the round before
        // is not timed either.
        previous = feed;
        // The old feed is passed in as the one to build on and is replaced only once the new one
        // is complete.
        feed = Nembra::RoomFeed(room, w.agentIDs(), feed);
        state.ResumeTiming();
        WorkspaceProbe::setFeeds(w, {{roomID, feed}});
    }
    state.counters["files"] = model.files()->rowCount();
    state.counters["activity"] = model.activity()->rowCount();
}
// The room grows by 50 messages a round, so a fixed count keeps runs comparable: 40 rounds end at
// 12,000 messages, whatever the speed of the machine.
BENCHMARK(FilesAndActivityAfterASyncOf50)->Unit(benchmark::kMillisecond)->Iterations(40);

void MembersWithRoles(benchmark::State& state)
{
    Account account;
    Nembra::Workspace& w = account.workspace;
    QList<JSONObject> managers;
    QList<JSONObject> workers;
    QList<JSONObject> teams;
    QList<JSONObject> humans;
    NBCore::ChatRoom room(roomID, QStringLiteral("大房间"));
    // The first 50 agents are recorded as managers and the other 150 as workers; all 200 are
    // members of the room.
    for (int i = 0; i < 200; ++i) {
        const JSONObject row{{QStringLiteral("name"), QStringLiteral("agent%1").arg(i)}, {QStringLiteral("matrixUserID"), agent(i)}};
        (i < 50 ? managers : workers).append(row);
        room.members.insert(agent(i), QStringLiteral("助手 %1").arg(i));
    }
    // Team i is led by agent 2i, so teams 0 to 24 have a manager as leader and the others a
    // worker. Only team 0 has this room as its team room, with agent0 as leader and person0 as
    // admin.
    for (int i = 0; i < 100; ++i)
        teams.append(JSONObject{{QStringLiteral("name"), QStringLiteral("team%1").arg(i)},
                                {QStringLiteral("leaderName"), QStringLiteral("agent%1").arg(i * 2)},
                                {QStringLiteral("teamRoomID"), i == 0 ? roomID : QStringLiteral("!t%1:hs.test").arg(i)},
                                {QStringLiteral("admin"), JSONObject{{QStringLiteral("name"), QStringLiteral("person%1").arg(i)}}}});
    // Fills up by the size of the member table: after the 200 agents it adds persons 0 to 1799,
    // each with a matching record among the humans.
    for (int i = 0; room.members.size() < 2000; ++i) {
        const QString id = QStringLiteral("@person%1:hs.test").arg(i);
        room.members.insert(id, QStringLiteral("成员 %1").arg(i));
        humans.append(JSONObject{{QStringLiteral("matrixUserID"), id}, {QStringLiteral("name"), QStringLiteral("person%1").arg(i)}});
    }
    WorkspaceProbe::setManagers(w, managers);
    WorkspaceProbe::setWorkers(w, workers);
    WorkspaceProbe::setTeams(w, teams);
    w.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(roomID, room); });
    Nembra::RoomInfoModel model;
    model.setWorkspace(&w);
    model.setRoomID(roomID);
    // The two lists differ by one person who is not in the room. Taking turns between them gives
    // the setter a changed list in every round, while the members of the room stay the same.
    QList<JSONObject> more = humans;
    more.append(JSONObject{{QStringLiteral("matrixUserID"), QStringLiteral("@later:hs.test")}});
    bool flip = false;
    for (auto _ : state)
        WorkspaceProbe::setHumans(w, (flip = !flip) ? more : humans);
    state.counters["members"] = model.members()->rowCount();
}
BENCHMARK(MembersWithRoles)->Unit(benchmark::kMillisecond);

void TasksWithProgress(benchmark::State& state)
{
    Account account;
    Nembra::Workspace& w = account.workspace;
    WorkspaceProbe::setTeams(w, {JSONObject{{QStringLiteral("name"), QStringLiteral("alpha")}, {QStringLiteral("teamRoomID"), roomID}}});
    QList<JSONObject> records;
    for (int i = 0; i < 5000; ++i) {
        // 100 linked top-level tasks with 4 sub-tasks each among 4,500 records of other teams.
        const bool linked = i < 500;
        // Integer division finds the first task of each group of five: i = 7 gives 5, so tasks 6
        // to 9 hang under task 5.
        const int root = i / 5 * 5;
        // The records name no room. A task belongs to this one through team_id alpha, whose team
        // record has roomID as its team room. Every third task is in progress, so a group has both
        // finished and open tasks: in the first, 0 and 3 are open and 1, 2 and 4 completed.
        JSONObject row{{QStringLiteral("task_id"), QStringLiteral("t%1").arg(i)},
                       {QStringLiteral("title"), QStringLiteral("任务 %1").arg(i)},
                       {QStringLiteral("team_id"), linked ? QStringLiteral("alpha") : QStringLiteral("team%1").arg(i % 40)},
                       {QStringLiteral("project_id"), QStringLiteral("p")},
                       {QStringLiteral("status"), i % 3 ? QStringLiteral("completed") : QStringLiteral("in_progress")},
                       {QStringLiteral("assigned_to"), QStringLiteral("agent%1").arg(i % 9)}};
        // A top-level task gets no parent_task_id, rather than one that names itself.
        if (i != root)
            row.insert(QStringLiteral("parent_task_id"), QStringLiteral("t%1").arg(root));
        records.append(row);
    }
    WorkspaceProbe::setTasks(w, records);
    w.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(roomID, NBCore::ChatRoom(roomID)); });
    Nembra::RoomInfoModel model;
    model.setWorkspace(&w);
    model.setRoomID(roomID);
    // Flipped in every round so that the setter always gets a new value while the 5,000 records
    // stay as they are.
    bool complete = false;
    for (auto _ : state)
        WorkspaceProbe::setTaskIndexComplete(w, complete = !complete);
    state.counters["tasks"] = model.tasks()->rowCount();
}
BENCHMARK(TasksWithProgress)->Unit(benchmark::kMillisecond);

} // namespace
