#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QString>

namespace Nembra {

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

    // Whether the row is the main task of its chain.
    bool main() const;
    // The task above this one: its own parent, else the main task unless it is the main task itself.
    QString parent() const;
    // The main task of the chain, else the parent, else the task itself.
    QString root() const;
    bool workflowNode() const;
    bool projectSummary() const;
    // The controller path of the task: "projects/<project>/tasks/<key>" for a workflow node, else
    // "tasks/<key>"; and its query, "team" when the team is known.
    QStringList path() const;
    QMap<QString, QString> query() const;

    // A room reference without its leading "room:".
    static QString roomID(const QString& reference);

private:
    NBCore::JSONObject m_raw;
};

} // namespace Nembra
