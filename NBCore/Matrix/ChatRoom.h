#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "NBCore/Matrix/MessageReceipts.h"
#include "NBCore/Matrix/MessageReader.h"
#include "NBCore/Matrix/SmallMap.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace NBCore {

struct MessagePage;

// The client's state of one Matrix room. A value: copy it out, change it, store it back. Every field is
// implicitly shared, so a copy costs a few reference counts whatever the size of the room.
class ChatRoom {
public:
    // A new empty room; its name is `name`, else the room id.
    explicit ChatRoom(const QString& id = QString(), const std::optional<QString>& name = std::nullopt);

    const QString& id() const { return m_id; }

    QString name;
    std::optional<QString> avatarURL;
    // Joined member → avatar URL; only members whose join event carries one.
    QHash<QString, QString> memberAvatars;
    // Joined member → display name (the user id when the join event names none).
    QHash<QString, QString> members;
    bool encrypted = false;
    // Raised by one for every power-level change and every member join or departure.
    int accessRevision = 0;
    qint64 unread = 0;
    qint64 highlights = 0;
    // Token of the next older history page; absent while unknown or at the start of the room.
    std::optional<QString> previousBatch;
    bool historyExhausted = false;
    // First non-edit message of a history page or sync timeline → the token recorded with it.
    SmallMap<QString, QString> historyCursors;
    // The last full state list given to ingestRoomState() held a joined member.
    bool hasMemberState = false;
    // Read positions and session evidence: the readers of a message are asked of it.
    MessageReceipts messageReceipts;
    // Message → users who sent a session receipt "received" or "read" for it.
    QHash<QString, QSet<QString>> receivedBy;
    std::optional<QString> fullyRead;

    // ---- kept timeline events and the message list (every change the list reads drops the cached list)

    // Every kept "m.room.message", "m.room.redaction" and "dez.udizir.group_control" event, by id. An event
    // that a kept redaction names is held as the redaction rules leave it, whichever arrived first.
    const QHash<QString, MatrixEvent>& events() const { return m_events; }
    void setEvents(QHash<QString, MatrixEvent> events);
    void insertEvent(const MatrixEvent& event);
    void removeEvent(const QString& id);
    // Changes whenever a kept event with a state key is added, stripped or removed, and never repeats in
    // the process: readers of the room's state events key their caches on it instead of rescanning.
    quint64 stateEventsRevision() const { return m_stateEventsRevision; }

    // The room's chat messages ascending by (timestamp, id), edits, redactions and stops folded in.
    // The cached list after an ingestion, else computed on each call: after setEvents(), ingest({}) builds
    // the cache again.
    QList<ChatMessage> messages() const;
    // Revision of the cached list; a new random one each time the cache is rebuilt, absent without cache.
    std::optional<QUuid> messageRevision() const;

    // ---- ingestion

    // Applies the events in order, then rebuilds the message list when it was dropped.
    void ingest(const QList<MatrixEvent>& events);
    // Ingests a room's full state list; when it names a joined member the member lists become exactly it.
    void ingestRoomState(const QList<MatrixEvent>& events);
    // Adds one older history page requested with `from`; a page for a stale token changes nothing.
    // Whether history has ended is decided on the page as the server sent it: a caller that filters the
    // page first passes `pageHadEvents` for the unfiltered page.
    void prepend(const QList<MatrixEvent>& events, const std::optional<QString>& end, const QString& from);
    void prepend(const QList<MatrixEvent>& events, const std::optional<QString>& end, const QString& from,
                 bool pageHadEvents);
    void prepend(const MessagePage& page, const QString& from);

    // ---- posting rights

    bool canPostMessage(const QString& user) const;
    bool canSendEvent(const QString& type, const QString& user) const;

    // ---- supplements and readers

    // One row per run a valid, unedited supplement addresses, in target order; empty for other messages.
    QList<SupplementReceipt> supplementReceipts(const ChatMessage& message) const;
    // Who has read `message`, its sender never included.
    QList<MessageReader> readers(const ChatMessage& message, const QSet<QString>& agents = {},
                                 const QSet<QString>& humans = {}, bool includeUnconfirmed = false) const;

    // ---- history queries

    // Named by a redaction, or a loaded message whose content the server stripped.
    bool wasRedacted(const QString& id) const;
    // Originals of loaded edits that are themselves not loaded, ascending.
    QStringList missingEditRoots() const;
    // Ingests those of the fetched events that are missing originals, from the sender of a waiting edit.
    void restoreOriginals(const QList<MatrixEvent>& events);
    // The id of the message of messages() that the event `id` belongs to.
    std::optional<QString> canonicalID(const QString& id) const;
    // The newest event that changed what the timeline shows (a message or an edit).
    std::optional<QString> latestEventID() const;
    // The event a main-timeline read receipt should name.
    std::optional<QString> receiptEventID() const;
    // Unread assistant reminders addressed to `user`, while the room has unread notifications.
    QList<ChatMessage> reminders(const QString& user) const;
    // The last unread message that mentions `user`.
    std::optional<QString> latestMention(const QString& user) const;
    // The latest updatedAt over the messages, 0 without messages.
    double lastActivity() const;

private:
    struct Target {
        QString agent;
        QString run;
    };
    // What the message list was built from besides the events: removals, stops and the ids other events
    // refer to. Immutable and shared between copies.
    class MessageIndex;
    struct MessageCache {
        QUuid revision;
        QList<ChatMessage> messages;
        std::shared_ptr<const MessageIndex> index;
    };

    // How storing one event bears on the cached message list.
    enum class Stored {
        Nothing,   // not a kept event
        Extends,   // a new message, an edit of a listed one, or a redaction of a plain one: updated in place
        Repeated,  // an event kept already in the same form: the list stays as it is
        Dropped,   // anything else: the list is rebuilt
    };
    Stored ingestOne(const MatrixEvent& event);
    // Stores a kept event, stripped when a kept redaction names it; a redaction strips its held target.
    void store(const MatrixEvent& event);
    void stateEventsChanged();
    // The event as the room holds it: stripped when a kept redaction names it.
    MatrixEvent asHeld(const MatrixEvent& event) const;
    bool extendsCachedList(const MatrixEvent& event) const;
    // The message list built anew; a message equal to one of `reusable` is that very message.
    MessageCache buildMessageCache(const QList<ChatMessage>& reusable) const;
    // Drops the cached list, keeping its messages for the next build.
    void dropCachedMessages();
    void appendToCache(const QStringList& ids);
    // Where the message of the kept event `id` stands in the cached list, -1 when it is not listed.
    qsizetype cachedPosition(const QString& id) const;
    QSet<QString> removedIDs() const;
    QList<Target> supplementTargets(const ChatMessage& message) const;
    QHash<QString, QSet<QString>> missingOriginals() const;
    bool isUnread(const ChatMessage& message, const QString& user) const;

    QString m_id;
    JSONObject m_powerLevels;
    QHash<QString, MatrixEvent> m_events;
    quint64 m_stateEventsRevision;
    // The targets of the kept redactions, with the redaction of each.
    QHash<QString, QString> m_redactions;
    std::optional<MessageCache> m_cachedMessages;
    // The messages of the last list dropped, until a list is built again: a message that did not change
    // stays the object the room feeds already share.
    QList<ChatMessage> m_droppedMessages;
};

} // namespace NBCore
