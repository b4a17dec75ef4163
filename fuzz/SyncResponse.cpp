#include "FuzzInput.h"

#include "NBCore/Matrix/MatrixState.h"
#include "NBCore/Matrix/SyncResponse.h"

#include <cstdlib>

// A reply decodes or fails with DecodeError; a decoded one holds the events and envelope Qt's parser reads
// in the same text; its receipts read as entries and its member contents read as texts agree with their
// content as JSON; it applies twice (the second time as a repeat) and every room it leaves answers the room
// model's queries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NBCore::SyncResponse response;
    try {
        response = NBCore::SyncResponse::parse(NBFuzz::bytes(data, size));
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    if (const std::optional<QJsonValue> reference = NBTest::ReferenceJSON::parse(NBFuzz::bytes(data, size));
        reference && !NBTest::ReferenceJSON::replyDifference(response, reference->toObject()).isEmpty())
        abort();
    if (response.rooms && response.rooms->join) {
        for (const NBCore::SyncResponse::JoinedRoom& joined : std::as_const(*response.rooms->join)) {
            for (const NBCore::MatrixEvent& event : joined.ephemeral ? joined.ephemeral->eventList() : QList<NBCore::MatrixEvent>()) {
                if (event.readReceipts() != NBCore::ReadReceipt::fromContent(event.content()))
                    abort();
            }
            const auto state = joined.state ? joined.state->eventList() : QList<NBCore::MatrixEvent>();
            for (const NBCore::MatrixEvent& event : state) {
                for (const QStringView key : {u"membership", u"displayname", u"avatar_url", u"reason"}) {
                    const QString* text = event.contentText(key);
                    const QString* json = event.content().stringPtr(key);
                    if ((text == nullptr) != (json == nullptr) || (text && *text != *json)
                        || event.contentContains(key) != event.content().contains(key))
                        abort();
                }
            }
        }
    }
    const QString user = QStringLiteral("@me:srv");
    NBCore::MatrixState state;
    state.apply(response, user);
    state.apply(response, user);
    (void)response.avatarChanged(user, std::nullopt);
    for (const NBCore::ChatRoom& room : std::as_const(state.rooms)) {
        for (const NBCore::ChatMessage& message : room.messages()) {
            (void)room.readers(message, {}, {}, true);
            (void)room.supplementReceipts(message);
            (void)room.canonicalID(message.id());
            (void)message.blocks();
            (void)message.streaming();
        }
        (void)room.missingEditRoots();
        (void)room.latestEventID();
        (void)room.receiptEventID();
        (void)room.reminders(user);
        (void)room.latestMention(user);
        (void)room.lastActivity();
        (void)room.canPostMessage(user);
    }
    return 0;
}
