/*
 * Turns a run's blocks and the caller's inputs into the texts and flags its header shows.
 * RunSteps::of parses the blocks into steps, carries over what it can from the previous RunSteps,
 * and counts calls, failures and waiting steps over the result. presentProcess combines those
 * counts with ProcessInputs and keeps no state of its own between calls. anyMatch ties the two to
 * the search: a matching step opens the block.
 */
#include "Nembra/ToolStep/ProcessTerms.h"

namespace Nembra {

RunSteps RunSteps::of(const QList<NBCore::JSONObject>& blocks, const RunSteps& previous)
{
    RunSteps run;
    run.blocks = blocks;
    const qsizetype kept = previous.blocks.size();
    qsizetype same = 0;
    while (same < std::min(kept, blocks.size()) && previous.blocks.at(same) == blocks.at(same))
        ++same;
    run.steps = previous.steps.first(same);
    run.steps.reserve(blocks.size());
    for (qsizetype i = same; i < blocks.size(); ++i) {
        // A block past the first difference can still equal the old one at the same position. When
        // only index 2 of 5 blocks changed, indices 3 and 4 keep their steps. Position matters
        // because a ToolActivity is built with its index.
        if (i < kept && previous.blocks.at(i) == blocks.at(i))
            run.steps.append(previous.steps.at(i));
        else
            run.steps.append(ToolActivity(blocks.at(i), i));
    }
    if (same == kept && kept == blocks.size()) {
        run.grouped = previous.grouped;
        run.beforeLast = previous.beforeLast;
    } else {
        // Blocks are grouped one after another, so the work resumes from a saved prefix that still
        // holds. With 5 old blocks, a sixth gives same = 5 and goes on from grouped; a changed
        // fifth gives same = 4 and goes on from beforeLast; an earlier change starts from an empty
        // grouping.
        NBCore::SubagentGroups grouping = same == kept ? previous.grouped
            : same == kept - 1                        ? previous.beforeLast
                                                      : NBCore::SubagentGroups();
        for (qsizetype i = grouping.size(); i < blocks.size(); ++i) {
            if (i == blocks.size() - 1)
                run.beforeLast = grouping;
            grouping.add(blocks.at(i));
        }
        run.grouped = std::move(grouping);
    }
    run.groups = run.grouped.rows();
    for (qsizetype i = 0; i < run.steps.size(); ++i) {
        const ToolActivity& step = run.steps.at(i);
        run.tools += step.call() ? 1 : 0;
        run.failures += step.failed() ? 1 : 0;
        if (step.waiting())
            run.lastWaiting = i;
        run.anyRunning = run.anyRunning || step.running();
        run.anyUnconfirmed = run.anyUnconfirmed || step.status() == u"结果未确认";
    }
    return run;
}

bool RunSteps::anyMatch(const QString& query) const
{
    if (query.isEmpty())
        return false;
    for (const ToolActivity& step : steps)
        if (step.matches(query))
            return true;
    return false;
}

ProcessTerms presentProcess(const RunSteps& run, const ProcessInputs& in)
{
    ProcessTerms t;
    const auto phaseIs = [&](RunPhase phase) { return in.phase && *in.phase == phase; };
    // A known phase decides alone; live, streaming and running steps count only without one.
    t.running = in.phase ? (phaseIs(RunPhase::Running) || phaseIs(RunPhase::Stopping))
                         : (in.live || in.streaming || run.anyRunning);
    const bool base = t.running ? in.liveExpansion.value_or(true) : in.expanded;
    // A matching search opens the block until it is collapsed under that same search; a different
    // matching query opens it again.
    t.showing = base || (!in.search.isEmpty() && in.search != in.dismissedSearch && run.anyMatch(in.search));
    t.listShown = t.showing && !run.steps.isEmpty();

    t.liveHeader = (in.live && !(in.phase && ended(*in.phase))) || phaseIs(RunPhase::Stopping) ||
                   (phaseIs(RunPhase::Running) && run.anyRunning);
    t.stateText = phaseIs(RunPhase::Stopping) ? QStringLiteral("停止中") : QStringLiteral("执行中");
    t.stopShown = t.liveHeader && in.stop && !phaseIs(RunPhase::Stopping);
    t.counts = NBCore::SubagentGroup::counts(run.groups, run.steps.size(), run.tools, t.running);
    t.failures = run.failures;
    t.failureText = run.failures > 0 ? QStringLiteral("%1 次异常").arg(run.failures) : QString();

    if (in.phase && *in.phase != RunPhase::Running) {
        switch (*in.phase) {
        case RunPhase::Stopping: t.status = QStringLiteral("停止中"); break;
        case RunPhase::Stopped: t.status = QStringLiteral("已停止"); break;
        case RunPhase::Failed: t.status = QStringLiteral("执行失败"); break;
        case RunPhase::Unavailable: t.status = QStringLiteral("运行不可用"); break;
        // A completed run has no status text, and Running is already kept out by the condition
        // above.
        case RunPhase::Completed:
        case RunPhase::Running: break;
        }
    } else if (run.lastWaiting) {
        t.status = run.steps.at(*run.lastWaiting).status();
    } else if (run.anyRunning || phaseIs(RunPhase::Running)) {
        t.status = QStringLiteral("进行中");
    } else if (run.anyUnconfirmed) {
        t.status = QStringLiteral("结果未确认");
    }
    t.statusTone = phaseIs(RunPhase::Failed) ? RunTone::Danger : run.lastWaiting ? RunTone::Pending : RunTone::Muted;
    t.check = phaseIs(RunPhase::Completed) && run.failures == 0;
    t.tooltip = t.showing ? QStringLiteral("收起执行过程") : QStringLiteral("展开执行过程");
    t.expansion = t.showing ? QStringLiteral("已展开") : QStringLiteral("已收起");
    return t;
}

} // namespace Nembra
