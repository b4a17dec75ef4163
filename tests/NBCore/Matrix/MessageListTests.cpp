/*
 * Checks how a room turns raw events into the list of messages it shows: edits are folded into
 * their roots, redacted messages disappear, and messages of a stopped run are marked or left out.
 * A shared set of events and its expected list serve as the base, which has to come out the same
 * in whatever order or grouping the events arrive. Later tests add events to a room that already
 * has messages and compare it with a second room built from the same events at once. The last one
 * checks that messages untouched by a change keep sharing their data.
 */
#include "NBCore/Matrix/ChatRoom.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace NBCore;
using NBTest::event;
using NBTest::ids;
using NBTest::jsonObject;

namespace {

// The run id of $a5 in the events below, codex:message:!room:x:r, contains this room id. Changing
// one without the other would break the match with run r.
const QString roomID = QStringLiteral("!room:x");

// A room's worth of events that exercises every rule of the message list.
QList<MatrixEvent> fixtureEvents()
{
    // The order is that of arrival in the first test. It is not sorted by time: the stop report
    // $s1 precedes the messages of its run, while $s2 follows the message it names.
    const char* texts[] = {
        // A reply whose fallback is stripped, edited three times; the two edits at 300 tie and the greater id wins.
        R"({"type": "m.room.message", "event_id": "$m1", "sender": "@a:x", "origin_server_ts": 100, "content":
            {"msgtype": "m.text", "body": "> <@b:x> hi\n\nhello", "m.relates_to": {"m.in_reply_to": {"event_id": "$m0"}}}})",
        R"({"type": "m.room.message", "event_id": "$e1", "sender": "@a:x", "origin_server_ts": 200, "content":
            {"body": "* v2", "m.new_content": {"body": "v2"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$m1"}}})",
        R"({"type": "m.room.message", "event_id": "$e2", "sender": "@a:x", "origin_server_ts": 300, "content":
            {"body": "* v3", "m.new_content": {"body": "v3"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$m1"}}})",
        R"({"type": "m.room.message", "event_id": "$e3", "sender": "@a:x", "origin_server_ts": 300, "content":
            {"body": "* v3b", "m.new_content": {"body": "v3b", "m.relates_to": {"rel_type": "m.thread", "event_id": "$t"}},
             "m.relates_to": {"rel_type": "m.replace", "event_id": "$m1"}}})",
        // Ignored edits: another sender, no new content, an edit that is itself redacted.
        R"({"type": "m.room.message", "event_id": "$f1", "sender": "@b:x", "origin_server_ts": 900, "content":
            {"m.new_content": {"body": "foreign"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$m1"}}})",
        R"({"type": "m.room.message", "event_id": "$f2", "sender": "@a:x", "origin_server_ts": 900, "content":
            {"body": "* no new content", "m.relates_to": {"rel_type": "m.replace", "event_id": "$m1"}}})",
        R"({"type": "m.room.message", "event_id": "$f3", "sender": "@a:x", "origin_server_ts": 900, "content":
            {"m.new_content": {"body": "redacted edit"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$m1"}}})",
        R"({"type": "m.room.redaction", "event_id": "$r3", "sender": "@a:x", "redacts": "$f3", "content": {}})",
        // Redactions at top level and in the content, and a message stripped by the server.
        R"({"type": "m.room.message", "event_id": "$m2", "sender": "@a:x", "origin_server_ts": 110, "content": {"body": "gone"}})",
        R"({"type": "m.room.redaction", "event_id": "$r1", "sender": "@b:x", "redacts": "$m2", "content": {}})",
        R"({"type": "m.room.message", "event_id": "$m3", "sender": "@a:x", "origin_server_ts": 120, "content": {"body": "gone"}})",
        R"({"type": "m.room.redaction", "event_id": "$r2", "sender": "@b:x", "content": {"redacts": "$m3"}})",
        R"({"type": "m.room.message", "event_id": "$m4", "sender": "@a:x", "origin_server_ts": 130, "content": {}})",
        // A steer sent as group control is a message; another action is not.
        R"({"type": "dez.udizir.group_control", "event_id": "$g1", "sender": "@a:x", "origin_server_ts": 140,
            "content": {"action": "steer", "body": "also do this"}})",
        R"({"type": "dez.udizir.group_control", "event_id": "$g2", "sender": "@a:x", "origin_server_ts": 150,
            "content": {"action": "stop", "body": "halt"}})",
        // Run r of @agent stopped at 500.
        R"({"type": "m.room.message", "event_id": "$s1", "sender": "@agent:x", "origin_server_ts": 500, "content":
            {"body": "stopped", "dez.udizir.execution": {"status": "stopped", "run_id": "r"}}})",
        R"({"type": "m.room.message", "event_id": "$a1", "sender": "@agent:x", "origin_server_ts": 400, "content":
            {"body": "working", "dir.iruzud.run": {"version": "1", "run_id": "r", "blocks": []}}})",
        R"({"type": "m.room.message", "event_id": "$a2", "sender": "@agent:x", "origin_server_ts": 600, "content":
            {"body": "streamed late", "dir.iruzud.run_id": "r", "dir.iruzud.streaming": true}})",
        R"({"type": "m.room.message", "event_id": "$a3", "sender": "@agent:x", "origin_server_ts": 610, "content":
            {"body": "preview late", "dir.iruzud.run_id": "r", "dir.iruzud.answer_preview": true}})",
        R"({"type": "m.room.message", "event_id": "$a4", "sender": "@agent:x", "origin_server_ts": 620, "content":
            {"body": "final late", "dir.iruzud.run_id": "r"}})",
        R"({"type": "m.room.message", "event_id": "$a5", "sender": "@agent:x", "origin_server_ts": 630, "content":
            {"body": "alias", "dir.iruzud.run_id": "codex:message:!room:x:r"}})",
        R"({"type": "m.room.message", "event_id": "$o1", "sender": "@other:x", "origin_server_ts": 640, "content":
            {"body": "other agent, same run id", "dir.iruzud.run_id": "r", "dir.iruzud.streaming": true}})",
        // A stop naming @agent2's message $b1 (which carries no run id); edits before the stop count, after do not.
        R"({"type": "m.room.message", "event_id": "$b1", "sender": "@agent2:x", "origin_server_ts": 700, "content": {"body": "b"}})",
        R"({"type": "m.room.message", "event_id": "$b2", "sender": "@agent2:x", "origin_server_ts": 750, "content":
            {"m.new_content": {"body": "b edited"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$b1"}}})",
        R"({"type": "m.room.message", "event_id": "$b3", "sender": "@agent2:x", "origin_server_ts": 850, "content":
            {"m.new_content": {"body": "b after stop"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$b1"}}})",
        R"({"type": "m.room.message", "event_id": "$s2", "sender": "@agent2:x", "origin_server_ts": 800, "content":
            {"body": "stopped", "dez.udizir.execution": {"status": "stopped", "run_id": "q", "message_id": "$b1"}}})",
        // A redacted stop report and one with an empty run id stop nothing.
        R"({"type": "m.room.message", "event_id": "$s3", "sender": "@agent3:x", "origin_server_ts": 100, "content":
            {"body": "stopped", "dez.udizir.execution": {"status": "stopped", "run_id": "w"}}})",
        R"({"type": "m.room.redaction", "event_id": "$r4", "sender": "@agent3:x", "redacts": "$s3", "content": {}})",
        R"({"type": "m.room.message", "event_id": "$s4", "sender": "@agent3:x", "origin_server_ts": 100, "content":
            {"body": "stopped", "dez.udizir.execution": {"status": "stopped", "run_id": ""}}})",
        R"({"type": "m.room.message", "event_id": "$w1", "sender": "@agent3:x", "origin_server_ts": 200, "content":
            {"body": "w", "dir.iruzud.run_id": "w", "dir.iruzud.streaming": true}})",
        R"({"type": "m.room.message", "event_id": "$w2", "sender": "@agent3:x", "origin_server_ts": 200, "content":
            {"body": "empty run", "dir.iruzud.run_id": "", "dir.iruzud.streaming": true}})",
    };
    QList<MatrixEvent> events;
    for (const char* text : texts)
        events.append(event(text));
    return events;
}

// One row of the folded list. latestID and updatedAt belong to the event whose content is shown:
// the winning edit if there is one, otherwise the message itself.
struct Expected {
    QString id;
    QString body;
    QString latestID;
    double updatedAt;
    bool stopped;
};

// Sorted by the root's timestamp, then by id, so $m1 stays at 100 although it shows $e3 from 300.
// Run r stopped at 500: $a2 and $a3 began later and are still streaming or previews, so they are
// left out, while $a1 and the finished $a4 and $a5 are listed as stopped. $o1 has the same run id
// but another sender and is untouched. $b1 shows its edit from 750, not the one at 850, which came
// after the stop at 800.
const QList<Expected> expected = {
    {"$m1", "v3b", "$e3", 300, false}, {"$s4", "stopped", "$s4", 100, false},
    {"$g1", "also do this", "$g1", 140, false}, {"$w1", "w", "$w1", 200, false}, {"$w2", "empty run", "$w2", 200, false},
    {"$a1", "working", "$a1", 400, true}, {"$s1", "stopped", "$s1", 500, false}, {"$a4", "final late", "$a4", 620, true},
    {"$a5", "alias", "$a5", 630, true}, {"$o1", "other agent, same run id", "$o1", 640, false},
    {"$b1", "b edited", "$b2", 750, true}, {"$s2", "stopped", "$s2", 800, false},
};

void expectFixtureList(const QList<ChatMessage>& messages, const std::string& how)
{
    // A difference in size ends this helper, though not the calling test, and so keeps the loop
    // below from reading past the end of the expected rows.
    ASSERT_EQ(messages.size(), expected.size()) << how << ": " << ids(messages).join(',').toStdString();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages.at(i);
        const Expected& e = expected.at(i);
        EXPECT_EQ(m.id(), e.id) << how;
        EXPECT_EQ(m.body(), e.body) << how << " " << e.id.toStdString();
        EXPECT_EQ(m.latestID(), e.latestID) << how << " " << e.id.toStdString();
        EXPECT_EQ(m.updatedAt(), e.updatedAt) << how << " " << e.id.toStdString();
        EXPECT_EQ(m.stopped(), e.stopped) << how << " " << e.id.toStdString();
    }
}

} // namespace

TEST(MessageList, FoldsEditsRedactionsAndStops)
{
    ChatRoom room(roomID);
    room.ingest(fixtureEvents());
    const QList<ChatMessage> messages = room.messages();
    expectFixtureList(messages, "in order");

    const ChatMessage& edited = messages.at(0);
    // An edit moves updatedAt to 300 but not timestamp, which decides the message's place in the
    // list.
    EXPECT_EQ(edited.timestamp(), 100);
    // The merged content carries the root's reply relation, not the edit's own thread relation.
    EXPECT_EQ(edited.replyID(), "$m0");
    EXPECT_FALSE(edited.threadID());
    EXPECT_EQ(edited.content().string(u"body"), "v3b");
    EXPECT_EQ(messages.at(1).sender(), "@agent3:x");
}

// Shuffling lets edits, redactions and stop reports arrive before the events they act on, so the
// room has to remember them until their targets come.
TEST(MessageList, IndependentOfInsertionOrder)
{
    const QList<MatrixEvent> events = fixtureEvents();
    // A fixed seed repeats the same orders from run to run with a given standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        QList<MatrixEvent> shuffled = events;
        std::shuffle(shuffled.begin(), shuffled.end(), random);

        // One ingestion per event takes the room through 31 small changes instead of one large
        // one.
        ChatRoom oneByOne(roomID);
        for (const MatrixEvent& e : shuffled)
            oneByOne.ingest({e});
        expectFixtureList(oneByOne.messages(), "one by one, round " + std::to_string(round));

        // The newer half arrives by sync, the older half as history pages prepended one after the other.
        ChatRoom paged(roomID);
        // With 31 events half is 15: the sync part takes the last 16, the first page the 7 events
        // from index 0 and the second page the 8 from index 7. The subtraction in the second page
        // keeps the odd event from being lost.
        const qsizetype half = shuffled.size() / 2;
        // Each page names the token it was requested from, so the chain has to begin here: p0
        // leads to p1, and p1 to p2.
        paged.previousBatch = QStringLiteral("p0");
        paged.ingest(shuffled.mid(half));
        paged.prepend(shuffled.mid(0, half / 2), QStringLiteral("p1"), QStringLiteral("p0"));
        paged.prepend(shuffled.mid(half / 2, half - half / 2), QStringLiteral("p2"), QStringLiteral("p1"));
        expectFixtureList(paged.messages(), "paged, round " + std::to_string(round));
    }
}

// The relation comes from the root alone, in both directions. $t1 stays in its thread although the
// edit says nothing of it, and $u1 has no relation, so the one inside its edit's new content is
// dropped.
TEST(MessageList, EditWithoutRelationKeepsTheRootsRelation)
{
    ChatRoom room(roomID);
    room.ingest({event(R"({"type": "m.room.message", "event_id": "$t1", "sender": "@a:x", "origin_server_ts": 1,
                     "content": {"body": "in thread", "m.relates_to": {"rel_type": "m.thread", "event_id": "$root"}}})"),
                 NBTest::edit("$t2", "@a:x", 2, "$t1", jsonObject(R"({"body": "edited"})")),
                 event(R"({"type": "m.room.message", "event_id": "$u1", "sender": "@a:x", "origin_server_ts": 3,
                     "content": {"body": "plain"}})"),
                 NBTest::edit("$u2", "@a:x", 4, "$u1",
                              jsonObject(R"({"body": "e", "m.relates_to": {"rel_type": "m.thread", "event_id": "$x"}})"))});
    const QList<ChatMessage> messages = room.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).threadID(), "$root");
    EXPECT_EQ(messages.at(0).body(), "edited");
    // Keeping the edit's relation would move a plain message into the thread $x.
    EXPECT_FALSE(messages.at(1).content().contains(u"m.relates_to"));
}

TEST(MessageList, OrdersByTimestampThenID)
{
    ChatRoom room(roomID);
    room.ingest({NBTest::textMessage("$b", "@a:x", 5, "b"), NBTest::textMessage("$a", "@a:x", 5, "a"),
                 NBTest::textMessage("$c", "@a:x", 1, "c"),
                 event(R"({"type": "m.room.message", "event_id": "$0", "content": {"body": "no time, no sender"}})")});
    const QList<ChatMessage> messages = room.messages();
    // $0 has no timestamp and counts as 0, so it comes before $c at 1. $a and $b tie at 5 and are
    // ordered by id, not by arrival.
    EXPECT_EQ(ids(messages), QStringList({"$0", "$c", "$a", "$b"}));
    // A message without a sender is still listed, with an empty one.
    EXPECT_EQ(messages.at(0).sender(), "");
    EXPECT_EQ(messages.at(0).timestamp(), 0);
}

// Neither version of the tool call carries times of its own. They are taken from the events
// instead: the call is first seen running at 1000 and first seen succeeded at 4000, and the result
// is marked as an estimate.
TEST(MessageList, EditedRunMessageRecoversToolTiming)
{
    ChatRoom room(roomID);
    room.ingest({event(R"({"type": "m.room.message", "event_id": "$run", "sender": "@agent:x", "origin_server_ts": 1000,
                     "content": {"body": "", "dir.iruzud.run": {"version": "1", "run_id": "r", "blocks": [
                       {"type": "tool_call", "tool_call_id": "c1", "status": "running"}]}}})"),
                 NBTest::edit("$run2", "@agent:x", 4000, "$run",
                              jsonObject(R"({"body": "done", "dir.iruzud.run": {"version": "1", "run_id": "r", "blocks": [
                                  {"type": "tool_call", "tool_call_id": "c1", "status": "succeeded"}]}})"))});
    const QList<ChatMessage> messages = room.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).recoveredTiming().value(0),
              jsonObject(R"({"started_at": 1000, "finished_at": 4000, "timing_estimated": true})"));
}

namespace {

// Takes the list kept up to date by a room and the one built afresh from the same events. The ids
// are compared first and end the helper on a difference, so the loop can index both lists alike.
void expectSameMessages(const QList<ChatMessage>& actual, const QList<ChatMessage>& rebuilt, const char* step)
{
    ASSERT_EQ(ids(actual), ids(rebuilt)) << step;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].body(), rebuilt[i].body()) << step;
        EXPECT_EQ(actual[i].latestID(), rebuilt[i].latestID()) << step;
        EXPECT_EQ(actual[i].updatedAt(), rebuilt[i].updatedAt()) << step;
        EXPECT_EQ(actual[i].stopped(), rebuilt[i].stopped()) << step;
        // Comparing the whole content catches fields that a fold left behind or lost without
        // changing the body.
        EXPECT_EQ(actual[i].content(), rebuilt[i].content()) << step;
    }
}

} // namespace

// New messages extend the cached list in place; the result must be what a full rebuild gives.
TEST(MessageList, ExtendedListEqualsARebuild)
{
    ChatRoom room(roomID);
    room.ingest(fixtureEvents());
    // Both events arrive ahead of their targets: an edit of $late-root and a redaction of $doomed.
    // Two of the steps below deliver those targets and must find the earlier events still in
    // force.
    room.ingest({NBTest::edit("$late-edit", "@a:x", 50, "$late-root", jsonObject(R"({"body": "edited before seen"})")),
                 event(R"({"type": "m.room.redaction", "event_id": "$r9", "redacts": "$doomed", "content": {}})")});
    // One event with a name for failure output. The steps run on the same room and build on each
    // other, so $new has to be delivered before its edits and its stop report.
    struct Step {
        const char* name;
        MatrixEvent event;
    };
    // Among the edits of $new, the one at 5100 beats the one at 5050, $new-e2 wins the tie with
    // $new-e1 by its greater id, and the edit by @a:x does not count. The edit of $a4 is dated
    // 400, before the stop of run r at 500, so it counts even though $a4 itself is from 620; it
    // leaves $a4 streaming, and a streaming message begun after the stop is not listed.
    const Step steps[] = {
        {"newest message", NBTest::textMessage("$new", "@b:x", 5000, "newest")},
        {"older message in the middle", NBTest::textMessage("$mid", "@b:x", 450, "middle")},
        {"same time, smaller id", NBTest::textMessage("$0", "@b:x", 5000, "tie")},
        {"streamed after the stop", event(R"({"type": "m.room.message", "event_id": "$a9", "sender": "@agent:x",
            "origin_server_ts": 700, "content": {"body": "late", "dir.iruzud.run_id": "r", "streaming": true}})")},
        {"final after the stop", event(R"({"type": "m.room.message", "event_id": "$a10", "sender": "@agent:x",
            "origin_server_ts": 710, "content": {"body": "late final", "dir.iruzud.run_id": "r"}})")},
        {"root an edit waited for", NBTest::textMessage("$late-root", "@a:x", 40, "original")},
        {"already redacted", NBTest::textMessage("$doomed", "@a:x", 60, "gone")},
        {"steer", event(R"({"type": "dez.udizir.group_control", "event_id": "$g9", "sender": "@a:x",
            "origin_server_ts": 6000, "content": {"action": "steer", "body": "more"}})")},
        {"edit of a listed message", NBTest::edit("$new-e1", "@b:x", 5100, "$new", jsonObject(R"({"body": "newest, edited"})"))},
        {"older edit loses", NBTest::edit("$new-e0", "@b:x", 5050, "$new", jsonObject(R"({"body": "stale edit"})"))},
        {"same time, greater id wins", NBTest::edit("$new-e2", "@b:x", 5100, "$new", jsonObject(R"({"body": "tie edit"})"))},
        {"edit by another sender", NBTest::edit("$new-x", "@a:x", 5200, "$new", jsonObject(R"({"body": "foreign"})"))},
        {"edit after the stop", NBTest::edit("$a1-e", "@agent:x", 900, "$a1", jsonObject(R"({"body": "too late"})"))},
        {"edit that leaves a late message streaming", NBTest::edit("$a4-e", "@agent:x", 400, "$a4",
            jsonObject(R"({"body": "still going", "dir.iruzud.run_id": "r", "dir.iruzud.streaming": true})"))},
        {"edit of an unknown message", NBTest::edit("$ghost-e", "@a:x", 10, "$ghost", jsonObject(R"({"body": "?"})"))},
        {"stop report", event(R"({"type": "m.room.message", "event_id": "$s9", "sender": "@b:x", "origin_server_ts": 10,
            "content": {"body": "stopped", "dez.udizir.execution": {"status": "stopped", "run_id": "q", "message_id": "$new"}}})")},
        {"redelivered", NBTest::textMessage("$new", "@b:x", 5000, "newest")},
        {"redaction of a listed message", event(R"({"type": "m.room.redaction", "event_id": "$rx1", "redacts": "$mid", "content": {}})")},
        {"redaction of an event not loaded", event(R"({"type": "m.room.redaction", "event_id": "$rx2", "content": {"redacts": "$unseen"}})")},
        {"the redacted event arrives", NBTest::textMessage("$unseen", "@b:x", 470, "unseen")},
        {"redaction without target", event(R"({"type": "m.room.redaction", "event_id": "$rx3", "content": {}})")},
        {"redaction of the chosen edit", event(R"({"type": "m.room.redaction", "event_id": "$rx4", "redacts": "$e3", "content": {}})")},
        {"redaction of a stop report", event(R"({"type": "m.room.redaction", "event_id": "$rx5", "redacts": "$s1", "content": {}})")},
    };
    for (const Step& step : steps) {
        const std::optional<QUuid> before = room.messageRevision();
        room.ingest({step.event});
        // The revision changes with each step, even for a redelivered event or an edit of an
        // unknown message. A new revision therefore means that something was ingested, not that
        // the visible list differs.
        EXPECT_NE(room.messageRevision(), before) << step.name;
        ChatRoom rebuilt(roomID);
        // The second room receives the events held by the first in one go, so a shortcut taken
        // while extending the list shows up as a difference between the two.
        rebuilt.setEvents(room.events());
        expectSameMessages(room.messages(), rebuilt.messages(), step.name);
    }
    const QList<ChatMessage> messages = room.messages();
    // $g9 is dated 6000, later than $new at 5000, whose edits do not move it.
    EXPECT_EQ(messages.constLast().id(), "$g9");
    EXPECT_FALSE(ids(messages).contains("$mid"));
    EXPECT_FALSE(ids(messages).contains("$unseen"));
    // The redaction came before the event did, so the id has to be remembered for the event to be
    // refused on arrival.
    EXPECT_TRUE(room.wasRedacted(QStringLiteral("$unseen")));
    // Gives a default message when the id is not listed, so the check on its body fails in the
    // ordinary way instead of reading past the end.
    const auto byID = [&](const char* id) {
        const auto found = std::find_if(messages.cbegin(), messages.cend(), [&](const ChatMessage& m) { return m.id() == id; });
        return found == messages.cend() ? ChatMessage() : *found;
    };
    EXPECT_EQ(byID("$m1").body(), "v3"); // its other edit at 300 takes over
    // Without its stop report run r runs on: what it streamed late is back, nothing is stopped.
    EXPECT_EQ(byID("$a9").body(), "late");
    EXPECT_FALSE(byID("$a1").stopped());
    // The edit was ingested before its root and is dated 50, after the root's 40, so it applies as
    // soon as the root appears.
    EXPECT_EQ(byID("$late-root").body(), "edited before seen");
    // The stop report names the message at 10: its edits, all later, no longer count.
    EXPECT_EQ(byID("$new").body(), "newest");
    EXPECT_TRUE(byID("$new").stopped());
}

// Two edits in one ingestion: the first leaves a message begun after its run's stop out (still streaming),
// the second, newer, brings it back as stopped.
TEST(MessageList, EditsOfOneMessageInOneIngestion)
{
    ChatRoom room(roomID);
    room.ingest(fixtureEvents());
    // The message has to be listed at the start, since the point is that it leaves the list and
    // comes back within one ingestion.
    ASSERT_TRUE(ids(room.messages()).contains("$a4"));
    // Both edits are dated before the stop at 500 and so count. The one at 450 wins and is no
    // longer streaming, so $a4 is listed again, now as stopped.
    room.ingest({NBTest::edit("$a4-e1", "@agent:x", 400, "$a4",
                              jsonObject(R"({"body": "going", "dir.iruzud.run_id": "r", "dir.iruzud.streaming": true})")),
                 NBTest::edit("$a4-e2", "@agent:x", 450, "$a4", jsonObject(R"({"body": "done", "dir.iruzud.run_id": "r"})"))});
    ChatRoom rebuilt(roomID);
    rebuilt.setEvents(room.events());
    expectSameMessages(room.messages(), rebuilt.messages(), "two edits");
    const QList<ChatMessage> messages = room.messages();
    const auto late = std::find_if(messages.cbegin(), messages.cend(), [](const ChatMessage& m) { return m.id() == "$a4"; });
    // Ends the test if the message is not listed, since the lines below dereference the iterator.
    ASSERT_NE(late, messages.cend());
    EXPECT_EQ(late->body(), "done");
    EXPECT_TRUE(late->stopped());
}

// Several events of one ingestion that act on each other.
TEST(MessageList, EventsOfOneIngestionActingOnEachOther)
{
    // The batches cover a message followed by its redaction, the redaction before its message, a
    // redaction of a listed message followed by an edit of it, and a message edited at once. They
    // go to the same room one after another, so the later ones meet what the earlier ones left
    // behind.
    const QList<QList<MatrixEvent>> batches = {
        {NBTest::textMessage("$x", "@b:x", 3000, "x"),
         event(R"({"type": "m.room.redaction", "event_id": "$rx", "redacts": "$x", "content": {}})")},
        {event(R"({"type": "m.room.redaction", "event_id": "$ry", "redacts": "$y", "content": {}})"),
         NBTest::textMessage("$y", "@b:x", 3100, "y")},
        {event(R"({"type": "m.room.redaction", "event_id": "$rz", "redacts": "$a5", "content": {}})"),
         NBTest::edit("$a5-e", "@agent:x", 631, "$a5", jsonObject(R"({"body": "edit of a redacted message"})"))},
        {NBTest::textMessage("$w", "@b:x", 3200, "w"),
         NBTest::edit("$w-e", "@b:x", 3300, "$w", jsonObject(R"({"body": "w edited at once"})"))},
    };
    ChatRoom room(roomID);
    room.ingest(fixtureEvents());
    int batch = 0;
    for (const QList<MatrixEvent>& events : batches) {
        room.ingest(events);
        ChatRoom rebuilt(roomID);
        rebuilt.setEvents(room.events());
        // The temporary string lives until the call has returned, so the pointer stays valid
        // throughout the comparison.
        expectSameMessages(room.messages(), rebuilt.messages(), ("batch " + std::to_string(batch++)).c_str());
    }
    const QStringList listed = ids(room.messages());
    EXPECT_FALSE(listed.contains("$x"));
    EXPECT_FALSE(listed.contains("$y"));
    EXPECT_FALSE(listed.contains("$a5"));
    // $w at 3200 is the latest message left, as $x and $y were both redacted.
    EXPECT_EQ(room.messages().constLast().body(), "w edited at once");
}

// A list built again after a change that bears on other messages keeps the very messages that did not change.
TEST(MessageList, ARebuiltListKeepsTheUnchangedMessages)
{
    ChatRoom room(roomID);
    room.ingest(fixtureEvents());
    // These copies keep the data of the first list alive, so that sharing can be checked against
    // the list built later.
    const QList<ChatMessage> before = room.messages();
    // A stop report is never folded in place: the list is built again.
    room.ingest({event(R"({"type": "m.room.message", "event_id": "$x1", "sender": "@agent9:x", "origin_server_ts": 5,
        "content": {"body": "stopped", "dez.udizir.execution": {"status": "stopped", "run_id": "unrelated"}}})")});
    const QList<ChatMessage> after = room.messages();
    // The stop report is itself listed as a message, which accounts for the one extra entry. Its
    // run matches no other message, so nothing else may change.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.first().id(), "$x1");
    // The report is dated 5 and comes first, so each earlier message moves down by one, from i to
    // i + 1.
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_TRUE(after.at(i + 1).isSharedWith(before.at(i))) << qPrintable(before.at(i).id());

    // Removing the edit that wins brings a new message for its root only.
    room.removeEvent(QStringLiteral("$e3"));
    room.ingest({});
    const QList<ChatMessage> rebuilt = room.messages();
    // The removed event was an edit, which has no entry of its own, so the size stays the same.
    ASSERT_EQ(rebuilt.size(), after.size());
    // The check works both ways: $m1 must be a new message, since its content changed, and each
    // other message must still share its data with the previous list.
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(rebuilt.at(i).isSharedWith(after.at(i)), after.at(i).id() != "$m1") << qPrintable(after.at(i).id());
    // $m1 is at index 1 behind $x1. Without $e3 the other edit at 300, $e2, supplies the body v3.
    EXPECT_EQ(rebuilt.at(1).body(), "v3");
}
