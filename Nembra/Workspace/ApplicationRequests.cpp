/*
 * Builds the REST calls to the Matrix homeserver and to the controller, and turns their replies
 * into JSON rows, message pages or events. matrixJSON and controllerJSON put the API root before a
 * path and send the account's access token; list and search go through them, while backfill and
 * context call the client directly to have the reply decoded into a type of its own. In list and
 * search a reply without the expected outer structure raises invalidResponse, whereas single
 * unusable rows are skipped.
 */
#include "Nembra/Requests/RequestHelpers.h"

#include "Nembra/Feed/DisplayEvents.h"

namespace Nembra::RequestHelpers {

namespace {

const QStringList clientRoot{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3")};
const QStringList controllerRoot{QStringLiteral("api"), QStringLiteral("v1")};

// Each segment stays a list element of its own: room "!a:b" with rest {"messages"} gives {"rooms",
// "!a:b", "messages"}. The API root is not included, so callers of the client must prepend
// clientRoot.
QStringList roomPath(const QString& room, const QStringList& rest)
{
    return QStringList{QStringLiteral("rooms"), room} + rest;
}

// The context reply: the event asked for and its neighbours.
struct ContextPage {
    NBCore::MatrixEvent event;
    QList<NBCore::MatrixEvent> before;
    QList<NBCore::MatrixEvent> after;

    static ContextPage fromJSON(const NBCore::JSONObject& object)
    {
        using namespace NBCore::Decoding;
        // The event is required, so a reply without it fails to decode; a missing list of
        // neighbours only counts as empty.
        return {required<NBCore::MatrixEvent>(object, u"event"),
                optional<QList<NBCore::MatrixEvent>>(object, u"events_before").value_or(QList<NBCore::MatrixEvent>()),
                optional<QList<NBCore::MatrixEvent>>(object, u"events_after").value_or(QList<NBCore::MatrixEvent>())};
    }
};

} // namespace

// Leaves out elements that are not objects, so [{…}, 3, {…}] gives two rows and positions need not
// match the array. A missing key and a value that is no array both give an empty list; a caller
// that must tell these from an empty array has to check first, as list does.
QList<NBCore::JSONObject> rows(const NBCore::JSONObject& object, QStringView key)
{
    QList<NBCore::JSONObject> result;
    const NBCore::JSONValue* value = object.find(key);
    const NBCore::JSONArray* array = value ? value->arrayPtr() : nullptr;
    if (!array)
        return result;
    for (const NBCore::JSONValue& element : *array) {
        if (const NBCore::JSONObject* row = element.objectPtr())
            result.append(*row);
    }
    return result;
}

// A missing key and a value that is no string both give a null QString, which compares equal to an
// empty one, so callers can compare the result without a check of their own.
QString text(const NBCore::JSONObject& object, QStringView key)
{
    const QString* value = object.stringPtr(key);
    return value ? *value : QString();
}

// The account, path and body are taken by value because a coroutine keeps its parameters across
// suspensions, when the caller's own variables may be gone. Only the client is a reference and has
// to outlive the task.
QCoro::Task<NBCore::JSONObject> matrixJSON(NBCore::APIClient& api, NBCore::AccountSession account, QStringList path,
                                           QString method, std::optional<NBCore::JSONObject> body,
                                           std::shared_ptr<NBCore::Cancellation> cancellation)
{
    const QStringList full = clientRoot + path;
    co_return co_await api.request<NBCore::JSONObject>(account.matrix(), full, account.accessToken(), std::move(method),
                                                       {}, std::move(body), std::nullopt, std::move(cancellation));
}

QCoro::Task<NBCore::JSONObject> controllerJSON(NBCore::APIClient& api, NBCore::AccountSession account,
                                               QStringList path, QMap<QString, QString> query, QString method,
                                               std::optional<NBCore::JSONObject> body,
                                               std::shared_ptr<NBCore::Cancellation> cancellation)
{
    const QStringList full = controllerRoot + path;
    // The controller gets the same access token as the homeserver; only the base address and the
    // root differ from matrixJSON.
    co_return co_await api.request<NBCore::JSONObject>(account.controller(), full, account.accessToken(),
                                                       std::move(method), std::move(query), std::move(body),
                                                       std::nullopt, std::move(cancellation));
}

QCoro::Task<QList<NBCore::JSONObject>> list(NBCore::APIClient& api, NBCore::AccountSession account, QString name)
{
    // The name is both the last path segment and the key of the reply: "teams" requests
    // api/v1/teams and expects {"teams": […]}.
    const QStringList path{name};
    const NBCore::JSONObject reply = co_await controllerJSON(api, std::move(account), path);
    const NBCore::JSONValue* value = reply.find(name);
    // rows would turn a missing array into an empty list, and a malformed reply would then look
    // like a list without entries. An array that is really empty passes.
    if (!value || !value->isArray())
        throw NBCore::APIError::invalidResponse();
    co_return rows(reply, name);
}

QCoro::Task<NBCore::MessagePage> backfill(NBCore::APIClient& api, NBCore::AccountSession account, QString room,
                                          QString from, QString to)
{
    // Direction "f" walks forward in time, from the older token towards the newer one. One call
    // fetches one page of at most 50 events, so a longer gap is not closed by it.
    const QMap<QString, QString> query{{QStringLiteral("dir"), QStringLiteral("f")},
                                       {QStringLiteral("from"), from},
                                       {QStringLiteral("to"), to},
                                       {QStringLiteral("limit"), QStringLiteral("50")}};
    const QStringList path = clientRoot + roomPath(room, QStringList{QStringLiteral("messages")});
    co_return co_await api.request<NBCore::MessagePage>(account.matrix(), path, account.accessToken(),
                                                        QStringLiteral("GET"), query);
}

QCoro::Task<QList<NBCore::MatrixEvent>> search(NBCore::APIClient& api, NBCore::AccountSession account, QString room,
                                               QString term, std::shared_ptr<NBCore::Cancellation> cancellation)
{
    const NBCore::JSONObject filter{{QStringLiteral("rooms"), NBCore::JSONArray{room}}, {QStringLiteral("limit"), 50}};
    const NBCore::JSONObject roomEvents{{QStringLiteral("search_term"), term},
                                        {QStringLiteral("order_by"), QStringLiteral("recent")},
                                        {QStringLiteral("keys"), NBCore::JSONArray{QStringLiteral("content.body")}},
                                        {QStringLiteral("filter"), filter}};
    const NBCore::JSONObject categories{{QStringLiteral("room_events"), roomEvents}};
    const NBCore::JSONObject body{{QStringLiteral("search_categories"), categories}};
    const QStringList path{QStringLiteral("search")};
    const NBCore::JSONObject reply = co_await matrixJSON(api, std::move(account), path, QStringLiteral("POST"), body, std::move(cancellation));
    const NBCore::JSONObject* found = reply.objectPtr(u"search_categories");
    const NBCore::JSONObject* events = found ? found->objectPtr(u"room_events") : nullptr;
    // A reply without the room_events object is an error, but one without a results array simply
    // gives no matches.
    if (!events)
        throw NBCore::APIError::invalidResponse();
    QList<NBCore::MatrixEvent> matches;
    for (const NBCore::JSONObject& result : rows(*events, u"results")) {
        const NBCore::JSONObject* event = result.objectPtr(u"result");
        // The room is checked again here although the filter already names it, and hits of another
        // type or without an event id are dropped, so each match can be opened by its id in this
        // room.
        if (!event || text(*event, u"room_id") != room || text(*event, u"type") != u"m.room.message"
            || text(*event, u"event_id").isEmpty())
            continue;
        matches.append(NBCore::MatrixEvent::fromJSON(*event));
    }
    co_return matches;
}

QCoro::Task<QList<NBCore::MatrixEvent>> context(NBCore::APIClient& api, NBCore::AccountSession account, QString room,
                                                QString event)
{
    const QMap<QString, QString> query{{QStringLiteral("limit"), QStringLiteral("20")}};
    const QStringList path = clientRoot + roomPath(room, QStringList{QStringLiteral("context"), event});
    const ContextPage page =
        co_await api.request<ContextPage>(account.matrix(), path, account.accessToken(), QStringLiteral("GET"), query);
    // A reply about another event is refused, since the caller would otherwise be shown the
    // surroundings of the wrong message.
    if (page.event.event_id() != event)
        throw NBCore::APIError::invalidResponse();
    QList<NBCore::MatrixEvent> kept;
    // The requested event comes first, then the earlier ones, then the later ones, each part in
    // the server's order. The list is therefore not chronological, and a caller that needs time
    // order has to sort it.
    for (const QList<NBCore::MatrixEvent>& part : {QList<NBCore::MatrixEvent>{page.event}, page.before, page.after}) {
        for (const NBCore::MatrixEvent& candidate : part) {
            // The requested event passes the same test as its neighbours, so the result can lack
            // it or be empty.
            if (FeedEvents::isTimelineEvent(candidate))
                kept.append(candidate);
        }
    }
    co_return kept;
}

} // namespace Nembra::RequestHelpers
