/*
 * Holds the state of one run's block and derives its header terms and step rows from it. update
 * stores new blocks and inputs, present works out the terms, and rebuildRows turns steps and
 * groups into rows for the list model. toggle goes through present as well, while toggleRow
 * changes only the open sets and rebuilds the rows. Those sets and the last reveal answers live
 * here, not in the rows, so they outlast a rebuild until the list is hidden.
 */
#include "Nembra/ToolStep/RunProcess.h"

#include <algorithm>

namespace Nembra {

bool StepFollow::measure(double height, double distanceToBottom, bool following, bool hasSteps)
{
    if (height == m_height && distanceToBottom == m_distance)
        return false;
    // m_distance still holds the previous measurement here, so it must be read before the
    // assignments below. After height 260 and distance 0, a new step giving height 286 and
    // distance 26 returns true; had the reader stood at distance 40 before, the result would be
    // false.
    const bool follow = following && m_distance <= 2 && m_height != height;
    m_height = height;
    m_distance = distanceToBottom;
    return follow && distanceToBottom > 2 && hasSteps;
}

RunProcess::RunProcess(QString key, QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_rows(new StepRows(this))
{
}

double RunProcess::minimumListHeight() const
{
    // Three steps give 78, and from four on the cap of 104 holds.
    return std::min(listCap, rowHeight * double(m_run.steps.size()));
}

void RunProcess::update(const QList<NBCore::JSONObject>& blocks, ProcessInputs in)
{
    // These two choices belong to this object; taking them over first also keeps the comparison
    // below from seeing a difference in them.
    in.liveExpansion = m_in.liveExpansion;
    in.dismissedSearch = m_in.dismissedSearch;
    // Without m_presented, a first update with no blocks and default inputs would return below and
    // never present.
    const bool sameBlocks = m_presented && blocks == m_run.blocks;
    if (sameBlocks && in == m_in)
        return;
    if (!sameBlocks)
        m_run = RunSteps::of(blocks, m_run);
    m_in = std::move(in);
    present();
}

void RunProcess::present()
{
    ProcessTerms next = presentProcess(m_run, m_in);
    // A run that starts or stops running forgets the choice made while it ran.
    if (m_presented && next.running != m_terms.running && m_in.liveExpansion) {
        m_in.liveExpansion.reset();
        // The first terms were computed with the old choice, so they are worked out again with it
        // gone.
        next = presentProcess(m_run, m_in);
    }
    m_presented = true;
    const bool changed = next != m_terms;
    m_terms = std::move(next);
    if (!m_terms.listShown) {
        // A collapsed block drops its list and what was opened in it.
        m_openSteps.clear();
        m_openGroups.clear();
        m_revealed.clear();
        m_follow.reset();
    }
    // Rows are replaced before termsChanged is emitted, so its receivers find a list that matches
    // the new terms.
    rebuildRows();
    if (changed)
        emit termsChanged();
}

void RunProcess::rebuildRows()
{
    QList<StepRow> rows;
    if (m_terms.listShown) {
        QHash<QString, std::shared_ptr<const StepRowData>> old;
        for (const StepRow& row : m_rows->rows())
            old.insert(row.key, row.data);
        QSet<QString> present;
        const QList<ToolActivity>& steps = m_run.steps;
        const QString& search = m_in.search;
        const auto stepRow = [&](const NBCore::SubagentGroup& group, qsizetype index, bool nested) {
            const ToolActivity& step = steps.at(index);
            present.insert(step.id());
            StepRowData data;
            data.index = index;
            data.step = step;
            data.nested = nested;
            data.first = step.id() == steps.first().id();
            data.last = step.id() == steps.last().id();
            data.tinted = step.matches(search);
            data.expanded = m_openSteps.contains(step.id());
            // The index keeps keys apart within a group, and the group id does so when one step
            // stands in two groups.
            const QString key = group.id + u'/' + QString::number(index);
            const auto prior = old.constFind(key);
            const bool sameStep = prior != old.cend() && (*prior)->step && *(*prior)->step == step;
            // An unchanged step reuses its formatted line. Its details are reused only if the old
            // row was expanded, since a closed row holds none.
            data.line = sameStep ? (*prior)->line : presentStep(step);
            if (data.expanded && data.line.hasDetails)
                data.details = sameStep && (*prior)->expanded ? (*prior)->details : detailsOf(step);
            // Handing on the old pointer lets StepRow::changedRoles see at once that nothing
            // differs.
            if (sameStep && (*prior)->nested == data.nested && (*prior)->first == data.first &&
                (*prior)->last == data.last && (*prior)->tinted == data.tinted && (*prior)->expanded == data.expanded)
                rows.append({key, *prior});
            else
                rows.append({key, std::make_shared<const StepRowData>(std::move(data))});
        };
        for (const NBCore::SubagentGroup& group : m_run.groups) {
            if (group.name.isEmpty()) {
                for (const qsizetype index : group.indices)
                    stepRow(group, index, false);
                continue;
            }
            bool reveal = false;
            for (const qsizetype index : group.indices)
                reveal = reveal || steps.at(index).matches(search);
            // A search match opens the subagent when it starts to match; closing it by hand is kept.
            if (reveal && !m_revealed.value(group.id))
                m_openGroups.insert(group.id);
            // Stored even when false, so that a later match counts as new and opens the subagent
            // again.
            m_revealed.insert(group.id, reveal);
            StepRowData header;
            header.kind = StepRowData::Kind::Subagent;
            header.group = group;
            header.open = m_openGroups.contains(group.id);
            rows.append({group.id, std::make_shared<const StepRowData>(std::move(header))});
            if (m_openGroups.contains(group.id))
                for (const qsizetype index : group.indices)
                    stepRow(group, index, true);
        }
        // Steps that left the run forget their state; so do subagents.
        for (auto it = m_openSteps.begin(); it != m_openSteps.end();)
            it = present.contains(*it) ? std::next(it) : m_openSteps.erase(it);
        QSet<QString> groups;
        for (const NBCore::SubagentGroup& group : m_run.groups)
            groups.insert(group.id);
        for (auto it = m_openGroups.begin(); it != m_openGroups.end();)
            it = groups.contains(*it) ? std::next(it) : m_openGroups.erase(it);
    }
    m_rows->update(std::move(rows));
}

void RunProcess::toggle()
{
    const bool shown = m_terms.showing;
    // Collapsing records the search, or a matching query would open the block again in present;
    // expanding clears it.
    m_in.dismissedSearch = shown ? m_in.search : QString();
    if (m_terms.running)
        m_in.liveExpansion = !shown;
    m_in.expanded = !shown;
    present();
    emit expansionRequested(!shown);
}

void RunProcess::stop()
{
    if (m_terms.stopShown)
        emit stopRequested();
}

void RunProcess::toggleRow(int row)
{
    const QList<StepRow>& rows = m_rows->rows();
    if (row < 0 || row >= rows.size())
        return;
    const StepRowData& data = *rows.at(row).data;
    if (data.kind == StepRowData::Kind::Subagent) {
        if (!m_openGroups.remove(data.group.id))
            m_openGroups.insert(data.group.id);
    } else {
        if (!data.line.hasDetails || !data.step)
            return;
        if (!m_openSteps.remove(data.step->id()))
            m_openSteps.insert(data.step->id());
    }
    rebuildRows();
}

QString RunProcess::copyText(int row, int field) const
{
    const QList<StepRow>& rows = m_rows->rows();
    if (row < 0 || row >= rows.size())
        return {};
    const StepDetails& details = rows.at(row).data->details;
    // Closed steps and subagent headers hold no fields, so they give an empty string.
    return field >= 0 && field < details.fields.size() ? details.fields.at(field).whole : QString();
}

int RunProcess::lastStepRow() const
{
    if (m_run.steps.isEmpty())
        return -1;
    const QString& last = m_run.steps.last().id();
    const QList<StepRow>& rows = m_rows->rows();
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        const StepRowData& data = *rows.at(i).data;
        // A closed subagent's header stands in for the last step inside it. With the subagent
        // open, the backward walk meets the step's own row first.
        if (data.kind == StepRowData::Kind::Subagent ? data.group.indices.contains(m_run.steps.size() - 1)
                                                     : data.step && data.step->id() == last)
            return i;
    }
    return -1;
}

bool RunProcess::measured(double contentHeight, double distanceToBottom)
{
    return m_follow.measure(contentHeight, distanceToBottom, m_terms.running, !m_run.steps.isEmpty());
}

} // namespace Nembra
