#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "tests/Support/TestSupport.h"

namespace NBTest {

// A chat message as the room builds it: body from the content's "body", never edited.
NBCore::ChatMessage message(const QString& id, const QString& sender, double timestamp, const char* content);

} // namespace NBTest
