#pragma once

#include "Nembra/Dashboard/WorkFile.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Models/AccountSession.h"

#include <QCoro/QCoroTask>

#include <memory>

// The controller's file listings, read leniently: unusable rows are skipped, sizes follow the byte rule.
namespace Nembra::FileListings {

// The output files of a task, in the reply's order. A workflow node's or project summary's come from
// the record itself without a request. A reply about another task fails with invalidResponse.
// A cancelled `cancel` aborts the request.
QCoro::Task<QList<WorkFile>> outputs(NBCore::APIClient& api, NBCore::AccountSession account, WorkItemRecord task,
                                     std::shared_ptr<NBCore::Cancellation> cancel = nullptr);
// The files of a task output listing's reply; invalidResponse when it names another task.
QList<WorkFile> outputRows(const NBCore::JSONObject& reply, const WorkItemRecord& task);
// The files a workflow node delivered, one per distinct result or deliverable path.
QList<WorkFile> projectFiles(const WorkItemRecord& task);

// Every personal file of the owner, page after page. Stops at a repeated cursor (so a server that
// alternates cursors is not asked for ever) or after 1,000 pages. A cancellation, between pages or
// during one (whose transfer it aborts), ends the listing with the files of the pages already read. An
// owner that is not one safe path component fails with invalidResponse before any request.
QCoro::Task<QList<WorkFile>> personalFiles(NBCore::APIClient& api, NBCore::AccountSession account, QString owner,
                                           std::shared_ptr<NBCore::Cancellation> cancel = nullptr);
// The files of one personal listing page, appended to `files`; returns the page's "nextKey".
QString personalPage(const NBCore::JSONObject& page, const QString& owner, QList<WorkFile>& files);

} // namespace Nembra::FileListings
