#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace Nembra {

// Brings a list model's rows to `next` by removals, moves and insertions matched on each row's key,
// then announces the rows whose content changed, so views keep their delegates and scroll position.
//
// `Row` has a unique `QString key` and a `static QList<int> changedRoles(const Row& old, const Row& next)`
// naming the roles whose values differ (empty: the row shows the same). Keys are looked up through a
// hash, and only for the rows between the longest common start and end; runs of adjacent inserted, removed
// or changed rows are announced as one range each; a row is moved only when it leaves the longest run of
// rows that keep their order, so one row moving costs one move.
// `Model` exposes the protected row signals through the callbacks it passes in.
template <typename Row>
struct KeyedRows {
    QList<Row> rows;

    struct Signals {
        std::function<void(int first, int last)> beginRemove, beginInsert;
        // `to` is the row before which the moved row lands, counted before the move.
        std::function<void(int from, int to)> beginMove;
        std::function<void()> endRemove, endInsert, endMove;
        std::function<void(int first, int last, const QList<int>& roles)> changed;
    };

    void update(QList<Row> next, const Signals& with)
    {
        // Rows that keep their key at the same place from the start and from the end need no lookup: only
        // the rows between are matched through the hash, so a change at one place costs little more than a
        // walk over the keys.
        syncKeys();
        Span span = commonEnds(next);
        QList<Row> middle = next.mid(span.head, next.size() - span.head - span.tail);
        QHash<QString, qsizetype> wanted = positions(middle);
        if (repeatsAnEnd(span, wanted)) {
            span = Span{0, 0};
            middle = next;
            wanted = positions(middle);
        }
        if (middle.size() != next.size() - span.head - span.tail)
            next = next.mid(0, span.head) + middle + next.mid(next.size() - span.tail);
        diffMiddle(middle, wanted, span, with);
        announceChanges(std::move(next), with);
        m_keyed = rows.constData();
    }

    // A change the caller has worked out itself: the first `head` and the last `tail` rows keep their
    // keys and places, the rows between become `middle` (matched on keys as `update` does), and of the
    // kept ends only the rows in `replaced` change (each with its position before the splice and its new
    // row of the same key). The signals are
    // those of `update` with the whole list, but the rows of the ends are neither copied nor compared.
    void splice(qsizetype head, qsizetype tail, QList<Row> middle, QList<std::pair<qsizetype, Row>> replaced,
                const Signals& with)
    {
        syncKeys();
        Q_ASSERT(head >= 0 && tail >= 0 && head + tail <= rows.size());
        const Span span{head, tail};
        const QHash<QString, qsizetype> wanted = positions(middle);
        if (repeatsAnEnd(span, wanted)) {
            QList<Row> next = rows.mid(0, head) + middle + rows.mid(rows.size() - tail);
            for (auto& [position, row] : replaced)
                next[position < head ? position : position - rows.size() + next.size()] = std::move(row);
            update(std::move(next), with);
            return;
        }
        const qsizetype before = rows.size();
        const std::vector<bool> kept = diffMiddle(middle, wanted, span, with);
        // Which rows changed, by position, to be announced in order once all of them hold their new data.
        std::vector<std::pair<qsizetype, QList<int>>> changes;
        for (auto& [shown, row] : replaced) {
            const qsizetype position = shown < head ? shown : shown - before + rows.size();
            Q_ASSERT(rows[position].key == row.key);
            changes.emplace_back(position, Row::changedRoles(rows[position], row));
            rows[position] = std::move(row);
        }
        for (qsizetype i = 0; i < middle.size(); ++i) {
            if (!kept[std::size_t(i)])
                continue;
            Row& shown = rows[head + i];
            changes.emplace_back(head + i, Row::changedRoles(shown, middle[i]));
            shown = std::move(middle[i]);
        }
        std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        qsizetype first = -1;
        qsizetype last = -1;
        QList<int> roles;
        for (auto& [position, changed] : changes) {
            if (first >= 0 && (position != last + 1 || changed != roles)) {
                with.changed(int(first), int(last), roles);
                first = -1;
            }
            if (changed.isEmpty())
                continue;
            if (first < 0) {
                first = position;
                roles = std::move(changed);
            }
            last = position;
        }
        if (first >= 0)
            with.changed(int(first), int(last), roles);
        m_keyed = rows.constData();
    }

private:
    // How many rows at the start and at the end keep their key and place.
    struct Span {
        qsizetype head = 0;
        qsizetype tail = 0;
    };

    Span commonEnds(const QList<Row>& next) const
    {
        const qsizetype shorter = std::min(rows.size(), next.size());
        Span span;
        while (span.head < shorter && rows[span.head].key == next[span.head].key)
            ++span.head;
        while (span.tail < shorter - span.head &&
               rows[rows.size() - 1 - span.tail].key == next[next.size() - 1 - span.tail].key)
            ++span.tail;
        return span;
    }

    // The keys of the rows, brought up to date when the rows were set without an update.
    void syncKeys()
    {
        if (m_keyed == rows.constData() && m_keys.size() == rows.size())
            return;
        m_keys.clear();
        m_keys.reserve(rows.size());
        for (const Row& row : std::as_const(rows))
            m_keys.insert(row.key);
    }

    // Whether a row between the ends repeats the key of a row at either end (the ends then take part in
    // the matching, so that the first row of a repeated key is the one kept).
    bool repeatsAnEnd(Span span, const QHash<QString, qsizetype>& wanted) const
    {
        if (span.head == 0 && span.tail == 0)
            return false;
        QSet<QString> between;
        for (qsizetype i = span.head; i < rows.size() - span.tail; ++i)
            between.insert(rows[i].key);
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
            if (m_keys.contains(it.key()) && !between.contains(it.key()))
                return true;
        return false;
    }

    // Each key's position in `middle`; a repeated key keeps its first row, the later ones are dropped.
    static QHash<QString, qsizetype> positions(QList<Row>& middle)
    {
        QHash<QString, qsizetype> at;
        at.reserve(middle.size());
        bool repeated = false;
        for (qsizetype i = 0; i < middle.size(); ++i) {
            if (at.contains(middle[i].key))
                repeated = true;
            else
                at.insert(middle[i].key, i);
        }
        if (!repeated)
            return at;
        QList<Row> unique;
        unique.reserve(middle.size());
        for (qsizetype i = 0; i < middle.size(); ++i) {
            if (at.value(middle[i].key) == i)
                unique.append(std::move(middle[i]));
        }
        middle = std::move(unique);
        return positions(middle);
    }

    // Brings the rows between the ends to the keys of `middle` (positions `wanted`, counted from the
    // first row after the head) by removals, moves and insertions of its new rows; returns which rows of
    // `middle` were shown already.
    std::vector<bool> diffMiddle(QList<Row>& middle, const QHash<QString, qsizetype>& wanted, Span span,
                                 const Signals& with)
    {
        remove(wanted, span, with);
        std::vector<bool> kept(std::size_t(middle.size()), false);
        for (qsizetype i = span.head; i < rows.size() - span.tail; ++i)
            kept[std::size_t(wanted.value(rows[i].key))] = true;
        move(middle, wanted, kept, span, with);
        insert(middle, kept, span, with);
        return kept;
    }

    // Drops the rows whose keys are gone, each run of adjacent ones at once, from the end so that the
    // positions of the runs still to go stay valid.
    void remove(const QHash<QString, qsizetype>& wanted, Span span, const Signals& with)
    {
        for (qsizetype last = rows.size() - 1 - span.tail; last >= span.head; --last) {
            if (wanted.contains(rows[last].key))
                continue;
            qsizetype first = last;
            while (first > span.head && !wanted.contains(rows[first - 1].key))
                --first;
            with.beginRemove(int(first), int(last));
            for (qsizetype i = first; i <= last; ++i)
                m_keys.remove(rows[i].key);
            rows.remove(first, last - first + 1);
            with.endRemove();
            last = first;
        }
    }

    // Puts the kept rows in the order of `middle`. The rows of a longest increasing run of target
    // positions stay; every other row moves, in target order, to just after the kept row that precedes it
    // in `middle`, which is in place by then. Finding a moving row is a search, but a move shifts the rows
    // between its ends anyway.
    void move(const QList<Row>& middle, const QHash<QString, qsizetype>& wanted, const std::vector<bool>& kept,
              Span span, const Signals& with)
    {
        const qsizetype end = rows.size() - span.tail;
        std::vector<qsizetype> target(std::size_t(end - span.head));
        for (qsizetype i = span.head; i < end; ++i)
            target[std::size_t(i - span.head)] = wanted.value(rows[i].key);
        const std::vector<bool> stays = longestIncreasing(target);
        std::vector<qsizetype> moving;
        for (std::size_t i = 0; i < target.size(); ++i) {
            if (!stays[i])
                moving.push_back(target[i]);
        }
        if (moving.empty())
            return;
        std::sort(moving.begin(), moving.end());
        std::vector<const QString*> previous(std::size_t(middle.size()), nullptr);
        // Where each kept row stands once every row is in order: rows that move a short way are found
        // by searching outward from there.
        std::vector<qsizetype> settled(std::size_t(middle.size()), 0);
        const QString* last = nullptr;
        qsizetype place = span.head;
        for (qsizetype i = 0; i < middle.size(); ++i) {
            if (!kept[std::size_t(i)])
                continue;
            previous[std::size_t(i)] = last;
            settled[std::size_t(i)] = place++;
            last = &middle[i].key;
        }
        for (qsizetype position : moving) {
            const qsizetype near = settled[std::size_t(position)];
            const qsizetype from = indexOf(middle[position].key, span, near);
            const QString* after = previous[std::size_t(position)];
            const qsizetype to = after ? indexOf(*after, span, near - 1) + 1 : span.head;
            if (to == from || to == from + 1)
                continue;
            with.beginMove(int(from), int(to));
            rows.move(from, to > from ? to - 1 : to);
            with.endMove();
        }
    }

    // Inserts the rows of new keys, each run of adjacent ones at once, moving them out of `middle`. The
    // kept rows are in order by now.
    void insert(QList<Row>& middle, const std::vector<bool>& kept, Span span, const Signals& with)
    {
        for (qsizetype first = 0; first < middle.size(); ++first) {
            if (kept[std::size_t(first)])
                continue;
            qsizetype last = first;
            while (last + 1 < middle.size() && !kept[std::size_t(last + 1)])
                ++last;
            const qsizetype at = span.head + first;
            with.beginInsert(int(at), int(span.head + last));
            rows.insert(at, last - first + 1, Row());
            std::move(middle.begin() + first, middle.begin() + last + 1, rows.begin() + at);
            for (qsizetype i = at; i <= span.head + last; ++i)
                m_keys.insert(rows[i].key);
            with.endInsert();
            first = last;
        }
    }

    // Takes `next` as the rows, then names the changed roles of each run of adjacent rows that changed
    // the same roles.
    void announceChanges(QList<Row> next, const Signals& with)
    {
        const QList<Row> old = std::exchange(rows, std::move(next));
        qsizetype first = -1;
        QList<int> roles;
        for (qsizetype i = 0; i <= rows.size(); ++i) {
            QList<int> changed = i < rows.size() ? Row::changedRoles(old[i], rows[i]) : QList<int>();
            if (first >= 0 && changed != roles) {
                with.changed(int(first), int(i - 1), roles);
                first = -1;
            }
            if (first < 0 && !changed.isEmpty()) {
                first = i;
                roles = std::move(changed);
            }
        }
    }

    // The row of `key` between the ends, searched outward from `near`.
    qsizetype indexOf(const QString& key, Span span, qsizetype near) const
    {
        const qsizetype end = rows.size() - span.tail;
        near = std::clamp(near, span.head, std::max(span.head, end - 1));
        for (qsizetype step = 0; near - step >= span.head || near + step < end; ++step) {
            if (near + step < end && rows[near + step].key == key)
                return near + step;
            if (step > 0 && near - step >= span.head && rows[near - step].key == key)
                return near - step;
        }
        return -1;
    }

    // Which entries of `values` (distinct) form one longest strictly increasing subsequence.
    static std::vector<bool> longestIncreasing(const std::vector<qsizetype>& values)
    {
        std::vector<std::size_t> tails; // index of the smallest tail of each length
        std::vector<std::ptrdiff_t> before(values.size(), -1);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                             [&](std::size_t tail, qsizetype value) { return values[tail] < value; });
            if (at != tails.begin())
                before[i] = std::ptrdiff_t(*(at - 1));
            if (at == tails.end())
                tails.push_back(i);
            else
                *at = i;
        }
        std::vector<bool> member(values.size(), false);
        for (std::ptrdiff_t i = tails.empty() ? -1 : std::ptrdiff_t(tails.back()); i >= 0; i = before[std::size_t(i)])
            member[std::size_t(i)] = true;
        return member;
    }

    // The keys of `rows`, as of the update that left them at `m_keyed`.
    QSet<QString> m_keys;
    const Row* m_keyed = nullptr;
};

} // namespace Nembra
