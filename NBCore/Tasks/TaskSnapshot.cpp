/*
 * Decodes the controller's task reply, tells whether it belongs to a given board row, and sorts a
 * task's nodes into dependency layers. The decoders nest: the snapshot reads its detail, and the
 * detail in turn reads its nodes and artifacts. The row check and the layering are separate steps
 * that work on values already decoded and keep no state between calls.
 */
#include "NBCore/Tasks/TaskSnapshot.h"

#include "NBCore/JSON/Decoding.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace NBCore {

using Decoding::optional;
using Decoding::required;

// A detail whose team is "" matches a row without a team, because the row's missing team is
// compared as an empty string.
bool TaskSnapshot::Detail::matches(const BoardTask& row) const
{
    return id == row.taskID && (!team || *team == row.teamID.value_or(QString()))
        && (!projectId || *projectId == row.projectID);
}

// Rounds as in the plain algorithm (a task id stays pending while any remaining node carries it; a round
// places every node with nothing pending and then removes every node carrying a placed task id), but each
// node counts its pending dependencies, so a round costs only the nodes and edges it releases.
QList<QList<TaskNode>> TaskNode::layers(const QList<TaskNode>& nodes)
{
    QHash<QString, QList<qsizetype>> carriers;  // task id -> nodes carrying it, in input order
    for (qsizetype index = 0; index < nodes.size(); ++index)
        carriers[nodes[index].taskId].append(index);

    // How many distinct dependencies of each node are still unplaced. For a, b needing a, and c
    // needing a and b, the counts start at 0, 1, 2; placing a leaves b at 0 and c at 1, so b forms
    // the next layer and c the one after.
    QList<qsizetype> unresolved(nodes.size(), 0);
    QHash<QString, QList<qsizetype>> waiting;  // task id -> nodes that depend on it
    for (qsizetype index = 0; index < nodes.size(); ++index) {
        if (!nodes[index].dependsOn)
            continue;
        // A dependency listed twice adds one to the count and one entry to waiting, so the two
        // stay in step.
        QSet<QString> counted;
        for (const QString& dependency : *nodes[index].dependsOn) {
            // A task id no node carries never holds anything back.
            if (!carriers.contains(dependency) || counted.contains(dependency))
                continue;
            counted.insert(dependency);
            ++unresolved[index];
            waiting[dependency].append(index);
        }
    }

    QList<bool> removed(nodes.size(), false);
    qsizetype remaining = nodes.size();
    QList<qsizetype> ready;
    for (qsizetype index = 0; index < nodes.size(); ++index) {
        if (unresolved[index] == 0)
            ready.append(index);
    }

    QList<QList<TaskNode>> result;
    while (remaining > 0) {
        QList<qsizetype> layer;
        for (qsizetype index : std::as_const(ready)) {
            // A node can become ready in the same round that removed it, when it shares its task
            // id with a placed node, so being in ready is not enough.
            if (!removed[index])
                layer.append(index);
        }
        // Nodes remain but none is free, so each waits on a task id that is itself unplaced: it is
        // in a cycle or behind one. They go out together in input order, and leaving the loop here
        // is what makes it end.
        if (layer.isEmpty()) {
            QList<TaskNode> rest;
            rest.reserve(remaining);
            for (qsizetype index = 0; index < nodes.size(); ++index) {
                if (!removed[index])
                    rest.append(nodes[index]);
            }
            result.append(rest);
            break;
        }
        // After the first round ready is filled in the unspecified order of a QSet; sorting the
        // indices restores input order and keeps the result repeatable.
        std::sort(layer.begin(), layer.end());
        QList<TaskNode> placed;
        placed.reserve(layer.size());
        for (qsizetype index : std::as_const(layer))
            placed.append(nodes[index]);
        result.append(placed);

        // Two nodes of a layer may carry the same task id. Handling that id twice would lower
        // remaining and the dependents' counts twice.
        QSet<QString> placedTasks;
        for (qsizetype index : std::as_const(layer))
            placedTasks.insert(nodes[index].taskId);
        ready.clear();
        for (const QString& task : std::as_const(placedTasks)) {
            for (qsizetype carrier : carriers.value(task)) {
                removed[carrier] = true;
                --remaining;
            }
            for (qsizetype dependent : waiting.value(task)) {
                if (--unresolved[dependent] == 0)
                    ready.append(dependent);
            }
        }
    }
    return result;
}

TaskNode TaskNode::fromJSON(const JSONObject& object)
{
    return {required<QString>(object, u"id"),         required<QString>(object, u"taskId"),
            optional<QString>(object, u"title"),      optional<QString>(object, u"assignedTo"),
            optional<QString>(object, u"status"),     optional<QString>(object, u"spec"),
            optional<QStringList>(object, u"dependsOn")};
}

TaskSnapshot::Detail TaskSnapshot::Detail::fromJSON(const JSONObject& object)
{
    // Filled by position, so the order must follow the field declarations; most neighbours share a
    // type, and a swap would still compile.
    return {required<QString>(object, u"id"),
            optional<QString>(object, u"title"),
            optional<QString>(object, u"team"),
            optional<QString>(object, u"roomId"),
            optional<QString>(object, u"status"),
            optional<QString>(object, u"spec"),
            optional<QString>(object, u"summary"),
            optional<QString>(object, u"assignedTo"),
            optional<QString>(object, u"originEventId"),
            optional<QString>(object, u"resultStatus"),
            optional<QList<TaskNode>>(object, u"nodes"),
            optional<QList<Artifact>>(object, u"artifacts"),
            optional<QString>(object, u"projectId")};
}

TaskSnapshot TaskSnapshot::fromJSON(const JSONObject& object)
{
    return {required<TaskSnapshot::Detail>(object, u"task")};
}

} // namespace NBCore
