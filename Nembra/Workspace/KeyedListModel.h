#pragma once

#include "Nembra/Workspace/KeyedRows.h"

#include <QAbstractListModel>

namespace Nembra {

// A list model whose rows follow the keyed diff: each update announces exactly the rows it removes,
// inserts, moves and changes.
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <typename Row>
    void updateRows(KeyedRows<Row>& rows, QList<Row> next)
    {
        rows.update(std::move(next),
                    {[this](int first, int last) { beginRemoveRows({}, first, last); },
                     [this](int first, int last) { beginInsertRows({}, first, last); },
                     [this](int from, int to) { beginMoveRows({}, from, from, {}, to); },
                     [this] { endRemoveRows(); }, [this] { endInsertRows(); }, [this] { endMoveRows(); },
                     [this](int first, int last, const QList<int>& roles) {
                         emit dataChanged(index(first), index(last), roles);
                     }});
    }
};

} // namespace Nembra
