// The room list of a large deployment: 1,000 joined rooms, 100 teams and 30 managers. After one
// change of an input the next read rebuilds the whole list once; reads in between cost nothing.
#include "bench/Support/BenchApplication.h"
#include "Nembra/Workspace/ConversationListModel.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

using Nembra::WorkspaceProbe;
using NBCore::JSONObject;

// Times reads of a workspace's conversation list after a change of activity, after a change of the
// teams and with no change at all. The helper here turns a kind and a number into a room id, such
// as !lead3:hs.test, so that directory records, joined rooms and benchmarks name the same room
// without sharing a table. One Deployment serves all the benchmarks, and what one of them changes
// stays changed for the next. Where a rebuild is measured, the loop changes an input and then
// reads, since the read is what does the work.
QString room(const char* kind, int i)
{
    return QStringLiteral("!%1%2:hs.test").arg(QLatin1String(kind)).arg(i);
}

using Application = NBBench::BenchApplication<>;

struct Deployment {
    Deployment()
    {
        const NBCore::ServerAddress server(QStringLiteral("http://hs.test:8008"));
        WorkspaceProbe::setSignedSession(
            workspace, Nembra::LoginSession{NBCore::AccountSession(server, server, QStringLiteral("t"), QStringLiteral("@me:hs.test")), std::nullopt});
        WorkspaceProbe::setProfile(workspace, NBCore::Profile{.name = QStringLiteral("Me"), .permissionLevel = 1,
                                                              .accessibleTeams = std::nullopt});
        NBCore::MatrixState matrix;
        // Gives each room seven members, the user among them. A room passed std::nullopt has no
        // name of its own. The matrix is filled by reference, so its size can be used as a loop
        // limit below.
        const auto join = [&](const QString& id, const std::optional<QString>& name) {
            NBCore::ChatRoom chat(id, name);
            for (int m = 0; m < 6; ++m)
                chat.members.insert(QStringLiteral("@u%1:hs.test").arg(m), QStringLiteral("成员 %1").arg(m));
            chat.members.insert(QStringLiteral("@me:hs.test"), QStringLiteral("我"));
            matrix.rooms.insert(id, chat);
        };
        QList<JSONObject> teams;
        for (int i = 0; i < 100; ++i) {
            const QString name = QStringLiteral("team-%1").arg(i);
            // Each team brings two rooms, one with its leader and one for the group. The user is
            // admin of the teams with odd numbers only, so the access rules meet both cases.
            teams.append(JSONObject{{QStringLiteral("name"), name},
                                    {QStringLiteral("teamName"), QStringLiteral("团队 %1").arg(i)},
                                    {QStringLiteral("leaderDMRoomID"), room("lead", i)},
                                    {QStringLiteral("teamRoomID"), room("group", i)},
                                    {QStringLiteral("leaderName"), QStringLiteral("leader-%1").arg(i)},
                                    {QStringLiteral("admin"), JSONObject{{QStringLiteral("matrixUserId"),
                                                                          i % 2 ? QStringLiteral("@me:hs.test") : QStringLiteral("@x:hs.test")}}}});
            join(room("lead", i), std::nullopt);
            join(room("group", i), std::nullopt);
        }
        QList<JSONObject> managers;
        for (int i = 0; i < 30; ++i) {
            const QString user = QStringLiteral("@manager%1:hs.test").arg(i);
            managers.append(JSONObject{{QStringLiteral("name"), QStringLiteral("manager-%1").arg(i)},
                                       {QStringLiteral("roomID"), room("manager", i)},
                                       {QStringLiteral("matrixUserID"), user}});
            // A manager also has two rooms: the one named in the record and this one, known only
            // through the user's direct rooms.
            matrix.directRooms.insert(user, {room("direct", i)});
            join(room("manager", i), std::nullopt);
            join(room("direct", i), std::nullopt);
        }
        QList<JSONObject> tasks;
        for (int i = 0; i < 300; ++i) {
            tasks.append(JSONObject{{QStringLiteral("task_id"), QString::number(i)},
                                    {QStringLiteral("title"), QStringLiteral("任务 %1").arg(i)},
                                    {QStringLiteral("room_id"), room("task", i)}});
            join(room("task", i), QStringLiteral("任务房间 %1").arg(i));
        }
        // The teams, managers and tasks have joined 200 + 60 + 300 = 560 rooms by now, so this
        // adds other rooms 0 to 439. The benchmarks below pick theirs from that range; a larger
        // directory above would shrink it. Every third one has no name.
        for (int i = 0; matrix.rooms.size() < 1000; ++i)
            join(room("other", i), i % 3 ? std::optional(QStringLiteral("讨论 %1").arg(i)) : std::nullopt);
        workspace.setMatrix(matrix);
        WorkspaceProbe::setTeams(workspace, teams);
        WorkspaceProbe::setManagers(workspace, managers);
        WorkspaceProbe::setTasks(workspace, tasks);
        int i = 0;
        for (const QString& id : matrix.rooms.keys()) {
            Nembra::RoomFeed feed;
            // Spreads the activity over 0 to 96, so ten or eleven rooms share each value and the
            // order has ties to settle.
            feed.lastActivity = double(i++ % 97);
            feeds.insert(id, feed);
        }
        WorkspaceProbe::setFeeds(workspace, feeds);
    }

    Application application;
    Nembra::Workspace workspace{false};
    // The benchmarks edit this table and hand it over whole, so it must keep an entry for every
    // room and not just for the changed one.
    QHash<QString, Nembra::RoomFeed> feeds;
};

Deployment& deployment()
{
    // Built on the first call, outside the timed loops, since each benchmark fetches it before its
    // loop starts.
    static Deployment instance;
    return instance;
}

// One room gets newer activity; the next read rebuilds and re-sorts the list.
void RebuildAfterOneChange(benchmark::State& state)
{
    Deployment& d = deployment();
    const QString busy = room("other", 7);
    // Starts above the 96 that the setup gives at most, so the busy room is ahead of all rooms
    // left untouched.
    double now = 1000;
    for (auto _ : state) {
        d.feeds[busy].lastActivity = ++now;
        WorkspaceProbe::setFeeds(d.workspace, d.feeds);
        // Belongs in the timed part: without this read the change would be stored but the list not
        // rebuilt.
        benchmark::DoNotOptimize(d.workspace.conversations().size());
    }
    state.counters["conversations"] = double(d.workspace.conversations().size());
}
BENCHMARK(RebuildAfterOneChange)->Unit(benchmark::kMillisecond);

// The same change as a room-list view sees it: the rebuild and the keyed row changes of its model.
void ListModelAfterOneChange(benchmark::State& state)
{
    Deployment& d = deployment();
    Nembra::ConversationListModel model(&d.workspace);
    // Each round a room from deep in the list gets the newest message and moves to the top.
    QStringList busy;
    // Uses other rooms 20 to 219 in turn, so a room comes up again only after 200 rounds. With a
    // single room, it would already be at the top from the second round on.
    for (int i = 0; i < 200; ++i)
        busy.append(room("other", 20 + i));
    double now = 1'000'000;
    qsizetype round = 0;
    for (auto _ : state) {
        d.feeds[busy.at(round++ % busy.size())].lastActivity = ++now;
        WorkspaceProbe::setFeeds(d.workspace, d.feeds);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK(ListModelAfterOneChange)->Unit(benchmark::kMillisecond);

// A change of the directory also rebuilds the lookups of the access rules.
void RebuildAfterADirectoryChange(benchmark::State& state)
{
    Deployment& d = deployment();
    QList<JSONObject> teams = d.workspace.teams();
    int round = 0;
    for (auto _ : state) {
        // The running number makes the name differ from that of the round before, so each round
        // hands over a real change.
        teams[0].insert(QStringLiteral("teamName"), QStringLiteral("改名 %1").arg(++round));
        WorkspaceProbe::setTeams(d.workspace, teams);
        benchmark::DoNotOptimize(d.workspace.conversations().size());
    }
}
BENCHMARK(RebuildAfterADirectoryChange)->Unit(benchmark::kMillisecond);

// A view that reads the list and the rules a thousand times between two changes.
void ThousandReads(benchmark::State& state)
{
    Deployment& d = deployment();
    // Team 3 has an odd number, so the user is its admin and canPost is asked about a room the
    // user's own team owns.
    const QString lead = room("lead", 3);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(d.workspace.conversations().size());
            benchmark::DoNotOptimize(d.workspace.canPost(lead));
        }
    }
}
// One iteration is a thousand pairs of reads, so the figure in microseconds is also the
// nanoseconds for one pair: 50 µs means 50 ns for a read of the list and a check of the rule.
BENCHMARK(ThousandReads)->Unit(benchmark::kMicrosecond);

} // namespace
