#pragma once

#include "Nembra/Workspace/Conversation.h"
#include "Nembra/Workspace/KeyedListModel.h"

#include <QPointer>

namespace Nembra {

class Workspace;

// The workspace's room list as rows for a list view. It follows every change of the list with row
// insertions, removals, moves and changed roles, never a reset, so that views keep their delegates
// and scroll position.
class ConversationListModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // Which conversations the rows show: all of them, the assistant chats (the assistants section) or
    // the others (the teams section).
    enum class Kind { All, Assistants, Others };
    Q_ENUM(Kind)
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, AssistantRole, GroupRole, ListedRole };

    explicit ConversationListModel(Workspace* workspace, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void kindChanged();
    void countChanged();

private:
    struct Row {
        QString key; // the conversation's id
        Conversation conversation;
        // Listed in the sidebar: an assistant chat or a team group chat.
        bool listed = false;

        static QList<int> changedRoles(const Row& old, const Row& next);
    };
    QList<Row> currentRows() const;
    void update();

    QPointer<Workspace> m_workspace;
    Kind m_kind = Kind::All;
    KeyedRows<Row> m_rows;
};

} // namespace Nembra
