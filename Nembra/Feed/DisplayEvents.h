#pragma once

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Matrix/MatrixEvent.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace Nembra {

// The phase of one agent run, as its run-status messages name it.
enum class RunPhase { Running, Stopping, Stopped, Completed, Failed, Unavailable };

// Exactly the six lower-case words; anything else is no phase.
std::optional<RunPhase> runPhase(QStringView text);
QString runPhaseText(RunPhase phase);
// Stopped, completed, failed and unavailable are final.
bool ended(RunPhase phase);

// The messages of one agent run: its agent, run id, thread and the supplement it serves.
struct RunKey {
    QString sender;
    QString run;
    std::optional<QString> thread;
    std::optional<QString> supplement;

    bool operator==(const RunKey&) const = default;
};

inline size_t qHash(const RunKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.sender, key.run, key.thread.has_value(), key.thread.value_or(QString()),
                      key.supplement.has_value(), key.supplement.value_or(QString()));
}

// One displayed item of a room feed, identified by `id`.
struct ChatBubble {
    QString id;
    NBCore::ChatMessage message;
    QString text;
    bool streaming = false;
};

// Which events the feed keeps and shows, their order and the events that speak about others.
namespace FeedEvents {

// The types the history loaders keep of a fetched page.
bool isTimelineEvent(const NBCore::MatrixEvent& event);
// A room message itself, a steer group control as a room message of the same identity; else none.
std::optional<NBCore::MatrixEvent> displayEvent(const NBCore::MatrixEvent& event);
// A room message with this event's id, sender and time and the given content; none without id or sender.
std::optional<NBCore::MatrixEvent> message(const NBCore::MatrixEvent& event, const NBCore::JSONObject& content);
// Smaller timestamp first; equal timestamps by event id (a missing id as the empty text).
bool earlier(const NBCore::MatrixEvent& first, const NBCore::MatrixEvent& second);
// The same order, of an event's time and id.
inline bool inDisplayOrder(double time, const QString& id, double otherTime, const QString& otherID)
{
    return time != otherTime ? time < otherTime : id < otherID;
}
// The message a session receipt or group-control acknowledgement speaks about.
std::optional<QString> readTarget(const NBCore::MatrixEvent& event);
// The id a redaction event removes: its own field, else its content's "redacts".
std::optional<QString> redactedID(const NBCore::MatrixEvent& event);

} // namespace FeedEvents

// Stores the member, avatar, power-level, session-receipt and acknowledgement events of the list in the
// room's events, keeping any event already stored under the same id.
void retainRoomDetails(NBCore::ChatRoom& room, const QList<NBCore::MatrixEvent>& events);
// Ingests the events, then keeps their room details.
void ingestMac(NBCore::ChatRoom& room, const QList<NBCore::MatrixEvent>& events);

// What the feed asks of one message.
namespace FeedContent {

// The block types of tool steps: calls, results, thinking and errors.
bool isStepType(QStringView type);
// "dir.iruzud.run"."run_id" when that is a text (also an empty one), else "dir.iruzud.run_id".
QString runKey(const NBCore::JSONObject& content);
QString runKey(const NBCore::ChatMessage& message);
// The message replied to, unless the reply is an agent's unquoted run reply outside a thread.
std::optional<QString> visibleReply(const NBCore::ChatMessage& message, bool agent);
bool answerPreview(const NBCore::ChatMessage& message);
// The run end of the last block that is one.
std::optional<NBCore::RunEnd> ending(const QList<NBCore::JSONObject>& blocks);
std::optional<NBCore::RunEnd> ending(const NBCore::ChatMessage& message);
// The message carries nothing but run ends and, as a progress message, tool steps.
bool processOnly(const NBCore::ChatMessage& message, const QList<NBCore::JSONObject>& blocks);
bool processOnly(const NBCore::ChatMessage& message);

} // namespace FeedContent

} // namespace Nembra
