// The inbox of a large account: 200 rooms of 500 messages, with 300 pending decisions and notices. A
// sync that touches one room computes that room's entries again and no other; a cold start computes all.
#include "bench/Support/BenchApplication.h"
#include "Nembra/Inbox/InboxTray.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

using NBCore::JSONObject;

// Measures how long the inbox tray takes to bring its entries up to date. Both benchmarks work on
// one shared account, whose constructor fills the Matrix state, rebuilds each room and hands the
// tray its conversations. An iteration prepares its change with the clock stopped, then times
// flush() together with the pending count read after it. The order matters: the Matrix state is
// edited first, then the room is rebuilt, then the tray is flushed. Messages added by one
// benchmark stay in the account for whatever runs next.
constexpr int rooms = 200;
constexpr int messages = 500;
const QString me = QStringLiteral("@me:hs.test");
const QString agent = QStringLiteral("@agent:hs.test");

QString roomID(int i)
{
    return QStringLiteral("!room%1:hs.test").arg(i);
}

// The parity of n picks the sender: odd numbers are the agent's, even ones another member's. So
// number 401, which carries the approval, comes from the agent, and number 450, which carries the
// mention, does not.
NBCore::MatrixEvent message(int room, int n, double ts, JSONObject extra = {})
{
    JSONObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                       {QStringLiteral("body"), QStringLiteral("消息 %1").arg(n)}};
    for (const auto& [key, value] : extra)
        content.insert(key, value);
    return NBCore::MatrixEvent({.event_id = QStringLiteral("$r%1-%2").arg(room).arg(n),
                                .sender = n % 2 ? agent : QStringLiteral("@bob:hs.test"),
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = ts,
                                .content = content});
}

using Application = NBBench::BenchApplication<>;

struct Account {
    Account()
    {
        const NBCore::ServerAddress server(QStringLiteral("http://hs.test:8008"));
        Nembra::WorkspaceProbe::setSignedSession(workspace, Nembra::LoginSession{NBCore::AccountSession(server, server, QStringLiteral("t"), me), std::nullopt});
        Nembra::WorkspaceProbe::setWorkers(workspace, {JSONObject{{QStringLiteral("matrixUserID"), agent}}});
        const JSONObject mention{{QStringLiteral("m.mentions"), JSONObject{{QStringLiteral("user_ids"), NBCore::JSONArray{me}}}}};
        for (int r = 0; r < rooms; ++r) {
            NBCore::ChatRoom chat(roomID(r), QStringLiteral("房间 %1").arg(r));
            chat.members.insert(me, QStringLiteral("我"));
            chat.members.insert(agent, QStringLiteral("助手"));
            QList<NBCore::MatrixEvent> events;
            for (int n = 0; n < messages; ++n) {
                JSONObject extra;
                // Rooms 0 to 149 get one approval and one mention each, 300 items in all; the
                // other 50 rooms hold plain messages only.
                if (r < 150 && n == 401) {
                    extra.insert(QStringLiteral("dir.iruzud.approval"),
                                 JSONObject{{QStringLiteral("version"), 1}, {QStringLiteral("status"), QStringLiteral("pending")},
                                            {QStringLiteral("runtime"), QStringLiteral("codex")},
                                            {QStringLiteral("request_id"), QStringLiteral("R%1").arg(r)},
                                            {QStringLiteral("context_id"), QStringLiteral("C")},
                                            {QStringLiteral("tool_name"), QStringLiteral("shell")}});
                } else if (r < 150 && n == 450) {
                    extra = mention;
                }
                events.append(message(r, n, 1'000'000 + n * 1000.0, extra));
            }
            chat.ingest(events);
            workspace.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(chat.id(), chat); });
            Nembra::Conversation entry;
            entry.id = chat.id();
            entry.title = QStringLiteral("房间 %1").arg(r);
            listed.append(entry);
        }
        // Runs as a second pass, once all rooms are in the Matrix state and before the tray is
        // given its list.
        for (int r = 0; r < rooms; ++r)
            workspace.rebuild(roomID(r));
        tray.setRooms(listed);
    }

    // Members are made in this order and destroyed in reverse. The application must come before
    // the objects that run under it, and the workspace before the tray, which is given its
    // address. The constructor's body runs after all four exist.
    Application application;
    Nembra::Workspace workspace{false};
    Nembra::InboxTray tray{&workspace, true};
    QList<Nembra::Conversation> listed;
};

// The first call builds the account, ahead of the caller's timed loop, so its 100,000 messages are
// not part of the figure.
Account& account()
{
    static Account instance;
    return instance;
}

void BM_InboxAfterOneRoomSync(benchmark::State& state)
{
    Account& a = account();
    a.tray.setRooms(a.listed);
    // Brings the tray up to date before timing. Without this the first iteration would also pay
    // for the other 199 rooms.
    a.tray.flush();
    int n = messages;
    quint64 evaluations = 0;
    quint64 computations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Room 7 is one of the 150 with an approval and a mention. The first message added is
        // number 500, stamped 1,500,000, just after the last one built at 1,499,000.
        const NBCore::MatrixEvent added = message(7, n, 1'000'000 + n * 1000.0);
        ++n;
        a.workspace.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[roomID(7)].ingest({added}); });
        a.workspace.rebuild(roomID(7));
        // Both counters are read after the rebuild, so work done by the rebuild itself is left out
        // of the differences taken below.
        const quint64 before = a.workspace.statusEvaluations();
        const quint64 computedBefore = a.workspace.inboxComputations();
        state.ResumeTiming();
        a.tray.flush();
        benchmark::DoNotOptimize(a.tray.pendingCount());
        evaluations += a.workspace.statusEvaluations() - before;
        computations += a.workspace.inboxComputations() - computedBefore;
    }
    // One room's entries were computed again: its one request, once.
    state.counters["statusEvaluations"] = benchmark::Counter(double(evaluations), benchmark::Counter::kAvgIterations);
    // The sum is divided by the number of iterations: 100 iterations that compute one room each
    // are reported as 1.
    state.counters["roomsComputed"] = benchmark::Counter(double(computations), benchmark::Counter::kAvgIterations);
    state.counters["pending"] = a.tray.pendingCount();
}
BENCHMARK(BM_InboxAfterOneRoomSync)->Unit(benchmark::kMillisecond);

void BM_InboxColdBuild(benchmark::State& state)
{
    Account& a = account();
    for (auto _ : state) {
        state.PauseTiming();
        // Every feed made afresh: nothing of the previous entries stands.
        for (int r = 0; r < rooms; ++r)
            a.workspace.rebuild(roomID(r));
        a.tray.setRooms(a.listed);
        state.ResumeTiming();
        a.tray.flush();
        benchmark::DoNotOptimize(a.tray.pendingCount());
    }
    state.counters["pending"] = a.tray.pendingCount();
    state.counters["entries"] = double(a.tray.entries().size());
}
// The count is fixed because the library would otherwise choose it from the timed part alone, and
// every iteration also does 200 rebuilds with the clock stopped.
BENCHMARK(BM_InboxColdBuild)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
