/*
 * Builds the JSON that a homeserver sends its client in the demo: single events, a room's state, a
 * joined room's sync entry and the refusal of a request without a live token. message and
 * roomState both build on event, which numbers what it makes, and joined wraps the resulting
 * arrays.
 */
#include "FixtureDeployment/DemoSeed.h"

#include <QJsonDocument>

#include <atomic>

namespace NBFixture::DemoSeed {

namespace {

// Shared by all callers and atomic, so events made on different threads still get distinct ids:
// $demo-1 first, then $demo-2.
std::atomic<int> sequence = 0;

} // namespace

QJsonObject event(const QString& type, const QString& sender, qint64 ts, QJsonObject content,
                  std::optional<QString> stateKey)
{
    QJsonObject object{{"type", type},
                       {"sender", sender},
                       {"origin_server_ts", double(ts)},
                       {"event_id", QStringLiteral("$demo-%1").arg(++sequence)},
                       {"content", content}};
    // A key that is given but empty is still written: it marks room state that has one value per
    // type, whereas a missing key makes a plain timeline event.
    if (stateKey)
        object["state_key"] = *stateKey;
    return object;
}

QJsonObject message(const QString& sender, qint64 ts, const QString& body, QJsonObject extra)
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", body}};
    // The extra fields go in last, so one named msgtype or body replaces the default above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content[it.key()] = it.value();
    return event("m.room.message", sender, ts, content);
}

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

QJsonObject joined(const QJsonArray& state, const QJsonArray& timeline, int unread, int highlights)
{
    return {{"state", QJsonObject{{"events", state}}},
            {"timeline", QJsonObject{{"events", timeline}, {"limited", false}, {"prev_batch", "demo-start"}}},
            {"unread_notifications", QJsonObject{{"notification_count", unread}, {"highlight_count", highlights}}}};
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool authorised(const RecordedRequest& request, const SignInRoutes& signIn)
{
    const auto header = request.header("Authorization");
    // mid(7) drops the scheme and its space, leaving the bare token to look up.
    return header && header->startsWith("Bearer ") && signIn.liveTokens().contains(header->mid(7));
}

Reply unauthorised()
{
    return Reply::json(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"Invalid access token"})");
}

} // namespace NBFixture::DemoSeed
