// Archiving, restoring and deleting task rooms through the controller.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Requests/RequestHelpers.h"

#include <QPointer>

namespace Nembra {

// Reads the room's archive state from the controller, checks that the operation is allowed, posts
// it, and changes the local lists only once the controller has confirmed the result. A deletion is
// confirmed by the reply itself; archiving and restoring are confirmed by reading the archive
// state a second time. After each request the coroutine ends silently if the workspace is gone or
// another account is signed in, while refusals and unexpected replies are thrown to the caller.
QCoro::Task<> Workspace::changeRoom(RoomOperation operation, QString room, NBCore::AccountSession account)
{
    QPointer<Workspace> self(this);
    const QStringList archivePath{QStringLiteral("task-rooms"), room, QStringLiteral("archive")};
    const NBCore::JSONObject permissions = co_await RequestHelpers::controllerJSON(*m_api, account, archivePath);
    if (!self || !signedIn(account.id()))
        co_return;
    // Uses the permissions just fetched together with the records as they are after the wait, so a
    // change made meanwhile is taken into account.
    if (!RoomOperations::allowed(operation, permissions, room, records()))
        throw NBCore::APIError::http(409, QStringLiteral("房间状态或权限已变更，请刷新任务后重试。"));

    const QStringList changePath{QStringLiteral("task-rooms"), room, rawValue(operation)};
    const QMap<QString, QString> noQuery;
    const NBCore::JSONObject emptyBody;
    const NBCore::JSONObject reply =
        co_await RequestHelpers::controllerJSON(*m_api, account, changePath, noQuery, QStringLiteral("POST"), emptyBody);
    if (!self || !signedIn(account.id()))
        co_return;

    if (operation == RoomOperation::Delete) {
        if (!reply.isTrue(u"deleted"))
            throw NBCore::APIError::invalidResponse();
        setResourceRevision(m_resourceRevision + 1);
        QSet<QString> removed;
        // The affected ids are collected before the rows are removed, since they are worked out
        // from those same records.
        for (const WorkItemRecord& record : RoomOperations::affected(room, records()))
            removed.insert(record.id());
        editTasks([&](QList<NBCore::JSONObject>& tasks) {
            tasks.removeIf([&](const NBCore::JSONObject& row) { return removed.contains(WorkItemRecord(row).id()); });
        });
        clearTaskSelection(removed);
        editArchived([&](QList<NBCore::JSONObject>& archived) {
            archived.removeIf([&](const NBCore::JSONObject& row) { return RequestHelpers::text(row, u"room_id") == room; });
        });
        clearRoom(room, false);
        // A missing or non-array field counts as zero, which gives the plain success notice.
        qsizetype unkicked = 0;
        if (const NBCore::JSONValue* users = reply.find(u"failed_to_kick_users"); users && users->isArray())
            unkicked = users->strings().size();
        setTaskNotice(unkicked > 0 ? QStringLiteral("房间已删除，%1 名成员未能移出。").arg(unkicked)
                                   : QStringLiteral("已永久删除协作房间及关联任务文件。"));
        co_return;
    }

    const NBCore::JSONObject confirmed = co_await RequestHelpers::controllerJSON(*m_api, account, archivePath);
    if (!self || !signedIn(account.id()))
        co_return;
    const NBCore::JSONValue* archived = confirmed.find(u"archived");
    const bool expected = operation == RoomOperation::Archive;
    // Archiving expects true and restoring expects false; a reply without the field is refused in
    // both cases, before any local change.
    if (!archived || archived->boolean() != expected)
        throw NBCore::APIError::invalidResponse();
    setResourceRevision(m_resourceRevision + 1);
    if (operation == RoomOperation::Archive) {
        // The check avoids a second row for the same room. The new row carries just room_id, the
        // field by which restoring and deleting find it.
        if (!isArchived(room))
            editArchived([&](QList<NBCore::JSONObject>& rows) { rows.append(NBCore::JSONObject{{QStringLiteral("room_id"), room}}); });
        discardCache(room);
        pauseQueue(room);
        setTaskNotice(QStringLiteral("协作房间已归档。历史消息和产物已保留。"));
    } else {
        editArchived([&](QList<NBCore::JSONObject>& rows) {
            rows.removeIf([&](const NBCore::JSONObject& row) { return RequestHelpers::text(row, u"room_id") == room; });
        });
        setTaskNotice(QStringLiteral("协作房间已恢复，可以继续发送消息。"));
    }
}

} // namespace Nembra
