#pragma once

#include "NBCore/Text/DisplayFormat.h"

#include "Nembra/Workspace/InboxEntry.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Workspace/Conversation.h"
#include "Nembra/Workspace/KeyedListModel.h"

#include <QPointer>

namespace Nembra {

class Workspace;

// The rows of the inbox's list, in the tray's order.
class InboxRows : public KeyedListModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, DetailRole, PendingRole, UnreadRole, OriginRole, TimeRole,
                NameRole, PicturesRole };
    struct Row {
        QString key;
        QString title;
        QString detail;
        bool pending = false;
        bool unread = false;
        QString origin;
        QString time;
        QString name;
        QList<Portrait> pictures;
        static QList<int> changedRoles(const Row& old, const Row& next);
    };

    using KeyedListModel::KeyedListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row>& rows() const { return m_rows.rows; }
    void update(QList<Row> next);

private:
    KeyedRows<Row> m_rows;
};

// The inbox button of a list of rooms (the room list's tray) or of the open room (the header's bell):
// what waits on the user there, the counts and texts of the button, and the list its popover shows.
// Each room's entries are kept by the workspace until that room's inputs change; a deadline that
// passes removes its entry through the one decision clock.
class InboxTray : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspaceObject NOTIFY workspaceChanged)
    Q_PROPERTY(QString room READ room WRITE setRoom NOTIFY roomChanged)
    Q_PROPERTY(QString roomTitle READ roomTitle WRITE setRoomTitle NOTIFY roomChanged)
    Q_PROPERTY(bool aggregate READ aggregate WRITE setAggregate NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    explicit InboxTray(QObject* parent = nullptr);
    InboxTray(Workspace* workspace, bool aggregate, QObject* parent = nullptr);

    QObject* workspaceObject() const;
    void setWorkspaceObject(QObject* workspace);
    // The header's one room, by id and title.
    QString room() const { return m_room; }
    void setRoom(const QString& room);
    QString roomTitle() const { return m_roomTitle; }
    void setRoomTitle(const QString& title);
    bool aggregate() const { return m_aggregate; }
    void setAggregate(bool aggregate);
    // The room list's rooms, in its order.
    void setRooms(QList<Conversation> rooms);

    // "tray" or "tray.full" for many rooms, "bell" or "bell.badge.fill" for one.
    QString symbol() const;
    int pendingCount() const { return m_pending; }
    int unreadCount() const { return m_unread; }
    QString help() const;
    QString accessibleName() const;
    bool empty() const { return m_entries.isEmpty(); }
    QString heading() const { return QStringLiteral("待处理和提醒"); }
    QString emptyText() const { return QStringLiteral("已加载的消息中暂无待处理项或提醒"); }
    QObject* rowsObject() const { return m_rows; }
    InboxRows* rows() const { return m_rows; }
    const QList<InboxEntry>& entries() const { return m_entries; }

    // Opens the entry's message.
    Q_INVOKABLE void select(const QString& key);
    // Computes now what a change scheduled for the next turn.
    void flush();

    // "12月27日 09:30" in the user's locale.
    static QString timeLabel(double milliseconds, const QLocale& locale = NBCore::DisplayFormat::locale());

signals:
    void workspaceChanged();
    void roomChanged();
    void changed();
    // An entry's room was opened: a list of rooms showing this tray closes as on a choice of its own.
    void opened(const QString& room);

private:
    void observe();
    void schedule();
    void recompute();
    InboxRows::Row row(const InboxEntry& entry, const QString& title) const;

    // A room's rows, kept while the workspace gives the same entries for it and its title stays.
    struct RoomRows {
        QList<InboxEntry> entries;
        QString title;
        // In the order of `entries`.
        QList<InboxRows::Row> rows;
    };

    QPointer<Workspace> m_workspace;
    QHash<QString, RoomRows> m_roomRows;
    QString m_room;
    QString m_roomTitle;
    bool m_aggregate = false;
    QList<Conversation> m_rooms;
    QList<InboxEntry> m_entries;
    int m_pending = 0;
    int m_unread = 0;
    bool m_scheduled = false;
    InboxRows* m_rows;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace Nembra
