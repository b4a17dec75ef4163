#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Nembra {

struct WorkFile;

// The work area's view of one task row of the controller (or one derived from a project workflow).
// Every member is computed from the row when read; a missing or mistyped key reads as empty.
class WorkItemRecord {
public:
    explicit WorkItemRecord(NBCore::JSONObject raw = {}) : m_raw(std::move(raw)) {}

    const NBCore::JSONObject& raw() const { return m_raw; }
    // The task's key within its team and project.
    QString key() const;
    QString team() const;
    QString project() const;
    // Team, "/", project; the "/" is always there.
    QString group() const;
    // Group, "/", key: the identity of the record in lists and selections.
    QString id() const;
    // The title, else the key.
    QString title() const;
    QString room() const;
    QString sourceRoom() const;
    QString owner() const;
    QString status() const;
    // The Chinese stage word of the status.
    QString stage() const;
    // Completed, cancelled or failed.
    bool finished() const;
    QString projectName() const;
    // The Matrix rooms the task belongs to.
    QSet<QString> taskRooms() const;
    // Whether the board search `query` finds the record; an empty query finds every record.
    bool matches(const QString& query) const;
    // The keys of the tasks this one waits for.
    QStringList dependencies() const;
    // The result file and the distinct deliverables of a workflow node; none for other records.
    QList<WorkFile> projectFiles() const;
    // The task's path below the controller's api/v1, and the path of its traces.
    QStringList path() const;
    QStringList tracePath() const;
    // The query sent with requests on `path` and `tracePath`: the team when it is known.
    QMap<QString, QString> query() const;
    // Whether `other` belongs to the same project, or outside a project to the same root task.
    bool related(const WorkItemRecord& other) const;
    // The stored end time of the task from its loaded detail and meta objects; may be empty.
    QString endTime(const NBCore::JSONObject& detail, const NBCore::JSONObject& meta) const;

    // Settled for good: completed, sent back, blocked or cancelled.
    bool terminal() const;
    // Still open to cancellation.
    bool cancellable() const;
    // Whether a user at `level` with these team rows may cancel the task, as long as `detail` (the task's
    // last loaded detail) still describes it in the same state.
    bool canCancel(const NBCore::JSONObject& detail, std::optional<int> level, const QList<NBCore::JSONObject>& teams) const;
    // The body of the cancel request; a workflow node passes on its meta's submission.
    NBCore::JSONObject cancellationBody(const QString& reason, const NBCore::JSONObject& meta) const;

    // Whether the row is the main task of its chain.
    bool main() const;
    // The task above this one: its own parent, else the main task unless it is the main task itself.
    QString parent() const;
    // The main task of the chain, else the parent, else the task itself.
    QString root() const;
    bool workflowNode() const;
    bool projectSummary() const;

    // A room reference without its leading "room:".
    static QString roomID(const QString& reference);
    // The elapsed time from `start` to `end` in hours, minutes and seconds; none when either is no
    // date-time or the end comes first.
    static std::optional<QString> duration(const QString& start, const QString& end);

private:
    NBCore::JSONObject m_raw;
};

} // namespace Nembra
