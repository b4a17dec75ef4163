#include "Nembra/Workspace/ConversationListModel.h"

#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

namespace {

bool sameContent(const Conversation& a, const Conversation& b)
{
    return a.title == b.title && a.subtitle == b.subtitle && a.assistant == b.assistant;
}

} // namespace

ConversationListModel::ConversationListModel(Workspace* workspace, QObject* parent)
    : QAbstractListModel(parent), m_workspace(workspace)
{
    m_rows = currentRows();
    connect(workspace, &Workspace::conversationsChanged, this, &ConversationListModel::update);
}

void ConversationListModel::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    update();
    emit kindChanged();
}

QList<ConversationListModel::Row> ConversationListModel::currentRows() const
{
    if (!m_workspace)
        return {};
    const QList<Conversation>& all = m_workspace->conversations();
    QSet<QString> listed;
    for (const Conversation& entry : m_workspace->listedRooms(all))
        listed.insert(entry.id);
    QList<Row> rows;
    for (const Conversation& entry : all) {
        if (m_kind == Kind::All || entry.assistant == (m_kind == Kind::Assistants))
            rows.append(Row{entry, listed.contains(entry.id)});
    }
    return rows;
}

void ConversationListModel::update()
{
    const QList<Row> next = currentRows();
    const int before = int(m_rows.size());
    QSet<QString> kept;
    for (const Row& row : next)
        kept.insert(row.conversation.id);
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (kept.contains(m_rows.at(i).conversation.id))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    for (int i = 0; i < int(next.size()); ++i) {
        const Row& wanted = next.at(i);
        int found = -1;
        for (int j = i; j < int(m_rows.size()); ++j) {
            if (m_rows.at(j).conversation.id == wanted.conversation.id) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, wanted);
            endInsertRows();
            continue;
        }
        if (found != i) {
            beginMoveRows({}, found, found, {}, i);
            m_rows.move(found, i);
            endMoveRows();
        }
        Row& row = m_rows[i];
        if (!sameContent(row.conversation, wanted.conversation) || row.listed != wanted.listed) {
            row = wanted;
            emit dataChanged(index(i), index(i), {TitleRole, SubtitleRole, AssistantRole, GroupRole, ListedRole});
        }
    }
    if (m_rows.size() != before)
        emit countChanged();
}

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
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
