#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QList>

#include <optional>

namespace Nembra {

// How far the direct sub-tasks of a task have come.
struct AssignmentProgress {
    // Sub-tasks in stage "已完成".
    int done = 0;
    // The number of sub-tasks, when their list is known to be whole.
    std::optional<int> total;
    // The sub-task that needs looking at now.
    std::optional<WorkItemRecord> current;
    // Every sub-task is done while the task itself still runs.
    bool awaitingReview = false;

    // `children` are the task's direct sub-tasks (same group, parent = the task's key) in record order;
    // `complete` says whether the controller's task list was whole.
    static AssignmentProgress of(const WorkItemRecord& task, const QList<WorkItemRecord>& children, bool complete);
    // The same, finding the children among all records.
    AssignmentProgress(const WorkItemRecord& task, const QList<WorkItemRecord>& records, bool complete);
    AssignmentProgress() = default;
};

} // namespace Nembra
