#pragma once

#include "Nembra/Dashboard/WorkItemRecord.h"

#include <QList>
#include <QString>

namespace Nembra {

// The changes of a task room through the controller; the raw value is the request's last path segment.
enum class RoomOperation { Archive, Unarchive, Delete };

QString rawValue(RoomOperation operation);
// The title of the operation's confirmation.
QString title(RoomOperation operation);

namespace RoomOperations {

// The records of a room's tasks, with the records of the same team whose root task is one of them.
QList<WorkItemRecord> affected(const QString& room, const QList<WorkItemRecord>& records);
// Whether the controller's permission record of the room allows the operation.
bool allowed(RoomOperation operation, const NBCore::JSONObject& permissions, const QString& room,
             const QList<WorkItemRecord>& records);

} // namespace RoomOperations

} // namespace Nembra
