/*
 * Presents the queued drafts to a view as a flat list. `update` hands a complete new set of rows
 * to the keyed-row helper, and the view reads them back by role under the names that `roleNames`
 * gives.
 */
#include "Nembra/Timeline/ComposerQueue.h"

namespace Nembra {

int ComposerQueue::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

QVariant ComposerQueue::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, out-of-range and child indexes, so the row passed to `at` below always
    // exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.rows.at(index.row());
    switch (role) {
    case IDRole: return row.key;
    case PositionRole: return row.position;
    case FailedRole: return row.failed;
    case AgentRole: return row.agent;
    case TextRole: return row.text;
    }
    return {};
}

QHash<int, QByteArray> ComposerQueue::roleNames() const
{
    return {{IDRole, "queuedID"}, {PositionRole, "position"}, {FailedRole, "failed"}, {AgentRole, "agent"}, {TextRole, "text"}};
}

// A draft that moves from position 2 to 1 and is otherwise unchanged yields only `PositionRole`.
QList<int> ComposerQueue::Row::changedRoles(const Row& old, const Row& next)
{
    QList<int> roles;
    if (old.position != next.position)
        roles.append(PositionRole);
    if (old.failed != next.failed)
        roles.append(FailedRole);
    if (old.agent != next.agent)
        roles.append(AgentRole);
    if (old.text != next.text)
        roles.append(TextRole);
    return roles;
}

void ComposerQueue::update(QList<Row> rows)
{
    updateRows(m_rows, std::move(rows));
}

} // namespace Nembra
