/*
 * Checks how the feed reads the content of a message: relations, digests, links to tasks,
 * streaming, run blocks, attachments and the event that stands for the current text. Most tests
 * pass a JSON literal through a small helper to one reader and compare the result, often from a
 * table whose input is printed on failure. Values of the wrong type are expected to count as
 * absent, so a reader answers with an empty value or none. The test of receipts is different: it
 * changes one room step by step, and each expectation depends on the events added before it.
 */
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/MessageContent.h"
#include "Nembra/Dashboard/Portrait.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::ChatMessage;
using NBCore::JSONObject;
using NBTest::jsonObject;

namespace {

// Takes the body apart from the content: a "body" inside the JSON is not copied over, so a case
// about the visible text has to pass it as the second argument. The id is "$m" for each message
// made here.
ChatMessage message(const char* content, const QString& body = QString(), const QString& sender = "@agent:hs")
{
    return ChatMessage({.id = "$m", .sender = sender, .body = body, .content = jsonObject(content)});
}

// Parses a whole event, so the JSON must hold id, sender and type as well as the content.
NBCore::MatrixEvent event(const char* json)
{
    return NBCore::MatrixEvent::fromJSON(jsonObject(json));
}

} // namespace

TEST(FeedContent, TextAndRows)
{
    const JSONObject object = jsonObject(R"({"n": 5, "b": true, "s": "x", "o": {"a": 1},
        "list": [{"a": 1}, 2, "three", {"b": 2}, null, []]})");
    // A number, a boolean and a missing key give the same empty string, so a caller cannot tell a
    // wrong type from an absent value.
    EXPECT_EQ(FeedContent::text(object, u"n"), QString());
    EXPECT_EQ(FeedContent::text(object, u"b"), QString());
    EXPECT_EQ(FeedContent::text(object, u"missing"), QString());
    EXPECT_EQ(FeedContent::text(object, u"s"), QStringLiteral("x"));
    // An object is not taken for a list of one row.
    EXPECT_TRUE(FeedContent::rows(object, u"o").isEmpty());
    EXPECT_TRUE(FeedContent::rows(object, u"s").isEmpty());
    // Of the six elements the two objects remain, in their order; the number, the string, null and
    // the nested list are skipped.
    EXPECT_EQ(FeedContent::rows(object, u"list"), QList<JSONObject>({jsonObject(R"({"a": 1})"), jsonObject(R"({"b": 2})")}));
}

// Reads thread and reply from the same relation. A reply inside a thread may be a mere fallback
// for clients that know no threads, and such a reply must not be shown as a quotation.
TEST(FeedContent, ThreadAndReply)
{
    struct Case {
        const char* content;
        std::optional<QString> thread;
        std::optional<QString> reply;
    };
    // Only the boolean true in "is_falling_back" hides the reply: with true "$last" is dropped,
    // while false and the string "true" both keep "$quoted". A thread relation without an event id
    // gives no thread, and an id that is a number gives no reply.
    const Case cases[] = {
        {R"({"m.relates_to": {"rel_type": "m.thread", "event_id": "$root"}})", "$root", std::nullopt},
        {R"({"m.relates_to": {"rel_type": "m.thread"}})", std::nullopt, std::nullopt},
        {R"({"m.relates_to": {"rel_type": "m.replace", "event_id": "$x"}})", std::nullopt, std::nullopt},
        {R"({"m.relates_to": {"rel_type": "m.thread", "event_id": "$root", "is_falling_back": true,
             "m.in_reply_to": {"event_id": "$last"}}})",
         "$root", std::nullopt},
        {R"({"m.relates_to": {"rel_type": "m.thread", "event_id": "$root", "is_falling_back": false,
             "m.in_reply_to": {"event_id": "$quoted"}}})",
         "$root", "$quoted"},
        {R"({"m.relates_to": {"rel_type": "m.thread", "event_id": "$root", "is_falling_back": "true",
             "m.in_reply_to": {"event_id": "$quoted"}}})",
         "$root", "$quoted"},
        {R"({"m.relates_to": {"m.in_reply_to": {"event_id": "$plain"}}})", std::nullopt, "$plain"},
        {R"({"m.relates_to": {"m.in_reply_to": {"event_id": 7}}})", std::nullopt, std::nullopt},
        {R"({"m.relates_to": "nope"})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    // Both readers get the same content, so a row also shows that a thread's root is not reported
    // as a reply.
    for (const Case& c : cases) {
        EXPECT_EQ(FeedContent::thread(jsonObject(c.content)), c.thread) << c.content;
        EXPECT_EQ(FeedContent::reply(message(c.content)), c.reply) << c.content;
    }
}

TEST(FeedContent, Digest)
{
    // This content meets all the conditions at once. Each later case breaks one of them.
    const char* digest = R"({"msgtype": "m.notice", "dir.iruzud.coordination": {"channel_meta": {
        "sender_id": "@a:hs", "agent_matrix_user_id": "@a:hs",
        "vortig_coordination": {"kind": "assistant_digest"}}}})";
    EXPECT_TRUE(FeedContent::isDigest(jsonObject(digest), "@a:hs"));
    // The content agrees with itself, but it was sent by somebody else, so it cannot pass as that
    // sender's digest.
    EXPECT_FALSE(FeedContent::isDigest(jsonObject(digest), "@b:hs"));
    // The same data in an "m.text" message is no digest; the message has to be a notice.
    EXPECT_FALSE(FeedContent::isDigest(jsonObject(R"({"msgtype": "m.text", "dir.iruzud.coordination": {"channel_meta": {
        "sender_id": "@a:hs", "agent_matrix_user_id": "@a:hs",
        "vortig_coordination": {"kind": "assistant_digest"}}}})"), "@a:hs"));
    // "agent_matrix_user_id" is missing, and a matching "sender_id" alone is not enough.
    EXPECT_FALSE(FeedContent::isDigest(jsonObject(R"({"msgtype": "m.notice", "dir.iruzud.coordination": {"channel_meta": {
        "sender_id": "@a:hs", "vortig_coordination": {"kind": "assistant_digest"}}}})"), "@a:hs"));
    // Sender and message type fit; only the kind is another one.
    EXPECT_FALSE(FeedContent::isDigest(jsonObject(R"({"msgtype": "m.notice", "dir.iruzud.coordination": {"channel_meta": {
        "sender_id": "@a:hs", "agent_matrix_user_id": "@a:hs", "vortig_coordination": {"kind": "task_assigned"}}}})"),
        "@a:hs"));
}

// Checks the address of a task's collaboration room, first by itself and then as a link within a
// message body.
TEST(FeedContent, CollaborationLinks)
{
    struct Case {
        const char* link;
        std::optional<CollaborationLink> parsed;
    };
    // Task and room are percent-decoded: "T%201" becomes "T 1" and "%21abc%3Aexample" becomes
    // "!abc:example". The first "room" wins and a later fragment is cut off. Refused are a slash
    // in the task, even when written "%2F", a raw space or raw Chinese characters, a broken escape
    // such as "%zz", bytes that are not UTF-8 such as "%FF", and a room that does not begin with
    // "!".
    const Case cases[] = {
        {"#workbench/tasks/T-1/collaboration?room=!abc:example", CollaborationLink{"T-1", "!abc:example"}},
        {"#workbench/tasks/T%201/collaboration?x=1&room=%21abc%3Aexample&room=!other",
         CollaborationLink{"T 1", "!abc:example"}},
        {"#workbench/tasks/T-1/collaboration?room=!abc#fragment", CollaborationLink{"T-1", "!abc"}},
        {"#workbench/tasks/T-1/collaboration", std::nullopt},
        {"#workbench/tasks/T-1/collaboration?room=abc", std::nullopt},
        {"#workbench/tasks/T-1/collaboration?room", std::nullopt},
        {"#workbench/tasks/T-1/collaboration?room=", std::nullopt},
        {"#workbench/tasks/a/b/collaboration?room=!r", std::nullopt},
        {"#workbench/tasks//collaboration?room=!r", std::nullopt},
        {"#workbench/tasks/T-1/details?room=!r", std::nullopt},
        {"#workbench/tasks/T%2F1/collaboration?room=!r", std::nullopt},
        {"#workbench/tasks/T-1/collaboration/?room=!r", std::nullopt},
        {"#workbench/tasks/T 1/collaboration?room=!r", std::nullopt},
        {"#workbench/tasks/任务/collaboration?room=!r", std::nullopt},
        {"#workbench/tasks/T-1/collaboration?room=!r%zz", std::nullopt},
        {"#workbench/tasks/T-1/collaboration?room=%21%FF", std::nullopt},
        {"workbench/tasks/T-1/collaboration?room=!r", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollaborationLink::parse(QString::fromUtf8(c.link)), c.parsed) << c.link;

    // The address is taken from a Markdown link, so the Chinese full stop after the closing
    // bracket does not become part of the room id.
    EXPECT_EQ(FeedContent::collaboration(message("{}", "见 [协作](#workbench/tasks/T-9/collaboration?room=!r:hs)。")),
              (CollaborationLink{"T-9", "!r:hs"}));
    // Only the first link is read, even when it does not parse.
    EXPECT_FALSE(FeedContent::collaboration(message("{}", "[a](#workbench/tasks/T-1/collaboration) "
                                                          "[b](#workbench/tasks/T-2/collaboration?room=!r)")));
    // The bare address without link brackets is ignored, although it would parse by itself.
    EXPECT_FALSE(FeedContent::collaboration(message("{}", "#workbench/tasks/T-1/collaboration?room=!r")));
}

// Several keys can mark a message as still being written, and the table fixes which of them
// decides.
TEST(FeedContent, Streaming)
{
    struct Case {
        const char* content;
        bool streaming;
    };
    // The "live" key counts by being there: false and {} mean streaming, only null does not. A
    // text in "dir.iruzud.status" decides before "status", so "done" ends it despite "streaming";
    // the number 7 is no text, and "status" is asked instead. The plain flags need the boolean
    // true.
    const Case cases[] = {
        {R"({"org.matrix.msc4357.live": false})", true},
        {R"({"org.matrix.msc4357.live": {}})", true},
        {R"({"org.matrix.msc4357.live": null})", false},
        {R"({"dir.iruzud.status": "in_progress"})", true},
        {R"({"dir.iruzud.status": 7, "status": "streaming"})", true},
        {R"({"dir.iruzud.status": "done", "status": "streaming"})", false},
        {R"({"status": "in_progress"})", true},
        {R"({"dir.iruzud.streaming": true})", true},
        {R"({"m.streaming": true})", true},
        {R"({"streaming": true})", true},
        {R"({"streaming": "true"})", false},
        {R"({})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedContent::streaming(message(c.content)), c.streaming) << c.content;

    // A stop does not end streaming here, unlike the core's reading.
    ChatMessage stopped = message(R"({"dir.iruzud.streaming": true})");
    // The flag is set on the message itself, since the content still says that it is streaming.
    stopped.edit().stopped = true;
    EXPECT_TRUE(FeedContent::streaming(stopped));
    EXPECT_FALSE(stopped.streaming());
}

TEST(FeedContent, BlocksMergePayloadsAndFoldCalls)
{
    // Ten entries become seven blocks. The three entries for call "a" fold into one, which removes
    // two, and the bare 7 is dropped because it is no object. The version 7 does not keep the
    // blocks from being read.
    const ChatMessage run = message(R"({"dir.iruzud.run": {"version": 7, "blocks": [
        {"type": "tool_call", "tool_call_id": "a", "status": "running", "arguments": {"p": 1}},
        {"type": "tool_call", "tool_call_id": "b", "status": "running"},
        {"type": "tool_call", "tool_call_id": "a", "status": "succeeded", "result": "ok"},
        {"type": "tool_call", "tool_call_id": "", "n": 1},
        {"type": "tool_call", "tool_call_id": "", "n": 2},
        {"type": "card", "payload": {"tool_name": "bash", "tool_call_id": "c"}},
        {"type": "card", "payload": {"type": "tool_call", "tool_call_id": "a", "note": "via card"}},
        {"type": "card", "payload": {"title": "plain card"}},
        {"payload": {"type": "thinking", "content": "from payload"}, "content": "own"},
        7
    ]}})");
    const QList<JSONObject> blocks = FeedContent::blocks(run);
    // Guards the fixed indexes used below.
    ASSERT_EQ(blocks.size(), 7);
    // A folded call keeps the place of its first entry. Later entries overwrite what they repeat,
    // here the status, and leave the rest, here the arguments. The card's payload is spread over
    // the block and also stays under "payload".
    EXPECT_EQ(blocks[0], jsonObject(R"({"type": "tool_call", "tool_call_id": "a", "status": "succeeded",
        "arguments": {"p": 1}, "result": "ok", "note": "via card",
        "payload": {"type": "tool_call", "tool_call_id": "a", "note": "via card"}})"));
    EXPECT_EQ(FeedContent::text(blocks[1], u"tool_call_id"), QStringLiteral("b"));
    // An empty call id identifies nothing, so these two calls must stay apart.
    EXPECT_EQ(blocks[2], jsonObject(R"({"type": "tool_call", "tool_call_id": "", "n": 1})"));
    EXPECT_EQ(blocks[3], jsonObject(R"({"type": "tool_call", "tool_call_id": "", "n": 2})"));
    // The payload has no type of its own, but its tool name and call id are enough to turn the
    // card into a tool call.
    EXPECT_EQ(FeedContent::text(blocks[4], u"type"), QStringLiteral("tool_call"));
    EXPECT_EQ(FeedContent::text(blocks[4], u"tool_name"), QStringLiteral("bash"));
    // A payload with just a title leaves the card a card.
    EXPECT_EQ(FeedContent::text(blocks[5], u"type"), QStringLiteral("card"));
    EXPECT_EQ(FeedContent::text(blocks[6], u"type"), QStringLiteral("thinking"));
    // Where block and payload both have a content, the block's own wins, while the type it lacks
    // comes from the payload.
    EXPECT_EQ(FeedContent::text(blocks[6], u"content"), QStringLiteral("own"));

    // The core reads only version "1" runs and merges nothing.
    EXPECT_TRUE(run.blocks().isEmpty());
    // A run that is a list, or blocks that are an object, give no blocks.
    EXPECT_TRUE(FeedContent::blocks(message(R"({"dir.iruzud.run": [1]})")).isEmpty());
    EXPECT_TRUE(FeedContent::blocks(message(R"({"dir.iruzud.run": {"blocks": {"a": 1}}})")).isEmpty());
}

// Past a handful of calls the fold looks calls up another way; it must fold the same.
TEST(FeedContent, BlocksFoldCallsOfAMessageWithManyCalls)
{
    // The same expectations run for few and for many calls; 16 and 17 are neighbours, so that a
    // change of method between them would show.
    for (const int calls : {3, 16, 17, 40}) {
        QByteArray blocks;
        // First each call is opened as running, in ascending order. This fixes the order expected
        // of the result.
        for (int i = 0; i < calls; ++i)
            blocks += QByteArray(R"({"type": "tool_call", "tool_call_id": "c)") + QByteArray::number(i)
                + R"(", "status": "running"},)";
        // Then every second call is completed, from the last one backwards. With three calls these
        // are c2 and c0, and c1 stays running. The reversed order shows that a fold finds its call
        // by id and not by position.
        for (int i = calls - 1; i >= 0; i -= 2)
            blocks += QByteArray(R"({"type": "tool_call", "tool_call_id": "c)") + QByteArray::number(i)
                + R"(", "status": "completed"},)";
        // Closes the list without a trailing comma, which keeps the JSON valid, and gives the fold
        // something after the calls that it must leave at the end.
        blocks += R"({"type": "text", "text": "done"})";
        const QByteArray content = R"({"dir.iruzud.run": {"version": 1, "blocks": [)" + blocks + "]}}";
        const QList<JSONObject> folded = FeedContent::blocks(message(content.constData()));
        // The completing entries add no blocks: one for each call remains, plus the text.
        ASSERT_EQ(folded.size(), calls + 1) << calls;
        for (int i = 0; i < calls; ++i) {
            EXPECT_EQ(FeedContent::text(folded[i], u"tool_call_id"), QStringLiteral("c%1").arg(i)) << calls;
            // Counts from the end, as the loop that completed the calls did. With 16 calls c15 is
            // completed, and c0, at distance 15, is still running.
            EXPECT_EQ(FeedContent::text(folded[i], u"status"),
                      (calls - 1 - i) % 2 == 0 ? QStringLiteral("completed") : QStringLiteral("running"))
                << calls << ' ' << i;
        }
        EXPECT_EQ(FeedContent::text(folded[calls], u"type"), QStringLiteral("text")) << calls;
    }
}

// Checks which task a message is about, from structured content as well as from its text.
TEST(FeedContent, AssignmentAndMentionedTask)
{
    const char* assigned = R"({"dir.iruzud.coordination": {"channel_meta": {"sender_id": "@agent:hs",
        "vortig_coordination": {"kind": "task_assigned", "task_id": "T-3"}}}})";
    // Must hold before the next line dereferences the result.
    ASSERT_TRUE(FeedContent::assignment(message(assigned)));
    EXPECT_EQ(FeedContent::text(*FeedContent::assignment(message(assigned)), u"task_id"), QStringLiteral("T-3"));
    // The assignment names "@agent:hs" as its sender, so it does not count in a message from
    // another one.
    EXPECT_FALSE(FeedContent::assignment(message(assigned, {}, "@other:hs")));
    // An empty task id makes the whole assignment void.
    EXPECT_FALSE(FeedContent::assignment(message(R"({"dir.iruzud.coordination": {"channel_meta": {"sender_id": "@agent:hs",
        "vortig_coordination": {"kind": "task_assigned", "task_id": ""}}}})")));

    struct Case {
        const char* content;
        const char* body;
        std::optional<QString> task;
    };
    // An artifact decides first: even without a task id it keeps "T-B" in the text from being
    // used. An assignment also goes before the text. In the text a status word counts only at the
    // start, after blanks, line breaks, the wide space U+3000 and mentions; "hello" before the
    // mention spoils it. The task ends at the next blank, so "T-7 more words" gives "T-7", and the
    // sentence form needs its colon.
    const Case cases[] = {
        {R"({"dir.iruzud.task_artifact": {"taskId": "T-A"}})", "TASK_COMPLETED: T-B", "T-A"},
        {R"({"dir.iruzud.task_artifact": {"name": "x"}})", "TASK_COMPLETED: T-B", std::nullopt},
        {assigned, "TASK_COMPLETED: T-B", "T-3"},
        {"{}", "看 [这里](#workbench/tasks/T-L/collaboration?room=!r) TASK_BLOCKED: X", "T-L"},
        {"{}", "@a:hs @b:hs TASK_BLOCKED:   T-7 more words", "T-7"},
        {"{}", "  \n@a:hs\u3000TASK_INTERRUPTED:T-8\n", "T-8"},
        {"{}", "hello @a:hs TASK_BLOCKED: T-7", std::nullopt},
        {"{}", "TASK_DONE: T-7", std::nullopt},
        {"{}", "TASK_ASSIGNED:", std::nullopt},
        {"{}", "@w:hs You are assigned task **T-9**: build it", "T-9"},
        {"{}", "You are assigned task **T-9** build it", std::nullopt},
        {"{}", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedContent::mentionedTask(message(c.content, QString::fromUtf8(c.body))), c.task) << c.body;
}

TEST(FeedContent, Media)
{
    // Gives the body separately, since it may serve as the name of the file.
    const auto file = [](const char* content, const QString& body = QString()) {
        return FeedContent::media(message(content, body));
    };
    // The address has a port and an id with "_", "-", "." and "~", which must pass unchanged.
    const std::optional<WorkFile> image =
        file(R"({"msgtype": "m.image", "url": "mxc://hs.example:8448/abc_1-2.~", "filename": "a.png",
                 "info": {"size": 2048}})");
    // Ends the test before the result is dereferenced without a value.
    ASSERT_TRUE(image);
    EXPECT_EQ(std::get<WorkFile::Media>(image->source).uri, QStringLiteral("mxc://hs.example:8448/abc_1-2.~"));
    EXPECT_EQ(image->path, QStringLiteral("a.png"));
    EXPECT_EQ(image->size, 2048);
    EXPECT_TRUE(image->imageMessage);
    EXPECT_FALSE(image->directory);
    // Nothing in the content gives a date, so the field stays empty.
    EXPECT_TRUE(image->date.isEmpty());

    // With neither file name nor body the fixed label is used, and a size of 12.5 is no whole
    // number and becomes 0.
    const std::optional<WorkFile> unnamed = file(R"({"msgtype": "m.file", "url": "mxc://hs/id", "info": {"size": 12.5}})");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->path, QStringLiteral("附件"));
    EXPECT_EQ(unnamed->size, 0);
    EXPECT_FALSE(unnamed->imageMessage);
    EXPECT_EQ(file(R"({"msgtype": "m.file", "url": "mxc://hs/id"})", "report.pdf")->path, QStringLiteral("report.pdf"));
    // A file name that is not a string falls back to the body. The missing "msgtype" does not
    // matter; the address is enough.
    EXPECT_EQ(file(R"({"url": "mxc://hs/id", "filename": 5})", "body name")->path, QStringLiteral("body name"));
    // 1e300 is beyond any integer size, so it must become 0 and not be converted.
    EXPECT_EQ(file(R"({"url": "mxc://hs/id", "info": {"size": 1e300}})")->size, 0);
    EXPECT_EQ(file(R"({"url": "mxc://hs/id", "info": {"size": "10"}})")->size, 0);

    // An artifact marked sensitive gives no file at all. Only the boolean true marks it; the
    // string "true" in the next check does not.
    EXPECT_FALSE(file(R"({"url": "mxc://hs/id", "dir.iruzud.task_artifact": {"sensitive": true}})"));
    EXPECT_TRUE(file(R"({"url": "mxc://hs/id", "dir.iruzud.task_artifact": {"sensitive": "true"}})"));
    // Only "mxc" addresses are taken; a web address gives no file.
    EXPECT_FALSE(file(R"({"url": "https://hs/id"})"));
    EXPECT_FALSE(file(R"({"url": 5})"));
}

// Splits a media address into server and media id, and refuses what does not have exactly these
// two parts in the allowed characters.
TEST(FeedContent, PortraitMediaAddresses)
{
    struct Case {
        std::optional<QString> uri;
        std::optional<Portrait::MediaID> parts;
    };
    // An IPv6 server with a port is accepted, and the scheme is matched with its case. The parts
    // "." and ".." are refused since they would change the meaning of a path built from them, as
    // would "%2F" once decoded. The line break at the end has its own row because a pattern ending
    // in "$" would let it through.
    const Case cases[] = {
        {"mxc://hs.example/abc", Portrait::MediaID{"hs.example", "abc"}},
        {"mxc://[::1]:8448/a.b_c~d-e", Portrait::MediaID{"[::1]:8448", "a.b_c~d-e"}},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"MXC://hs/abc", std::nullopt},
        {"mxc://hs", std::nullopt},
        {"mxc://hs/", std::nullopt},
        {"mxc:///abc", std::nullopt},
        {"mxc://hs/a/b", std::nullopt},
        {"mxc://../abc", std::nullopt},
        {"mxc://hs/..", std::nullopt},
        {"mxc://hs/.", std::nullopt},
        {"mxc://h s/abc", std::nullopt},
        {"mxc://hs/ab?c", std::nullopt},
        {"mxc://hs/abc\n", std::nullopt},
        {"mxc://hs\n/abc", std::nullopt},
        {"mxc://hs/ab%2Fc", std::nullopt},
    };
    // Prints a placeholder for the missing address, which could not be told from the empty one
    // otherwise.
    for (const Case& c : cases)
        EXPECT_EQ(Portrait::media(c.uri), c.parts) << c.uri.value_or("<none>").toStdString();
}

// Follows one message through edits and redactions and asks after each step which event carries
// its current text. The steps build on each other and cannot be reordered.
TEST(FeedContent, ReceiptOfTheCurrentText)
{
    NBCore::ChatRoom room("!r:hs");
    const auto add = [&room](const char* json) { room.insertEvent(event(json)); };
    add(R"({"event_id": "$m", "sender": "@a:hs", "type": "m.room.message", "origin_server_ts": 100,
            "content": {"msgtype": "m.text", "body": "v1"}})");
    // Made apart from the room; its id and sender are the same as those of the stored event, so
    // that edits can be matched to it.
    const ChatMessage original({.id = "$m", .sender = "@a:hs", .timestamp = 100, .body = "v1", .content = {}});
    EXPECT_EQ(FeedContent::receipt(room, original), QStringLiteral("$m"));

    // Adds an edit of "$m" with the given sender and time. Id and sender are filled in together,
    // and the time takes the remaining place.
    const auto edit = [&add](const char* id, const char* sender, int ts) {
        const QByteArray json = QStringLiteral(R"({"event_id": "%1", "sender": "%2", "type": "m.room.message",
            "origin_server_ts": %3, "content": {"body": "* v", "m.new_content": {"body": "v"},
            "m.relates_to": {"rel_type": "m.replace", "event_id": "$m"}}})")
                                    .arg(id, sender)
                                    .arg(ts)
                                    .toUtf8();
        add(json.constData());
    };
    edit("$foreign", "@b:hs", 900);
    // The edit by "@b:hs" is the newest event, but only the author's own edits change the text.
    EXPECT_EQ(FeedContent::receipt(room, original), QStringLiteral("$m"));
    edit("$e1", "@a:hs", 200);
    edit("$e2", "@a:hs", 300);
    // Of the edits at 200 and 300 the later one counts.
    EXPECT_EQ(FeedContent::receipt(room, original), QStringLiteral("$e2"));
    add(R"({"event_id": "$x", "sender": "@a:hs", "type": "m.room.redaction", "redacts": "$e2", "content": {}})");
    // Once "$e2" is redacted the edit before it is current again. This redaction names its target
    // in the event's own field.
    EXPECT_EQ(FeedContent::receipt(room, original), QStringLiteral("$e1"));
    add(R"({"event_id": "$y", "sender": "@a:hs", "type": "m.room.redaction", "content": {"redacts": "$e1"}})");
    // The second redaction names "$e1" in its content. No edit is left, so the message stands for
    // itself again.
    EXPECT_EQ(FeedContent::receipt(room, original), QStringLiteral("$m"));
    // Without "m.new_content" an event is no edit of the text.
    add(R"({"event_id": "$e3", "sender": "@a:hs", "type": "m.room.message", "origin_server_ts": 400,
            "content": {"m.relates_to": {"rel_type": "m.replace", "event_id": "$m"}}})");
    // "$e3" is the latest by time and names the message, yet it carries no new text and changes
    // nothing.
    EXPECT_EQ(FeedContent::receipt(room, original), QStringLiteral("$m"));
    // Equal times: the greater id, whatever the order of the room's events.
    edit("$e5", "@a:hs", 500);
    // Added after "$e5" on purpose: if the order of insertion decided, "$e4" would win.
    edit("$e4", "@a:hs", 500);
    EXPECT_EQ(FeedContent::receipt(room, original), QStringLiteral("$e5"));
}
