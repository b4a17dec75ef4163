/*
 * Checks which messages of a room are shown, which are hidden and which are folded into one. Small
 * builders make Matrix events for execution records, tool calls, streamed segments and final
 * replies; room() gathers them into a chat, and visibleMessages() returns the messages to show
 * along with a map of the events behind folded ones. Its second argument turns on the merging of
 * tool messages, which timeline() applies as well. Further tests cover the choice of a room's last
 * message to display and the rendering of JSON as text.
 */
#include "NBCore/Conversation/VisibleMessages.h"

#include "Messages.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;
using NBTest::room;
using NBTest::roomEvent;

namespace {

const QString user = QStringLiteral("@user:srv");
const QString agent = QStringLiteral("@agent:srv");
// A second sender, used to show that merging keeps senders apart.
const QString other = QStringLiteral("@zed:srv");

QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList result;
    for (const ChatMessage& message : messages)
        result.append(message.id());
    return result;
}

// The run is r1 for all records, so status and sender decide how they are grouped.
MatrixEvent record(const QString& id, double ts, const QString& status, const QString& sender = agent)
{
    return roomEvent(id, sender, ts,
                     QStringLiteral(R"({"msgtype":"m.notice","body":"","dez.udizir.execution":{"run_id":"r1","status":"%1"}})")
                         .arg(status));
}

MatrixEvent toolCall(const QString& id, double ts, const QString& call, const QString& run = "r1",
                     const QString& sender = agent)
{
    // The text takes the run as %1 and the call as %2, the reverse of the parameter order.
    return roomEvent(id, sender, ts,
                     QStringLiteral(R"({"msgtype":"m.notice","body":"","dir.iruzud.run":{"version":"1","run_id":"%1","blocks":[{"type":"tool_call","tool_call_id":"%2"}]}})")
                         .arg(run, call));
}

// The body goes into the JSON text unescaped, so it must hold no quotes, backslashes or line
// breaks. It appears both as message body and as text block, which lets the test see that folding
// updates both.
MatrixEvent segment(const QString& id, double ts, const QString& body, const QString& supplement = QString())
{
    // Leaves the key out altogether when no supplement is given, rather than writing an empty id.
    const QString extra = supplement.isEmpty() ? QString() : QStringLiteral(R"(,"supplement_event_id":"%1")").arg(supplement);
    return roomEvent(id, agent, ts,
                     QStringLiteral(R"({"msgtype":"m.text","body":"%1","dir.iruzud.answer_segment":true,"dir.iruzud.answer_preview":true,
                         "dir.iruzud.streaming":true,"dir.iruzud.run":{"version":"1","run_id":"r1"%2,"blocks":[{"type":"text","text":"%1"}]}})")
                         .arg(body, extra));
}

// Shares run r1 with the segments but lacks their segment, preview and streaming marks.
MatrixEvent finalReply(const QString& id, double ts)
{
    return roomEvent(id, agent, ts,
                     R"({"msgtype":"m.text","body":"最终答复","dir.iruzud.run":{"version":"1","run_id":"r1","blocks":[{"type":"text","text":"最终答复"}]}})");
}

} // namespace

TEST(VisibleMessages, EmptyRoom)
{
    const VisibleMessages visible = visibleMessages(room({user, agent}, {}), true);
    EXPECT_TRUE(visible.messages.isEmpty());
    EXPECT_TRUE(visible.sources.isEmpty());
    EXPECT_FALSE(lastDisplayMessage(room({user, agent}, {})));
}

TEST(VisibleMessages, ExecutionRecordsShowTheFirstAtTheHighestPhase)
{
    const ChatRoom chat = room({user, agent}, {record("$1", 100, "running"), record("$2", 200, "completed"),
                                               record("$3", 300, "failed"), record("$4", 400, "completed", other)});
    // completed and failed are the same phase, above running, so $2 holds its place against the
    // later $3. $4 has another sender and stands for itself.
    EXPECT_EQ(ids(visibleMessages(chat, false).messages), QStringList({"$2", "$4"}));
    const ChatRoom unknown = room({user, agent}, {record("$1", 100, "odd"), record("$2", 200, "weird")});
    // Unknown words share one phase, so the first record stays.
    EXPECT_EQ(ids(visibleMessages(unknown, false).messages), QStringList({"$1"}));
    const ChatRoom later = room({user, agent}, {record("$1", 100, "odd"), record("$2", 200, "running")});
    // A known status ranks above an unknown one, even if it comes later.
    EXPECT_EQ(ids(visibleMessages(later, false).messages), QStringList({"$2"}));
}

TEST(VisibleMessages, ToolMerging)
{
    const MatrixEvent end = roomEvent("$end", agent, 500,
                                      R"({"body":"","dir.iruzud.run":{"version":"1","run_id":"r1","blocks":[{"type":"end","kind":"completed"}]}})");
    const MatrixEvent endWithFile = roomEvent("$file", agent, 600,
                                              R"({"body":"out.txt","url":"mxc://srv/f","dir.iruzud.run":{"version":"1","run_id":"r1","blocks":[{"type":"end","kind":"completed"}]}})");
    // The first three events agree in sender, run and call. $o1 differs in run, $o2 in sender, and
    // $n1 and $n2 have an empty call id.
    const ChatRoom chat = room({user, agent}, {toolCall("$t1", 100, "c1"), toolCall("$t2", 200, "c1"), toolCall("$t3", 300, "c1"),
                                               toolCall("$o1", 310, "c1", "r2"), toolCall("$o2", 320, "c1", "r1", other),
                                               toolCall("$n1", 330, ""), toolCall("$n2", 340, ""), end, endWithFile});
    EXPECT_EQ(ids(visibleMessages(chat, false).messages),
              QStringList({"$t1", "$t2", "$t3", "$o1", "$o2", "$n1", "$n2", "$end", "$file"}));
    // The last event of a call stands for it, so $t3 replaces $t1 and $t2. Empty call ids are not
    // treated as equal. Of the two completed ends, the one with text and a file remains.
    EXPECT_EQ(ids(visibleMessages(chat, true).messages), QStringList({"$t3", "$o1", "$o2", "$n1", "$n2", "$file"}));
    EXPECT_EQ(ids(timeline(chat)), ids(visibleMessages(chat, true).messages));
}

TEST(VisibleMessages, StreamedSegmentsFold)
{
    const ChatRoom chat = room({user, agent}, {segment("$s1", 100, "第一段"), segment("$s2", 200, "第二段"), segment("$s3", 300, "第三段 ")});
    const VisibleMessages visible = visibleMessages(chat, false);
    ASSERT_EQ(visible.messages.size(), 1);
    const ChatMessage& merged = visible.messages[0];
    // The folded message takes id and time from the last segment and its text from all three,
    // joined by line breaks, with the trailing space of the third removed.
    EXPECT_EQ(merged.id(), u"$s3");
    EXPECT_EQ(merged.timestamp(), 300);
    EXPECT_EQ(merged.body(), u"第一段\n第二段\n第三段");
    EXPECT_EQ(merged.content().string(u"body"), u"第一段\n第二段\n第三段");
    EXPECT_EQ(merged.blocks(), QList<JSONObject>({jsonObject(R"({"type":"text","text":"第一段\n第二段\n第三段"})")}));
    // Keyed by the id that is shown; that event is also among its own sources.
    const QHash<QString, QSet<QString>> sources{{"$s3", {"$s1", "$s2", "$s3"}}};
    EXPECT_EQ(visible.sources, sources);

    const VisibleMessages single = visibleMessages(room({user, agent}, {segment("$s1", 100, "只有一段")}), false);
    EXPECT_EQ(single.messages[0].body(), u"只有一段");
    // A lone segment is listed too, with itself as the source.
    EXPECT_EQ(single.sources, (QHash<QString, QSet<QString>>{{"$s1", {"$s1"}}}));

    const VisibleMessages answered =
        visibleMessages(room({user, agent}, {segment("$s1", 100, "a"), segment("$s2", 200, "b"), finalReply("$f", 300)}), false);
    EXPECT_EQ(ids(answered.messages), QStringList({"$f"}));
    // The final reply takes the place of the segments and lists them as sources, but unlike a
    // folded message it does not list itself.
    EXPECT_EQ(answered.sources, (QHash<QString, QSet<QString>>{{"$f", {"$s1", "$s2"}}}));

    // The three supplement ids all differ, so nothing folds. sup1 without the dollar sign is not
    // taken for $sup1.
    const VisibleMessages supplements = visibleMessages(
        room({user, agent}, {segment("$s1", 100, "a", "$sup1"), segment("$s2", 200, "b", "$sup2"), segment("$s3", 300, "c", "sup1")}),
        false);
    EXPECT_EQ(ids(supplements.messages), QStringList({"$s1", "$s2", "$s3"}));
}

TEST(VisibleMessages, HiddenMessages)
{
    const MatrixEvent wake = roomEvent("$wake", agent, 100, R"({"msgtype":"m.notice","body":"digest","dir.iruzud.coordination":{"channel_meta":{
        "sender_id":"@agent:srv","agent_matrix_user_id":"@agent:srv","vortig_coordination":{"kind":"assistant_digest"}}}})");
    // The run id ends in $wake, which ties this progress message to the digest above.
    const MatrixEvent wakeProgress = roomEvent("$wp", agent, 110,
                                               R"({"msgtype":"m.text","body":"working","dir.iruzud.progress_only":true,"dir.iruzud.run_id":"codex:message:!room:srv:$wake"})");
    const MatrixEvent wakeReminder = roomEvent("$wr", agent, 120,
                                               R"({"msgtype":"m.text","body":"提醒","dir.iruzud.progress_only":true,"dir.iruzud.assistant_reminder":{},"dir.iruzud.run_id":"codex:message:!room:srv:$wake"})");
    const MatrixEvent empty = roomEvent("$empty", agent, 130, R"({"msgtype":"m.text","body":""})");
    const MatrixEvent approval = roomEvent("$appr", agent, 140, R"({"msgtype":"m.text","body":"","dir.iruzud.approval":{}})");
    const MatrixEvent stop = roomEvent("$stop", user, 150,
                                       R"({"msgtype":"m.text","body":"停止","dez.udizir.control":{"action":"stop","agent_id":"@agent:srv","run_id":"r1"}})");
    const MatrixEvent emptyRun = roomEvent("$er", agent, 160, R"({"msgtype":"m.text","body":"x","dir.iruzud.run_id":""})");
    const ChatRoom chat = room({user, agent}, {wake, wakeProgress, wakeReminder, empty, approval, stop, emptyRun});
    // The digest and the progress of its run are hidden, as are the message without text and the
    // stop command. The reminder is shown although it belongs to the same run, the approval
    // although its body is empty, and an empty run id hides nothing.
    EXPECT_EQ(ids(visibleMessages(chat, true).messages), QStringList({"$wr", "$appr", "$er"}));
}

TEST(VisibleMessages, LastDisplayMessage)
{
    const MatrixEvent text = roomEvent("$t", agent, 100, R"({"msgtype":"m.text","body":"答复"})");
    const MatrixEvent progress = roomEvent("$p", agent, 200, R"({"msgtype":"m.notice","body":"进行中","dir.iruzud.progress_only":true})");
    // A progress notice is passed over in favour of the older reply.
    EXPECT_EQ(lastDisplayMessage(room({user, agent}, {text, progress}))->id(), u"$t");
    const MatrixEvent progressText = roomEvent("$pt", agent, 300, R"({"msgtype":"m.text","body":"进行中","dir.iruzud.progress_only":true})");
    // Progress sent as m.text does count, so the notice type makes the difference.
    EXPECT_EQ(lastDisplayMessage(room({user, agent}, {text, progress, progressText}))->id(), u"$pt");
    const MatrixEvent progressCard = roomEvent("$pc", agent, 300,
                                               R"({"msgtype":"m.notice","body":"问","dir.iruzud.progress_only":true,"dir.iruzud.run":{"version":"1","run_id":"r","blocks":[{"type":"confirmation"}]}})");
    // A confirmation block lets even a progress notice count.
    EXPECT_EQ(lastDisplayMessage(room({user, agent}, {text, progressCard}))->id(), u"$pc");
    // Neither a progress notice nor an execution record qualifies, so nothing is left to display.
    EXPECT_FALSE(lastDisplayMessage(room({user, agent}, {progress, record("$r", 300, "running")})));
}

TEST(VisibleMessages, DisplayText)
{
    // A string comes back bare, without quotes.
    EXPECT_EQ(displayText(JSONValue(QStringLiteral("a/b"))), u"a/b");
    // An object is printed as JSON with sorted keys, two spaces for each level and the slash
    // unescaped.
    EXPECT_EQ(displayText(NBTest::json(R"({"z":"a/b","a":[1,true]})")),
              QStringLiteral("{\n  \"a\": [\n    1,\n    true\n  ],\n  \"z\": \"a/b\"\n}"));
    // A default-constructed value is JSON null and prints as that word, not as empty text.
    EXPECT_EQ(displayText(JSONValue()), u"null");
}
