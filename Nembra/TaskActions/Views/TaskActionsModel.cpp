/*
 * Turns whichever source QML has bound, a task panel or an archived room, into the inputs of the
 * base menu. The setters and the connected signals run follow(), which reads the source afresh; a
 * panel takes precedence over the archived room. The base setters signal just real changes, so
 * running it often causes no needless updates.
 */
#include "TaskActionsModel.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

TaskActionsModel::TaskActionsModel(QObject* parent) : TaskActions(parent) {}

QObject* TaskActionsModel::workspaceObject() const
{
    return workspace();
}

void TaskActionsModel::setWorkspaceObject(QObject* object)
{
    auto* store = qobject_cast<Workspace*>(object);
    if (store == workspace())
        return;
    // The base class disconnects the old workspace from this object, which covers the connections
    // to follow() made below.
    setWorkspace(store);
    if (store) {
        for (auto signal : {&Workspace::tasksChanged, &Workspace::archivedChanged, &Workspace::teamsChanged, &Workspace::profileChanged})
            connect(store, signal, this, &TaskActionsModel::follow);
    }
    follow();
    emit sourceChanged();
}

void TaskActionsModel::setPanelObject(QObject* object)
{
    auto* panel = qobject_cast<TaskPanel*>(object);
    if (panel == m_panel)
        return;
    if (m_panel)
        m_panel->disconnect(this);
    m_panel = panel;
    if (panel)
        connect(panel, &TaskPanel::changed, this, &TaskActionsModel::follow);
    // The guarded pointer lets a running action outlive the panel; without a panel the reload is
    // empty and the actions skip it.
    setReload(panel ? Reload([panel = QPointer<TaskPanel>(panel)]() -> QCoro::Task<> {
        if (panel)
            co_await panel->reload();
    })
                    : Reload());
    follow();
    emit sourceChanged();
}

void TaskActionsModel::setArchivedRoom(const QString& room)
{
    if (room == m_archivedRoom)
        return;
    m_archivedRoom = room;
    follow();
    emit sourceChanged();
}

void TaskActionsModel::setRoomTitle(const QString& title)
{
    if (title == m_roomTitle)
        return;
    m_roomTitle = title;
    follow();
    emit sourceChanged();
}

void TaskActionsModel::follow()
{
    if (m_panel) {
        setRoom(m_panel->item().room());
        setTitle(m_panel->item().title());
        setPermissions(m_panel->permissions());
        setTargets(m_panel->targets());
        return;
    }
    // An archived room offers its room operations only when its row grants one of them.
    NBCore::JSONObject permissions;
    if (workspace()) {
        for (const NBCore::JSONObject& row : workspace()->archived()) {
            // A row with can_archive false and can_delete true qualifies; with neither, the
            // permissions stay empty.
            if (row.string(u"room_id") == m_archivedRoom && (row.isTrue(u"can_archive") || row.isTrue(u"can_delete"))) {
                permissions = row;
                permissions.insert(QStringLiteral("archived"), true);
                permissions.insert(QStringLiteral("is_task_room"), true);
                break;
            }
        }
    }
    setRoom(m_archivedRoom);
    setTitle(m_roomTitle);
    setPermissions(permissions);
    // Empty targets keep the cancel entry out of items().
    setTargets({});
}

} // namespace Nembra
