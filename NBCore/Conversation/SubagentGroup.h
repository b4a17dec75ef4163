#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QList>
#include <QString>

namespace NBCore {

// One entry of a run's step list: a plain step, or a subagent with the steps that concern it (the
// spawn, waits, inputs, resumes and close that name it). Positions in `indices` are positions in the
// list of blocks given to `rows`.
struct SubagentGroup {
    // "step-" and the position for a plain step; "child-" and the subagent's key for a subagent.
    QString id;
    // Ascending, each at most once.
    QList<qsizetype> indices = {};
    // Empty for a plain step; the subagent's display name otherwise.
    QString name = {};
    QString task = {};
    // The subagent's status word; empty for a plain step.
    QString status = {};
    // 1 to 6 for a subagent, the robot picture; 0 for a plain step.
    int avatar = 0;

    bool operator==(const SubagentGroup&) const = default;

    // The entries of a run's steps (its raw blocks), in display order: every position is listed at least
    // once, a subagent at the position of its first step.
    static QList<SubagentGroup> rows(const QList<JSONObject>& steps);
    // "6 步 · 5 次工具 · 2 个子智能体", with the working subagents counted while the run is live.
    static QString counts(const QList<SubagentGroup>& groups, qsizetype steps, qsizetype tools, bool live);
};

// The entries of a run's steps as they arrive: a live run's new step is grouped on its own, without
// grouping the run again. `rows()` equals `SubagentGroup::rows` of the steps added so far.
class SubagentGroups {
public:
    // Adds the step at position `size()`.
    void add(const JSONObject& step);
    qsizetype size() const { return m_size; }
    const QList<SubagentGroup>& rows() const { return m_rows; }

private:
    QList<SubagentGroup> m_rows;
    QHash<QString, qsizetype> m_keys;
    QHash<QString, int> m_avatars;
    qsizetype m_size = 0;
};

} // namespace NBCore
