/*
 * Builds a reproducible event list from one random generator. Each turn of the main loop draws a
 * roll that selects a kind of event, and add() stamps that event with the next id and time and
 * appends it. Edits, threads and receipts refer back to earlier messages through messageIndex,
 * while run messages, status notices and controls meet through a small shared pool of run numbers.
 * Since all draws come from the same generator, adding, removing or reordering one changes the
 * events that follow.
 */
#pragma once

// A generated busy room of people and agents for feed tests and benchmarks: plain messages, agent runs with
// tool steps, previews, answers and run reports, edits, redactions, steers and session receipts.
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/MatrixEvent.h"

#include <QList>
#include <QSet>
#include <QString>

#include <random>

namespace NBTest {

struct GeneratedRoom {
    static inline const QString roomID = QStringLiteral("!busy:hs");
    // Must match the ids that the agent lambda in events() builds for 0 to 3.
    static QSet<QString> agents() { return {"@agent0:hs", "@agent1:hs", "@agent2:hs", "@agent3:hs"}; }

    // About `size` events; `seed` decides everything.
    static QList<NBCore::MatrixEvent> events(int size, unsigned seed)
    {
        using NBCore::JSONArray;
        using NBCore::JSONObject;
        using NBCore::JSONValue;
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. A plain remainder is used because the standard fixes the output of
        // mt19937 but not that of its distributions, which may differ between libraries. n must
        // not be 0, hence the isEmpty() checks before picking from a list.
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const QStringList humans{"@alice:hs", "@bob:hs", "@carol:hs"};
        QList<NBCore::MatrixEvent> events;
        events.reserve(size);
        // Filled only by the plain message and agent run branches. Status notices and stop
        // messages are not entered, so threads, edits and receipts never point at them; a
        // redaction picks from all events instead.
        QList<int> messageIndex; // positions of room messages that are no edits
        double time = 1700000000000.0;
        int serial = 0;
        // Time never runs backwards: it stays the same in one case of four and otherwise grows by
        // 1 to 3000. Ids are padded to six digits, so $e000042 sorts before $e000100 as text too.
        // The returned reference points into the list and should be used before the next append.
        const auto add = [&](const QString& sender, const QString& type, JSONObject content) -> NBCore::MatrixEvent& {
            // Some events share a time, so that the id decides their order.
            time += pick(4) == 0 ? 0 : 1 + pick(3000);
            events.append(NBCore::MatrixEvent({
                .event_id = QStringLiteral("$e%1").arg(serial++, 6, 10, QLatin1Char('0')),
                .sender = sender,
                .type = type,
                .origin_server_ts = time,
                .state_key = std::nullopt,
                .redacts = std::nullopt,
                .content = std::move(content),
            }));
            return events.last();
        };
        const auto agent = [&](int i) { return QStringLiteral("@agent%1:hs").arg(i); };
        // Few runs for many events, so that several events fall on the same run: 1000 events share
        // 20 runs. The minimum of 1 keeps pick(runs) valid for sizes below 50.
        const int runs = std::max(1, size / 50);
        // A turn adds one event or none, so the list ends at exactly `size` events when that is
        // positive.
        while (events.size() < size) {
            // Of 100 rolls, 50 give plain messages, 20 run messages, 10 edits, 5 redactions, 8
            // status notices, 1 a stop or steer and 6 receipts. While no message exists yet, an
            // edit roll falls through to a later branch, and a receipt roll adds nothing.
            const int roll = pick(100);
            if (roll < 50) {
                const bool human = pick(3) != 0;
                JSONObject content{{"msgtype", "m.text"}, {"body", QStringLiteral("message %1").arg(serial)}};
                if (pick(10) == 0)
                    content.insert("m.mentions", JSONObject{{"user_ids", JSONArray{JSONValue(humans.at(pick(3)))}}});
                if (pick(12) == 0 && !messageIndex.isEmpty())
                    content.insert("m.relates_to",
                                   JSONObject{{"rel_type", "m.thread"},
                                              {"event_id", *events.at(messageIndex.at(pick(messageIndex.size()))).event_id()}});
                add(human ? humans.at(pick(3)) : agent(pick(4)), "m.room.message", content);
                messageIndex.append(events.size() - 1);
            } else if (roll < 70) {
                // A message of an agent run: steps, a preview or the answer.
                const int run = pick(runs);
                // Runs 0, 9, 18 and so on carry the prefix. The status branch builds the id by the
                // same rule, so its notices name the same run as these messages.
                const QString runID = (run % 9 == 0 ? QStringLiteral("qwenpaw:r%1") : QStringLiteral("r%1")).arg(run);
                JSONArray blocks;
                const int kind = pick(4);
                for (int b = 0; b < 10; ++b) {
                    // Only 12 call ids exist per run and each block draws its own, so ids repeat
                    // within a message and across messages of the run. A result may come before
                    // its call or have none.
                    const QString call = QStringLiteral("c%1_%2").arg(run).arg(pick(12));
                    blocks.append(JSONObject{
                        {"type", b % 2 ? "tool_result" : "tool_call"},
                        {"tool_call_id", call},
                        {"tool_name", pick(2) ? "bash" : "read_file"},
                        {"status", pick(3) ? "completed" : "running"},
                        {"started_at", time},
                        {"finished_at", time + 5 + pick(500)},
                        {"arguments", JSONObject{{"command", QStringLiteral("make %1").arg(b)}}},
                    });
                }
                if (pick(8) == 0)
                    blocks.append(JSONObject{{"type", "end"}, {"kind", pick(2) ? "completed" : "cancelled"}});
                JSONObject content{{"msgtype", "m.text"},
                                   {"body", QStringLiteral("answer %1").arg(serial)},
                                   {"dir.iruzud.run", JSONObject{{"version", 1}, {"run_id", runID}, {"blocks", blocks}}}};
                // The kinds exclude one another: 0 is progress only, 1 a preview, 2 carries a
                // reply transaction, and 3 stays unmarked.
                if (kind == 0)
                    content.insert("dir.iruzud.progress_only", true);
                if (kind == 1) {
                    content.insert("dir.iruzud.answer_preview", true);
                    content.insert("dir.iruzud.streaming", true);
                    content.insert("dir.iruzud.answer_segment", pick(2) == 0);
                }
                if (kind == 2)
                    content.insert("dir.iruzud.reply_txn", QStringLiteral("task-reply:%1").arg(run));
                // The agent follows from the run number, here and in the status and control
                // branches, so a run keeps one agent: run 9 belongs to @agent1:hs.
                add(agent(run % 4), "m.room.message", content);
                messageIndex.append(events.size() - 1);
            } else if (roll < 80 && !messageIndex.isEmpty()) {
                // An edit, mostly by the author.
                const NBCore::MatrixEvent& target = events.at(messageIndex.at(pick(messageIndex.size())));
                // Starts from a copy of the original content, so run blocks and preview flags
                // survive the edit and only the body changes. One edit in five also drops the
                // thread relation, if there is one.
                JSONObject newContent = target.content();
                newContent.insert("body", QStringLiteral("edited %1").arg(serial));
                if (pick(5) == 0)
                    newContent.remove(u"m.relates_to");
                // About one edit in 15 names an event that is not in the list, such as $missing42.
                const QString replaced = pick(15) == 0 ? QStringLiteral("$missing%1").arg(serial) : *target.event_id();
                add(pick(10) == 0 ? humans.at(0) : *target.sender(), "m.room.message",
                    JSONObject{{"msgtype", "m.text"},
                               {"body", "* edited"},
                               {"m.new_content", newContent},
                               {"m.relates_to", JSONObject{{"rel_type", "m.replace"}, {"event_id", replaced}}}});
            } else if (roll < 85 && !events.isEmpty()) {
                const QString target = *events.at(pick(events.size())).event_id();
                NBCore::MatrixEvent& redaction = add(humans.at(pick(3)), "m.room.redaction", {});
                // Matrix room versions differ in where a redaction names its target, at the top
                // level or inside the content, so both forms are produced.
                if (pick(2))
                    redaction.edit().redacts = target;
                else
                    redaction.edit().content.insert("redacts", target);
            } else if (roll < 93) {
                const int run = pick(runs);
                const QString runID = (run % 9 == 0 ? QStringLiteral("qwenpaw:r%1") : QStringLiteral("r%1")).arg(run);
                // "running" is listed twice to double its odds. The pick(8) below must match the
                // length of this array.
                static const char* const statuses[] = {"running", "running", "stopping", "stopped", "completed",
                                                       "failed", "unavailable", "paused"};
                JSONObject execution{{"status", statuses[pick(8)]},
                                     {"run_id", runID},
                                     {"capabilities", JSONArray{"stop", "steer", "group_stop", "group_steer"}},
                                     {"message_run_id", QStringLiteral("m%1").arg(run)},
                                     {"controllers", JSONArray{"@alice:hs"}}};
                // The linked message is any earlier indexed one, not necessarily from the same run
                // or agent.
                if (pick(3) == 0 && !messageIndex.isEmpty())
                    execution.insert("message_id", *events.at(messageIndex.at(pick(messageIndex.size()))).event_id());
                JSONObject content{{"msgtype", "m.notice"}, {"body", "status"}, {"dez.udizir.execution", execution}};
                if (pick(6) == 0)
                    content.insert("dir.iruzud.run_id", runID);
                add(agent(run % 4), "m.room.message", content);
            } else if (roll < 94 && pick(2) == 0) {
                // Controls name the run without the prefix, so run 9 is "r9" here but "qwenpaw:r9"
                // in its messages. The sender is the one listed under controllers in the status
                // notices.
                const int run = pick(runs);
                add("@alice:hs", "m.room.message",
                    JSONObject{{"msgtype", "m.text"},
                               {"body", "stop"},
                               {"dez.udizir.control", JSONObject{{"action", "stop"},
                                                                 {"agent_id", agent(run % 4)},
                                                                 {"run_id", QStringLiteral("r%1").arg(run)}}}});
            } else if (roll < 94) {
                const int run = pick(runs);
                add("@alice:hs", "dez.udizir.group_control",
                    JSONObject{{"action", "steer"},
                               {"version", 1},
                               {"body", "also this"},
                               {"targets", JSONArray{JSONObject{{"agent_id", agent(run % 4)},
                                                                {"run_id", QStringLiteral("r%1").arg(run)}}}}});
            } else if (!messageIndex.isEmpty()) {
                // Target, sender and status are drawn independently, so a message can collect
                // repeated receipts, one from its own author, or "received" after "read".
                const QString target = *events.at(messageIndex.at(pick(messageIndex.size()))).event_id();
                add(pick(2) ? agent(pick(4)) : humans.at(pick(3)), "dez.udizir.session_receipt",
                    JSONObject{{"version", 1},
                               {"status", pick(2) ? "read" : "received"},
                               {"m.relates_to", JSONObject{{"rel_type", "dez.udizir.session_receipt"},
                                                           {"event_id", target}}}});
            }
        }
        return events;
    }
};

} // namespace NBTest
