#include "NBCore/Conversation/VisibleMessages.h"

#include "NBCore/Conversation/ConversationRow.h"
#include "NBCore/Conversation/Execution.h"
#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Files/ChatAttachment.h"
#include "NBCore/Matrix/ChatRoom.h"

namespace NBCore {

namespace {

const QString runKey = QStringLiteral("dir.iruzud.run");

// One streamed answer: the turn and the supplement it answers.
struct AnswerKey {
    RunKey turn;
    std::optional<QString> supplement;

    bool operator==(const AnswerKey&) const = default;
};

size_t qHash(const AnswerKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.turn, key.supplement.has_value(), key.supplement.value_or(QString()));
}

AnswerKey answerKey(const ChatMessage& message, const QString& run)
{
    std::optional<QString> supplement;
    if (const JSONValue* value = message.content.find(runKey); value && value->objectPtr()) {
        supplement = value->objectPtr()->string(u"supplement_event_id");
        if (supplement && !supplement->startsWith(u'$'))
            supplement.reset();
    }
    return AnswerKey{RunKey{message.sender, run, message.threadID()}, supplement};
}

int phaseRank(const JSONObject& record)
{
    return executionPhase(record.string(u"status").value_or(QString())).value_or(-1);
}

bool showsNothing(const ChatMessage& message, const QList<JSONObject>& blocks)
{
    return message.body.isEmpty() && blocks.isEmpty() && !execution(message) && !attachment(message)
        && !message.content.contains(u"dir.iruzud.approval") && !message.content.contains(u"dir.iruzud.answer_preview");
}

bool isStopControl(const ChatMessage& message)
{
    const std::optional<JSONObject> control = message.content.object(u"dez.udizir.control");
    return control && control->string(u"action") == u"stop";
}

struct Phase {
    int rank;
    QString id;
};

} // namespace

VisibleMessages visibleMessages(const ChatRoom& room, bool mergeTools)
{
    const QList<ChatMessage> messages = room.messages();
    QHash<RunKey, QString> finalAnswers;
    QHash<AnswerKey, QList<ChatMessage>> segments;
    QHash<QString, QString> wakeRuns;
    QHash<QString, Phase> phases;
    QSet<QString> seenToolCalls;
    QSet<AnswerKey> seenAnswers;
    QHash<QString, ChatMessage> replacements;

    // Pass 1: final answers, answer segments, wake notices and the highest phase of each run.
    for (const ChatMessage& m : messages) {
        const std::optional<QString> run = m.runID();
        if (run && !run->isEmpty()) {
            const AnswerKey key = answerKey(m, *run);
            if (finalAnswer(m)) {
                finalAnswers.insert(key.turn, m.id);
            } else if (m.content.isTrue(u"dir.iruzud.answer_segment") && m.content.isTrue(u"dir.iruzud.answer_preview")
                       && m.streaming() && !attachment(m)) {
                const QList<JSONObject> blocks = m.blocks();
                if (blocks.size() == 1 && blocks.first().string(u"type") == u"text")
                    segments[key].append(m);
            }
        }
        if (assistantWake(m))
            wakeRuns.insert(QStringLiteral("codex:message:") + room.id() + u':' + m.id, m.sender);
        if (const std::optional<JSONObject> record = execution(m)) {
            if (const std::optional<QString> recordRun = record->string(u"run_id")) {
                const QString key = m.sender + u'/' + *recordRun;
                const int rank = phaseRank(*record);
                const auto existing = phases.constFind(key);
                if (existing == phases.cend() || existing->rank < rank)
                    phases.insert(key, Phase{rank, m.id});
            }
        }
    }

    // Pass 2: decide, newest first, which messages stay.
    QList<bool> kept(messages.size(), false);
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage& m = messages.at(i);
        const std::optional<QString> run = m.runID();
        const QList<JSONObject> blocks = m.blocks();
        bool keep = true;
        if (assistantWake(m)) {
            keep = false;
        } else if (run && wakeRuns.value(*run) == m.sender && wakeRuns.contains(*run)
                   && m.content.isTrue(u"dir.iruzud.progress_only")
                   && !m.content.contains(u"dir.iruzud.assistant_reminder")) {
            keep = false;
        } else if (showsNothing(m, blocks) || isStopControl(m)) {
            keep = false;
        } else if (const std::optional<JSONObject> record = execution(m); record && record->string(u"run_id")) {
            keep = phases.value(m.sender + u'/' + *record->string(u"run_id")).id == m.id;
        } else if (run && !run->isEmpty()) {
            bool decided = false;
            if (mergeTools && blocks.size() == 1) {
                const JSONObject& block = blocks.first();
                const std::optional<RunEnd> end = runEnd(block);
                const QString callID = block.string(u"tool_call_id").value_or(QString());
                if (end && runEndStatus(*end) == u"completed" && !attachment(m)) {
                    keep = false;
                    decided = true;
                } else if (block.string(u"type") == u"tool_call" && !callID.isEmpty()) {
                    const QString call = m.sender + u'/' + *run + u'/' + callID;
                    keep = !seenToolCalls.contains(call);
                    seenToolCalls.insert(call);
                    decided = true;
                }
            }
            if (!decided && m.content.isTrue(u"dir.iruzud.answer_preview")) {
                const AnswerKey key = answerKey(m, *run);
                keep = !finalAnswers.contains(key.turn) && !seenAnswers.contains(key);
                seenAnswers.insert(key);
            }
        }
        kept[i] = keep;
    }

    // Pass 3: fold each answer's streamed segments into its final answer or its newest segment.
    VisibleMessages result;
    for (auto it = segments.cbegin(); it != segments.cend(); ++it) {
        const QList<ChatMessage>& group = it.value();
        const ChatMessage& last = group.constLast();
        const auto finalAnswer = finalAnswers.constFind(it.key().turn);
        const QString target = finalAnswer != finalAnswers.cend() ? *finalAnswer : last.id;
        QSet<QString>& sourceIDs = result.sources[target];
        for (const ChatMessage& segment : group) {
            sourceIDs.insert(segment.id);
            sourceIDs.insert(segment.latestID);
        }
        const JSONValue* runValue = last.content.find(runKey);
        if (finalAnswer != finalAnswers.cend() || group.size() < 2 || !runValue || !runValue->objectPtr())
            continue;
        QStringList bodies;
        for (const ChatMessage& segment : group)
            bodies.append(segment.body);
        const QString text = bodies.join(u'\n').trimmed();
        JSONObject runObject = *runValue->objectPtr();
        runObject.insert(QStringLiteral("blocks"),
                         JSONArray{JSONObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}});
        ChatMessage merged = last;
        merged.content.insert(runKey, runObject);
        merged.content.insert(QStringLiteral("body"), text);
        merged.body = text;
        merged.stopped = false;
        merged.recoveredTiming = {};
        replacements.insert(last.id, merged);
    }

    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (kept.at(i))
            result.messages.append(replacements.value(messages.at(i).id, messages.at(i)));
    }
    return result;
}

QList<ChatMessage> timeline(const ChatRoom& room)
{
    return visibleMessages(room, true).messages;
}

std::optional<ChatMessage> lastDisplayMessage(const ChatRoom& room)
{
    const QList<ChatMessage> shown = timeline(room);
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        const ChatMessage& m = *it;
        if (m.body.isEmpty() || execution(m))
            continue;
        const QList<JSONObject> blocks = m.blocks();
        const bool textBlock = std::any_of(blocks.cbegin(), blocks.cend(), [](const JSONObject& block) {
            const std::optional<QString> type = block.string(u"type");
            return type == u"text" || type == u"confirmation";
        });
        if (!m.content.isTrue(u"dir.iruzud.progress_only") || attachment(m)
            || m.content.contains(u"dir.iruzud.assistant_reminder") || textBlock
            || (blocks.isEmpty() && m.content.string(u"msgtype") == u"m.text"))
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
