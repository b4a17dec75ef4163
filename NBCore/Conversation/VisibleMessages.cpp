/*
 * Turns a room's raw messages into the list a conversation shows. projectVisibleMessages makes
 * three passes: the first gathers facts that need the whole history, the second walks backwards to
 * decide which messages stay, and the third folds streamed segments together. The passes share
 * lists indexed by message position, so these must stay as long as the message list. The other
 * functions narrow that result to the messages alone, to a view with merged tool calls, or to the
 * newest message worth showing as the latest.
 */
#include "NBCore/Conversation/VisibleMessages.h"

#include "NBCore/Conversation/ConversationRow.h"
#include "NBCore/Conversation/Execution.h"
#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Files/ChatAttachment.h"
#include "NBCore/Matrix/ChatRoom.h"

namespace NBCore {

namespace {

const QString runKey = QStringLiteral("dir.iruzud.run");

// One streamed answer: the run part it answers, where only an event id counts as supplement.
using AnswerKey = RunPart;

// A missing or unrecognised status gives -1, so such a message represents its run only until one
// with a higher rank turns up.
int phaseRank(const JSONObject& record)
{
    return executionPhase(record.string(u"status").value_or(QString())).value_or(-1);
}

// Approvals and answer previews count as showing something even with an empty body, so they get
// past this test.
bool showsNothing(const ChatMessage& message, const MessageFacts& fact)
{
    return message.body().isEmpty() && fact.blocks.isEmpty() && !fact.record && !fact.attached
        && !message.content().contains(u"dir.iruzud.approval")
        && !message.content().contains(u"dir.iruzud.answer_preview");
}

bool isStopControl(const ChatMessage& message)
{
    const std::optional<JSONObject> control = message.content().object(u"dez.udizir.control");
    return control && control->string(u"action") == u"stop";
}

struct Phase {
    int rank;
    QString id;
};

} // namespace

VisibleProjection projectVisibleMessages(const ChatRoom& room, bool mergeTools)
{
    const QList<ChatMessage> messages = room.messages();
    QList<MessageFacts> facts;
    facts.reserve(messages.size());
    QHash<RunKey, QString> finalAnswers;
    QHash<AnswerKey, QList<qsizetype>> segments;
    QHash<QString, QString> wakeRuns;
    QHash<QString, Phase> phases;
    QSet<QString> seenToolCalls;
    QSet<AnswerKey> seenAnswers;
    QList<bool> wakes(messages.size(), false);

    // Pass 1: final answers, answer segments, wake notices and the highest phase of each run.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages.at(i);
        const MessageFacts& fact = facts.emplace_back(m);
        if (fact.hasRun()) {
            if (finalAnswer(m, fact.blocks)) {
                // A later final answer of the same turn overwrites an earlier one, so the newest
                // id remains.
                finalAnswers.insert(runPartOf(m, *fact.run, Supplements::EventIDs).turn, m.id());
            } else if (m.content().isTrue(u"dir.iruzud.answer_segment")
                       && m.content().isTrue(u"dir.iruzud.answer_preview") && m.streaming() && !fact.attached
                       && fact.blocks.size() == 1
                       && fact.blocks.first().string(u"type") == u"text") {
                // Positions are appended in ascending order; pass 3 relies on this to take the
                // last one as the newest segment and to join the texts in order.
                segments[runPartOf(m, *fact.run, Supplements::EventIDs)].append(i);
            }
        }
        wakes[i] = assistantWake(m);
        // Rebuilds the run id that a wake notice gives rise to: notice "$a" in room "!r" yields
        // "codex:message:!r:$a". The sender is stored so that pass 2 hides progress only from the
        // same sender.
        if (wakes[i])
            wakeRuns.insert(QStringLiteral("codex:message:") + room.id() + u':' + m.id(), m.sender());
        if (const std::optional<QString> recordRun = fact.record ? fact.record->string(u"run_id") : std::nullopt) {
            const QString key = m.sender() + u'/' + *recordRun;
            const int rank = phaseRank(*fact.record);
            const auto existing = phases.constFind(key);
            // The strict comparison keeps the earlier message on a tie: with ranks 0, 1, 1 the
            // second message represents the run.
            if (existing == phases.cend() || existing->rank < rank)
                phases.insert(key, Phase{rank, m.id()});
        }
    }

    // Pass 2: decide, newest first, which messages stay.
    QList<bool> kept(messages.size(), false);
    // Going backwards makes the seen sets keep the newest of several duplicates.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage& m = messages.at(i);
        const MessageFacts& fact = facts.at(i);
        const std::optional<QString>& run = fact.run;
        bool keep = true;
        if (wakes.at(i)) {
            // The order of these branches matters, since the first that applies decides. A wake
            // notice goes whatever else it holds, and progress of the run it started goes too,
            // unless the message carries a reminder.
            keep = false;
        } else if (const auto wake = run ? wakeRuns.constFind(*run) : wakeRuns.cend();
                   wake != wakeRuns.cend() && *wake == m.sender() && m.content().isTrue(u"dir.iruzud.progress_only")
                   && !m.content().contains(u"dir.iruzud.assistant_reminder")) {
            keep = false;
        } else if (showsNothing(m, fact) || isStopControl(m)) {
            keep = false;
        } else if (const std::optional<QString> recordRun = fact.record ? fact.record->string(u"run_id") : std::nullopt) {
            // Pass 1 entered this same key for the record, so the lookup finds an entry, and just
            // the message with the highest phase stays.
            keep = phases.value(m.sender() + u'/' + *recordRun).id == m.id();
        } else if (fact.hasRun()) {
            // Set once the tool rules have settled the message, so that the preview rule below
            // cannot overrule them.
            bool decided = false;
            if (mergeTools && fact.blocks.size() == 1) {
                const JSONObject& block = fact.blocks.first();
                const std::optional<RunEnd> end = runEnd(block);
                const QString callID = block.string(u"tool_call_id").value_or(QString());
                // With tools merged, a completed run end adds nothing to the view. Any other end
                // status, or an attached file, keeps the message.
                if (end && runEndStatus(*end) == u"completed" && !fact.attached) {
                    keep = false;
                    decided = true;
                } else if (block.string(u"type") == u"tool_call" && !callID.isEmpty()) {
                    // Sender and run are part of the key because the same call id in another run
                    // must not hide this call.
                    const QString call = m.sender() + u'/' + *run + u'/' + callID;
                    keep = !seenToolCalls.contains(call);
                    seenToolCalls.insert(call);
                    decided = true;
                }
            }
            if (!decided && m.content().isTrue(u"dir.iruzud.answer_preview")) {
                const AnswerKey key = runPartOf(m, *run, Supplements::EventIDs);
                // A final answer hides the previews of its whole turn, while previews among
                // themselves are compared by the full run part, so parts without a final answer
                // each keep their newest preview.
                keep = !finalAnswers.contains(key.turn) && !seenAnswers.contains(key);
                seenAnswers.insert(key);
            }
        }
        kept[i] = keep;
    }

    // Pass 3: fold each answer's streamed segments into its final answer or its newest segment.
    VisibleProjection result;
    QHash<QString, ChatMessage> replacements;
    for (auto it = segments.cbegin(); it != segments.cend(); ++it) {
        const QList<qsizetype>& group = it.value();
        const ChatMessage& last = messages.at(group.constLast());
        const auto finalAnswer = finalAnswers.constFind(it.key().turn);
        // The segments are credited to the message that stands for them: the final answer if there
        // is one, else the newest segment.
        const QString target = finalAnswer != finalAnswers.cend() ? *finalAnswer : last.id();
        QSet<QString>& sourceIDs = result.visible.sources[target];
        for (qsizetype index : group) {
            sourceIDs.insert(messages.at(index).id());
            sourceIDs.insert(messages.at(index).latestID());
        }
        const JSONValue* runValue = last.content().find(runKey);
        // A merged message is built only when no final answer exists and at least two segments do.
        // A lone segment is shown as it is, and without a run object there is nowhere to put the
        // joined text.
        if (finalAnswer != finalAnswers.cend() || group.size() < 2 || !runValue || !runValue->objectPtr())
            continue;
        QStringList bodies;
        for (qsizetype index : group)
            bodies.append(messages.at(index).body());
        // Segments "A" and "B" become "A\nB"; whitespace is cut only at the outer ends.
        const QString text = bodies.join(u'\n').trimmed();
        JSONObject runObject = *runValue->objectPtr();
        runObject.insert(QStringLiteral("blocks"),
                         JSONArray{JSONObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}});
        ChatMessage merged = last;
        ChatMessage::Fields& fields = merged.edit();
        // The joined text goes into the run's blocks, the content's body and the message body
        // alike, so that readers of any of the three see the same text.
        fields.content.insert(runKey, runObject);
        fields.content.insert(QStringLiteral("body"), text);
        fields.body = text;
        fields.stopped = false;
        fields.recoveredTiming = {};
        replacements.insert(last.id(), merged);
    }

    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (!kept.at(i))
            continue;
        // Replacements are keyed by the newest segment's id, so a merged message takes that
        // segment's place in the order, and appears only if pass 2 kept it.
        const auto replacement = replacements.constFind(messages.at(i).id());
        if (replacement == replacements.cend()) {
            result.visible.messages.append(messages.at(i));
            result.facts.append(facts.at(i));
        } else {
            result.visible.messages.append(*replacement);
            // The facts are computed anew because the stored ones describe the last segment alone.
            // Each branch appends to both lists, which keeps them parallel.
            result.facts.append(MessageFacts(*replacement));
        }
    }
    return result;
}

VisibleMessages visibleMessages(const ChatRoom& room, bool mergeTools)
{
    return projectVisibleMessages(room, mergeTools).visible;
}

QList<ChatMessage> timeline(const ChatRoom& room)
{
    return visibleMessages(room, true).messages;
}

// Walks from the newest shown message back to the first that qualifies. Messages with an empty
// body and execution messages are passed over.
std::optional<ChatMessage> lastDisplayMessage(const ChatRoom& room)
{
    const QList<ChatMessage> shown = timeline(room);
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        const ChatMessage& m = *it;
        if (m.body().isEmpty() || execution(m))
            continue;
        const QList<JSONObject> blocks = m.blocks();
        const bool textBlock = std::any_of(blocks.cbegin(), blocks.cend(), [](const JSONObject& block) {
            const std::optional<QString> type = block.string(u"type");
            return type == u"text" || type == u"confirmation";
        });
        // A progress-only message qualifies only through an attachment, a reminder, a text or
        // confirmation block, or by being plain "m.text" without blocks.
        if (!m.content().isTrue(u"dir.iruzud.progress_only") || attachment(m)
            || m.content().contains(u"dir.iruzud.assistant_reminder") || textBlock
            || (blocks.isEmpty() && m.content().string(u"msgtype") == u"m.text"))
            return m;
    }
    return std::nullopt;
}

QString displayText(const JSONValue& value)
{
    if (const QString* text = value.stringPtr())
        return *text;
    return QString::fromUtf8(value.serializePretty());
}

} // namespace NBCore
