#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/RoomInfo/RoomInfoRows.h"
#include "Nembra/Voice/ReminderSettings.h"

#include <QObject>
#include <QPointer>

namespace Nembra {

class Workspace;

// The conversation details of one room while its panel shows: the four tabs' rows, derived when the
// feed, the records or the deployment's lists change, and the rows' ways to their task, file or message.
// The caller owns the selected tab; the panel only reports the tab chosen, the wish to close and the jump.
class RoomInfoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspaceObject NOTIFY sourceChanged)
    Q_PROPERTY(QString roomId READ roomID WRITE setRoomID NOTIFY sourceChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString shownTab READ shownTab NOTIFY tabChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString membersHeader READ membersHeader NOTIFY headerChanged)
    Q_PROPERTY(QString filesHeader READ filesHeader NOTIFY headerChanged)
    Q_PROPERTY(QString activityHeader READ activityHeader NOTIFY headerChanged)
    Q_PROPERTY(bool olderOffered READ olderOffered NOTIFY headerChanged)
    Q_PROPERTY(bool olderEnabled READ olderEnabled NOTIFY headerChanged)
    Q_PROPERTY(QObject* reminder READ reminderObject NOTIFY reminderChanged)
    Q_PROPERTY(QAbstractItemModel* members READ members CONSTANT)
    Q_PROPERTY(QAbstractItemModel* tasks READ tasks CONSTANT)
    Q_PROPERTY(QAbstractItemModel* files READ files CONSTANT)
    Q_PROPERTY(QAbstractItemModel* activity READ activity CONSTANT)

public:
    explicit RoomInfoModel(QObject* parent = nullptr);
    ~RoomInfoModel() override;

    QObject* workspaceObject() const;
    void setWorkspaceObject(QObject* workspace);
    void setWorkspace(Workspace* workspace);
    const QString& roomID() const { return m_room; }
    void setRoomID(const QString& room);
    const QString& tab() const { return m_tab; }
    // Showing the tasks tab marks the room's task changes as seen.
    void setTab(const QString& tab);
    QString shownTab() const { return RoomInfoRules::shownTab(m_tab); }
    QStringList tabs() const { return RoomInfoRules::tabs; }
    const QString& title() const { return m_title; }
    QString membersHeader() const;
    QString filesHeader() const;
    QString activityHeader() const;
    bool olderOffered() const { return m_olderOffered; }
    bool olderEnabled() const { return m_olderEnabled; }
    ReminderSettings* reminder() const { return m_reminder; }
    QObject* reminderObject() const { return m_reminder; }
    RoomInfoRows* members() { return &m_members; }
    RoomInfoRows* tasks() { return &m_tasks; }
    RoomInfoRows* files() { return &m_files; }
    RoomInfoRows* activity() { return &m_activity; }

    Q_INVOKABLE void choose(const QString& tab);
    Q_INVOKABLE void close();
    Q_INVOKABLE void openTask(const QString& key);
    Q_INVOKABLE void openFile(const QString& key);
    Q_INVOKABLE void openActivity(const QString& key);
    Q_INVOKABLE void loadOlder();

signals:
    void sourceChanged();
    void tabChanged();
    void headerChanged();
    void reminderChanged();
    void tabChosen(const QString& tab);
    void closeRequested();
    void jumpRequested(const QString& messageID);

private:
    // What a loaded message gives the files and activity tabs, kept while the message is unchanged.
    struct MessageFacts {
        NBCore::ChatMessage message = {};
        std::optional<WorkFile> file = {};
        bool activity = false;
        QString time = {};
        QString day = {};
        QString preview = {};
        // The derivation that last found the message in the feed.
        quint64 derivation = 0;
    };

    void follow();
    std::optional<NBCore::ChatRoom> chatRoom() const;
    void clearSeenTasks();
    void deriveHeader();
    void deriveMembers();
    void deriveTasks();
    void deriveMessages();
    void deriveReminder();

    QPointer<Workspace> m_workspace;
    QList<QMetaObject::Connection> m_connections;
    QString m_room;
    QString m_tab;
    QString m_title;
    int m_memberCount = 0;
    bool m_olderOffered = false;
    bool m_olderEnabled = false;
    RoomInfoRows m_members;
    RoomInfoRows m_tasks;
    RoomInfoRows m_files;
    RoomInfoRows m_activity;
    QHash<QString, WorkItemRecord> m_taskRecords;
    // The records' direct sub-tasks by group and parent, and the records they were read from.
    QHash<QString, QList<WorkItemRecord>> m_families;
    QList<WorkItemRecord> m_familyRecords;
    QHash<QString, WorkFile> m_fileOf;
    QHash<QString, MessageFacts> m_facts;
    quint64 m_derivation = 0;
    QPointer<ReminderSettings> m_reminder;
};

} // namespace Nembra
