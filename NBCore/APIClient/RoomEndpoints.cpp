/*
 * Turns calls about rooms into Matrix client-server requests, and their replies into typed results
 * or thrown errors. The methods assemble a path, a query and a body for matrix(), whose paths
 * start below _matrix/client/v3; syncUpdates() alone spells out the whole path, for perform().
 * Nothing is remembered here between calls: the caller carries the sync token, the page token and
 * the transaction ids. Parameters are taken by value because a suspended coroutine can outlive its
 * caller's arguments.
 */
#include "NBCore/APIClient/APIClient.h"

#include "NBCore/APIClient/GroupTransactionID.h"

namespace NBCore {

namespace {

// Every room's timeline cut to 50 events, members loaded lazily, no presence.
const QString syncFilter = QStringLiteral(
    R"({"room":{"timeline":{"limit":50},"state":{"lazy_load_members":true}},"presence":{"types":[]}})");

// A reply without an event_id is an error even though the server has answered, so the event may
// already be in the room when this throws.
QString eventID(const JSONObject& reply)
{
    const std::optional<QString> id = reply.string(u"event_id");
    if (!id)
        throw APIError::invalidResponse();
    return *id;
}

// Fills in the message type the content leaves out; a type it names stays, whatever its value.
void defaultMessageType(JSONObject& content)
{
    if (!content.contains(u"msgtype"))
        content.insert(QStringLiteral("msgtype"), QStringLiteral("m.text"));
}

// The path of a room's own endpoint: rooms/{room}/...
QStringList roomPath(const QString& room, const QStringList& rest)
{
    return QStringList{QStringLiteral("rooms"), room} + rest;
}

} // namespace

QCoro::Task<SyncResponse> APIClient::sync(AccountSession account, std::optional<QString> since)
{
    co_return co_await sync(std::move(account), std::move(since), true);
}

// The co_await has to stay inside the try, since the RateLimit of a coroutine surfaces where it is
// awaited. Callers thus see a rate limit as an APIError with status 429 that keeps the limit's own
// description.
QCoro::Task<SyncResponse> APIClient::sync(AccountSession account, std::optional<QString> since, bool wait)
{
    try {
        co_return co_await syncUpdates(std::move(account), std::move(since), wait);
    } catch (const RateLimit& limit) {
        throw APIError::http(429, limit.errorDescription());
    }
}

QCoro::Task<SyncResponse> APIClient::syncUpdates(AccountSession account, std::optional<QString> since, bool wait)
{
    // The server may hold its reply only when there is a token to wait from and the caller wants
    // to wait: since "s1" with wait gives 30000 ms, while no token, or wait false, gives 0 and an
    // immediate answer. 30 seconds stays below the session's default idle limit of 45, so a quiet
    // poll does not run into it.
    QMap<QString, QString> query{
        {QStringLiteral("filter"), syncFilter},
        {QStringLiteral("timeout"), since && wait ? QStringLiteral("30000") : QStringLiteral("0")}};
    if (since)
        query.insert(QStringLiteral("since"), *since);
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("sync")};
    co_return co_await perform<SyncResponse>(account.matrix(), path, account.accessToken(), QStringLiteral("GET"),
                                             query, std::nullopt, std::nullopt, false, ReplyLimit::sync);
}

// Pages backwards ("b") from the token `from`, at most 50 events at a time.
QCoro::Task<MessagePage> APIClient::messages(AccountSession account, QString room, QString from)
{
    const QMap<QString, QString> query{{QStringLiteral("dir"), QStringLiteral("b")},
                                       {QStringLiteral("limit"), QStringLiteral("50")},
                                       {QStringLiteral("from"), from}};
    co_return co_await matrix<MessagePage>(account, roomPath(room, QStringList(QStringLiteral("messages"))),
                                           QStringLiteral("GET"), query);
}

QCoro::Task<QList<MatrixEvent>> APIClient::roomState(AccountSession account, QString room)
{
    // One malformed state event must not keep the room from loading for good: it is dropped.
    const JSONArray events = co_await matrix<JSONArray>(account, roomPath(room, QStringList(QStringLiteral("state"))));
    co_return Decoding::lenientList<MatrixEvent>(events);
}

QCoro::Task<QStringList> APIClient::joinedRooms(AccountSession account, std::shared_ptr<Cancellation> cancellation)
{
    const JSONObject reply = co_await matrix<JSONObject>(account, QStringList(QStringLiteral("joined_rooms")),
                                                         QStringLiteral("GET"), {}, std::nullopt, std::nullopt,
                                                         std::move(cancellation));
    co_return Decoding::required<QStringList>(reply, u"joined_rooms");
}

// A Matrix server answers a repeated PUT of the same transaction id with the event it already
// made. A retry must therefore reuse the id; a new one would post the message twice.
QCoro::Task<QString> APIClient::send(AccountSession account, QString room, QString body, QString transactionID,
                                     std::optional<QString> mention, JSONObject extra,
                                     std::shared_ptr<Cancellation> cancellation)
{
    // `extra` is the base of the content, so a msgtype it brings, say m.notice, survives
    // defaultMessageType(); without one the message becomes m.text.
    JSONObject content = std::move(extra);
    defaultMessageType(content);
    content.insert(QStringLiteral("body"), body);
    if (mention)
        content.insert(QStringLiteral("m.mentions"), JSONObject{{QStringLiteral("user_ids"), JSONArray{*mention}}});
    const QStringList path = roomPath(room, {QStringLiteral("send"), QStringLiteral("m.room.message"), transactionID});
    const JSONObject reply =
        co_await matrix<JSONObject>(account, path, QStringLiteral("PUT"), QMap<QString, QString>(), content,
                                    std::nullopt, std::move(cancellation));
    co_return eventID(reply);
}

// Only a room id, which starts with '!', can be compared with the reply: an alias resolves to an
// id that differs from it, so its reply goes unchecked. For an id, a missing room_id counts as a
// mismatch too.
QCoro::Task<void> APIClient::join(AccountSession account, QString room)
{
    const QStringList path{QStringLiteral("join"), room};
    const JSONObject reply =
        co_await matrix<JSONObject>(account, path, QStringLiteral("POST"), QMap<QString, QString>(), JSONObject());
    // The join has happened either way; a reply about another room is still not trusted.
    if (room.startsWith(QLatin1Char('!')) && reply.string(u"room_id") != room)
        throw APIError::invalidResponse();
}

// Declining is the same request as leaving, and the room's state is not checked here: for a joined
// room this call leaves it.
QCoro::Task<void> APIClient::rejectInvite(AccountSession account, QString room)
{
    co_await matrix<JSONObject>(account, roomPath(room, QStringList(QStringLiteral("leave"))), QStringLiteral("POST"),
                                QMap<QString, QString>(), JSONObject());
}

// The trusted_private_chat preset gives the invited user the creator's power level. The new room
// is not entered in m.direct here; that takes setDirectRooms().
QCoro::Task<QString> APIClient::createDirectRoom(AccountSession account, QString userID)
{
    const JSONObject body{{QStringLiteral("is_direct"), true},
                          {QStringLiteral("preset"), QStringLiteral("trusted_private_chat")},
                          {QStringLiteral("invite"), JSONArray{userID}}};
    const JSONObject reply = co_await matrix<JSONObject>(account, QStringList(QStringLiteral("createRoom")),
                                                         QStringLiteral("POST"), QMap<QString, QString>(), body);
    const std::optional<QString> room = reply.string(u"room_id");
    if (!room)
        throw APIError::invalidResponse();
    co_return *room;
}

// The PUT replaces the whole m.direct record, so `rooms` must be complete: a user or room left out
// is forgotten, and an empty map clears the record.
QCoro::Task<void> APIClient::setDirectRooms(AccountSession account, QMap<QString, QStringList> rooms)
{
    JSONObject direct;
    for (auto it = rooms.cbegin(); it != rooms.cend(); ++it) {
        JSONArray ids;
        for (const QString& room : it.value())
            ids.append(room);
        direct.insert(it.key(), std::move(ids));
    }
    const QStringList path{QStringLiteral("user"), account.userID(), QStringLiteral("account_data"),
                           QStringLiteral("m.direct")};
    co_await matrix<JSONObject>(account, path, QStringLiteral("PUT"), QMap<QString, QString>(), direct);
}

QCoro::Task<QString> APIClient::sendGroupControl(AccountSession account, QString room, QString transactionID,
                                                 JSONObject content)
{
    // The transaction id travels in the path only; a text one in the content names it explicitly.
    std::optional<QString> explicitID;
    // The id is copied out before remove() drops the entry `value` points to. The removal ignores
    // the type, so a transaction_id that is not text goes as well.
    if (const JSONValue* value = content.find(u"transaction_id"))
        explicitID = value->string();
    content.remove(u"transaction_id");
    defaultMessageType(content);
    const QStringList path = roomPath(room, {QStringLiteral("send"), QStringLiteral("dez.udizir.group_control"),
                                             groupTransactionID(transactionID, explicitID)});
    const JSONObject reply =
        co_await matrix<JSONObject>(account, path, QStringLiteral("PUT"), QMap<QString, QString>(), content);
    co_return eventID(reply);
}

// The event id is dropped, yet a reply without one still throws, as sendGroupControl() reads it
// first.
QCoro::Task<void> APIClient::groupControl(AccountSession account, QString room, QString transactionID,
                                          JSONObject content)
{
    co_await sendGroupControl(std::move(account), std::move(room), std::move(transactionID), std::move(content));
}

QCoro::Task<void> APIClient::redact(AccountSession account, QString room, QString event, QString transactionID)
{
    const QStringList path = roomPath(room, {QStringLiteral("redact"), event, transactionID});
    co_await matrix<JSONObject>(account, path, QStringLiteral("PUT"), QMap<QString, QString>(), JSONObject());
}

// Moves the fully-read marker and the read receipt in one request; the two may point at different
// events.
QCoro::Task<void> APIClient::markRead(AccountSession account, QString room, QString event, QString receipt)
{
    const JSONObject body{{QStringLiteral("m.fully_read"), event}, {QStringLiteral("m.read"), receipt}};
    co_await matrix<JSONObject>(account, roomPath(room, QStringList(QStringLiteral("read_markers"))),
                                QStringLiteral("POST"), QMap<QString, QString>(), body);
}

// `event` is passed twice and so is copied, not moved: a move could leave the other marker empty.
QCoro::Task<void> APIClient::markRead(AccountSession account, QString room, QString event)
{
    co_await markRead(std::move(account), std::move(room), event, event);
}

} // namespace NBCore
