/*
 * Decides which Matrix events a room feed keeps and shows, and reads the run facts carried in
 * message content. The event functions turn a stored event into a displayable message, give two
 * events their order and find the event that a receipt, acknowledgement or redaction speaks about.
 * The ingestion functions write to the room: events go in first, then the room details not yet
 * stored. The content functions work on one message or its blocks and keep nothing between calls.
 */
#include "Nembra/Feed/DisplayEvents.h"

#include "Nembra/Feed/MessageContent.h"

#include <string_view>

using namespace NBCore;
using namespace std::string_view_literals;

namespace Nembra {

namespace {

// Steer controls, session receipts and acknowledgements must all carry version 1 before their
// other fields are read; displayEvent and readTarget give none for another version.
bool isVersionOne(const JSONObject& content)
{
    return content.number(u"version") == 1.0;
}

// Views of a known length: every event of a sync reply meets these, and nearly all of them differ in length.
bool isRoomDetail(QStringView type)
{
    return type == u"m.room.avatar"sv || type == u"m.room.member"sv || type == u"m.room.power_levels"sv
        || type == u"dez.udizir.session_receipt"sv || type == u"dez.udizir.group_control_ack"sv;
}

} // namespace

// The inverse of runPhaseText: a new phase needs its word in both functions, or it will not
// survive the way to text and back.
std::optional<RunPhase> runPhase(QStringView text)
{
    if (text == u"running")
        return RunPhase::Running;
    if (text == u"stopping")
        return RunPhase::Stopping;
    if (text == u"stopped")
        return RunPhase::Stopped;
    if (text == u"completed")
        return RunPhase::Completed;
    if (text == u"failed")
        return RunPhase::Failed;
    if (text == u"unavailable")
        return RunPhase::Unavailable;
    return std::nullopt;
}

QString runPhaseText(RunPhase phase)
{
    switch (phase) {
    case RunPhase::Running: return QStringLiteral("running");
    case RunPhase::Stopping: return QStringLiteral("stopping");
    case RunPhase::Stopped: return QStringLiteral("stopped");
    case RunPhase::Completed: return QStringLiteral("completed");
    case RunPhase::Failed: return QStringLiteral("failed");
    case RunPhase::Unavailable: return QStringLiteral("unavailable");
    }
    // Reached only by a value outside the enum, since each phase returns above.
    return {};
}

bool ended(RunPhase phase)
{
    // Names the two phases that are not final, so a phase added to the enum counts as ended until
    // it is listed here.
    return phase != RunPhase::Running && phase != RunPhase::Stopping;
}

namespace FeedEvents {

bool isTimelineEvent(const MatrixEvent& event)
{
    const QString& type = event.type();
    // Wider than what displayEvent shows: a group control passes here whatever its action or
    // version, and the receipts and acknowledgements pass for readTarget.
    return type == u"m.room.message" || type == u"m.room.redaction" || type == u"dez.udizir.group_control"
        || type == u"dez.udizir.group_control_ack" || type == u"dez.udizir.session_receipt";
}

std::optional<MatrixEvent> displayEvent(const MatrixEvent& event)
{
    if (event.type() == u"m.room.message")
        return event;
    // The whole control content is handed on, so the resulting message still carries the control's
    // fields. A version 1 control with another action, such as "stop", yields none.
    if (event.type() == u"dez.udizir.group_control" && isVersionOne(event.content())
        && FeedContent::text(event.content(), u"action") == u"steer")
        return message(event, event.content());
    return std::nullopt;
}

std::optional<MatrixEvent> message(const MatrixEvent& event, const JSONObject& content)
{
    if (!event.event_id() || !event.sender())
        return std::nullopt;
    // Only identity and time are carried over. The state key and redaction target are cleared,
    // because the result is a plain room message whatever the source event was.
    return MatrixEvent({
        .event_id = event.event_id(),
        .sender = event.sender(),
        .type = QStringLiteral("m.room.message"),
        .origin_server_ts = event.timestamp(),
        .state_key = std::nullopt,
        .redacts = std::nullopt,
        .content = content,
    });
}

bool earlier(const MatrixEvent& first, const MatrixEvent& second)
{
    // Stands in for a missing id, so at equal times an event without an id sorts before one that
    // has a non-empty id.
    static const QString none;
    return inDisplayOrder(first.timestamp(), first.event_id() ? *first.event_id() : none, second.timestamp(),
                          second.event_id() ? *second.event_id() : none);
}

std::optional<QString> readTarget(const MatrixEvent& event)
{
    const bool sessionReceipt = event.type() == u"dez.udizir.session_receipt";
    // The two types name their target in different places: a receipt in its relation's event_id,
    // an acknowledgement in request_event_id.
    if (!sessionReceipt && event.type() != u"dez.udizir.group_control_ack")
        return std::nullopt;
    const JSONObject& content = event.content();
    if (!isVersionOne(content))
        return std::nullopt;
    const QString& status = FeedContent::text(content, u"status");
    if (sessionReceipt) {
        const JSONObject* relation = content.objectPtr(u"m.relates_to");
        if ((status != u"received" && status != u"read") || !relation
            || FeedContent::text(*relation, u"rel_type") != u"dez.udizir.session_receipt")
            return std::nullopt;
        return relation->string(u"event_id");
    }
    // A rejected request counts as well as an accepted one, because either answer speaks about the
    // request. Any other status, or an empty run id, gives none.
    if ((status != u"accepted" && status != u"rejected") || FeedContent::text(content, u"run_id").isEmpty())
        return std::nullopt;
    return content.string(u"request_event_id");
}

std::optional<QString> redactedID(const MatrixEvent& event)
{
    if (event.type() != u"m.room.redaction")
        return std::nullopt;
    // Matrix room versions differ in where a redaction names its target, so both places are read.
    if (event.redacts())
        return event.redacts();
    return event.content().string(u"redacts");
}

} // namespace FeedEvents

void retainRoomDetails(ChatRoom& room, const QList<MatrixEvent>& events)
{
    for (const MatrixEvent& event : events) {
        // The type first: it rules out the messages without a lookup of their ids.
        if (!isRoomDetail(event.type()) || !event.event_id() || room.events().contains(*event.event_id()))
            continue;
        room.insertEvent(event);
    }
}

void ingestMac(ChatRoom& room, const QList<MatrixEvent>& events)
{
    room.ingest(events);
    // Counted after the ingestion, so that only details added by the next call show up as growth.
    // Those are inserted only under ids not yet stored, which makes a changed size a sufficient
    // sign of an addition.
    const qsizetype before = room.events().size();
    retainRoomDetails(room, events);
    // A detail the message list reads drops it; an empty ingestion then builds it again once.
    if (room.events().size() != before)
        room.ingest({});
}

namespace FeedContent {

bool isStepType(QStringView type)
{
    return type == u"tool_call"sv || type == u"tool_result"sv || type == u"thinking"sv || type == u"error"sv;
}

QString runKey(const JSONObject& content)
{
    // The nested id wins even when empty: with run_id "" inside the run object and "r1" in the
    // flat key, the result is the empty text. A missing or non-text nested id falls through to the
    // flat key.
    if (const JSONObject* run = content.objectPtr(u"dir.iruzud.run")) {
        if (const QString* id = run->stringPtr(u"run_id"))
            return *id;
    }
    return text(content, u"dir.iruzud.run_id");
}

QString runKey(const ChatMessage& message)
{
    return runKey(message.content());
}

std::optional<QString> visibleReply(const ChatMessage& message, bool agent)
{
    const std::optional<QString> target = explicitReply(message.content());
    // Matrix event ids begin with "$"; a target of another form is treated as no reply.
    if (!target || !target->startsWith(u'$'))
        return std::nullopt;
    const JSONObject& content = message.content();
    // A run message is known by its run id or, lacking one, by the prefix of its reply
    // transaction.
    const bool runMessage = !runKey(content).isEmpty() || text(content, u"dir.iruzud.reply_txn").startsWith(u"matrix-reply:");
    // The reply is hidden only if all these conditions hold. An agent's "Done" with run id r1 and
    // no thread gives none, but the same message starting with "> <@", Matrix's plain-text quote
    // of a replied message, keeps its target.
    if (agent && runMessage && !thread(content) && !text(content, u"body").startsWith(u"> <@")
        && !text(content, u"formatted_body").startsWith(u"<mx-reply>"))
        return std::nullopt;
    return target;
}

bool answerPreview(const ChatMessage& message)
{
    // The flag alone is not enough: once the message has stopped streaming, a flag left in its
    // content no longer makes it a preview.
    return streaming(message) && message.content().isTrue(u"dir.iruzud.answer_preview");
}

std::optional<RunEnd> ending(const QList<JSONObject>& blocks)
{
    // Searched from the back, so later blocks win: for end A, text, end B the result is B, and
    // text after the last end does not hide it.
    for (auto it = blocks.crbegin(); it != blocks.crend(); ++it) {
        if (const std::optional<RunEnd> end = runEnd(*it))
            return end;
    }
    return std::nullopt;
}

std::optional<RunEnd> ending(const ChatMessage& message)
{
    return ending(blocks(message));
}

bool processOnly(const ChatMessage& message, const QList<JSONObject>& blocks)
{
    // Without the empty check, a message with no blocks would pass the loop untouched and count as
    // process only. Media, artifacts and approvals are content of their own, whatever the blocks
    // hold.
    if (blocks.isEmpty() || media(message) || taskArtifact(message)
        || message.content().contains(u"dir.iruzud.approval"))
        return false;
    const bool progress = message.content().isTrue(u"dir.iruzud.progress_only");
    for (const JSONObject& block : blocks) {
        // A run end passes in any message, a step only in a progress message. A lone tool_call is
        // therefore process only with the progress flag and not without it, and one text block
        // that is no run end makes the answer false.
        if (!runEnd(block) && !(progress && isStepType(text(block, u"type"))))
            return false;
    }
    return true;
}

bool processOnly(const ChatMessage& message)
{
    return processOnly(message, blocks(message));
}

} // namespace FeedContent

} // namespace Nembra
