/*
 * Sums up a task's direct sub-tasks: how many are done, how many there are, and which one to look
 * at now. The constructor picks the children out of all records and leaves the rest to of(), which
 * reads each stage once and then searches in order of urgency.
 */
#include "Nembra/Dashboard/AssignmentProgress.h"

namespace Nembra {

AssignmentProgress AssignmentProgress::of(const WorkItemRecord& task, const QList<WorkItemRecord>& children, bool complete)
{
    AssignmentProgress progress;
    // Each child's stage word, read once.
    QStringList stages;
    stages.reserve(children.size());
    // Must be filled before the searches below, since a child may depend on a sibling that comes
    // later in the list.
    QSet<QString> completed;
    for (const WorkItemRecord& child : children) {
        stages.append(child.stage());
        if (stages.last() == u"已完成") {
            ++progress.done;
            completed.insert(child.key());
        }
    }
    // Without a total, `done` is still counted but awaitingReview stays false. A task without
    // children gets no total, so 0 of 0 never counts as finished.
    if (!children.isEmpty() && (complete || task.projectSummary()))
        progress.total = int(children.size());
    static const QSet<QString> running{QStringLiteral("in_progress"), QStringLiteral("running"), QStringLiteral("active")};
    progress.awaitingReview = running.contains(task.status()) && progress.total && *progress.total == progress.done;
    if (task.finished())
        return progress;
    // Returns the first match in record order; stages[i] belongs to children[i].
    const auto first = [&](const auto& test) -> std::optional<WorkItemRecord> {
        for (int i = 0; i < children.size(); ++i) {
            if (test(children[i], stages[i]))
                return children[i];
        }
        return std::nullopt;
    };
    progress.current = first([](const WorkItemRecord&, const QString& stage) {
        return stage == u"待验收" || stage == u"需修订" || stage == u"受阻";
    });
    if (!progress.current)
        progress.current = first([](const WorkItemRecord&, const QString& stage) { return stage == u"进行中"; });
    if (!progress.current)
        progress.current = first([&](const WorkItemRecord& child, const QString& stage) {
            // A waiting child qualifies once its dependencies are all done siblings; an empty list
            // passes. With A done, B needing A is chosen, while C needing B is not. A key outside
            // these children counts as unmet.
            const QStringList dependencies = child.dependencies();
            return stage == u"待开始"
                && std::all_of(dependencies.cbegin(), dependencies.cend(),
                               [&](const QString& key) { return completed.contains(key); });
        });
    return progress;
}

AssignmentProgress::AssignmentProgress(const WorkItemRecord& task, const QList<WorkItemRecord>& records, bool complete)
{
    const QString group = task.group();
    const QString key = task.key();
    QList<WorkItemRecord> children;
    for (const WorkItemRecord& record : records) {
        if (record.parent() == key && record.group() == group)
            children.append(record);
    }
    *this = of(task, children, complete);
}

} // namespace Nembra
