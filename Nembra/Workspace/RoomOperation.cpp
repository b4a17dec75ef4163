/*
 * Gives the room operations their request names and titles, and decides whether one may be
 * offered. The decision combines the permission record with the state of the tasks that the room
 * affects, which matter only for deletion.
 */
#include "Nembra/Workspace/RoomOperation.h"

#include <QSet>

namespace Nembra {

QString rawValue(RoomOperation operation)
{
    switch (operation) {
    case RoomOperation::Archive: return QStringLiteral("archive");
    case RoomOperation::Unarchive: return QStringLiteral("unarchive");
    case RoomOperation::Delete: return QStringLiteral("delete");
    }
    return QString();
}

QString title(RoomOperation operation)
{
    switch (operation) {
    case RoomOperation::Archive: return QStringLiteral("归档协作房间");
    case RoomOperation::Unarchive: return QStringLiteral("恢复协作房间");
    case RoomOperation::Delete: return QStringLiteral("永久删除");
    }
    return QString();
}

namespace RoomOperations {

namespace {

bool isJSONBool(const NBCore::JSONObject& object, QStringView key, bool expected)
{
    const NBCore::JSONValue* value = object.find(key);
    return value && value->isBool() && *value->boolean() == expected;
}

bool settled(const WorkItemRecord& record)
{
    return record.projectSummary() || record.terminal();
}

} // namespace

QList<WorkItemRecord> affected(const QString& room, const QList<WorkItemRecord>& records)
{
    // Roots are collected in a first pass because a child may precede its root in the list. The
    // team is part of the key, so root T1 of one team does not draw in children of another team's
    // T1.
    QSet<QString> roots;
    for (const WorkItemRecord& record : records) {
        if (record.room() == room)
            roots.insert(record.team() + u'\n' + record.key());
    }
    QList<WorkItemRecord> result;
    for (const WorkItemRecord& record : records) {
        if (record.room() == room || roots.contains(record.team() + u'\n' + record.root()))
            result.append(record);
    }
    return result;
}

bool allowed(RoomOperation operation, const NBCore::JSONObject& permissions, const QString& room,
             const QList<WorkItemRecord>& records)
{
    // Both fields must be present as real booleans; a missing one refuses. Archiving expects
    // "archived" false, the other two expect true, so a room has to be archived before deletion.
    if (!room.startsWith(u'!') || !isJSONBool(permissions, u"is_task_room", true)
        || !isJSONBool(permissions, u"archived", operation != RoomOperation::Archive))
        return false;
    if (operation != RoomOperation::Delete)
        return permissions.isTrue(u"can_archive");
    if (!permissions.isTrue(u"can_delete"))
        return false;
    const QList<WorkItemRecord> tasks = affected(room, records);
    // One unsettled task blocks deletion, while a room without tasks passes.
    return std::all_of(tasks.cbegin(), tasks.cend(), settled);
}

} // namespace RoomOperations

} // namespace Nembra
