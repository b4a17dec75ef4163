#pragma once

#include "NBCore/Files/ChatAttachment.h"
#include "NBCore/Models/BoardTask.h"
#include "NBCore/Tasks/TaskIndex.h"

#include <QList>
#include <QString>

#include <optional>

namespace NBCore {

// The board row a task delivery belongs to and, for a file that an execution step produced, that
// step's node.
struct DeliveryTarget {
    BoardTask task;
    std::optional<QString> node;

    bool operator==(const DeliveryTarget&) const = default;
};

// Resolves the delivery in `room` against the controller's task records and the board rows; nothing
// unless exactly one record and exactly one row match.
std::optional<DeliveryTarget> resolveDelivery(const TaskDelivery& delivery, const QString& room,
                                              const QList<TaskRecord>& index, const QList<BoardTask>& tasks);

} // namespace NBCore
