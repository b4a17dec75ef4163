/*
 * Answers the workspace's questions about rooms: which may be shown or posted to, how they are
 * titled and ordered, which tasks and assistants belong to them. The answers are derived from the
 * directory rows and the Matrix state, and the costly ones are kept in m_roomCaches. Const
 * accessors fill a cache on first use, and the handlers connected in observeRoomInputs empty it
 * when an input changes. Conversations, invites, posting, reminders and the open room all pass
 * through canAccessRoom, so a change to that rule reaches each of them.
 */
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Workspace/RoomRules.h"
#include "Nembra/Workspace/Workspace.h"

#include <algorithm>
#include <cmath>

namespace Nembra {

using FeedContent::text;
using NBCore::JSONObject;

namespace {

const QString powerLevelsType = QStringLiteral("m.room.power_levels");

// A team's display name: "teamName" whenever it is a string, even an empty one.
QString teamTitle(const JSONObject& team)
{
    return team.string(u"teamName").value_or(text(team, u"name"));
}

// Matrix's event order: earlier timestamp first, equal timestamps by event id.
bool earlier(const NBCore::MatrixEvent& a, const NBCore::MatrixEvent& b)
{
    if (a.timestamp() != b.timestamp())
        return a.timestamp() < b.timestamp();
    return codePointLess(a.event_id().value_or(QString()), b.event_id().value_or(QString()));
}

// A level as the posting rule reads it: integral numbers only, everything else 0. A missing key falls
// back to the default key, a present one of another kind does not.
qint64 level(const JSONObject& content, QStringView map, const QString& key, QStringView fallback)
{
    // A map that exists but lacks the key falls through to the default key, and then to 0. With
    // users_default 10, a user missing from "users" gets 10, while one listed there with a string
    // gets 0.
    if (const JSONObject* levels = content.objectPtr(map)) {
        if (const NBCore::JSONValue* value = levels->find(key))
            return JSONDisplay::bytes(*value);
    }
    if (const NBCore::JSONValue* value = content.find(fallback))
        return JSONDisplay::bytes(*value);
    return 0;
}

void appendMatrixIDs(QSet<QString>& ids, const QList<JSONObject>& rows)
{
    // Rows without a string id add nothing to the set.
    for (const JSONObject& row : rows) {
        if (const std::optional<QString> id = row.string(u"matrixUserID"))
            ids.insert(*id);
    }
}

} // namespace

// Lookups of the directory rows, built once per change of them: the first row that names each room.
struct Workspace::RoomIndex {
    // The numbers are positions in m_teams and m_managers, not copies of rows, so an index built
    // before either list changed would point at the wrong row. It has to be dropped with every
    // such change.
    QHash<QString, qsizetype> leaderTeams; // "leaderDMRoomID" → team row
    QHash<QString, qsizetype> managerRooms; // any room of a manager → manager row
    QHash<QString, qsizetype> managerOwnRooms; // "roomID" → manager row
    QHash<QString, QString> groupNames; // "teamRoomID" → the first non-empty "name"
    QSet<QString> groupRooms; // every "teamRoomID"
    QSet<QString> archived; // "room_id" of the archived task rooms
};

// Connects the inputs to the caches derived from them. Each handler empties its caches before it
// emits, because a directly connected listener reads the accessors during the emit and would
// otherwise get the old value. A new cache needs a reset here for every input it reads.
void Workspace::observeRoomInputs()
{
    // Covers the inputs that can alter access. Conversations and visible invites are filtered by
    // access, so they go together with the index.
    const auto rulesChanged = [this] {
        m_roomCaches.index.reset();
        m_roomCaches.conversations.reset();
        m_roomCaches.powerLevels.clear();
        m_roomCaches.visibleInvites.reset();
        ++m_roomRulesRevision;
        emit roomRulesChanged();
        emit conversationsChanged();
        emit roomChanged();
    };
    for (const auto signal : {&Workspace::checkingRoomAccessChanged, &Workspace::teamsChanged,
                              &Workspace::managersChanged, &Workspace::workersChanged, &Workspace::archivedChanged,
                              &Workspace::knownPrivateRoomsChanged, &Workspace::matrixChanged,
                              &Workspace::profileChanged, &Workspace::signedSessionChanged})
        QObject::connect(this, signal, this, rulesChanged);
    // Task rows supply titles and rooms to the conversation list as well as the records, but play
    // no part in access, so the index and the power levels stay.
    QObject::connect(this, &Workspace::tasksChanged, this, [this] {
        m_roomCaches.records.reset();
        m_roomCaches.taskIndex.reset();
        m_roomCaches.conversations.reset();
        ++m_roomRulesRevision;
        emit roomRulesChanged();
        emit conversationsChanged();
    });
    // Feeds affect only the order of the conversations, through their last activity.
    QObject::connect(this, &Workspace::feedsChanged, this, [this] {
        m_roomCaches.conversations.reset();
        emit conversationsChanged();
    });
    // The selection is not cached here, so relaying the signals is enough.
    for (const auto signal : {&Workspace::sectionChanged, &Workspace::selectionsChanged}) {
        QObject::connect(this, signal, this, &Workspace::selectedChanged);
        QObject::connect(this, signal, this, &Workspace::roomChanged);
    }
    // The signed session matters because the set of humans includes the signed-in user.
    for (const auto signal : {&Workspace::humansChanged, &Workspace::signedSessionChanged}) {
        QObject::connect(this, signal, this, [this] {
            m_roomCaches.humanIDs.reset();
            emit humanIDsChanged();
        });
    }
    for (const auto signal : {&Workspace::managersChanged, &Workspace::workersChanged}) {
        QObject::connect(this, signal, this, [this] {
            m_roomCaches.agentIDs.reset();
            emit agentIDsChanged();
        });
    }
    for (const auto signal : {&Workspace::profileChanged, &Workspace::teamsChanged, &Workspace::signedSessionChanged}) {
        QObject::connect(this, signal, this, [this] {
            m_roomCaches.copyTeams.reset();
            emit copyTeamsChanged();
        });
    }
}

// The reference points into the cached index and lasts until the next reset, so callers use it
// within one call and do not store it.
const Workspace::RoomIndex& Workspace::roomIndex() const
{
    if (m_roomCaches.index)
        return *m_roomCaches.index;
    auto index = std::make_shared<RoomIndex>();
    // The first row that names a room decides.
    const auto first = [](QHash<QString, qsizetype>& rows, const QString& room, qsizetype row) {
        // When the managers in rows 0 and 2 both name a room, the room stays with row 0; a plain
        // insert would let row 2 replace it.
        if (!rows.contains(room))
            rows.insert(room, row);
    };
    for (qsizetype i = 0; i < m_teams.size(); ++i) {
        const JSONObject& team = m_teams.at(i);
        first(index->leaderTeams, text(team, u"leaderDMRoomID"), i);
        const QString group = text(team, u"teamRoomID");
        index->groupRooms.insert(group);
        // A team without a name still has its room in groupRooms, so the room is listed as a group
        // although teamForGroup finds no team for it.
        if (const QString name = text(team, u"name"); !name.isEmpty() && !index->groupNames.contains(group))
            index->groupNames.insert(group, name);
    }
    for (qsizetype i = 0; i < m_managers.size(); ++i) {
        const JSONObject& manager = m_managers.at(i);
        for (const QString& room : managerRoomIDs(manager))
            first(index->managerRooms, room, i);
        first(index->managerOwnRooms, text(manager, u"roomID"), i);
    }
    for (const JSONObject& row : m_archived)
        index->archived.insert(text(row, u"room_id"));
    m_roomCaches.index = std::move(index);
    return *m_roomCaches.index;
}

// The first matching rule decides. A leader's direct room is judged by the team's administrator
// alone, even if a manager names the same room; a manager's room needs a controller admin, and so
// stays hidden while there is no profile. A room that neither list names is shown unless it is
// among the known private ones.
bool Workspace::canAccessRoom(const QString& room) const
{
    // While the first directory of a connection is pending, nothing is known to be safe to show.
    if (m_checkingRoomAccess)
        return false;
    const RoomIndex& index = roomIndex();
    if (const auto team = index.leaderTeams.constFind(room); team != index.leaderTeams.cend()) {
        const std::optional<QString> account = m_profile ? std::optional(m_profile->name) : std::nullopt;
        return administered(m_teams.at(*team), user(), account);
    }
    if (index.managerRooms.contains(room))
        return m_profile && m_profile->isControllerAdmin();
    return !m_knownPrivateRooms.contains(room);
}

bool Workspace::isArchived(const QString& room) const
{
    return roomIndex().archived.contains(room);
}

// Finds the content of the room's latest power-level event and caches it by room id. A room
// without such an event caches an empty object, so its events are not scanned again. The reference
// points into the hash and must not be held across a call for another room, whose insertion can
// move the entries.
const JSONObject& Workspace::powerLevels(const NBCore::ChatRoom& room) const
{
    if (const auto cached = m_roomCaches.powerLevels.constFind(room.id()); cached != m_roomCaches.powerLevels.cend())
        return *cached;
    const NBCore::MatrixEvent* latest = nullptr;
    for (const NBCore::MatrixEvent& event : room.events()) {
        if (event.type() != powerLevelsType || event.state_key() != QString())
            continue;
        // Compares by event order rather than by place in the list, so the result does not depend
        // on how the events are arranged.
        if (!latest || earlier(*latest, event))
            latest = &event;
    }
    return *m_roomCaches.powerLevels.insert(room.id(), latest ? latest->content() : JSONObject());
}

// Requires access, a joined, unencrypted room that is not archived, and a user level at least as
// high as the event's. A user at 50 may send an event that needs 50 but not one that needs 100.
// Without any power-level content both sides are 0 and posting is allowed.
bool Workspace::canPost(const QString& room, const QString& event) const
{
    if (!canAccessRoom(room) || isArchived(room))
        return false;
    const auto joined = m_matrix.rooms.constFind(room);
    if (joined == m_matrix.rooms.cend() || joined->encrypted)
        return false;
    // Not the room's own power-level reading: a mistyped "users" entry is 0 here, not the default.
    const JSONObject& content = powerLevels(*joined);
    return level(content, u"users", user(), u"users_default") >= level(content, u"events", event, u"events_default");
}

// The reference lasts until a handler resets the cache; a caller that needs the list beyond a
// change signal has to copy it.
const QList<Conversation>& Workspace::conversations() const
{
    if (!m_roomCaches.conversations)
        m_roomCaches.conversations = buildConversations();
    return *m_roomCaches.conversations;
}

// Collects rooms in passes, from the most specific description to the least: team assistants,
// managers, team groups, root tasks, then whatever else is joined. The first pass to reach a room
// fixes its title and subtitle, so reordering the passes would rename rooms that fit several. The
// result is then sorted by activity.
QList<Conversation> Workspace::buildConversations() const
{
    QList<Conversation> list;
    QSet<QString> seen;
    const auto admit = [&](const QString& id, const QString& title, const QString& subtitle, bool assistant) {
        if (id.isEmpty() || !m_matrix.rooms.contains(id))
            return;
        if (seen.contains(id))
            return;
        // Marked before the access check, so a refused room is also skipped by the last pass and
        // gets no title built for it.
        seen.insert(id);
        if (!canAccessRoom(id))
            return;
        list.append(Conversation{.id = id, .title = title, .subtitle = subtitle, .assistant = assistant});
    };

    QSet<QString> leaders;
    for (const JSONObject& team : m_teams) {
        const QString title = teamTitle(team);
        admit(text(team, u"leaderDMRoomID"), title + QStringLiteral("助手"), QStringLiteral("团队助手 · ") + title, true);
        leaders.insert(text(team, u"leaderName"));
    }
    const QString platform = QStringLiteral("平台助手");
    for (const JSONObject& manager : m_managers) {
        const QString name = text(manager, u"name");
        // A manager that leads a team is reached through that team's assistant chat.
        if (leaders.contains(name))
            continue;
        // The count includes managers that lead a team. With two managers, one of them a leader,
        // the other still gets the longer title with its name.
        const QString title = m_managers.size() < 2 ? QStringLiteral("Nembra 助手") : platform + QStringLiteral(" · ") + name;
        admit(text(manager, u"roomID"), title, platform, true);
        admit(text(manager, u"leaderDMRoomID"), title, platform, true);
        // Only the first joined direct room is taken as the manager's chat; further ones are left
        // to the last pass and appear as ordinary rooms.
        const QStringList direct = m_matrix.directRooms.value(text(manager, u"matrixUserID"));
        const auto joined = std::find_if(direct.cbegin(), direct.cend(),
                                         [&](const QString& room) { return m_matrix.rooms.contains(room); });
        if (joined != direct.cend())
            admit(*joined, title, platform, true);
    }
    for (const JSONObject& team : m_teams)
        admit(text(team, u"teamRoomID"), teamTitle(team), QStringLiteral("团队群聊"), false);
    for (const JSONObject& task : m_tasks) {
        // A subtask does not lend its title to a room. A room named by subtasks alone is picked up
        // by the last pass.
        if (text(task, u"parent_task_id").isEmpty())
            admit(text(task, u"room_id"), text(task, u"title"), QStringLiteral("任务协作"), false);
    }

    // The room map has no order of its own: room ids give it one that is the same on every run.
    QStringList others = m_matrix.rooms.keys();
    std::sort(others.begin(), others.end(), codePointLess);
    const QString me = user();
    for (const QString& id : std::as_const(others)) {
        if (seen.contains(id))
            continue;
        const NBCore::ChatRoom& room = *m_matrix.rooms.constFind(id);
        QString title = room.name;
        // A name equal to the id means the room has no readable name, so up to three other members
        // stand in for it. Members C, A, D and B give "A、B、C"; sorting first keeps the title the
        // same whatever order the members come in.
        if (title == id) {
            QStringList names;
            for (auto member = room.members.cbegin(); member != room.members.cend(); ++member) {
                if (member.key() != me)
                    names.append(member.value());
            }
            std::sort(names.begin(), names.end(), codePointLess);
            title = QStringList(names.mid(0, 3)).join(u"、");
            if (title.isEmpty())
                title = QStringLiteral("未命名会话");
        }
        admit(id, title, QStringLiteral("协作房间"), false);
    }

    // Activity is looked up once per entry, not once per comparison.
    QList<std::pair<double, qsizetype>> order;
    order.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto feed = m_feeds.constFind(list.at(i).id);
        const double last = feed == m_feeds.cend() ? 0.0 : feed->lastActivity;
        // NaN compares false with everything, which would break the ordering the sort relies on,
        // so it counts as no activity.
        order.append({std::isnan(last) ? 0.0 : last, i});
    }
    // Most recent first. Rooms with equal activity, such as those without a feed at 0, keep the
    // order of the passes, which is why the sort must be stable.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<Conversation> sorted;
    sorted.reserve(list.size());
    // Every position occurs once in the order, so no entry is moved from twice; the old list is
    // not read afterwards.
    for (const auto& [last, i] : std::as_const(order))
        sorted.append(std::move(list[i]));
    return sorted;
}

// Keeps assistant chats and team groups in their given order and drops the rest, such as task
// rooms.
QList<Conversation> Workspace::listedRooms(const QList<Conversation>& list) const
{
    const RoomIndex& index = roomIndex();
    QList<Conversation> listed;
    for (const Conversation& conversation : list) {
        if (conversation.assistant || index.groupRooms.contains(conversation.id))
            listed.append(conversation);
    }
    return listed;
}

std::optional<QString> Workspace::teamForGroup(const QString& room) const
{
    const RoomIndex& index = roomIndex();
    if (const auto team = index.groupNames.constFind(room); team != index.groupNames.cend())
        return *team;
    return std::nullopt;
}

// Converts the task rows once and reuses the records until tasksChanged resets them.
const QList<WorkItemRecord>& Workspace::records() const
{
    if (!m_roomCaches.records) {
        QList<WorkItemRecord> records;
        records.reserve(m_tasks.size());
        for (const JSONObject& row : m_tasks)
            records.append(WorkItemRecord(row));
        m_roomCaches.records = std::move(records);
    }
    return *m_roomCaches.records;
}

// A named team's group room shows all tasks of that team, whichever room they run in; any other
// room shows only the tasks that list it among their rooms. Tasks whose own room is archived are
// left out in both cases.
QList<WorkItemRecord> Workspace::roomTasks(const QString& room) const
{
    const std::optional<QString> team = teamForGroup(room);
    QList<WorkItemRecord> tasks;
    for (const WorkItemRecord& record : records()) {
        const bool belongs = team ? record.team() == *team : record.taskRooms().contains(room);
        if (belongs && !isArchived(record.room()))
            tasks.append(record);
    }
    // Unfinished tasks come first and each half keeps its order: finished A, open B, finished C,
    // open D becomes B, D, A, C.
    std::stable_partition(tasks.begin(), tasks.end(), [](const WorkItemRecord& record) { return !record.finished(); });
    return tasks;
}

// Sorted by room id so the order does not depend on the invite map, and filtered so that an invite
// to a hidden room does not show.
const QStringList& Workspace::visibleInvites() const
{
    if (m_roomCaches.visibleInvites)
        return *m_roomCaches.visibleInvites;
    QStringList invites;
    for (auto invite = m_matrix.invites.cbegin(); invite != m_matrix.invites.cend(); ++invite) {
        if (canAccessRoom(invite.key()))
            invites.append(invite.key());
    }
    std::sort(invites.begin(), invites.end(), codePointLess);
    m_roomCaches.visibleInvites = std::move(invites);
    return *m_roomCaches.visibleInvites;
}

// Tries three sources in turn: the team's leader, the room's manager, then the only agent among
// the members. Without a clear answer it returns nothing rather than choosing one.
std::optional<QString> Workspace::assistantPeer(const NBCore::ChatRoom& room) const
{
    const RoomIndex& index = roomIndex();
    if (const auto team = index.leaderTeams.constFind(room.id()); team != index.leaderTeams.cend()) {
        const QString leader = text(m_teams.at(*team), u"leaderName");
        QStringList candidates;
        for (const JSONObject& worker : m_workers) {
            if (text(worker, u"name") == leader && room.members.contains(text(worker, u"matrixUserID")))
                candidates.append(text(worker, u"matrixUserID"));
        }
        // Two workers with the leader's name in the same room are ambiguous, and none may be
        // present at all; both cases go on to the next source.
        if (candidates.size() == 1)
            return candidates.first();
    }
    // A manager's room ends the search here, even when the manager's row has no user id and the
    // result is therefore empty.
    if (const auto manager = index.managerRooms.constFind(room.id()); manager != index.managerRooms.cend())
        return m_managers.at(*manager).string(u"matrixUserID");
    const QSet<QString>& agents = agentIDs();
    const QString me = user();
    std::optional<QString> peer;
    for (auto member = room.members.cbegin(); member != room.members.cend(); ++member) {
        if (member.key() == me || !agents.contains(member.key()))
            continue;
        // A second agent makes the peer ambiguous.
        if (peer)
            return std::nullopt;
        peer = member.key();
    }
    return peer;
}

// Names the team or manager that reminders in this room belong to. The team is tried first, and a
// row without a name falls through to the next choice. Only a manager's "roomID" counts, not the
// other rooms linked to it.
std::optional<ReminderScope> Workspace::reminderScope(const QString& room) const
{
    if (!canAccessRoom(room) || isArchived(room))
        return std::nullopt;
    const auto joined = m_matrix.rooms.constFind(room);
    if (joined == m_matrix.rooms.cend() || joined->encrypted)
        return std::nullopt;
    const RoomIndex& index = roomIndex();
    if (const auto team = index.leaderTeams.constFind(room); team != index.leaderTeams.cend()) {
        if (const QString name = text(m_teams.at(*team), u"name"); !name.isEmpty())
            return ReminderScope{ReminderScope::Kind::Team, name};
    }
    if (const auto manager = index.managerOwnRooms.constFind(room); manager != index.managerOwnRooms.cend()) {
        if (const QString name = text(m_managers.at(*manager), u"name"); !name.isEmpty())
            return ReminderScope{ReminderScope::Kind::Manager, name};
    }
    return std::nullopt;
}

const QSet<QString>& Workspace::humanIDs() const
{
    if (!m_roomCaches.humanIDs) {
        QSet<QString> ids{user()};
        appendMatrixIDs(ids, m_humans);
        m_roomCaches.humanIDs = std::move(ids);
    }
    return *m_roomCaches.humanIDs;
}

const QSet<QString>& Workspace::agentIDs() const
{
    if (!m_roomCaches.agentIDs) {
        QSet<QString> ids;
        appendMatrixIDs(ids, m_managers);
        appendMatrixIDs(ids, m_workers);
        m_roomCaches.agentIDs = std::move(ids);
    }
    return *m_roomCaches.agentIDs;
}

// Access is checked on each call, so a selected room disappears as soon as its access is lost,
// even though the selection itself stays. The result is a copy that later changes to the room map
// do not touch.
std::optional<NBCore::ChatRoom> Workspace::room() const
{
    const std::optional<QString> id = selected();
    if (!id || !canAccessRoom(*id))
        return std::nullopt;
    if (const auto joined = m_matrix.rooms.constFind(*id); joined != m_matrix.rooms.cend())
        return *joined;
    return std::nullopt;
}

} // namespace Nembra
