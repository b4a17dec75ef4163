// The shared keyed row diff: ranges for runs of rows, one move per displaced row, roles named exactly.
#include "tests/Support/ModelChecks.h"

#include "Nembra/Workspace/KeyedRows.h"

#include <QAbstractListModel>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using NBTest::CheckedModel;
using NBTest::RowSignalLog;

enum Role { KeyRole = Qt::UserRole + 1, TitleRole, CountRole };

struct Row {
    QString key;
    QString title;
    int count = 0;

    // The roles come out in a fixed order, title before count, and the expected lines of the tests
    // depend on it. An empty list means that the row needs no dataChanged.
    static QList<int> changedRoles(const Row& old, const Row& next)
    {
        QList<int> roles;
        if (old.title != next.title)
            roles.append(TitleRole);
        if (old.count != next.count)
            roles.append(CountRole);
        return roles;
    }
};

// Puts the diff behind a real Qt model, so that its callbacks become the begin and end calls that
// views and checkers follow. Both ways of changing the rows go through rowSignals().
class Model : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Row& row = m_rows.rows.at(index.row());
        switch (role) {
        case KeyRole: return row.key;
        case Qt::DisplayRole:
        case TitleRole: return row.title;
        case CountRole: return row.count;
        default: return {};
        }
    }
    void set(QList<Row> next) { m_rows.update(std::move(next), rowSignals()); }
    // The first `head` rows and the last `tail` rows stay, and `middle` takes the place of what
    // lies between. Each pair in `replaced` holds the position of an end row in the list before
    // the splice and its new contents.
    void splice(qsizetype head, qsizetype tail, QList<Row> middle, QList<std::pair<qsizetype, Row>> replaced)
    {
        m_rows.splice(head, tail, std::move(middle), std::move(replaced), rowSignals());
    }
    const QList<Row>& rows() const { return m_rows.rows; }

private:
    Nembra::KeyedRows<Row>::Signals rowSignals()
    {
        // The callbacks are matched by position: three begins, their three ends, then the change.
        // Removal and insertion have the same signature, so swapping them would still compile. The
        // target of a move follows beginMoveRows: it is the row to insert before, counted before
        // the move, so the first of four rows goes to the bottom as 0 to 4.
        return {[this](int a, int b) { beginRemoveRows({}, a, b); },
                [this](int a, int b) { beginInsertRows({}, a, b); },
                [this](int from, int to) { beginMoveRows({}, from, from, {}, to); },
                [this] { endRemoveRows(); }, [this] { endInsertRows(); }, [this] { endMoveRows(); },
                [this](int a, int b, const QList<int>& roles) { emit dataChanged(index(a), index(b), roles); }};
    }

    Nembra::KeyedRows<Row> m_rows;
};

// Rows named by the words of `keys`, titled by their key.
QList<Row> rows(const char* keys)
{
    QList<Row> list;
    for (const QString& key : QString::fromLatin1(keys).split(u' ', Qt::SkipEmptyParts))
        list.append(Row{key, key});
    return list;
}

QList<Row> numbered(int from, int to)
{
    QList<Row> list;
    for (int i = from; i < to; ++i)
        list.append(Row{QString::number(i), QString::number(i)});
    return list;
}

// Works on its own copy, so calls can be nested to change several rows. Leaving out `count` gives
// 0, the value rows() and numbered() start with, so that only the title role changes. A key that
// is not in the list changes nothing.
QList<Row> retitled(QList<Row> list, const QString& key, const QString& title, int count = 0)
{
    for (Row& row : list) {
        if (row.key == key) {
            row.title = title;
            row.count = count;
        }
    }
    return list;
}

QStringList keysOf(const QList<Row>& list)
{
    QStringList keys;
    for (const Row& row : list)
        keys.append(row.key);
    return keys;
}

// Updates the model from `before` to `after` and returns the signals of the second update.
QStringList signalsBetween(const QList<Row>& before, const QList<Row>& after)
{
    Model model;
    // The checker is attached before the first update and watches both, while the log below starts
    // once `before` is in place and so holds only the signals of the second.
    const CheckedModel checked(&model);
    model.set(before);
    RowSignalLog log(model, KeyRole);
    model.set(after);
    EXPECT_EQ(log.keys(), keysOf(after));
    EXPECT_EQ(log.replayed(), log.keys());
    EXPECT_TRUE(checked.failures().isEmpty()) << checked.failures().join(u'\n').toStdString();
    // Equal keys would not reveal a row that kept its old contents.
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_EQ(model.rows().at(i).title, after.at(i).title);
        EXPECT_EQ(model.rows().at(i).count, after.at(i).count);
    }
    return log.lines();
}

const QString title = QString::number(TitleRole);
const QString count = QString::number(CountRole);

TEST(KeyedRows, SignalsByKindOfChange)
{
    struct Case {
        const char* name;
        QList<Row> before;
        QList<Row> after;
        QStringList expected;
    };
    // The lines are in signal order, and each position counts what the earlier lines did. In the
    // last case a b c d e loses d and then b, leaving a c e; the move 2>0 gives e a c, and the
    // insertion at 2-3 gives e a x y c. Only then is the new title of a signalled, at row 1.
    // Removals run from the back, so the positions of earlier runs still hold.
    const QList<Case> cases{
        {"nothing changed", rows("a b c"), rows("a b c"), {}},
        {"into an empty model", {}, rows("a b c"), {"insert 0-2"}},
        {"everything removed", rows("a b c"), {}, {"remove 0-2"}},
        {"an older page at the top", numbered(50, 60), numbered(0, 60), {"insert 0-49"}},
        {"new rows at the bottom", rows("a b"), rows("a b c d"), {"insert 2-3"}},
        {"new rows in the middle", rows("a d"), rows("a b c d"), {"insert 1-2"}},
        {"two separate runs inserted", rows("a c e"), rows("a b c d1 d2 e"), {"insert 1-1", "insert 3-4"}},
        {"a run removed", rows("a b c d e"), rows("a e"), {"remove 1-3"}},
        {"two runs removed, the later first", rows("a b c d e"), rows("a c"), {"remove 3-4", "remove 1-1"}},
        {"the last row to the top", rows("a b c d"), rows("d a b c"), {"move 3>0"}},
        {"the first row to the bottom", rows("a b c d"), rows("b c d a"), {"move 0>4"}},
        {"a row into the middle", rows("a b c d e"), rows("a b e c d"), {"move 4>2"}},
        {"two rows swapped", rows("a b"), rows("b a"), {"move 0>2"}},
        {"a role of one row", rows("a b c"), retitled(rows("a b c"), "b", "B"), {"change 1-1 " + title}},
        {"both roles of one row", rows("a b c"), retitled(rows("a b c"), "c", "C", 2), {"change 2-2 " + title + "," + count}},
        {"adjacent rows changing the same roles",
         rows("a b c d"),
         retitled(retitled(rows("a b c d"), "b", "B"), "c", "C"),
         {"change 1-2 " + title}},
        {"adjacent rows changing other roles",
         rows("a b c"),
         retitled(retitled(rows("a b c"), "a", "a", 1), "b", "B"),
         {"change 0-0 " + count, "change 1-1 " + title}},
        {"a moved row that also changed", rows("a b c"), retitled(rows("c a b"), "c", "C"), {"move 2>0", "change 0-0 " + title}},
        {"removal, move, insertion and change together",
         rows("a b c d e"),
         retitled(rows("e a x y c"), "a", "A"),
         {"remove 3-3", "remove 1-1", "move 2>0", "insert 2-3", "change 1-1 " + title}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signalsBetween(c.before, c.after), c.expected);
    }
}

TEST(KeyedRows, ARepeatedKeyKeepsItsFirstRow)
{
    Model model;
    const CheckedModel checked(&model);
    model.set(rows("a"));
    // The new list is a, b, b, c. The second b is dropped instead of overwriting the first, which
    // leaves three rows.
    model.set(retitled(rows("a b"), "b", "first") + retitled(rows("b c"), "b", "second"));
    EXPECT_EQ(keysOf(model.rows()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(model.rows().at(1).title, QStringLiteral("first"));
    EXPECT_TRUE(checked.failures().isEmpty());
}

TEST(KeyedRows, LargeModelsChangedByOneRowSignalOnce)
{
    // One changed row of 5,000: one signal naming only its role.
    const QList<Row> five = numbered(0, 5000);
    EXPECT_EQ(signalsBetween(five, retitled(five, "2500", "changed")), QStringList{"change 2500-2500 " + title});

    // One new message in a timeline of 10,000: one insert, no other row signal.
    const QList<Row> timeline = numbered(0, 10000);
    EXPECT_EQ(signalsBetween(timeline, numbered(0, 10001)), QStringList{"insert 10000-10000"});

    // One row taken from the middle to the top: one move.
    QList<Row> resorted = timeline;
    resorted.move(7000, 0);
    EXPECT_EQ(signalsBetween(timeline, resorted), QStringList{"move 7000>0"});
}

// Rows of `before` dropped, retitled, shuffled, and new rows added anywhere, a few of each.
QList<Row> edited(const QList<Row>& before, QRandomGenerator& random)
{
    QList<Row> after;
    for (const Row& row : before) {
        // A row is dropped one time in four, and a kept row changes one time in five. Title and
        // count change together, so the splice test can detect a change by the title alone.
        if (random.bounded(4) != 0)
            after.append(random.bounded(5) == 0 ? Row{row.key, row.title + QStringLiteral("!"), 1} : row);
    }
    for (int swaps = int(random.bounded(4)); swaps > 0 && after.size() > 1; --swaps)
        after.move(random.bounded(after.size()), random.bounded(after.size()));
    // Adds up to four rows, whose keys cannot collide with the plain numbers from numbered(). The
    // position may equal the size, which appends and also works on an empty list.
    for (int added = int(random.bounded(5)); added > 0; --added)
        after.insert(random.bounded(after.size() + 1), Row{QStringLiteral("n%1").arg(added), QStringLiteral("n")});
    return after;
}

TEST(KeyedRows, RandomEditsAreDescribedExactlyWithTheFewestMoves)
{
    // The fixed seed repeats the same edits on every run, so a failing round can be found again by
    // its number.
    QRandomGenerator random(22);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        QList<Row> before = numbered(0, int(random.bounded(0, 40)));
        const QList<Row> after = edited(before, random);
        const QStringList lines = signalsBetween(before, after);

        // The moves are the kept rows outside the longest run that keeps its order.
        QStringList kept;
        for (const Row& row : std::as_const(after)) {
            if (keysOf(before).contains(row.key))
                kept.append(row.key);
        }
        // `tails[k]` is the lowest new position that can end an increasing run of k + 1 kept rows,
        // so its size is the length of the longest run. With 0 1 2 3 before and 3 0 1 2 after, the
        // new positions are 1, 2, 3, 0; `tails` grows to 1 2 3 and then becomes 0 2 3. Four kept
        // rows minus three leave one move.
        QList<int> tails;
        for (const Row& row : std::as_const(before)) {
            const int at = int(kept.indexOf(row.key));
            if (at < 0)
                continue;
            const auto place = std::lower_bound(tails.begin(), tails.end(), at);
            if (place == tails.end())
                tails.append(at);
            else
                *place = at;
        }
        qsizetype moves = 0;
        for (const QString& line : lines)
            moves += line.startsWith(u"move") ? 1 : 0;
        EXPECT_EQ(moves, kept.size() - tails.size());
    }
}

// A splice tells the same signals and leaves the same rows as an update with the whole list, whatever
// ends the caller keeps, also when the rows between repeat a key of the ends.
TEST(KeyedRows, ASpliceSignalsAsAnUpdateWithTheWholeList)
{
    QRandomGenerator random(23);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const QList<Row> before = numbered(0, int(random.bounded(0, 40)));
        QList<Row> after = edited(before, random);
        // Ends that keep their keys, possibly shorter than they could be.
        qsizetype head = 0;
        while (head < std::min(before.size(), after.size()) && before[head].key == after[head].key)
            ++head;
        head = random.bounded(head + 1);
        qsizetype tail = 0;
        // Subtracting `head` keeps the ends from overlapping in the shorter list: with three rows
        // before, five after and a head of two, the tail can be one row at most.
        while (tail < std::min(before.size(), after.size()) - head &&
               before[before.size() - 1 - tail].key == after[after.size() - 1 - tail].key)
            ++tail;
        tail = random.bounded(tail + 1);
        QList<Row> middle = after.mid(head, after.size() - head - tail);
        // The repeated key already stands in the head, so this row must be dropped, just as
        // update() drops a later duplicate.
        if (round % 10 == 0 && head > 0)
            middle.insert(0, Row{after[0].key, QStringLiteral("repeated")});
        QList<std::pair<qsizetype, Row>> replaced;
        for (qsizetype i = 0; i < after.size(); ++i) {
            const bool atEnds = i < head || i >= after.size() - tail;
            // Tail rows are matched from the end: with 10 rows before and 12 after, new row 11 is
            // old row 9. Between the ends the value has no meaning, and the test of `atEnds` keeps
            // it from being used as an index.
            const qsizetype shown = i < head ? i : i - after.size() + before.size();
            // About one in eight unchanged end rows is handed over as well. It must cause no
            // signal, since the full update has none for it.
            if (atEnds && (before[shown].title != after[i].title || random.bounded(8) == 0))
                replaced.append({shown, after[i]});
        }

        Model updated;
        updated.set(before);
        RowSignalLog updates(updated, KeyRole);
        // Put together from head, middle and tail instead of passing `after`, so that the repeated
        // row is included when there is one.
        updated.set(after.mid(0, head) + middle + after.mid(after.size() - tail));

        Model spliced;
        const CheckedModel checked(&spliced);
        spliced.set(before);
        RowSignalLog splices(spliced, KeyRole);
        spliced.splice(head, tail, middle, replaced);

        EXPECT_EQ(splices.lines(), updates.lines());
        EXPECT_EQ(splices.replayed(), splices.keys());
        EXPECT_EQ(keysOf(spliced.rows()), keysOf(updated.rows()));
        for (qsizetype i = 0; i < spliced.rows().size() && i < updated.rows().size(); ++i)
            EXPECT_EQ(spliced.rows().at(i).title, updated.rows().at(i).title);
        EXPECT_TRUE(checked.failures().isEmpty()) << checked.failures().join(u'\n').toStdString();
    }
}

} // namespace
