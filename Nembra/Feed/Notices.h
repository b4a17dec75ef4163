#pragma once

#include "NBCore/Matrix/ChatMessage.h"

#include <QString>

#include <optional>

namespace Nembra {

// A message that calls for the user's attention: an assistant's reminder for them, or a mention.
struct RoomNotice {
    NBCore::ChatMessage message;
    std::optional<QString> reminder;
    bool isMention = false;

    const QString& id() const { return message.id(); }
    // "主动提醒 · " and the reminder's title, else "@你".
    QString title() const;

    // The notice the message is for the user, if any.
    static std::optional<RoomNotice> of(const NBCore::ChatMessage& message, const QString& user);
};

} // namespace Nembra
