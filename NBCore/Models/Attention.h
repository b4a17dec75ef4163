#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Models/Profile.h"

#include <QList>

#include <optional>

namespace NBCore {

// A request, with a question text, that one of a project's tasks puts to a person.
struct AttentionItem {
    QString task_id;
    QString task_title;
    std::optional<QString> room_id;
    QString kind;
    QString question;
    std::optional<QString> event_id;
    bool resolved = false;
    // As the controller sends it; JSON null is absent.
    std::optional<JSONValue> expires_at;

    static AttentionItem fromJSON(const JSONObject& object);
};

// The controller's attention list of one project.
struct AttentionResponse {
    std::optional<QList<AttentionItem>> items;
    static AttentionResponse fromJSON(const JSONObject& object);
};

// An attention item with its project, so that items of several projects can stand in one list.
struct WorkItem {
    WorkItem(const Project& project, AttentionItem item);

    // Project id, "/", task id, "/", event id (or the kind when there is none).
    QString id;
    AttentionItem item;
    QString projectTitle;
};

} // namespace NBCore
