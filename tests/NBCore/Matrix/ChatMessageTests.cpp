#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::json;
using NBTest::jsonObject;

namespace {

ChatMessage messageWith(const char* content)
{
    return ChatMessage({.id = "$m", .sender = "@a:x", .timestamp = 1000, .body = "", .content = jsonObject(content)});
}

} // namespace

TEST(ChatMessage, DefaultsOfOptionalFields)
{
    const ChatMessage message = messageWith("{}");
    EXPECT_TRUE(message.latestID().isEmpty());
    EXPECT_EQ(message.updatedAt(), 0);
    EXPECT_FALSE(message.stopped());
    EXPECT_TRUE(message.recoveredTiming().isEmpty());
}

TEST(ChatMessage, CopiesShareTheFieldsUntilOneIsChanged)
{
    const ChatMessage original = messageWith(R"({"body": "v1"})");
    ChatMessage copy = original;
    EXPECT_TRUE(copy.isSharedWith(original));

    copy.edit().body = QStringLiteral("v2");
    EXPECT_FALSE(copy.isSharedWith(original));
    EXPECT_EQ(copy.body(), "v2");
    EXPECT_EQ(original.body(), "");
    EXPECT_EQ(copy.id(), original.id());

    // Changing a message no other one shares keeps its fields where they are.
    const QString* fields = &copy.id();
    copy.edit().stopped = true;
    EXPECT_EQ(&copy.id(), fields);
    EXPECT_FALSE(original.stopped());

    // Empty messages share one set of fields, which editing one of them leaves empty.
    ChatMessage empty;
    const ChatMessage other;
    EXPECT_TRUE(empty.isSharedWith(other));
    empty.edit().id = QStringLiteral("$x");
    EXPECT_TRUE(other.id().isEmpty());
    EXPECT_TRUE(ChatMessage().id().isEmpty());
}

TEST(ChatMessage, Relations)
{
    struct Case {
        const char* relation;
        std::optional<QString> reply;
        std::optional<QString> explicitReply;
        std::optional<QString> thread;
    };
    const Case cases[] = {
        {R"({"m.in_reply_to": {"event_id": "$p"}})", "$p", "$p", std::nullopt},
        {R"({"m.in_reply_to": "$p"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"m.in_reply_to": {"event_id": "p"}})", "p", std::nullopt, std::nullopt},
        {R"({"rel_type": "m.thread", "event_id": "$root", "is_falling_back": true, "m.in_reply_to": {"event_id": "$p"}})",
         "$p", std::nullopt, "$root"},
        {R"({"rel_type": "m.thread", "event_id": "$root", "is_falling_back": false, "m.in_reply_to": {"event_id": "$p"}})",
         "$p", "$p", "$root"},
        {R"({"is_falling_back": "true", "m.in_reply_to": {"event_id": "$p"}})", "$p", "$p", std::nullopt},
        {R"({"is_falling_back": 1, "m.in_reply_to": {"event_id": "$p"}})", "$p", "$p", std::nullopt},
        {R"({"rel_type": "m.replace", "event_id": "$o", "m.in_reply_to": {"event_id": "$p"}})", "$p", std::nullopt,
         std::nullopt},
        {R"({"event_id": "$root"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"rel_type": "m.thread", "event_id": 4})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ChatMessage message = messageWith("{}");
        message.edit().content.insert(QStringLiteral("m.relates_to"), json(c.relation));
        EXPECT_EQ(message.replyID(), c.reply) << c.relation;
        EXPECT_EQ(explicitReply(message.content()), c.explicitReply) << c.relation;
        EXPECT_EQ(message.threadID(), c.thread) << c.relation;
    }
}

TEST(ChatMessage, ReplyDisplayBody)
{
    const char* reply = R"({"m.in_reply_to": {"event_id": "$p"}})";
    struct Case {
        const char* body;
        const char* relation;
        const char* expected;
    };
    const Case cases[] = {
        {"> <@b:x> first\n> second\n\nanswer", reply, "answer"},
        {"> <@b:x> first\r\n> second\r\n\r\nanswer", reply, "answer"},
        {"> <@b:x> first\n> second\n\nanswer\n> not a fallback\n\nmore", reply, "answer\n> not a fallback\n\nmore"},
        {"> <@b:x> quote without empty line\nanswer", reply, "> <@b:x> quote without empty line\nanswer"},
        {"> <@b:x> q\n\nanswer", R"({"m.in_reply_to": {"event_id": "p"}})", "> <@b:x> q\n\nanswer"},
        {"> <@b:x> q\n\nanswer", R"({"is_falling_back": true, "m.in_reply_to": {"event_id": "$p"}})",
         "> <@b:x> q\n\nanswer"},
        {"> <@b:x> q\n\nanswer", nullptr, "> <@b:x> q\n\nanswer"},
        {"> quoted\n\nanswer", reply, "> quoted\n\nanswer"},
        {"plain", reply, "plain"},
    };
    for (const Case& c : cases) {
        JSONObject content{{"body", QString::fromUtf8(c.body)}};
        if (c.relation)
            content.insert(QStringLiteral("m.relates_to"), json(c.relation));
        EXPECT_EQ(replyDisplayBody(content), QString::fromUtf8(c.expected)) << c.body;
    }
    EXPECT_EQ(replyDisplayBody(JSONObject()), QString());
    EXPECT_EQ(replyDisplayBody(jsonObject(R"({"body": 5})")), QString());
}

TEST(ChatMessage, EditContent)
{
    EXPECT_EQ(JSONValue(ChatMessage::editContent(QStringLiteral("$m"), QString())),
              json(R"({"m.relates_to": {"rel_type": "m.replace", "event_id": "$m"},
                       "m.new_content": {"msgtype": "m.text", "body": ""}})"));
}

TEST(ChatMessage, RunIDAndBlocks)
{
    EXPECT_EQ(messageWith(R"({"dir.iruzud.run": {"version": 1, "run_id": "r", "blocks": [{}]}})").runID(), "r");
    EXPECT_TRUE(messageWith(R"({"dir.iruzud.run": {"version": 1, "run_id": "r", "blocks": [{}]}})").blocks().isEmpty());
    EXPECT_TRUE(messageWith(R"({"dir.iruzud.run": {"version": "2", "blocks": [{}]}})").blocks().isEmpty());
    EXPECT_EQ(messageWith(R"({"dir.iruzud.run": {"version": "1", "run_id": "", "blocks": ["x", {"type": "text"}]}})")
                  .blocks(),
              QList<JSONObject>{jsonObject(R"({"type": "text"})")});
    EXPECT_EQ(messageWith(R"({"dir.iruzud.run": {"version": "1", "run_id": ""}})").runID(), "");
    EXPECT_EQ(messageWith(R"({"dir.iruzud.run": {"run_id": 3}, "dir.iruzud.run_id": "flat"})").runID(), "flat");
    EXPECT_FALSE(messageWith(R"({"dir.iruzud.run_id": 3})").runID());
}

TEST(ChatMessage, Streaming)
{
    struct Case {
        const char* content;
        bool streaming;
    };
    const Case cases[] = {
        {R"({"dir.iruzud.streaming": true})", true},
        {R"({"m.streaming": true})", true},
        {R"({"streaming": true})", true},
        {R"({"streaming": "true"})", false},
        {R"({"org.matrix.msc4357.live": {}})", true},
        {R"({"org.matrix.msc4357.live": null})", false},
        {R"({"status": "in_progress"})", true},
        {R"({"status": "streaming"})", true},
        {R"({"dir.iruzud.status": "done", "status": "streaming"})", false},
        {R"({"dir.iruzud.status": 3, "status": "streaming"})", false},
        {R"({"dir.iruzud.status": "streaming"})", true},
        {R"({})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageWith(c.content).streaming(), c.streaming) << c.content;
    ChatMessage stopped = messageWith(R"({"dir.iruzud.streaming": true})");
    stopped.edit().stopped = true;
    EXPECT_FALSE(stopped.streaming());
}

namespace {

const char* latestRun = R"({"dir.iruzud.run": {"version": "1", "run_id": "r", "blocks": [
    {"type": "text"},
    {"type": "tool_call", "tool_call_id": "timedBefore", "status": "succeeded"},
    {"type": "tool_call", "tool_call_id": "runningBefore", "status": "failed"},
    {"type": "tool_call", "tool_call_id": "pendingBefore", "status": "succeeded", "started_at": 5, "finished_at": 5},
    {"type": "tool_call", "tool_call_id": "inProgressBefore", "status": "succeeded"},
    {"type": "tool_call", "tool_call_id": "completed", "status": "completed"},
    {"type": "tool_call", "tool_call_id": "alreadyTimed", "status": "succeeded", "started_at": 1, "finished_at": 2},
    {"type": "tool_call", "tool_call_id": "unknown", "status": "succeeded"},
    {"type": "tool_call", "tool_call_id": "", "status": "succeeded"}]}})";

MatrixEvent rootWith(const char* runID)
{
    const QString text = QStringLiteral(R"({"type": "m.room.message", "event_id": "$m", "content": {"dir.iruzud.run":
        {"version": "1", "run_id": "%1", "blocks": ["junk",
         {"type": "tool_call", "tool_call_id": "timedBefore", "started_at": 10, "finished_at": 20, "timing_estimated": false},
         {"type": "tool_call", "tool_call_id": "runningBefore", "status": "running"},
         {"type": "tool_call", "tool_call_id": "pendingBefore", "status": "pending"},
         {"type": "tool_call", "tool_call_id": "inProgressBefore", "status": "in_progress"},
         {"type": "tool_call", "tool_call_id": "completed", "status": "running"},
         {"type": "tool_call", "tool_call_id": "alreadyTimed", "status": "running"}]}}})")
                             .arg(QString::fromUtf8(runID));
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(text.toUtf8().constData()));
}

} // namespace

TEST(ChatMessage, RecoverToolTiming)
{
    ChatMessage message = messageWith(latestRun);
    message.edit().updatedAt = 3000;
    const ChatMessage before = message;
    message.recoverToolTiming(rootWith("r"));
    // A copy keeps the fields it had.
    EXPECT_TRUE(before.recoveredTiming().isEmpty());
    const QMap<int, JSONObject> expected{
        {1, jsonObject(R"({"started_at": 10, "finished_at": 20, "timing_estimated": false})")},
        {2, jsonObject(R"({"started_at": 1000, "finished_at": 3000, "timing_estimated": true})")},
        {3, jsonObject(R"({"started_at": 1000, "finished_at": 3000, "timing_estimated": true})")},
    };
    EXPECT_EQ(message.recoveredTiming(), expected);

    struct Case {
        const char* name;
        double timestamp;
        double updatedAt;
        const char* rootRun;
    };
    const Case none[] = {
        {"never edited", 1000, 1000, "r"},
        {"no timestamp", 0, 3000, "r"},
        {"another run", 1000, 3000, "other"},
    };
    for (const Case& c : none) {
        ChatMessage unchanged = messageWith(latestRun);
        unchanged.edit().timestamp = c.timestamp;
        unchanged.edit().updatedAt = c.updatedAt;
        unchanged.recoverToolTiming(rootWith(c.rootRun));
        EXPECT_TRUE(unchanged.recoveredTiming().isEmpty()) << c.name;
    }
}
