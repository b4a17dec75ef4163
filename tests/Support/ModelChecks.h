/*
 * Watches a list model in two separate ways while a test changes it. One class lets Qt's tester
 * run on the model's signals and diverts its warnings from the process-wide message handler into a
 * list. The other turns the signals into text lines and applies them to its own key list, so a
 * test can compare that list with the keys read afresh from the model. Both attach in their
 * constructors, so earlier changes go unseen.
 */
#pragma once

// Checks of list models: Qt's model tester with its findings collected, and a log of the row signals
// that also replays them on a plain copy of the keys, which must end equal to the model's.
#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QStringList>

#include <memory>

namespace NBTest {

// Runs QAbstractItemModelTester over a model and keeps what it found wrong.
class CheckedModel {
public:
    // The message handler and the static pointer belong to the whole process, so only one instance
    // may be alive at a time.
    explicit CheckedModel(QAbstractItemModel* model)
    {
        // Set before the tester is built, because its constructor already runs checks whose
        // warnings must land in this object.
        active() = this;
        previous() = qInstallMessageHandler(&CheckedModel::collect);
        m_tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~CheckedModel()
    {
        // The tester goes first, so it can't report once the old handler is back.
        m_tester.reset();
        qInstallMessageHandler(previous());
        active() = nullptr;
    }
    CheckedModel(const CheckedModel&) = delete;
    CheckedModel& operator=(const CheckedModel&) = delete;

    const QStringList& failures() const { return m_failures; }

private:
    static CheckedModel*& active()
    {
        static CheckedModel* checked = nullptr;
        return checked;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Other messages go on to the earlier handler, so ordinary warnings still show.
        if (active() && type == QtWarningMsg && QByteArrayView(context.category) == "qt.modeltest")
            active()->m_failures.append(message);
        else if (previous())
            previous()(type, context, message);
    }

    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QStringList m_failures;
};

// The row signals of a list model as lines ("insert 0-49", "remove 3-3", "move 5>0", "change 2-2 3,4"),
// replayed on a copy of the rows' keys read through `keyRole`.
class RowSignalLog {
public:
    RowSignalLog(QAbstractItemModel& model, int keyRole) : m_model(model), m_keyRole(keyRole)
    {
        m_keys = keys();
        // Keys are read after the insertion, in ascending order, so each lands at its final index:
        // rows 2-3 put into a,b,c give a,b,x,y,c.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context, [this](const QModelIndex&, int first, int last) {
            for (int i = first; i <= last; ++i)
                m_keys.insert(i, key(i));
            m_lines.append(QStringLiteral("insert %1-%2").arg(first).arg(last));
        });
        // Logged before the model drops the rows, so until the removal ends the copy is shorter
        // than the model.
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             m_keys.remove(first, last - first + 1);
                             m_lines.append(QStringLiteral("remove %1-%2").arg(first).arg(last));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int destination) {
                             // Qt gives the destination as the row to insert before, counted
                             // before the move, while QList::move takes the final index. Moving
                             // row 0 to 3 in a,b,c,d becomes move(0, 2) and gives b,c,a,d. One key
                             // is moved, so the replay holds for moves of a single row.
                             m_keys.move(first, destination > first ? destination - 1 : destination);
                             m_lines.append(QStringLiteral("move %1>%2").arg(first).arg(destination));
                         });
        // Leaves the copied keys alone. An empty role list, Qt's sign for all roles, logs nothing
        // after the rows.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             QStringList names;
                             for (int role : roles)
                                 names.append(QString::number(role));
                             m_lines.append(QStringLiteral("change %1-%2 %3").arg(from.row()).arg(to.row()).arg(names.join(u',')));
                         });
        // Rereads the model, so after a reset the two key lists agree whatever came before.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] {
            m_keys = keys();
            m_lines.append(QStringLiteral("reset"));
        });
    }

    QStringList keys() const
    {
        QStringList all;
        for (int i = 0; i < m_model.rowCount(); ++i)
            all.append(key(i));
        return all;
    }
    // The keys as the signals alone describe them.
    const QStringList& replayed() const { return m_keys; }
    const QStringList& lines() const { return m_lines; }
    // Matches by prefix: "insert" counts all insertions, and "insert 0-4" also counts "insert
    // 0-49".
    qsizetype count(QStringView kind) const
    {
        qsizetype n = 0;
        for (const QString& line : m_lines)
            n += line.startsWith(kind) ? 1 : 0;
        return n;
    }
    // Keeps the copied keys, so the replay carries on across a clear.
    void clear() { m_lines.clear(); }

private:
    QString key(int row) const { return m_model.data(m_model.index(row, 0), m_keyRole).toString(); }

    QAbstractItemModel& m_model;
    const int m_keyRole;
    // Receiver of the connections: its destruction cuts them, so the model may outlive the log.
    QObject m_context;
    QStringList m_keys;
    QStringList m_lines;
};

} // namespace NBTest
