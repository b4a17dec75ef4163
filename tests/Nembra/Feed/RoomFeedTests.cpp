// Feed construction: shown events, order, edits, redactions, run phases and stops, answers and steps.
#include "FeedTestSupport.h"
#include "Nembra/Feed/RoomFeed.h"

#include <gtest/gtest.h>

using namespace Nembra;
using namespace FeedTest;
using NBCore::MatrixEvent;

namespace {

// The feed is told who the agents are; the user's id is not in the set, so its messages count as a
// person's.
const QSet<QString> agents{agent};

// Bubbles are listed by their own ids, which can differ from the id of the message they show: a
// streamed answer keeps the id of its first preview.
QStringList bubbleIDs(const RoomFeed& feed)
{
    QStringList result;
    for (const ChatBubble& bubble : feed.bubbles)
        result.append(bubble.id);
    return result;
}

// The target is named either in the content or in the event's own redacts field, since Matrix room
// versions differ in where they put it.
MatrixEvent redaction(const QString& id, const QString& target, bool inContent)
{
    // Time 50 is later than the messages in the tests of order and edits, so a redaction that
    // counted as activity would show up in lastActivity.
    MatrixEvent result = event(id, user, 50, inContent ? "{}" : "{}", "m.room.redaction");
    if (inContent)
        result.edit().content.insert("redacts", target);
    else
        result.edit().redacts = target;
    return result;
}

// Builds a replacement as Matrix defines it: the new text sits in m.new_content and the edited
// event is named under m.relates_to.
MatrixEvent edit(const QString& id, const QString& sender, double time, const QString& target, const QString& body)
{
    // The outer body is the fallback for clients that know no edits. No test expects "* edit", so
    // a feed that showed it would fail.
    MatrixEvent result = event(id, sender, time, R"({"msgtype": "m.text", "body": "* edit"})");
    result.edit().content.insert("m.new_content", NBCore::JSONObject{{"msgtype", "m.text"}, {"body", body}});
    result.edit().content.insert("m.relates_to", NBCore::JSONObject{{"rel_type", "m.replace"}, {"event_id", target}});
    return result;
}

// Builds a run report from the agent. The extra text is pasted directly after the run id, so it
// has to begin with a comma, as in the call that adds "message_id".
MatrixEvent status(const QString& id, double time, const char* status, const char* run, const char* extra = "")
{
    // The formatted text is a temporary that lives until event() has returned, which is long
    // enough for the pointer from qPrintable.
    return event(id, agent, time,
                 qPrintable(QStringLiteral(R"({"msgtype": "m.notice", "body": "s",
                     "dez.udizir.execution": {"status": "%1", "run_id": "%2" %3}})")
                                .arg(status, run, extra)));
}

} // namespace

TEST(RoomFeed, EmptyRoom)
{
    const RoomFeed feed(roomOf({}), agents);
    EXPECT_TRUE(feed.messages.isEmpty() && feed.bubbles.isEmpty() && feed.stopped.isEmpty() && feed.phases.isEmpty()
                && feed.process.isEmpty() && feed.owner.isEmpty() && feed.latestID.isEmpty()
                && feed.evidence.isEmpty() && feed.missing.isEmpty());
    // Without events there is no receipt at all, as opposed to an empty id.
    EXPECT_FALSE(feed.receipt);
    EXPECT_EQ(feed.lastActivity, 0);
}

// Covers, in one room, events without a time, id or sender, equal times, and both forms of
// redaction.
TEST(RoomFeed, RedactionsAndOrder)
{
    const RoomFeed feed(roomOf({
                            event("$b", user, 5, R"({"body": "b"})"),
                            event("$a", user, 5, R"({"body": "a"})"),
                            event("$c", user, -1, R"({"body": "c"})"),
                            event("$d", user, 1, R"({"body": "d"})"),
                            event("$e", user, 1, R"({"body": "e"})"),
                            event(QString(), user, 9, R"({"body": "no id"})"),
                            event("$n", "", 9, R"({"body": "no sender"})"),
                            redaction("$x", "$d", false),
                            redaction("$y", "$e", true),
                        }),
                        agents);
    // $c has no time and comes first. $a and $b share time 5, so the id decides, although $b is
    // listed before $a. $d and $e are gone through one form of redaction each.
    EXPECT_EQ(ids(feed.messages), QStringList({"$c", "$a", "$b"}));
    EXPECT_EQ(bubbleIDs(feed), QStringList({"$c", "$a", "$b"}));
    // The receipt names the last event in feed order, here the greater id of the two at time 5.
    EXPECT_EQ(feed.receipt, "$b");
    // Neither the unusable events at time 9 nor the redactions at time 50 move the last activity.
    EXPECT_EQ(feed.lastActivity, 5);
}

// An edit changes the text of its original and not its place or id, so the tests look at the body,
// the latest id and the missing originals separately.
TEST(RoomFeed, Edits)
{
    const MatrixEvent original = event("$m", user, 10, R"({"msgtype": "m.text", "body": "first"})");
    // A missing original is named, and the edit applies once the original loads.
    RoomFeed feed(roomOf({edit("$e1", user, 20, "$m", "second")}), agents);
    EXPECT_TRUE(feed.messages.isEmpty());
    EXPECT_EQ(feed.missing, QSet<QString>({"$m"}));
    // The feed is built anew from the whole room. The original may come after its edit in the
    // list, since only the stored events matter.
    feed = RoomFeed(roomOf({edit("$e1", user, 20, "$m", "second"), original}), agents);
    EXPECT_TRUE(feed.missing.isEmpty());
    ASSERT_EQ(feed.messages.size(), 1);
    EXPECT_EQ(feed.messages.first().body(), "second");
    // The message keeps the id $m, while latestID, the receipt and the last activity follow the
    // edit.
    EXPECT_EQ(feed.latestID.value("$m"), "$e1");
    EXPECT_EQ(feed.receipt, "$e1");
    EXPECT_EQ(feed.lastActivity, 20);

    // Another sender's edit is ignored; a redacted edit does not count, so the previous edit wins.
    feed = RoomFeed(roomOf({original, edit("$e1", user, 20, "$m", "second"), edit("$e2", user, 30, "$m", "third"),
                            edit("$f", agent, 40, "$m", "foreign"), redaction("$x", "$e2", false)}),
                    agents);
    EXPECT_EQ(feed.messages.first().body(), "second");
    EXPECT_EQ(feed.latestID.value("$m"), "$e1");

    // An edit of a redacted message, or one without new content, is ignored and names nothing.
    MatrixEvent bare = edit("$e3", user, 20, "$gone", "x");
    // $gone is not in the room, so an edit that counted would have put it into missing. Taking out
    // m.new_content is what makes this one not count.
    bare.edit().content.remove(u"m.new_content");
    feed = RoomFeed(roomOf({bare, edit("$e4", user, 20, "$r", "x"), event("$r", user, 1, R"({"body": "r"})"),
                            redaction("$x", "$r", true)}),
                    agents);
    // $r was loaded and then redacted, so asking for it again would bring nothing to show.
    EXPECT_TRUE(feed.missing.isEmpty());
    EXPECT_TRUE(feed.messages.isEmpty());
}

// The edit's own m.relates_to only says which event it replaces. If it took the place of the
// original's, the reply to $q would be lost.
TEST(RoomFeed, EditKeepsTheOriginalRelation)
{
    MatrixEvent reply = event("$m", user, 10,
                              R"({"msgtype": "m.text", "body": "first", "m.relates_to": {"m.in_reply_to": {"event_id": "$q"}}})");
    const RoomFeed feed(roomOf({event("$q", agent, 1, R"({"body": "q"})"), reply, edit("$e", user, 20, "$m", "second")}),
                        agents);
    // $q is at time 1 and $m at time 10, so the edited reply is the last message.
    const NBCore::ChatMessage& shown = feed.messages.last();
    EXPECT_EQ(shown.body(), "second");
    EXPECT_EQ(*shown.content().find(u"m.relates_to"), *reply.content().find(u"m.relates_to"));
    // The message of the relation-restoring path is a first version; the feed still names the edit.
    EXPECT_EQ(shown.latestID(), "$m");
    EXPECT_EQ(feed.latestID.value("$m"), "$e");
}

// The stop at 100 falls between the edits at 90 and 110, so "v2" is the last text shown. The edits
// carry no run id themselves; the run is known from the original's r1.
TEST(RoomFeed, EditsAfterAStopAreNotShown)
{
    const RoomFeed feed(
        roomOf({event("$m", agent, 10, R"({"msgtype": "m.text", "body": "v1", "dir.iruzud.run_id": "r1"})"),
                edit("$e1", agent, 90, "$m", "v2"), edit("$e2", agent, 110, "$m", "v3"),
                status("$s", 100, "stopped", "r1")}),
        agents);
    // The stop report is not listed, since its run has a message to carry the stopped mark.
    ASSERT_EQ(ids(feed.messages), QStringList({"$m"}));
    EXPECT_EQ(feed.messages.first().body(), "v2");
    EXPECT_TRUE(feed.stopped.contains("$m"));
    EXPECT_EQ(feed.phases.value("$m"), RunPhase::Stopped);
}

// Three kinds of events that are not ordinary messages, each treated in its own way: one is shown,
// one is only counted, and one does neither.
TEST(RoomFeed, SteersStatusMessagesAndDigests)
{
    const RoomFeed feed(
        roomOf({event("$g", user, 5, R"({"version": 1, "action": "steer", "body": "more"})", "dez.udizir.group_control"),
                event("$g2", user, 6, R"({"version": "1", "action": "steer", "body": "x"})", "dez.udizir.group_control"),
                status("$s", 7, "running", "r1"),
                event("$d", agent, 9, R"({"msgtype": "m.notice", "body": "digest", "dir.iruzud.coordination":
                    {"channel_meta": {"sender_id": "@agent:hs", "agent_matrix_user_id": "@agent:hs",
                                      "vortig_coordination": {"kind": "assistant_digest"}}}})")}),
        agents);
    // A steer becomes a message with its own body and time. $g2 differs in giving the version as
    // the string "1" instead of a number, and is not shown.
    ASSERT_EQ(ids(feed.messages), QStringList({"$g"}));
    EXPECT_EQ(feed.messages.first().body(), "more");
    EXPECT_EQ(feed.messages.first().timestamp(), 5);
    // The status message is not shown but is the room's latest counted event; the digest does not count.
    EXPECT_EQ(feed.receipt, "$s");
    // The digest at time 9 is later, yet the activity stays at the status report's 7.
    EXPECT_EQ(feed.lastActivity, 7);
}

// Follows one run through sequences of reports and checks which phase its message ends up with.
TEST(RoomFeed, RunPhases)
{
    // Appends the run's message after the reports in the list but gives it time 1, so each report
    // is later in feed order.
    const auto phaseAfter = [](const QList<MatrixEvent>& statuses) {
        QList<MatrixEvent> events = statuses;
        events.append(event("$m", agent, 1, R"({"msgtype": "m.text", "body": "work", "dir.iruzud.run_id": "r1"})"));
        return RoomFeed(roomOf(events), agents);
    };
    RoomFeed feed = phaseAfter({status("$1", 2, "running", "r1"), status("$2", 3, "stopping", "r1"),
                                status("$3", 4, "running", "r1")});
    // The "running" at time 4 does not take back the "stopping" at time 3.
    EXPECT_EQ(feed.phases.value("$m"), RunPhase::Stopping);
    // A run that is stopping is not yet stopped, so its message has no stopped mark.
    EXPECT_FALSE(feed.stopped.contains("$m"));

    feed = phaseAfter({status("$1", 2, "running", "r1"), status("$2", 3, "stopping", "r1"),
                       status("$3", 4, "stopped", "r1"), status("$4", 6, "stopped", "r1")});
    EXPECT_EQ(feed.phases.value("$m"), RunPhase::Stopped);
    EXPECT_TRUE(feed.stopped.contains("$m"));
    // The first stop report names its run and is removed; the second recorded nothing and is not shown.
    EXPECT_EQ(ids(feed.messages), QStringList({"$m"}));

    // A run that completed stays completed: the stop at time 3 comes too late to change its phase
    // or to mark anything as stopped.
    feed = phaseAfter({status("$1", 2, "completed", "r1"), status("$2", 3, "stopped", "r1")});
    EXPECT_EQ(feed.phases.value("$m"), RunPhase::Completed);
    EXPECT_TRUE(feed.stopped.isEmpty());

    // Status words must match exactly. "Running" fails through its capital letter and "paused" is
    // not a word that gives a phase.
    for (const char* word : {"Running", "paused"}) {
        feed = phaseAfter({status("$1", 2, word, "r1")});
        EXPECT_FALSE(feed.phases.contains("$m")) << word;
    }
    // An empty run id names no run, so the report cannot reach $m.
    feed = phaseAfter({status("$1", 2, "running", "")});
    EXPECT_FALSE(feed.phases.contains("$m"));
}

TEST(RoomFeed, StopsByMessageAndLatePreviews)
{
    // A stop named by "message_id" stops that message even without a run id; a stop report without a run
    // id of its own stays, marked stopped, while nothing else was stopped under its aliases.
    RoomFeed feed(roomOf({event("$m", agent, 1, R"({"msgtype": "m.text", "body": "w"})"),
                          status("$s", 5, "stopped", "r1", R"(, "message_id": "$m")")}),
                  agents);
    EXPECT_EQ(ids(feed.messages), QStringList({"$m"}));
    EXPECT_TRUE(feed.stopped.contains("$m"));

    // No message belongs to r9, so the report itself is what remains to show the stop.
    feed = RoomFeed(roomOf({status("$s", 5, "stopped", "r9")}), agents);
    EXPECT_EQ(ids(feed.messages), QStringList({"$s"}));
    EXPECT_TRUE(feed.stopped.contains("$s"));

    // Previews after the stop are dropped; a plain message after it, or one at the stop time, is shown stopped.
    feed = RoomFeed(
        roomOf({event("$p1", agent, 1, R"({"msgtype": "m.text", "body": "a", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true})"),
                status("$s", 5, "stopped", "r1"),
                event("$at", agent, 5, R"({"msgtype": "m.text", "body": "at", "dir.iruzud.run_id": "r1", "dir.iruzud.progress_only": true})"),
                event("$p2", agent, 6, R"({"msgtype": "m.text", "body": "ab", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true})"),
                event("$late", agent, 7, R"({"msgtype": "m.text", "body": "late", "dir.iruzud.run_id": "r1"})")}),
        agents);
    // With the stop at time 5, $p1 came before it and $at exactly with it. $p2 at time 6 is a
    // preview and is dropped, while $late at time 7 is a plain message and stays.
    EXPECT_EQ(ids(feed.messages), QStringList({"$p1", "$at", "$late"}));
    EXPECT_TRUE(feed.stopped.contains("$p1") && feed.stopped.contains("$at") && feed.stopped.contains("$late"));
    // A dropped preview leaves no trace in latestID either, so nothing can look it up as a shown
    // message.
    EXPECT_FALSE(feed.latestID.contains("$p2"));
}

// A stop request is hidden only by a stop report for the same run that is not earlier than the
// request.
TEST(RoomFeed, StopRequestsHideOnceAnswered)
{
    const auto request = [](double time) {
        return event("$req", user, time,
                     R"({"msgtype": "m.text", "body": "stop", "dez.udizir.control": {"action": "stop", "agent_id": "@agent:hs", "run_id": "r1"}})");
    };
    struct Case {
        // The report is fixed at time 10. Requests at 5 and 10 count as answered, one at 11 came
        // after it, and a report for r2 answers nothing about r1.
        double requestTime;
        const char* run;
        bool shown;
    } cases[] = {{5, "r1", false}, {10, "r1", false}, {11, "r1", true}, {5, "r2", true}};
    for (const Case& c : cases) {
        const RoomFeed feed(roomOf({request(c.requestTime), status("$s", 10, "stopped", c.run)}), agents);
        EXPECT_EQ(ids(feed.messages).contains("$req"), c.shown) << c.requestTime << c.run;
    }
}

// One run from first preview to final answer: previews at 1000 and 3000, step messages at 2000 and
// 3500, and the answer at 4900. The five events share r1 and end up in a single bubble.
TEST(RoomFeed, StreamedRunWithFinalAnswer)
{
    const RoomFeed feed(
        roomOf({event("$pv1", agent, 1000, R"({"msgtype": "m.text", "body": "Hel", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true})"),
                event("$p1", agent, 2000, R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
                    "dir.iruzud.run": {"run_id": "r1", "blocks": [
                        {"type": "tool_call", "tool_call_id": "c1", "tool_name": "bash", "status": "running"}]}})"),
                event("$pv2", agent, 3000, R"({"msgtype": "m.text", "body": "Hello", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true})"),
                event("$p2", agent, 3500, R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
                    "dir.iruzud.run": {"run_id": "r1", "blocks": [
                        {"type": "tool_result", "tool_call_id": "c1", "status": "completed", "output": "ok"},
                        {"type": "end", "kind": "completed"}]}})"),
                event("$final", agent, 4900, R"({"msgtype": "m.text", "body": "Hello world", "dir.iruzud.run_id": "r1"})")}),
        agents);
    ASSERT_EQ(feed.bubbles.size(), 1);
    const ChatBubble& answer = feed.bubbles.first();
    // The bubble keeps the id of its first preview while its message moves on to the final answer,
    // so code that holds the bubble's id still finds it after streaming ends.
    EXPECT_EQ(answer.id, "$pv1");
    EXPECT_EQ(answer.message.id(), "$final");
    EXPECT_EQ(answer.text, "Hello world");
    EXPECT_FALSE(answer.streaming);
    // The steps move to the final answer, merged into one completed call.
    ASSERT_EQ(feed.process.value("$final").size(), 1);
    // $p1 brings the running call and $p2 its result, joined through the call id c1. The type
    // comes from the call, the status and output from the result.
    const NBCore::JSONObject step = feed.process.value("$final").first();
    EXPECT_EQ(step.string(u"type"), "tool_call");
    EXPECT_EQ(step.string(u"status"), "completed");
    EXPECT_EQ(step.string(u"output"), "ok");
    // The steps have moved, not been copied; the owner entries lead from the step messages to the
    // bubble.
    EXPECT_FALSE(feed.process.contains("$p1"));
    EXPECT_EQ(feed.owner.value("$p1"), "$pv1");
    EXPECT_EQ(feed.owner.value("$p2"), "$pv1");
    EXPECT_EQ(feed.owner.value("$final"), "$pv1");
    // The phase comes from the end block in $p2; no status report is in this room.
    EXPECT_EQ(feed.phases.value("$final"), RunPhase::Completed);
    // From the first event to the last there are 3900 ms, and the label reads 3 seconds: it is not
    // rounded up to 4.
    EXPECT_EQ(feed.elapsedLabel("$final"), "用时 3 秒");
}

// An answer sent in segments is put together from them, unlike plain previews, where a later one
// repeats and extends the earlier text.
TEST(RoomFeed, SegmentedPreviews)
{
    const RoomFeed feed(
        roomOf({event("$s1", agent, 1, R"({"msgtype": "m.text", "body": "  Hello", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true, "dir.iruzud.answer_segment": true})"),
                event("$s0", agent, 2, R"({"msgtype": "m.text", "body": "skipped", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true})"),
                event("$s2", agent, 3, R"({"msgtype": "m.text", "body": "world\n", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true, "dir.iruzud.answer_segment": true})")}),
        agents);
    ASSERT_EQ(feed.bubbles.size(), 1);
    EXPECT_EQ(feed.bubbles.first().id, "$s1");
    EXPECT_EQ(feed.bubbles.first().message.id(), "$s2");
    // Each segment is trimmed and the two are joined with a line break: "  Hello" and "world\n"
    // give "Hello\nworld". $s0 lies between them but is not marked as a segment, so its text is
    // left out.
    EXPECT_EQ(feed.bubbles.first().text, "Hello\nworld");
    // No final answer and no end block has arrived, so the bubble still counts as streaming.
    EXPECT_TRUE(feed.bubbles.first().streaming);
}

// The reply arrives after the run's end block and still joins the same bubble, taking over the
// steps gathered before it.
TEST(RoomFeed, PublishedReplyTakesOverTheSteps)
{
    const RoomFeed feed(
        roomOf({event("$p1", agent, 1, R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
                    "dir.iruzud.run": {"run_id": "r1", "blocks": [{"type": "tool_call", "tool_call_id": "c1", "status": "running"}]}})"),
                event("$p2", agent, 2, R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
                    "dir.iruzud.run": {"run_id": "r1", "blocks": [{"type": "tool_call", "tool_call_id": "c2", "status": "waiting_user"},
                    {"type": "end", "kind": "completed"}]}})"),
                event("$reply", agent, 3, R"({"msgtype": "m.text", "body": "Done", "dir.iruzud.reply_txn": "task-reply:1",
                    "dir.iruzud.run": {"run_id": "r1", "blocks": [{"type": "text", "text": "Done"}]}})")}),
        agents);
    ASSERT_EQ(feed.bubbles.size(), 1);
    // The bubble began with the first step message and keeps that id, although the text now comes
    // from $reply.
    EXPECT_EQ(feed.bubbles.first().id, "$p1");
    EXPECT_EQ(feed.bubbles.first().message.id(), "$reply");
    EXPECT_EQ(feed.bubbles.first().text, "Done");
    EXPECT_EQ(feed.owner.value("$p2"), "$p1");
    EXPECT_EQ(feed.owner.value("$reply"), "$p1");
    // c1 and c2 are different calls, so both steps remain. The text block of the reply is its
    // answer and adds no third step.
    ASSERT_EQ(feed.process.value("$reply").size(), 2);
    // The run has ended: live statuses are gone.
    EXPECT_FALSE(feed.process.value("$reply").at(1).contains(u"status"));
}

// A preview is only a draft of an answer. When the run ends without one, the draft "Hel" has to
// disappear instead of passing for a finished text.
TEST(RoomFeed, AnEndedRunWithoutAnswerHidesItsPreviews)
{
    const RoomFeed feed(
        roomOf({event("$pv", agent, 1, R"({"msgtype": "m.text", "body": "Hel", "dir.iruzud.run_id": "r1",
                    "dir.iruzud.answer_preview": true, "dir.iruzud.streaming": true})"),
                event("$end", agent, 2, R"({"msgtype": "m.text", "body": "", "dir.iruzud.run": {"run_id": "r1", "blocks": [
                    {"type": "end", "kind": "cancelled"}]}})")}),
        agents);
    // The cancelled end has no steps to join: it stays, stopped, and owns the previews.
    EXPECT_EQ(bubbleIDs(feed), QStringList({"$end"}));
    EXPECT_TRUE(feed.stopped.contains("$end"));
    EXPECT_EQ(feed.owner.value("$pv"), "$end");
    // The hidden preview still has a phase of its own, taken from the run's "cancelled" end, so
    // looking it up by its id gives the run's outcome.
    EXPECT_EQ(feed.phases.value("$pv"), RunPhase::Stopped);
}

// Shows where steps are filed when a run has no answer to hold them, and which messages are kept
// out.
TEST(RoomFeed, ProcessOwnersAndRunGroups)
{
    // The same finished call, sent three times with the id c, as an agent does when it repeats its
    // state.
    const char* step = R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
        "dir.iruzud.run": {"run_id": "r1", "blocks": [{"type": "tool_call", "tool_call_id": "c", "status": "completed",
        "started_at": 10, "finished_at": 20}]}})";
    const RoomFeed feed(
        roomOf({event("$a", agent, 1, step), event("$b", agent, 2, step), event("$c", agent, 3, step),
                event("$h", user, 4, R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
                    "dir.iruzud.run": {"run_id": "r1", "blocks": [{"type": "tool_call", "tool_call_id": "c"}]}})"),
                event("$t", agent, 100, R"({"msgtype": "m.text", "body": "", "dir.iruzud.progress_only": true,
                    "dir.iruzud.run": {"run_id": "r1", "blocks": [{"type": "thinking", "text": "hm"}]}})")}),
        agents);
    // One step for the call, filed under the first process-only message; others map to it.
    EXPECT_EQ(feed.owner.value("$b"), "$a");
    // Ids of the later step messages lead to $a, where the steps are kept.
    EXPECT_EQ(feed.owner.value("$c"), "$a");
    // The holder has no entry for itself, so a lookup that finds nothing has to fall back to the
    // id it asked for.
    EXPECT_FALSE(feed.owner.contains("$a"));
    // $h names the same run and call but comes from the user, so it neither holds steps nor adds
    // to the agent's.
    EXPECT_FALSE(feed.process.contains("$h"));
    const QList<NBCore::JSONObject> steps = feed.process.value("$a");
    // Three copies of call c count as one step, and the thinking block from $t is the second. $t
    // is at time 100 and the call finished at 20, which gives the 80 ms expected below.
    ASSERT_EQ(steps.size(), 2);
    // A lone thinking step after a finished call carries the interval since the call ended.
    EXPECT_EQ(steps.at(1).number(u"step_interval_ms"), 80);
}
