#pragma once

#include "NBCore/Conversation/SubagentGroup.h"
#include "Nembra/ToolStep/StepTerms.h"
#include "Nembra/Workspace/KeyedListModel.h"


#include <memory>

namespace Nembra {

// One row of a run's step list: a step, or the header of a subagent whose steps follow it while open.
struct StepRowData {
    enum class Kind { Step, Subagent };
    Kind kind = Kind::Step;

    // A step: its position in the run, its line, and the details while it is open.
    qsizetype index = -1;
    std::optional<ToolActivity> step;
    StepLine line;
    StepDetails details;
    bool nested = false;
    bool first = false;
    bool last = false;
    bool tinted = false;
    bool expanded = false;

    // A subagent header.
    NBCore::SubagentGroup group = {QString()};
    bool open = false;
};

struct StepRow {
    // A step's entry id, "/" and its position (a step may stand under two subagents); a header's group id.
    QString key;
    std::shared_ptr<const StepRowData> data;

    static QList<int> changedRoles(const StepRow& old, const StepRow& next);
};

// The rows of one run's step list, updated by the shared keyed diff: a new step is one insertion, a changed
// status one `dataChanged` naming the roles that differ.
class StepRows : public KeyedListModel {
    Q_OBJECT

public:
    enum class Kind { Step, Subagent };
    Q_ENUM(Kind)
    enum class Tone { Primary, Muted, Running, Pending, Danger, Success };
    Q_ENUM(Tone)

    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        StateSymbolRole,
        StateToneRole,
        ThinkingRole,
        ExpandableRole,
        KindSymbolRole,
        WandRole,
        LabelRole,
        TargetRole,
        TooltipRole,
        StatusRole,
        ElapsedRole,
        ElapsedHelpRole,
        FailureRole,
        KindNameRole,
        StateNameRole,
        NestedRole,
        FirstRole,
        LastRole,
        TintedRole,
        ExpandedRole,
        DetailSummaryRole,
        RawNameRole,
        FieldsRole,
        NameRole,
        TaskRole,
        SubagentStatusRole,
        SubagentToneRole,
        AvatarRole,
        OpenRole,
    };

    explicit StepRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<StepRow>& rows() const { return m_rows.rows; }
    void update(QList<StepRow> next);

    static QVariant value(const StepRowData& row, const QString& key, int role);

private:
    KeyedRows<StepRow> m_rows;
};

} // namespace Nembra
