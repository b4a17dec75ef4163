/*
 * Serves one stage's cards to QML views as a flat list, one role per card field. A new list of
 * cards enters through update(), which hands it to the keyed diff. data() then answers from the
 * stored rows, and changedRoles() tells which roles differ between two versions of a card.
 */
#include "Nembra/Workbench/Views/BoardColumn.h"

namespace Nembra {

BoardColumn::BoardColumn(BoardStage stage, QObject* parent) : KeyedListModel(parent), m_stage(stage) {}

int BoardColumn::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a view is asking for the children of a card; a flat list has none.
    return parent.isValid() ? 0 : count();
}

QVariant BoardColumn::data(const QModelIndex& index, int role) const
{
    // Rejects an invalid or out-of-range index, or one with a parent, before its row is used to
    // read the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Card& card = m_rows.rows[index.row()];
    switch (role) {
    case RecordRole: return card.key;
    case Qt::DisplayRole:
    case TitleRole: return card.title;
    case SummaryRole: return card.summary;
    case ProgressShownRole: return card.progressShown;
    case ProgressTextRole: return card.progressText;
    case ProgressValueRole: return card.progressValue;
    case AwaitingReviewRole: return card.awaitingReview;
    case KeyLineRole: return card.keyLine;
    case OwnerLineRole: return card.ownerLine;
    case AgeRole: return card.age;
    default: return {};
    }
}

QHash<int, QByteArray> BoardColumn::roleNames() const
{
    return {{RecordRole, "record"},           {TitleRole, "title"},
            {SummaryRole, "summary"},         {ProgressShownRole, "progressShown"},
            {ProgressTextRole, "progressText"}, {ProgressValueRole, "progressValue"},
            {AwaitingReviewRole, "awaitingReview"}, {KeyLineRole, "keyLine"},
            {OwnerLineRole, "ownerLine"},     {AgeRole, "age"}};
}

QString BoardColumn::color() const
{
    return colorText(m_stage);
}

int BoardColumn::rowOf(const QString& id) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_rows.rows[i].key == id)
            return i;
    }
    return -1;
}

// Both cards stand for the same record, so the key is not compared. A field missing here could
// change without its role being named.
QList<int> BoardColumn::Card::changedRoles(const Card& old, const Card& next)
{
    QList<int> roles;
    const auto differs = [&](auto field, Role role) {
        if (old.*field != next.*field)
            roles.append(role);
    };
    differs(&Card::title, TitleRole);
    differs(&Card::summary, SummaryRole);
    differs(&Card::progressShown, ProgressShownRole);
    differs(&Card::progressText, ProgressTextRole);
    differs(&Card::progressValue, ProgressValueRole);
    differs(&Card::awaitingReview, AwaitingReviewRole);
    differs(&Card::keyLine, KeyLineRole);
    differs(&Card::ownerLine, OwnerLineRole);
    differs(&Card::age, AgeRole);
    // data() answers DisplayRole with the title too, so both roles change together.
    if (roles.contains(TitleRole))
        roles.append(Qt::DisplayRole);
    return roles;
}

void BoardColumn::update(QList<Card> cards)
{
    // The size is taken before the diff, so cards that merely change or move do not emit
    // countChanged.
    const int before = count();
    updateRows(m_rows, std::move(cards));
    if (count() != before)
        emit countChanged();
}

} // namespace Nembra
