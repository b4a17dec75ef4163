/*
 * Rebuilds the rejected earlier runs of workflow nodes from a task's detail JSON, and later
 * confirms that separately fetched metadata belongs to one of them. The history walk follows
 * "revision_of" links backwards and keeps the submission, review, predecessor and parent it read
 * in private fields. The match then compares a fetched record with those fields, so its strictness
 * depends on what the walk stored. Both read text through one helper that turns a missing or
 * non-text value into an empty string.
 */
#include "NBCore/Tasks/TaskAttempt.h"

namespace NBCore {

namespace {

QString text(const JSONObject& object, QStringView key)
{
    const QString* value = object.stringPtr(key);
    return value ? *value : QString();
}

// A letter or digit, then letters, digits, ".", "_" or "-", all ASCII.
bool safeID(const QString& id)
{
    if (id.isEmpty())
        return false;
    const auto alphanumeric = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    // The first character has the stricter rule: "t-1.2" passes, while ".." and "-a" fail here and
    // "a/b" fails below on its slash.
    if (!alphanumeric(id.front()))
        return false;
    return std::all_of(id.cbegin() + 1, id.cend(),
                       [&](QChar c) { return alphanumeric(c) || c == u'.' || c == u'_' || c == u'-'; });
}

} // namespace

TaskAttempt::TaskAttempt(QString id, QString title, QString assignee, QString status, QString submission, QString review,
                         QString previous, QString parent)
    : id(std::move(id)), title(std::move(title)), assignee(std::move(assignee)), status(std::move(status)),
      m_submission(std::move(submission)), m_review(std::move(review)), m_previous(std::move(previous)),
      m_parent(std::move(parent))
{
}

QList<TaskAttempt> TaskAttempt::history(const JSONObject& root, const QSet<QString>& current)
{
    const JSONValue* tasksValue = root.find(u"tasks");
    const JSONObject* attempts = root.objectPtr(u"task_attempts");
    if (!tasksValue || !tasksValue->arrayPtr() || !attempts)
        return {};
    const JSONArray& tasks = *tasksValue->arrayPtr();
    // Holds the current ids and the id of every listed task, so a chain also ends where it reaches
    // a task the detail still lists. If t3 is current, t3 revises t2 and t2 revises t1, with only
    // t3 listed, the result is t2, then t1.
    QSet<QString> seen = current;
    for (const JSONValue& element : tasks) {
        if (const JSONObject* task = element.objectPtr(); task && task->stringPtr(u"task_id"))
            seen.insert(*task->stringPtr(u"task_id"));
    }
    QList<TaskAttempt> result;
    for (const JSONValue& element : tasks) {
        const JSONObject* task = element.objectPtr();
        const QString* taskID = task ? task->stringPtr(u"task_id") : nullptr;
        if (!taskID || !current.contains(*taskID))
            continue;
        QString link = text(*task, u"revision_of");
        for (;;) {
            const JSONObject* record = attempts->objectPtr(link);
            if (!record || seen.contains(link))
                break;
            // Marked before the checks, so a malformed record is not examined again through
            // another chain.
            seen.insert(link);
            if (!safeID(link) || text(*record, u"task_id") != link || text(*record, u"task_kind") != u"execution")
                break;
            const QString status = text(*record, u"status");
            if (status != u"blocked" && status != u"revision")
                break;
            const QString assignee = text(*record, u"assigned_to");
            const QString submission = text(*record, u"submission_id");
            const QString review = text(*record, u"review_id");
            if (assignee.isEmpty() || submission.isEmpty() || review.isEmpty())
                break;
            const QString* title = record->stringPtr(u"title");
            result.append(TaskAttempt(link, title ? *title : QStringLiteral("历史执行"), assignee, status, submission,
                                      review, text(*record, u"revision_of"), text(*record, u"parent_task_id")));
            link = result.last().m_previous;
        }
    }
    return result;
}

bool TaskAttempt::matches(const JSONObject& record, const BoardTask& task) const
{
    const auto is = [&](QStringView key, const QString& expected) {
        const QString* value = record.stringPtr(key);
        return value && *value == expected;
    };
    if (!is(u"task_id", id) || !is(u"task_kind", QStringLiteral("execution")) || !is(u"main_task_id", task.taskID))
        return false;
    if (!m_parent.isEmpty() && m_parent != task.taskID)
        return false;
    // The record may lack the parent key, but if the key is there it must be text naming the board
    // task.
    if (record.find(u"parent_task_id") && !is(u"parent_task_id", task.taskID))
        return false;
    const QString* team = record.stringPtr(u"team_id");
    // Either both sides have a team or neither does; the first test also guarantees that
    // task.teamID holds a value when it is dereferenced.
    if (bool(team) != bool(task.teamID) || (team && *team != *task.teamID))
        return false;
    // Absent values read as empty here, so a record without "project_id" fits a board task with an
    // empty project, and one without "revision_of" fits the oldest attempt of a chain.
    if (text(record, u"project_id") != task.projectID || text(record, u"revision_of") != m_previous)
        return false;
    if (!is(u"status", status) || !is(u"assigned_to", assignee) || !is(u"submission_id", m_submission))
        return false;
    const JSONObject* review = record.objectPtr(u"review");
    return review && text(*review, u"submission_id") == m_submission && text(*review, u"review_id") == m_review &&
           text(*review, u"verdict") == u"fail";
}

} // namespace NBCore
