#pragma once

#include "Nembra/Workspace/Draft.h"
#include "NBCore/JSON/JSONValue.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// The wire form of what the user sends: relations, the read audience, the mention list.
namespace Nembra::OutgoingContent {

// The draft's "m.relates_to": the replaced message for an edit, else its reply and thread; none when
// the draft has neither.
std::optional<NBCore::JSONObject> relation(const Draft& draft);
// The edit's new content, with the body as the user typed it (no "* ").
NBCore::JSONObject newContent(const QString& body);
// "dez.udizir.read_audience": every current member, by user id, with its kind (an agent wins).
NBCore::JSONObject readAudience(const QHash<QString, QString>& members, const QSet<QString>& agents,
                                const QSet<QString>& humans);
// {"user_ids": [target]}.
NBCore::JSONObject mentions(const QString& target);
// Writes the members of `extra` over those of `content`.
void merge(NBCore::JSONObject& content, const NBCore::JSONObject& extra);

} // namespace Nembra::OutgoingContent
