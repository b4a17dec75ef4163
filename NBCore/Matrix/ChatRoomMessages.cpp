// The room's message list: kept timeline events folded into chat messages.
#include "NBCore/Matrix/ChatRoom.h"

#include <algorithm>
#include <vector>

namespace NBCore {

namespace {

const QString* stringAt(const JSONObject& object, QStringView key)
{
    const JSONValue* value = object.find(key);
    return value ? value->stringPtr() : nullptr;
}

const JSONObject* objectAt(const JSONObject& object, QStringView key)
{
    const JSONValue* value = object.find(key);
    return value ? value->objectPtr() : nullptr;
}

void lowerTo(QHash<QString, double>& table, const QString& key, double time)
{
    auto it = table.find(key);
    if (it == table.end())
        table.insert(key, time);
    else if (time < *it)
        *it = time;
}

// When agent runs were reported stopped: per message that a report names, and per (agent, run key).
class StopTables {
public:
    StopTables(const QString& roomID, const QHash<QString, MatrixEvent>& events, const QSet<QString>& removed)
    {
        for (auto it = events.cbegin(); it != events.cend(); ++it) {
            const MatrixEvent& report = it.value();
            if (report.type != u"m.room.message" || removed.contains(report.event_id.value_or(QString())))
                continue;
            const JSONObject* execution = objectAt(report.content, u"dez.udizir.execution");
            if (!execution || report.replacementIDPtr() || !report.sender)
                continue;
            const QString* status = stringAt(*execution, u"status");
            const QString* runID = stringAt(*execution, u"run_id");
            if (!status || *status != u"stopped" || !runID || runID->isEmpty())
                continue;
            const QString& agent = *report.sender;
            const double time = report.timestamp();

            const QString* messageRunID = stringAt(*execution, u"message_run_id");
            const JSONValue* targetValue = execution->find(u"message_id");
            const QString* target = targetValue ? targetValue->stringPtr() : messageRunID;
            if (target && !removed.contains(*target)) {
                const auto targetEvent = events.constFind(*target);
                if (targetEvent != events.cend() && targetEvent->type == u"m.room.message"
                    && targetEvent->sender == agent) {
                    const QString* replaced = targetEvent->replacementIDPtr();
                    const QString& root = replaced ? *replaced : *target;
                    const auto rootEvent = events.constFind(root);
                    if (rootEvent != events.cend() && rootEvent->sender == agent)
                        lowerTo(m_messageStops, root, time);
                }
            }

            const QString prefix = agent + QLatin1Char('/');
            lowerTo(m_runStops, prefix + *runID, time);
            if (messageRunID)
                lowerTo(m_runStops, prefix + *messageRunID, time);
            lowerTo(m_runStops, prefix + QStringLiteral("codex:message:") + roomID + QLatin1Char(':') + *runID, time);
        }
    }

    std::optional<double> stopTime(const MatrixEvent& event) const
    {
        const QString* replaced = event.replacementIDPtr();
        const QString key = replaced ? *replaced : event.event_id.value_or(QString());
        const auto messageStop = m_messageStops.constFind(key);
        if (messageStop != m_messageStops.cend())
            return *messageStop;
        if (m_runStops.isEmpty())
            return std::nullopt;
        const JSONObject* newContent = objectAt(event.content, u"m.new_content");
        const std::optional<QString> runID = ChatMessage::runIDOf(newContent ? *newContent : event.content);
        if (!runID)
            return std::nullopt;
        const auto runStop = m_runStops.constFind(event.sender.value_or(QString()) + QLatin1Char('/') + *runID);
        if (runStop != m_runStops.cend())
            return *runStop;
        return std::nullopt;
    }

    std::optional<double> stopTime(const MatrixEvent& event, const MatrixEvent& fallback) const
    {
        if (const std::optional<double> time = stopTime(event))
            return time;
        return stopTime(fallback);
    }

private:
    QHash<QString, double> m_messageStops;
    QHash<QString, double> m_runStops;
};

// The newest valid edit of each root, among edits not made after the run was stopped.
QHash<QString, const MatrixEvent*> latestEdits(const QHash<QString, MatrixEvent>& events, const QSet<QString>& removed,
                                               const StopTables& stops)
{
    QHash<QString, const MatrixEvent*> latest;
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        const MatrixEvent& edit = it.value();
        const QString* root = edit.replacementIDPtr();
        if (!root || !edit.event_id || removed.contains(*edit.event_id) || edit.type != u"m.room.message"
            || !edit.sender || !objectAt(edit.content, u"m.new_content"))
            continue;
        const auto rootEvent = events.constFind(*root);
        if (rootEvent == events.cend() || rootEvent->sender != edit.sender)
            continue;
        const std::optional<double> stop = stops.stopTime(edit, *rootEvent);
        if (stop && edit.timestamp() > *stop)
            continue;
        const MatrixEvent*& current = latest[*root];
        if (current) {
            const double currentTime = current->timestamp();
            if (currentTime > edit.timestamp()
                || (currentTime == edit.timestamp() && current->event_id.value_or(QString()) >= *edit.event_id))
                continue;
        }
        current = &edit;
    }
    return latest;
}

bool becomesMessage(const MatrixEvent& event)
{
    if (event.type == u"m.room.message")
        return true;
    if (event.type != u"dez.udizir.group_control")
        return false;
    const QString* action = stringAt(event.content, u"action");
    return action && *action == u"steer";
}

} // namespace

QSet<QString> ChatRoom::removedIDs() const
{
    QSet<QString> removed;
    for (const MatrixEvent& event : m_events) {
        if (event.type != u"m.room.redaction")
            continue;
        if (event.redacts)
            removed.insert(*event.redacts);
        else if (const QString* target = stringAt(event.content, u"redacts"))
            removed.insert(*target);
    }
    return removed;
}

QList<ChatMessage> ChatRoom::messages() const
{
    if (m_cachedMessages)
        return m_cachedMessages->messages;

    const QSet<QString> removed = removedIDs();
    const StopTables stops(m_id, m_events, removed);
    const QHash<QString, const MatrixEvent*> edits = latestEdits(m_events, removed, stops);

    std::vector<ChatMessage> built;
    built.reserve(m_events.size());
    for (auto it = m_events.cbegin(); it != m_events.cend(); ++it) {
        const MatrixEvent& root = it.value();
        if (!root.event_id || removed.contains(*root.event_id) || root.replacementIDPtr() || !becomesMessage(root)
            || root.content.isEmpty())
            continue;
        const MatrixEvent* edit = edits.value(*root.event_id);

        JSONObject content = root.content;
        if (edit) {
            content = *objectAt(edit->content, u"m.new_content");
            if (const JSONValue* relation = root.content.find(u"m.relates_to"))
                content.insert(QStringLiteral("m.relates_to"), *relation);
            else
                content.remove(u"m.relates_to");
        }
        ChatMessage message{
            .id = *root.event_id,
            .sender = root.sender.value_or(QString()),
            .timestamp = root.timestamp(),
            .body = replyDisplayBody(content),
            .latestID = edit ? *edit->event_id : *root.event_id,
            .updatedAt = edit ? edit->timestamp() : root.timestamp(),
            .content = std::move(content),
        };
        if (edit)
            message.recoverToolTiming(root);

        const std::optional<double> stop = edit ? stops.stopTime(*edit, root) : stops.stopTime(root);
        if (stop) {
            // What a run streamed after it was stopped never became an answer.
            if (*stop < message.timestamp
                && (message.streaming() || message.content.isTrue(u"dir.iruzud.answer_preview")))
                continue;
            message.stopped = true;
        }
        built.push_back(std::move(message));
    }

    std::sort(built.begin(), built.end(), [](const ChatMessage& a, const ChatMessage& b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
    });
    return QList<ChatMessage>(std::make_move_iterator(built.begin()), std::make_move_iterator(built.end()));
}

} // namespace NBCore
