/*
 * Checks the functions that classify an agent message by its content: how a run ended, whether the
 * message is a final answer or a published reply, and whether it wakes an assistant or assigns a
 * task. Most tests are tables of JSON text and expected result, passed through agentMessage() or
 * straight to the reader. Neighbouring rows often differ in a single field, so a failing row
 * points to the rule that broke.
 */
#include "NBCore/Conversation/RunContent.h"

#include "Messages.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;
using NBTest::message;

namespace {

// Id, sender and time are the same for all rows, so only the content decides the result. Tests
// that need another sender call message() directly.
ChatMessage agentMessage(const char* content)
{
    return message("$m", "@agent:srv", 1000, content);
}

} // namespace

TEST(RunEnd, ReadsEndBlocks)
{
    struct Case {
        const char* block;
        std::optional<RunEnd> end;
    };
    // The kind may stand in the block or in its payload. One in the block takes precedence even
    // when unusable: 5 is not replaced by the "failed" in the payload. An "error" block accepts
    // "failed" but not "completed".
    const Case cases[] = {
        {R"({"type":"end","kind":"completed"})", RunEnd::Completed},
        {R"({"type":"end","kind":"quiet"})", RunEnd::Quiet},
        {R"({"type":"end","payload":{"kind":"cancelled"}})", RunEnd::Cancelled},
        {R"({"type":"error","kind":"completed"})", std::nullopt},
        {R"({"type":"error","kind":"failed"})", RunEnd::Failed},
        {R"({"type":"end","kind":"done"})", std::nullopt},
        {R"({"type":"end","kind":5,"payload":{"kind":"failed"}})", std::nullopt},
        {R"({"type":"text","kind":"completed"})", std::nullopt},
        {R"({"kind":"completed"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runEnd(jsonObject(c.block)), c.end) << c.block;
    EXPECT_EQ(runEndStatus(RunEnd::Completed), u"completed");
    // Quiet and Completed share one status, so the status alone cannot tell them apart. The text
    // form can, as the loop below shows by converting each end to text and back.
    EXPECT_EQ(runEndStatus(RunEnd::Quiet), u"completed");
    EXPECT_EQ(runEndStatus(RunEnd::Cancelled), u"stopped");
    EXPECT_EQ(runEndStatus(RunEnd::Failed), u"failed");
    for (RunEnd end : {RunEnd::Completed, RunEnd::Quiet, RunEnd::Cancelled, RunEnd::Failed})
        EXPECT_EQ(runEndFromText(runEndText(end)), end);
    EXPECT_FALSE(runEndFromText(u"Completed"));
}

TEST(RunContent, ExecutionObject)
{
    EXPECT_EQ(execution(agentMessage(R"({"dez.udizir.execution":{"run_id":"r"}})")), jsonObject(R"({"run_id":"r"})"));
    // The key is present but holds a string, which does not count as an execution object.
    EXPECT_FALSE(execution(agentMessage(R"({"dez.udizir.execution":"r"})")));
}

TEST(RunContent, FinalAnswers)
{
    struct Case {
        const char* content;
        bool final;
    };
    // A body alone is enough, unless the message is streaming or a preview. A run with just an end
    // block is not final, but one that also has a tool call is. Progress messages need either an
    // m.text reply with a "matrix-reply:" transaction or a run with finished, non-blank text. In
    // the latter case the body may be empty.
    const Case cases[] = {
        {R"({"body":"done","msgtype":"m.text"})", true},
        {R"({"body":"","msgtype":"m.text"})", false},
        {R"({"body":"done","dir.iruzud.streaming":true})", false},
        {R"({"body":"done","dir.iruzud.answer_preview":true})", false},
        {R"({"body":"done","dir.iruzud.run":{"version":"1","run_id":"r","blocks":[{"type":"end","kind":"completed"}]}})", false},
        {R"({"body":"done","dir.iruzud.run":{"version":"1","run_id":"r","blocks":[{"type":"tool_call"},{"type":"end","kind":"completed"}]}})",
         true},
        // Progress messages.
        {R"({"body":"x","msgtype":"m.text","dir.iruzud.progress_only":true,"dir.iruzud.reply_txn":"matrix-reply:1","m.relates_to":{"m.in_reply_to":{"event_id":"$u"}}})",
         true},
        {R"({"body":"x","msgtype":"m.text","dir.iruzud.progress_only":true,"dir.iruzud.reply_txn":"task-reply:1","m.relates_to":{"m.in_reply_to":{"event_id":"$u"}}})",
         false},
        {R"({"body":"x","msgtype":"m.notice","dir.iruzud.progress_only":true,"dir.iruzud.reply_txn":"matrix-reply:1","m.relates_to":{"m.in_reply_to":{"event_id":"$u"}}})",
         false},
        {R"({"body":"","msgtype":"m.text","dir.iruzud.progress_only":true,"dir.iruzud.run":{"version":"1","run_id":"r","blocks":[{"type":"text","text":"visible"}]}})",
         true},
        {R"({"body":"x","msgtype":"m.text","dir.iruzud.progress_only":true,"dir.iruzud.run":{"version":"1","run_id":"r","blocks":[{"type":"text","text":" \n "}]}})",
         false},
        {R"({"body":"x","msgtype":"m.text","dir.iruzud.progress_only":true,"dir.iruzud.run":{"version":"1","run_id":"r","blocks":[{"type":"text","text":"a","isStreaming":true}]}})",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finalAnswer(agentMessage(c.content)), c.final) << c.content;
}

TEST(RunContent, PublishedReplies)
{
    // The extra text lands directly before the run key, so it must be empty or end with a comma.
    // Passing both strings to one arg() call keeps a "%" sequence in the first from being replaced
    // by the second.
    const auto reply = [](const char* extra, const char* blocks) {
        return QStringLiteral(R"({"body":"答复","msgtype":"m.text","dir.iruzud.reply_txn":"task-reply:7",%1"dir.iruzud.run":{"version":"1","run_id":"r","blocks":[%2]}})")
            .arg(QString::fromUtf8(extra), QString::fromUtf8(blocks));
    };
    struct Case {
        // A QString rather than a literal, because most rows are put together by reply() at run
        // time.
        QString content;
        bool published;
    };
    // A run may have no blocks or end quietly, but a tool call or a cancelled end rules the
    // message out. So do a file, an execution object and an approval key, even one whose value is
    // null. The transaction must start with "task-reply:" or "matrix-reply:".
    const Case cases[] = {
        {reply("", R"({"type":"text","text":"答复"},{"type":"end","kind":"quiet"})"), true},
        {reply("", ""), true},
        {reply("", R"({"type":"tool_call"},{"type":"text","text":"a"})"), false},
        {reply("", R"({"type":"text","text":"a"},{"type":"end","kind":"cancelled"})"), false},
        {reply(R"("url":"mxc://srv/file","filename":"a.txt",)", R"({"type":"text","text":"a"})"), false},
        {reply(R"("dez.udizir.execution":{"run_id":"r"},)", R"({"type":"text","text":"a"})"), false},
        {reply(R"("dir.iruzud.approval":null,)", R"({"type":"text","text":"a"})"), false},
        {QStringLiteral(R"({"body":"答复","msgtype":"m.text","dir.iruzud.reply_txn":"other:7"})"), false},
        {QStringLiteral(R"({"body":"答复","msgtype":"m.notice","dir.iruzud.reply_txn":"matrix-reply:7"})"), false},
        {QStringLiteral(R"({"body":"答复","msgtype":"m.text","dir.iruzud.reply_txn":"matrix-reply:7"})"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publishedRunReply(agentMessage(c.content.toUtf8().constData())), c.published) << c.content.toStdString();
}

TEST(RunContent, AssistantWake)
{
    // Here the message sender, sender_id and agent_matrix_user_id are all the same agent, and the
    // type is m.notice.
    const char* wake = R"({"msgtype":"m.notice","body":"digest","dir.iruzud.coordination":{"channel_meta":{
        "sender_id":"@agent:srv","agent_matrix_user_id":"@agent:srv","vortig_coordination":{"kind":"assistant_digest"}}}})";
    EXPECT_TRUE(assistantWake(agentMessage(wake)));
    // The same content from another sender is no wake, so the ids inside the content are not
    // enough.
    EXPECT_FALSE(assistantWake(message("$m", "@other:srv", 1, wake)));
    // Now sender_id names the user, so it no longer agrees with the agent id.
    EXPECT_FALSE(assistantWake(agentMessage(R"({"msgtype":"m.notice","dir.iruzud.coordination":{"channel_meta":{
        "sender_id":"@user:srv","agent_matrix_user_id":"@agent:srv","vortig_coordination":{"kind":"assistant_digest"}}}})")));
    // The ids agree again, but m.text in place of m.notice is refused.
    EXPECT_FALSE(assistantWake(agentMessage(R"({"msgtype":"m.text","dir.iruzud.coordination":{"channel_meta":{
        "sender_id":"@agent:srv","agent_matrix_user_id":"@agent:srv","vortig_coordination":{"kind":"assistant_digest"}}}})")));
}

TEST(RunContent, Assignments)
{
    struct Case {
        const char* body;
        // Null means that no assignment is expected.
        const char* task;
    };
    // Leading mentions are skipped, as is space before the id, including the ideographic space
    // U+3000. The id ends at the next space: "T-42 please start" gives "T-42". The sentence form
    // needs its exact wording and the colon after the bold id.
    const Case cases[] = {
        {"@a:srv @b:srv TASK_ASSIGNED:   T-42 please start", "T-42"},
        {"TASK_BLOCKED:\u3000T-7", "T-7"},
        {"TASK_ASSIGNED:", nullptr},
        {"TASK_ASSIGNED:   ", nullptr},
        {"TASK_FINISHED: T-1", nullptr},
        {"You are assigned task **T-9**: build it", "T-9"},
        {"@lead:srv You are assigned task **T-9**: build it", "T-9"},
        {"You are assigned task **T-9** build it", nullptr},
        {"You were assigned task **T-9**: build it", nullptr},
        {"plain text", nullptr},
    };
    for (const Case& c : cases) {
        // Serializing the body instead of pasting it into JSON text takes care of escaping and of
        // non-ASCII characters.
        const QString content = QString::fromUtf8(JSONValue(JSONObject{{"body", QString::fromUtf8(c.body)}}).serialize());
        // Keeps a null task apart from an empty string, so a marker with no id after it must give
        // no value rather than an empty id.
        const std::optional<QString> expected = c.task ? std::optional(QString::fromUtf8(c.task)) : std::nullopt;
        EXPECT_EQ(assignment(agentMessage(content.toUtf8().constData())), expected) << c.body;
    }
}
