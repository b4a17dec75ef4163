#pragma once

// A generated task board for tests, benchmarks and screenshots: projects whose workflows hold task
// families (a root with its sub-tasks) or flat node lists under the project's summary, with statuses of
// every stage, creation times over the past weeks (a few missing), and main tasks of the task list.
#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/JSON/JSONValue.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <random>

namespace NBTest {

struct GeneratedBoard {
    QList<NBCore::JSONObject> projects;
    // One workflow per project, in project order.
    QList<NBCore::JSONObject> workflows;
    // The rows of the controller's task list.
    QList<NBCore::JSONObject> index;
    QList<NBCore::JSONObject> archived;

    static inline const QStringList statuses{"pending", "assigned", "in_progress", "running",  "submitted", "completed",
                                             "completed", "blocked", "revision",    "failed",   "cancelled", "waiting"};

    // `projects` projects of `families` families with `children` sub-tasks each; every other project is
    // flat (its nodes under the project summary). `mains` main tasks of the task list beside them.
    static GeneratedBoard make(int projectCount, int families, int children, int mains, unsigned seed,
                               double now = 1'767'000'000.0)
    {
        using NBCore::JSONArray;
        using NBCore::JSONObject;
        std::mt19937 rng(seed);
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const auto created = [&]() -> NBCore::JSONValue {
            if (pick(12) == 0)
                return NBCore::JSONValue();
            const qint64 seconds = qint64(now) - pick(40 * 86400);
            return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
        };
        GeneratedBoard board;
        for (int p = 0; p < projectCount; ++p) {
            const QString team = QStringLiteral("team%1").arg(p % 3);
            const QString project = QStringLiteral("p%1").arg(p, 2, 10, QLatin1Char('0'));
            const bool flat = p % 2 == 1;
            board.projects.append(JSONObject{{"project_id", project}, {"team_id", team},
                                             {"title", QStringLiteral("项目 %1").arg(p)},
                                             {"status", p % 4 == 1 ? "active" : "paused"}});
            JSONArray nodes, details, edges;
            for (int f = 0; f < families; ++f) {
                const QString root = QStringLiteral("%1-f%2").arg(project).arg(f);
                // The first family of a project waits for review: it runs while all its sub-tasks are done.
                const bool reviewed = f == 0;
                QString rootStatus = reviewed ? QStringLiteral("in_progress") : statuses[pick(statuses.size())];
                JSONObject rootNode{{"id", root}, {"name", QStringLiteral("任务 %1·%2").arg(p).arg(f)},
                                    {"status", rootStatus}, {"assignee", QStringLiteral("@worker%1:hs").arg(pick(5))}};
                nodes.append(rootNode);
                details.append(JSONObject{{"task_id", root}, {"project_id", project}, {"created_at", created()},
                                          {"room_id", QStringLiteral("!room%1:hs").arg(p)},
                                          {"run_id", QStringLiteral("run-%1").arg(root)}});
                QString previous;
                for (int c = 0; c < children; ++c) {
                    const QString key = QStringLiteral("%1-s%2").arg(root).arg(c);
                    JSONObject node{{"id", key}, {"name", QStringLiteral("子任务 %1·%2·%3").arg(p).arg(f).arg(c)},
                                    {"status", reviewed ? QStringLiteral("completed") : statuses[pick(statuses.size())]},
                                    {"assignee", QStringLiteral("@worker%1:hs").arg(pick(5))}};
                    if (!flat)
                        node.insert(QStringLiteral("parent_task_id"), root);
                    nodes.append(node);
                    details.append(JSONObject{{"task_id", key}, {"project_id", project}, {"created_at", created()}});
                    if (!previous.isEmpty())
                        edges.append(JSONObject{{"source", previous}, {"target", key}});
                    previous = key;
                }
            }
            board.workflows.append(JSONObject{{"project_id", project}, {"team_id", team}, {"nodes", nodes},
                                              {"edges", edges}, {"tasks_detail", details},
                                              {"requester", "@alice:hs"}, {"source_room_id", QStringLiteral("!room%1:hs").arg(p)}});
        }
        for (int m = 0; m < mains; ++m) {
            board.index.append(JSONObject{{"task_id", QStringLiteral("main-%1").arg(m)}, {"team_id", "team0"},
                                          {"task_kind", "main"}, {"title", QStringLiteral("独立任务 %1").arg(m)},
                                          {"status", statuses[pick(statuses.size())]}, {"created_at", created()},
                                          {"room_id", m == 0 ? QStringLiteral("!archived-task:hs") : QStringLiteral("!main%1:hs").arg(m)}});
        }
        const JSONObject meta{{"teamAdmin", JSONObject{{"userId", "@demo:nembra.local"}}},
                              {"humanMembers", JSONArray{JSONObject{{"userId", "@demo:nembra.local"}}}}};
        // The user administers the room that holds a task and is only a member of the other.
        const JSONObject memberMeta{{"teamAdmin", JSONObject{{"userId", "@lead:hs"}}},
                                    {"humanMembers", JSONArray{JSONObject{{"userId", "@demo:nembra.local"}}}}};
        board.archived = {JSONObject{{"room_id", "!archived-task:hs"}, {"name", "归档的任务房间"}, {"is_task_room", true},
                                     {"archived", true}, {"room_meta", meta}},
                          JSONObject{{"room_id", "!archived-empty:hs"}, {"name", "没有任务的归档房间"}, {"is_task_room", true},
                                     {"archived", true}, {"room_meta", memberMeta}}};
        return board;
    }

    // Serves the board on the controller routes of the server.
    void install(NBFixture::FixtureServer& server) const
    {
        using NBFixture::Reply;
        const auto array = [](const QList<NBCore::JSONObject>& rows) {
            NBCore::JSONArray values;
            for (const NBCore::JSONObject& row : rows)
                values.append(row);
            return values;
        };
        server.reply("GET", "/api/v1/tasks",
                     Reply::json(200, NBCore::JSONValue(NBCore::JSONObject{{"complete", true}, {"tasks", array(index)}}).serialize()));
        server.reply("GET", "/api/v1/projects",
                     Reply::json(200, NBCore::JSONValue(NBCore::JSONObject{{"projects", array(projects)}}).serialize()));
        server.reply("GET", "/api/v1/task-rooms/archived",
                     Reply::json(200, NBCore::JSONValue(NBCore::JSONObject{{"rooms", array(archived)}}).serialize()));
        for (const NBCore::JSONObject& workflow : workflows) {
            const QByteArray path = "/api/v1/projects/" + workflow.string(u"project_id")->toUtf8() + "/workflow";
            server.reply("GET", path, Reply::json(200, NBCore::JSONValue(workflow).serialize()));
        }
    }
};

} // namespace NBTest
