/*
 * Picks a task's sub-tasks out of the records, counts the finished ones, then chooses the one to
 * show as current. The keys of the finished sub-tasks decide which waiting one may start. A
 * finished task keeps its counts but gets no current sub-task.
 */
#include "Nembra/Workbench/AssignmentProgress.h"

#include <QSet>

namespace Nembra {

AssignmentProgress::AssignmentProgress(const WorkItemRecord& task, const QList<WorkItemRecord>& records,
                                       bool complete)
{
    QList<WorkItemRecord> subtasks;
    const QString group = task.group();
    for (const WorkItemRecord& record : records)
        if (record.group() == group && record.parent() == task.key())
            subtasks.append(record);
    QSet<QString> completed;
    for (const WorkItemRecord& subtask : subtasks)
        if (subtask.stage() == u"已完成") {
            ++done;
            completed.insert(subtask.key());
        }
    if (!subtasks.isEmpty() && (complete || task.projectSummary()))
        total = int(subtasks.size());
    const QString status = task.status();
    // Without a total this stays false, so an incomplete listing that happens to show 3 of 3 done
    // does not count as ready.
    awaitingReview = (status == u"in_progress" || status == u"running" || status == u"active") && total &&
                     *total == done;
    if (task.finished())
        return;
    const auto first = [&](const auto& accepts) -> std::optional<WorkItemRecord> {
        for (const WorkItemRecord& subtask : subtasks)
            if (accepts(subtask))
                return subtask;
        return std::nullopt;
    };
    current = first([](const WorkItemRecord& s) {
        const QString stage = s.stage();
        return stage == u"待验收" || stage == u"需修订" || stage == u"受阻";
    });
    if (!current)
        current = first([](const WorkItemRecord& s) { return s.stage() == u"进行中"; });
    // A dependency that is not itself a finished sub-task is missing from `completed` and holds
    // the sub-task back; one with no dependencies passes.
    if (!current)
        current = first([&](const WorkItemRecord& s) {
            if (s.stage() != u"待开始")
                return false;
            for (const QString& dependency : s.dependencies())
                if (!completed.contains(dependency))
                    return false;
            return true;
        });
}

} // namespace Nembra
