/*
 * Runs small Matrix rooms through conversation() and checks which events share a display row,
 * which id and message that row shows, and what process it carries. Helper functions build event
 * contents as JSON text, room() turns events and members into a ChatRoom, and describe() flattens
 * the resulting rows into strings that can be compared whole. The set of agents is passed
 * separately from the members, because folding depends on who counts as an agent. firstUnreadRow()
 * is tested on the same rows, since its answer is a row id and not necessarily the id of the
 * message shown.
 */
#include "NBCore/Conversation/Conversation.h"

#include "Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace NBCore;
using NBTest::room;
using NBTest::roomEvent;

namespace {

const QString user = QStringLiteral("@user:srv");
const QString agent = QStringLiteral("@agent:srv");
const QSet<QString> agents{agent};

// One line per row: id, shown message, sorted event ids and the process with its steps.
QStringList describe(const QList<ConversationRow>& rows)
{
    QStringList lines;
    for (const ConversationRow& row : rows) {
        // The ids are copied into a list and sorted so that the expected strings do not depend on
        // the order in which eventIDs yields them.
        QStringList ids(row.eventIDs.cbegin(), row.eventIDs.cend());
        ids.sort();
        QString line = row.id() + u' ' + row.message.id() + QStringLiteral(" [") + ids.join(u',') + u']';
        // A row without a process gets no braces at all, while a process without a status prints
        // "-". The two cases therefore stay distinct in the expected strings.
        if (row.process) {
            QStringList steps;
            for (const RunProcess::Step& step : row.process->steps)
                steps.append(step.id + u'=' + step.data.string(u"status").value_or(QStringLiteral("-")));
            line += QStringLiteral(" {") + row.process->status.value_or(QStringLiteral("-")) + QStringLiteral(": ") + steps.join(u' ') + u'}';
        }
        lines.append(line);
    }
    return lines;
}

QList<MatrixEvent> fixtureEvents()
{
    QList<MatrixEvent> events;
    // The fixture has to be a JSON array whose elements are all objects, because the loop below
    // dereferences both pointers directly.
    const JSONValue list = JSONValue::parse(NBTest::readFile(NBTest::testDataPath("Conversation/room.json")));
    for (const JSONValue& event : *list.arrayPtr())
        events.append(MatrixEvent::fromJSON(*event.objectPtr()));
    return events;
}

MatrixEvent agentEvent(const QString& id, double ts, const QString& content, const QString& sender = agent)
{
    return roomEvent(id, sender, ts, content);
}

// Builds a notice carrying a run part. The extra text lands at the top level of the content, so it
// must begin with a comma. All three values go through one arg() call, so a percent sign inside
// one value is not taken for a placeholder of another.
QString steps(const QString& run, const QString& blocks, const QString& extra = QString())
{
    return QStringLiteral(R"({"msgtype":"m.notice","body":""%3,"dir.iruzud.run":{"version":"1","run_id":"%1","blocks":[%2]}})")
        .arg(run, blocks, extra);
}

// The bare tool call id given here comes back with a prefix in the row: call("A", "running") is
// expected as the step "call:A=running".
QString call(const QString& id, const QString& status)
{
    return QStringLiteral(R"({"type":"tool_call","tool_call_id":"%1","status":"%2"})").arg(id, status);
}

// As in steps(), extra is added at the top level and needs its own leading comma. The body is
// pasted in unescaped, so it must already be valid inside a JSON string.
QString text(const QString& body, const QString& extra = QString())
{
    return QStringLiteral(R"({"msgtype":"m.text","body":"%1"%2})").arg(body, extra);
}

// Here extra goes inside the execution object, not beside it, which is why message_run_id and
// message_id can be passed through it.
QString record(const QString& run, const QString& status, const QString& extra = QString())
{
    return QStringLiteral(R"({"msgtype":"m.notice","body":"","dez.udizir.execution":{"run_id":"%1","status":"%2"%3}})")
        .arg(run, status, extra);
}

// The first word is the row id, the second the message shown. They differ in the fourth row: it
// keeps the id of its first event $p1 while showing $reply, so the row's identity survives the
// arrival of the final answer.
const QStringList fixtureRows{
    "$u1 $u1 [$u1]",
    "$appr $appr [$appr,$apprUpd]",
    "$q $q [$q,$qDone]",
    "$p1 $reply [$p1,$p2,$reply,$x1] {completed: call:A=succeeded call:B=running}",
    "$f1 $f1 [$f1,$fn1]",
    "$fn2 $fn2 [$fn2]",
    "$f2 $f2 [$f2]",
    "$u2 $u2 [$u2]",
};

} // namespace

TEST(Conversation, FixtureRoom)
{
    QList<MatrixEvent> events = fixtureEvents();
    const ChatRoom chat = room({user, agent}, events);
    EXPECT_EQ(describe(conversation(chat, agents)), fixtureRows);
    // Asked again, the same room gives the same rows: the first answer leaves nothing behind.
    EXPECT_EQ(describe(conversation(chat, agents)), fixtureRows);

    // The rows do not depend on the order in which the events arrived.
    std::mt19937 random(7);
    // The generator starts from a fixed seed, and each round shuffles the result of the previous
    // one, so five different starting orders are tried rather than five shuffles of the sorted
    // list.
    for (int round = 0; round < 5; ++round) {
        std::shuffle(events.begin(), events.end(), random);
        EXPECT_EQ(describe(conversation(room({user, agent}, events), agents)), fixtureRows);
    }

    // Without agents nothing is folded but the pure run ends.
    EXPECT_EQ(describe(conversation(chat, {})).size(), events.size());
}

TEST(Conversation, FirstUnreadRow)
{
    ChatRoom chat = room({user, agent}, fixtureEvents());
    EXPECT_EQ(firstUnreadRow(chat, agents), std::nullopt);
    // $qDone has no row of its own; it was folded into the row of $q. The mark must therefore be
    // looked up among all event ids of a row, not just among row ids.
    chat.fullyRead = QStringLiteral("$qDone");
    EXPECT_EQ(firstUnreadRow(chat, agents), u"$p1"); // the row after the marked one keeps its process origin's id
    chat.fullyRead = QStringLiteral("$u1");
    EXPECT_EQ(firstUnreadRow(chat, agents), u"$appr");
    chat.fullyRead = QStringLiteral("$f2");
    EXPECT_EQ(firstUnreadRow(chat, agents), u"$u2");
    chat.fullyRead = QStringLiteral("$u2"); // the latest event
    EXPECT_EQ(firstUnreadRow(chat, agents), std::nullopt);
    chat.fullyRead = QStringLiteral("$unknown");
    EXPECT_EQ(firstUnreadRow(chat, agents), std::nullopt);
    // The marked message is the last row.
    ChatRoom last = room({user, agent}, {roomEvent("$a", user, 1, text("a")), roomEvent("$b", agent, 2, text("b")),
                                         agentEvent("$end", 3, steps("r", R"({"type":"end","kind":"completed"})"))});
    // $end is later than $b, but a completed pure run end does not make a row that could be
    // unread, so nothing follows the marked one.
    last.fullyRead = QStringLiteral("$b");
    EXPECT_EQ(firstUnreadRow(last, agents), std::nullopt);
}

TEST(Conversation, PlainRowsThreadsAndPureEnds)
{
    EXPECT_TRUE(conversation(room({user, agent}, {}), agents).isEmpty());
    const QString thread = QStringLiteral(R"(,"m.relates_to":{"rel_type":"m.thread","event_id":"$root"})");
    const ChatRoom chat = room({user, agent}, {
        roomEvent("$root", user, 1, text("root")),
        roomEvent("$in", user, 2, text("in", thread)),
        roomEvent("$out", user, 3, text("out")),
        roomEvent("$end", user, 4, steps("r", R"({"type":"end","kind":"completed"})")),
        roomEvent("$fail", user, 5, steps("r", R"({"type":"end","kind":"failed"})")),
    });
    // The completed end gets no row, yet its id is not lost: it joins the next row, $fail. A
    // failed end stays visible. The thread reply $in also appears in this unrestricted view.
    EXPECT_EQ(describe(conversation(chat, agents)),
              QStringList({"$root $root [$root]", "$in $in [$in]", "$out $out [$out]", "$fail $fail [$end,$fail]"}));
    // Given a thread root, only the root and its replies remain, and the later run ends are left
    // out along with $out.
    EXPECT_EQ(describe(conversation(chat, agents, QString("$root"))), QStringList({"$root $root [$root]", "$in $in [$in]"}));
}

TEST(Conversation, ApprovalUpdates)
{
    // Both requests use the same request_id, so the id alone cannot tell which one an update
    // belongs to. The expected rows give it to the later request, $a2.
    const auto request = [](const QString& id, double ts) {
        return agentEvent(id, ts, R"({"msgtype":"m.text","body":"approve?","dir.iruzud.approval":{"version":1,"status":"pending","runtime":"openclaw","request_id":"r1","tool_name":"sh"}})");
    };
    const MatrixEvent update = agentEvent("$upd", 9, R"({"msgtype":"m.notice","body":"ok","dir.iruzud.approval":{"version":1,"status":"rejected","runtime":"openclaw","request_id":"r1"}})");
    EXPECT_EQ(describe(conversation(room({user, agent}, {request("$a1", 1), request("$a2", 2), update}), agents)),
              QStringList({"$a1 $a1 [$a1]", "$a2 $a2 [$a2,$upd]"}));
    // An update with no request to join must not disappear; it becomes a row of its own.
    EXPECT_EQ(describe(conversation(room({user, agent}, {update}), agents)), QStringList({"$upd $upd [$upd]"}));
}

TEST(Conversation, StepRows)
{
    // A plain message splits the run into two rows, but a step stays where it first appeared. B
    // starts in $s2, so the success reported by $s3 changes the first row, while the new call C
    // opens the second. $s4 only updates A and joins the first row although it arrives after the
    // split. The record $x is attached to the last part, yet its "stopped" shows on both, and the
    // later failed end neither replaces that status nor loses its own row.
    const ChatRoom chat = room({user, agent}, {
        agentEvent("$s1", 1, steps("r", call("A", "running"))),
        agentEvent("$s2", 2, steps("r", call("A", "succeeded") + u',' + call("B", "running"))),
        agentEvent("$plain", 3, text("中间消息")),
        agentEvent("$s3", 4, steps("r", call("B", "succeeded") + u',' + call("C", "running"))),
        agentEvent("$s4", 5, steps("r", call("A", "failed"))),
        agentEvent("$x", 6, record("r", "stopped")),
        agentEvent("$end", 7, steps("r", R"({"type":"end","kind":"failed"})")),
    });
    EXPECT_EQ(describe(conversation(chat, agents)),
              QStringList({
                  "$s1 $s1 [$s1,$s2,$s4] {stopped: call:A=failed call:B=succeeded}",
                  "$plain $plain [$plain]",
                  "$s3 $s3 [$s3,$x] {stopped: call:C=running}",
                  "$end $end [$end]",
              }));
}

TEST(Conversation, ThinkingPause)
{
    const ChatRoom chat = room({user, agent}, {
        agentEvent("$s1", 1000, steps("r", R"({"type":"tool_call","tool_call_id":"A","status":"succeeded","started_at":100,"finished_at":400})")),
        agentEvent("$t", 1500, steps("r", R"({"type":"thinking","status":"running"})")),
    });
    const QList<ConversationRow> rows = conversation(chat, agents);
    // The size checks are assertions because the lines after them index into the lists and must
    // not run if an element is absent.
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].process->steps.size(), 2);
    EXPECT_EQ(rows[0].process->steps[1].data.number(u"step_interval_ms"), 1100);
}

TEST(Conversation, ProgressNoticeTakeover)
{
    const QString notice = QStringLiteral(R"({"msgtype":"m.notice","body":"处理中","dir.iruzud.progress_only":true,"dir.iruzud.run_id":"qwenpaw:1"})");
    // The steps name the same run as the notice, which lets them join it. The joined row keeps the
    // notice's id and shows no status, since none was reported.
    const QString progressSteps = steps("qwenpaw:1", call("A", "running"), R"(,"dir.iruzud.progress_only":true)");
    EXPECT_EQ(describe(conversation(room({user, agent}, {agentEvent("$n", 1, notice), agentEvent("$s", 2, progressSteps)}), agents)),
              QStringList({"$n $n [$n,$s] {-: call:A=running}"}));

    // A notice edited into its final text keeps the steps, starting completed, with itself as origin.
    MatrixEvent edit = agentEvent("$e", 3, R"({"msgtype":"m.text","body":"* 完成",
        "m.new_content":{"msgtype":"m.text","body":"完成","dir.iruzud.run_id":"qwenpaw:1"},
        "m.relates_to":{"rel_type":"m.replace","event_id":"$n"}})");
    const QList<ConversationRow> edited =
        conversation(room({user, agent}, {agentEvent("$n", 1, notice), edit, agentEvent("$s", 4, progressSteps)}), agents);
    EXPECT_EQ(describe(edited), QStringList({"$n $n [$e,$n,$s] {completed: call:A=running}"}));
    // The origin is asserted before it is dereferenced. It is the notice $n and not the edit $e,
    // because an edit changes the content of an event but not its identity.
    ASSERT_TRUE(edited[0].processOrigin);
    EXPECT_EQ(edited[0].processOrigin->id(), u"$n");

    // Another runtime's progress never takes a notice over.
    QString otherNotice = notice;
    // Both contents keep their shape and only the part of the run id before the colon changes, so
    // that prefix alone accounts for the two separate rows expected below.
    otherNotice.replace("qwenpaw:1", "codex:1");
    QString otherSteps = progressSteps;
    otherSteps.replace("qwenpaw:1", "codex:1");
    EXPECT_EQ(describe(conversation(room({user, agent}, {agentEvent("$n", 1, otherNotice), agentEvent("$s", 2, otherSteps)}), agents)),
              QStringList({"$n $n [$n]", "$s $s [$s] {-: call:A=running}"}));
}

TEST(Conversation, ExecutionRecords)
{
    // Named through message_run_id, and through the codex form.
    for (const QString& named : {QStringLiteral(R"(,"message_run_id":"m")"), QString()}) {
        // The steps never use the record's own run id "r" directly. In the first pass the record
        // names "m" as its message run; in the second the steps' id embeds the room id !room:srv
        // followed by "r". Either link has to be enough to join them.
        const QString run = named.isEmpty() ? QStringLiteral("codex:message:!room:srv:r") : QStringLiteral("m");
        const ChatRoom chat = room({user, agent}, {agentEvent("$s", 1, steps(run, call("A", "running"))),
                                                   agentEvent("$x", 2, record("r", "completed", named))});
        EXPECT_EQ(describe(conversation(chat, agents)), QStringList({"$s $s [$s,$x] {completed: call:A=running}"}));
    }

    // A completed record confirming the agent's final text folds into it, unless that text still streams.
    const QString confirm = QStringLiteral(R"(,"message_id":"$t")");
    const QString finalText = QStringLiteral(R"({"msgtype":"m.text","body":"好了","dir.iruzud.run_id":"r"})");
    EXPECT_EQ(describe(conversation(room({user, agent}, {agentEvent("$t", 1, finalText), agentEvent("$x", 2, record("r", "completed", confirm))}), agents)),
              QStringList({"$t $t [$t,$x]"}));
    QString streaming = finalText;
    // Position 1 is just after the opening brace, so the inserted member needs a trailing comma
    // rather than a leading one.
    streaming.insert(1, R"("dir.iruzud.streaming":true,)");
    EXPECT_EQ(describe(conversation(room({user, agent}, {agentEvent("$t", 1, streaming), agentEvent("$x", 2, record("r", "completed", confirm))}), agents)),
              QStringList({"$t $t [$t]", "$x $x [$x]"}));

    // A running record of an ended run part joins the part's first row.
    EXPECT_EQ(describe(conversation(room({user, agent}, {agentEvent("$x", 1, record("r", "running")), agentEvent("$t", 2, text("答复", R"(,"dir.iruzud.run":{"version":"1","run_id":"r","blocks":[{"type":"text","text":"答复"},{"type":"end","kind":"completed"}]})"))}), agents)),
              QStringList({"$t $t [$t,$x]"}));

    // A finished progress record without message_id vanishes; one naming an unknown message stays.
    const QString progress = QStringLiteral(R"({"msgtype":"m.notice","body":"","dir.iruzud.progress_only":true,"dez.udizir.execution":{"run_id":"r","status":"completed"%1}})");
    EXPECT_TRUE(conversation(room({user, agent}, {agentEvent("$x", 1, progress.arg(""))}), agents).isEmpty());
    EXPECT_EQ(describe(conversation(room({user, agent}, {agentEvent("$x", 1, progress.arg(R"(,"message_id":"$none")"))}), agents)),
              QStringList({"$x $x [$x]"}));
}

TEST(Conversation, PublishedReplyTakesOverProgressRows)
{
    const QString progress = QStringLiteral(R"(,"dir.iruzud.progress_only":true)");
    const MatrixEvent reply = agentEvent("$reply", 9, R"({"msgtype":"m.text","body":"完成","dir.iruzud.reply_txn":"matrix-reply:1","dir.iruzud.run_id":"r"})");
    // The user's message lies between the two progress rows, yet the reply gathers both. The
    // combined row moves to the reply's place after $u, keeps the id $p1, and takes "failed" from
    // the record even though a reply was published.
    const ChatRoom chat = room({user, agent}, {
        agentEvent("$p1", 1, steps("r", call("A", "succeeded"), progress)),
        roomEvent("$u", user, 2, text("继续")),
        agentEvent("$p2", 3, steps("r", call("B", "failed"), progress)),
        agentEvent("$x", 4, record("r", "failed")),
        reply,
    });
    EXPECT_EQ(describe(conversation(chat, agents)),
              QStringList({"$u $u [$u]", "$p1 $reply [$p1,$p2,$reply,$x] {failed: call:A=succeeded call:B=failed}"}));

    // A plain text of the same run between the progress and the reply prevents the takeover, so
    // all three events keep separate rows and the progress row has no status.
    const ChatRoom interrupted = room({user, agent}, {
        agentEvent("$p1", 1, steps("r", call("A", "succeeded"), progress)),
        agentEvent("$plain", 2, text("说明", R"(,"dir.iruzud.run_id":"r")")),
        reply,
    });
    EXPECT_EQ(describe(conversation(interrupted, agents)),
              QStringList({"$p1 $p1 [$p1] {-: call:A=succeeded}", "$plain $plain [$plain]", "$reply $reply [$reply]"}));
}

TEST(Conversation, FileNotices)
{
    const auto notice = [](const QString& id, double ts, const QString& body, const QString& sender = agent) {
        return roomEvent(id, sender, ts, QStringLiteral(R"({"msgtype":"m.text","body":"%1","dir.iruzud.run_id":""})").arg(body));
    };
    const auto file = [](const QString& id, double ts) {
        return agentEvent(id, ts, R"({"msgtype":"m.file","body":"a.md","url":"mxc://srv/a","filename":"a.md"})");
    };
    // A gap of exactly 30000 ms still folds the notice into the file, while 31000 ms below does
    // not. A notice is used up by one file: $g has the same name but stands alone.
    EXPECT_EQ(describe(conversation(room({user, agent}, {notice("$n", 0, "[File: file:///x/a.md]"), file("$f", 30000), file("$g", 40000)}), agents)),
              QStringList({"$f $f [$f,$n]", "$g $g [$g]"}));
    EXPECT_EQ(describe(conversation(room({user, agent}, {notice("$n", 0, "[File: file:///x/a.md]"), file("$f", 31000)}), agents)),
              QStringList({"$n $n [$n]", "$f $f [$f]"}));
    // The doubled backslash reaches the JSON as an escape, so the body ends in a line break after
    // the bracket. Two rows mean that this is no longer taken as a file notice.
    EXPECT_EQ(describe(conversation(room({user, agent}, {notice("$n", 0, "[File: file:///x/a.md]\\n"), file("$f", 1000)}), agents)).size(), 2);
    // The same text sent by the user stays a message; only the sender differs from the folding
    // case.
    EXPECT_EQ(describe(conversation(room({user, agent}, {notice("$n", 0, "[File: file:///x/a.md]", user), file("$f", 1000)}), agents)).size(), 2);
    // "%ZZ" is not a valid percent escape, so the path cannot be matched to the file's name and
    // both rows remain.
    EXPECT_EQ(describe(conversation(room({user, agent}, {notice("$n", 0, "[File: file:///x/a%ZZ.md]"), file("$f", 1000)}), agents)).size(), 2);
}
