/*
 * Builds WorkFile lists from controller replies and task records, either for one task's outputs or
 * for one owner's personal files. For a task, the rows come from the record itself through
 * projectFiles, or from a single request whose reply goes to outputRows. Personal files come in
 * pages: personalFiles requests each one, personalPage appends its usable rows, and the value it
 * returns becomes the cursor of the next request. Nothing is kept between calls; the list and the
 * set of used cursors live in the running coroutine.
 */
#include "Nembra/Library/FileListings.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkError.h"

#include <QSet>

namespace Nembra::FileListings {

namespace {

constexpr int pageLimit = 1000;

} // namespace

QList<WorkFile> projectFiles(const WorkItemRecord& task)
{
    // A project summary that is not a workflow node also gets here from outputs and ends with an
    // empty list.
    if (!task.workflowNode())
        return {};
    QList<WorkFile> files;
    QSet<QString> seen;
    const auto add = [&](const QString& path, const char* kind) {
        if (path.isEmpty() || seen.contains(path))
            return;
        seen.insert(path);
        const NBCore::JSONObject artifact{{QStringLiteral("name"), path}, {QStringLiteral("kind"), QString::fromUtf8(kind)}};
        files.append(WorkFile{.source = WorkFile::Task{task, artifact}, .path = path,
                              .date = FeedContent::text(task.raw(), u"updated_at")});
    };
    // The result goes first, so a deliverable with the same path is dropped and the file keeps the
    // kind "result". A result_path of "a.md" with deliverables "a.md" and "b.md" gives a.md as
    // result and b.md as artifact.
    add(FeedContent::text(task.raw(), u"result_path"), "result");
    for (const QString& deliverable : task.raw().strings(u"deliverables"))
        add(deliverable, "artifact");
    return files;
}

QList<WorkFile> outputRows(const NBCore::JSONObject& reply, const WorkItemRecord& task)
{
    if (FeedContent::text(reply, u"taskId") != task.key())
        throw NBCore::APIError::invalidResponse();
    QList<WorkFile> files;
    for (const NBCore::JSONObject& row : FeedContent::rows(reply, u"files")) {
        // The task's creation time stands in only when the row yields no value at all; an empty
        // string is kept as it is.
        const std::optional<QString> updated = row.string(u"updatedAt");
        files.append(WorkFile{.source = WorkFile::Task{task, row}, .path = FeedContent::text(row, u"name"),
                              .size = Dashboard::byteCount(row),
                              .date = updated ? *updated : FeedContent::text(task.raw(), u"created_at")});
    }
    return files;
}

QCoro::Task<QList<WorkFile>> outputs(NBCore::APIClient& api, NBCore::AccountSession account, WorkItemRecord task,
                                     std::shared_ptr<NBCore::Cancellation> cancel)
{
    if (task.workflowNode() || task.projectSummary())
        co_return projectFiles(task);
    const NBCore::JSONObject reply = co_await RequestHelpers::controllerJSON(
        api, account, task.path() << QStringLiteral("files"), task.query(), QStringLiteral("GET"), std::nullopt,
        std::move(cancel));
    co_return outputRows(reply, task);
}

QString personalPage(const NBCore::JSONObject& page, const QString& owner, QList<WorkFile>& files)
{
    for (const NBCore::JSONObject& row : FeedContent::rows(page, u"entries")) {
        const QString stored = FeedContent::text(row, u"path");
        // Drops the six characters of "files/", so "files/docs/a.md" becomes "docs/a.md". The
        // prefix itself is checked on the next line, before the shortened path is used.
        const QString path = stored.mid(6);
        if (!stored.startsWith(u"files/") || !WorkFile::safePath(path))
            continue;
        files.append(WorkFile{.source = WorkFile::Personal{owner}, .path = path, .size = Dashboard::byteCount(row),
                              .date = FeedContent::text(row, u"updatedAt")});
    }
    return FeedContent::text(page, u"nextKey");
}

QCoro::Task<QList<WorkFile>> personalFiles(NBCore::APIClient& api, NBCore::AccountSession account, QString owner,
                                           std::shared_ptr<NBCore::Cancellation> cancel)
{
    if (!WorkFile::safeComponent(owner))
        throw NBCore::APIError::invalidResponse();
    const QStringList path{QStringLiteral("humans"), owner, QStringLiteral("files")};
    QMap<QString, QString> query{{QStringLiteral("recursive"), QStringLiteral("1")}};
    QList<WorkFile> files;
    QSet<QString> sent;
    const auto cancelled = [&] { return cancel && cancel->cancelled(); };
    for (int page = 0; page < pageLimit && !cancelled(); ++page) {
        // A cancellation ends the listing with what came before it; other failures drop everything.
        std::optional<NBCore::JSONObject> reply;
        try {
            reply = co_await RequestHelpers::controllerJSON(api, account, path, query, QStringLiteral("GET"),
                                                            std::nullopt, cancel);
        } catch (const NBCore::NetworkError& error) {
            // Both conditions must hold to end quietly: a Cancelled error while this listing's own
            // token is not cancelled is still a failure and goes to the caller.
            if (error.kind() != NBCore::NetworkError::Kind::Cancelled || !cancelled())
                throw;
        }
        if (!reply)
            break;
        const QString next = personalPage(*reply, owner, files);
        // The cursor just used is recorded before the new one is tested, so a page that names its
        // own cursor ends the loop. So does a cycle: after requests with A and B, a "nextKey" of A
        // stops the listing.
        sent.insert(query.value(QStringLiteral("cursor")));
        if (next.isEmpty() || sent.contains(next))
            break;
        query.insert(QStringLiteral("cursor"), next);
    }
    co_return files;
}

} // namespace Nembra::FileListings
