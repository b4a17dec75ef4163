#pragma once

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/SharedFields.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace NBCore {

struct MatrixEvent;

// One chat message of a room after its edits have been folded in. Identified by `id`, the id of the message
// event itself (never of an edit). Built by ChatRoom::messages(); create one from its Fields with designated
// initialisers. A handle to immutable shared fields: a copy costs one reference count, so the room's list,
// the feed's list and its bubbles hold the same message; edit() copies the fields first while they are shared.
class ChatMessage {
public:
    struct Fields {
        QString id;
        // The sender's user id; empty when the event names none.
        QString sender;
        // Time of the message event itself, milliseconds since 1970-01-01 UTC.
        double timestamp = 0;
        // The current body with a leading reply fallback removed.
        QString body;
        // The newest event that makes up the message: its latest edit, else its own event.
        QString latestID = QString();
        double updatedAt = 0;
        // The agent run that produced the message was stopped before it finished.
        bool stopped = false;
        // Estimated timing keys of tool-call blocks, by block position in the run.
        QMap<int, JSONObject> recoveredTiming = {};
        // The latest edit's new content carrying the message event's own relation, else the event's content.
        JSONObject content;
    };

    // The empty message; every one shares the same fields.
    ChatMessage() = default;
    explicit ChatMessage(Fields fields) : m_fields(std::move(fields)) {}

    const QString& id() const { return m_fields.get().id; }
    const QString& sender() const { return m_fields.get().sender; }
    const double& timestamp() const { return m_fields.get().timestamp; }
    const QString& body() const { return m_fields.get().body; }
    const QString& latestID() const { return m_fields.get().latestID; }
    const double& updatedAt() const { return m_fields.get().updatedAt; }
    const bool& stopped() const { return m_fields.get().stopped; }
    const QMap<int, JSONObject>& recoveredTiming() const { return m_fields.get().recoveredTiming; }
    const JSONObject& content() const { return m_fields.get().content; }
    const Fields& fields() const { return m_fields.get(); }

    // The fields to change, no longer shared with any other message.
    Fields& edit() { return m_fields.edit(); }
    // Both hold the very same fields, so they are equal without comparing them.
    bool isSharedWith(const ChatMessage& other) const { return m_fields.isSharedWith(other.m_fields); }
    // Every field is equal.
    bool operator==(const ChatMessage& other) const;

    // The message this one replies to ("m.in_reply_to", fallback or not).
    std::optional<QString> replyID() const;
    // The root of the thread this message belongs to.
    std::optional<QString> threadID() const;
    // The content of an edit event that replaces `event` by the plain text `text`.
    static JSONObject editContent(const QString& event, const QString& text);

    // ---- run content of agent messages

    // The run the message belongs to: "dir.iruzud.run"."run_id", else "dir.iruzud.run_id".
    std::optional<QString> runID() const { return runIDOf(content()); }
    // The same rule on any content dictionary.
    static std::optional<QString> runIDOf(const JSONObject& content);
    // The object blocks of a version "1" run content, in order.
    QList<JSONObject> blocks() const;
    // The message is still being produced (never while stopped).
    bool streaming() const;
    // Carries tool-step times over an edit: for ended tool calls that lack times in the latest content,
    // takes them from the first version `root`, or estimates them from the message's own times.
    void recoverToolTiming(const MatrixEvent& root);

private:
    SharedFields<Fields> m_fields;
};

static_assert(sizeof(ChatMessage) == sizeof(void*));

// On a content dictionary: the message it explicitly replies to (not a thread fallback, not an edit).
std::optional<QString> explicitReply(const JSONObject& content);
// On a content dictionary: its body without a leading Matrix reply fallback.
QString replyDisplayBody(const JSONObject& content);

} // namespace NBCore
