#pragma once

#include "Nembra/TaskActions/TaskActions.h"
#include "Nembra/Workbench/TaskPanel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The menu's state for QML, fed from one of its two creators: a task's detail panel (the task's room,
// the permission record the panel loaded, its cancel targets and its load as the reload), or an
// archived room of the board (that room's row, no targets and no reload).
class TaskActionsModel : public TaskActions {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspaceObject NOTIFY sourceChanged)
    Q_PROPERTY(QObject* panel READ panelObject WRITE setPanelObject NOTIFY sourceChanged)
    Q_PROPERTY(QString archivedRoom READ archivedRoom WRITE setArchivedRoom NOTIFY sourceChanged)
    Q_PROPERTY(QString roomTitle READ roomTitle WRITE setRoomTitle NOTIFY sourceChanged)

public:
    explicit TaskActionsModel(QObject* parent = nullptr);

    QObject* workspaceObject() const;
    void setWorkspaceObject(QObject* workspace);
    QObject* panelObject() const { return m_panel; }
    void setPanelObject(QObject* panel);
    const QString& archivedRoom() const { return m_archivedRoom; }
    void setArchivedRoom(const QString& room);
    const QString& roomTitle() const { return m_roomTitle; }
    void setRoomTitle(const QString& title);

signals:
    void sourceChanged();

private:
    void follow();

    QPointer<TaskPanel> m_panel;
    QString m_archivedRoom;
    QString m_roomTitle;
};

} // namespace Nembra
