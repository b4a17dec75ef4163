// Malformed agent content through every reader: nothing may crash, and the same input always gives the
// same output.
#include "NBCore/Conversation/Approval.h"
#include "NBCore/Conversation/AssistantAddressing.h"
#include "NBCore/Conversation/Conversation.h"
#include "NBCore/Conversation/Execution.h"
#include "NBCore/Conversation/QuestionRequest.h"
#include "NBCore/Conversation/ReviewReport.h"
#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Conversation/RunSegment.h"
#include "NBCore/Conversation/TaskDelivery.h"
#include "NBCore/Conversation/VisibleMessages.h"

#include "Messages.h"

#include <gtest/gtest.h>

#include <random>

using namespace NBCore;

namespace {

// Wraps a string in depth alternating layers, from the inside out and without recursion here.
// Layer 0 is an object and layer 1 an array, so nested(2) gives [{"payload":"bottom"}]. The 300
// layers used below strain code that walks or serializes a value recursively.
JSONValue nested(int depth)
{
    JSONValue value(QStringLiteral("bottom"));
    for (int i = 0; i < depth; ++i)
        value = (i % 2) ? JSONValue(JSONArray{value}) : JSONValue(JSONObject{{QStringLiteral("payload"), value}});
    return value;
}

// Values of every kind, including the near misses the readers must refuse.
QList<JSONValue> oddValues()
{
    // Several entries differ from a usable value by one property: 1 against "1", 0 and -1 against
    // a positive number, and text that starts like JSON but does not parse. 9.3e18 lies just above
    // the signed 64-bit maximum of about 9.22e18, so converting it to an integer needs a range
    // check. The file link ends in a cut-off percent escape.
    return {
        JSONValue(),
        JSONValue(true),
        JSONValue(false),
        JSONValue(1),
        JSONValue(QStringLiteral("1")),
        JSONValue(0),
        JSONValue(-1),
        JSONValue(1e308),
        JSONValue(-1e308),
        JSONValue(9.3e18),
        JSONValue(0.5),
        JSONValue(QString()),
        JSONValue(QStringLiteral("pending")),
        JSONValue(QStringLiteral("completed")),
        JSONValue(QStringLiteral("running")),
        JSONValue(QStringLiteral("{not json")),
        JSONValue(QStringLiteral("{\"ok\":false,\"message\":\"m\"}")),
        JSONValue(QStringLiteral("[File: file:///%E0%A4%A]")),
        JSONValue(QStringLiteral("@a:srv @b:srv TASK_ASSIGNED:")),
        JSONValue(QString(1 << 20, u'x')),
        JSONValue(JSONArray{}),
        JSONValue(JSONArray{JSONValue(1), JSONValue(QStringLiteral("x")), JSONValue()}),
        JSONValue(JSONObject{}),
        nested(300),
    };
}

// Top-level keys for a message content. Drawing from this list rather than from random text lets
// the odd values land under keys such as "body" and "dir.iruzud.run".
const QStringList contentKeys{
    "body", "msgtype", "url", "filename", "dir.iruzud.approval", "dir.iruzud.run", "dir.iruzud.run_id",
    "dez.udizir.execution", "dez.udizir.control", "dez.udizir.answer", "dir.iruzud.progress_only",
    "dir.iruzud.answer_preview", "dir.iruzud.answer_segment", "dir.iruzud.reply_txn", "dir.iruzud.streaming",
    "dir.iruzud.status", "status", "org.matrix.msc4357.live", "dir.iruzud.coordination", "dir.iruzud.task_artifact",
    "m.relates_to", "m.mentions", "round", "verdict", "issues", "dir.iruzud.assistant_reminder",
};
// Keys for blocks, and also for the run object, the approval object and nested objects, so a key
// can turn up at a level where it does not belong.
const QStringList blockKeys{
    "type", "kind", "payload", "text", "isStreaming", "tool_call_id", "tool_name", "status", "result", "error",
    "started_at", "finished_at", "confirmation_id", "questions", "question", "options", "expires_at", "requested_of",
    "version", "run_id", "request_id", "runtime", "context_id", "reply_format", "message_run_id", "capabilities",
    "controllers", "message_id", "id", "severity", "label",
};
// Plausible values for keys such as type, kind, status and version. They let some random objects
// get past the first checks and reach deeper code.
const QStringList words{"text", "end", "error", "tool_call", "thinking", "card", "confirmation", "completed", "quiet",
                        "cancelled", "failed", "pending", "running", "1", "openclaw", "codex", "vortig.task",
                        "dez.udizir.answer", "m.text", "m.notice", "m.file", "task-reply:1", "stop", "group_stop"};

// Builds random JSON from one seeded engine. value() and object() call each other with a falling
// depth, and their choices go through pick(), so the order of calls decides what is produced.
class Generator {
public:
    // The seed repeats the sequence of the engine, but the standard leaves the results of
    // uniform_int_distribution to the library. The contents for one seed can therefore differ
    // between platforms.
    explicit Generator(unsigned seed) : m_random(seed), m_odd(oddValues()) {}

    JSONValue value(int depth)
    {
        // At depth 0 the bound is 3, which leaves the three leaf cases and ends the recursion.
        // Above that, cases 3 and 4 add objects and arrays built with depth - 1.
        switch (pick(depth > 0 ? 5 : 3)) {
        case 0: return m_odd.at(pick(m_odd.size()));
        case 1: return JSONValue(words.at(pick(words.size())));
        case 2: return JSONValue(double(pick(5)));
        case 3: return JSONValue(object(blockKeys, depth - 1));
        default: {
            JSONArray array;
            // The count is drawn once, giving 0 to 3 elements. About two in three are objects; the
            // rest can be any kind of value, so arrays come out mixed.
            for (int i = pick(4); i > 0; --i)
                array.append(pick(3) ? JSONValue(object(blockKeys, depth - 1)) : value(depth - 1));
            return JSONValue(array);
        }
        }
    }

    JSONObject object(const QStringList& keys, int depth)
    {
        JSONObject result;
        // Makes 0 to 5 draws, so an empty object is possible. Two draws may name the same key.
        for (int i = pick(6); i > 0; --i)
            result.insert(keys.at(pick(keys.size())), value(depth));
        return result;
    }

    // Both ends of the distribution are inclusive, so pick(5) gives 0 to 4. The bound must be at
    // least 1, because 0 would make an invalid range.
    int pick(qsizetype bound) { return int(std::uniform_int_distribution<qsizetype>(0, bound - 1)(m_random)); }

private:
    // Advances with each draw, so an added or removed pick() changes the contents generated after
    // it.
    std::mt19937 m_random;
    // Built once per generator, since the list holds a string of 1,048,576 characters and a value
    // 300 layers deep.
    QList<JSONValue> m_odd;
};

// Cuts the text to 200 characters to keep the joined output small. A difference further along is
// therefore not noticed by the comparisons.
QString summary(const std::optional<JSONObject>& object)
{
    return object ? QString::fromUtf8(JSONValue(*object).serialize()).left(200) : QStringLiteral("-");
}

// Everything the readers make of one message, as text.
QString readAll(const ChatMessage& message, const QString& room)
{
    // Results are collected in a set order, with "-" for a missing one, so two outputs can be
    // compared as plain strings.
    QStringList out;
    const std::optional<Approval> approval = Approval::read(message, room);
    out << (approval ? approval->id + approval->command(true) + summary(approval->answerContent(false, "@u:srv")) : "-");
    for (const QuestionRequest& card : QuestionRequest::parse(message, room)) {
        // Answers with no choices and the text "x" for question "0", the id that a lone question
        // without its own id receives. This lets some random cards get as far as producing a
        // response body.
        const auto response = card.response({}, {{QStringLiteral("0"), QStringLiteral("x")}}, "@u:srv", 0);
        out << card.id() << QString::number(card.questions.size()) << (response ? response->body : "-");
    }
    for (const JSONObject& block : message.blocks()) {
        const std::optional<RunEnd> end = runEnd(block);
        out << (end ? runEndText(*end) : "-");
    }
    out << QString::number(finalAnswer(message)) << QString::number(publishedRunReply(message))
        << QString::number(assistantWake(message)) << assignment(message).value_or("-") << summary(execution(message));
    for (const RunSegment& segment : segments(message)) {
        out << QString::number(segment.id);
        // A segment may have no process, so the steps are read only behind this check.
        if (segment.process) {
            for (const RunProcess::Step& step : segment.process->steps)
                out << step.id << QString::number(step.failed()) << step.failureReason().value_or("-")
                    << summary(step.taskReceipt());
        }
    }
    const std::optional<ReviewReport> report = ReviewReport::read(message.content());
    out << (report ? report->roundLabel() + report->repairText({"a", "0"}, "$e").value_or("-") : "-");
    const std::optional<TaskDelivery> delivered = delivery(message);
    out << (delivered ? delivered->taskID : "-");
    // Passes only the first 100 characters as the text to change, while the message still carries
    // its full body.
    out << hidingAssistantAddress(message, message.body().left(100), QStringLiteral("@a:srv"));
    return out.join(u'|');
}

// Does for a whole room what readAll does for one message, again as one comparable string.
QString readRoom(const ChatRoom& chat, const QSet<QString>& agents)
{
    QStringList out;
    // -1 stands for a row without a process, which keeps it apart from a process with zero steps.
    for (const ConversationRow& row : conversation(chat, agents))
        out << row.id() << QString::number(row.eventIDs.size()) << QString::number(row.process ? row.process->steps.size() : -1);
    const VisibleMessages visible = visibleMessages(chat, true);
    out << QString::number(visible.messages.size()) << QString::number(visible.sources.size());
    for (const Execution& run : latestExecutions(chat, "@u:srv", agents))
        out << run.id() << run.status << QString::number(int(stopRequest(chat, run, "@u:srv")));
    // Works on the visible messages gathered above, so visibleMessages() has to run first.
    const std::optional<ChatMessage> waiting = awaitingAssistantReply(chat, visible.messages, "@u:srv", agents);
    out << (waiting ? waiting->id() : "-");
    const std::optional<ChatMessage> last = lastDisplayMessage(chat);
    out << (last ? last->id() : "-");
    return out.join(u'|');
}

} // namespace

// Checks repeatability at two levels: each message is read twice on its own, then all events
// together are read as a room.
TEST(MalformedContent, EveryReaderToleratesAndRepeatsItself)
{
    const QString room = QStringLiteral("!room:srv");
    Generator generator(2024);
    QList<MatrixEvent> events;
    QStringList first;
    for (int i = 0; i < 400; ++i) {
        JSONObject content = generator.object(contentKeys, 3);
        // Give some contents the shapes the readers look for, filled with odd values.
        if (i % 3 == 0) {
            JSONObject run = generator.object(blockKeys, 2);
            run.insert(QStringLiteral("version"), QStringLiteral("1"));
            // Run ids go from r0 to r6, so the 134 generated runs share seven ids and many
            // messages belong to the same run.
            run.insert(QStringLiteral("run_id"), QStringLiteral("r%1").arg(i % 7));
            JSONArray blocks;
            // Counts down to and including 0, so a run gets one to five blocks and its list is not
            // empty.
            for (int b = generator.pick(5); b >= 0; --b)
                blocks.append(generator.object(blockKeys, 2));
            run.insert(QStringLiteral("blocks"), blocks);
            content.insert(QStringLiteral("dir.iruzud.run"), run);
        }
        if (i % 5 == 0)
            content.insert(QStringLiteral("dir.iruzud.approval"), generator.object(blockKeys, 1));
        // 7 is divisible by neither 3 nor 5, so this message gets no shaped run or approval from
        // the steps above.
        if (i == 7)
            content.insert(QStringLiteral("body"), QString(1 << 20, u'@')); // a 1 MB body
        // Every fourth message comes from the user, the others from the agent. Both senders
        // therefore also send runs and approvals.
        const QString sender = i % 4 ? QStringLiteral("@agent:srv") : QStringLiteral("@u:srv");
        MatrixEvent event({.event_id = QStringLiteral("$e%1").arg(i),
                           .sender = sender,
                           .type = QStringLiteral("m.room.message"),
                           .origin_server_ts = double(i * 1000),
                           .state_key = std::nullopt,
                           .redacts = std::nullopt,
                           .content = content});
        events.append(event);
        // Mirrors the event as an unedited message: latestID equals id and both times match. A
        // missing or non-string body becomes an empty string.
        const ChatMessage message({.id = *event.event_id(),
                                   .sender = sender,
                                   .timestamp = event.timestamp(),
                                   .body = content.string(u"body").value_or(QString()),
                                   .latestID = *event.event_id(),
                                   .updatedAt = event.timestamp(),
                                   .content = content});
        first.append(readAll(message, room));
        EXPECT_EQ(readAll(message, room), first.last());
    }
    const ChatRoom chat = NBTest::room({"@u:srv", "@agent:srv"}, events);
    const QString once = readRoom(chat, {"@agent:srv"});
    // The second read of the same room would expose state left behind by the first. The line below
    // builds a new room from the same events, which shows that the result depends on the events
    // alone.
    EXPECT_EQ(readRoom(chat, {"@agent:srv"}), once);
    EXPECT_EQ(readRoom(NBTest::room({"@u:srv", "@agent:srv"}, events), {"@agent:srv"}), once);
}
