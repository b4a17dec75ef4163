/*
 * Connects the keyed diff to the row notifications a Qt model may only send from within itself. A
 * subclass hands its KeyedRows and the new rows to one of the protected templates, and the diff
 * edits the rows while calling back into the model before and after each structural step.
 */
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
        rows.update(std::move(next), rowSignals<Row>());
    }

    // See `KeyedRows::splice`.
    template <typename Row>
    void spliceRows(KeyedRows<Row>& rows, qsizetype head, qsizetype tail, QList<Row> middle,
                    QList<std::pair<qsizetype, Row>> replaced)
    {
        rows.splice(head, tail, std::move(middle), std::move(replaced), rowSignals<Row>());
    }

private:
    template <typename Row>
    typename KeyedRows<Row>::Signals rowSignals()
    {
        // The callbacks fill Signals by position, so they must keep its declaration order; several
        // share a signature, and swapping those would still compile. Both sides count a move's
        // target before the move: sending the first of three rows to the end passes 0 and 3.
        return {[this](int first, int last) { beginRemoveRows({}, first, last); },
                [this](int first, int last) { beginInsertRows({}, first, last); },
                [this](int from, int to) { beginMoveRows({}, from, from, {}, to); },
                [this] { endRemoveRows(); }, [this] { endInsertRows(); }, [this] { endMoveRows(); },
                [this](int first, int last, const QList<int>& roles) {
                    emit dataChanged(index(first), index(last), roles);
                }};
    }
};

} // namespace Nembra
