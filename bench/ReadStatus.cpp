// Labelling the user's messages in a room of 10,000 messages: 2,000 of them the user's, each expecting
// 20 readers (10 agents, 10 people), over 10,000 session receipts (five agents each) of the agents and the people's read
// positions. Budget: all 2,000 labels in at most 20 ms.
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/ReadStatusView/ReadLabel.h"

#include <benchmark/benchmark.h>

namespace {

using NBCore::JSONArray;
using NBCore::JSONObject;
using NBCore::MatrixEvent;

// Times Nembra::readLabel over a room that is built once, before the clock starts. Room makes a
// list of events, ingests them into a chat room, builds the feed from that room and picks the
// user's messages back out of the feed, so each step needs the one before it. labelOwnMessages
// then only reads this state and labels the whole set in every iteration, so a reported time is
// for all the labels together.
const QString me = QStringLiteral("@me:hs");

QString agent(int i) { return QStringLiteral("@agent%1:hs").arg(i); }
QString person(int i) { return QStringLiteral("@person%1:hs").arg(i); }

struct Room {
    NBCore::ChatRoom room{QStringLiteral("!busy:hs")};
    QSet<QString> agents;
    QSet<QString> humans;
    Nembra::ReadPositions positions;
    QList<NBCore::ChatMessage> own;
    Nembra::RoomFeed feed;

    Room()
    {
        JSONArray members;
        for (int i = 0; i < 10; ++i) {
            agents.insert(agent(i));
            humans.insert(person(i));
            members.append(JSONObject{{"user_id", agent(i)}, {"display_name", agent(i)}, {"kind", "agent"}});
            members.append(JSONObject{{"user_id", person(i)}, {"display_name", person(i)}, {"kind", "human"}});
        }
        const JSONObject audience{{"version", 1}, {"members", members}};
        QList<MatrixEvent> events;
        double time = 1700000000000.0;
        // Advances the shared clock by one second before each event, so list order and time order
        // agree; the first event is stamped 1700000001000.
        const auto add = [&](const QString& id, const QString& sender, const QString& type, JSONObject content) {
            events.append(MatrixEvent({.event_id = id, .sender = sender, .type = type, .origin_server_ts = time += 1000,
                                       .state_key = std::nullopt, .redacts = std::nullopt, .content = std::move(content)}));
        };
        // Keeps message order for the receipt loop below, where entry k gets agents k to k + 4
        // modulo 10. For k = 7 these are 7, 8, 9, 0 and 1, of which 8 and 0 report read and the
        // other three received.
        QStringList ownIDs;
        for (int i = 0; i < 10000; ++i) {
            const QString id = QStringLiteral("$m%1").arg(i);
            const bool mine = i % 5 == 0;
            JSONObject content{{"msgtype", "m.text"}, {"body", QStringLiteral("message %1").arg(i)}};
            if (mine) {
                content.insert("dez.udizir.read_audience", audience);
                ownIDs.append(id);
            }
            add(id, mine ? me : person(i % 10), QStringLiteral("m.room.message"), content);
        }
        // Five agents' receipts for each of the user's messages.
        for (qsizetype k = 0; k < ownIDs.size(); ++k)
            for (int a = 0; a < 5; ++a)
                add(QStringLiteral("$r%1-%2").arg(k).arg(a), agent(int(k + a) % 10),
                    QStringLiteral("dez.udizir.session_receipt"),
                    JSONObject{{"version", 1}, {"status", a % 2 ? "read" : "received"},
                               {"m.relates_to", JSONObject{{"rel_type", "dez.udizir.session_receipt"},
                                                           {"event_id", ownIDs.at(k)}}}});
        Nembra::ingestMac(room, events);
        // The positions run from $m9000 to $m9450 in steps of 50, all multiples of 5 and so
        // messages of the user. They carry the stamp of the last event, so this must come after
        // every call of add.
        for (int i = 0; i < 10; ++i)
            positions.merge(Nembra::ReaderKey{person(i), std::nullopt},
                            Nembra::ReadPosition{QStringLiteral("$m%1").arg(9000 + i * 50), time});
        feed = Nembra::RoomFeed(room, agents);
        for (const NBCore::ChatMessage& message : feed.messages)
            if (message.sender() == me)
                own.append(message);
    }
};

void labelOwnMessages(benchmark::State& state)
{
    const Room busy;
    qsizetype read = 0;
    for (auto _ : state) {
        for (const NBCore::ChatMessage& message : busy.own) {
            const Nembra::ReadLabel label =
                Nembra::readLabel(busy.feed, busy.room, message, busy.positions, busy.agents, busy.humans, false);
            // Sums over all iterations, which is why the readers counter divides by their number
            // to give the readers of one pass.
            read += label.readers.size();
        }
        benchmark::DoNotOptimize(read);
    }
    state.counters["messages"] = double(busy.own.size());
    state.counters["readers"] = double(read) / double(state.iterations());
}

} // namespace

BENCHMARK(labelOwnMessages)->Unit(benchmark::kMillisecond)->MinTime(1.0);
