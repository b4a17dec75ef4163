/*
 * Serves the gauge panel's rows to its views as a flat list model. update() passes a new list to
 * the keyed base class together with the stored rows, and data() answers each role from those
 * rows. changedRoles() names the roles in which two versions of a row differ.
 */
#include "Nembra/ContextMeter/ContextRows.h"

#include <QMetaEnum>

namespace Nembra {

int ContextRows::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children. Without the 0, a view asking for the children of a row would be
    // told that the whole list lies beneath it.
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

QVariant ContextRows::data(const QModelIndex& index, int role) const
{
    // Refuses an invalid index, one from another model and a row past the end, which keeps at()
    // below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.rows.at(index.row());
    switch (role) {
    case AgentRole: return row.key;
    case NameRole: return row.name;
    case PicturesRole: return portraitValues(row.pictures);
    case FractionRole: return row.fraction;
    case BandRole: return row.band;
    case SummaryRole: return row.summary;
    case StatusRole: return row.status;
    // By name, so that the views compare texts and need no registered type.
    case ToneRole: return QString::fromLatin1(QMetaEnum::fromType<Tone>().valueToKey(int(row.tone)));
    // The enumerator's own name is the value, for example "Wand", so renaming one changes what the
    // views receive.
    case ActionRole: return QString::fromLatin1(QMetaEnum::fromType<Action>().valueToKey(int(row.action)));
    case ActionTextRole: return row.actionText;
    case TooltipRole: return row.tooltip;
    case AccessibleNameRole: return row.accessibleName;
    }
    return {};
}

QHash<int, QByteArray> ContextRows::roleNames() const
{
    return {
        {AgentRole, "agent"},
        {NameRole, "name"},
        {PicturesRole, "pictures"},
        {FractionRole, "fraction"},
        {BandRole, "band"},
        {SummaryRole, "summary"},
        {StatusRole, "status"},
        {ToneRole, "tone"},
        {ActionRole, "action"},
        {ActionTextRole, "actionText"},
        {TooltipRole, "tooltip"},
        {AccessibleNameRole, "accessibleName"},
    };
}

QList<int> ContextRows::Row::changedRoles(const Row& old, const Row& next)
{
    QList<int> roles;
    // The member pointer lets one lambda compare fields of different types. A field added to Row
    // needs its own call below, or its changes go unreported. The key is not compared.
    const auto differs = [&](auto field, Role role) {
        if (old.*field != next.*field)
            roles.append(role);
    };
    differs(&Row::name, NameRole);
    differs(&Row::pictures, PicturesRole);
    differs(&Row::fraction, FractionRole);
    differs(&Row::band, BandRole);
    differs(&Row::summary, SummaryRole);
    differs(&Row::status, StatusRole);
    differs(&Row::tone, ToneRole);
    differs(&Row::action, ActionRole);
    differs(&Row::actionText, ActionTextRole);
    differs(&Row::tooltip, TooltipRole);
    differs(&Row::accessibleName, AccessibleNameRole);
    return roles;
}

void ContextRows::update(QList<Row> rows)
{
    updateRows(m_rows, std::move(rows));
}

} // namespace Nembra
