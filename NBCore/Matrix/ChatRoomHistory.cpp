// Questions a timeline asks of a loaded room: redactions, missing edit originals, ids, markers, unread items.
#include "NBCore/Matrix/ChatRoom.h"

#include <algorithm>

namespace NBCore {

namespace {

// The message with the greatest updatedAt, the first in list order on ties.
const ChatMessage* newestChange(const QList<ChatMessage>& messages, bool (*qualifies)(const ChatMessage&))
{
    // The result points into `messages`, so a caller keeps that list in a named local for as long
    // as it uses the pointer.
    const ChatMessage* newest = nullptr;
    for (const ChatMessage& message : messages) {
        if (qualifies(message) && (!newest || message.updatedAt() > newest->updatedAt()))
            newest = &message;
    }
    return newest;
}

bool anyMessage(const ChatMessage&)
{
    return true;
}

// Main-timeline messages, and thread replies whose edit moved them.
bool countsForMainReceipt(const ChatMessage& message)
{
    return !message.threadID() || message.latestID() != message.id();
}

} // namespace

bool ChatRoom::wasRedacted(const QString& id) const
{
    // A redaction counts even when the event it names is not held, because the removed ids come
    // from the redactions themselves.
    if (removedIDs().contains(id))
        return true;
    // Catches a message held with empty content although no kept redaction names it.
    const auto event = m_events.constFind(id);
    return event != m_events.cend() && event->type() == u"m.room.message" && event->content().isEmpty();
}

// Maps each absent original to the senders of the edits that wait for it. restoreOriginals()
// checks a fetched event against these senders, so a stranger's edit cannot bring in somebody
// else's event.
QHash<QString, QSet<QString>> ChatRoom::missingOriginals() const
{
    // Taken once before the loop: without a cached list, removedIDs() scans all kept events on
    // each call.
    const QSet<QString> removed = removedIDs();
    QHash<QString, QSet<QString>> missing;
    for (const MatrixEvent& event : m_events) {
        const QString* original = event.replacementIDPtr();
        // An edit waits only if it could be applied later: it needs an id, a sender and new
        // content, and neither it nor its original may be redacted.
        if (event.type() != u"m.room.message" || !original || !original->startsWith(QLatin1Char('$'))
            || m_events.contains(*original) || !event.sender() || !event.event_id()
            || !event.content().object(u"m.new_content") || removed.contains(*original)
            || removed.contains(*event.event_id()))
            continue;
        missing[*original].insert(*event.sender());
    }
    return missing;
}

QStringList ChatRoom::missingEditRoots() const
{
    QStringList roots = missingOriginals().keys();
    // The keys of a QHash come in no fixed order; sorting gives the same list for the same room
    // state.
    std::sort(roots.begin(), roots.end());
    return roots;
}

void ChatRoom::restoreOriginals(const QList<MatrixEvent>& events)
{
    if (events.isEmpty())
        return;
    const QHash<QString, QSet<QString>> missing = missingOriginals();
    QList<MatrixEvent> originals;
    for (const MatrixEvent& event : events) {
        // An event without a room id is accepted, one that names another room is not. Edits, state
        // events and stripped messages cannot serve as an original.
        if (!event.event_id() || !event.sender() || (event.room_id() && *event.room_id() != m_id)
            || event.type() != u"m.room.message" || event.replacementIDPtr() || event.state_key()
            || event.content().isEmpty())
            continue;
        // Only from the sender of an edit that waits for it.
        if (missing.value(*event.event_id()).contains(*event.sender()))
            originals.append(event);
    }
    ingest(originals);
}

// An edit resolves to its root: for an edit E of message M by the same sender the answer is M,
// provided M is listed. A message resolves to itself.
std::optional<QString> ChatRoom::canonicalID(const QString& id) const
{
    const auto event = m_events.constFind(id);
    if (event == m_events.cend())
        return std::nullopt;
    const QString* replaced = event->replacementIDPtr();
    const QString target = replaced ? *replaced : id;
    if (target != id) {
        const auto original = m_events.constFind(target);
        if (event->type() != u"m.room.message" || !event->sender() || original == m_events.cend()
            || original->sender() != event->sender() || !event->content().object(u"m.new_content")
            || removedIDs().contains(id))
            return std::nullopt;
    }
    // Being held is not enough, since a redacted message or one left out after a stop is kept
    // among the events but not listed.
    const QList<ChatMessage> list = messages();
    const bool shown = std::any_of(list.cbegin(), list.cend(), [&](const ChatMessage& message) { return message.id() == target; });
    return shown ? std::optional<QString>(target) : std::nullopt;
}

std::optional<QString> ChatRoom::latestEventID() const
{
    const QList<ChatMessage> list = messages();
    if (const ChatMessage* newest = newestChange(list, anyMessage))
        return newest->latestID();
    return std::nullopt;
}

std::optional<QString> ChatRoom::receiptEventID() const
{
    const QList<ChatMessage> list = messages();
    if (const ChatMessage* newest = newestChange(list, countsForMainReceipt))
        return newest->latestID();
    // Reached when the list is empty or holds only unedited thread replies; the newest of those
    // then serves as the receipt's event.
    return latestEventID();
}

// With the marker at 100, a message sent at 90 is read, but becomes unread once edited at 110. One
// last changed at exactly 100 is read.
bool ChatRoom::isUnread(const ChatMessage& message, const QString& user) const
{
    if (user.isEmpty() || message.sender() == user || message.sender().isEmpty())
        return false;
    // No marker and a marker whose event is not kept are treated alike: nothing is known to be
    // read.
    const auto marker = fullyRead ? m_events.constFind(*fullyRead) : m_events.cend();
    if (marker == m_events.cend())
        return true;
    // A message edited after the marker counts as unread again.
    return marker->timestamp() < message.updatedAt();
}

QList<ChatMessage> ChatRoom::reminders(const QString& user) const
{
    QList<ChatMessage> result;
    // Checked first, so a room without unread notifications does not have its message list built.
    if (unread <= 0)
        return result;
    for (const ChatMessage& message : messages()) {
        const std::optional<JSONObject> reminder = message.content().object(u"dir.iruzud.assistant_reminder");
        if (reminder && reminder->string(u"recipient") == user && reminder->string(u"title")
            && message.content().string(u"body") && isUnread(message, user))
            result.append(message);
    }
    return result;
}

std::optional<QString> ChatRoom::latestMention(const QString& user) const
{
    const QList<ChatMessage> list = messages();
    // Walks back from the latest sent message. An older message edited recently does not overtake
    // a later one, and the id returned is the message's own, not its edit's.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        const std::optional<JSONObject> mentions = it->content().object(u"m.mentions");
        if (mentions && mentions->strings(u"user_ids").contains(user) && isUnread(*it, user))
            return it->id();
    }
    return std::nullopt;
}

double ChatRoom::lastActivity() const
{
    const QList<ChatMessage> list = messages();
    const ChatMessage* newest = newestChange(list, anyMessage);
    return newest ? newest->updatedAt() : 0;
}

} // namespace NBCore
