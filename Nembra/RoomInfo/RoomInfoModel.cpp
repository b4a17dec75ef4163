/*
 * Derives the header, the four tabs' rows and the reminder form of one room from the workspace.
 * Setting the workspace or the room runs follow(), which replaces the signal connections and
 * derives everything once; after that each signal reruns just the derivations that depend on it.
 * The task and message derivations also fill hashes from row key to record or file, which the open
 * calls look up. Facts read from messages are cached between derivations, so a feed change reads
 * only new or changed messages.
 */
#include "Nembra/RoomInfo/RoomInfoModel.h"

#include "NBCore/Text/DisplayFormat.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/MessageContent.h"
#include "Nembra/Feed/Notices.h"
#include "Nembra/Library/FileRowModel.h"
#include "Nembra/Dashboard/AssignmentProgress.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QLocale>

namespace Nembra {

namespace {

// Compared with the caller's tab as exact text; under another name the room's pending task mark
// would stay.
const QString tasksTab = QStringLiteral("任务");

// The key that gathers a task's direct sub-tasks: their group and their parent.
QString familyOf(const QString& group, const QString& parent)
{
    // A sub-task of "T1" in group "g" is filed under "g\nT1", and the task "T1" of group "g" looks
    // up the same key. The line break keeps the two parts apart.
    return group + QChar(u'\n') + parent;
}

} // namespace

RoomInfoModel::RoomInfoModel(QObject* parent) : QObject(parent) {}

RoomInfoModel::~RoomInfoModel() = default;

QObject* RoomInfoModel::workspaceObject() const
{
    return m_workspace;
}

void RoomInfoModel::setWorkspaceObject(QObject* workspace)
{
    // An object of another type casts to null, which detaches the model and empties its rows.
    setWorkspace(qobject_cast<Workspace*>(workspace));
}

void RoomInfoModel::setWorkspace(Workspace* workspace)
{
    if (workspace == m_workspace)
        return;
    m_workspace = workspace;
    follow();
    emit sourceChanged();
}

void RoomInfoModel::setRoomID(const QString& room)
{
    if (room == m_room)
        return;
    m_room = room;
    // The facts hold files looked up for the old room, so they go before follow() derives the new
    // room's messages.
    m_facts.clear();
    follow();
    emit sourceChanged();
}

void RoomInfoModel::setTab(const QString& tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    clearSeenTasks();
    emit tabChanged();
}

QString RoomInfoModel::membersHeader() const
{
    return QStringLiteral("会话成员 · %1").arg(m_memberCount);
}

QString RoomInfoModel::filesHeader() const
{
    return QStringLiteral("已加载的会话附件和产物 · %1").arg(m_files.rowCount());
}

QString RoomInfoModel::activityHeader() const
{
    return QStringLiteral("已加载的会话活动 · %1").arg(m_activity.rowCount());
}

void RoomInfoModel::choose(const QString& tab)
{
    emit tabChosen(tab);
}

void RoomInfoModel::close()
{
    emit closeRequested();
}

void RoomInfoModel::openTask(const QString& key)
{
    const auto task = m_taskRecords.constFind(key);
    if (!m_workspace || task == m_taskRecords.cend())
        return;
    // Copied before the signal: a receiver may change the room or the workspace, and the new
    // derivation clears the hash this iterator points into.
    const WorkItemRecord record = *task;
    emit closeRequested();
    m_workspace->openTask(record);
}

void RoomInfoModel::openFile(const QString& key)
{
    const auto file = m_fileOf.constFind(key);
    if (!m_workspace || file == m_fileOf.cend())
        return;
    // A copy for the same reason as in openTask: deriveMessages clears m_fileOf.
    const WorkFile chosen = *file;
    emit closeRequested();
    m_workspace->setPreview(chosen);
}

void RoomInfoModel::openActivity(const QString& key)
{
    // The jump first: closing ends the panel, and with it the receivers of its signals.
    emit jumpRequested(key);
    emit closeRequested();
}

void RoomInfoModel::loadOlder()
{
    // The offer is checked again here, so a call while the room is hydrating does nothing.
    if (m_workspace && m_olderOffered && m_olderEnabled)
        m_workspace->older(m_room);
}

void RoomInfoModel::follow()
{
    // Runs on a room change too, where the workspace stays the same; without this step each slot
    // would be connected a second time and the derivations would run twice per signal.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    Workspace* workspace = m_workspace;
    if (workspace && !m_room.isEmpty()) {
        // The model is the context of each connection, so the lambdas that capture it are
        // disconnected when it is destroyed.
        const auto on = [&](auto signal, auto slot) { m_connections.append(connect(workspace, signal, this, slot)); };
        on(&Workspace::matrixChanged, [this] {
            deriveHeader();
            deriveMembers();
            deriveMessages();
            deriveReminder();
        });
        // The member directory behind the role column is built from these lists and the profile's
        // name.
        for (auto lists : {&Workspace::managersChanged, &Workspace::workersChanged, &Workspace::teamsChanged,
                           &Workspace::humansChanged, &Workspace::profileChanged})
            on(lists, &RoomInfoModel::deriveMembers);
        for (auto records : {&Workspace::tasksChanged, &Workspace::taskIndexCompleteChanged,
                             &Workspace::archivedChanged, &Workspace::teamsChanged})
            on(records, &RoomInfoModel::deriveTasks);
        // Task outputs and agents decide which messages carry a file.
        for (auto facts : {&Workspace::tasksChanged, &Workspace::agentIDsChanged})
            on(facts, [this] {
                // An unchanged message would otherwise keep its cached file, because
                // deriveMessages compares only the message itself.
                m_facts.clear();
                deriveMessages();
            });
        on(&Workspace::roomFeedChanged, [this](const QString& room) {
            if (room == m_room)
                deriveMessages();
        });
        on(&Workspace::hydratingChanged, &RoomInfoModel::deriveHeader);
        on(&Workspace::conversationsChanged, [this] {
            deriveHeader();
            deriveReminder();
        });
        for (auto scope : {&Workspace::roomRulesChanged, &Workspace::managersChanged, &Workspace::teamsChanged,
                           &Workspace::archivedChanged, &Workspace::signedSessionChanged})
            on(scope, &RoomInfoModel::deriveReminder);
    }
    // Run even without a workspace or room, so that rows of the previous source do not stay on
    // show.
    deriveHeader();
    deriveMembers();
    deriveTasks();
    deriveMessages();
    deriveReminder();
    clearSeenTasks();
}

// A copy of the room, or none without a workspace or when the room is unknown. A value therefore
// implies a workspace, which deriveMembers and deriveMessages rely on when they dereference
// m_workspace.
std::optional<NBCore::ChatRoom> RoomInfoModel::chatRoom() const
{
    if (!m_workspace)
        return std::nullopt;
    const auto& rooms = m_workspace->matrix().rooms;
    const auto room = rooms.constFind(m_room);
    if (room == rooms.cend())
        return std::nullopt;
    return *room;
}

void RoomInfoModel::clearSeenTasks()
{
    // The pending mark is checked first, so the workspace's updates are edited only when there is
    // something to remove.
    if (!m_workspace || m_room.isEmpty() || m_tab != tasksTab || !m_workspace->taskUpdates().pending.contains(m_room))
        return;
    m_workspace->editTaskUpdates([&](RoomTaskUpdates& updates) { updates.pending.remove(m_room); });
}

void RoomInfoModel::deriveHeader()
{
    const std::optional<NBCore::ChatRoom> room = chatRoom();
    // The conversation row's title wins over the room's name, and the room id is the last resort.
    QString title = room ? room->name : m_room;
    if (m_workspace)
        for (const Conversation& row : m_workspace->conversations())
            if (row.id == m_room)
                title = row.title;
    const int members = room ? int(room->members.size()) : 0;
    // Older messages are offered while the room has a previous batch; during hydration the offer
    // stays visible but is disabled.
    const bool offered = room && room->previousBatch.has_value();
    const bool enabled = offered && !m_workspace->hydrating().contains(m_room);
    // The file and activity counts are not compared here: deriveMessages announces those itself.
    if (title == m_title && members == m_memberCount && offered == m_olderOffered && enabled == m_olderEnabled)
        return;
    m_title = title;
    m_memberCount = members;
    m_olderOffered = offered;
    m_olderEnabled = enabled;
    emit headerChanged();
}

void RoomInfoModel::deriveMembers()
{
    const std::optional<NBCore::ChatRoom> room = chatRoom();
    if (!room) {
        m_members.update({});
        return;
    }
    const Workspace& workspace = *m_workspace;
    const RoomInfoRules::MemberDirectory directory(
        workspace.people(), workspace.managers(), workspace.teams(), workspace.user(),
        workspace.profile() ? std::optional(workspace.profile()->name) : std::nullopt, m_room);
    QStringList ids = room->members.keys();
    // Sorted by id, not by name, so a renamed member keeps its place.
    std::sort(ids.begin(), ids.end());
    QList<RoomInfoRow> rows;
    rows.reserve(ids.size());
    for (const QString& id : std::as_const(ids)) {
        const QString name = room->members.value(id);
        rows.append({.key = id,
                     .title = name.isEmpty() ? id : name,
                     .detail = id,
                     .side = directory.role(id),
                     .pictures = {workspace.portrait(id, *room)}});
    }
    m_members.update(std::move(rows));
}

void RoomInfoModel::deriveTasks()
{
    if (!m_workspace || m_room.isEmpty()) {
        m_tasks.update({});
        return;
    }
    const QList<WorkItemRecord> linked = m_workspace->roomTasks(m_room);
    const QList<WorkItemRecord>& records = m_workspace->records();
    // The families change only with the records, not with the index's completeness or the archive.
    if (!linked.isEmpty() && !m_familyRecords.isSharedWith(records)) {
        // Skipped when the room has no linked tasks, as no row would then look up a family.
        m_families.clear();
        for (const WorkItemRecord& record : records)
            if (const QString parent = record.parent(); !parent.isEmpty())
                m_families[familyOf(record.group(), parent)].append(record);
        // This copy shares its data with the workspace's list. While it is held, a change to that
        // list has to detach it, so the sharing test above notices new records without comparing
        // them one by one.
        m_familyRecords = records;
    }
    const bool complete = m_workspace->taskIndexComplete();
    QList<RoomInfoRow> rows;
    rows.reserve(linked.size());
    // Refilled in step with the rows, under the same id, so every shown row can be opened.
    m_taskRecords.clear();
    for (const WorkItemRecord& task : linked) {
        // Families are looked up by the task's key(), whereas rows are keyed by its id(); the two
        // must not be swapped.
        const AssignmentProgress progress =
            AssignmentProgress::of(task, m_families.value(familyOf(task.group(), task.key())), complete);
        rows.append({.key = task.id(),
                     .title = task.title(),
                     .detail = RoomInfoRules::ownerLine(task),
                     .side = task.stage(),
                     .note = RoomInfoRules::progressText(progress.done, progress.total),
                     .symbol = task.parent().isEmpty() ? QStringLiteral("briefcase")
                                                       : QStringLiteral("arrow.turn.down.right")});
        m_taskRecords.insert(task.id(), task);
    }
    m_tasks.update(std::move(rows));
}

void RoomInfoModel::deriveMessages()
{
    const std::optional<NBCore::ChatRoom> room = chatRoom();
    // The counts before the update, compared at the end because two header texts contain them.
    const int files = m_files.rowCount();
    const int activity = m_activity.rowCount();
    QList<RoomInfoRow> fileRows;
    QList<RoomInfoRow> activityRows;
    m_fileOf.clear();
    const RoomFeed* feed = nullptr;
    // An encrypted room is treated like one without a feed: both tabs become empty and the facts
    // are dropped.
    if (room && !room->encrypted)
        if (const auto found = m_workspace->feeds().constFind(m_room); found != m_workspace->feeds().cend())
            feed = &*found;
    if (feed) {
        const Workspace& workspace = *m_workspace;
        const QString user = workspace.user();
        const QLocale locale = NBCore::DisplayFormat::locale();
        const auto factsOf = [&](const NBCore::ChatMessage& message) {
            MessageFacts fresh{.message = message, .file = workspace.chatFile(message, m_room)};
            const std::optional<WorkFile> media = FeedContent::media(message);
            // One sign is enough: a notice, a mentioned task, the approval key, a run block or
            // media. The file is looked up separately, so a message may appear in either tab, both
            // or neither.
            fresh.activity = RoomNotice::of(message, user) || FeedContent::mentionedTask(message) ||
                             message.content().contains(u"dir.iruzud.approval") ||
                             !FeedContent::blocks(message).isEmpty() || media;
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(message.timestamp()));
            fresh.time = locale.toString(time, locale.language() == QLocale::Chinese ? QStringLiteral("M月d日 HH:mm")
                                                                                       : QStringLiteral("MMM d HH:mm"));
            fresh.day = NBCore::DisplayFormat::date(time.date());
            fresh.preview =
                RoomInfoRules::activityPreview(message.body(), media ? std::optional(media->name()) : std::nullopt);
            return fresh;
        };
        // Senders are few: each one's name and face are read once.
        struct Sender {
            QString name;
            QList<Portrait> pictures;
        };
        // The reference senderOf returns lasts only until the next insert, so it is used within
        // one pass of the loop. A sender who is not among the members is named by id.
        QHash<QString, Sender> senders;
        const auto senderOf = [&](const QString& id) -> const Sender& {
            auto found = senders.find(id);
            if (found == senders.end())
                found = senders.insert(id, {room->members.value(id, id), {workspace.portrait(id, *room)}});
            return *found;
        };
        // The facts are kept in place and marked with this derivation; unmarked ones left the feed.
        const quint64 derivation = ++m_derivation;
        qsizetype marked = 0;
        // Walked from the back, so the feed's last message heads both tabs.
        for (auto bubble = feed->bubbles.crbegin(); bubble != feed->bubbles.crend(); ++bubble) {
            const NBCore::ChatMessage& message = bubble->message;
            auto known = m_facts.find(message.id());
            if (known == m_facts.end())
                known = m_facts.insert(message.id(), factsOf(message));
            else if (!(known->message == message))
                *known = factsOf(message);
            // Counted once per derivation, even if two bubbles carry the same message id; a double
            // count could hide a fact that has left the feed.
            if (known->derivation != derivation) {
                known->derivation = derivation;
                ++marked;
            }
            const MessageFacts& fact = *known;
            // Passed over before senderOf, so no portrait is read for senders without a row.
            if (!fact.file && !fact.activity)
                continue;
            const Sender& sender = senderOf(message.sender());
            if (fact.file) {
                fileRows.append({.key = message.id(),
                                 .title = fact.file->name(),
                                 .detail = fact.file->detail(),
                                 .side = fact.time,
                                 .note = sender.name,
                                 .symbol = fact.file->icon(),
                                 .label = rowLabel(*fact.file)});
                m_fileOf.insert(message.id(), *fact.file);
            }
            if (fact.activity) {
                activityRows.append(
                    {.key = message.id(), .title = sender.name, .detail = fact.preview, .side = fact.day, .pictures = sender.pictures});
            }
        }
        // With 10 facts kept and 8 marked, the 2 unmarked ones are removed; when the numbers
        // agree, the scan is spared.
        if (marked != m_facts.size())
            m_facts.removeIf([&](const auto& entry) { return entry.value().derivation != derivation; });
    } else {
        m_facts.clear();
    }
    m_files.update(std::move(fileRows));
    m_activity.update(std::move(activityRows));
    // Sent after both updates, so the headers read the new counts.
    if (files != m_files.rowCount() || activity != m_activity.rowCount())
        emit headerChanged();
}

void RoomInfoModel::deriveReminder()
{
    std::optional<ReminderScope> scope;
    // Only a conversation marked as assistant gets a reminder form; for other rooms the scope
    // stays empty and an existing form is removed.
    if (m_workspace && !m_room.isEmpty())
        for (const Conversation& row : m_workspace->conversations())
            if (row.id == m_room && row.assistant)
                scope = m_workspace->reminderScope(m_room);
    // An equal scope keeps the present form object, so the frequent signals that lead here do not
    // replace it under the view.
    if (m_reminder && scope == m_reminder->scope())
        return;
    if (!m_reminder && !scope)
        return;
    // The form of the old scope goes once the view has let go of it.
    if (m_reminder)
        m_reminder->deleteLater();
    // The new form is a child of this model, and the pointer is replaced before the signal, so
    // receivers already read the new form or null.
    m_reminder = scope ? new ReminderSettings(m_workspace, m_room, *scope, this) : nullptr;
    emit reminderChanged();
}

} // namespace Nembra
