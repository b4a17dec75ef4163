#pragma once

#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/RangeRunner.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace NBCore {

struct SyncResponse;

// The Matrix state of the signed-in account, grown by applying sync replies in the order received.
// A value of implicitly shared containers: applying a reply copies only the rooms it touches.
struct MatrixState {
    // The joined rooms.
    QHash<QString, ChatRoom> rooms;
    // Pending invitation → the user who sent it.
    QHash<QString, QString> inviters;
    // Pending invitation → its display name (the invited room's name, else its id).
    QHash<QString, QString> invites;
    // The account's "m.direct" map: other user → direct rooms with them.
    QHash<QString, QStringList> directRooms;
    // "next_batch" of the last applied reply; absent before the first.
    std::optional<QString> nextBatch;

    using RangeRunner = NBCore::RangeRunner;

    // Finishes one joined room once its section is folded in, on the thread that folded it.
    using RoomFinish = std::function<void(const QString& roomID, ChatRoom& room)>;

    void apply(const SyncResponse& response) { apply(response, std::nullopt); }
    // `userID` (the signed-in user) only picks the user's own invite event of an invitation. Each joined
    // room is built from its own section alone: `ranges`, when given, builds them side by side, and
    // `finish`, when given, is called on each.
    void apply(const SyncResponse& response, const std::optional<QString>& userID, const RangeRunner& ranges = {},
               const RoomFinish& finish = {});
};

} // namespace NBCore
