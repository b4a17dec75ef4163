// Content from agents and servers in shapes the readers do not expect: wrong kinds, huge numbers, deep
// nesting, invalid JSON inside strings and very long texts. Nothing may crash, and reading the same
// content twice must give the same result.

#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Feed/MessageContent.h"
#include "Nembra/Feed/ToolActivity.h"
#include "tests/Support/TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::JSONArray;
using NBCore::JSONObject;
using NBCore::JSONValue;

namespace {

// Names the random objects draw from. Using names like these instead of random text lets values of
// the wrong kind land where a reader looks for a member.
const QStringList keys = {
    "type", "kind", "payload", "tool_call_id", "tool_name", "name", "arguments", "args", "input", "result",
    "output", "status", "confidence", "content", "message", "error", "note", "title", "text", "isError", "ok",
    "truncated", "preview", "structuredContent", "exit_code", "summary", "task", "review", "accepted", "files",
    "action", "taskId", "path", "started_at", "finished_at", "step_interval_ms", "timing_estimated",
    "subagent_action", "subagent_target", "dir.iruzud.run", "blocks", "run_id", "url", "filename", "info", "size",
    "msgtype", "dir.iruzud.task_artifact", "sensitive", "m.relates_to", "m.in_reply_to", "event_id", "rel_type",
    "is_falling_back", "dir.iruzud.coordination", "channel_meta", "sender_id", "vortig_coordination",
    "org.matrix.msc4357.live", "dir.iruzud.status", "streaming",
};

// Wraps a leaf from the inside out, alternating an object and an array. Depth 2 gives [{"content":
// {"leaf": true}, "type": "text"}], and depth 0 gives the leaf object alone.
JSONValue nested(int depth)
{
    JSONValue value = JSONObject{{"leaf", true}};
    for (int i = 0; i < depth; ++i)
        value = i % 2 ? JSONValue(JSONArray{value}) : JSONValue(JSONObject{{"content", value}, {"type", "text"}});
    return value;
}

// Builds a value by recursion that is sure to end: arrays and objects are made only at depths 0 to
// 3, so the deepest values, at depth 4, are plain ones.
JSONValue randomValue(QRandomGenerator& random, int depth)
{
    // Values picked for their edges: numbers near or past integer range, strings that open like
    // JSON but break off, odd line breaks, and words that a type or status may hold.
    static const JSONValue specials[] = {
        JSONValue(1e308), JSONValue(-1e308), JSONValue(9223372036854775808.0), JSONValue(-0.0), JSONValue(0.5),
        JSONValue(2.0), JSONValue(""), JSONValue(" {"), JSONValue("{\"ok\": false"), JSONValue("{\"exit_code\": 1e400}"),
        JSONValue("\n\n\u2028"), JSONValue("mxc://hs/id"), JSONValue("#workbench/tasks/T/collaboration?room=!r"),
        JSONValue("tool_call"), JSONValue("thinking"), JSONValue("error"), JSONValue("end"), JSONValue("failed"),
        JSONValue("succeeded"), JSONValue("running"), JSONValue("vortig.task"), JSONValue("files_list"),
        JSONValue(true), JSONValue(false), JSONValue(),
    };
    // Past depth 3 only the choices 0 and 1 remain, the special values and the repeated letters.
    const quint32 choice = random.bounded(depth > 3 ? 2u : 4u);
    if (choice == 0)
        return specials[random.bounded(quint32(std::size(specials)))];
    // The length runs from 0 to 299, so empty texts occur too.
    if (choice == 1)
        return JSONValue(QString(int(random.bounded(300u)), QChar(u'a' + random.bounded(26u))));
    if (choice == 2) {
        JSONArray array;
        for (quint32 i = random.bounded(4u); i > 0; --i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    JSONObject object;
    for (quint32 i = random.bounded(8u); i > 0; --i)
        object.insert(keys.at(random.bounded(quint32(keys.size()))), randomValue(random, depth + 1));
    return object;
}

// Everything the readers derive from one block or content, as text.
QString readAll(const JSONObject& object)
{
    // The same object is read twice over, first as a step block and then as a message's content,
    // whether or not it fits either role.
    QStringList out;
    const ToolActivity step(object, 3);
    // The "-" keeps an absent value apart from an empty text, so a reading that differs only in
    // that is noticed. The C locale and UTC keep the time text independent of the machine's
    // settings.
    out << step.id() << step.name() << step.title() << step.symbol() << step.target() << step.summary()
        << step.status() << QString::number(step.failed()) << QString::number(step.running())
        << QString::number(step.waiting()) << step.elapsed().value_or("-")
        << step.elapsedHelp(QLocale::c(), QTimeZone::utc()).value_or("-");
    for (const ToolActivity::Field& field : step.fields())
        out << field.key << JSONDisplay::formatted(field.value);
    out << QString::number(step.matches("a"));

    const NBCore::ChatMessage message({.id = "$m", .sender = "@a:hs", .body = "body", .content = object});
    out << QString::number(FeedContent::streaming(message));
    // Blocks found in the message are read again as steps, which takes nested shapes through
    // ToolActivity as well.
    for (const JSONObject& block : FeedContent::blocks(message))
        out << JSONDisplay::formatted(block) << ToolActivity(block, 0).summary();
    out << (FeedContent::media(message) ? FeedContent::media(message)->path : "-")
        << FeedContent::mentionedTask(message).value_or("-") << FeedContent::reply(message).value_or("-")
        << FeedContent::thread(object).value_or("-") << QString::number(FeedContent::isDigest(object, "@a:hs"))
        << (FeedContent::assignment(message) ? "assigned" : "-")
        << (FeedContent::collaboration(message) ? "link" : "-");
    return out.join(u'\n');
}

} // namespace

TEST(MalformedContent, RandomShapesAreReadDeterministically)
{
    // The fixed seed repeats the same sequence in each run of a build, so a failing shape can be
    // reproduced.
    QRandomGenerator random(20261221);
    for (int i = 0; i < 3000; ++i) {
        const JSONValue value = randomValue(random, 0);
        // A string, number or array at the top is placed under "type", so it still reaches the
        // readers, as a member of a possibly wrong kind.
        const JSONObject object = value.objectPtr() ? *value.objectPtr() : JSONObject{{"type", value}};
        // Each call builds its own ToolActivity and ChatMessage, so the two texts come from
        // separate readings.
        EXPECT_EQ(readAll(object), readAll(object));
    }
}

TEST(MalformedContent, HugeAndDeepValues)
{
    const QString megabyte = QString(1 << 20, u'x');
    // Half a million line breaks come before the first visible character, which makes finding the
    // first line with text the costly part.
    const QString megabyteLines = QString(1 << 19, u'\n') + QString(1 << 19, u'y');
    // Each cluster is an e and a combining accent, two UTF-16 units, so this text is as long as
    // the others but has half as many visible characters.
    const QString manyClusters = QStringLiteral("e\u0301").repeated(1 << 19);
    const JSONObject block{
        {"type", "tool_call"},
        {"tool_name", megabyte},
        {"arguments", JSONObject{{"path", manyClusters}, {"command", megabyte}}},
        {"result", QString("{\"summary\": \"") + megabyte + "\"}"},
        {"content", nested(500)},
        {"note", megabyteLines},
        {"status", "succeeded"},
    };
    const ToolActivity step(block, 0);
    EXPECT_EQ(step.name(), megabyte);
    // The cut counts clusters, not units: 100 clusters are 200 units here, and no accent is parted
    // from its letter.
    EXPECT_EQ(step.target(), QStringLiteral("e\u0301").repeated(100));
    // The note ends in y, so a summary of x cannot have come from it.
    EXPECT_EQ(step.summary(), QString(100, u'x'));
    EXPECT_EQ(step.status(), QStringLiteral("已完成"));
    // The word occurs only as the innermost key below 500 levels of content, so the search has to
    // cover the whole nesting.
    EXPECT_TRUE(step.matches(QStringLiteral("leaf")));
    EXPECT_EQ(readAll(block), readAll(block));

    // A string that opens like an object but nests deeper than the parser allows gives no record: no
    // target, and the result counts as plain text.
    const QString deep = QString(100000, u'[').prepend(u'{').append(QStringLiteral("\"a\": 1}"));
    const ToolActivity deepArguments(JSONObject{{"tool_name", "read"}, {"arguments", deep}, {"result", deep}}, 0);
    EXPECT_EQ(deepArguments.target(), QString());
    // The first 100 characters are the opening brace and 99 brackets, shown as they stand.
    EXPECT_EQ(deepArguments.summary(), deep.left(100));
    // File names have a limit of their own, 512 instead of 100.
    EXPECT_EQ(ToolActivity::filename(megabyte), QString(512, u'x'));
}
