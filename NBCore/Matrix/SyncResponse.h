#pragma once

#include "NBCore/JSON/BodyPreparation.h"
#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "NBCore/Matrix/RangeRunner.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace NBCore {

// A list of events inside a sync reply. Undecodable events are dropped on decoding, so that one malformed
// event cannot stop the sync loop, which would otherwise retry the same token for ever.
struct EventBatch {
    std::optional<QList<MatrixEvent>> events;

    static EventBatch fromJSON(const JSONObject& object);
    // The events, or none when the batch lists none.
    QList<MatrixEvent> eventList() const { return events.value_or(QList<MatrixEvent>()); }
};

// The decoded reply of a Matrix sync request: only the parts the room model reads.
struct SyncResponse {
    struct Timeline {
        std::optional<QList<MatrixEvent>> events;
        std::optional<QString> prev_batch;
        std::optional<bool> limited;

        static Timeline fromJSON(const JSONObject& object);
    };

    struct Unread {
        std::optional<qint64> notification_count;
        std::optional<qint64> highlight_count;

        static Unread fromJSON(const JSONObject& object);
    };

    struct JoinedRoom {
        std::optional<EventBatch> state;
        std::optional<Timeline> timeline;
        std::optional<EventBatch> ephemeral;
        std::optional<EventBatch> account_data;
        std::optional<Unread> unread_notifications;

        static JoinedRoom fromJSON(const JSONObject& object);
    };

    struct Invite {
        std::optional<EventBatch> invite_state;

        static Invite fromJSON(const JSONObject& object);
    };

    struct Rooms {
        std::optional<QHash<QString, JoinedRoom>> join;
        std::optional<QHash<QString, Invite>> invite;
        // Only the room ids matter; the values may be anything.
        std::optional<QHash<QString, JSONValue>> leave;

        static Rooms fromJSON(const JSONObject& object);
    };

    QString next_batch;
    std::optional<Rooms> rooms;
    std::optional<EventBatch> account_data;

    static SyncResponse fromJSON(const JSONObject& object);
    // Parses and decodes a reply body; throws DecodeError.
    static SyncResponse parse(QByteArrayView json, const RangeRunner& ranges = {});
    // The same for a body that NetworkSession read whole, which is parsed where it lies. `ranges`, when
    // given, decodes the events in chunks side by side; the result is the same.
    static SyncResponse parseBody(const QByteArray& body, const RangeRunner& ranges = {});
    // Starts readying, beside the calling thread, what parseBody needs for a body of `length` bytes
    // (a first sync's), while the body arrives; what parseBody has not taken is released when the
    // preparation goes.
    static JSONReading::BodyPreparation prepareForBody(qint64 length);

    // Whether a joined room of this reply moves `user`'s avatar away from `current`.
    bool avatarChanged(const QString& user, const std::optional<QString>& current) const;
};

// One page of a room's history (the reply of a messages request).
struct MessagePage {
    // Newest first when paging backwards. Undecodable events are dropped.
    std::optional<QList<MatrixEvent>> chunk;
    // Where the next page in the same direction starts; absent when the server has no more events.
    std::optional<QString> end;
    std::optional<QList<MatrixEvent>> state;

    static MessagePage fromJSON(const JSONObject& object);
    // Parses and decodes a reply body; throws DecodeError.
    static MessagePage parse(QByteArrayView json);
};

} // namespace NBCore
