#pragma once

#include "Nembra/Workspace/KeyedListModel.h"


namespace Nembra {

// The room's queued drafts, front first, keyed by their transaction.
class ComposerQueue : public KeyedListModel {
    Q_OBJECT

public:
    struct Row {
        QString key;
        // 1-based.
        int position = 0;
        bool failed = false;
        // "@" and the agent's name for a group run; empty otherwise.
        QString agent;
        // The text, a space and the file's name when there is one.
        QString text;

        static QList<int> changedRoles(const Row& old, const Row& next);
    };

    enum Role { IDRole = Qt::UserRole + 1, PositionRole, FailedRole, AgentRole, TextRole };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows.rows; }

private:
    KeyedRows<Row> m_rows;
};

} // namespace Nembra
