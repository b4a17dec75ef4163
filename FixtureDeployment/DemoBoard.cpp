/*
 * Builds a task board, three project workflows and two archived rooms, most of them dated back
 * from one start time, and answers the HTTP routes that read and change them. installBoard fills
 * one shared DemoBoard and hands it to the functions that register routes. Their handlers change
 * it under its mutex, so a cancelled task or a deleted room stays so for later requests. A handler
 * checks the sign-in first and takes the lock afterwards. Tasks stand in a flat list and workflow
 * nodes inside their projects, so the two are looked up in different ways.
 */
#include "FixtureDeployment/DemoDeployment.h"
#include "FixtureDeployment/DemoHomeserver.h"
#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/DemoSeed.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <mutex>
#include <optional>

namespace NBFixture::DemoSeed {

namespace {

// The board of the demo: tasks of the two teams in every stage, with sub-tasks, created over the last days.
QJsonArray boardTasks(qint64 now)
{
    // Ages are hours before now and may be fractions: 2.5 becomes 9,000,000 ms, so a run started
    // at 12:00 UTC shows 09:30. The text is in UTC with whole seconds.
    const qint64 hour = 3'600'000;
    const auto created = [now, hour](double hours) {
        return QDateTime::fromMSecsSinceEpoch(now - qint64(hours * hour), Qt::UTC).toString(Qt::ISODate);
    };
    // The extra fields are copied over the five base fields, so a key in extra would replace a
    // base field of the same name. A row needs the task_kind "main" to be cancelled through the
    // task route.
    const auto task = [&](const QString& key, const QString& team, const QString& title, const QString& status, double hours,
                          QJsonObject extra = {}) {
        QJsonObject row{{"task_id", key}, {"team_id", team}, {"title", title}, {"status", status}, {"created_at", created(hours)}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row[it.key()] = it.value();
        return row;
    };
    const QJsonObject main{{"task_kind", "main"}};
    // The root has to be the task_id of a main row in this list. The link is data for the client:
    // none of the task routes below follows it.
    const auto under = [](const QString& root, const QString& owner) {
        return QJsonObject{{"main_task_id", root}, {"assigned_to", owner}};
    };
    // A copy, so the rows that use main itself stay without a room. The onboarding row shares
    // taskRoom and stands earlier in the list, which decides the name the room gets when it is
    // archived.
    QJsonObject inRoom = main;
    inRoom["room_id"] = taskRoom;
    inRoom["assigned_to"] = coder;
    // archivedRooms lists the same room id, so the one task made with it, q2-retro, leaves the
    // board when that room is deleted.
    QJsonObject archivedRoom = main;
    archivedRoom["room_id"] = archivedTaskRoom;
    archivedRoom["source_room_id"] = growthLeadRoom;
    return {
        task("onboarding", "product", "新用户引导", "in_progress", 5,
             {{"project_id", "web"}, {"room_id", taskRoom}, {"assigned_to", productLead}, {"project_title", "官网改版"}}),
        task("login-timeout", "product", "修复登录超时", "in_progress", 3, inRoom),
        task("login-timeout-cause", "product", "定位超时原因", "completed", 2.8, under("login-timeout", coder)),
        task("login-timeout-tests", "product", "补充回归测试", "completed", 2.5, under("login-timeout", coder)),
        task("weekly-report", "growth", "整理周报数据", "submitted", 26, main),
        task("weekly-report-data", "growth", "导出渠道数据", "completed", 25, under("weekly-report", growthLead)),
        task("weekly-report-chart", "growth", "绘制趋势图", "running", 24, under("weekly-report", growthLead)),
        task("pricing-research", "growth", "竞品定价调研", "pending", 50, main),
        task("ad-copy", "growth", "广告文案 A/B 测试", "blocked", 8, main),
        task("api-docs", "product", "API 文档补全", "revision", 30, main),
        task("home-speed", "product", "首页性能优化", "failed", 72, main),
        task("old-banner", "growth", "旧版横幅下线", "cancelled", 120, main),
        task("design-review", "product", "安排设计评审", "acknowledged", 1, main),
        task("release-notes", "product", "撰写发布说明", "completed", 200, main),
        task("q2-retro", "growth", "二季度复盘", "completed", 900, archivedRoom),
    };
}

// The ids have to match the project_id of the workflows, from which the project routes are built.
// The list is made from constants at each request, so cancelling nodes does not change a project's
// status.
QJsonArray boardProjects()
{
    return {QJsonObject{{"project_id", "web"}, {"team_id", "product"}, {"title", "官网改版"}, {"status", "active"}},
            QJsonObject{{"project_id", "launch"}, {"team_id", "growth"}, {"title", "新品发布"}, {"status", "paused"}},
            QJsonObject{{"project_id", "app"}, {"team_id", "product"}, {"title", "移动端 App"}, {"status", "active"}}};
}

// The project whose dependency map shows every case: twelve nodes in five layers, a dependency on a task
// the board does not have, a pair that wait for each other, and result files on the finished nodes.
QJsonObject mapWorkflow(qint64 now)
{
    const qint64 hour = 3'600'000;
    const auto created = [now, hour](double hours) {
        return QDateTime::fromMSecsSinceEpoch(now - qint64(hours * hour), Qt::UTC).toString(Qt::ISODate);
    };
    // The list "after" holds the ids a node waits for. The first entry of "files" becomes the
    // node's result_path, so the order there matters.
    struct Node {
        const char* id;
        const char* name;
        const char* status;
        QString assignee;
        QStringList after;
        QStringList files;
    };
    // legal-review has no row here, so its edge starts at a node that does not exist, and
    // app-metrics and app-dashboard form a cycle; code that walks the edges has to cope with both.
    // Ids must be unique across the workflows, because DemoBoard::node returns the first match.
    const QList<Node> nodes{
        {"app-spec", "需求梳理", "completed", productLead, {}, {"app/需求说明.md"}},
        {"app-design", "交互设计", "completed", productLead, {"app-spec"}, {"app/交互稿.pdf", "app/图标.png"}},
        {"app-api", "接口定义", "completed", coder, {"app-spec"}, {"app/接口.yaml"}},
        {"app-ios", "iOS 客户端", "running", coder, {"app-design", "app-api"}, {}},
        {"app-android", "Android 客户端", "running", coder, {"app-design", "app-api"}, {}},
        {"app-push", "推送服务", "revision", coder, {"app-api"}, {}},
        {"app-docs", "使用文档", "review", "文档助手", {"app-ios"}, {"app/使用指南.md"}},
        {"app-qa", "集成测试", "pending", productLead, {"app-ios", "app-android", "app-push"}, {}},
        {"app-beta", "内测发布", "pending", "", {"app-qa"}, {}},
        {"app-store", "商店审核", "pending", "", {"app-beta", "legal-review"}, {}},
        {"app-metrics", "埋点方案", "blocked", growthLead, {"app-dashboard"}, {}},
        {"app-dashboard", "数据看板", "pending", growthLead, {"app-metrics"}, {}},
    };
    QJsonArray rows, edges, details;
    // Each node is four hours younger than the one before: app-spec gets 60, app-design 56 and the
    // twelfth, app-dashboard, 16. The update lies two hours after the creation, so ages have to
    // stay above 2; a sixteenth node would get 0 and an update in the future.
    double age = 60;
    for (const Node& node : nodes) {
        rows.append(QJsonObject{{"id", node.id}, {"name", node.name}, {"status", node.status}, {"assignee", node.assignee}});
        // Edges point from the prerequisite to the task that waits for it: app-api, which comes
        // after app-spec, gives the source app-spec and the target app-api.
        for (const QString& source : node.after)
            edges.append(QJsonObject{{"source", source}, {"target", node.id}});
        QJsonObject detail{{"task_id", node.id}, {"project_id", "app"}, {"created_at", created(age)},
                           {"updated_at", created(age - 2)}, {"room_id", taskRoom}};
        // The artifact route serves only what deliverables lists. For app-design, result_path is
        // app/交互稿.pdf, and deliverables holds that file and app/图标.png. A node without files gets
        // neither field.
        if (!node.files.isEmpty()) {
            detail["result_path"] = node.files.first();
            detail["deliverables"] = QJsonArray::fromStringList(node.files);
        }
        details.append(detail);
        age -= 4;
    }
    return {{"project_id", "app"}, {"team_id", "product"}, {"requester", me}, {"source_room_id", productGroup},
            {"nodes", rows}, {"edges", edges}, {"tasks_detail", details}};
}

// The two projects' workflows: nodes with dependencies, and details for some of them.
QList<QJsonObject> workflows(qint64 now)
{
    const qint64 hour = 3'600'000;
    const auto created = [now, hour](double hours) {
        return QDateTime::fromMSecsSinceEpoch(now - qint64(hours * hour), Qt::UTC).toString(Qt::ISODate);
    };
    const auto node = [](const QString& id, const QString& name, const QString& status, const QString& assignee) {
        return QJsonObject{{"id", id}, {"name", name}, {"status", status}, {"assignee", assignee}};
    };
    const auto edge = [](const QString& source, const QString& target) { return QJsonObject{{"source", source}, {"target", target}}; };
    // The id has to equal a node's id, since the metadata and artifact routes find the detail by
    // comparing the two.
    const auto detail = [&](const QString& id, const QString& project, double hours) {
        return QJsonObject{{"task_id", id}, {"project_id", project}, {"created_at", created(hours)}, {"room_id", taskRoom}};
    };
    // The launch project has no tasks_detail. Readers get an empty array for the missing value, so
    // metadata for its nodes comes without a creation time or history. mapWorkflow adds the third
    // project, app.
    return {
        QJsonObject{{"project_id", "web"}, {"team_id", "product"}, {"requester", me}, {"source_room_id", productGroup},
                    {"nodes", QJsonArray{node("web-design", "首页设计稿", "completed", productLead),
                                         node("web-build", "前端实现", "running", coder),
                                         node("web-qa", "测试验收", "pending", productLead)}},
                    {"edges", QJsonArray{edge("web-design", "web-build"), edge("web-build", "web-qa")}},
                    {"tasks_detail", QJsonArray{detail("web-design", "web", 40), detail("web-build", "web", 20),
                                                detail("web-qa", "web", 19)}}},
        QJsonObject{{"project_id", "launch"}, {"team_id", "growth"}, {"requester", me}, {"source_room_id", growthGroup},
                    {"nodes", QJsonArray{node("launch-plan", "发布计划", "completed", growthLead),
                                         node("launch-assets", "宣传物料", "review", growthLead),
                                         node("launch-press", "媒体沟通", "waiting", growthLead)}},
                    {"edges", QJsonArray{edge("launch-plan", "launch-assets"), edge("launch-assets", "launch-press")}}},
        mapWorkflow(now),
    };
}

// Archived task rooms: one that holds a task, one without tasks.
QJsonArray archivedRooms()
{
    // The first room belongs to q2-retro; no task names the second, so deleting that one takes
    // nothing off the board. The flags can_archive and can_delete are information for the client:
    // the POST route decides by whether the room is in the archived list.
    const QJsonObject meta{{"teamAdmin", QJsonObject{{"userId", me}}},
                           {"humanMembers", QJsonArray{QJsonObject{{"userId", me}}}}};
    return {QJsonObject{{"room_id", archivedTaskRoom}, {"name", "二季度复盘"}, {"is_task_room", true}, {"archived", true},
                        {"can_archive", true}, {"room_meta", meta}},
            QJsonObject{{"room_id", archivedEmptyRoom}, {"name", "春季活动群"}, {"is_task_room", true}, {"archived", true},
                        {"can_delete", true}, {"room_meta", QJsonObject{{"teamAdmin", QJsonObject{{"userId", growthLead}}},
                                                  {"humanMembers", QJsonArray{QJsonObject{{"userId", me}}}}}}}};
}

// Finished tasks of both teams whose outputs fill the file library.
QJsonArray libraryTasks()
{
    // The creation date is fixed, so unlike the board's rows these do not move with the start
    // time.
    const auto task = [](const char* key, const char* team, const char* project, const char* projectTitle,
                         const char* title) {
        return QJsonObject{{"task_id", key},       {"team_id", team},   {"project_id", project},
                           {"project_title", projectTitle}, {"title", title}, {"status", "completed"},
                           {"created_at", "2024-12-01T09:00:00Z"}};
    };
    return {task("pricing-page", "product", "web", "官网改版", "价格页文案"),
            task("signup-funnel", "product", "web", "官网改版", "注册漏斗分析"),
            task("campaign-report", "growth", "q4", "第四季度投放", "投放复盘报告"),
            task("channel-review", "growth", "q4", "第四季度投放", "渠道评估")};
}

// The tasks and archived rooms that the demo's task actions change: cancelling a main task, archiving,
// restoring and deleting a task room. The routes run on the server's threads.
struct DemoBoard {
    // Guards the fields below. The methods do not lock it themselves: the caller holds it from the
    // lookup until it has finished with the result. It is not recursive, so a method that locked
    // it again on the same thread would break its callers.
    std::mutex mutex;
    QJsonArray tasks;
    QJsonArray archived;
    // The projects' workflows, whose nodes the user may cancel.
    QList<QJsonObject> workflows;
    // Tasks that agents create while the demo runs, by the time of their creation: listed from then on.
    QList<std::pair<qint64, QJsonObject>> coming;

    void admitCreated(qint64 now)
    {
        // Runs backwards because takeAt moves the later entries down one place, and a forward walk
        // would step over one. A task whose time equals now is admitted. With an empty list the
        // index starts at -1 and the loop does not run, which relies on qsizetype being signed.
        for (qsizetype i = coming.size() - 1; i >= 0; --i) {
            if (coming.at(i).first <= now)
                tasks.append(coming.takeAt(i).second);
        }
    }

    // Gives the position in the archived list, or -1 for a room that is not archived. The position
    // holds only while the caller keeps the lock and leaves the array as it is.
    qsizetype archivedIndex(const QString& room) const
    {
        for (qsizetype i = 0; i < archived.size(); ++i) {
            if (archived[i]["room_id"].toString() == room)
                return i;
        }
        return -1;
    }

    // The workflow and the node with this id, if some workflow has it.
    std::optional<std::pair<qsizetype, qsizetype>> node(const QString& key) const
    {
        // The pair is the workflow's index, then the node's index in it: app-api gives {2, 2}, the
        // third node of the third workflow. The search covers all projects, so the result can
        // belong to another project than the one in a request's path.
        for (qsizetype w = 0; w < workflows.size(); ++w) {
            const QJsonArray nodes = workflows.at(w)["nodes"].toArray();
            for (qsizetype n = 0; n < nodes.size(); ++n) {
                if (nodes.at(n)["id"].toString() == key)
                    return std::pair{w, n};
            }
        }
        return std::nullopt;
    }
};

// The platform assistant's chat announces a task made from it: a few seconds after the user first opens
// the chat (its state is loaded then), the assistant creates the analysis it was asked for, as a main task
// with the chat as its source; the client's next refresh of the task list brings it while the chat is open.
void installTaskFromAssistantChat(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn,
                                  const std::shared_ptr<DemoBoard>& board, const std::shared_ptr<Homeserver>& homeserver)
{
    // The exchange reads and sets the flag in one step, so of several requests arriving together
    // only one adds the task. It comes after the sign-in check, so a rejected request does not use
    // it up.
    const auto made = std::make_shared<std::atomic_bool>(false);
    server.route("GET", "/_matrix/client/v3/rooms/" + assistantRoom.toUtf8() + "/state",
                 [signIn, board, homeserver, made](const RecordedRequest& request) {
                     if (!authorised(request, *signIn))
                         return unauthorised();
                     if (!made->exchange(true)) {
                         // One value is both the time from which the task may be listed and its
                         // created_at, so the row is not shown with a creation time still to come.
                         const qint64 created = QDateTime::currentMSecsSinceEpoch() + DemoDeployment::assistantTaskDelay;
                         std::lock_guard lock(board->mutex);
                         board->coming.append(
                             {created, QJsonObject{{"task_id", "signup-analysis"},
                                                   {"team_id", "product"},
                                                   {"title", "分析本周注册数据"},
                                                   {"status", "pending"},
                                                   {"task_kind", "main"},
                                                   {"source_room_id", assistantRoom},
                                                   {"created_at", QDateTime::fromMSecsSinceEpoch(created, Qt::UTC)
                                                                      .toString(Qt::ISODateWithMs)}}});
                     }
                     // The lock ended with the block above, so the room state is built without
                     // holding up the board's other routes.
                     return homeserver->roomState(assistantRoom);
                 });
}

void installTaskActions(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, const std::shared_ptr<DemoBoard>& board)
{
    server.route("GET", "/api/v1/tasks", [signIn, board](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        std::lock_guard lock(board->mutex);
        // Due tasks join the board here and nowhere else. Until the client asks for the list again
        // after the delay, a request for signup-analysis by its id is answered with 404.
        board->admitCreated(QDateTime::currentMSecsSinceEpoch());
        return Reply::json(200, compact({{"complete", true}, {"tasks", board->tasks}}));
    });
    server.route("GET", "/api/v1/task-rooms/archived", [signIn, board](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        std::lock_guard lock(board->mutex);
        return Reply::json(200, compact({{"rooms", board->archived}}));
    });
    // The room's permission record, and its changes.
    server.route("GET", "/api/v1/task-rooms/*", [signIn, board](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        // Split at the slashes, the path has an empty field 0, then api, v1 and task-rooms, so the
        // room is field 4; in the POST route the operation is field 5. It is decoded first because
        // characters of a room id can arrive percent-encoded.
        const QString room = QUrl::fromPercentEncoding(request.path).section(u'/', 4, 4);
        std::lock_guard lock(board->mutex);
        return Reply::json(200, compact({{"is_task_room", true}, {"archived", board->archivedIndex(room) >= 0},
                                         {"can_archive", true}, {"can_delete", true}}));
    });
    server.route("POST", "/api/v1/task-rooms/*", [signIn, board](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        const QString room = path.section(u'/', 4, 4);
        const QString operation = path.section(u'/', 5, 5);
        // The lookup and the change happen under one lock. Of two archive requests arriving
        // together, the second finds the room already listed and gets the 409.
        std::lock_guard lock(board->mutex);
        const qsizetype index = board->archivedIndex(room);
        if (operation == u"archive" && index < 0) {
            QString name;
            // Keeps the first title found for the room: for taskRoom that is 新用户引导 from
            // onboarding, although login-timeout has the same room. If no task has the room, the
            // name stays empty.
            for (const QJsonValue& task : std::as_const(board->tasks))
                name = task["room_id"].toString() == room && name.isEmpty() ? task["title"].toString() : name;
            board->archived.append(QJsonObject{{"room_id", room}, {"name", name}, {"is_task_room", true}, {"archived", true},
                                               {"can_archive", true}, {"can_delete", true}});
            return Reply::json(200, "{}");
        }
        if (operation == u"unarchive" && index >= 0) {
            board->archived.removeAt(index);
            return Reply::json(200, "{}");
        }
        if (operation == u"delete" && index >= 0) {
            board->archived.removeAt(index);
            // Backwards, since removeAt moves the rows behind it down and a forward loop would
            // skip the next one. Only rows that carry this room_id are removed.
            for (qsizetype i = board->tasks.size() - 1; i >= 0; --i) {
                if (board->tasks.at(i)["room_id"].toString() == room)
                    board->tasks.removeAt(i);
            }
            return Reply::json(200, R"({"deleted":true,"failed_to_kick_users":[]})");
        }
        // Reached when the operation does not fit the room's state, such as archiving twice or
        // deleting a room that was not archived first, and for an unknown operation.
        return Reply::json(409, R"({"error":"room state changed"})");
    });
    // A task's detail and metadata, and the cancellation of a main task; a workflow node's metadata.
    const auto findTask = [board](const QString& key) -> qsizetype {
        for (qsizetype i = 0; i < board->tasks.size(); ++i) {
            if (board->tasks.at(i)["task_id"].toString() == key)
                return i;
        }
        return -1;
    };
    server.route("GET", "/api/v1/tasks/*", [signIn, board, findTask](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        const QString key = path.section(u'/', 4, 4);
        const bool meta = path.section(u'/', 5, 5) == u"meta";
        const auto created = [](const QJsonValue& time) {
            return QJsonArray{QJsonObject{{"seq", 1}, {"ts", time}, {"action", "create_task"}, {"actor", me}}};
        };
        std::lock_guard lock(board->mutex);
        const qsizetype index = findTask(key);
        if (index < 0) {
            // Workflow nodes are not in the task list and are answered here for metadata only:
            // /api/v1/tasks/web-qa/meta gives 200, /api/v1/tasks/web-qa gives 404. A node without
            // a details entry, such as launch-plan, gets a reply without created_at and history.
            const auto node = board->node(key);
            if (!node || !meta)
                return Reply::json(404, R"({"error":"no such task"})");
            const QJsonObject& workflow = board->workflows.at(node->first);
            QJsonObject reply{{"task_id", key}, {"project_id", workflow["project_id"]}, {"team_id", workflow["team_id"]}};
            for (const QJsonValue& detail : workflow["tasks_detail"].toArray()) {
                if (detail["task_id"].toString() == key) {
                    reply["created_at"] = detail["created_at"];
                    reply["history"] = created(detail["created_at"]);
                }
            }
            return Reply::json(200, compact(reply));
        }
        const QJsonObject task = board->tasks.at(index).toObject();
        if (meta)
            return Reply::json(200, compact({{"created_at", task["created_at"]}, {"history", created(task["created_at"])}}));
        // Sub-tasks, the library's tasks and onboarding carry no task_kind and are reported as
        // "sub" through this default.
        const QString kind = task["task_kind"].toString(QStringLiteral("sub"));
        return Reply::json(200, compact({{"task", QJsonObject{{"id", task["task_id"]}, {"team", task["team_id"]}, {"kind", kind},
                                                              {"status", task["status"]}, {"title", task["title"]},
                                                              {"spec", QStringLiteral("完成「%1」并提交验收。").arg(task["title"].toString())}}}}));
    });
    server.route("POST", "/api/v1/tasks/*", [signIn, board, findTask](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        std::lock_guard lock(board->mutex);
        const qsizetype index = findTask(path.section(u'/', 4, 4));
        // The index is tested first, since at(-1) would be out of range. A sub-task gets the same
        // 404 as an unknown id.
        if (index < 0 || path.section(u'/', 5, 5) != u"cancel" || board->tasks.at(index)["task_kind"].toString() != u"main")
            return Reply::json(404, R"({"error":"no such task"})");
        // toObject gives a copy, so the changed row has to be written back into the array. Only
        // this row changes; the sub-tasks of a cancelled main task keep their status.
        QJsonObject task = board->tasks.at(index).toObject();
        task["status"] = "cancelled";
        board->tasks[index] = task;
        // A body that is not a JSON object yields an empty reason, and the cancellation stands all
        // the same.
        const QString reason = QJsonDocument::fromJson(request.body)["reason"].toString();
        return Reply::json(200, compact({{"task", QJsonObject{{"id", task["task_id"]}, {"team", task["team_id"]}, {"status", "cancelled"}}},
                                         {"cancellation", QJsonObject{{"id", "cancel-" + task["task_id"].toString()}, {"reason", reason}}},
                                         {"projection", "pending"}}));
    });
}

// What a task's detail panel loads for a project's node: its detail with description, result and history,
// its traces, and its cancellation, which the workflow shows from then on.
void installTaskDetails(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn,
                        const std::shared_ptr<DemoBoard>& board, qint64 now)
{
    // Held while the workflows are read. The handlers registered below lock the same mutex only
    // when a request arrives, so one that comes early waits until this function returns.
    std::lock_guard lock(board->mutex);
    for (const QJsonObject& workflow : std::as_const(board->workflows)) {
        // The handlers capture this string by value, because the loop's objects are gone by the
        // time a request comes in.
        const QString project = workflow["project_id"].toString();
        const QByteArray prefix = "/api/v1/projects/" + project.toUtf8();
        server.route("GET", prefix + "/workflow", [signIn, board, project](const RecordedRequest& request) {
            if (!authorised(request, *signIn))
                return unauthorised();
            std::lock_guard lock(board->mutex);
            // The workflow is looked up again at each request instead of being captured, so the
            // reply includes nodes cancelled since the start.
            for (const QJsonObject& workflow : std::as_const(board->workflows))
                if (workflow["project_id"].toString() == project)
                    return Reply::json(200, compact(workflow));
            return Reply::json(404, R"({"error":"no such project"})");
        });
        // Nothing of the demo's projects waits on the user beyond the rooms' own cards.
        server.route("GET", prefix + "/attention", [signIn](const RecordedRequest& request) {
            return authorised(request, *signIn) ? Reply::json(200, R"({"items":[]})") : unauthorised();
        });
        server.route("GET", prefix + "/tasks/*", [signIn, board, project, now](const RecordedRequest& request) {
            if (!authorised(request, *signIn))
                return unauthorised();
            // In /api/v1/projects/app/tasks/app-qa the node's id is field 6; what follows it
            // chooses between traces, a result file and the plain detail.
            const QString key = QUrl::fromPercentEncoding(request.path).section(u'/', 6, 6);
            // Built from the key alone without reading the board, so it takes no lock and gives
            // the same three observations for any id.
            if (request.path.endsWith("/traces")) {
                const QJsonArray observations{QJsonObject{{"type", "span"}, {"name", "plan"}, {"duration_ms", 1840}},
                                              QJsonObject{{"type", "generation"}, {"name", "write_code"}, {"tokens", 5230}},
                                              QJsonObject{{"type", "span"}, {"name", "run_tests"}, {"duration_ms", 9120}}};
                return Reply::json(200, compact({{"traces", QJsonArray{QJsonObject{{"task_id", key}, {"trace_id", "trace-" + key},
                                                                                   {"observations", observations}}}}}));
            }
            if (request.path.endsWith("/artifact")) {
                // A result file of the node, of the kind its name says.
                const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
                const QString file = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
                std::lock_guard lock(board->mutex);
                // A file is served only if this node's deliverables contain exactly the decoded
                // path: app/图标.png is found for app-design but not for app-api. An unknown node
                // leaves the array empty and ends in the 404 as well.
                const auto found = board->node(key);
                const QJsonArray details = found ? board->workflows.at(found->first)["tasks_detail"].toArray() : QJsonArray();
                for (const QJsonValue& detail : details)
                    if (detail["task_id"].toString() == key && detail["deliverables"].toArray().contains(file)) {
                        const SampleFile sample = sampleFile(file);
                        return Reply::text(200, sample.bytes, sample.contentType);
                    }
                return Reply::json(404, R"({"error":"no such file"})");
            }
            // Counts back from the start time captured at installation, so the stamps stay the
            // same from one request to the next.
            const auto stamp = [now](double hours) {
                return QDateTime::fromMSecsSinceEpoch(now - qint64(hours * 3'600'000), Qt::UTC).toString(Qt::ISODate);
            };
            std::lock_guard lock(board->mutex);
            const auto found = board->node(key);
            // The search spans all projects, so the owner is compared too: app-qa asked for under
            // the project web is found but answered with 404. The test of found has to come first,
            // as it guards the dereference.
            if (!found || board->workflows.at(found->first)["project_id"].toString() != project)
                return Reply::json(404, R"({"error":"no such node"})");
            const QJsonObject node = board->workflows.at(found->first)["nodes"].toArray().at(found->second).toObject();
            // Read from the board at each request, so a completed node that is cancelled later
            // loses the completion fields added below.
            const bool done = node["status"].toString() == u"completed";
            QJsonObject detail{{"task_id", key}, {"project_id", project}, {"status", node["status"]}, {"originEventId", "$app-kickoff"},
                               {"created_at", stamp(30)},
                               {"spec", QStringLiteral("## 目标\n按交互稿完成**%1**，接口以「接口定义」为准。\n- 完成后提交验收\n- 参考 [设计规范](https://design.nembra.local/guide)")
                                            .arg(node["name"].toString())},
                               {"history", QJsonArray{QJsonObject{{"ts", stamp(30)}, {"action", "create_task"}, {"actor", me}},
                                                      QJsonObject{{"ts", stamp(26)}, {"from", "pending"}, {"to", "running"}, {"actor", node["assignee"]}},
                                                      QJsonObject{{"ts", stamp(12)}, {"action", "report_progress"}, {"actor", node["assignee"]},
                                                                  {"note", "主要页面已完成，正在联调登录与推送。"}},
                                                      QJsonObject{{"ts", stamp(3)}, {"action", "amend: 增加深色模式适配"}, {"actor", me}}}}};
            if (done) {
                detail["completed_at"] = stamp(8);
                detail["summary"] = QStringLiteral("%1已完成并通过验收。").arg(node["name"].toString());
                detail["resultStatus"] = "accepted";
            }
            return Reply::json(200, compact(detail));
        });
        server.route("POST", prefix + "/tasks/*", [signIn, board, project](const RecordedRequest& request) {
            if (!authorised(request, *signIn))
                return unauthorised();
            const QString path = QUrl::fromPercentEncoding(request.path);
            std::lock_guard lock(board->mutex);
            const auto found = board->node(path.section(u'/', 6, 6));
            if (!found || path.section(u'/', 7, 7) != u"cancel" || board->workflows.at(found->first)["project_id"].toString() != project)
                return Reply::json(404, R"({"error":"no such node"})");
            // Reading gives copies, so the change is carried back outwards: node into nodes, nodes
            // into workflow, workflow into the board. Without the last step the reply would show
            // the cancellation and the next request for the workflow would not.
            QJsonObject workflow = board->workflows.at(found->first);
            QJsonArray nodes = workflow["nodes"].toArray();
            QJsonObject node = nodes.at(found->second).toObject();
            node["status"] = "cancelled";
            nodes[found->second] = node;
            workflow["nodes"] = nodes;
            board->workflows[found->first] = workflow;
            return Reply::json(200, compact({{"project_id", project}, {"team_id", workflow["team_id"]}, {"nodes", nodes}}));
        });
    }
}

} // namespace

// Fifteen board rows followed by four library rows. DemoDeployment calls this too, to pass the ids
// to installDemoFiles, so the ids must not depend on now; only creation times do.
QJsonArray demoTasks(qint64 now)
{
    QJsonArray tasks = boardTasks(now);
    for (const QJsonValue& output : libraryTasks())
        tasks.append(output);
    return tasks;
}

void installBoard(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now,
                  const std::shared_ptr<Homeserver>& homeserver)
{
    server.route("GET", "/api/v1/projects", [signIn](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return Reply::json(401, R"({"error":"unauthorized"})");
        return Reply::json(200, compact({{"projects", boardProjects()}}));
    });
    // Handlers keep shares of the board, so it outlives this function. It is filled without the
    // lock because no handler has it yet.
    auto board = std::make_shared<DemoBoard>();
    board->tasks = demoTasks(now);
    board->archived = archivedRooms();
    board->workflows = workflows(now);
    // Registers four routes for each workflow it finds, twelve for the three here, so a workflow
    // added to the board after this call would have none.
    installTaskDetails(server, signIn, board, now);
    installTaskActions(server, signIn, board);
    installTaskFromAssistantChat(server, signIn, board, homeserver);
}

} // namespace NBFixture::DemoSeed
