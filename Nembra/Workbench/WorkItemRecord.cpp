/*
 * Turns one raw task row into the values the work area shows, searches and compares. Nothing is
 * cached: each getter reads the row again, and derived ones build on others, as id does on group
 * and key, finished on stage, and root on parent. Room references pass through roomID so that
 * those with and without the prefix compare equal.
 */
#include "Nembra/Workbench/WorkItemRecord.h"

#include "Nembra/Feed/FeedContent.h"
#include "NBCore/Models/TaskStage.h"

namespace Nembra {

using FeedContent::text;

QString WorkItemRecord::key() const
{
    return text(m_raw, u"task_id");
}

QString WorkItemRecord::team() const
{
    return text(m_raw, u"team_id");
}

QString WorkItemRecord::project() const
{
    return text(m_raw, u"project_id");
}

QString WorkItemRecord::group() const
{
    // Empty parts keep their slash, so a key "k1" alone has the id "//k1", and the group "t1/"
    // stays apart from "/t1".
    return team() + u'/' + project();
}

QString WorkItemRecord::id() const
{
    return group() + u'/' + key();
}

QStringList WorkItemRecord::path() const
{
    if (workflowNode())
        return {QStringLiteral("projects"), project(), QStringLiteral("tasks"), key()};
    return {QStringLiteral("tasks"), key()};
}

QMap<QString, QString> WorkItemRecord::query() const
{
    if (team().isEmpty())
        return {};
    return {{QStringLiteral("team"), team()}};
}

QString WorkItemRecord::title() const
{
    const QString title = text(m_raw, u"title");
    return title.isEmpty() ? key() : title;
}

QString WorkItemRecord::room() const
{
    return roomID(text(m_raw, u"room_id"));
}

QString WorkItemRecord::sourceRoom() const
{
    return roomID(text(m_raw, u"source_room_id"));
}

QString WorkItemRecord::owner() const
{
    return text(m_raw, u"assigned_to");
}

QString WorkItemRecord::status() const
{
    return text(m_raw, u"status");
}

bool WorkItemRecord::main() const
{
    // The check for an empty key keeps a row lacking both key and main_task_id from counting as
    // main through this comparison, since two empty texts are equal.
    return text(m_raw, u"task_kind") == u"main" || (!key().isEmpty() && key() == text(m_raw, u"main_task_id"));
}

QString WorkItemRecord::parent() const
{
    const QString own = text(m_raw, u"parent_task_id");
    if (!own.isEmpty())
        return own;
    // With main_task_id "k1" and no parent of their own, row "k2" gets "k1", while row "k1" gets
    // nothing and so is not its own parent.
    return main() ? QString() : text(m_raw, u"main_task_id");
}

QString WorkItemRecord::root() const
{
    const QString mainTask = text(m_raw, u"main_task_id");
    if (!mainTask.isEmpty())
        return mainTask;
    // Goes a single step up: parent "k2" is returned even if "k2" has a parent itself, as the row
    // knows no other rows.
    const QString up = parent();
    return up.isEmpty() ? key() : up;
}

bool WorkItemRecord::workflowNode() const
{
    return text(m_raw, u"task_kind") == u"workflow";
}

bool WorkItemRecord::projectSummary() const
{
    return text(m_raw, u"task_kind") == u"project-summary";
}

QString WorkItemRecord::stage() const
{
    // The work area's own words come before the core's: "revision" needs revising here and a failure
    // is a failure, where the core alone would say in progress and blocked.
    static const QList<std::pair<QStringList, QString>> own{
        {{QStringLiteral("prepared"), QStringLiteral("waiting")}, QStringLiteral("待开始")},
        {{QStringLiteral("active"), QStringLiteral("running")}, QStringLiteral("进行中")},
        {{QStringLiteral("revision"), QStringLiteral("rejected")}, QStringLiteral("需修订")},
        {{QStringLiteral("failed"), QStringLiteral("error")}, QStringLiteral("失败")},
        {{QStringLiteral("success"), QStringLiteral("succeeded"), QStringLiteral("done")}, QStringLiteral("已完成")},
        {{QStringLiteral("review")}, QStringLiteral("待验收")},
    };
    // Matching is exact, case included: "succeeded" gives 已完成, while a status outside the table,
    // also an empty one, goes to the core.
    const QString status = this->status();
    for (const auto& [statuses, word] : own) {
        if (statuses.contains(status))
            return word;
    }
    return NBCore::TaskStage(status).rawValue();
}

bool WorkItemRecord::finished() const
{
    // Compares the shown words, so renaming 已完成 or 失败 in stage() must be repeated here; 已取消 is not
    // in its table and can come only from the core.
    const QString stage = this->stage();
    return stage == u"已完成" || stage == u"已取消" || stage == u"失败";
}

QString WorkItemRecord::projectName() const
{
    if (const QString title = text(m_raw, u"project_title"); !title.isEmpty())
        return title;
    if (const QString project = this->project(); !project.isEmpty())
        return project;
    return QStringLiteral("独立任务");
}

QSet<QString> WorkItemRecord::taskRooms() const
{
    QStringList candidates{room(), sourceRoom()};
    if (const NBCore::JSONObject* route = m_raw.objectPtr(u"reply_route"); route && text(*route, u"channel") == u"matrix")
        candidates.append(roomID(text(*route, u"target_session")));
    candidates.append(roomID(text(m_raw, u"workflow_source_room")));
    QSet<QString> rooms;
    for (const QString& candidate : std::as_const(candidates)) {
        // Matrix room IDs begin with "!", so empty texts, aliases with "#" and user IDs with "@"
        // are dropped.
        if (candidate.startsWith(u'!'))
            rooms.insert(candidate);
    }
    return rooms;
}

bool WorkItemRecord::matches(const QString& query) const
{
    if (query.isEmpty())
        return true;
    // The shown project name is searched too, so "独立" finds tasks with neither project title nor
    // project id.
    for (const QString& field : {title(), key(), owner(), team(), project(), projectName(), text(m_raw, u"run_id")}) {
        if (field.contains(query, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString WorkItemRecord::roomID(const QString& reference)
{
    return reference.startsWith(u"room:") ? reference.mid(5) : reference;
}

} // namespace Nembra
