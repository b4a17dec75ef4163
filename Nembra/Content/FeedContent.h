#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QList>
#include <QString>

#include <optional>

// The application's readers of product keys in event content, deployment list rows and task records.
// They never fail: a missing key or a value of another JSON kind gives the empty or absent result.
namespace Nembra::FeedContent {

// The string under the key; empty for a missing key or any other kind (numbers are not converted). The
// object's own string, valid while the object lives: a copy would touch its count, which the texts that
// every room shares make a point of contention when feeds are built side by side.
const QString& text(const NBCore::JSONObject& object, NBCore::JSONKey key);

// The object elements of the array under the key, in order; empty when it is no array.
QList<NBCore::JSONObject> rows(const NBCore::JSONObject& object, NBCore::JSONKey key);

// The thread root of message content ("m.thread" relations only).
std::optional<QString> thread(const NBCore::JSONObject& content);

// Whether the content is an assistant digest notice that the agent posted about itself.
bool isDigest(const NBCore::JSONObject& content, const QString& agent);

// The application's reading of run content; the core's accessors of the same names follow other rules.

// Whether the message is still being written by its sender; a stop does not count here.
bool streaming(const NBCore::JSONObject& content);

// The run blocks, each completed from its "payload" and with the later blocks of one tool call
// folded into its first; the run's version is not read.
QList<NBCore::JSONObject> blocks(const NBCore::JSONObject& content);

// The coordination record of a task assignment that `sender` posted.
std::optional<NBCore::JSONObject> assignment(const NBCore::JSONObject& content, const QString& sender);

// The event the message answers; a thread's fallback reply does not count.
std::optional<QString> reply(const NBCore::JSONObject& content);

// The task-artifact record of the content.
std::optional<NBCore::JSONObject> taskArtifact(const NBCore::JSONObject& content);

} // namespace Nembra::FeedContent

namespace Nembra {

// An in-app link to the collaboration room of a task: "#workbench/tasks/<key>/collaboration?room=<id>".
struct CollaborationLink {
    QString key;
    QString room; // always begins with "!"

    static std::optional<CollaborationLink> parse(const QString& link);

    bool operator==(const CollaborationLink&) const = default;
};

} // namespace Nembra
