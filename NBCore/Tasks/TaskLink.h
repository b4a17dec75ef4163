#pragma once

#include "NBCore/Models/BoardTask.h"

#include <QList>

#include <optional>

namespace NBCore {

// The link to a task's collaboration view that a chat message may carry:
// "[查看任务](#workbench/tasks/<task id>/collaboration?room=<room id>)", both ids percent-encoded.
class TaskLink {
public:
    // The first well-formed link of a message, or absent.
    static std::optional<TaskLink> read(const QString& message);

    // The message without the link, trimmed at both ends.
    QString text;

    // The one board row of the linked task in the linked room; absent when none or several match.
    std::optional<BoardTask> resolve(const QList<BoardTask>& rows) const;

private:
    TaskLink(QString text, QString taskID, QString roomID)
        : text(std::move(text)), m_taskID(std::move(taskID)), m_roomID(std::move(roomID)) {}

    QString m_taskID;
    QString m_roomID;
};

} // namespace NBCore
