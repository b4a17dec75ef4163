#include "FuzzInput.h"

#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/SyncResponse.h"

// A history page decodes or fails with DecodeError; a decoded one holds the events Qt's parser reads in the
// same text; it is prepended to a room that asked for it, then delivered again for the next token, and the
// room's message list and history queries still answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NBCore::MessagePage page;
    try {
        page = NBCore::MessagePage::parse(NBFuzz::bytes(data, size));
    } catch (const NBCore::DecodeError&) {
        return 0;
    }
    if (const std::optional<QJsonValue> reference = NBTest::ReferenceJSON::parse(NBFuzz::bytes(data, size))) {
        const QJsonObject object = reference->toObject();
        for (const auto& [events, key] : {std::pair{&page.chunk, u"chunk"}, std::pair{&page.state, u"state"}}) {
            if (!NBTest::ReferenceJSON::eventsDifference(events->value_or(QList<NBCore::MatrixEvent>()), object.value(key),
                                                         QString::fromUtf16(key))
                     .isEmpty())
                std::abort();
        }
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
