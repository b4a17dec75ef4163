/*
 * Presents a run's rows to QML as a flat list model over immutable, shared row data. Reading and
 * diffing both go through value: data calls it for one role, and changedRoles calls it on the old
 * and the new row to find the roles that differ. update hands a complete new list to the keyed
 * diff, so callers build rows afresh instead of editing them in place.
 */
#include "Nembra/ToolStep/StepRows.h"

#include <QVariantMap>

namespace Nembra {

namespace {

StepRows::Tone tone(RunTone tone)
{
    // The cast works by position, so RunTone and StepRows::Tone must list their values in the same
    // order; Pending, for instance, is 3 in both.
    return StepRows::Tone(int(tone));
}

StepRows::Tone subagentTone(const QString& status)
{
    if (status == u"失败")
        return StepRows::Tone::Danger;
    if (status == u"已完成")
        return StepRows::Tone::Success;
    // A status other than the two above, an empty one included, is muted.
    return StepRows::Tone::Muted;
}

} // namespace

StepRows::StepRows(QObject* parent) : KeyedListModel(parent) {}

int StepRows::rowCount(const QModelIndex& parent) const
{
    // A list has no children; rows exist only under the invalid root index.
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

QVariant StepRows::value(const StepRowData& row, const QString& key, int role)
{
    // A subagent header carries a default line and details, and a step row a default group, so
    // roles meant for the other kind yield default values.
    const StepLine& l = row.line;
    switch (Role(role)) {
    case KindRole: return int(row.kind);
    case KeyRole: return key;
    case StateSymbolRole: return l.stateSymbol;
    case StateToneRole: return int(tone(l.stateTone));
    case ThinkingRole: return l.thinking;
    case ExpandableRole: return l.hasDetails;
    case KindSymbolRole: return l.kindSymbol;
    case WandRole: return l.wand;
    case LabelRole: return l.label;
    case TargetRole: return l.target;
    case TooltipRole: return l.tooltip;
    case StatusRole: return l.status;
    case ElapsedRole: return l.elapsed;
    case ElapsedHelpRole: return l.elapsedHelp;
    // The failure text is given out only for an open row; a collapsed failed step yields an empty
    // string.
    case FailureRole: return row.expanded && l.hasDetails ? l.failure : QString();
    case KindNameRole: return l.kindName;
    case StateNameRole: return l.stateName;
    case NestedRole: return row.nested;
    case FirstRole: return row.first;
    case LastRole: return row.last;
    case TintedRole: return row.tinted;
    case ExpandedRole: return row.expanded && l.hasDetails;
    case DetailSummaryRole: return row.details.summary;
    case RawNameRole: return row.details.rawName;
    case FieldsRole: {
        // Only the title and the shown text go to the view; the whole value stays in the row and
        // is read through RunProcess::copyText.
        QVariantList fields;
        for (const StepField& field : row.details.fields)
            fields.append(QVariantMap{{QStringLiteral("title"), field.title}, {QStringLiteral("shown"), field.shown}});
        return fields;
    }
    case NameRole: return row.group.name;
    case TaskRole: return row.group.task;
    case SubagentStatusRole: return row.group.status;
    case SubagentToneRole: return int(subagentTone(row.group.status));
    case AvatarRole: return row.group.avatar;
    case OpenRole: return row.open;
    }
    return {};
}

QVariant StepRows::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StepRow& row = m_rows.rows.at(index.row());
    return value(*row.data, row.key, role);
}

QHash<int, QByteArray> StepRows::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {StateSymbolRole, "stateSymbol"},
            {StateToneRole, "stateTone"},
            {ThinkingRole, "thinking"},
            {ExpandableRole, "expandable"},
            {KindSymbolRole, "kindSymbol"},
            {WandRole, "wand"},
            {LabelRole, "label"},
            {TargetRole, "target"},
            {TooltipRole, "tooltip"},
            {StatusRole, "status"},
            {ElapsedRole, "elapsed"},
            {ElapsedHelpRole, "elapsedHelp"},
            {FailureRole, "failure"},
            {KindNameRole, "kindName"},
            {StateNameRole, "stateName"},
            {NestedRole, "nested"},
            {FirstRole, "first"},
            {LastRole, "last"},
            {TintedRole, "tinted"},
            {ExpandedRole, "expanded"},
            {DetailSummaryRole, "detailSummary"},
            {RawNameRole, "rawName"},
            {FieldsRole, "fields"},
            {NameRole, "name"},
            {TaskRole, "task"},
            {SubagentStatusRole, "subagentStatus"},
            {SubagentToneRole, "subagentTone"},
            {AvatarRole, "avatar"},
            {OpenRole, "open"}};
}

QList<int> StepRow::changedRoles(const StepRow& old, const StepRow& next)
{
    // RunProcess reuses the pointer for an unchanged row, so such rows skip the comparison role by
    // role.
    if (old.data == next.data)
        return {};
    QList<int> roles;
    // The loop relies on Role running without gaps from KindRole to OpenRole; a role added after
    // OpenRole would not be reported as changed.
    for (int role = StepRows::KindRole; role <= StepRows::OpenRole; ++role)
        if (!old.data || !next.data ||
            StepRows::value(*old.data, old.key, role) != StepRows::value(*next.data, next.key, role))
            roles.append(role);
    return roles;
}

void StepRows::update(QList<StepRow> next)
{
    updateRows(m_rows, std::move(next));
}

} // namespace Nembra
