/*
 * Runs SecureInputMarker::read over two tables of inputs, raw texts first and whole chat messages
 * second. The text table settles where a marker line may stand and how the text around it is split
 * into a message and request details. The message table starts from a body with a well-placed
 * marker and varies the sender, the type and the content members, so the verdict depends on what
 * surrounds the text. The id and the marker line built from it at the top serve both tests.
 */
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/SecureInput/SecureInputMarker.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;

namespace {

// Thirty-two lower-case hexadecimal digits, the shape the reader demands: the rows with 31 digits,
// 33 digits or capitals are refused.
const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
// Needs id to be defined above it, since objects at namespace scope are initialised in the order
// of their definitions within one source file.
const QString line = QStringLiteral("[secure_input:") + id + u']';

} // namespace

TEST(SecureInputMarker, Placement)
{
    const std::optional<QString> none;
    // Where found is false, the {} for message is a filler that is not compared. The rules are not
    // symmetric: after earlier text the marker needs a blank line on both sides, but on the first
    // line it may have text right under it. Likewise a code fence or quote before the marker
    // refuses it, while a code block after it is kept as message text.
    const struct {
        const char* name;
        QString text;
        bool found;
        QString message;
        // A heading followed by nothing but white space gives an absent value, not an empty
        // string; comparing optionals keeps the two apart.
        std::optional<QString> details;
    } cases[] = {
        {"text, blank line, marker last", QStringLiteral("请输入密钥。\n\n") + line, true, QStringLiteral("请输入密钥。"), none},
        {"marker right under text", QStringLiteral("请输入密钥。\n") + line, false, {}, none},
        {"text right under the marker", QStringLiteral("前文\n\n") + line + QStringLiteral("\n后文"), false, {}, none},
        {"blank lines around", QStringLiteral("前文\n\n") + line + QStringLiteral("\n\n后文"), true, QStringLiteral("前文\n\n后文"), none},
        {"first line with text under it", line + QStringLiteral("\n后文"), true, QStringLiteral("后文"), none},
        {"alone", line, true, QString(), none},
        {"surrounding white space of the text", QStringLiteral("  \n") + line + QStringLiteral("\n "), true, QString(), none},
        {"indented", QStringLiteral("前文\n\n ") + line, false, {}, none},
        {"trailing space", QStringLiteral("前文\n\n") + line + QStringLiteral(" \n\n后文"), false, {}, none},
        {"upper-case digit", QStringLiteral("[secure_input:0123456789ABCDEF0123456789abcdef]"), false, {}, none},
        {"31 digits", QStringLiteral("[secure_input:") + id.left(31) + u']', false, {}, none},
        {"33 digits", QStringLiteral("[secure_input:") + id + u'0' + u']', false, {}, none},
        {"other words on the line", line + QStringLiteral(" 请输入"), false, {}, none},
        {"two identical markers", line + QStringLiteral("\n\n") + line, false, {}, none},
        {"quoted text", QStringLiteral("> 引用\n\n") + line, false, {}, none},
        {"code block before", QStringLiteral("```\ncode\n```\n\n") + line, false, {}, none},
        {"unclosed tilde fence before", QStringLiteral("  ~~~\n\n") + line, false, {}, none},
        {"code block after", line + QStringLiteral("\n\n```\ncode\n```"), true, QStringLiteral("```\ncode\n```"), none},
        {"heading with details", QStringLiteral("请填写。\n\n") + line + QStringLiteral("\n\n## 安全输入请求\n用途：OpenAI\n期限：10 分钟"),
         true, QStringLiteral("请填写。"), QStringLiteral("用途：OpenAI\n期限：10 分钟")},
        {"bold heading before the marker", QStringLiteral("**安全输入请求**\n细节\n\n") + line, true, QString(), QStringLiteral("细节")},
        {"heading with nothing after it", QStringLiteral("请填写。\n\n") + line + QStringLiteral("\n\n# 安全输入请求\n  "), true,
         QStringLiteral("请填写。"), none},
        {"a colon is no heading", QStringLiteral("请填写。\n\n") + line + QStringLiteral("\n\n安全输入请求：\n细节"), true,
         QStringLiteral("请填写。\n\n安全输入请求：\n细节"), none},
        {"CR LF breaks", QStringLiteral("请填写。\r\n\r\n") + line + QStringLiteral("\r\n\r\n### 安全输入请求\r\n甲\r\n乙"), true,
         QStringLiteral("请填写。"), QStringLiteral("甲\n乙")},
        {"line separator breaks", QStringLiteral("请填写。\u2028\u2028") + line, true, QStringLiteral("请填写。"), none},
    };
    for (const auto& c : cases) {
        const std::optional<SecureInputMarker> marker = SecureInputMarker::read(c.text);
        // A wrong verdict ends the whole test here, so later rows are not tried, whereas a wrong
        // field below still lets the loop go on.
        ASSERT_EQ(marker.has_value(), c.found) << c.name;
        if (!marker)
            continue;
        EXPECT_EQ(marker->id, id) << c.name;
        // The marker line and the heading are cut out and the rest is joined: 前文, marker and 后文
        // with blank lines between them give "前文\n\n后文". Line breaks are normalised too, so
        // "甲\r\n乙" in the details comes back as "甲\n乙".
        EXPECT_EQ(marker->message, c.message) << c.name;
        EXPECT_EQ(marker->requestDetails, c.details) << c.name;
    }
}

TEST(SecureInputMarker, OnlyFinishedPlainMessagesOfTheManager)
{
    const QString manager = QStringLiteral("@manager:hs");
    const QString user = QStringLiteral("@alice:hs");
    const QString body = QStringLiteral("请输入密钥。\n\n") + line;
    // Fills in body and msgtype only when the row has not set them, so {"body": 5} or an m.notice
    // type survives into the content while the other rows get a plain text message with a valid
    // marker.
    const auto message = [&](JSONObject content, const QString& sender, bool stopped = false) {
        if (!content.contains(u"body"))
            content.insert(QStringLiteral("body"), body);
        if (!content.contains(u"msgtype"))
            content.insert(QStringLiteral("msgtype"), QStringLiteral("m.text"));
        ChatMessage::Fields fields;
        fields.id = QStringLiteral("$m");
        fields.sender = sender;
        // Must be read before content is moved into the fields below; a body that gives no string
        // leaves this field empty.
        fields.body = content.string(u"body").value_or(QString());
        fields.stopped = stopped;
        fields.content = std::move(content);
        return ChatMessage(std::move(fields));
    };
    const auto with = [](const char* json) { return NBTest::json(json).object().value(); };

    // Presence and value count differently here: an approval member refuses the message even as
    // null, whereas progress_only refuses it as true and passes as false. A run passes with
    // finished text blocks or with no blocks and a non-empty run_id.
    const struct {
        const char* name;
        ChatMessage message;
        bool found;
    } cases[] = {
        {"plain message", message({}, manager), true},
        {"another sender", message({}, QStringLiteral("@worker:hs")), false},
        {"a notice", message(with(R"({"msgtype": "m.notice"})"), manager), false},
        {"a thread", message(with(R"({"m.relates_to": {"rel_type": "m.thread", "event_id": "$r"}})"), manager), false},
        {"a reply", message(with(R"({"m.relates_to": {"m.in_reply_to": {"event_id": "$r"}}})"), manager), true},
        {"a rich reply", message(with(R"({"formatted_body": "  <mx-reply>…</mx-reply>x"})"), manager), false},
        {"stopped", message({}, manager, true), false},
        {"an approval member, even null", message(with(R"({"dir.iruzud.approval": null})"), manager), false},
        {"progress only", message(with(R"({"dir.iruzud.progress_only": true})"), manager), false},
        {"progress only false", message(with(R"({"dir.iruzud.progress_only": false})"), manager), true},
        {"answer preview", message(with(R"({"dir.iruzud.answer_preview": true})"), manager), false},
        {"body not a string", message(with(R"({"body": 5})"), manager), false},
        {"run of text blocks", message(with(R"({"dir.iruzud.run": {"version": "1", "run_id": "r", "blocks": [{"type": "text", "text": "x"}]}})"), manager), true},
        {"run with a tool block", message(with(R"({"dir.iruzud.run": {"version": "1", "run_id": "r", "blocks": [{"type": "tool_call"}]}})"), manager), false},
        {"run with a streaming block", message(with(R"({"dir.iruzud.run": {"version": "1", "run_id": "r", "blocks": [{"type": "text", "isStreaming": true}]}})"), manager), false},
        {"run without blocks and an empty id", message(with(R"({"dir.iruzud.run": {"version": "1", "run_id": ""}})"), manager), false},
        {"run without blocks", message(with(R"({"dir.iruzud.run": {"version": "1", "run_id": "r"}})"), manager), true},
        {"run version as a number", message(with(R"({"dir.iruzud.run": {"version": 1, "run_id": "r"}})"), manager), false},
        {"run of another kind", message(with(R"({"dir.iruzud.run": "x"})"), manager), false},
    };
    // The overload for messages also takes the Manager's id and the user's own id; the rows share
    // one pair, so a row differs from the next by its message alone.
    for (const auto& c : cases)
        EXPECT_EQ(SecureInputMarker::read(c.message, manager, user).has_value(), c.found) << c.name;
    // A Manager id that is the user's own never asks the user.
    EXPECT_FALSE(SecureInputMarker::read(message({}, user), user, user));
}
