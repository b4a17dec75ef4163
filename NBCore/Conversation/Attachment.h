#pragma once

#include "NBCore/Matrix/ChatMessage.h"

#include <QString>

#include <optional>

namespace NBCore {

// The name of the file a message carries (a content "url" of the Matrix media repository), or nothing
// when it carries none. A name that is unsafe on disk reads "附件".
std::optional<QString> attachmentName(const ChatMessage& message);

} // namespace NBCore
