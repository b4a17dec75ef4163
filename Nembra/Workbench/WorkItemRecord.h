#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QString>

namespace Nembra {

// One task of the work area over its raw controller row; every member is read from the row when asked.
// Only the members the sync, refresh and task-room code read are here so far.
struct WorkItemRecord {
    NBCore::JSONObject raw;

    QString field(QStringView name) const
    {
        const QString* value = raw.stringPtr(name);
        return value ? *value : QString();
    }
    QString key() const { return field(u"task_id"); }
    QString team() const { return field(u"team_id"); }
    QString project() const { return field(u"project_id"); }
    QString group() const { return team() + u'/' + project(); }
    QString id() const { return group() + u'/' + key(); }
    bool main() const { return field(u"task_kind") == u"main" || (!key().isEmpty() && key() == field(u"main_task_id")); }
    QString parent() const
    {
        const QString own = field(u"parent_task_id");
        if (!own.isEmpty())
            return own;
        return main() ? QString() : field(u"main_task_id");
    }
    QString root() const
    {
        const QString mainTask = field(u"main_task_id");
        if (!mainTask.isEmpty())
            return mainTask;
        const QString up = parent();
        return up.isEmpty() ? key() : up;
    }
    // A room reference without its "room:" prefix.
    QString room() const
    {
        const QString text = field(u"room_id");
        return text.startsWith(u"room:") ? text.mid(5) : text;
    }
    QString status() const { return field(u"status"); }
    bool workflowNode() const { return field(u"task_kind") == u"workflow"; }
    bool projectSummary() const { return field(u"task_kind") == u"project-summary"; }
};

} // namespace Nembra
