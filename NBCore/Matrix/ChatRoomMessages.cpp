// The room's message list: kept timeline events folded into chat messages.
#include "NBCore/Matrix/ChatRoom.h"

#include <algorithm>
#include <vector>

namespace NBCore {

namespace {

// Keeps the earliest time per key, so the result does not depend on the hash order in which
// reports are visited: 50 then 40 leaves 40, and a later 60 changes nothing.
void lowerTo(QHash<QString, double>& table, const QString& key, double time)
{
    auto it = table.find(key);
    if (it == table.end())
        table.insert(key, time);
    else if (time < *it)
        *it = time;
}

// Redactions are kept events too but give no message of their own; a group control event gives one
// only for the action "steer".
bool becomesMessage(const MatrixEvent& event)
{
    if (event.type() == u"m.room.message")
        return true;
    if (event.type() != u"dez.udizir.group_control")
        return false;
    const QString* action = event.content().stringPtr(u"action");
    return action && *action == u"steer";
}

// The id breaks ties, so messages of equal time still have one definite order. Sorting, the binary
// searches and the pairing walk in buildMessageCache() all depend on this same order.
bool messageOrder(const ChatMessage& a, const ChatMessage& b)
{
    return a.timestamp() != b.timestamp() ? a.timestamp() < b.timestamp() : a.id() < b.id();
}

} // namespace

// The removed ids, when agent runs were reported stopped (per message a report names and per agent and run
// key), and every id that an edit or a stop report refers to.
class ChatRoom::MessageIndex {
public:
    MessageIndex(const QString& roomID, const QHash<QString, MatrixEvent>& events)
    {
        // A pass of its own: addStopReport() tests `removed`, and a redaction may come after its
        // target in the hash's iteration order.
        for (const MatrixEvent& event : events) {
            if (const QString* target = event.redactionTarget())
                removed.insert(*target);
        }
        for (const MatrixEvent& event : events) {
            // Recorded whether or not the named event is held. When it arrives later,
            // extendsCachedList() finds its id here and asks for a rebuild, which applies the
            // waiting edit or stop.
            if (const QString* root = event.replacementIDPtr())
                referenced.append(*root);
            if (const JSONObject* execution = event.content().objectPtr(u"dez.udizir.execution")) {
                for (QStringView key : {u"message_id", u"message_run_id"}) {
                    if (const QString* target = execution->stringPtr(key))
                        referenced.append(*target);
                }
                addStopReport(roomID, events, event, *execution);
            }
        }
        std::sort(referenced.begin(), referenced.end());
        referenced.erase(std::unique(referenced.begin(), referenced.end()), referenced.end());
        referenced.squeeze();
    }

    QSet<QString> removed;
    // Sorted, without repeats: a room's few ids take a short list rather than a set's table.
    QList<QString> referenced;

    // Needs the sorted order the constructor leaves. The list stays sufficient while the cache is
    // extended in place: an edit added there names a root that is already held, and held ids are
    // turned down separately.
    bool isReferenced(const QString& id) const
    {
        return std::binary_search(referenced.cbegin(), referenced.cend(), id);
    }

    // A stop naming the message itself goes before one for its run, even if the run's is earlier.
    // Message stops are keyed by root id, so an edit is looked up under the message it replaces.
    std::optional<double> stopTime(const MatrixEvent& event) const
    {
        const QString* replaced = event.replacementIDPtr();
        const QString key = replaced ? *replaced : event.event_id().value_or(QString());
        const auto messageStop = m_messageStops.constFind(key);
        if (messageStop != m_messageStops.cend())
            return *messageStop;
        if (m_runStops.isEmpty())
            return std::nullopt;
        // An edit carries its run id in the new content, the part that will be shown.
        const JSONObject* newContent = event.content().objectPtr(u"m.new_content");
        const std::optional<QString> runID = ChatMessage::runIDOf(newContent ? *newContent : event.content());
        if (!runID)
            return std::nullopt;
        // The sender is part of the key, so a report stops only runs of the agent that sent it:
        // run 7 of agent A is looked up as "A/7".
        const auto runStop = m_runStops.constFind(event.sender().value_or(QString()) + QLatin1Char('/') + *runID);
        if (runStop != m_runStops.cend())
            return *runStop;
        return std::nullopt;
    }

    // Tries the edit first, then the root, so an edit whose new content names no run is still
    // covered by the stop of the root's run.
    std::optional<double> stopTime(const MatrixEvent& event, const MatrixEvent& fallback) const
    {
        if (const std::optional<double> time = stopTime(event))
            return time;
        return stopTime(fallback);
    }

    // The message a root event becomes with its chosen edit, or none when it is no message or is left out.
    std::optional<ChatMessage> message(const MatrixEvent& root, const MatrixEvent* edit) const
    {
        // A stripped event has empty content and is left out here even when no kept redaction
        // names it.
        if (!root.event_id() || removed.contains(*root.event_id()) || root.replacementIDPtr() || !becomesMessage(root)
            || root.content().isEmpty())
            return std::nullopt;
        JSONObject content = root.content();
        if (edit) {
            // Dereferenced unchecked: `edit` must have passed usableEdit(), which requires
            // m.new_content and an event id. The relation is then taken from the root, so an edit
            // can neither add nor drop m.relates_to.
            content = *edit->content().objectPtr(u"m.new_content");
            if (const JSONValue* relation = root.content().find(u"m.relates_to"))
                content.insert(QStringLiteral("m.relates_to"), *relation);
            else
                content.remove(u"m.relates_to");
        }
        // The timestamp stays the root's, so an edit changes content and updatedAt but not the
        // place in the list. Initializers run in order, so `body` must be computed before
        // `content` is moved from.
        ChatMessage message({
            .id = *root.event_id(),
            .sender = root.sender().value_or(QString()),
            .timestamp = root.timestamp(),
            .body = replyDisplayBody(content),
            .latestID = edit ? *edit->event_id() : *root.event_id(),
            .updatedAt = edit ? edit->timestamp() : root.timestamp(),
            .content = std::move(content),
        });
        if (edit)
            message.recoverToolTiming(root);

        const std::optional<double> stop = edit ? stopTime(*edit, root) : stopTime(root);
        // With a stop at 100, a message still streaming that was sent at 120 is left out, while
        // one sent at 90 stays and is marked stopped. A finished message sent at 120 also stays,
        // marked stopped.
        if (stop) {
            // What a run streamed after it was stopped never became an answer.
            if (*stop < message.timestamp()
                && (message.streaming() || message.content().isTrue(u"dir.iruzud.answer_preview")))
                return std::nullopt;
            message.edit().stopped = true;
        }
        return message;
    }

    // Whether an edit may stand for its root: a message of the root's own sender with new content, not made
    // after the run was stopped.
    bool usableEdit(const MatrixEvent& edit, const MatrixEvent& root) const
    {
        if (!edit.event_id() || removed.contains(*edit.event_id()) || edit.type() != u"m.room.message" || !edit.sender()
            || root.sender() != edit.sender() || !edit.content().objectPtr(u"m.new_content"))
            return false;
        // An edit made at the very time of the stop still counts: with a stop at 100, edits at 100
        // are used and those at 101 ignored, so the message keeps its last state before the stop.
        const std::optional<double> stop = stopTime(edit, root);
        return !stop || edit.timestamp() <= *stop;
    }

    // The newest edit wins; among edits of one time the greater id.
    static bool newerEdit(const MatrixEvent& edit, const MatrixEvent& current)
    {
        // `edit` must have an event id, which usableEdit() ensures for both callers.
        const double currentTime = current.timestamp();
        return edit.timestamp() > currentTime
            || (edit.timestamp() == currentTime && current.event_id().value_or(QString()) < *edit.event_id());
    }

    // The newest usable edit of each root.
    QHash<QString, const MatrixEvent*> latestEdits(const QHash<QString, MatrixEvent>& events) const
    {
        // The pointers lead into `events`, so the result is good only while that hash is neither
        // changed nor destroyed.
        QHash<QString, const MatrixEvent*> latest;
        for (const MatrixEvent& edit : events) {
            const QString* root = edit.replacementIDPtr();
            const auto rootEvent = root ? events.constFind(*root) : events.cend();
            if (rootEvent == events.cend() || !usableEdit(edit, *rootEvent))
                continue;
            // A reference to the table's slot, which starts as null for a root seen for the first
            // time; assigning to `current` fills the table.
            const MatrixEvent*& current = latest[*root];
            if (!current || newerEdit(edit, *current))
                current = &edit;
        }
        return latest;
    }

private:
    // Records the time of one stop report under the message it names, if that can be resolved, and
    // under the keys of its run. `removed` must be complete by then, since a redacted report has
    // no effect.
    void addStopReport(const QString& roomID, const QHash<QString, MatrixEvent>& events, const MatrixEvent& report,
                       const JSONObject& execution)
    {
        if (report.type() != u"m.room.message" || removed.contains(report.event_id().value_or(QString()))
            || report.replacementIDPtr() || !report.sender())
            return;
        const QString* status = execution.stringPtr(u"status");
        const QString* runID = execution.stringPtr(u"run_id");
        if (!status || *status != u"stopped" || !runID || runID->isEmpty())
            return;
        const QString& agent = *report.sender();
        const double time = report.timestamp();

        const QString* messageRunID = execution.stringPtr(u"message_run_id");
        const JSONValue* targetValue = execution.find(u"message_id");
        // message_run_id stands in only when message_id is absent altogether. A message_id that is
        // present but not a string leaves no target.
        const QString* target = targetValue ? targetValue->stringPtr() : messageRunID;
        if (target && !removed.contains(*target)) {
            const auto targetEvent = events.constFind(*target);
            // An agent can stop only its own messages: both the named event and its root must come
            // from the report's sender.
            if (targetEvent != events.cend() && targetEvent->type() == u"m.room.message"
                && targetEvent->sender() == agent) {
                // A report may name an edit. The stop is stored under the root's id, because
                // stopTime() searches by that.
                const QString* replaced = targetEvent->replacementIDPtr();
                const QString& root = replaced ? *replaced : *target;
                const auto rootEvent = events.constFind(root);
                if (rootEvent != events.cend() && rootEvent->sender() == agent)
                    lowerTo(m_messageStops, root, time);
            }
        }

        // Written whether or not a target message was found. A report by agent A for run 7 in room
        // R is entered as "A/7" and "A/codex:message:R:7", plus "A/" with message_run_id if there
        // is one, so a message matches by any of these forms of its run id.
        const QString prefix = agent + QLatin1Char('/');
        lowerTo(m_runStops, prefix + *runID, time);
        if (messageRunID)
            lowerTo(m_runStops, prefix + *messageRunID, time);
        lowerTo(m_runStops, prefix + QStringLiteral("codex:message:") + roomID + QLatin1Char(':') + *runID, time);
    }

    // Root message id to the earliest stop that names it.
    QHash<QString, double> m_messageStops;
    // Sender, a slash and the run id, to the earliest stop of that run.
    QHash<QString, double> m_runStops;
};

void ChatRoom::dropCachedMessages()
{
    // A second drop without a build in between must keep the messages saved by the first, so it
    // leaves m_droppedMessages alone.
    if (!m_cachedMessages)
        return;
    m_droppedMessages = std::move(m_cachedMessages->messages);
    m_cachedMessages.reset();
}

// Derives the list from the kept events alone; `reusable` affects only which equal objects are
// shared, not the content. It must be in message order for the pairing walk to work.
ChatRoom::MessageCache ChatRoom::buildMessageCache(const QList<ChatMessage>& reusable) const
{
    auto index = std::make_shared<const MessageIndex>(m_id, m_events);
    const QHash<QString, const MatrixEvent*> edits = index->latestEdits(m_events);
    std::vector<ChatMessage> built;
    built.reserve(m_events.size());
    for (auto it = m_events.cbegin(); it != m_events.cend(); ++it) {
        // A root without a usable edit gets a null pointer here. Edits and redactions go through
        // the same call and yield no message.
        if (std::optional<ChatMessage> message = index->message(it.value(), edits.value(it.key())))
            built.push_back(std::move(*message));
    }
    std::sort(built.begin(), built.end(), messageOrder);
    // Both lists are in message order: one walk pairs the messages of one id.
    auto previous = reusable.cbegin();
    // `previous` only moves forward, past entries that sort before the current message. An entry
    // for the same id with another timestamp is not paired, which merely means that the new object
    // is used.
    for (ChatMessage& message : built) {
        while (previous != reusable.cend() && messageOrder(*previous, message))
            ++previous;
        if (previous != reusable.cend() && *previous == message)
            message = *previous;
    }
    return {QUuid::createUuid(),
            QList<ChatMessage>(std::make_move_iterator(built.begin()), std::make_move_iterator(built.end())),
            std::move(index)};
}

// Needs a cached list, which is dereferenced unchecked. The id of an edit gives -1, since messages
// are listed under their root's id.
qsizetype ChatRoom::cachedPosition(const QString& id) const
{
    const auto event = m_events.constFind(id);
    if (event == m_events.cend())
        return -1;
    const QList<ChatMessage>& messages = m_cachedMessages->messages;
    const double timestamp = event->timestamp();
    // The comparison repeats messageOrder() on a time and id pair, as there is no ChatMessage to
    // search with. The two must stay in step or the search misses listed messages.
    const auto found = std::lower_bound(messages.cbegin(), messages.cend(), std::pair(timestamp, &id),
                                        [](const ChatMessage& message, const std::pair<double, const QString*>& key) {
                                            return message.timestamp() != key.first ? message.timestamp() < key.first
                                                                                    : message.id() < *key.second;
                                        });
    // The search yields the place where the id would belong, so the id found there has to be
    // compared.
    return found != messages.cend() && found->id() == id ? found - messages.cbegin() : -1;
}

// Folds newly stored events into the cached list one by one. The list must exist and each id must
// already be in m_events, as both are used unchecked; extendsCachedList() states which events
// qualify.
void ChatRoom::appendToCache(const QStringList& ids)
{
    MessageCache& cache = *m_cachedMessages;
    for (const QString& id : ids) {
        const MatrixEvent& event = m_events.find(id).value();
        if (event.type() == u"m.room.redaction") {
            // Of a plain message or of an event not loaded: the id joins the removed ones, its message goes.
            if (const QString* target = event.redactionTarget()) {
                // The index is shared with copies of the room, so it is copied and the copy
                // changed; adding to it in place would alter their removed ids too.
                auto index = std::make_shared<MessageIndex>(*cache.index);
                index->removed.insert(*target);
                cache.index = std::move(index);
                if (const qsizetype position = cachedPosition(*target); position >= 0)
                    cache.messages.removeAt(position);
            }
            continue;
        }
        if (const QString* rootID = event.replacementIDPtr()) {
            // An edit of a listed message: it replaces the message's content when it beats the chosen edit.
            const qsizetype position = cachedPosition(*rootID);
            if (position < 0) {
                // An earlier edit of this call left the message out; which edit wins now is for a rebuild.
                *m_cachedMessages = buildMessageCache(cache.messages);
                // The rebuild has read all kept events and set its own revision, so the remaining
                // ids need no step of their own.
                return;
            }
            const MatrixEvent& root = m_events.find(*rootID).value();
            const ChatMessage& listed = cache.messages.at(position);
            // A latestID other than the message's own id means an edit is shown already; the new
            // one has to beat that edit, not just the root.
            const MatrixEvent* chosen = listed.latestID() != listed.id() ? &m_events.find(listed.latestID()).value() : nullptr;
            if (!cache.index->usableEdit(event, root) || (chosen && !MessageIndex::newerEdit(event, *chosen)))
                continue;
            // Built from the root again rather than from the listed message, so nothing of the
            // earlier edit's content remains. It may yield no message, for instance when the edit
            // turns a message sent after the stop into a streaming one.
            if (std::optional<ChatMessage> message = cache.index->message(root, &event))
                cache.messages[position] = std::move(*message);
            else
                cache.messages.removeAt(position);
            continue;
        }
        std::optional<ChatMessage> message = cache.index->message(event, nullptr);
        if (!message)
            continue;
        // Events may arrive out of time order, so the place is searched: a message at 15 goes
        // between those at 10 and 20.
        const auto position = std::upper_bound(cache.messages.cbegin(), cache.messages.cend(), *message, messageOrder);
        cache.messages.insert(position - cache.messages.cbegin(), std::move(*message));
    }
    // One new revision covers the whole batch, even when none of its events altered the list.
    cache.revision = QUuid::createUuid();
}

// Must be asked before the event is stored: an id already in m_events is refused, so afterwards
// the answer would be false for any event.
bool ChatRoom::extendsCachedList(const MatrixEvent& event) const
{
    if (!m_cachedMessages || !event.event_id())
        return false;
    const MessageIndex& index = *m_cachedMessages->index;
    const QString& id = *event.event_id();
    // A content with an execution entry may report a stop that changes other messages, and an id
    // already removed or referred to has redactions, edits or reports waiting for it. Both need
    // the full build.
    if (event.content().contains(u"dez.udizir.execution") || m_events.contains(id) || index.removed.contains(id)
        || index.isReferenced(id))
        return false;
    if (event.type() == u"m.room.redaction") {
        // Removing an edit or a stop report may change other messages; that is for a rebuild.
        const QString* target = event.redactionTarget();
        const auto targetEvent = target ? m_events.constFind(*target) : m_events.cend();
        // A redaction whose target is not held passes: it only adds to the removed ids, and the
        // target is refused here if it arrives later.
        return targetEvent == m_events.cend()
            || (!targetEvent->replacementIDPtr() && !targetEvent->content().contains(u"dez.udizir.execution"));
    }
    // An edit qualifies only for a message that is in the list; one of a missing or left-out root may bring
    // it back, which a rebuild decides.
    const QString* root = event.replacementIDPtr();
    return !root || cachedPosition(*root) >= 0;
}

QSet<QString> ChatRoom::removedIDs() const
{
    if (m_cachedMessages)
        return m_cachedMessages->index->removed;
    // Without a cached list the whole index is built for this one set, at the cost of a pass over
    // all kept events.
    return MessageIndex(m_id, m_events).removed;
}

QList<ChatMessage> ChatRoom::messages() const
{
    if (m_cachedMessages)
        return m_cachedMessages->messages;
    // The result is not stored, as the method is const, so repeated calls build repeatedly.
    // Passing the dropped messages lets unchanged ones stay the same shared objects.
    return buildMessageCache(m_droppedMessages).messages;
}

} // namespace NBCore
