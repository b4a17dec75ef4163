#include "FixtureDeployment/DemoDeployment.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include "FixtureDeployment/Pictures.h"
#include "FixtureDeployment/DemoFiles.h"
#include "FixtureDeployment/SealingKey.h"
#include "FixtureDeployment/DemoSpeech.h"
#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/DemoReminders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <memory>
#include <mutex>

namespace NBFixture {

namespace {

const QString server = QStringLiteral("nembra.local");
const QString me = QStringLiteral("@demo:nembra.local");
const QString nembra = QStringLiteral("@nembra:nembra.local");
const QString productLead = QStringLiteral("@product-lead:nembra.local");
const QString growthLead = QStringLiteral("@growth-lead:nembra.local");
const QString coder = QStringLiteral("@coder:nembra.local");
const QString mia = QStringLiteral("@mia:nembra.local");
const QString defaultManager = QStringLiteral("@manager:nembra.local");

const QString assistantRoom = QStringLiteral("!assistant:nembra.local");
const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString productLeadRoom = QStringLiteral("!product-lead:nembra.local");
const QString growthGroup = QStringLiteral("!growth-group:nembra.local");
const QString growthLeadRoom = QStringLiteral("!growth-lead:nembra.local");
const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");
const QString invitedRoom = QStringLiteral("!design-review:nembra.local");
const QString archivedTaskRoom = QStringLiteral("!q2-retro:nembra.local");
const QString archivedEmptyRoom = QStringLiteral("!spring-campaign:nembra.local");
const QString managerRoom = QStringLiteral("!manager:nembra.local");
// The model connection the default Manager asks the user to set up.
const QString secureInputID = QStringLiteral("5e1f0c2a9b7d4e3f8a6b1c0d2e4f6a8b");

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
    struct Node {
        const char* id;
        const char* name;
        const char* status;
        QString assignee;
        QStringList after;
        QStringList files;
    };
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
    double age = 60;
    for (const Node& node : nodes) {
        rows.append(QJsonObject{{"id", node.id}, {"name", node.name}, {"status", node.status}, {"assignee", node.assignee}});
        for (const QString& source : node.after)
            edges.append(QJsonObject{{"source", source}, {"target", node.id}});
        QJsonObject detail{{"task_id", node.id}, {"project_id", "app"}, {"created_at", created(age)},
                           {"updated_at", created(age - 2)}, {"room_id", taskRoom}};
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
        mapWorkflow(now),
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
                        {"can_delete", true}, {"room_meta", QJsonObject{{"teamAdmin", QJsonObject{{"userId", growthLead}}},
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

// The task room's cards: a report on a task whose rooms are elsewhere (its source a joined room, its
// collaboration room archived), a dispatch of a task the board knows, one it does not know yet, and a
// progress report of the room's work.
QJsonArray taskCardSamples(qint64 now)
{
    const qint64 minute = 60'000;
    const auto dispatch = [](const QString& task, const QString& title) {
        return QJsonObject{{"dir.iruzud.coordination",
                            QJsonObject{{"channel_meta",
                                         QJsonObject{{"sender_id", productLead},
                                                     {"vortig_coordination",
                                                      QJsonObject{{"kind", "task_assigned"}, {"task_id", task},
                                                                  {"title", title}}}}}}}};
    };
    const QJsonArray progress{QJsonObject{
        {"type", "progress"},
        {"title", "引导改版进度"},
        {"steps", QJsonArray{QJsonObject{{"title", "梳理现有引导页"}, {"status", "done"}},
                             QJsonObject{{"title", "改组件与样式"}, {"status", "running"}},
                             QJsonObject{{"name", "撰写引导文案"}, {"status", "waiting"}}}}}};
    return {message(productLead, now - 235 * minute, "TASK_COMPLETED: q2-retro"),
            message(productLead, now - 230 * minute, "TASK_ASSIGNED: 修复登录超时", dispatch("login-timeout", "修复登录超时")),
            message(me, now - 225 * minute, "收到，登录超时我来验收。"),
            message(productLead, now - 220 * minute, "TASK_ASSIGNED: 搜索页改版", dispatch("search-revamp", "搜索页改版")),
            message(productLead, now - 190 * minute, "引导改版的进度如下。",
                    {{"dir.iruzud.run", QJsonObject{{"id", "run-progress"}, {"blocks", progress}}}})};
}

// The task room's agent runs: one finished cleanly, one failed, and one still going with a failed step,
// a subagent at work and a command waiting for approval.
QJsonArray agentRunSamples(qint64 now)
{
    const qint64 hour = 3'600'000;
    const qint64 minute = 60'000;
    const auto call = [](const QString& id, const QString& tool, const QString& status, QJsonObject extra = {}) {
        QJsonObject block{{"type", "tool_call"}, {"tool_call_id", id}, {"tool_name", tool}, {"status", status}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            block[it.key()] = it.value();
        return block;
    };
    const auto run = [](const QString& agent, qint64 ts, const QString& id, const QString& body, const QJsonArray& blocks) {
        return message(agent, ts, body,
                       {{"dir.iruzud.run_id", id}, {"dir.iruzud.run", QJsonObject{{"id", id}, {"blocks", blocks}}}});
    };
    // A run in a room of three is a group run: the user controls it through its message's run.
    const auto report = [](const QString& agent, qint64 ts, const QString& status, const QString& id,
                           bool controlled = false) {
        QJsonObject execution{{"status", status}, {"run_id", id}};
        if (controlled) {
            execution["capabilities"] = QJsonArray{"group_stop", "group_steer"};
            execution["message_run_id"] = id;
            execution["controllers"] = QJsonArray{me};
        }
        return event("m.room.message", agent, ts,
                     {{"msgtype", "m.notice"}, {"body", status}, {"dez.udizir.execution", execution}});
    };
    const QJsonArray audit{
        QJsonObject{{"type", "thinking"}, {"content", "先读现有的引导页，再列出要改的三处。"}},
        call("read-1", "read_file", "succeeded", {{"arguments", QJsonObject{{"path", "web/onboarding/steps.tsx"}}}}),
        call("grep-1", "grep", "succeeded", {{"arguments", QJsonObject{{"pattern", "OnboardingStep"}, {"path", "web"}}}}),
        call("write-1", "write_file", "succeeded", {{"arguments", QJsonObject{{"path", "docs/onboarding-audit.md"}}}})};
    const QJsonArray preview{
        call("build-1", "bash", "succeeded", {{"arguments", QJsonObject{{"command", "npm run build"}}}}),
        call("deploy-1", "bash", "failed",
             {{"arguments", QJsonObject{{"command", "make deploy ENV=preview"}}},
              {"result", QJsonObject{{"error", QJsonObject{{"message", "预览环境的证书已过期"}}}}}})};
    const QJsonArray live{
        QJsonObject{{"type", "thinking"}, {"content", "文案交给子智能体，我来改组件并跑测试。"}},
        call("read-2", "read_file", "succeeded", {{"arguments", QJsonObject{{"path", "web/onboarding/steps.tsx"}}}}),
        call("test-1", "bash", "failed",
             {{"arguments", QJsonObject{{"command", "npm test -- onboarding"}}},
              {"result", QJsonObject{{"error", QJsonObject{{"message", "2 个快照不一致"}}}}}}),
        call("spawn-1", "spawn_agent", "succeeded",
             {{"arguments", QJsonObject{{"target", "文案助手 · 撰写三步引导文案"}, {"tone", "简洁"}, {"steps", 3}}},
              {"subagents", QJsonArray{QJsonObject{{"id", "copy-1"}, {"name", "文案助手"},
                                                   {"task", "撰写三步引导文案"}, {"status", "running"}}}}}),
        call("wait-1", "wait_agent", "running",
             {{"subagents", QJsonArray{QJsonObject{{"id", "copy-1"}, {"status", "running"}}}}}),
        call("update-1", "bash", "waiting_approval",
             {{"arguments", QJsonObject{{"command", "npm test -- -u onboarding"}}}})};
    return {run(productLead, now - 3 * hour, "run-audit", "引导页现状已整理，三处需要改动。", audit),
            report(productLead, now - 3 * hour + minute, "completed", "run-audit"),
            run(productLead, now - 2 * hour, "run-preview", "预览环境部署失败，证书需要更新。", preview),
            report(productLead, now - 2 * hour + minute, "failed", "run-preview"),
            run(coder, now - 3 * minute, "run-onboarding-ui", "正在改引导页组件…", live),
            report(coder, now - 3 * minute + 1'000, "running", "run-onboarding-ui", true)};
}

// How message text reads: a heading with list rows and mentions, inline code and a fenced block kept
// whole, a message that addresses the user without mentioning them, and links of each kind.
QJsonArray messageTextSamples(qint64 ts)
{
    const qint64 minute = 60'000;
    return {message(growthLead, ts,
                    "## 投放复盘要点\n- 渠道 A 的**转化率**最高，@林晓 可以直接沿用\n- 渠道 B 需要修正 `utm_source` 参数\n"
                    "1. 先确认预算\n2) 再排期上线"),
            message(growthLead, ts + minute,
                    "统计口径如下：\n```\nSELECT channel, sum(cost)\n  FROM spend\n GROUP BY channel;\n```\n"
                    "其余细节见 `report.md` 和 *附件*。"),
            message(growthLead, ts + 2 * minute, "这版结论需要你过目。",
                    {{"m.mentions", QJsonObject{{"user_ids", QJsonArray{me}}}}}),
            message(growthLead, ts + 3 * minute,
                    "参考 [投放看板](https://example.org/dashboard)、论文 <https://doi.org/10.1000/demo> 和任务"
                    "[新用户引导](#workbench/tasks/onboarding/collaboration?room=!task-onboarding:nembra.local)。"),
            message(me, ts + 4 * minute, "收到，@增长负责人 我下午处理 ~~明天~~。")};
}

// Image messages with real thumbnails: another member's chart shown at its box, the user's own photo
// small, and one whose thumbnail the server does not have.
QJsonArray chatImageSamples(qint64 ts)
{
    const qint64 minute = 60'000;
    const auto image = [](const QString& sender, qint64 ts, const QString& name, const QString& media, qint64 size) {
        return event("m.room.message", sender, ts,
                     {{"msgtype", "m.image"},
                      {"body", name},
                      {"url", "mxc://nembra.local/" + media},
                      {"info", QJsonObject{{"size", double(size)}, {"mimetype", "image/png"}}}});
    };
    return {image(growthLead, ts, "渠道转化对比.png", "demo-chart", 48'213),
            image(me, ts + minute, "活动现场.png", "demo-photo", 91'554),
            image(growthLead, ts + 2 * minute, "旧版海报.png", "demo-missing", 0)};
}

// The thumbnails of the image messages, drawn at start-up: a bar chart and a photo-like gradient. The
// third has none (404 and no stated size), so its message offers "查看原图".
void installChatImages(FixtureServer& server)
{
    QImage chart(600, 440, QImage::Format_RGB32);
    chart.fill(QColor(0xF7F8FA));
    const QList<QPair<int, QColor>> bars{{220, QColor(0x3C8DDE)}, {310, QColor(0x1BA672)}, {160, QColor(0xE0833A)},
                                         {260, QColor(0x8E6BD8)}};
    for (qsizetype i = 0; i < bars.size(); ++i)
        for (int y = 400 - bars[i].first; y < 400; ++y)
            for (int x = 70 + int(i) * 130; x < 150 + int(i) * 130; ++x)
                chart.setPixelColor(x, y, bars[i].second);
    for (int x = 40; x < 570; ++x)
        chart.setPixelColor(x, 400, QColor(0x8A8F98));
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor::fromHsv((200 + x / 20) % 360, 120 + y / 8, 230 - y / 6));
    const auto encoded = [](const QImage& picture) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    };
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-chart",
                 Reply::text(200, encoded(chart), "image/png"));
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-photo",
                 Reply::text(200, encoded(photo.scaled(600, 450)), "image/png"));
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/nembra.local/demo-missing",
                 Reply::json(404, R"({"errcode":"M_NOT_FOUND"})"));
    // Crossref's record of the demo's DOI link, for a paper service pointed at the deployment.
    server.reply("GET", "/crossref/works/10.1000/demo",
                 Reply::json(200, R"({"status":"ok","message":{"title":["多渠道投放中的归因偏差"],
                     "container-title":["J"],"published":{"date-parts":[[2021,3,5]]},
                     "author":[{"given":"晓","family":"林"},{"given":"Ada","family":"Lovelace"},{"name":"增长研究组"}],
                     "abstract":"<jats:p>我们比较了四个渠道的转化口径，\n发现末次点击会高估搜索渠道约 18%。</jats:p>"}})"));
}

// What waits on the user in the product group: the coding agent's request to push to GitHub, the
// product lead's two questions and a mention, all after the user's read marker.
QJsonObject withDecisions(QJsonObject room, qint64 now)
{
    const qint64 minute = 60'000;
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    // Read up to the last message before these.
    QString marker;
    double markerTime = 0;
    for (const QJsonValue& event : std::as_const(events)) {
        const double ts = event["origin_server_ts"].toDouble();
        if (ts < double(now - 20 * minute) && ts >= markerTime) {
            marker = event["event_id"].toString();
            markerTime = ts;
        }
    }
    const QJsonObject arguments{{"owner", "nembra"},
                                {"repo", "onboarding"},
                                {"branch", "feature/guide"},
                                {"base", "main"},
                                {"message", "更新新手引导文案"},
                                {"files", QJsonArray{QJsonObject{{"path", "docs/guide.md"}},
                                                     QJsonObject{{"path", "src/onboarding/steps.ts"}}}}};
    const QJsonObject approval{
        {"version", 1},
        {"status", "pending"},
        {"runtime", "codex"},
        {"request_id", "req-push-guide"},
        {"context_id", "ctx-onboarding"},
        {"tool_name", "mcp"},
        {"severity", "high"},
        {"risk_details", "将向远程仓库的 feature/guide 分支写入 2 个文件。"},
        {"expires_at", double(now + 120 * minute)},
        {"parameters", QJsonObject{{"serverName", "GitHub"},
                                   {"_meta", QJsonObject{{"tool_name", "push_files"},
                                                         {"tool_description", "Push files to a GitHub repository"},
                                                         {"tool_params", arguments}}}}}};
    events.append(message(coder, now - 20 * minute, "需要你确认：推送新手引导的改动到 GitHub。",
                          {{"dir.iruzud.approval", approval}}));
    const auto option = [](const char* id, const char* label) { return QJsonObject{{"id", id}, {"label", label}}; };
    const QJsonObject questions{
        {"type", "confirmation"},
        {"confirmation_id", "confirm-step3"},
        {"status", "pending"},
        {"expires_at", double(now + 180 * minute)},
        {"questions", QJsonArray{QJsonObject{{"id", "Q1"},
                                             {"question", "引导页的第三步保留还是删除？"},
                                             {"options", QJsonArray{option("keep", "保留"), option("drop", "删除")}}},
                                 QJsonObject{{"id", "Q2"},
                                             {"question", "哪天上线？"},
                                             {"multi_select", true},
                                             {"options", QJsonArray{option("mon", "周一"), option("wed", "周三"),
                                                                    option("fri", "周五")}}}}}};
    events.append(message(productLead, now - 6 * minute, "有两个问题需要你定一下。",
                          {{"dir.iruzud.run", QJsonObject{{"version", "1"}, {"blocks", QJsonArray{questions}}}}}));
    events.append(message(productLead, now - 3 * minute, "@林晓 设计稿已更新，请查看第三步的新版本。",
                          {{"m.mentions", QJsonObject{{"user_ids", QJsonArray{me}}}}}));
    timeline["events"] = events;
    room["timeline"] = timeline;
    room["account_data"] = QJsonObject{
        {"events", QJsonArray{QJsonObject{{"type", "m.fully_read"}, {"content", QJsonObject{{"event_id", marker}}}}}}};
    return room;
}

QJsonObject team(const QString& title, const QString& name, const QString& group, const QString& lead,
                 const QString& leaderName, const QStringList& workerNames = {})
{
    // The demo user administers every team, so that its assistant chats are open to them. The tasks
    // and the folders name a team by its "name"; people read its "teamName".
    return {{"name", name},
            {"teamName", title},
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

// The agents' context windows: the coder's is filling up, every other agent's has room.
void installContextUsage(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn)
{
    server.route("GET", "/api/v1/chat/context", [signIn](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const bool filling = request.target.contains(QUrl::toPercentEncoding(coder));
        return Reply::json(200, compact({{"status", "ready"}, {"used_tokens", filling ? 128'000 : 44'000},
                                         {"window_tokens", 200'000}}));
    });
    for (const auto& [path, status] : {std::pair{"/api/v1/chat/context/compact", "queued"}, std::pair{"/api/v1/chat/context/cancel", "ready"}})
        server.route("POST", path, [signIn, status](const RecordedRequest& request) {
            return authorised(request, *signIn) ? Reply::json(200, compact({{"status", status}})) : unauthorised();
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

namespace {

// The controller's side of the Manager's request for a model key: a ticket sealed for a key made at
// start-up, which a submission or a cancellation settles.
void installSecureInput(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now)
{
    const auto key = std::make_shared<SealingKey>();
    const QString expires = QDateTime::fromMSecsSinceEpoch(now + 6 * 3'600'000, Qt::UTC).toString(Qt::ISODate);
    const auto ticket = [key, expires](const char* status) {
        return compact({{"id", secureInputID}, {"recipient", me}, {"provider", "openai"}, {"name", "openai-main"},
                        {"target", "代码助手的模型连接"}, {"endpoint", "https://api.openai.com/v1"}, {"model", "gpt-5"},
                        {"expiresAt", expires}, {"status", status}, {"publicKey", key->publicKey()}});
    };
    const QByteArray path = "/api/v1/secure-inputs/" + secureInputID.toUtf8();
    const auto answer = [signIn, ticket](const char* status) {
        return [signIn, ticket, status](const RecordedRequest& request) {
            return authorised(request, *signIn) ? Reply::json(200, ticket(status)) : unauthorised();
        };
    };
    server.route("GET", path, answer("pending"));
    server.route("POST", path + "/submit", answer("saved"));
    server.route("POST", path + "/cancel", answer("cancelled"));
}

// The read line and the review card in the platform assistant's room: a message three readers
// expect (the assistant has read it), one that twelve expect, and the assistant's review report. Their
// session receipts are also what the relations endpoint answers when the readers popover reloads.
const QString threeReaders = QStringLiteral("$demo-read-three");
const QString twelveReaders = QStringLiteral("$demo-read-twelve");

QJsonObject audience(const QList<Member>& people)
{
    QJsonArray members{QJsonObject{{"user_id", nembra}, {"display_name", "Nembra"}, {"kind", "agent"}}};
    for (const Member& person : people)
        members.append(QJsonObject{{"user_id", person.id}, {"display_name", person.name}, {"kind", "human"}});
    return {{"dez.udizir.read_audience", QJsonObject{{"version", 1}, {"members", members}}}};
}

QJsonObject sessionReceipt(const QString& target, qint64 ts)
{
    QJsonObject receipt = event("dez.udizir.session_receipt", nembra, ts,
                                {{"version", 1}, {"status", "read"},
                                 {"m.relates_to", QJsonObject{{"rel_type", "dez.udizir.session_receipt"}, {"event_id", target}}}});
    receipt["event_id"] = target + "-receipt";
    return receipt;
}

void addReadStatusSamples(QJsonObject& join, qint64 now)
{
    const qint64 minute = 60'000;
    // More than a day ago: the room view gives times of day only, and a message from yesterday later in
    // the day than now would read as sent in the future.
    const qint64 sent = now - 24 * 3'600'000 - 30 * minute;
    QList<Member> team{{QStringLiteral("@chen:nembra.local"), "陈工"}, {mia, "米娅"}};
    QJsonObject three = message(me, sent, "请把本周注册数据同步给陈工和米娅。", audience(team));
    three["event_id"] = threeReaders;
    for (const char* name : {"周宁", "吴桐", "郑越", "王珂", "冯岚", "陈默", "褚云", "卫然", "蒋川"})
        team.append({QStringLiteral("@member-%1:nembra.local").arg(team.size()), QString::fromUtf8(name)});
    QJsonObject twelve = message(me, sent + 5 * minute, "下周一的评审会请大家准时参加。", audience(team));
    twelve["event_id"] = twelveReaders;
    const QJsonObject review{
        {"type", "review.report"}, {"round", 2}, {"verdict", "revision_needed"}, {"title", "注册流程审查"},
        {"summary", "注册到激活的链路可以上线，但有两处需要先修。"},
        {"issues", QJsonArray{QJsonObject{{"id", "verify-mail"}, {"severity", "blocker"}, {"anchor", "邮箱验证页"},
                                          {"repro", "验证链接过期后点击“重新发送”没有反应"}, {"owner_node", "frontend"}},
                              QJsonObject{{"id", "funnel-copy"}, {"severity", "suggestion"}, {"anchor", "漏斗图说明文字"},
                                          {"owner_node", "analytics"}},
                              QJsonObject{{"id", "retry-limit"}, {"severity", "suggestion"}, {"anchor", ""},
                                          {"repro", "连续失败五次后仍可重试"}}}}};
    QJsonObject room = join[assistantRoom].toObject();
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    for (const QJsonObject& added :
         {three, sessionReceipt(threeReaders, sent + minute), twelve,
          sessionReceipt(twelveReaders, sent + 6 * minute),
          message(nembra, sent + 20 * minute, "注册流程的第二轮审查已完成。",
                  {{"dir.iruzud.run", QJsonObject{{"id", "run-review"}, {"blocks", QJsonArray{review}}}}})})
        events.append(added);
    timeline["events"] = events;
    room["timeline"] = timeline;
    join[assistantRoom] = room;
}

// The four states of a supplement the user sent to the assistant's running review: waiting, accepted,
// rejected, and too late for a run that had ended.
void addSupplementSamples(QJsonObject& join, qint64 now)
{
    const qint64 minute = 60'000;
    const qint64 start = now - 25 * 3'600'000 + 10 * minute;
    struct Sample {
        const char* id;
        const char* body;
        const char* status;
        const char* reason;
    };
    const Sample samples[] = {{"$demo-supplement-accepted", "补充：漏斗请按周汇总。", "accepted", ""},
                              {"$demo-supplement-rejected", "补充：顺便对比上月的留存。", "rejected", "busy"},
                              {"$demo-supplement-ended", "补充：结论附上数据来源。", "rejected", "run_ended"},
                              {"$demo-supplement-waiting", "补充：图表用中文标注。", "", ""}};
    QJsonObject room = join[assistantRoom].toObject();
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    qint64 ts = start;
    for (const Sample& sample : samples) {
        const QJsonObject target{{"agent_id", nembra}, {"run_id", "run-review"}};
        QJsonObject steer = event("dez.udizir.group_control", me, ts += minute,
                                  {{"version", 1}, {"action", "steer"}, {"body", QString::fromUtf8(sample.body)},
                                   {"targets", QJsonArray{target}}});
        steer["event_id"] = QString::fromUtf8(sample.id);
        events.append(steer);
        if (*sample.status)
            events.append(event("dez.udizir.group_control_ack", nembra, ts + 1000,
                                {{"version", 1}, {"status", sample.status}, {"reason", sample.reason},
                                 {"run_id", "run-review"}, {"request_event_id", steer["event_id"]}}));
    }
    timeline["events"] = events;
    room["timeline"] = timeline;
    join[assistantRoom] = room;
}

// A finished thread in the growth assistant's chat, older than its last message, so that the chat keeps
// its place in the list.
void addThreadSample(QJsonObject& join, qint64 now)
{
    const qint64 hour = 3'600'000;
    const qint64 minute = 60'000;
    const qint64 start = now - 34 * hour;
    QJsonObject room = join[growthLeadRoom].toObject();
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    const QJsonObject root = message(growthLead, start, "首页注册按钮的 A/B 实验方案：绿色按钮对照现有蓝色，先跑一周。");
    events.append(root);
    const QJsonObject inThread{{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root["event_id"]}}}};
    const std::pair<QString, const char*> replies[] = {
        {me, "样本量够吗？上周注册只有三千多。"},
        {growthLead, "按当前转化率，每组一千五百人可以看出 2 个百分点的差异。"},
        {me, "好，那就先跑一周，周五看中期数据。"},
        {growthLead, "已上线，分流比例 50/50，周五上午发中期报告。"},
    };
    qint64 ts = start;
    for (const auto& [sender, body] : replies)
        events.append(message(sender, ts += 12 * minute, QString::fromUtf8(body), inThread));
    timeline["events"] = events;
    room["timeline"] = timeline;
    join[growthLeadRoom] = room;
}

// The readers popover's reload: the receipts the demo room already holds, one page.
void installReceipts(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now)
{
    server.route("GET", "/_matrix/client/v1/rooms/*", [signIn, now](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QString::fromUtf8(request.path);
        QJsonArray chunk;
        for (const QString& target : {threeReaders, twelveReaders})
            if (path.endsWith(QStringLiteral("/relations/") + target + QStringLiteral("/dez.udizir.session_receipt")))
                chunk.append(sessionReceipt(target, now - 24 * 3'600'000));
        return Reply::json(200, compact({{"chunk", chunk}}));
    });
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
    join[productGroup] = withDecisions(joined(roomState("产品研发", product, now - 40 * hour), productTimeline, 3, 1), now);
    join[productLeadRoom] = joined(roomState("产品研发助手", {{me, "林晓"}, {productLead, "产品负责人"}}, now - 40 * hour),
                                   QJsonArray{message(productLead, now - 50 * 60'000,
                                                      "已为“新用户引导”创建任务，预计今天完成。",
                                                      {{"dir.iruzud.task_artifact",
                                                        QJsonObject{{"task_id", "onboarding"}, {"title", "新用户引导"}}}})},
                                   1);
    QJsonArray growthTimeline{message(growthLead, now - 28 * hour, "上周投放复盘已整理好，请查看附件。")};
    for (const QJsonValue& value : chatImageSamples(now - 27 * hour - 30 * 60'000))
        growthTimeline.append(value);
    for (const QJsonValue& value : messageTextSamples(now - 27 * hour))
        growthTimeline.append(value);
    join[growthGroup] = joined(roomState("市场增长", growth, now - 60 * hour), growthTimeline, 120);
    join[growthLeadRoom] = joined(roomState("市场增长助手", growth, now - 60 * hour),
                                  QJsonArray{message(growthLead, now - 30 * hour, "随时可以开始新的增长实验。")});
    join[managerRoom] = joined(
        roomState("默认 Manager", {{me, "林晓"}, {defaultManager, "Manager"}}, now - 10 * hour),
        QJsonArray{message(defaultManager, now - 9 * hour, "你好，我是默认 Manager，可以为你部署小队、配置模型连接。"),
                   message(defaultManager, now - 15 * 60'000,
                           "为“代码助手”配置模型连接需要 OpenAI API Key，请在下方卡片中填写。\n\n[secure_input:" + secureInputID + "]")},
        1);
    QJsonArray taskTimeline{message(productLead, now - 4 * hour, "任务开始：新用户引导改版")};
    for (const QJsonArray& samples : {taskCardSamples(now), agentRunSamples(now)})
        for (const QJsonValue& value : samples)
            taskTimeline.append(value);
    join[taskRoom] = joined(roomState("新用户引导", product, now - 5 * hour), taskTimeline);
    addReadStatusSamples(join, now);
    addSupplementSamples(join, now);
    addThreadSample(join, now);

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

namespace {

// The tasks and archived rooms that the demo's task actions change: cancelling a main task, archiving,
// restoring and deleting a task room. The routes run on the server's threads.
struct DemoBoard {
    std::mutex mutex;
    QJsonArray tasks;
    QJsonArray archived;
    // Tasks that agents create while the demo runs, by the time of their creation: listed from then on.
    QList<std::pair<qint64, QJsonObject>> coming;

    void admitCreated(qint64 now)
    {
        for (qsizetype i = coming.size() - 1; i >= 0; --i) {
            if (coming.at(i).first <= now)
                tasks.append(coming.takeAt(i).second);
        }
    }

    qsizetype archivedIndex(const QString& room) const
    {
        for (qsizetype i = 0; i < archived.size(); ++i) {
            if (archived[i]["room_id"].toString() == room)
                return i;
        }
        return -1;
    }
};

// A joined room's state, as its history in the first sync has it.
Reply roomStateReply(const QString& room, qint64 now)
{
    const QJsonObject join = QJsonDocument::fromJson(DemoDeployment::initialSync(now))["rooms"]["join"].toObject();
    return Reply::json(200, QJsonDocument(join[room]["state"]["events"].toArray()).toJson(QJsonDocument::Compact));
}

// The platform assistant's chat announces a task made from it: a few seconds after the user first opens
// the chat (its state is loaded then), the assistant creates the analysis it was asked for, as a main task
// with the chat as its source; the client's next refresh of the task list brings it while the chat is open.
void installTaskFromAssistantChat(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn,
                                  const std::shared_ptr<DemoBoard>& board, qint64 now)
{
    const auto made = std::make_shared<std::atomic_bool>(false);
    server.route("GET", "/_matrix/client/v3/rooms/" + assistantRoom.toUtf8() + "/state",
                 [signIn, board, now, made](const RecordedRequest& request) {
                     if (!authorised(request, *signIn))
                         return unauthorised();
                     if (!made->exchange(true)) {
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
                     return roomStateReply(assistantRoom, now);
                 });
}

void installTaskActions(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, const std::shared_ptr<DemoBoard>& board)
{
    server.route("GET", "/api/v1/tasks", [signIn, board](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        std::lock_guard lock(board->mutex);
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
        std::lock_guard lock(board->mutex);
        const qsizetype index = board->archivedIndex(room);
        if (operation == u"archive" && index < 0) {
            QString name;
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
            for (qsizetype i = board->tasks.size() - 1; i >= 0; --i) {
                if (board->tasks.at(i)["room_id"].toString() == room)
                    board->tasks.removeAt(i);
            }
            return Reply::json(200, R"({"deleted":true,"failed_to_kick_users":[]})");
        }
        return Reply::json(409, R"({"error":"room state changed"})");
    });
    // A main task's detail and metadata, and its cancellation.
    const auto findTask = [board](const QString& key) -> qsizetype {
        for (qsizetype i = 0; i < board->tasks.size(); ++i) {
            if (board->tasks.at(i)["task_id"].toString() == key && board->tasks.at(i)["task_kind"].toString() == u"main")
                return i;
        }
        return -1;
    };
    server.route("GET", "/api/v1/tasks/*", [signIn, board, findTask](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        std::lock_guard lock(board->mutex);
        const qsizetype index = findTask(path.section(u'/', 4, 4));
        if (index < 0)
            return Reply::json(404, R"({"error":"no such task"})");
        const QJsonObject task = board->tasks.at(index).toObject();
        if (path.section(u'/', 5, 5) == u"meta")
            return Reply::json(200, compact({{"created_at", task["created_at"]},
                                             {"history", QJsonArray{QJsonObject{{"seq", 1}, {"ts", task["created_at"]}, {"action", "create_task"}, {"actor", me}}}}}));
        return Reply::json(200, compact({{"task", QJsonObject{{"id", task["task_id"]}, {"team", task["team_id"]}, {"kind", "main"},
                                                              {"status", task["status"]}, {"title", task["title"]},
                                                              {"spec", QStringLiteral("完成「%1」并提交验收。").arg(task["title"].toString())}}}}));
    });
    server.route("POST", "/api/v1/tasks/*", [signIn, board, findTask](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        std::lock_guard lock(board->mutex);
        const qsizetype index = findTask(path.section(u'/', 4, 4));
        if (index < 0 || path.section(u'/', 5, 5) != u"cancel")
            return Reply::json(404, R"({"error":"no such task"})");
        QJsonObject task = board->tasks.at(index).toObject();
        task["status"] = "cancelled";
        board->tasks[index] = task;
        const QString reason = QJsonDocument::fromJson(request.body)["reason"].toString();
        return Reply::json(200, compact({{"task", QJsonObject{{"id", task["task_id"]}, {"team", task["team_id"]}, {"status", "cancelled"}}},
                                         {"cancellation", QJsonObject{{"id", "cancel-" + task["task_id"].toString()}, {"reason", reason}}},
                                         {"projection", "pending"}}));
    });
}

} // namespace

// What a task's detail panel loads for the map's project: the detail of every node with its description,
// result and history.
void installTaskDetails(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now)
{
    const QJsonObject workflow = mapWorkflow(now);
    server.route("GET", "/api/v1/projects/app/tasks/*", [signIn, workflow, now](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString key = QUrl::fromPercentEncoding(request.path).section(u'/', 6, 6);
        if (request.path.endsWith("/traces")) {
            const QJsonArray observations{QJsonObject{{"type", "span"}, {"name", "plan"}, {"duration_ms", 1840}},
                                          QJsonObject{{"type", "generation"}, {"name", "write_code"}, {"tokens", 5230}},
                                          QJsonObject{{"type", "span"}, {"name", "run_tests"}, {"duration_ms", 9120}}};
            return Reply::json(200, compact({{"traces", QJsonArray{QJsonObject{{"task_id", key}, {"trace_id", "trace-" + key},
                                                                               {"observations", observations}}}}}));
        }
        const auto stamp = [now](double hours) {
            return QDateTime::fromMSecsSinceEpoch(now - qint64(hours * 3'600'000), Qt::UTC).toString(Qt::ISODate);
        };
        for (const QJsonValue& node : workflow["nodes"].toArray()) {
            if (node["id"].toString() != key)
                continue;
            const bool done = node["status"].toString() == u"completed";
            QJsonObject detail{{"task_id", key}, {"project_id", "app"}, {"status", node["status"]}, {"originEventId", "$app-kickoff"},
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
        }
        return Reply::json(404, R"({"error":"no such node"})");
    });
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
    const QJsonArray managers{QJsonObject{{"name", "Nembra"}, {"matrixUserID", nembra}, {"roomID", assistantRoom}},
                              QJsonObject{{"name", "default"}, {"matrixUserID", defaultManager}, {"roomID", managerRoom},
                                          {"phase", "Running"}}};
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
    installDemoFiles(server, account.name, {{"product", "产品研发"}, {"growth", "市场增长"}}, outputKeys);
    installDemoPreviews(server, account.name);
    for (const auto& [path, handler] : {list("/api/v1/managers", "managers", managers),
                                        list("/api/v1/teams", "teams", teams), list("/api/v1/workers", "workers", workers),
                                        list("/api/v1/humans", "humans", {}), list("/api/v1/projects", "projects", boardProjects())})
        server.route("GET", path, handler);
    server.route("GET", "/_matrix/client/v3/joined_rooms", [signIn, now](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QJsonObject join = QJsonDocument::fromJson(initialSync(now))["rooms"]["join"].toObject();
        return Reply::json(200, compact({{"joined_rooms", QJsonArray::fromStringList(join.keys())}}));
    });
    // A room the client opens loads its state; the demo's history is all in the first sync.
    server.route("GET", "/_matrix/client/v3/rooms/*", [signIn, now](const RecordedRequest& request) {
        if (!authorised(request, *signIn))
            return unauthorised();
        const QString path = QUrl::fromPercentEncoding(request.path);
        if (!path.endsWith(u"/state"))
            return Reply::json(200, R"({"chunk":[]})");
        return roomStateReply(path.section(u'/', 5, 5), now);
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
    installContextUsage(server, signIn);
    installChatImages(server);
    installSecureInput(server, signIn, now);
    installTaskDetails(server, signIn, now);
    installDemoSpeech(server, signIn);
    installReceipts(server, signIn, now);
    installDemoReminders(server, signIn, me,
                         {{"manager", "Nembra", assistantRoom}, {"manager", "default", managerRoom},
                          {"team", "product", productLeadRoom}, {"team", "growth", growthLeadRoom}});
    auto board = std::make_shared<DemoBoard>();
    board->tasks = tasks;
    board->archived = archivedRooms();
    installTaskActions(server, signIn, board);
    installTaskFromAssistantChat(server, signIn, board, now);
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
