#pragma once

#include <QAbstractListModel>
#include <QList>

#include <functional>

namespace Nembra {

// Brings a list model's rows to `next` by removals, moves and insertions matched on each row's key,
// then announces the rows whose content changed, so views keep their delegates and scroll position.
// `Model` exposes the protected row signals through the callbacks it passes in.
template <typename Row>
struct KeyedRows {
    QList<Row> rows;

    struct Signals {
        std::function<void(int first, int last)> beginRemove, beginInsert;
        std::function<void(int from, int to)> beginMove;
        std::function<void()> endRemove, endInsert, endMove;
        std::function<void(int row)> changed;
    };

    void update(QList<Row> next, const Signals& with)
    {
        // Drop the rows whose keys are gone, from the end so indexes stay valid.
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            if (indexOf(next, rows[i].key) >= 0)
                continue;
            with.beginRemove(i, i);
            rows.removeAt(i);
            with.endRemove();
        }
        for (int i = 0; i < int(next.size()); ++i) {
            if (i < rows.size() && rows[i].key == next[i].key) {
                if (!(rows[i] == next[i])) {
                    rows[i] = next[i];
                    with.changed(i);
                }
                continue;
            }
            const int found = indexOf(rows, next[i].key, i);
            if (found >= 0) {
                with.beginMove(found, i);
                rows.move(found, i);
                with.endMove();
                if (!(rows[i] == next[i])) {
                    rows[i] = next[i];
                    with.changed(i);
                }
            } else {
                with.beginInsert(i, i);
                rows.insert(i, next[i]);
                with.endInsert();
            }
        }
    }

private:
    static int indexOf(const QList<Row>& list, const QString& key, int from = 0)
    {
        for (int i = from; i < int(list.size()); ++i)
            if (list[i].key == key)
                return i;
        return -1;
    }
};

} // namespace Nembra
