#include "FixtureDeployment/DemoDeployment.h"

#include <QDateTime>
#include "FixtureDeployment/Pictures.h"
#include "FixtureDeployment/DemoFiles.h"
#include "FixtureDeployment/DemoPreviews.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <memory>

namespace NBFixture {

namespace {

const QString server = QStringLiteral("nembra.local");
const QString me = QStringLiteral("@demo:nembra.local");
const QString nembra = QStringLiteral("@nembra:nembra.local");
const QString productLead = QStringLiteral("@product-lead:nembra.local");
const QString growthLead = QStringLiteral("@growth-lead:nembra.local");
const QString coder = QStringLiteral("@coder:nembra.local");
const QString mia = QStringLiteral("@mia:nembra.local");

const QString assistantRoom = QStringLiteral("!assistant:nembra.local");
const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString productLeadRoom = QStringLiteral("!product-lead:nembra.local");
const QString growthGroup = QStringLiteral("!growth-group:nembra.local");
const QString growthLeadRoom = QStringLiteral("!growth-lead:nembra.local");
const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");
const QString invitedRoom = QStringLiteral("!design-review:nembra.local");
const QString archivedTaskRoom = QStringLiteral("!q2-retro:nembra.local");
const QString archivedEmptyRoom = QStringLiteral("!spring-campaign:nembra.local");

int sequence = 0;

// The board of the demo: tasks of the two teams in every stage, with sub-tasks, created over the last days.
QJsonArray boardTasks(qint64 now)
{
    const qint64 hour = 3'600'000;
    const auto created = [now, hour](double hours) {
        return QDateTime::fromMSecsSinceEpoch(now - qint64(hours * hour), Qt::UTC).toString(Qt::ISODate);
    };
    const auto task = [&](const QString& key, const QString& team, const QString& title, const QString& status, double hours,
                          QJsonObject extra = {}) {
        QJsonObject row{{"task_id", key}, {"team_id", team}, {"title", title}, {"status", status}, {"created_at", created(hours)}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row[it.key()] = it.value();
        return row;
    };
    const QJsonObject main{{"task_kind", "main"}};
    const auto under = [](const QString& root, const QString& owner) {
        return QJsonObject{{"main_task_id", root}, {"assigned_to", owner}};
    };
    QJsonObject inRoom = main;
    inRoom["room_id"] = taskRoom;
    inRoom["assigned_to"] = coder;
    QJsonObject archivedRoom = main;
    archivedRoom["room_id"] = archivedTaskRoom;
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

QJsonArray boardProjects()
{
    return {QJsonObject{{"project_id", "web"}, {"team_id", "product"}, {"title", "官网改版"}, {"status", "active"}},
            QJsonObject{{"project_id", "launch"}, {"team_id", "growth"}, {"title", "新品发布"}, {"status", "paused"}}};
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
    const auto detail = [&](const QString& id, const QString& project, double hours) {
        return QJsonObject{{"task_id", id}, {"project_id", project}, {"created_at", created(hours)}, {"room_id", taskRoom}};
    };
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
    };
}

// Archived task rooms: one that holds a task, one without tasks.
QJsonArray archivedRooms()
{
    const QJsonObject meta{{"teamAdmin", QJsonObject{{"userId", me}}},
                           {"humanMembers", QJsonArray{QJsonObject{{"userId", me}}}}};
    return {QJsonObject{{"room_id", archivedTaskRoom}, {"name", "二季度复盘"}, {"is_task_room", true}, {"archived", true},
                        {"can_archive", true}, {"room_meta", meta}},
            QJsonObject{{"room_id", archivedEmptyRoom}, {"name", "春季活动群"}, {"is_task_room", true}, {"archived", true},
                        {"room_meta", QJsonObject{{"teamAdmin", QJsonObject{{"userId", growthLead}}},
                                                  {"humanMembers", QJsonArray{QJsonObject{{"userId", me}}}}}}}};
}


QJsonObject event(const QString& type, const QString& sender, qint64 ts, QJsonObject content,
                  std::optional<QString> stateKey = std::nullopt)
{
    QJsonObject object{{"type", type},
                       {"sender", sender},
                       {"origin_server_ts", double(ts)},
                       {"event_id", QStringLiteral("$demo-%1").arg(++sequence)},
                       {"content", content}};
    if (stateKey)
        object["state_key"] = *stateKey;
    return object;
}

QJsonObject message(const QString& sender, qint64 ts, const QString& body, QJsonObject extra = {})
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content[it.key()] = it.value();
    return event("m.room.message", sender, ts, content);
}

struct Member {
    QString id;
    QString name;
};

QJsonArray roomState(const QString& name, const QList<Member>& members, qint64 ts)
{
    QJsonArray state{event("m.room.create", me, ts, {{"creator", me}}, QString()),
                     event("m.room.name", me, ts, {{"name", name}}, QString()),
                     event("m.room.power_levels", me, ts,
                           {{"users", QJsonObject{{me, 100}}}, {"users_default", 0}, {"events_default", 0}},
                           QString())};
    for (const Member& member : members)
        state.append(event("m.room.member", member.id, ts, {{"membership", "join"}, {"displayname", member.name}},
                           member.id));
    return state;
}

QJsonObject joined(const QJsonArray& state, const QJsonArray& timeline, int unread = 0, int highlights = 0)
{
    return {{"state", QJsonObject{{"events", state}}},
            {"timeline", QJsonObject{{"events", timeline}, {"limited", false}, {"prev_batch", "demo-start"}}},
            {"unread_notifications", QJsonObject{{"notification_count", unread}, {"highlight_count", highlights}}}};
}

// An agent's run: the thinking and tool steps, then the answer.
QJsonArray agentRun(const QString& agent, qint64 ts)
{
    const QString run = QStringLiteral("run-onboarding");
    QJsonArray blocks{QJsonObject{{"type", "thinking"}, {"text", "先读取上周的注册数据，再对比转化漏斗。"}},
                      QJsonObject{{"type", "tool_call"}, {"id", "step-1"}, {"name", "sql.query"},
                                  {"input", QJsonObject{{"query", "select stage, count(*) from signups group by stage"}}}},
                      QJsonObject{{"type", "tool_result"}, {"id", "step-1"}, {"text", "4 行结果"}},
                      QJsonObject{{"type", "tool_call"}, {"id", "step-2"}, {"name", "chart.render"},
                                  {"input", QJsonObject{{"kind", "funnel"}}}},
                      QJsonObject{{"type", "tool_result"}, {"id", "step-2"}, {"text", "funnel.png"}}};
    return {message(agent, ts, "正在分析注册漏斗…",
                    {{"dir.iruzud.run_id", run}, {"dir.iruzud.progress_only", true},
                     {"dir.iruzud.run", QJsonObject{{"id", run}, {"blocks", blocks}}}}),
            message(agent, ts + 40'000,
                    "## 本周注册漏斗\n注册到激活的转化率为 38%，比上周提高 4 个百分点；主要流失在邮箱验证一步。",
                    {{"dir.iruzud.run_id", run}})};
}

// What the room view shows of a busy group chat: one agent's grouped messages, a stopped run, a reply to
// a message the client does not hold, a file, and a group run still going that has no message yet.
QJsonArray conversationSamples(qint64 now)
{
    const qint64 minute = 60'000;
    const auto report = [](const QString& agent, qint64 ts, const QString& status, const QString& run,
                           QJsonObject extra = {}) {
        QJsonObject execution{{"status", status}, {"run_id", run}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            execution[it.key()] = it.value();
        return event("m.room.message", agent, ts,
                     {{"msgtype", "m.notice"}, {"body", status}, {"dez.udizir.execution", execution}});
    };
    return {message(coder, now - 90 * minute, "我先检查迁移脚本的依赖。"),
            message(coder, now - 90 * minute + 20'000, "依赖都已就绪，没有发现冲突。"),
            message(coder, now - 90 * minute + 45'000, "接下来准备在预发环境验证，预计十分钟。"),
            message(coder, now - 80 * minute, "正在起草回滚方案…", {{"dir.iruzud.run_id", "run-rollback"}}),
            report(coder, now - 79 * minute, "stopped", "run-rollback"),
            message(productLead, now - 70 * minute, "同意，先按这个顺序推进。",
                    {{"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$not-loaded"}}}}}}),
            event("m.room.message", productLead, now - 60 * minute,
                  {{"msgtype", "m.file"},
                   {"body", "引导页改版方案.pdf"},
                   {"url", "mxc://nembra.local/onboarding-plan"},
                   {"info", QJsonObject{{"size", 482133}, {"mimetype", "application/pdf"}}}}),
            report(coder, now - 2 * minute, "running", "run-migrate",
                   {{"capabilities", QJsonArray{"group_stop", "group_steer"}},
                    {"message_run_id", "msg-run-migrate"},
                    {"controllers", QJsonArray{me}}})};
}

QJsonObject team(const QString& name, const QString& id, const QString& group, const QString& lead,
                 const QString& leaderName, const QStringList& workerNames = {})
{
    // The demo user administers every team, so that its assistant chats are open to them.
    return {{"id", id},
            {"name", name},
            {"displayName", name},
            {"admin", QJsonObject{{"name", "林晓"}, {"matrixUserId", me}}},
            {"teamRoomID", group},
            {"leaderDMRoomID", lead},
            {"leaderName", leaderName},
            {"workerNames", QJsonArray::fromStringList(workerNames)}};
}


QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool authorised(const RecordedRequest& request, const SignInRoutes& signIn)
{
    const auto header = request.header("Authorization");
    return header && header->startsWith("Bearer ") && signIn.liveTokens().contains(header->mid(7));
}

Reply unauthorised()
{
    return Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"Invalid access token"})");
}

// The demo's pictures: uploads for two agents (one animated), the user's own Matrix picture, and a
// stock picture for every preset name. The routes hold nothing of the deployment, which tests may end
// before the server while a picture is still being asked for.
void installPictures(FixtureServer& server)
{
    const auto bearer = [](const RecordedRequest& request) {
        return request.header("Authorization").value_or(QByteArray()).startsWith("Bearer ");
    };
    using namespace Pictures;
    const QByteArray productFace = png(QSize(96, 96), QColor(0x3C8DDE));
    const QByteArray coderFace = gif(QSize(64, 64), {{QColor(0x1BA672)}, {QColor(0xE0833A)}, {QColor(0x8E6BD8)},
                                                      {QColor(0xD25A7A)}});
    server.route("GET", "/dashboard/api/nembra/avatars/*", [productFace, coderFace](const RecordedRequest& request) {
        const QString path = QString::fromUtf8(request.path);
        if (path.endsWith(QStringLiteral("/agent/产品负责人/")))
            return Reply::text(200, productFace, "image/png");
        if (path.endsWith(QStringLiteral("/agent/代码助手/")))
            return Reply::text(200, coderFace, "image/gif");
        return Reply::json(404, R"({"error":"no avatar"})");
    });
    server.route("GET", "/dashboard/avatars/*", [](const RecordedRequest& request) {
        const QByteArray name = request.path.mid(request.path.lastIndexOf('/') + 1);
        const QColor color = QColor::fromHsv(int(qHash(name) % 360), 90, 200);
        return Reply::text(200, png(QSize(96, 96), color), "image/png");
    });
    server.route("GET", "/_matrix/client/v3/profile/*", [bearer](const RecordedRequest& request) {
        if (!bearer(request))
            return unauthorised();
        if (request.path == "/_matrix/client/v3/profile/" + me.toUtf8() + "/avatar_url")
            return Reply::json(200, R"({"avatar_url":"mxc://nembra.local/demo-face"})");
        return Reply::json(404, R"({"errcode":"M_NOT_FOUND"})");
    });
    const QByteArray ownFace = png(QSize(96, 96), QColor(0xE0833A));
    server.route("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-face", [bearer, ownFace](const RecordedRequest& request) {
        if (!bearer(request))
            return unauthorised();
        return Reply::text(200, ownFace, "image/png");
    });
}

// Finished tasks of both teams whose outputs fill the file library.
QJsonArray libraryTasks()
{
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

} // namespace

QByteArray DemoDeployment::initialSync(qint64 now)
{
    const qint64 hour = 3'600'000;
    const QList<Member> product{{me, "林晓"}, {productLead, "产品负责人"}, {coder, "代码助手"}};
    const QList<Member> growth{{me, "林晓"}, {growthLead, "增长负责人"}};

    QJsonObject join;
    join[assistantRoom] = joined(roomState("Nembra 助手", {{me, "林晓"}, {nembra, "Nembra"}}, now - 30 * hour),
                                 QJsonArray{message(me, now - 26 * hour, "帮我看看本周的注册数据"),
                                            message(nembra, now - 25 * hour, "好的，我已经把分析交给产品研发团队。")});
    QJsonArray productTimeline{message(me, now - 3 * hour, "@产品负责人 这周的新用户引导能上线吗？")};
    for (const QJsonValue& value : agentRun(productLead, now - 2 * hour))
        productTimeline.append(value);
    for (const QJsonValue& value : conversationSamples(now))
        productTimeline.append(value);
    productTimeline.append(message(
        coder, now - 20 * 60'000, "需要你确认：是否允许我在预发环境执行数据库迁移？",
        {{"dir.iruzud.approval",
          QJsonObject{{"id", "approval-migrate"}, {"tool", "shell"}, {"command", "make migrate ENV=staging"}}}}));
    productTimeline.append(message(productLead, now - 6 * 60'000, "问题：引导页的第三步保留还是删除？",
                                   {{"dir.iruzud.question",
                                     QJsonObject{{"id", "question-step3"},
                                                 {"options", QJsonArray{"保留", "删除"}}}}}));
    join[productGroup] = joined(roomState("产品研发", product, now - 40 * hour), productTimeline, 3, 1);
    join[productLeadRoom] = joined(roomState("产品研发助手", {{me, "林晓"}, {productLead, "产品负责人"}}, now - 40 * hour),
                                   QJsonArray{message(productLead, now - 50 * 60'000,
                                                      "已为“新用户引导”创建任务，预计今天完成。",
                                                      {{"dir.iruzud.task_artifact",
                                                        QJsonObject{{"task_id", "onboarding"}, {"title", "新用户引导"}}}})},
                                   1);
    join[growthGroup] = joined(roomState("市场增长", growth, now - 60 * hour),
                               QJsonArray{message(growthLead, now - 28 * hour, "上周投放复盘已整理好，请查看附件。")}, 120);
    join[growthLeadRoom] = joined(roomState("市场增长助手", growth, now - 60 * hour),
                                  QJsonArray{message(growthLead, now - 30 * hour, "随时可以开始新的增长实验。")});
    join[taskRoom] = joined(roomState("新用户引导", product, now - 5 * hour),
                            QJsonArray{message(productLead, now - 4 * hour, "任务开始：新用户引导改版")});

    const QJsonArray inviteState{
        QJsonObject{{"type", "m.room.name"}, {"sender", mia}, {"state_key", ""},
                    {"content", QJsonObject{{"name", "设计评审"}}}},
        QJsonObject{{"type", "m.room.member"}, {"sender", mia}, {"state_key", me},
                    {"content", QJsonObject{{"membership", "invite"}}}}};
    QJsonObject invite;
    invite[invitedRoom] = QJsonObject{{"invite_state", QJsonObject{{"events", inviteState}}}};

    return compact({{"next_batch", "demo-1"}, {"rooms", QJsonObject{{"join", join}, {"invite", invite}}}});
}

SignInRoutes::Account DemoDeployment::account()
{
    SignInRoutes::Account account;
    account.user = user;
    account.password = password;
    account.userID = me.toUtf8();
    account.name = "林晓";
    account.permissionLevel = 1;
    return account;
}

DemoDeployment::DemoDeployment(FixtureServer& server, qint64 now, std::chrono::milliseconds longPoll,
                               SignInRoutes::Account account)
{
    m_signIn = std::make_shared<SignInRoutes>(server, account);
    const std::shared_ptr<SignInRoutes> signIn = m_signIn;

    server.route("GET", "/_matrix/client/v3/sync", [signIn, now, longPoll](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        if (!query.hasQueryItem("since"))
            return Reply::json(200, initialSync(now));
        Reply quiet = Reply::json(200, compact({{"next_batch", query.queryItemValue("since") + "+"}}));
        quiet.delay = longPoll;
        return quiet;
    });

    const auto list = [signIn](QByteArray path, QByteArray name, QJsonArray rows) {
        return std::pair{path, [signIn, name, rows](const RecordedRequest& request) {
                             if (!authorised(request, *signIn))
                                 return Reply::json(401, R"({"error":"unauthorized"})");
                             return Reply::json(200, compact({{QString::fromUtf8(name), rows}}));
                         }};
    };
    const QJsonArray managers{QJsonObject{{"name", "Nembra"}, {"matrixUserID", nembra}, {"roomID", assistantRoom}}};
    const QJsonArray teams{team("产品研发", "product", productGroup, productLeadRoom, "产品负责人", {"代码助手", "设计助手"}),
                           team("市场增长", "growth", growthGroup, growthLeadRoom, "增长负责人")};
    const QJsonArray workers{QJsonObject{{"name", "产品负责人"}, {"matrixUserID", productLead}},
                             QJsonObject{{"name", "增长负责人"}, {"matrixUserID", growthLead}},
                             QJsonObject{{"name", "代码助手"}, {"matrixUserID", coder}}};
    QJsonArray tasks = boardTasks(now);
    for (const QJsonValue& output : libraryTasks())
        tasks.append(output);
    QList<QByteArray> outputKeys;
    for (const QJsonValue& task : tasks)
        outputKeys.append(task[QStringLiteral("task_id")].toString().toUtf8());
    installDemoFiles(server, account.name, {"产品研发", "市场增长"}, outputKeys);
    installDemoPreviews(server, account.name);
    for (const auto& [path, handler] : {list("/api/v1/managers", "managers", managers),
                                        list("/api/v1/teams", "teams", teams), list("/api/v1/workers", "workers", workers),
                                        list("/api/v1/humans", "humans", {}), list("/api/v1/projects", "projects", boardProjects()),
                                        list("/api/v1/task-rooms/archived", "rooms", archivedRooms())})
        server.route("GET", path, handler);
    server.route("GET", "/api/v1/tasks", [signIn, tasks](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        return Reply::json(200, compact({{"complete", true}, {"tasks", tasks}}));
    });
    // A room the client opens loads its state; the demo's history is all in the first sync.
    server.route("GET", "/_matrix/client/v3/rooms/*", [signIn, now](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        if (!path.endsWith(u"/state"))
            return Reply::json(200, R"({"chunk":[]})");
        const QString room = path.section(u'/', 5, 5);
        const QJsonObject join = QJsonDocument::fromJson(initialSync(now))["rooms"]["join"].toObject();
        const QJsonArray state = join[room]["state"]["events"].toArray();
        return Reply::json(200, QJsonDocument(state).toJson(QJsonDocument::Compact));
    });
    // Messages and run controls the user sends.
    server.route("PUT", "/_matrix/client/v3/rooms/*", [signIn](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        return Reply::json(200, compact({{"event_id", QStringLiteral("$sent-%1").arg(++sequence)}}));
    });
    for (const QJsonObject& workflow : workflows(now)) {
        const QByteArray path = "/api/v1/projects/" + workflow["project_id"].toString().toUtf8() + "/workflow";
        server.route("GET", path, [signIn, workflow](const RecordedRequest& request) {
            if (!authorised(request, *signIn))
                return unauthorised();
            return Reply::json(200, compact(workflow));
        });
    }
    for (const QByteArray& prefix : {QByteArray("/_matrix/client/v3/join/*"), QByteArray("/_matrix/client/v3/rooms/*")})
        server.route("POST", prefix, [signIn](const RecordedRequest& request) {
            if (!authorised(request, *signIn))
                return unauthorised();
            const QString room = QString::fromUtf8(request.path).section(u'/', 5, 5);
            return Reply::json(200, compact({{"room_id", room}}));
        });
    installPictures(server);
}

} // namespace NBFixture

namespace NBFixture::Demo {

namespace {

const QByteArray profile = R"({"name":"alice","permissionLevel":1,"accessibleTeams":["demo"]})";

const QByteArray managers = R"({"managers":[{"name":"default","phase":"Running","runtime":"codex",
    "matrixUserID":"@manager:demo","roomID":"!manager:demo"}]})";

const QByteArray workers = R"({"workers":[{"name":"coder","phase":"Running","matrixUserID":"@coder:demo",
    "team":"demo","role":"worker"}]})";

const QByteArray teams = R"({"teams":[{"name":"demo","teamName":"演示团队","admin":{"name":"alice",
    "matrixUserId":"@alice:demo"},"humanMembers":["alice"],"teamRoomID":"!team:demo"}]})";

const QByteArray projects = R"({"projects":[{"project_id":"p1","title":"发布 1.0","status":"active","team_id":"demo"}]})";

const QByteArray tasks = R"({"complete":true,"tasks":[{"task_id":"t1","title":"写发布说明","status":"in_progress",
    "team_id":"demo","room_id":"!team:demo"}]})";

const QByteArray workflow = R"({"project_id":"p1","title":"发布 1.0","status":"active","team_id":"demo",
    "nodes":[{"id":"t1","name":"写发布说明","status":"in_progress","assignee":"coder"}]})";

const QByteArray firstSync = R"({"next_batch":"s1","rooms":{"join":{"!manager:demo":{
    "state":{"events":[{"type":"m.room.name","state_key":"","sender":"@manager:demo","event_id":"$n",
        "origin_server_ts":1700000000000,"content":{"name":"Manager"}},
      {"type":"m.room.member","state_key":"@alice:demo","sender":"@alice:demo","event_id":"$m1",
        "origin_server_ts":1700000000000,"content":{"membership":"join","displayname":"alice"}},
      {"type":"m.room.member","state_key":"@manager:demo","sender":"@manager:demo","event_id":"$m2",
        "origin_server_ts":1700000000000,"content":{"membership":"join","displayname":"Manager"}}]},
    "timeline":{"events":[{"type":"m.room.message","sender":"@manager:demo","event_id":"$welcome",
        "origin_server_ts":1700000001000,"content":{"msgtype":"m.text","body":"你好，我是默认 Manager。"}}],
      "prev_batch":"p0","limited":false}}}}})";

const QByteArray secureInput = R"({"id":"0123456789abcdef0123456789abcdef","recipient":"@alice:demo",
    "provider":"mcp","name":"github","target":"GitHub MCP","endpoint":"https://mcp.example.org/sse",
    "credentialType":"bearer","expiresAt":"2030-01-01T00:00:00Z","status":"pending"})";

QByteArray secureInputWithStatus(const char* status)
{
    QByteArray ticket = secureInput;
    return ticket.replace("\"pending\"", QByteArray("\"") + status + '"');
}

} // namespace

void install(FixtureServer& server)
{
    const auto events = std::make_shared<std::atomic<int>>(0);
    const auto nextEvent = [events](const RecordedRequest&) {
        return Reply::json(200, "{\"event_id\":\"$demo" + QByteArray::number(++*events) + "\"}");
    };

    // Homeserver.
    server.reply("POST", "/_matrix/client/v3/login",
                 Reply::json(200, R"({"access_token":"demo-token","user_id":"@alice:demo","device_id":"D"})"));
    server.reply("POST", "/_matrix/client/v3/logout", Reply::json(200, "{}"));
    server.route("GET", "/_matrix/client/v3/sync", [](const RecordedRequest& request) {
        if (!request.target.contains("since="))
            return Reply::json(200, firstSync);
        // A quiet long poll.
        Reply quiet = Reply::json(200, R"({"next_batch":"s1"})");
        quiet.delay = std::chrono::milliseconds(request.target.contains("timeout=30000") ? 1000 : 0);
        return quiet;
    });
    server.reply("GET", "/_matrix/client/v3/joined_rooms", Reply::json(200, R"({"joined_rooms":["!manager:demo","!team:demo"]})"));
    server.reply("GET", "/_matrix/client/v3/rooms/*", Reply::json(200, R"({"chunk":[],"state":[]})"));
    server.reply("GET", "/_matrix/client/v3/rooms/!manager:demo/state",
                 Reply::json(200, R"([{"type":"m.room.name","state_key":"","content":{"name":"Manager"}}])"));
    server.route("PUT", "/_matrix/client/v3/rooms/*", nextEvent);
    server.reply("POST", "/_matrix/client/v3/rooms/*", Reply::json(200, "{}"));
    server.route("POST", "/_matrix/client/v3/join/*", [](const RecordedRequest& request) {
        const QByteArray room = request.path.mid(QByteArray("/_matrix/client/v3/join/").size());
        return Reply::json(200, "{\"room_id\":\"" + room + "\"}");
    });
    server.reply("POST", "/_matrix/client/v3/createRoom", Reply::json(200, R"({"room_id":"!direct:demo"})"));
    server.reply("PUT", "/_matrix/client/v3/user/*", Reply::json(200, "{}"));
    server.reply("POST", "/_matrix/client/v3/search",
                 Reply::json(200, R"({"search_categories":{"room_events":{"results":[{"result":{"type":"m.room.message",
                     "event_id":"$welcome","sender":"@manager:demo","room_id":"!manager:demo",
                     "content":{"msgtype":"m.text","body":"你好，我是默认 Manager。"}}}]}}})"));
    server.reply("GET", "/_matrix/client/v3/profile/*", Reply::json(404, R"({"errcode":"M_NOT_FOUND"})"));
    server.reply("POST", "/_matrix/media/v3/upload", Reply::json(200, R"({"content_uri":"mxc://demo/upload1"})"));
    server.reply("GET", "/_matrix/client/v1/media/*", Reply::text(200, "demo media", "application/octet-stream"));

    // Controller.
    server.reply("GET", "/api/v1/me", Reply::json(200, profile));
    server.reply("GET", "/api/v1/managers", Reply::json(200, managers));
    server.reply("GET", "/api/v1/workers", Reply::json(200, workers));
    server.reply("GET", "/api/v1/teams", Reply::json(200, teams));
    server.reply("GET", "/api/v1/tasks", Reply::json(200, tasks));
    server.reply("GET", "/api/v1/projects", Reply::json(200, projects));
    server.reply("GET", "/api/v1/projects/p1/workflow", Reply::json(200, workflow));
    server.reply("GET", "/api/v1/projects/p1/attention", Reply::json(200, R"({"items":[]})"));
    server.reply("GET", "/api/v1/projects/p1/tasks/t1/traces", Reply::json(200, R"([{"step":"plan"}])"));
    server.reply("GET", "/api/v1/chat/context",
                 Reply::json(200, R"({"status":"ready","used_tokens":12345,"window_tokens":200000})"));
    server.reply("POST", "/api/v1/chat/context/compact", Reply::json(200, R"({"status":"queued"})"));
    server.reply("POST", "/api/v1/chat/context/cancel", Reply::json(200, R"({"status":"ready"})"));
    const QByteArray ticketPath = QByteArray("/api/v1/secure-inputs/") + secureInputID;
    server.reply("GET", ticketPath, Reply::json(200, secureInput));
    server.reply("POST", ticketPath + "/submit", Reply::json(200, secureInputWithStatus("saved")));
    server.reply("POST", ticketPath + "/cancel", Reply::json(200, secureInputWithStatus("cancelled")));
    server.reply("PUT", "/api/v1/humans/*", Reply::json(201, "{}"));
    server.reply("GET", "/api/v1/humans/*", Reply::text(200, "demo file", "application/octet-stream"));
    server.reply("GET", "/api/v1/tasks/t1/files", Reply::text(200, "# 发布说明\n", "text/markdown"));

    // Dashboard.
    server.reply("POST", "/dashboard/api/auth/login/",
                 Reply::json(200, R"({"success":true,"mode":"matrix","matrix":{"userId":"@alice:demo",
                     "accessToken":"demo-dashboard-token"},"user":{"username":"alice"}})")
                     .withHeader("Set-Cookie", "nb_dash_sess=demo-session; Path=/; HttpOnly"));
    server.reply("POST", "/dashboard/api/auth/logout/", Reply::json(200, R"({"success":true})"));
    server.reply("GET", "/dashboard/api/nembra/avatars/*", Reply::text(200, "GIF89a", "image/gif"));
    server.route("GET", "/dashboard/api/nembra/collaboration-files/", [](const RecordedRequest& request) {
        if (request.target.contains("key="))
            return Reply::text(200, "demo shared file", "application/octet-stream");
        return Reply::json(200, R"({"root":"teams/演示团队/shared/","objects":[
            {"key":"docs/","isPrefix":true},{"key":"README.md","isPrefix":false,"size":16}]})");
    });
    server.reply("POST", "/dashboard/api/nembra/collaboration-files/",
                 Reply::json(200, R"({"key":"任务文件/saved.bin"})"));
}

} // namespace NBFixture::Demo
