/*
 * Reads stored events and shown messages once into compact facts, and files tool steps into the
 * list that an owner message shows. Event and Message both keep cheap flags in the record and put
 * rarer facts in a Detail, which is allocated only when there is something to hold; without one,
 * the accessors fall back to a shared empty Detail. Building a Message turns its blocks into
 * steps, files them under itself through fileSteps, then keeps a settled copy for an ended run.
 * fileSteps can also gather several messages under one owner, provided the same step list and call
 * index are passed each time. singleMessage folds an event and its edit into one message without a
 * room where it can.
 */
#include "Nembra/Feed/FeedFacts.h"

#include "NBCore/Conversation/RunProcess.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "Nembra/Feed/ToolActivity.h"
#include "Nembra/Feed/MessageContent.h"

#include <string_view>

using namespace NBCore;
using namespace std::string_view_literals;

namespace Nembra::FeedFacts {

namespace {

// Needs both a known phase and a run id; otherwise the report counts as no status.
std::optional<RunStatus> runStatus(const JSONObject& execution, const QString& roomID)
{
    const std::optional<RunPhase> phase = runPhase(FeedContent::text(execution, u"status"));
    const QString run = FeedContent::text(execution, u"run_id");
    if (!phase || run.isEmpty())
        return std::nullopt;
    QStringList aliases;
    // The run may be looked up under any of these names. For run "7" in room "!r:h" the last one
    // is "codex:message:!r:h:7". The first two may be empty and are skipped, while the last two
    // are always present because the run id was checked above.
    for (const QString& alias : {FeedContent::text(execution, u"message_id"),
                                 FeedContent::text(execution, u"message_run_id"), run,
                                 QStringLiteral("codex:message:") + roomID + u':' + run}) {
        if (!alias.isEmpty())
            aliases.append(alias);
    }
    return RunStatus{*phase, aliases};
}

// Any action other than exactly "stop" gives no request. The agent and run ids are passed on
// without a check for empty ones.
std::optional<StopRequest> stopRequest(const JSONObject& content)
{
    const JSONObject* control = content.objectPtr(u"dez.udizir.control");
    if (!control || FeedContent::text(*control, u"action") != u"stop")
        return std::nullopt;
    return StopRequest{FeedContent::text(*control, u"agent_id"), FeedContent::text(*control, u"run_id")};
}

} // namespace

const Event::Detail& Event::none()
{
    static const Detail empty;
    return empty;
}

// The two flags in the initializer list let replacement() and redacts() skip their lookup for
// events that have neither.
Event::Event(const MatrixEvent& stored, const QString& roomID)
    : m_edit(stored.replacementIDPtr() != nullptr), m_redaction(stored.redactionTarget() != nullptr), event(stored)
{
    Detail detail;
    detail.readTarget = FeedEvents::readTarget(stored);
    m_message = stored.type() == u"m.room.message";
    if (!m_message)
        detail.steer = FeedEvents::displayEvent(stored);
    // A member content held as its texts holds none of the keys read here: its JSON is not made for them.
    static const JSONObject noContent;
    const JSONObject& content = stored.fields().member ? noContent : stored.content();
    newContent = content.objectPtr(u"m.new_content") != nullptr;
    digest = stored.sender() && FeedContent::isDigest(content, *stored.sender());
    // The key counts as present with any value, but a status is read only when that value is an
    // object.
    const JSONValue* execution = content.find(u"dez.udizir.execution");
    hasExecution = execution != nullptr;
    if (execution && execution->objectPtr())
        detail.status = runStatus(*execution->objectPtr(), roomID);
    detail.run = FeedContent::runKey(content);
    // Either flag is enough here, whereas a progress notice below needs the "m.notice" type
    // together with "progress_only".
    dropsAfterStop = content.isTrue(u"dir.iruzud.answer_preview") || content.isTrue(u"dir.iruzud.progress_only");
    detail.stopRequest = FeedFacts::stopRequest(content);
    detail.report = ExecutionReport::read(stored);
    if (FeedContent::text(content, u"msgtype") == u"m.notice" && content.isTrue(u"dir.iruzud.progress_only"))
        detail.progressNoticeRun = FeedContent::text(content, u"dir.iruzud.run_id");
    // An event with none of these facts keeps a null pointer. A new Detail field must be added to
    // this condition, or it is lost whenever it is the only one set.
    if (detail.readTarget || detail.status || !detail.run.isEmpty() || detail.stopRequest || detail.report
        || detail.progressNoticeRun || detail.steer)
        m_detail = std::make_unique<const Detail>(std::move(detail));
}

const Message::Detail& Message::none()
{
    static const Detail empty;
    return empty;
}

Message::Message(const ChatMessage& message)
{
    Detail detail;
    detail.runKey = FeedContent::runKey(message);
    detail.thread = FeedContent::thread(message.content());
    detail.blocks = FeedContent::blocks(message);
    const JSONObject& content = message.content();
    if (const JSONObject* run = content.objectPtr(u"dir.iruzud.run")) {
        // Matrix event ids start with "$"; any other value is ignored.
        if (const QString* id = run->stringPtr(u"supplement_event_id"); id && id->startsWith(u'$'))
            detail.supplement = *id;
    }
    const QList<JSONObject>& blocks = detail.blocks;
    streaming = FeedContent::streaming(message);
    answerPreview = streaming && content.isTrue(u"dir.iruzud.answer_preview");
    processOnly = FeedContent::processOnly(message, blocks);
    media = FeedContent::media(message).has_value();
    approval = content.contains(u"dir.iruzud.approval");
    progressOnly = content.isTrue(u"dir.iruzud.progress_only");
    answerSegment = content.isTrue(u"dir.iruzud.answer_segment");
    textMessage = FeedContent::text(content, u"msgtype") == u"m.text";
    published = publishedRunReply(message);
    // Stays true for a message without blocks, since the loop below can only clear it.
    textBlocksOnly = true;
    // The run end and the steps come from the blocks, so with these four empty there is nothing
    // for a Detail to hold.
    if (detail.runKey.isEmpty() && !detail.thread && !detail.supplement && blocks.isEmpty())
        return;
    QList<Step>& steps = detail.steps;
    steps.reserve(blocks.size());
    for (const JSONObject& block : blocks) {
        const QString* typeText = block.stringPtr(u"type");
        const QStringView type = typeText ? QStringView(*typeText) : QStringView();
        textBlocksOnly = textBlocksOnly && type == u"text"sv;
        const std::optional<RunEnd> end = runEnd(block);
        if (end)
            detail.ending = end;
        // A failed run end becomes a step whatever its type, any other run end never does, and the
        // remaining blocks need a step type.
        if (end ? *end != RunEnd::Failed : !FeedContent::isStepType(type))
            continue;
        const bool call = type == u"tool_call"sv || type == u"tool_result"sv;
        steps.append({block, call ? FeedContent::text(block, u"tool_call_id") : QString(), type == u"thinking"sv,
                      block.contains(u"started_at")});
    }
    // Must come before fileSteps, which reads the steps back through this message's accessors and
    // would otherwise see the shared empty Detail.
    m_detail = std::make_unique<Detail>(std::move(detail));
    Detail& own = *m_detail;
    own.ownSteps.reserve(own.steps.size());
    own.ownIndex.reserve(own.steps.size());
    FeedFacts::fileSteps(own.ownSteps, own.ownIndex, *this, message.timestamp(), nullptr);
    // QList shares its data on copy, so the two lists cost one until settle changes a step.
    own.settledSteps = own.ownSteps;
    settle(own.settledSteps);
}

bool settle(QList<JSONObject>& steps)
{
    bool settled = false;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString* text = steps.at(i).stringPtr(u"status");
        const QStringView status = text ? QStringView(*text) : QStringView();
        if (status == u"running"sv || status == u"in_progress"sv || status == u"pending"sv
            || status == u"waiting_approval"sv || status == u"waiting_user"sv) {
            // Indexing the non-const list detaches it, so this happens only for a waiting step; a
            // list with none stays shared.
            steps[i].remove(u"status");
            settled = true;
        }
    }
    return settled;
}

// The index maps a call id to its position in `steps`. Steps are only appended or merged in place,
// so those positions stay valid across calls. A null `timing` skips the recovery of times.
void fileSteps(QList<JSONObject>& steps, CallIndex& index, const Message& message, double time,
               const TimingSource* timing)
{
    for (const Message::Step& step : message.steps()) {
        JSONObject block = step.block;
        if (!step.call.isEmpty()) {
            // Done before the merge, so that recovered times reach a step that is already filed.
            if (timing)
                ToolActivity::recoverTiming(block, timing->run, *timing->original, timing->edits, *timing->winning);
            if (const std::optional<qsizetype> known = index.find(step.call)) {
                JSONObject& merged = steps[*known];
                mergeObject(merged, block);
                // A result merged into its call must not change the step's type: a "tool_call" and
                // a later "tool_result" with id "c1" stay one "tool_call" step at the first one's
                // position.
                merged.insert(QStringLiteral("type"), QStringLiteral("tool_call"));
                continue;
            }
            // The size before the append below is the position this step will get.
            index.insert(step.call, steps.size());
        } else if (step.thinking && message.blocks().size() == 1 && !step.started && !steps.isEmpty()) {
            // Reached only by a lone thinking block with no start time of its own that follows
            // steps already filed. Its interval is worked out from those steps and this message's
            // time, and a value it brought along is dropped when none can be found.
            if (const std::optional<double> interval = RunProcess::thoughtInterval(steps, time))
                block.insert(QStringLiteral("step_interval_ms"), *interval);
            else
                block.remove(u"step_interval_ms");
        }
        steps.append(std::move(block));
    }
}

// `event` must have an id, and `edit`, when given, an id and an "m.new_content" object, as these
// are dereferenced unchecked.
std::optional<ChatMessage> singleMessage(const QString& roomID, const MatrixEvent& event, const MatrixEvent* edit)
{
    // Only an execution report of the event itself can stop its run inside such a room: that case goes
    // through a real room, every other one is the message as the room folds it.
    if (event.content().contains(u"dez.udizir.execution")) {
        ChatRoom room(roomID);
        room.ingest(edit ? QList<MatrixEvent>{event, *edit} : QList<MatrixEvent>{event});
        const QList<ChatMessage> messages = room.messages();
        return messages.isEmpty() ? std::nullopt : std::optional(messages.first());
    }
    if (event.content().isEmpty())
        return std::nullopt;
    JSONObject content = event.content();
    if (edit) {
        content = *edit->content().objectPtr(u"m.new_content");
        // The edit replaces the whole content except the relation, which is the original's: an
        // edit can neither add, change nor remove it.
        if (const JSONValue* relation = event.content().find(u"m.relates_to"))
            content.insert(QStringLiteral("m.relates_to"), *relation);
        else
            content.remove(u"m.relates_to");
    }
    // The id, sender and timestamp stay the original's, while latestID and updatedAt follow the
    // edit. Braced initializers run in order, so the body is read from `content` before it is
    // moved away.
    ChatMessage message({
        .id = *event.event_id(),
        .sender = event.sender().value_or(QString()),
        .timestamp = event.timestamp(),
        .body = replyDisplayBody(content),
        .latestID = edit ? *edit->event_id() : *event.event_id(),
        .updatedAt = edit ? edit->timestamp() : event.timestamp(),
        .content = std::move(content),
    });
    if (edit)
        message.recoverToolTiming(event);
    return message;
}

// Resets only the two run answers; the search texts and the last term are kept.
void RunMemo::follow(const ChatRoom& room)
{
    if (room.members == members)
        return;
    members = room.members;
    active.reset();
    confirmations.clear();
}

// Events that share their data are equal at once. Otherwise the content is compared last, after
// the short fields have had a chance to differ.
bool sameEvent(const MatrixEvent& a, const MatrixEvent& b)
{
    return a.isSharedWith(b)
        || (a.event_id() == b.event_id() && a.sender() == b.sender() && a.type() == b.type()
            && a.origin_server_ts() == b.origin_server_ts() && a.state_key() == b.state_key()
            && a.redacts() == b.redacts() && a.content() == b.content());
}

bool sameMessage(const ChatMessage& a, const ChatMessage& b)
{
    return a == b;
}

} // namespace Nembra::FeedFacts
