/*
 * Gathers the inbox entries of the listed rooms into one sorted list and derives from it the
 * counts and texts of a button. Workspace signals, room changes and the decision clock's tick end
 * in schedule(), which queues one flush(), so a burst of changes costs one recompute(). That
 * method reuses the rows of rooms whose entries and title stayed, sorts, stores entries and
 * counts, updates the row model, and emits changed() last. Until it has run, the getters answer
 * from the previous pass.
 */
#include "Nembra/Inbox/InboxTray.h"

#include "Nembra/Inbox/DecisionClock.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace Nembra {

int InboxRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

QVariant InboxRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.rows.size())
        return {};
    const Row& row = m_rows.rows.at(index.row());
    switch (role) {
    case KeyRole: return row.key;
    case TitleRole: return row.title;
    case DetailRole: return row.detail;
    case PendingRole: return row.pending;
    case UnreadRole: return row.unread;
    case OriginRole: return row.origin;
    case TimeRole: return row.time;
    case NameRole: return row.name;
    case PicturesRole: return portraitValues(row.pictures);
    }
    return {};
}

QHash<int, QByteArray> InboxRows::roleNames() const
{
    return {{KeyRole, "key"},       {TitleRole, "title"}, {DetailRole, "detail"}, {PendingRole, "pending"},
            {UnreadRole, "unread"}, {OriginRole, "origin"}, {TimeRole, "time"},   {NameRole, "name"},
            {PicturesRole, "pictures"}};
}

// KeyRole is not compared, so rows that differ only in their key give an empty list. A new role
// needs its own line here, or a change in it goes unreported.
QList<int> InboxRows::Row::changedRoles(const Row& old, const Row& next)
{
    QList<int> roles;
    const auto compare = [&](int role, const auto& a, const auto& b) {
        if (a != b)
            roles.append(role);
    };
    compare(TitleRole, old.title, next.title);
    compare(DetailRole, old.detail, next.detail);
    compare(PendingRole, old.pending, next.pending);
    compare(UnreadRole, old.unread, next.unread);
    compare(OriginRole, old.origin, next.origin);
    compare(TimeRole, old.time, next.time);
    compare(NameRole, old.name, next.name);
    compare(PicturesRole, old.pictures, next.pictures);
    return roles;
}

void InboxRows::update(QList<Row> next)
{
    updateRows(m_rows, std::move(next));
}

InboxTray::InboxTray(QObject* parent) : QObject(parent), m_rows(new InboxRows(this)) {}

InboxTray::InboxTray(Workspace* workspace, bool aggregate, QObject* parent) : InboxTray(parent)
{
    m_aggregate = aggregate;
    setWorkspaceObject(workspace);
}

QObject* InboxTray::workspaceObject() const
{
    return m_workspace.data();
}

void InboxTray::setWorkspaceObject(QObject* workspace)
{
    auto* next = qobject_cast<Workspace*>(workspace);
    // Null, or an object that is not a Workspace, casts to null and detaches the tray; the
    // recompute then empties the list.
    if (next == m_workspace)
        return;
    m_workspace = next;
    observe();
    emit workspaceChanged();
    schedule();
}

namespace {

Conversation oneRoom(const QString& id, const QString& title)
{
    Conversation room;
    room.id = id;
    room.title = title;
    return room;
}

} // namespace

void InboxTray::setRoom(const QString& room)
{
    if (room == m_room)
        return;
    m_room = room;
    // Setting the room and then its title replaces the list twice, but both changes fall into the
    // same queued recompute.
    setRooms({oneRoom(m_room, m_roomTitle)});
    emit roomChanged();
}

void InboxTray::setRoomTitle(const QString& title)
{
    if (title == m_roomTitle)
        return;
    m_roomTitle = title;
    setRooms({oneRoom(m_room, m_roomTitle)});
    emit roomChanged();
}

void InboxTray::setAggregate(bool aggregate)
{
    if (aggregate == m_aggregate)
        return;
    m_aggregate = aggregate;
    // Only the symbol and the texts depend on this flag, so nothing is recomputed.
    emit changed();
}

void InboxTray::setRooms(QList<Conversation> rooms)
{
    m_rooms = std::move(rooms);
    schedule();
}

void InboxTray::observe()
{
    // The old connections are cut by their handles, because m_workspace already points to the next
    // workspace here.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (!m_workspace)
        return;
    for (const auto signal :
         {&Workspace::feedsChanged, &Workspace::matrixChanged, &Workspace::markersChanged, &Workspace::submittingChanged,
          &Workspace::attemptsChanged, &Workspace::submittedChanged, &Workspace::archivedChanged,
          &Workspace::roomRulesChanged, &Workspace::agentIDsChanged, &Workspace::profileChanged,
          &Workspace::signedSessionChanged})
        m_connections.append(connect(m_workspace, signal, this, &InboxTray::schedule));
    // A deadline can pass without any signal from the workspace, so the clock's tick has to
    // trigger a recompute too.
    m_connections.append(connect(&DecisionClock::of(*m_workspace), &DecisionClock::ticked, this, &InboxTray::schedule));
}

void InboxTray::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Queued, so the work waits for the event loop and sees all changes made in the current turn.
    QMetaObject::invokeMethod(this, &InboxTray::flush, Qt::QueuedConnection);
}

void InboxTray::flush()
{
    // A direct flush() clears the flag, and the call still in the queue then finds nothing to do.
    if (!m_scheduled)
        return;
    m_scheduled = false;
    recompute();
}

void InboxTray::recompute()
{
    QHash<QString, RoomRows> roomRows;
    if (m_workspace) {
        for (const Conversation& room : std::as_const(m_rooms)) {
            const QList<InboxEntry> listed = m_workspace->inbox(room.id);
            // row() dereferences its lookup in the matrix without a check, so a room must be known
            // there before its rows are built.
            if (listed.isEmpty() || !m_workspace->matrix().rooms.contains(room.id))
                continue;
            // Taken out of the old cache and put into the new one; what remains in the old one
            // belongs to rooms no longer shown and goes when it is replaced.
            RoomRows kept = m_roomRows.take(room.id);
            // This compares the lists' storage, not their contents, which costs the same for any
            // length. Kept rows also keep their names, portraits and time labels until the
            // workspace gives another list or the title changes.
            if (!kept.entries.isSharedWith(listed) || kept.title != room.title) {
                kept = RoomRows{listed, room.title, {}};
                kept.rows.reserve(listed.size());
                for (const InboxEntry& entry : listed)
                    kept.rows.append(row(entry, room.title));
            }
            roomRows.insert(room.id, std::move(kept));
        }
    }
    // The pointers collected below lead into this hash, so it must not change again until the
    // entries and rows have been copied out.
    m_roomRows = std::move(roomRows);
    // Sorted by reference: the entries and rows stay where the rooms keep them. The rooms' order
    // decides among equals, as the rooms were listed.
    struct Listed {
        const InboxEntry* entry;
        const InboxRows::Row* row;
        qsizetype room;
    };
    QHash<QString, qsizetype> order;
    for (qsizetype i = 0; i < m_rooms.size(); ++i)
        order.insert(m_rooms.at(i).id, i);
    QList<Listed> listed;
    for (auto room = m_roomRows.cbegin(); room != m_roomRows.cend(); ++room) {
        const qsizetype position = order.value(room.key());
        for (qsizetype i = 0; i < room->entries.size(); ++i)
            listed.append(Listed{&room->entries.at(i), &room->rows.at(i), position});
    }
    // Pending entries come first, then newer before older: a pending one at 100 precedes settled
    // ones at 300 and 200. Equal times fall back to the rooms' order. Within one room both
    // pointers lie in the same list, so comparing addresses keeps its order, which std::sort alone
    // would not.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.entry->pending() != b.entry->pending())
            return a.entry->pending();
        if (a.entry->message.timestamp() != b.entry->message.timestamp())
            return a.entry->message.timestamp() > b.entry->message.timestamp();
        if (a.room != b.room)
            return a.room < b.room;
        return a.entry < b.entry;
    });
    int pending = 0;
    // Unread is counted by message: two unread entries of one message and one of another make
    // three rows but a count of 2.
    QSet<QString> unread;
    std::optional<double> next;
    QList<InboxEntry> entries;
    QList<InboxRows::Row> rows;
    entries.reserve(listed.size());
    rows.reserve(listed.size());
    for (const Listed& item : std::as_const(listed)) {
        const InboxEntry& entry = *item.entry;
        pending += entry.pending() ? 1 : 0;
        if (entry.unread)
            unread.insert(entry.message.id());
        // Keeps the earliest deadline: 500 followed by 300 leaves 300. It stays empty if no entry
        // has one, and is passed to the clock like that.
        if (const std::optional<double> deadline = entry.deadline())
            next = std::min(next.value_or(*deadline), *deadline);
        entries.append(entry);
        rows.append(*item.row);
    }
    // The button's texts and counts read only these: a change elsewhere, such as a growing answer, leaves
    // its bindings alone.
    const bool same = m_pending == pending && m_unread == int(unread.size()) && m_entries.isEmpty() == entries.isEmpty();
    m_entries = std::move(entries);
    m_pending = pending;
    m_unread = int(unread.size());
    if (m_workspace)
        DecisionClock::of(*m_workspace).watch(this, next);
    // The model is updated after the entries and counts, so whoever reacts to its signals finds
    // them already matching the rows.
    m_rows->update(std::move(rows));
    if (!same)
        emit changed();
}

InboxRows::Row InboxTray::row(const InboxEntry& entry, const QString& title) const
{
    const NBCore::ChatRoom& room = *m_workspace->matrix().rooms.constFind(entry.room);
    const QString& sender = entry.message.sender();
    // A sender who is not among the room's members is shown by the raw sender value.
    const QString name = room.members.value(sender, sender);
    // A room titled "Plans" with sender Ann gives "Plans · Ann"; a room titled "Ann" gives just
    // "Ann", so the name is not repeated.
    const QString origin = title.isEmpty() || title == name ? name : title + QStringLiteral(" · ") + name;
    return InboxRows::Row{.key = entry.id(),
                          .title = entry.title,
                          .detail = entry.detail,
                          .pending = entry.pending(),
                          .unread = entry.unread,
                          .origin = origin,
                          .time = timeLabel(entry.message.timestamp()),
                          .name = name,
                          .pictures = {m_workspace->portrait(sender, room)}};
}

QString InboxTray::symbol() const
{
    // Only unread entries change the symbol; pending ones show in the count alone.
    if (m_aggregate)
        return m_unread > 0 ? QStringLiteral("tray.full") : QStringLiteral("tray");
    return m_unread > 0 ? QStringLiteral("bell.badge.fill") : QStringLiteral("bell");
}

QString InboxTray::help() const
{
    return m_aggregate ? QStringLiteral("待处理和提醒") : QStringLiteral("本会话的待处理和提醒");
}

QString InboxTray::accessibleName() const
{
    return QStringLiteral("%1，%2 项待处理，%3 条未读提醒").arg(help()).arg(m_pending).arg(m_unread);
}

void InboxTray::select(const QString& key)
{
    const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&](const InboxEntry& candidate) { return candidate.id() == key; });
    // A key whose entry has left the list since the view drew it is ignored.
    if (!m_workspace || entry == m_entries.cend())
        return;
    // Copied first, since the iterator points into m_entries, which a recompute replaces.
    const QString room = entry->room;
    m_workspace->openInbox(*entry);
    emit opened(room);
}

QString InboxTray::timeLabel(double milliseconds, const QLocale& locale)
{
    // The fraction of a millisecond is cut off, and the result is in the system's time zone.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds));
    const bool chinese = locale.language() == QLocale::Chinese;
    return locale.toString(time, chinese ? QStringLiteral("M月d日 HH:mm") : QStringLiteral("MMM d HH:mm"));
}

} // namespace Nembra
