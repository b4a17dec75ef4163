/*
 * Extracts a task link from a chat message and finds the board row it points to. Reading yields
 * the remaining text and two decoded ids; resolving compares both ids with the rows and refuses an
 * ambiguous result.
 */
#include "NBCore/Tasks/TaskLink.h"

#include "NBCore/Text/PercentDecoding.h"

namespace NBCore {

std::optional<TaskLink> TaskLink::read(const QString& message)
{
    const QLatin1String separator("/collaboration?room=");
    const QString marker = QStringLiteral("[查看任务](#workbench/tasks/");
    const qsizetype start = message.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype targetStart = start + marker.size();
    // The first ")" closes the link, so one inside an id has to be written as "%29".
    const qsizetype end = message.indexOf(u')', targetStart);
    if (end < 0)
        return std::nullopt;
    const QStringView target = QStringView(message).mid(targetStart, end - targetStart);
    const qsizetype split = target.indexOf(separator);
    if (split < 0 || target.indexOf(separator, split + separator.size()) >= 0)
        return std::nullopt;
    // Decoding follows the split, so an encoded separator inside an id cannot move the boundary.
    // "t%201/collaboration?room=!r%3Ah" yields task "t 1" and room "!r:h".
    const std::optional<QString> taskID = percentDecoded(target.left(split));
    if (!taskID || taskID->isEmpty())
        return std::nullopt;
    const std::optional<QString> roomID = percentDecoded(target.mid(split + separator.size()));
    if (!roomID || !roomID->startsWith(u'!'))
        return std::nullopt;
    const QString text = (message.left(start) + message.mid(end + 1)).trimmed();
    return TaskLink(text, *taskID, *roomID);
}

std::optional<BoardTask> TaskLink::resolve(const QList<BoardTask>& rows) const
{
    const BoardTask* match = nullptr;
    for (const BoardTask& row : rows) {
        if (row.taskID == m_taskID && row.roomID == m_roomID) {
            // A second matching row makes the target ambiguous, so neither is returned.
            if (match)
                return std::nullopt;
            match = &row;
        }
    }
    return match ? std::optional(*match) : std::nullopt;
}

} // namespace NBCore
