/*
 * Lists what waits for the user in one room: open requests first, then notices. inbox() gathers
 * everything the list depends on into InboxInputs and returns the cached entries while these are
 * equal and no deadline among the entries has passed. Otherwise buildInbox() walks the messages
 * that may matter and asks status() about each request found in them. Both work on the same
 * RoomInbox in the decision memo, one holding the result and the other the messages already read.
 * openInbox() leads from an entry to its message.
 */
#include "Nembra/Inbox/ApprovalSummary.h"
#include "Nembra/Inbox/DecisionMemo.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/UnreadNotice.h"
#include "Nembra/Requests/QueuedWork.h"

#include <utility>

namespace Nembra {

using NBCore::ChatMessage;
using NBCore::JSONObject;

namespace {

// The answer bookkeeping of the room's decisions, as one comparable list.
QStringList bookkeeping(const QString& room, const QSet<QString>& submitting,
                        const QHash<QString, Workspace::AnswerAttempt>& attempts,
                        const QHash<QString, Workspace::SubmittedAnswer>& submitted)
{
    // The letter in front tells the three kinds of record apart, so a key that moves from
    // submitting to submitted changes the list. Submitted marks include the source id, because
    // status() compares it too.
    QStringList marks;
    for (const QString& key : submitting) {
        if (decisionRoom(key) == room)
            marks.append(QStringLiteral("s ") + key);
    }
    for (auto it = attempts.cbegin(); it != attempts.cend(); ++it) {
        if (decisionRoom(it.key()) == room)
            marks.append(QStringLiteral("a ") + it.key());
    }
    for (auto it = submitted.cbegin(); it != submitted.cend(); ++it) {
        if (decisionRoom(it.key()) == room)
            marks.append(QStringLiteral("d %1 %2").arg(it.key(), it->source));
    }
    // Hashes have no fixed order; without sorting, equal records could compare as different and
    // cause a needless rebuild.
    marks.sort();
    return marks;
}

} // namespace

QList<InboxEntry> Workspace::inbox(const QString& room) const
{
    InboxInputs inputs;
    const auto joined = m_matrix.rooms.constFind(room);
    const auto feed = m_feeds.constFind(room);
    inputs.shown = canAccessRoom(room) && joined != m_matrix.rooms.cend() && !joined->encrypted && feed != m_feeds.cend();
    if (!inputs.shown)
        return {};
    inputs.messages = feed->messages;
    inputs.user = user();
    inputs.agents = agentIDs();
    inputs.marker = m_markers.contains(room) ? std::optional(m_markers.value(room)) : std::nullopt;
    // This reference must outlast buildInbox() below, which looks up the same room and so inserts
    // nothing. Inserting another room meanwhile could move the hash's entries and leave the
    // reference dangling.
    RoomInbox& cached = decisionMemo()->inboxes[room];
    // Whether the feed carries requests at all is read once per feed, from the index their states read.
    inputs.requests = cached.inputs.messages.isSharedWith(feed->messages)
        ? cached.inputs.requests
        : !indexOf(*decisionMemo(), room, *feed, inputs.user)->positions.isEmpty();
    // For a feed without requests these fields keep their defaults, so answering or archiving
    // elsewhere does not invalidate its entries.
    if (inputs.requests) {
        inputs.archived = std::any_of(m_archived.cbegin(), m_archived.cend(),
                           [&](const JSONObject& row) { return FeedContent::text(row, u"room_id") == room; });
        PostingRight& right = decisionMemo()->posting[room];
        const bool archivedRoom = isArchived(room);
        // An untouched room still shares its events with the copy kept, which holds them alive: the
        // first positions of the two hashes are then one and the same.
        const bool sameEvents = right.events.size() == joined->events().size()
            && right.events.constBegin() == joined->events().constBegin();
        // The right is worked out again only when the user, the room's archived state or its
        // events differ, or when nothing was stored yet.
        if (right.user != inputs.user || !right.shown || right.archived != archivedRoom || !sameEvents) {
            // The events of before may be held by nothing else now.
            releaseAside(std::exchange(right, PostingRight{joined->events(), inputs.user, true, archivedRoom, canPost(room)}));
        }
        inputs.canPost = right.allowed;
        inputs.admin = m_profile && m_profile->isControllerAdmin();
        inputs.bookkeeping = bookkeeping(room, m_submitting, m_attempts, m_submitted);
    }
    // The clock is read only for entries with a deadline: the system clock's local time costs a time
    // zone lookup, once per listed room on every change.
    const bool current = cached.inputs == inputs
        && (!cached.validUntil || double(m_clock->now().toMSecsSinceEpoch()) < *cached.validUntil);
    if (!current) {
        releaseAside(std::exchange(cached.inputs, std::move(inputs)));
        cached.entries = buildInbox(room);
        cached.validUntil.reset();
        for (const InboxEntry& entry : cached.entries) {
            // The earliest deadline limits the whole list: 9000 and 7000 give 7000.
            if (const std::optional<double> deadline = entry.deadline())
                cached.validUntil = std::min(cached.validUntil.value_or(*deadline), *deadline);
        }
    }
    return cached.entries;
}

// The room must have a feed, since it is dereferenced unchecked; inbox() has made sure of that.
QList<InboxEntry> Workspace::buildInbox(const QString& room) const
{
    ++m_inboxComputations;
    const NBCore::ChatRoom& state = m_matrix.rooms.value(room);
    const RoomFeed& feed = *m_feeds.constFind(room);
    const QSet<QString>& agents = agentIDs();
    const QString me = user();
    const auto kept = m_markers.constFind(room);
    const std::optional<QString> marker = kept == m_markers.cend() ? std::nullopt : std::optional(*kept);

    QList<InboxEntry> decisions;
    QList<InboxEntry> notices;
    QSet<QString> seen;
    MatteringBubbles& mattering = decisionMemo()->inboxes[room].mattering;
    // The positions must match the current feed before they are used to index its bubbles, and the
    // readings must belong to this user and these agents before readingAt() returns any.
    mattering.update(feed.bubbles);
    mattering.readFor(me, agents);
    // From the newest message to the oldest, so both lists start with the latest, and of several
    // messages with the same decision key the newest open one is listed.
    for (qsizetype index = mattering.positions.size() - 1; index >= 0; --index) {
        const ChatMessage& message = feed.bubbles.at(mattering.positions.at(index)).message;
        const MatteringBubbles::Reading& reading = mattering.readingAt(index);
        const std::optional<RoomNotice>& notice = reading.notice;
        const bool unread = notice && isUnread(feed, *notice, marker, state);
        bool handled = false;
        const auto add = [&](Decision decision, QString title, QString detail) {
            if (!actionable(status(decision, message)))
                return;
            // Set before the check for duplicates, so that an older message with the same open
            // decision is not listed as a notice instead.
            handled = true;
            const QString key = decision.key();
            if (seen.contains(key))
                return;
            seen.insert(key);
            decisions.append(InboxEntry{room, message, std::move(decision), unread, std::move(title), std::move(detail)});
        };
        if (reading.fromAgent) {
            const MatteringBubbles::Requests& requests = mattering.requestsAt(index, room);
            if (const std::optional<NBCore::Approval>& approval = requests.approval) {
                const ApprovalSummary summary(approval->tool,
                                              message.content().object(u"dir.iruzud.approval").value_or(JSONObject()));
                // The first field serves as the detail; a request without fields shows the message
                // text.
                const QString detail = summary.fields().isEmpty() ? message.body() : summary.fields().first().value;
                add(Decision(*approval), QStringLiteral("工具审批 · ") + summary.title(), detail);
            }
            for (const NBCore::QuestionRequest& question : requests.questions) {
                QStringList texts;
                for (const NBCore::HumanQuestion& asked : question.questions)
                    texts.append(asked.text);
                add(Decision(question), QStringLiteral("请答复"), texts.join(QStringLiteral(" / ")));
            }
        }
        // A message with an open request is not listed a second time as a notice. Once its
        // requests are closed, it can still appear as one.
        if (handled)
            continue;
        if (notice)
            notices.append(InboxEntry{room, message, std::nullopt, unread, notice->title(), message.body()});
    }
    return decisions + notices;
}

void Workspace::openInbox(const InboxEntry& entry)
{
    // Checked again here, as the room may have been left or become inaccessible since the entry
    // was built.
    const auto joined = m_matrix.rooms.constFind(entry.room);
    if (!canAccessRoom(entry.room) || joined == m_matrix.rooms.cend() || joined->encrypted)
        return;
    if (selected() != entry.room)
        openRoom(entry.room);
    setInboxJump(InboxJump{entry.room, entry.message.id()});
}

} // namespace Nembra
