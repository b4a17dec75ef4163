// The context gauge in a large room: 5,000 members, 60 of them among 1,000 agents the workspace knows.

#include "Nembra/ContextMeter/ContextControl.h"
#include "Nembra/ContextMeter/ContextMeter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Builds a room of 5,061 members (the user, 5,000 ordinary members and 60 agents) once per
// benchmark, outside the timed loops.
struct LargeRoom {
    NBCore::ChatRoom room{QStringLiteral("!large:hs")};
    QSet<QString> agents;
    QString user = QStringLiteral("@alice:hs");

    LargeRoom()
    {
        room.members.insert(user, QStringLiteral("Alice"));
        for (int i = 0; i < 5'000; ++i)
            room.members.insert(QStringLiteral("@member%1:hs").arg(i), QStringLiteral("成员 %1").arg(i));
        for (int i = 0; i < 1'000; ++i) {
            const QString agent = QStringLiteral("@agent%1:hs").arg(i);
            agents.insert(agent);
            // Only the first 60 agents join, so 940 ids in the set match no member. With `i % 50`,
            // agents 50 to 59 share the display names of agents 0 to 9, so a name does not
            // identify an agent.
            if (i < 60)
                room.members.insert(agent, QStringLiteral("助手 %1").arg(i % 50));
        }
    }
};

void BM_CoveredAgentsAndIdentity(benchmark::State& state)
{
    const LargeRoom large;
    for (auto _ : state) {
        const std::optional<QStringList> ids = Nembra::ContextMeter::covered(large.room, large.user, large.agents);
        benchmark::DoNotOptimize(Nembra::ContextMeter::identity(QStringLiteral("account"), large.room.id(), *ids));
    }
}
BENCHMARK(BM_CoveredAgentsAndIdentity)->Unit(benchmark::kMillisecond);

// One usage reply for an agent in the middle of the order: the order holds, so the panel's model
// announces one changed row.
void BM_ApplyOneUsageReply(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    // Qt keeps references to `argc` and `argv`, so both are locals that outlive the application.
    QCoreApplication application(argc, argv);
    const LargeRoom large;
    const QStringList ids = *Nembra::ContextMeter::covered(large.room, large.user, large.agents);
    NBCore::APIClient api;
    const NBCore::AccountSession session(NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:9")),
                                         NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t"), large.user);
    Nembra::ContextControl control(api, session, large.room, ids, false, Nembra::Clock::system(),
                                   Nembra::ContextControl::Phase::Inactive);
    // Gives each agent a distinct usage, 1,000 tokens from its neighbour: the first gets 1,000 of
    // 100,000, the sixtieth 60,000.
    for (qsizetype i = 0; i < ids.size(); ++i)
        control.receive(ids[i], std::nullopt, NBCore::ChatContextUsage{QStringLiteral("ready"), 1'000 * (i + 1), 100'000, false});
    // Needs at least 31 covered agents.
    const QString middle = control.ordered().at(30);
    qint64 used = control.values().value(middle).used_tokens.value_or(0);
    qint64 changedRows = 0;
    // Connected after the fill above, so only replies from the timed loop are counted. Both ends
    // of the range are inclusive, hence the + 1: first 30 and last 30 is one row.
    QObject::connect(control.rows(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
        changedRows += last.row() - first.row() + 1;
    });
    bool up = true;
    for (auto _ : state) {
        // Moves by one token either way, which keeps the agent's place in the order.
        used += up ? 1 : -1;
        // Alternating the sign keeps `used` between its start and one above, however many
        // iterations run, while each reply still differs from the last.
        up = !up;
        control.receive(middle, std::nullopt, NBCore::ChatContextUsage{QStringLiteral("ready"), used, 100'000, false});
        benchmark::DoNotOptimize(control.hint());
    }
    state.counters["changed rows per reply"] = double(changedRows) / double(state.iterations());
}
BENCHMARK(BM_ApplyOneUsageReply)->Unit(benchmark::kMillisecond);

} // namespace
