#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/BoardTask.h"

#include <QList>
#include <QSet>
#include <QString>

namespace NBCore {

// An earlier execution of a workflow node that a review blocked or sent back, which a later execution
// replaced ("revision_of").
class TaskAttempt {
public:
    // The attempt's task id, its key in the detail's "task_attempts".
    QString id;
    QString title;
    QString assignee;
    // "blocked" or "revision".
    QString status;

    // For each task of the detail's "tasks" whose id is in `current`, in that order, its rejected
    // attempts from the latest backwards. A chain ends at a malformed attempt and at an id seen before,
    // so every attempt is listed once and cycles end.
    static QList<TaskAttempt> history(const JSONObject& root, const QSet<QString>& current);
    // Whether a fetched metadata record is this attempt's, within the board task `task`.
    bool matches(const JSONObject& record, const BoardTask& task) const;

private:
    TaskAttempt(QString id, QString title, QString assignee, QString status, QString submission, QString review,
                QString previous, QString parent);

    QString m_submission;
    QString m_review;
    QString m_previous;
    QString m_parent;
};

} // namespace NBCore
