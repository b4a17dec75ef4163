#pragma once

#include "NBCore/JSON/JSONValue.h"

#include <QString>

#include <optional>

namespace NBCore {

// One Matrix client event as a homeserver delivers it (sync, history, single-event lookups) and as the
// room history cache stores it. Field names are the wire keys.
struct MatrixEvent {
    // The homeserver's unsigned data. Both fields take any JSON value.
    struct Unsigned {
        std::optional<JSONValue> transaction_id;
        std::optional<JSONValue> redacted_because = std::nullopt;

        static Unsigned fromJSON(const JSONObject& object);
        JSONObject toJSON() const;
    };

    std::optional<QString> event_id;
    std::optional<QString> sender;
    QString type;
    std::optional<double> origin_server_ts;
    std::optional<QString> state_key;
    std::optional<QString> redacts;
    JSONObject content;
    std::optional<QString> room_id = std::nullopt;
    // "unsigned" is a C++ keyword; the wire key stays "unsigned".
    std::optional<Unsigned> unsigned_ = std::nullopt;

    static MatrixEvent fromJSON(const JSONObject& object);
    JSONObject toJSON() const;

    // origin_server_ts, or 0 when the server sent none.
    double timestamp() const { return origin_server_ts.value_or(0); }
    // For an edit ("m.replace" relation), the id of the event it replaces.
    std::optional<QString> replacementID() const;
    // The same without copying, for the room's hot paths; nullptr when the event is no edit.
    const QString* replacementIDPtr() const;
    bool isRedacted() const { return unsigned_ && unsigned_->redacted_because; }
    // For a redaction, the id it removes: the top-level "redacts", else the content's (older room versions).
    const QString* redactionTarget() const;

    // Whether this is the homeserver's copy of a message this client sent under `transactionID` (in its
    // group-control form when `group`).
    bool confirmsSend(const QString& transactionID, const QString& room, const QString& sender, bool group) const;
    // The reply-fallback quote of an assistant reminder addressed to `recipient`, or absent.
    std::optional<QString> reminderPrefix(const QString& room, const QString& recipient) const;
};

} // namespace NBCore
