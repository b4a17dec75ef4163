#pragma once

// An independent reading of JSON for checking our decoders: Qt's QJsonDocument, which shares no code with
// our reader, and the record rules of events and sync replies written out on its values. Header-only, so
// that the fuzz targets make the same comparison as the tests.

#include "NBCore/JSON/JSONValue.h"
#include "NBCore/Matrix/MatrixEvent.h"
#include "NBCore/Matrix/SyncResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <optional>

namespace NBTest::ReferenceJSON {

// Qt's reading of a JSON text of any value, or none when Qt refuses it. Qt drops a byte-order mark that
// begins a string, which in JSON is content, so raw marks reach it as escapes; and it reads only an object
// or an array at top level, so the text is read as the one element of an array.
inline std::optional<QJsonValue> parse(QByteArrayView text)
{
    QByteArray escaped = text.toByteArray();
    escaped.replace("\xEF\xBB\xBF", "\\ufeff");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + escaped + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

// How deep a value nests: 0 for a scalar, one more than its deepest element for a container.
inline int depth(const QJsonValue& value)
{
    int deepest = 0;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            deepest = std::max(deepest, depth(element));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            deepest = std::max(deepest, depth(member.value()));
    } else {
        return 0;
    }
    return deepest + 1;
}

// Where `ours` differs from `reference`, with both values; empty when they are the same value.
inline QString difference(const NBCore::JSONValue& ours, const QJsonValue& reference, const QString& at = QStringLiteral("$"))
{
    const auto differs = [&](const QString& why) {
        return QStringLiteral("%1: %2; ours %3, reference %4")
            .arg(at, why, QString::fromUtf8(ours.serialize().left(200)),
                 QString::fromUtf8(QJsonDocument(QJsonArray{reference}).toJson(QJsonDocument::Compact).left(200)));
    };
    switch (ours.kind()) {
    case NBCore::JSONValue::Kind::Null:
        return reference.isNull() ? QString() : differs(QStringLiteral("kind"));
    case NBCore::JSONValue::Kind::Bool:
        return reference.isBool() && reference.toBool() == *ours.boolean() ? QString() : differs(QStringLiteral("bool"));
    case NBCore::JSONValue::Kind::Number:
        return reference.isDouble() && reference.toDouble() == *ours.number() ? QString() : differs(QStringLiteral("number"));
    case NBCore::JSONValue::Kind::String:
        return reference.isString() && reference.toString() == *ours.stringPtr() ? QString() : differs(QStringLiteral("text"));
    case NBCore::JSONValue::Kind::Array: {
        const NBCore::JSONArray& array = *ours.arrayPtr();
        if (!reference.isArray() || reference.toArray().size() != array.size())
            return differs(QStringLiteral("array"));
        const QJsonArray elements = reference.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (QString found = difference(array.at(i), elements.at(i), at + QStringLiteral("[%1]").arg(i)); !found.isEmpty())
                return found;
        }
        return QString();
    }
    case NBCore::JSONValue::Kind::Object: {
        const NBCore::JSONObject& object = *ours.objectPtr();
        if (!reference.isObject() || reference.toObject().size() != object.size())
            return differs(QStringLiteral("object"));
        const QJsonObject members = reference.toObject();
        for (const auto& [key, value] : object) {
            const auto found = members.constFind(key);
            if (found == members.constEnd())
                return differs(QStringLiteral("key %1").arg(key));
            if (QString inner = difference(value, found.value(), at + QLatin1Char('.') + key); !inner.isEmpty())
                return inner;
        }
        return QString();
    }
    }
    return differs(QStringLiteral("kind"));
}

// An event nests 1,000 levels at most, itself counted. Whether our reader keeps one that comes within a
// few levels of that, or one nested deeper only in fields the record ignores, is its own choice: the
// reference leaves such events undecided.
inline constexpr int depthLimit = 1'000;
inline constexpr int undecidedLevels = 3;

// An event as a decoder keeps it, or what it does with it.
struct Event {
    enum class Fate { Kept, Dropped, Undecided } fate;
    // The event's own fields, nulls left out, when kept.
    QJsonObject fields;
};

// An event decodes when "type" is a text and "content" an object; every other field it keeps may be
// missing or null, and is otherwise a text (a number for the time, an object for the unsigned data).
inline Event event(const QJsonValue& value)
{
    const Event dropped{Event::Fate::Dropped, {}};
    if (!value.isObject())
        return dropped;
    const QJsonObject source = value.toObject();
    if (!source.value(u"type").isString() || !source.value(u"content").isObject())
        return dropped;
    QJsonObject kept{{QStringLiteral("type"), source.value(u"type")}, {QStringLiteral("content"), source.value(u"content")}};
    for (const char16_t* text : {u"event_id", u"sender", u"state_key", u"redacts", u"room_id"}) {
        const QJsonValue field = source.value(text);
        if (field.isNull() || field.isUndefined())
            continue;
        if (!field.isString())
            return dropped;
        kept.insert(QString::fromUtf16(text), field);
    }
    const QJsonValue time = source.value(u"origin_server_ts");
    if (!time.isNull() && !time.isUndefined()) {
        if (!time.isDouble())
            return dropped;
        kept.insert(QStringLiteral("origin_server_ts"), time);
    }
    int deepest = 1 + depth(kept.value(u"content"));
    const QJsonValue unsignedData = source.value(u"unsigned");
    if (!unsignedData.isNull() && !unsignedData.isUndefined()) {
        if (!unsignedData.isObject())
            return dropped;
        QJsonObject fields;
        for (const char16_t* name : {u"transaction_id", u"redacted_because"}) {
            const QJsonValue field = unsignedData.toObject().value(name);
            if (field.isNull() || field.isUndefined())
                continue;
            fields.insert(QString::fromUtf16(name), field);
            deepest = std::max(deepest, 2 + depth(field));
        }
        kept.insert(QStringLiteral("unsigned"), fields);
    }
    if (deepest > depthLimit + undecidedLevels)
        return dropped;
    if (depth(source) >= depthLimit - undecidedLevels)
        return {Event::Fate::Undecided, {}};
    return {Event::Fate::Kept, kept};
}

// Where decoded events differ from the events the reference keeps of `list`; empty when they are the
// same. A list that is missing or null has no events; one with an undecided event is not compared.
inline QString eventsDifference(const QList<NBCore::MatrixEvent>& ours, const QJsonValue& list, const QString& at)
{
    QJsonArray kept;
    for (const QJsonValue& element : list.toArray()) {
        const Event read = event(element);
        if (read.fate == Event::Fate::Undecided)
            return QString();
        if (read.fate == Event::Fate::Kept)
            kept.append(read.fields);
    }
    if (kept.size() != ours.size())
        return QStringLiteral("%1: %2 events, reference %3").arg(at).arg(ours.size()).arg(kept.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        if (QString found = difference(NBCore::JSONValue(ours.at(i).toJSON()), kept.at(i), at + QStringLiteral("[%1]").arg(i));
            !found.isEmpty())
            return found;
    }
    return QString();
}

// The same for an optional batch of events under `key` of `object`.
inline QString batchDifference(const std::optional<NBCore::EventBatch>& ours, const QJsonObject& object,
                               const QString& key, const QString& at)
{
    const QJsonValue batch = object.value(key);
    return eventsDifference(ours ? ours->eventList() : QList<NBCore::MatrixEvent>(), batch.toObject().value(u"events"),
                            at + QLatin1Char('.') + key);
}

// Where a decoded sync reply differs from what the reference reads in the same text, event lists and
// envelope alike; empty when it holds exactly what the text says. For a reply that decoded.
inline QString replyDifference(const NBCore::SyncResponse& ours, const QJsonObject& reply)
{
    if (reply.value(u"next_batch").toString() != ours.next_batch)
        return QStringLiteral("next_batch");
    if (QString found = batchDifference(ours.account_data, reply, QStringLiteral("account_data"), QStringLiteral("$")); !found.isEmpty())
        return found;
    const QJsonObject rooms = reply.value(u"rooms").toObject();
    const QJsonObject join = rooms.value(u"join").toObject();
    const QHash<QString, NBCore::SyncResponse::JoinedRoom> joined =
        ours.rooms ? ours.rooms->join.value_or(QHash<QString, NBCore::SyncResponse::JoinedRoom>()) : QHash<QString, NBCore::SyncResponse::JoinedRoom>();
    if (joined.size() != join.size())
        return QStringLiteral("joined rooms: %1, reference %2").arg(joined.size()).arg(join.size());
    for (auto room = join.begin(); room != join.end(); ++room) {
        if (!joined.contains(room.key()))
            return QStringLiteral("joined room %1 missing").arg(room.key());
        const NBCore::SyncResponse::JoinedRoom& ourRoom = joined.value(room.key());
        const QJsonObject theirs = room.value().toObject();
        const QString at = QStringLiteral("$.rooms.join.") + room.key();
        for (const auto& [batch, key] : {std::pair{&ourRoom.state, QStringLiteral("state")},
                                         std::pair{&ourRoom.ephemeral, QStringLiteral("ephemeral")},
                                         std::pair{&ourRoom.account_data, QStringLiteral("account_data")}}) {
            if (QString found = batchDifference(*batch, theirs, key, at); !found.isEmpty())
                return found;
        }
        const QJsonObject timeline = theirs.value(u"timeline").toObject();
        const std::optional<NBCore::SyncResponse::Timeline>& ourTimeline = ourRoom.timeline;
        if (QString found = eventsDifference(ourTimeline ? ourTimeline->events.value_or(QList<NBCore::MatrixEvent>()) : QList<NBCore::MatrixEvent>(),
                                             timeline.value(u"events"), at + QStringLiteral(".timeline"));
            !found.isEmpty())
            return found;
        const QJsonValue previous = timeline.value(u"prev_batch");
        const QJsonValue limited = timeline.value(u"limited");
        if ((ourTimeline ? ourTimeline->prev_batch : std::nullopt) != (previous.isString() ? std::optional(previous.toString()) : std::nullopt)
            || (ourTimeline ? ourTimeline->limited : std::nullopt) != (limited.isBool() ? std::optional(limited.toBool()) : std::nullopt))
            return at + QStringLiteral(".timeline: prev_batch or limited");
    }
    const QJsonObject invite = rooms.value(u"invite").toObject();
    const QHash<QString, NBCore::SyncResponse::Invite> invited =
        ours.rooms ? ours.rooms->invite.value_or(QHash<QString, NBCore::SyncResponse::Invite>()) : QHash<QString, NBCore::SyncResponse::Invite>();
    if (invited.size() != invite.size())
        return QStringLiteral("invited rooms");
    for (auto room = invite.begin(); room != invite.end(); ++room) {
        if (QString found = batchDifference(invited.value(room.key()).invite_state, room.value().toObject(), QStringLiteral("invite_state"),
                                            QStringLiteral("$.rooms.invite.") + room.key());
            !found.isEmpty())
            return found;
    }
    const qsizetype left = ours.rooms && ours.rooms->leave ? ours.rooms->leave->size() : 0;
    if (left != rooms.value(u"leave").toObject().size())
        return QStringLiteral("left rooms");
    return QString();
}

} // namespace NBTest::ReferenceJSON
