/*
 * Builds the JSON text of an initial Matrix sync reply as large as the caller asks. initialSync
 * makes one object per room through joinedRoom, which makes its messages through textMessage, and
 * only the finished tree is serialized to bytes. Nothing here reads a clock or random numbers and
 * no state is kept between calls, so the same two counts describe the same reply in each run.
 * Event IDs carry the room's number, which keeps them distinct between rooms.
 */
#pragma once

// Synthetic Matrix sync replies shaped like a deployment's rooms, shared by the benchmarks.
#include "NBCore/JSON/JSONValue.h"

#include <QByteArray>
#include <QString>

namespace NBBench {

using NBCore::JSONArray;
using NBCore::JSONObject;
using NBCore::JSONValue;

// `timestamp` is in milliseconds since the epoch; a double holds whole numbers of this size
// exactly.
inline JSONObject textMessage(const QString& id, const QString& sender, double timestamp, const QString& body)
{
    return JSONObject{{"type", "m.room.message"},
                      {"event_id", id},
                      {"sender", sender},
                      {"origin_server_ts", timestamp},
                      {"unsigned", JSONObject{{"age", 1234}}},
                      {"content", JSONObject{{"msgtype", "m.text"}, {"body", body}}}};
}

// A room of `eventsPerRoom` events: members and a name in the state, then messages with a few edits and
// receipts, as an agent's team room looks.
inline JSONObject joinedRoom(int room, int eventsPerRoom)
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
    // The state counts toward the total: with 8 members and the name, 100 events leave 91
    // messages. A total of 9 or less gives an empty timeline.
    const int messages = eventsPerRoom - int(state.size());
    for (int i = 0; i < messages; ++i) {
        const QString id = QStringLiteral("$e%1_%2").arg(room).arg(i);
        const QString sender = QStringLiteral("@user%1:example.org").arg(i % 8);
        const double time = 1700000000000.0 + i * 1000;
        // Every tenth message is an edit of the one just before it, which is a plain message
        // because its index ends in 8. The edit takes that message's sender too, as a Matrix edit
        // counts only from the original's author: message 9 replaces message 8, both from user 0.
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

// An initial sync reply of `rooms` such rooms.
inline QByteArray initialSync(int rooms, int eventsPerRoom)
{
    // With no rooms the reply keeps its shape, with an empty join object.
    JSONObject join;
    for (int room = 0; room < rooms; ++room)
        join.insert(QStringLiteral("!room%1:example.org").arg(room), joinedRoom(room, eventsPerRoom));
    return JSONValue(JSONObject{{"next_batch", "s1"}, {"rooms", JSONObject{{"join", join}}}}).serialize();
}

} // namespace NBBench
