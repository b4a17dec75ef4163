#include "FuzzInput.h"

#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/SyncResponse.h"

// A history page decodes or fails with DecodeError; a decoded one is prepended to a room that asked for it,
// then delivered again for the next token, and the room's message list and history queries still answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<NBCore::JSONObject> object = NBFuzz::object(data, size);
    if (!object)
        return 0;
    NBCore::MessagePage page;
    try {
        page = NBCore::MessagePage::fromJSON(*object);
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    NBCore::ChatRoom room(QStringLiteral("!room:srv"));
    room.ingest({NBCore::MatrixEvent({.event_id = QStringLiteral("$latest"), .sender = QStringLiteral("@a:srv"),
                                      .type = QStringLiteral("m.room.message"), .origin_server_ts = 1e12,
                                      .content = {{QStringLiteral("body"), "x"},
                                                  {QStringLiteral("msgtype"), "m.text"}}})});
    room.previousBatch = QStringLiteral("t1");
    room.prepend(page, QStringLiteral("t1"));
    if (room.previousBatch)
        room.prepend(page, *room.previousBatch);
    room.restoreOriginals(page.chunk.value_or(QList<NBCore::MatrixEvent>()));
    for (const NBCore::ChatMessage& message : room.messages()) {
        (void)room.wasRedacted(message.id());
        (void)room.canonicalID(message.latestID());
    }
    (void)room.missingEditRoots();
    (void)room.latestEventID();
    return 0;
}
