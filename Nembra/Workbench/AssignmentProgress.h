#pragma once

#include "Nembra/Workbench/WorkItemRecord.h"

#include <QList>

#include <optional>

namespace Nembra {

// How far a task's sub-tasks have come: those done, their number when it is known, the one under way, and
// whether the task only waits for its owner's acceptance.
struct AssignmentProgress {
    int done = 0;
    std::optional<int> total;
    std::optional<WorkItemRecord> current;
    bool awaitingReview = false;

    // `complete` is the task listing's complete flag: without it the number of sub-tasks is known only
    // for a project summary.
    AssignmentProgress(const WorkItemRecord& task, const QList<WorkItemRecord>& records, bool complete);
};

} // namespace Nembra
