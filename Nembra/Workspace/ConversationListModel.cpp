/*
 * Keeps the rows of one section of the room list in step with the workspace. A change of the
 * conversations or of the kind makes update build the wanted rows anew with currentRows and hand
 * them to updateRows, which brings the held rows to that state. data reads only the held rows,
 * never the workspace.
 */
#include "Nembra/Workspace/ConversationListModel.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

QList<int> ConversationListModel::Row::changedRoles(const Row& old, const Row& next)
{
    QList<int> roles;
    // The title is served under two roles, so both must be reported or views that use the other
    // one would show the old text.
    if (old.conversation.title != next.conversation.title)
        roles.append({Qt::DisplayRole, TitleRole});
    // The group is read from the subtitle: it can differ only when the subtitle does.
    if (old.conversation.subtitle != next.conversation.subtitle) {
        roles.append(SubtitleRole);
        if (old.conversation.group() != next.conversation.group())
            roles.append(GroupRole);
    }
    if (old.conversation.assistant != next.conversation.assistant)
        roles.append(AssistantRole);
    if (old.listed != next.listed)
        roles.append(ListedRole);
    return roles;
}

ConversationListModel::ConversationListModel(Workspace* workspace, QObject* parent)
    : KeyedListModel(parent), m_workspace(workspace)
{
    // No view can be attached during construction, so the first rows are set without any row
    // signals.
    m_rows.rows = currentRows();
    connect(workspace, &Workspace::conversationsChanged, this, &ConversationListModel::update);
}

void ConversationListModel::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    // The new kind must be stored before update runs, since currentRows filters by it.
    m_kind = kind;
    update();
    emit kindChanged();
}

QList<ConversationListModel::Row> ConversationListModel::currentRows() const
{
    // The pointer clears itself when the workspace is destroyed; the model is then empty.
    if (!m_workspace)
        return {};
    const QList<Conversation>& all = m_workspace->conversations();
    QSet<QString> listed;
    for (const Conversation& entry : m_workspace->listedRooms(all))
        listed.insert(entry.id);
    QList<Row> rows;
    for (const Conversation& entry : all) {
        // For Assistants the right-hand comparison is true and selects assistant chats; for Others
        // it is false and selects the rest.
        if (m_kind == Kind::All || entry.assistant == (m_kind == Kind::Assistants))
            rows.append(Row{entry.id, entry, listed.contains(entry.id)});
    }
    return rows;
}

void ConversationListModel::update()
{
    const qsizetype before = m_rows.rows.size();
    updateRows(m_rows, currentRows());
    // Moves, changed roles, or one room replaced by another leave the size alone and emit no
    // countChanged.
    if (m_rows.rows.size() != before)
        emit countChanged();
}

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.rows.at(index.row());
    switch (role) {
    case IdRole: return row.conversation.id;
    case Qt::DisplayRole:
    case TitleRole: return row.conversation.title;
    case SubtitleRole: return row.conversation.subtitle;
    case AssistantRole: return row.conversation.assistant;
    case GroupRole: return row.conversation.group();
    case ListedRole: return row.listed;
    default: return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{IdRole, "id"},           {TitleRole, "title"}, {SubtitleRole, "subtitle"},
            {AssistantRole, "assistant"}, {GroupRole, "group"}, {ListedRole, "listed"}};
}

} // namespace Nembra
