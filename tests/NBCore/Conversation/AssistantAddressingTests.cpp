/*
 * Checks the rules for a chat between a user and an assistant: when a room counts as a group, whom
 * a message obviously addresses, when a leading mention can be hidden, and whether the user is
 * still waiting for a reply. Rooms, messages and receipts are built in memory by small helpers.
 * The waiting test is the most involved, since it combines read receipts, replies, edits and
 * executions of one room.
 */
#include "NBCore/Conversation/AssistantAddressing.h"

#include "Messages.h"
#include "NBCore/Matrix/MatrixState.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::message;
using NBTest::room;
using NBTest::roomEvent;

namespace {

const QString user = QStringLiteral("@user:srv");
const QString bot = QStringLiteral("@bot:srv");

// The body is just `x`, because the text to shorten is passed separately; only the list of
// mentioned ids matters here.
ChatMessage mentioning(const QStringList& mentions)
{
    QStringList quoted;
    for (const QString& id : mentions)
        quoted.append(u'"' + id + u'"');
    return message("$m", user, 1,
                   QStringLiteral(R"({"body":"x","m.mentions":{"user_ids":[%1]}})").arg(quoted.join(u',')).toUtf8().constData());
}

// The agent's session receipt that it has read `event`.
MatrixEvent readReceipt(const QString& reader, const QString& event)
{
    return roomEvent("$receipt-" + event, reader, 1,
                     QStringLiteral(R"({"version":1,"status":"read","m.relates_to":{"rel_type":"dez.udizir.session_receipt","event_id":"%1"}})")
                         .arg(event),
                     "dez.udizir.session_receipt");
}

} // namespace

TEST(AssistantAddressing, GroupReadStatus)
{
    MatrixState state;
    state.rooms.insert("!three", room({user, bot, "@c:srv"}, {}));
    state.rooms.insert("!two", room({user, bot}, {}));
    state.rooms.insert("!lone", room({user, bot}, {}));
    // `!lone` is left out on purpose. With two members it looks like `!two`, but it still counts
    // as a group because it is not listed as direct. `!three` is listed and counts as a group for
    // its third member, unless the flag is true. A room that is not in the state counts as a group
    // too.
    state.directRooms.insert(bot, {"!three", "!two"});
    EXPECT_FALSE(usesGroupReadStatus(state, "!three", true));
    EXPECT_TRUE(usesGroupReadStatus(state, "!three", false));
    EXPECT_FALSE(usesGroupReadStatus(state, "!two", false));
    EXPECT_TRUE(usesGroupReadStatus(state, "!lone", false));
    EXPECT_TRUE(usesGroupReadStatus(state, "!missing", false));
}

TEST(AssistantAddressing, RedundantRecipient)
{
    const ChatMessage fromUser = message("$m", user, 1, R"({"body":"x"})");
    const ChatMessage fromBot = message("$m", bot, 1, R"({"body":"x"})");
    const ChatMessage fromOther = message("$m", "@c:srv", 1, R"({"body":"x"})");
    // In a talk between two, the recipient is simply the other one. A third sender, a missing or
    // empty id, or the same id on both sides leaves no such pair, and so no result.
    EXPECT_EQ(redundantAssistantRecipient(fromUser, user, bot), bot);
    EXPECT_EQ(redundantAssistantRecipient(fromBot, user, bot), user);
    EXPECT_EQ(redundantAssistantRecipient(fromOther, user, bot), std::nullopt);
    EXPECT_EQ(redundantAssistantRecipient(fromUser, std::nullopt, bot), std::nullopt);
    EXPECT_EQ(redundantAssistantRecipient(fromUser, user, std::nullopt), std::nullopt);
    EXPECT_EQ(redundantAssistantRecipient(fromUser, user, QString()), std::nullopt);
    EXPECT_EQ(redundantAssistantRecipient(fromUser, user, user), std::nullopt);
}

TEST(AssistantAddressing, HidingTheAddress)
{
    struct Case {
        const char* text;
        QStringList mentions;
        const char* result;
    };
    // The address goes only if it opens the text, is among the mentions, and is followed by spaces
    // or tabs and then more text. A comma, a line break or the wide space U+3000 keeps it. The
    // short form `@bot` also stays when `@bot:other` is mentioned, since it could mean either.
    const Case cases[] = {
        {"@bot:srv 请继续", {bot}, "请继续"},
        {"@bot 请继续", {bot}, "请继续"},
        {"@bot\t\t请继续", {bot}, "请继续"},
        {"@bot 请继续", {bot, "@bot:other"}, "@bot 请继续"},
        {"@bot:srv, 请继续", {bot}, "@bot:srv, 请继续"},
        {"@bot:srv", {bot}, "@bot:srv"},
        {"@bot:srv   ", {bot}, "@bot:srv   "},
        {"你好 @bot:srv 请继续", {bot}, "你好 @bot:srv 请继续"},
        {"@bot:srv\n请继续", {bot}, "@bot:srv\n请继续"},
        {"@bot:srv\u3000请继续", {bot}, "@bot:srv\u3000请继续"},
        {"@bot:srv 请继续", {"@c:srv"}, "@bot:srv 请继续"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hidingAssistantAddress(mentioning(c.mentions), QString::fromUtf8(c.text), bot), QString::fromUtf8(c.result)) << c.text;
    EXPECT_EQ(hidingAssistantAddress(mentioning({bot}), "@bot:srv 请继续", std::nullopt), u"@bot:srv 请继续");
}

TEST(AssistantAddressing, AwaitingReply)
{
    const QSet<QString> agents{bot};
    const MatrixEvent ask = roomEvent("$ask", user, 1000, R"({"msgtype":"m.text","body":"在吗"})");
    // Adds the bot's read receipt unless told not to, because without one nothing is awaited.
    // `readEvent` lets the edited question be marked as read under the id of its edit.
    const auto await = [&](QList<MatrixEvent> events, bool read = true, const QString& readEvent = "$ask") {
        if (read)
            events.append(readReceipt(bot, readEvent));
        const ChatRoom chat = room({user, bot}, events);
        return awaitingAssistantReply(chat, chat.messages(), user, agents);
    };
    EXPECT_EQ(await({ask}, false), std::nullopt); // no agent has read it yet
    ASSERT_TRUE(await({ask}));
    EXPECT_EQ(await({ask})->id(), u"$ask");
    EXPECT_EQ(await({ask, roomEvent("$r", bot, 2000, R"({"msgtype":"m.text","body":"在"})")}), std::nullopt);
    // An empty text is no reply, but the empty notice below ends the waiting because it carries a
    // run id. A reply to another event, a message in a thread, or one from someone who is no agent
    // changes nothing.
    EXPECT_TRUE(await({ask, roomEvent("$r", bot, 2000, R"({"msgtype":"m.text","body":""})")}));
    EXPECT_EQ(await({ask, roomEvent("$r", bot, 2000, R"({"msgtype":"m.notice","body":"","dir.iruzud.run_id":"r"})")}), std::nullopt);
    EXPECT_TRUE(await({ask, roomEvent("$r", bot, 2000, R"({"msgtype":"m.text","body":"在","m.relates_to":{"m.in_reply_to":{"event_id":"$other"}}})")}));
    EXPECT_TRUE(await({ask, roomEvent("$r", bot, 2000, R"({"msgtype":"m.text","body":"在","m.relates_to":{"rel_type":"m.thread","event_id":"$t"}})")}));
    EXPECT_TRUE(await({ask, roomEvent("$r", "@c:srv", 2000, R"({"msgtype":"m.text","body":"在"})")}));
    // An execution anywhere in the room for the message's latest edit ends the waiting.
    const MatrixEvent edit = roomEvent("$edit", user, 1500, R"({"msgtype":"m.text","body":"* 在吗？",
        "m.new_content":{"msgtype":"m.text","body":"在吗？"},"m.relates_to":{"rel_type":"m.replace","event_id":"$ask"}})");
    ASSERT_TRUE(await({ask, edit}, true, "$edit"));
    // The execution is stamped 500, before the question at 1000, and still counts: it is matched
    // by its run id, which names the edit and not `$ask`.
    EXPECT_EQ(await({ask, edit, roomEvent("$x", bot, 500, R"({"msgtype":"m.notice","body":"","dez.udizir.execution":{"run_id":"$edit"}})")},
                    true, "$edit"),
              std::nullopt);
    // The user's last message decides: an image or an answer card never waits.
    EXPECT_EQ(await({ask, roomEvent("$img", user, 3000, R"({"msgtype":"m.image","body":"a.png","url":"mxc://srv/a"})")}), std::nullopt);
    EXPECT_EQ(await({ask, roomEvent("$ans", user, 3000, R"({"msgtype":"m.text","body":"ok","dez.udizir.answer":{}})")}), std::nullopt);
}

TEST(AssistantAddressing, WaitDeadline)
{
    // The timestamp is in milliseconds and the deadline in seconds: 1700000000123.5 becomes
    // 1700000000.1235, plus 30 seconds of waiting. The odd half millisecond shows that nothing is
    // rounded to whole units.
    const ChatMessage sent = message("$m", user, 1700000000123.5, R"({"body":"x"})");
    EXPECT_DOUBLE_EQ(assistantWaitDeadline(sent).time_since_epoch().count(), 1700000000.1235 + 30);
}
