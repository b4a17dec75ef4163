#include "NBCore/Matrix/SyncResponse.h"

#include "NBCore/JSON/Decoding.h"

#include <algorithm>

namespace NBCore {

using Decoding::optional;
using Decoding::optionalLenientList;

EventBatch EventBatch::fromJSON(const JSONObject& object)
{
    return {optionalLenientList<MatrixEvent>(object, u"events")};
}

SyncResponse::Timeline SyncResponse::Timeline::fromJSON(const JSONObject& object)
{
    return {optionalLenientList<MatrixEvent>(object, u"events"), optional<QString>(object, u"prev_batch"),
            optional<bool>(object, u"limited")};
}

SyncResponse::Unread SyncResponse::Unread::fromJSON(const JSONObject& object)
{
    return {optional<qint64>(object, u"notification_count"), optional<qint64>(object, u"highlight_count")};
}

SyncResponse::JoinedRoom SyncResponse::JoinedRoom::fromJSON(const JSONObject& object)
{
    return {optional<EventBatch>(object, u"state"), optional<Timeline>(object, u"timeline"),
            optional<EventBatch>(object, u"ephemeral"), optional<EventBatch>(object, u"account_data"),
            optional<Unread>(object, u"unread_notifications")};
}

SyncResponse::Invite SyncResponse::Invite::fromJSON(const JSONObject& object)
{
    return {optional<EventBatch>(object, u"invite_state")};
}

SyncResponse::Rooms SyncResponse::Rooms::fromJSON(const JSONObject& object)
{
    return {optional<QHash<QString, JoinedRoom>>(object, u"join"), optional<QHash<QString, Invite>>(object, u"invite"),
            optional<QHash<QString, JSONValue>>(object, u"leave")};
}

SyncResponse SyncResponse::fromJSON(const JSONObject& object)
{
    return {Decoding::required<QString>(object, u"next_batch"), optional<Rooms>(object, u"rooms"),
            optional<EventBatch>(object, u"account_data")};
}

SyncResponse SyncResponse::parse(QByteArrayView json)
{
    return Decoding::parse<SyncResponse>(json);
}

namespace {

bool changesAvatar(const MatrixEvent& event, const QString& user, const std::optional<QString>& current)
{
    return event.type == u"m.room.member" && event.state_key == user
        && event.content.string(u"membership") == u"join" && event.content.string(u"avatar_url") != current;
}

} // namespace

bool SyncResponse::avatarChanged(const QString& user, const std::optional<QString>& current) const
{
    if (!rooms || !rooms->join)
        return false;
    const auto anyChanges = [&](const std::optional<QList<MatrixEvent>>& events) {
        return events && std::any_of(events->cbegin(), events->cend(), [&](const MatrixEvent& event) {
                   return changesAvatar(event, user, current);
               });
    };
    for (const JoinedRoom& room : *rooms->join) {
        if ((room.state && anyChanges(room.state->events)) || (room.timeline && anyChanges(room.timeline->events)))
            return true;
    }
    return false;
}

MessagePage MessagePage::fromJSON(const JSONObject& object)
{
    return {optionalLenientList<MatrixEvent>(object, u"chunk"), optional<QString>(object, u"end"),
            optionalLenientList<MatrixEvent>(object, u"state")};
}

} // namespace NBCore
