/*
 * Decodes a project's workflow from JSON and turns it into board rows. boardTasks first indexes
 * the details by task id, then walks the nodes once and overlays each with its detail, so the node
 * supplies the defaults and the detail the finer values. It reads only the decoded fields and
 * keeps no state between calls.
 */
#include "NBCore/Models/Workflow.h"

#include "NBCore/JSON/Decoding.h"

#include <QHash>

namespace NBCore {

using Decoding::optional;
using Decoding::required;

namespace {

// Absent and empty candidates are both skipped, and the earliest remaining one wins. The pointers
// are dereferenced unchecked, so a caller with nothing to offer must pass the address of an empty
// optional, not null.
std::optional<QString> firstNonEmpty(std::initializer_list<const std::optional<QString>*> candidates)
{
    for (const std::optional<QString>* candidate : candidates) {
        if (*candidate && !(*candidate)->isEmpty())
            return *candidate;
    }
    return std::nullopt;
}

} // namespace

// The braces fill the members by position; id, name and status share a type, so swapping two of
// them would still compile.
Workflow::Node Workflow::Node::fromJSON(const JSONObject& object)
{
    return {required<QString>(object, u"id"), required<QString>(object, u"name"), required<QString>(object, u"status"),
            optional<QString>(object, u"assignee")};
}

Workflow::Detail Workflow::Detail::fromJSON(const JSONObject& object)
{
    return {required<QString>(object, u"task_id"),        optional<QString>(object, u"project_id"),
            optional<QString>(object, u"result_path"),    optional<JSONArray>(object, u"deliverables"),
            optional<QString>(object, u"status"),         optional<QString>(object, u"assigned_to"),
            optional<QString>(object, u"room_id"),        optional<QString>(object, u"source_room_id"),
            optional<QString>(object, u"summary")};
}

Workflow Workflow::fromJSON(const JSONObject& object)
{
    return {required<QString>(object, u"project_id"),
            required<QString>(object, u"title"),
            required<QString>(object, u"status"),
            optional<QString>(object, u"team_id"),
            optional<QString>(object, u"source_room_id"),
            optional<JSONObject>(object, u"reply_route"),
            optional<QList<Node>>(object, u"nodes"),
            optional<QList<Detail>>(object, u"tasks_detail")};
}

QList<BoardTask> Workflow::boardTasks() const
{
    if (!nodes)
        return {};
    // The first detail of each task that belongs to this project, so that joining stays linear.
    QHash<QString, qsizetype> detailOfTask;
    if (tasks_detail) {
        for (qsizetype index = 0; index < tasks_detail->size(); ++index) {
            const Detail& detail = tasks_detail->at(index);
            const bool ownProject = !detail.project_id || detail.project_id->isEmpty() || *detail.project_id == project_id;
            // With two details for one task at indexes 0 and 3, index 0 stays.
            if (ownProject && !detailOfTask.contains(detail.task_id))
                detailOfTask.insert(detail.task_id, index);
        }
    }
    std::optional<QString> replyRoom;
    if (reply_route) {
        if (auto room = reply_route->string(u"room_id"))
            replyRoom = *room;
    }
    // An absent team becomes an empty string, so node n1 of project p1 then gets the row id
    // /p1/n1.
    const QString team = team_id.value_or(QString());
    // Outputs per matched detail, computed once even when several nodes share a task id.
    QList<std::optional<QList<WorkspaceFile>>> outputsOfDetail(tasks_detail ? tasks_detail->size() : 0);

    QList<BoardTask> rows;
    rows.reserve(nodes->size());
    for (const Node& node : *nodes) {
        const auto found = detailOfTask.constFind(node.id);
        const Detail* detail = found == detailOfTask.cend() ? nullptr : &tasks_detail->at(*found);
        // Gives the room candidates something to point at when the node has no detail.
        const std::optional<QString> none;
        // Positional as well. A detail's status or assignee replaces the node's whenever it is
        // present, even if empty, while the room skips empty values and falls back from detail to
        // workflow to reply route.
        BoardTask row{
            team + u'/' + project_id + u'/' + node.id,
            node.id,
            project_id,
            team_id,
            node.name,
            title,
            detail && detail->status ? *detail->status : node.status,
            detail && detail->assigned_to ? *detail->assigned_to : node.assignee.value_or(unassignedText()),
            firstNonEmpty({detail ? &detail->room_id : &none, detail ? &detail->source_room_id : &none,
                           &source_room_id, &replyRoom}),
            detail ? detail->summary : std::nullopt,
        };
        if (detail) {
            // The reference stays valid because the list got its full size beforehand. An unset
            // entry means not computed yet, which differs from a computed empty list.
            std::optional<QList<WorkspaceFile>>& outputs = outputsOfDetail[*found];
            if (!outputs)
                outputs = detail->outputs(project_id, team_id);
            row.projectFiles = *outputs;
        }
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace NBCore
