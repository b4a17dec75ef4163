/*
 * Serves the rows of two flat Qt models, the map's cards and its node list, by role. In both,
 * data() checks the index, takes the row at that position and returns the field the role stands
 * for, while roleNames() gives the names by which QML reads the same roles. The static
 * changedRoles() functions compare two states of one row and list the roles whose values differ. A
 * new field therefore needs a case in data(), a name and a comparison.
 */
#include "Nembra/DependencyMap/MapCards.h"

#include <QVariantList>

namespace Nembra {

QVariant MapCards::data(const QModelIndex& index, int role) const
{
    // Invalid, out-of-range and child indexes end here, which keeps the row access below within
    // the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Card& card = m_rows.rows[index.row()];
    switch (role) {
    case IdRole: return card.key;
    case RectRole: return card.rect;
    case Qt::DisplayRole:
    case TitleRole: return card.title;
    case SymbolRole: return card.symbol;
    case AccentRole: return card.accent;
    case ToneRole: return card.tone;
    case NameRole: return card.name;
    // A list of one portrait or of none, so a card without a picture yields an empty list instead
    // of an invalid value.
    case PicturesRole: return card.picture ? QVariantList{QVariant::fromValue(*card.picture)} : QVariantList();
    case TagRole: return card.tag;
    case LabelRole: return card.label;
    case SelectedRole: return card.selected;
    default: return {};
    }
}

QHash<int, QByteArray> MapCards::roleNames() const
{
    return {{IdRole, "record"},         {RectRole, "rect"},       {TitleRole, "title"},   {SymbolRole, "symbol"},
            {AccentRole, "accent"}, {ToneRole, "tone"},       {NameRole, "name"},     {PicturesRole, "pictures"},
            {TagRole, "tag"},       {LabelRole, "label"},     {SelectedRole, "selected"}};
}

// The key is not compared, so two cards that differ in nothing else give an empty list.
QList<int> MapCard::changedRoles(const MapCard& old, const MapCard& next)
{
    QList<int> roles;
    const auto differs = [&](auto field, MapCards::Role role) {
        if (old.*field != next.*field)
            roles.append(role);
    };
    using Role = MapCards::Role;
    using Card = MapCard;
    differs(&Card::rect, Role::RectRole);
    differs(&Card::title, Role::TitleRole);
    differs(&Card::symbol, Role::SymbolRole);
    differs(&Card::accent, Role::AccentRole);
    differs(&Card::tone, Role::ToneRole);
    differs(&Card::name, Role::NameRole);
    differs(&Card::picture, Role::PicturesRole);
    differs(&Card::tag, Role::TagRole);
    differs(&Card::label, Role::LabelRole);
    differs(&Card::selected, Role::SelectedRole);
    // data() answers Qt::DisplayRole with the title too, so a new title has to be reported under
    // both roles.
    if (roles.contains(Role::TitleRole))
        roles.append(Qt::DisplayRole);
    return roles;
}

QVariant MapNodeList::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.rows[index.row()];
    switch (role) {
    case IdRole: return row.key;
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case StageRole: return row.stage;
    case SelectedRole: return row.selected;
    default: return {};
    }
}

QHash<int, QByteArray> MapNodeList::roleNames() const
{
    return {{IdRole, "record"}, {TitleRole, "title"}, {StageRole, "stage"}, {SelectedRole, "selected"}};
}

QList<int> MapNodeRow::changedRoles(const MapNodeRow& old, const MapNodeRow& next)
{
    using Role = MapNodeList::Role;
    QList<int> roles;
    // The title again stands behind two roles, as it does for the cards.
    if (old.title != next.title)
        roles << Role::TitleRole << Qt::DisplayRole;
    if (old.stage != next.stage)
        roles << Role::StageRole;
    if (old.selected != next.selected)
        roles << Role::SelectedRole;
    return roles;
}

} // namespace Nembra
