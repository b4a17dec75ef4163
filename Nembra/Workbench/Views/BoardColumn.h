/*
 * Declares the list model behind one board column, which QML can read but not create. The stage is
 * fixed at construction, and the title and colour follow from it, so those properties are constant
 * and the count is what notifies. The cards change through update(), and data(), rowOf() and
 * count() read the same rows.
 */
#pragma once

#include "Nembra/Workbench/BoardStage.h"
#include "Nembra/Workspace/KeyedListModel.h"

#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The cards of one stage column, updated by a keyed diff on the record id.
class BoardColumn : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the board")
    Q_PROPERTY(int stage READ stageIndex CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString color READ color CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    // The numbers start above Qt's own roles. A new role needs a case in data(), a name in
    // roleNames() and, if its value can change, a line in changedRoles().
    enum Role {
        RecordRole = Qt::UserRole + 1,
        TitleRole,
        SummaryRole,
        ProgressShownRole,
        ProgressTextRole,
        ProgressValueRole,
        AwaitingReviewRole,
        KeyLineRole,
        OwnerLineRole,
        AgeRole,
    };
    Q_ENUM(Role)

    // What a card shows; `key` is the record id.
    struct Card {
        QString key;
        QString title;
        bool summary = false;
        bool progressShown = false;
        QString progressText;
        // The done share of the sub-tasks as a fraction, such as 0.75 for 3 of 4; it stays 0 while
        // progressShown is false.
        double progressValue = 0;
        bool awaitingReview = false;
        QString keyLine;
        QString ownerLine;
        QString age;
        bool operator==(const Card&) const = default;

        static QList<int> changedRoles(const Card& old, const Card& next);
    };

    explicit BoardColumn(BoardStage stage, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    BoardStage stage() const { return m_stage; }
    int stageIndex() const { return int(m_stage); }
    QString title() const { return rawValue(m_stage); }
    QString color() const;
    int count() const { return int(m_rows.rows.size()); }
    QString emptyText() const { return QStringLiteral("暂无任务"); }
    const QList<Card>& cards() const { return m_rows.rows; }
    // The row of the record, or -1.
    Q_INVOKABLE int rowOf(const QString& id) const;

    void update(QList<Card> cards);

signals:
    void countChanged();

private:
    BoardStage m_stage;
    KeyedRows<Card> m_rows;
};

} // namespace Nembra
