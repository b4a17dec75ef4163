#pragma once

#include "Nembra/Inbox/InboxTray.h"
#include "Nembra/Workspace/KeyedListModel.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Workspace/Conversation.h"

#include <QDateTime>
#include <QVariantMap>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "NBCore/Matrix/ChatMessage.h"

#include <QUuid>

namespace NBCore {
class ChatRoom;
}

namespace Nembra {

class Workspace;

// The rows of a room list: invitations (teams section), then the fixed groups with their headings and
// one row per conversation. Rebuilt from the workspace whenever an input changes, applied as a keyed diff.
class RoomList : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root view")
    Q_PROPERTY(bool embedded READ embedded CONSTANT)
    Q_PROPERTY(QObject* workspace READ workspace CONSTANT)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY headerChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // The inbox tray of the rooms the list shows.
    Q_PROPERTY(QObject* inbox READ inbox CONSTANT)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        TitleRole,
        DetailRole,
        TimeRole,
        BadgeRole,
        BadgeLabelRole,
        SelectedRole,
        ReminderRole,
        MentionRole,
        HighlightRole,
        InviterRole,
        AvatarNameRole,
        PicturesRole,
    };
    Q_ENUM(Role)

    struct Row {
        QString kind; // "heading", "room" or "invitation"
        QString key;
        QString title;
        QString detail;
        QString time;
        QString badge;
        QString badgeLabel;
        bool selected = false;
        bool reminder = false;
        bool mention = false;
        bool highlight = false;
        QString inviter;
        // The name whose initial stands in for missing pictures, and the picture keys.
        QString avatarName;
        QList<Portrait> pictures;
        static QList<int> changedRoles(const Row& old, const Row& next);
    };

    RoomList(Workspace* workspace, bool embedded, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool embedded() const { return m_embedded; }
    QObject* workspace() const;
    QString headerTitle() const;
    QString searchPlaceholder() const;
    QString search() const;
    void setSearch(const QString& text);
    QString emptyText() const;
    bool empty() const;
    // The fixed texts of rows and invitations.
    static QVariantMap texts();
    const QList<Row>& rows() const { return m_rows.rows; }
    InboxTray* inbox() const { return m_inbox; }

    // The conversations the caller offers; the list narrows them.
    void setRooms(QList<Conversation> rooms);
    // The "now" of the time labels; the workspace's clock unless a test sets it.
    void setNow(std::optional<QDateTime> now);

    Q_INVOKABLE void select(const QString& room);
    // Joins the invited room and opens it once a sync reply brings it, listed or not.
    Q_INVOKABLE void accept(const QString& room);
    Q_INVOKABLE void reject(const QString& room);
    // Opens the one room a search narrowed the list to; nothing while the search is empty or leaves
    // several rooms or none.
    Q_INVOKABLE void openSoleMatch();

    // The detail line's preview of a message text: a Markdown heading's text, else the whole text on one
    // line, each line break with the blanks around it one space.
    static QString preview(const QString& text);
    // "99+" from 100 on; empty for none.
    static QString badge(qint64 unread);
    static QString timeLabel(double milliseconds, const QDateTime& now);

signals:
    void headerChanged();
    void searchChanged();
    void rowsChanged();
    // A room was chosen in the list.
    void chosen(const QString& room);

private:
    // A room's latest message that says something, kept while the room's message list is the same.
    struct Latest {
        QUuid revision;
        std::optional<NBCore::ChatMessage> message;
    };

    void rebuild();
    QList<Row> build();
    void openJoined();
    Row conversationRow(const Conversation& entry, const NBCore::ChatRoom& room, QHash<QString, Latest>& latest) const;

    QPointer<Workspace> m_workspace;
    const bool m_embedded;
    QList<Conversation> m_rooms;
    std::optional<QDateTime> m_now;
    int m_filtered = 0;
    QHash<QString, Latest> m_latest;
    KeyedRows<Row> m_rows;
    InboxTray* m_inbox;
    // The room an accepted invitation joined, with the account that joined it, until it is opened.
    std::optional<std::pair<QUuid, QString>> m_joined;
};

} // namespace Nembra
