/*
 * Builds the demo's rooms as Matrix client JSON, with times set relative to the now passed in, in
 * milliseconds. DemoDeployment::initialSync is the centre: it joins room state to timelines made
 * by the sample functions, collects the rooms in one object by room id, and then lets three add
 * functions extend rooms already in that object. Rooms are values throughout, so a change is made
 * on a copy and has to be written back level by level. installReceipts, archivedRoomStates and
 * seededHistory supply what lies outside that sync; installReceipts shares two fixed event ids and
 * sessionReceipt with it, so that both describe the same receipts.
 */
#include "FixtureDeployment/DemoDeployment.h"
#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/DemoSeed.h"

#include <QJsonDocument>

namespace NBFixture {

using namespace DemoSeed;

namespace {

// An agent's run: the thinking and tool steps, then the answer.
QJsonArray agentRun(const QString& agent, qint64 ts)
{
    // Both messages carry this id under dir.iruzud.run_id, which ties the answer to the progress
    // message before it. The first holds the steps and is marked progress_only; the second comes
    // 40 seconds later with the text and no steps.
    const QString run = QStringLiteral("run-onboarding");
    // A tool_result names the call it belongs to by repeating its id, so step-1 and step-2 each
    // appear twice. Keep the pairs matched when adding a call.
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
    // Makes the notice that states a run's status. The entries of extra are copied in last, so one
    // with the key status or run_id would replace the value given as an argument.
    const auto report = [](const QString& agent, qint64 ts, const QString& status, const QString& run,
                           QJsonObject extra = {}) {
        QJsonObject execution{{"status", status}, {"run_id", run}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            execution[it.key()] = it.value();
        return event("m.room.message", agent, ts,
                     {{"msgtype", "m.notice"}, {"body", status}, {"dez.udizir.execution", execution}});
    };
    // run-rollback is named by a message 80 minutes ago and by the stopped report a minute later;
    // the shared id links the two. run-migrate is named by its report alone, which makes it the
    // run without a message. The file's size is measured from the document's bytes, so it follows
    // the document when that changes.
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
                   {"info", QJsonObject{{"size", double(sampleDocument(onboardingPlan).size())},
                                        {"mimetype", "application/pdf"}}}}),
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
    // States the assignment in the event's content as well as in the body text: kind, task id and
    // title sit under vortig_coordination, inside channel_meta. The sender id in there is fixed to
    // productLead, so the message has to be sent by productLead too.
    const auto dispatch = [](const QString& task, const QString& title) {
        return QJsonObject{{"dir.iruzud.coordination",
                            QJsonObject{{"channel_meta",
                                         QJsonObject{{"sender_id", productLead},
                                                     {"vortig_coordination",
                                                      QJsonObject{{"kind", "task_assigned"}, {"task_id", task},
                                                                  {"title", title}}}}}}}};
    };
    // The steps cover the states done, running and waiting. The last one has its label under name,
    // the other two under title, so the sample contains both forms.
    const QJsonArray progress{QJsonObject{
        {"type", "progress"},
        {"title", "引导改版进度"},
        {"steps", QJsonArray{QJsonObject{{"title", "梳理现有引导页"}, {"status", "done"}},
                             QJsonObject{{"title", "改组件与样式"}, {"status", "running"}},
                             QJsonObject{{"name", "撰写引导文案"}, {"status", "waiting"}}}}}};
    // These run from 235 to 190 minutes ago, which places them between the room's opening message
    // at four hours and the first agent run at three.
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
    // Makes a tool call that holds its outcome in its own status, with arguments, result or
    // subagents added through extra. agentRun writes its blocks in another form: id, name and
    // input, a separate tool_result, and thinking under text instead of content.
    const auto call = [](const QString& id, const QString& tool, const QString& status, QJsonObject extra = {}) {
        QJsonObject block{{"type", "tool_call"}, {"tool_call_id", id}, {"tool_name", tool}, {"status", status}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            block[it.key()] = it.value();
        return block;
    };
    // The id goes in twice, as the message's run_id and inside the run object. The report on the
    // same run has to repeat it.
    const auto run = [](const QString& agent, qint64 ts, const QString& id, const QString& body, const QJsonArray& blocks) {
        return message(agent, ts, body,
                       {{"dir.iruzud.run_id", id}, {"dir.iruzud.run", QJsonObject{{"id", id}, {"blocks", blocks}}}});
    };
    // A run in a room of three is a group run: the user controls it through its message's run.
    const auto report = [](const QString& agent, qint64 ts, const QString& status, const QString& id,
                           bool controlled = false) {
        QJsonObject execution{{"status", status}, {"run_id", id}};
        // The control fields are set just for a run the user may stop or steer. message_run_id
        // equals the run's own id here, while the controlled run in conversationSamples has a
        // separate one.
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
    // The first call succeeds and the second fails, with the reason under result.error.message.
    const QJsonArray preview{
        call("build-1", "bash", "succeeded", {{"arguments", QJsonObject{{"command", "npm run build"}}}}),
        call("deploy-1", "bash", "failed",
             {{"arguments", QJsonObject{{"command", "make deploy ENV=preview"}}},
              {"result", QJsonObject{{"error", QJsonObject{{"message", "预览环境的证书已过期"}}}}}})};
    // spawn-1 has succeeded although its subagent is still at work, because the status of the call
    // and that of the subagent are separate. wait-1 names the same subagent, copy-1, and stays
    // running with it. The failed test-1 does not end the run: later calls follow it, and update-1
    // is held at waiting_approval.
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
    // A run is followed by its report under the same id, a minute later for the two that ended and
    // one second later for the live one. Only the live run's report is controlled.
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
    // The first text has the user's name after an @ and no m.mentions, while the third has
    // m.mentions and no name in its body, so the two ways of addressing the user appear apart.
    // List rows start with a dash, with 1. and with 2). The links are a titled web address, a bare
    // one in angle brackets and a fragment starting with # that carries a room id.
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
    // media becomes the last part of the mxc address, so it has to match the name under which the
    // server holds the image. The size is just what the event declares; nothing here measures it.
    const auto image = [](const QString& sender, qint64 ts, const QString& name, const QString& media, qint64 size) {
        return event("m.room.message", sender, ts,
                     {{"msgtype", "m.image"},
                      {"body", name},
                      {"url", "mxc://nembra.local/" + media},
                      {"info", QJsonObject{{"size", double(size)}, {"mimetype", "image/png"}}}});
    };
    // The caller passes 27.5 hours ago, so the last image, two minutes on, still comes before
    // messageTextSamples at 27 hours.
    return {image(growthLead, ts, "渠道转化对比.png", "demo-chart", 48'213),
            image(me, ts + minute, "活动现场.png", "demo-photo", 91'554),
            image(growthLead, ts + 2 * minute, "旧版海报.png", "demo-missing", 0)};
}

// What waits on the user in the product group: the coding agent's request to push to GitHub, the
// product lead's two questions and a mention, all after the user's read marker.
QJsonObject withDecisions(QJsonObject room, qint64 now)
{
    const qint64 minute = 60'000;
    // toObject and toArray return copies, so appending to events changes neither timeline nor room
    // until they are assigned back below, innermost first.
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    // Read up to the last message before these.
    QString marker;
    double markerTime = 0;
    for (const QJsonValue& event : std::as_const(events)) {
        const double ts = event["origin_server_ts"].toDouble();
        // Picks the latest event older than 20 minutes whatever the array order; on equal times
        // the later entry wins. In the product group the running report of 2 minutes ago is passed
        // over and the file message of 60 minutes ago becomes the marker. The limit is strict and
        // equals the time of the approval request added below, so the two have to move together.
        // If no event is old enough, the marker stays empty.
        if (ts < double(now - 20 * minute) && ts >= markerTime) {
            marker = event["event_id"].toString();
            markerTime = ts;
        }
    }
    // The arguments of the tool call to be approved; they end up in tool_params. risk_details
    // repeats the branch and the number of files in words, so a change here needs one there.
    const QJsonObject arguments{{"owner", "nembra"},
                                {"repo", "onboarding"},
                                {"branch", "feature/guide"},
                                {"base", "main"},
                                {"message", "更新新手引导文案"},
                                {"files", QJsonArray{QJsonObject{{"path", "docs/guide.md"}},
                                                     QJsonObject{{"path", "src/onboarding/steps.ts"}}}}};
    // The request expires two hours after now and the questions below three hours after it, so
    // both are still open when the sync is built.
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
    // Q1 has no multi_select and Q2 sets it. The two form one confirmation with a single id,
    // status and expiry. It travels in the blocks of a run, unlike the approval, which has a
    // content key of its own.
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
    // m.fully_read is the event in which Matrix keeps a room's read marker. The assignment
    // replaces the room's whole account_data, so further entries belong in this array.
    room["account_data"] = QJsonObject{
        {"events", QJsonArray{QJsonObject{{"type", "m.fully_read"}, {"content", QJsonObject{{"event_id", marker}}}}}}};
    return room;
}

// The read line and the review card in the platform assistant's room: a message three readers
// expect (the assistant has read it), one that twelve expect, and the assistant's review report. Their
// session receipts are also what the relations endpoint answers when the readers popover reloads.
const QString threeReaders = QStringLiteral("$demo-read-three");
// Both ids are fixed, in place of those message() gives, because installReceipts has to recognise
// them in a request path and build the same receipts again.
const QString twelveReaders = QStringLiteral("$demo-read-twelve");

// Lists in a message's content who is expected to read it. The assistant is put first without
// being in people, so 2 people give 3 members and 11 give 12.
QJsonObject audience(const QList<Member>& people)
{
    QJsonArray members{QJsonObject{{"user_id", nembra}, {"display_name", "Nembra"}, {"kind", "agent"}}};
    for (const Member& person : people)
        members.append(QJsonObject{{"user_id", person.id}, {"display_name", person.name}, {"kind", "human"}});
    return {{"dez.udizir.read_audience", QJsonObject{{"version", 1}, {"members", members}}}};
}

// The receipt points to its message through m.relates_to. Its own id is derived from the target
// and not from ts, so the receipt in the sync and the one the reload returns have the same event
// id even though their times differ.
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
    // The audience is built while team has two people; the loop below then adds nine more for the
    // second message. Their ids use the size of the list before the append, so they run from
    // @member-2 to @member-10.
    QJsonObject three = message(me, sent, "请把本周注册数据同步给陈工和米娅。", audience(team));
    three["event_id"] = threeReaders;
    for (const char* name : {"周宁", "吴桐", "郑越", "王珂", "冯岚", "陈默", "褚云", "卫然", "蒋川"})
        team.append({QStringLiteral("@member-%1:nembra.local").arg(team.size()), QString::fromUtf8(name)});
    QJsonObject twelve = message(me, sent + 5 * minute, "下周一的评审会请大家准时参加。", audience(team));
    twelve["event_id"] = twelveReaders;
    // The issues differ in the fields they carry: the second has no repro, and the third has an
    // empty anchor and no owner_node.
    const QJsonObject review{
        {"type", "review.report"}, {"round", 2}, {"verdict", "revision_needed"}, {"title", "注册流程审查"},
        {"summary", "注册到激活的链路可以上线，但有两处需要先修。"},
        {"issues", QJsonArray{QJsonObject{{"id", "verify-mail"}, {"severity", "blocker"}, {"anchor", "邮箱验证页"},
                                          {"repro", "验证链接过期后点击“重新发送”没有反应"}, {"owner_node", "frontend"}},
                              QJsonObject{{"id", "funnel-copy"}, {"severity", "suggestion"}, {"anchor", "漏斗图说明文字"},
                                          {"owner_node", "analytics"}},
                              QJsonObject{{"id", "retry-limit"}, {"severity", "suggestion"}, {"anchor", ""},
                                          {"repro", "连续失败五次后仍可重试"}}}}};
    // The room must already be in join. A missing key would read as an empty object, and the room
    // would be written back with nothing but this timeline.
    QJsonObject room = join[assistantRoom].toObject();
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    // Counted from sent, the first receipt comes after 1 minute, the second message after 5, its
    // receipt after 6 and the review after 20, which is 24 hours and 10 minutes ago.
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
    // The loop adds a minute before it uses the time, so the four supplements are sent from 24
    // hours 49 minutes to 24 hours 46 minutes ago, ahead of the review report at 24 hours 10
    // minutes.
    const qint64 start = now - 25 * 3'600'000 + 10 * minute;
    struct Sample {
        const char* id;
        const char* body;
        const char* status;
        const char* reason;
    };
    // An empty status means that no acknowledgement is sent, which is the waiting state. A run
    // that had ended is told from a busy one by the reason, as both have the status rejected.
    const Sample samples[] = {{"$demo-supplement-accepted", "补充：漏斗请按周汇总。", "accepted", ""},
                              {"$demo-supplement-rejected", "补充：顺便对比上月的留存。", "rejected", "busy"},
                              {"$demo-supplement-ended", "补充：结论附上数据来源。", "rejected", "run_ended"},
                              {"$demo-supplement-waiting", "补充：图表用中文标注。", "", ""}};
    QJsonObject room = join[assistantRoom].toObject();
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    qint64 ts = start;
    for (const Sample& sample : samples) {
        // run-review is also the id in the report that addReadStatusSamples adds, which ties the
        // supplements to that review.
        const QJsonObject target{{"agent_id", nembra}, {"run_id", "run-review"}};
        QJsonObject steer = event("dez.udizir.group_control", me, ts += minute,
                                  {{"version", 1}, {"action", "steer"}, {"body", QString::fromUtf8(sample.body)},
                                   {"targets", QJsonArray{target}}});
        // Set before the event is appended and before the acknowledgement is made, since the
        // latter quotes this id in request_event_id to say which supplement it answers.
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
    // Four replies 12 minutes apart put the end of the thread at 33 hours 12 minutes ago, still
    // older than the chat's own message of 30 hours ago. More replies or wider gaps must stay
    // within that distance.
    const qint64 start = now - 34 * hour;
    QJsonObject room = join[growthLeadRoom].toObject();
    QJsonObject timeline = room["timeline"].toObject();
    QJsonArray events = timeline["events"].toArray();
    const QJsonObject root = message(growthLead, start, "首页注册按钮的 A/B 实验方案：绿色按钮对照现有蓝色，先跑一周。");
    events.append(root);
    // One relation serves the four replies: they point at the root and not at one another. The id
    // is read from the root event itself, so it agrees with whatever message() gave it.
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

} // namespace

// The readers popover's reload: the receipts the demo room already holds, one page.
void DemoSeed::installReceipts(FixtureServer& server, const std::shared_ptr<SignInRoutes>& signIn, qint64 now)
{
    // The wildcard takes in other GET paths under rooms too, and one that ends in neither
    // message's relations gets 200 with an empty chunk. Without a next_batch in the reply, a
    // Matrix client asks for no further page. now is the value at installation, not at the time of
    // the request.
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

// These two rooms do not appear among the joined rooms of initialSync, and what is given here is
// their state without a timeline. Their times are 37.5 and 50 days before now.
QHash<QString, QJsonArray> DemoSeed::archivedRoomStates(qint64 now)
{
    const qint64 hour = 3'600'000;
    return {{archivedTaskRoom, roomState("二季度复盘", {{me, "林晓"}, {growthLead, "增长负责人"}}, now - 900 * hour)},
            {archivedEmptyRoom, roomState("春季活动群", {{me, "林晓"}, {growthLead, "增长负责人"}}, now - 1200 * hour)}};
}

QHash<QString, QJsonArray> DemoSeed::seededHistory(qint64 now)
{
    // A message every 20 minutes, up to two hours before the group's first timeline message.
    const qint64 step = 20 * 60'000;
    // Message i is sent at start + i * step, so the last one falls 20 minutes before the 30 hour
    // mark whatever growthHistory is. A larger number reaches further back and does not run into
    // the timeline.
    const qint64 start = now - 30 * 3'600'000 - growthHistory * step;
    // Each line needs both %1 and %2, because the two arg calls below fill them in turn.
    const char* const lines[] = {
        "第 %1 轮投放数据已更新：搜索渠道转化率 %2%。",
        "@增长负责人 预算还剩 %1 万，这周投放占比 %2% 合适吗？",
        "社交渠道换了第 %1 版素材，点击率 %2%。",
        "邮件召回实验第 %1 天：打开率 %2%。",
        "周会纪要已同步，待办 %1 项，完成 %2 项。",
        "落地页第 %1 版上线，跳出率降到 %2%。",
    };
    QJsonArray history;
    for (int i = 0; i < growthHistory; ++i) {
        const QString body = i == 0 ? QStringLiteral("投放复盘项目启动：本群同步增长数据和实验进展。")
                                    : QString::fromUtf8(lines[i % std::size(lines)]).arg(i / 6 + 1).arg(20 + (i * 7) % 40);
        QJsonObject sent = message(i % 3 == 1 ? me : growthLead, start + i * step, body);
        // Derived from the position, so a message keeps its id when the history is built again.
        sent["event_id"] = QStringLiteral("$history-%1").arg(i);
        history.append(sent);
    }
    return {{growthGroup, history}};
}

QByteArray DemoDeployment::initialSync(qint64 now)
{
    const qint64 hour = 3'600'000;
    const QList<Member> product{{me, "林晓"}, {productLead, "产品负责人"}, {coder, "代码助手"}};
    const QList<Member> growth{{me, "林晓"}, {growthLead, "增长负责人"}};

    QJsonObject join;
    join[assistantRoom] = joined(roomState("Nembra 助手", {{me, "林晓"}, {nembra, "Nembra"}}, now - 30 * hour),
                                 QJsonArray{message(me, now - 26 * hour, "帮我看看本周的注册数据"),
                                            message(nembra, now - 25 * hour, "好的，我已经把分析交给产品研发团队。")});
    // The timeline opens three hours ago, goes on with agentRun at two hours, and then takes
    // conversationSamples, which start at 90 minutes.
    QJsonArray productTimeline{message(me, now - 3 * hour, "@产品负责人 这周的新用户引导能上线吗？")};
    for (const QJsonValue& value : agentRun(productLead, now - 2 * hour))
        productTimeline.append(value);
    for (const QJsonValue& value : conversationSamples(now))
        productTimeline.append(value);
    // withDecisions searches the timeline it is given for the read marker, so the earlier messages
    // have to be in it by now.
    join[productGroup] = withDecisions(joined(roomState("产品研发", product, now - 40 * hour), productTimeline, 3, 1), now);
    join[productLeadRoom] = joined(roomState("产品研发助手", {{me, "林晓"}, {productLead, "产品负责人"}}, now - 40 * hour),
                                   QJsonArray{message(productLead, now - 50 * 60'000,
                                                      "已为“新用户引导”创建任务，预计今天完成。",
                                                      {{"dir.iruzud.task_artifact",
                                                        QJsonObject{{"task_id", "onboarding"}, {"title", "新用户引导"}}}})},
                                   1);
    // The attachment message at 28 hours, the images at 27.5 and the texts at 27 are appended in
    // order of time.
    QJsonArray growthTimeline{message(growthLead, now - 28 * hour, "上周投放复盘已整理好，请查看附件。")};
    for (const QJsonValue& value : chatImageSamples(now - 27 * hour - 30 * 60'000))
        growthTimeline.append(value);
    for (const QJsonValue& value : messageTextSamples(now - 27 * hour))
        growthTimeline.append(value);
    join[growthGroup] = joined(roomState("市场增长", growth, now - 160 * hour), growthTimeline, 120);
    join[growthLeadRoom] = joined(roomState("市场增长助手", growth, now - 60 * hour),
                                  QJsonArray{message(growthLead, now - 30 * hour, "随时可以开始新的增长实验。")});
    // The second message ends in a secure_input marker that names its card by secureInputID, so
    // the id must stay inside the brackets as it is.
    join[managerRoom] = joined(
        roomState("默认 Manager", {{me, "林晓"}, {defaultManager, "Manager"}}, now - 10 * hour),
        QJsonArray{message(defaultManager, now - 9 * hour, "你好，我是默认 Manager，可以为你部署小队、配置模型连接。"),
                   message(defaultManager, now - 15 * 60'000,
                           "为“代码助手”配置模型连接需要 OpenAI API Key，请在下方卡片中填写。\n\n[secure_input:" + secureInputID + "]")},
        1);
    QJsonArray taskTimeline{message(productLead, now - 4 * hour, "任务开始：新用户引导改版")};
    // The cards come first and the runs after them, which is also their order in time.
    for (const QJsonArray& samples : {taskCardSamples(now), agentRunSamples(now)})
        for (const QJsonValue& value : samples)
            taskTimeline.append(value);
    join[taskRoom] = joined(roomState("新用户引导", product, now - 5 * hour), taskTimeline);
    // These three look up assistantRoom and growthLeadRoom in join, so they have to follow the
    // assignments above. Assigning either room again after them would drop what they added.
    addReadStatusSamples(join, now);
    addSupplementSamples(join, now);
    addThreadSample(join, now);

    // An invited user sees a reduced form of the state, here without event ids or times. The
    // invitation itself is the m.room.member event: its state_key is the user invited and its
    // sender the one who invites.
    const QJsonArray inviteState{
        QJsonObject{{"type", "m.room.name"}, {"sender", mia}, {"state_key", ""},
                    {"content", QJsonObject{{"name", "设计评审"}}}},
        QJsonObject{{"type", "m.room.member"}, {"sender", mia}, {"state_key", me},
                    {"content", QJsonObject{{"membership", "invite"}}}}};
    QJsonObject invite;
    invite[invitedRoom] = QJsonObject{{"invite_state", QJsonObject{{"events", inviteState}}}};

    return compact({{"next_batch", "demo-1"}, {"rooms", QJsonObject{{"join", join}, {"invite", invite}}}});
}

} // namespace NBFixture
