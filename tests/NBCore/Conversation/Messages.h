#pragma once

#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "tests/Support/TestSupport.h"

#include <QList>
#include <QStringList>

#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace NBTest {

// A chat message as the room builds it: body from the content's "body", never edited.
NBCore::ChatMessage message(const QString& id, const QString& sender, double timestamp, const char* content);

// A timeline event with a JSON content.
NBCore::MatrixEvent roomEvent(const QString& id, const QString& sender, double timestamp, const QString& content,
                              const QString& type = QStringLiteral("m.room.message"));

// A room "!room:srv" with these joined members and events.
NBCore::ChatRoom room(const QStringList& members, const QList<NBCore::MatrixEvent>& events);

} // namespace NBTest
