/*
 * Posts a cancellation and accepts it only when the reply itself confirms it. A workflow node
 * takes two requests: its meta, which is checked and goes into the request body, then the cancel.
 * A main task takes the cancel alone. The two replies have different shapes, so each branch has
 * its own confirmation test.
 */
#include "Nembra/Workbench/TaskCancellation.h"

#include "Nembra/Requests/RequestHelpers.h"

namespace Nembra {

using NBCore::JSONObject;
using RequestHelpers::text;

QString rawValue(CancellationProjection projection)
{
    return projection == CancellationProjection::Pending ? QStringLiteral("pending") : QStringLiteral("applied");
}

// Compares against rawValue, so both directions share one spelling. An unknown or empty text gives
// nothing, and cancelTask then refuses the reply.
std::optional<CancellationProjection> cancellationProjection(const QString& value)
{
    for (CancellationProjection projection : {CancellationProjection::Pending, CancellationProjection::Applied}) {
        if (rawValue(projection) == value)
            return projection;
    }
    return std::nullopt;
}

QString description(CancellationProjection projection)
{
    return projection == CancellationProjection::Pending
        ? QStringLiteral("主任务已取消，子任务同步中。已完成的结果保留。")
        : QStringLiteral("任务取消已同步，保留已有结果。运行中的工具可能仍在收尾。");
}

QCoro::Task<CancellationProjection> cancelTask(NBCore::APIClient& api, NBCore::AccountSession account,
                                               WorkItemRecord task, QString reason,
                                               std::shared_ptr<ConnectionToken> cancel)
{
    const QString trimmed = reason.trimmed();
    // Refused before any request goes out. The trimmed text is what is posted and later compared.
    if (trimmed.isEmpty() || !task.cancellable() || !(task.workflowNode() || task.main()))
        throw NBCore::APIError::invalidResponse();
    const QString key = task.key();
    const QString team = task.team();
    // A null token counts as not called off.
    const auto called = [&] { return cancel && cancel->cancelled(); };
    QStringList path = task.path();
    path.append(QStringLiteral("cancel"));

    if (task.workflowNode()) {
        const QStringList metaPath{QStringLiteral("tasks"), key, QStringLiteral("meta")};
        const JSONObject meta = co_await RequestHelpers::controllerJSON(api, account, metaPath, task.query());
        const QString metaTeam = text(meta, u"team_id");
        // A meta without a team is accepted, one with another team is not; the task and project
        // ids must match exactly.
        if (text(meta, u"task_id") != key || text(meta, u"project_id") != task.project()
            || (!metaTeam.isEmpty() && metaTeam != team))
            throw NBCore::APIError::invalidResponse();
        // Checked after the meta has arrived, so a call-off during that wait still stops the POST.
        // From here on the token is not read again.
        if (called())
            throw CancellationAbandoned();
        const JSONObject reply = co_await RequestHelpers::controllerJSON(api, account, path, task.query(),
                                                                         QStringLiteral("POST"),
                                                                         task.cancellationBody(trimmed, meta));
        const QString replyTeam = text(reply, u"team_id");
        const QList<JSONObject> nodes = RequestHelpers::rows(reply, u"nodes");
        // This node must be among the reply's nodes with the status cancelled. The node branch
        // reads no projection from the reply, so its result is Applied.
        const bool confirmed = text(reply, u"project_id") == task.project() && (replyTeam.isEmpty() || replyTeam == team)
            && std::any_of(nodes.cbegin(), nodes.cend(), [&](const JSONObject& node) {
                   return text(node, u"id") == key && text(node, u"status") == u"cancelled";
               });
        if (!confirmed)
            throw NBCore::APIError::invalidResponse();
        co_return CancellationProjection::Applied;
    }

    if (called())
        throw CancellationAbandoned();
    const JSONObject reply = co_await RequestHelpers::controllerJSON(api, account, path, task.query(), QStringLiteral("POST"),
                                                                     task.cancellationBody(trimmed, {}));
    const JSONObject* confirmedTask = reply.objectPtr(u"task");
    const JSONObject* cancellation = reply.objectPtr(u"cancellation");
    const std::optional<CancellationProjection> projection = cancellationProjection(text(reply, u"projection"));
    // Here a missing team gets no exemption, and the echoed reason is compared with the trimmed
    // text: for " late " the reply must say "late".
    const bool confirmed = confirmedTask && text(*confirmedTask, u"id") == key && text(*confirmedTask, u"team") == team
        && text(*confirmedTask, u"status") == u"cancelled" && cancellation && !text(*cancellation, u"id").isEmpty()
        && text(*cancellation, u"reason") == trimmed && projection;
    if (!confirmed)
        throw NBCore::APIError::invalidResponse();
    co_return *projection;
}

} // namespace Nembra
