/*
 * Looks up events through the Matrix search, messages and event endpoints, and hands on only what
 * passes local checks against the request. The two paging searches filter their replies with
 * roomEvent() and return an EventPage, whose `next` the caller passes back for the following page.
 * The two single lookups compare the event with the ids asked for and differ in how they fail:
 * originalMessage() throws, while reminderPrefix() returns nothing.
 */
#include "NBCore/APIClient/APIClient.h"

namespace NBCore {

namespace {

// The search reply, of which only the room events are read.
struct Hit {
    std::optional<MatrixEvent> result;
    static Hit fromJSON(const JSONObject& object) { return Hit{Decoding::optional<MatrixEvent>(object, u"result")}; }
};

struct RoomEvents {
    std::optional<QList<Hit>> results;
    std::optional<QString> next_batch;
    static RoomEvents fromJSON(const JSONObject& object)
    {
        return RoomEvents{Decoding::optional<QList<Hit>>(object, u"results"),
                          Decoding::optional<QString>(object, u"next_batch")};
    }
};

struct Categories {
    std::optional<RoomEvents> room_events;
    static Categories fromJSON(const JSONObject& object)
    {
        return Categories{Decoding::optional<RoomEvents>(object, u"room_events")};
    }
};

// Only search_categories is required. The levels below it are optional, so a reply without
// room_events or results reads as an empty page, not as an error.
struct Results {
    Categories search_categories;
    static Results fromJSON(const JSONObject& object)
    {
        return Results{Decoding::required<Categories>(object, u"search_categories")};
    }
};

// A well-formed timeline event of that room and type: what the server returns is never taken on trust.
bool roomEvent(const MatrixEvent& event, const QString& room, QStringView type)
{
    return event.room_id() == room && event.type() == type && !event.state_key()
        && event.event_id() && event.event_id()->startsWith(QLatin1Char('$'))
        && event.sender() && event.sender()->startsWith(QLatin1Char('@'));
}

// A cursor that is empty or repeats the one sent would page for ever.
std::optional<QString> nextCursor(const std::optional<QString>& cursor, const std::optional<QString>& sent)
{
    // With "a" sent, a reply of "a" or "" ends the paging and "b" continues it. On a first page
    // nothing was sent, so any cursor that is not empty continues.
    if (!cursor || cursor->isEmpty() || cursor == sent)
        return std::nullopt;
    return cursor;
}

} // namespace

QCoro::Task<APIClient::EventPage> APIClient::searchMessages(AccountSession account, QString room, QString term,
                                                            std::optional<QString> next, int limit)
{
    // The term is trimmed for this test only and is sent as given. Limits of 1 and 100 pass; 0 and
    // 101 throw before a request is made.
    if (!room.startsWith(QLatin1Char('!')) || term.trimmed().isEmpty() || limit < 1 || limit > 100)
        throw APIError::invalidAddress();
    const JSONObject filter{{QStringLiteral("rooms"), JSONArray{room}},
                            {QStringLiteral("types"), JSONArray{QStringLiteral("m.room.message")}},
                            {QStringLiteral("limit"), limit}};
    const JSONObject body{
        {QStringLiteral("search_categories"),
         JSONObject{{QStringLiteral("room_events"),
                     JSONObject{{QStringLiteral("search_term"), term},
                                {QStringLiteral("order_by"), QStringLiteral("recent")},
                                {QStringLiteral("filter"), filter}}}}}};
    // The cursor travels in the query and the search itself in the body, so a following page needs
    // the same room and term again.
    QMap<QString, QString> query;
    if (next)
        query.insert(QStringLiteral("next_batch"), *next);
    const Results reply =
        co_await matrix<Results>(account, QStringList(QStringLiteral("search")), QStringLiteral("POST"), query, body,
                                 ReplyLimit::listing);
    const RoomEvents events = reply.search_categories.room_events.value_or(RoomEvents{});
    EventPage page;
    // Rejected hits are not replaced: if 3 of 20 fail, the page holds 17, and it can be empty
    // while `next` is set. The end is therefore told by `next`, not by the number of events. Empty
    // content is what a redaction leaves of a message.
    for (const Hit& hit : events.results.value_or(QList<Hit>())) {
        if (hit.result && roomEvent(*hit.result, room, u"m.room.message") && !hit.result->content().isEmpty())
            page.events.append(*hit.result);
    }
    page.next = nextCursor(events.next_batch, next);
    co_return page;
}

QCoro::Task<APIClient::EventPage> APIClient::searchSupplements(AccountSession account, QString room, QString from)
{
    const QStringList path{QStringLiteral("rooms"), room, QStringLiteral("messages")};
    const QMap<QString, QString> query{
        {QStringLiteral("dir"), QStringLiteral("b")},
        {QStringLiteral("limit"), QStringLiteral("50")},
        {QStringLiteral("from"), from},
        {QStringLiteral("filter"), QStringLiteral(R"({"types":["dez.udizir.group_control"]})")}};
    const MessagePage reply = co_await matrix<MessagePage>(account, path, QStringLiteral("GET"), query);
    EventPage page;
    // The query's filter selects by type alone, so the action is checked here. As in
    // searchMessages(), a page may come out short or empty with more to follow.
    for (const MatrixEvent& event : reply.chunk.value_or(QList<MatrixEvent>())) {
        if (roomEvent(event, room, u"dez.udizir.group_control")
            && event.content().string(u"action") == QLatin1String("steer"))
            page.events.append(event);
    }
    page.next = nextCursor(reply.end, from);
    co_return page;
}

QCoro::Task<MatrixEvent> APIClient::originalMessage(AccountSession account, QString room, QString event)
{
    if (!room.startsWith(QLatin1Char('!')) || !event.startsWith(QLatin1Char('$')))
        throw APIError::invalidAddress();
    const QStringList path{QStringLiteral("rooms"), room, QStringLiteral("event"), event};
    const MatrixEvent found = co_await matrix<MatrixEvent>(account, path);
    // An edit is an m.room.message too, so the type alone does not settle it: an event with a
    // replacementID is refused.
    if (found.room_id() != room || found.event_id() != event || found.type() != QLatin1String("m.room.message")
        || found.replacementID() || found.state_key())
        throw APIError::invalidResponse();
    co_return found;
}

// Calls perform() directly to pass a time of 3.5 seconds. Malformed ids give nothing, where
// originalMessage() throws for them.
QCoro::Task<std::optional<QString>> APIClient::reminderPrefix(AccountSession account, QString room, QString event)
{
    if (!room.startsWith(QLatin1Char('!')) || !event.startsWith(QLatin1Char('$')))
        co_return std::nullopt;
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("rooms"), room, QStringLiteral("event"), event};
    std::optional<MatrixEvent> found;
    try {
        found = co_await perform<MatrixEvent>(account.matrix(), path, account.accessToken(), QStringLiteral("GET"),
                                              QMap<QString, QString>(), std::nullopt, std::chrono::milliseconds(3500));
    } catch (...) {
        // A quote is a nicety: no failure of the lookup may reach the caller.
    }
    // `found` is still empty after a failed lookup, so that case and a reply about another event
    // or room end the same way.
    if (!found || found->event_id() != event || found->room_id() != room)
        co_return std::nullopt;
    co_return found->reminderPrefix(room, account.userID());
}

} // namespace NBCore
