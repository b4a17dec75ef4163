/*
 * Checks the room calls of the client (sync, history, state, sending, membership, account data,
 * redaction and read markers) by scripting a fixture server and inspecting what it recorded.
 * Replies are keyed by method and decoded path, and a list of replies is handed out one per call,
 * so the order of calls matters. Later checks pick requests by index, which depends on that order
 * and on when the recording was last cleared. Failures come in two main shapes: a DecodeError when
 * the JSON has the wrong structure, and an invalid response when a returned ID is missing,
 * mistyped or does not fit the request.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class RoomEndpoints : public EndpointTest {};

const QByteArray syncPath = "/_matrix/client/v3/sync";
// Compared as text, so its key order and spacing are part of what the tests fix. It asks for 50
// timeline events per room, lazily loaded members and no presence events.
const QString filter = QStringLiteral(
    R"({"room":{"timeline":{"limit":50},"state":{"lazy_load_members":true}},"presence":{"types":[]}})");

// Reads a recorded target's query into a map, which lets a test compare parameters whatever their
// order. A target without a question mark gives an empty map, and a repeated name keeps its last
// value.
QMap<QString, QString> queryOf(const QByteArray& target)
{
    QMap<QString, QString> query;
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return query;
    // Splitting comes before decoding, so an encoded & or = inside a value, as the filter could
    // hold, does not cut it in two.
    for (const QByteArray& item : target.mid(mark + 1).split('&')) {
        const qsizetype equals = item.indexOf('=');
        query.insert(QUrl::fromPercentEncoding(item.left(equals)), QUrl::fromPercentEncoding(item.mid(equals + 1)));
    }
    return query;
}

} // namespace

TEST_F(RoomEndpoints, SyncTimeoutsAndFilter)
{
    server.reply("GET", syncPath, Reply::json(200, R"({"next_batch":"s2"})"));
    // With no since token the request omits the parameter and uses timeout 0, so the first sync
    // does not wait for news.
    EXPECT_EQ(NBTest::waitFor(client.sync(account(), std::nullopt)).next_batch, QStringLiteral("s2"));
    NBTest::waitFor(client.sync(account(), QStringLiteral("s1")));
    // The false argument turns the 30-second wait off: the token is still sent, but with timeout
    // 0.
    NBTest::waitFor(client.sync(account(), QStringLiteral("s1"), false));
    // An empty token is not the same as none: it is sent as an empty since and gets the long
    // timeout.
    NBTest::waitFor(client.sync(account(), QString()));
    NBTest::waitFor(client.syncUpdates(account(), QStringLiteral("s1"), true));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 5);
    using Query = QMap<QString, QString>;
    EXPECT_EQ(queryOf(requests[0].target), (Query{{"filter", filter}, {"timeout", "0"}}));
    EXPECT_EQ(queryOf(requests[1].target), (Query{{"filter", filter}, {"since", "s1"}, {"timeout", "30000"}}));
    EXPECT_EQ(queryOf(requests[2].target), (Query{{"filter", filter}, {"since", "s1"}, {"timeout", "0"}}));
    EXPECT_EQ(queryOf(requests[3].target), (Query{{"filter", filter}, {"since", ""}, {"timeout", "30000"}}));
    // The filter travels exactly as written, encoded by the URL builder alone.
    EXPECT_EQ(requests[0].target, "/_matrix/client/v3/sync?filter="
                                      + QUrl::toPercentEncoding(filter) + "&timeout=0");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
}

TEST_F(RoomEndpoints, SyncRateLimits)
{
    // The wait of 1500 ms comes out as 2 whole seconds, both in the RateLimit and in the message.
    server.reply("GET", syncPath, Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":1500})"));
    // The same 429 surfaces differently: syncUpdates lets the RateLimit itself through for the
    // caller to read, while sync turns it into an API failure with the wait in its text.
    const std::optional<APIClient::RateLimit> limit =
        errorOf<APIClient::RateLimit>(client.syncUpdates(account(), std::nullopt, true));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->seconds(), 2);
    EXPECT_EQ(apiFailure(client.sync(account(), std::nullopt)),
              httpFailure(429, QStringLiteral("请求过于频繁，请在 2 秒后重试。")));
}

TEST_F(RoomEndpoints, HistoryStateAndJoinedRooms)
{
    server.reply("GET", "/_matrix/client/v3/rooms/!r:hs/messages",
                 Reply::json(200, R"({"chunk":[{"type":"m.room.message","content":{}}],"end":"e1"})"));
    // The second event has a number for its type. It is dropped and the other kept, so one bad
    // event does not cost the whole state.
    server.reply("GET", "/_matrix/client/v3/rooms/!r:hs/state",
                 Reply::json(200, R"([{"type":"m.room.name","state_key":"","content":{"name":"N"}},{"type":3}])"));
    // Joined rooms are stricter than state: a missing list or a single entry that is not a string
    // fails the whole call.
    server.replies("GET", "/_matrix/client/v3/joined_rooms",
                   {Reply::json(200, R"({"joined_rooms":["!a:hs","!b:hs"]})"), Reply::json(200, R"({})"),
                    Reply::json(200, R"({"joined_rooms":["!a:hs",1]})")});

    const MessagePage page = NBTest::waitFor(client.messages(account(), "!r:hs", "t 1"));
    EXPECT_EQ(page.end, QStringLiteral("e1"));
    EXPECT_EQ(page.chunk->size(), 1);
    const QList<MatrixEvent> state = NBTest::waitFor(client.roomState(account(), "!r:hs"));
    ASSERT_EQ(state.size(), 1);
    EXPECT_EQ(state.first().content().string(u"name"), QStringLiteral("N"));
    EXPECT_EQ(NBTest::waitFor(client.joinedRooms(account())), (QStringList{"!a:hs", "!b:hs"}));
    EXPECT_TRUE(errorOf<DecodeError>(client.joinedRooms(account())));
    EXPECT_TRUE(errorOf<DecodeError>(client.joinedRooms(account())));

    // History is asked for backwards (dir=b) in pages of 50, and the space in the token "t 1"
    // becomes %20. Only the first two targets matter here; the joined-rooms requests follow them.
    EXPECT_EQ(targets().mid(0, 2),
              (QList<QByteArray>{"GET /_matrix/client/v3/rooms/%21r%3Ahs/messages?dir=b&from=t%201&limit=50",
                                 "GET /_matrix/client/v3/rooms/%21r%3Ahs/state"}));

    // Registering the path again replaces the earlier reply. An object where the state array
    // belongs is a DecodeError, unlike a bad event inside the array.
    server.reply("GET", "/_matrix/client/v3/rooms/!r:hs/state", Reply::json(200, R"({"type":"x"})"));
    EXPECT_TRUE(errorOf<DecodeError>(client.roomState(account(), "!r:hs")));
}

TEST_F(RoomEndpoints, SendAssemblesTheContent)
{
    const QByteArray path = "/_matrix/client/v3/rooms/!r:hs/send/m.room.message/txn 1";
    server.reply("PUT", path, Reply::json(200, R"({"event_id":"$e1"})"));
    // One way of combining the caller's extra content with the text and mention: extra is the JSON
    // passed in, sent the whole body expected on the wire.
    struct Case {
        const char* what;
        std::optional<QString> mention;
        const char* extra;
        const char* sent;
    };
    // The text always replaces extra's body, but m.text is filled in only when extra has no
    // msgtype key, so even a null one stays. A mention replaces the whole m.mentions object, which
    // is why "room":true disappears along with @x:hs.
    const Case cases[] = {
        {"plain", std::nullopt, "{}", R"({"msgtype":"m.text","body":"hi"})"},
        {"notice keeps its type, body replaced", std::nullopt, R"({"msgtype":"m.notice","body":"old"})",
         R"({"msgtype":"m.notice","body":"hi"})"},
        {"a null type stays", std::nullopt, R"({"msgtype":null})", R"({"msgtype":null,"body":"hi"})"},
        {"mention replaces extra's", QStringLiteral("@bot:hs"), R"({"m.mentions":{"user_ids":["@x:hs"],"room":true}})",
         R"({"msgtype":"m.text","body":"hi","m.mentions":{"user_ids":["@bot:hs"]}})"},
        {"extra's mentions without a mention", std::nullopt, R"({"m.mentions":{"user_ids":["@x:hs"]}})",
         R"({"msgtype":"m.text","body":"hi","m.mentions":{"user_ids":["@x:hs"]}})"},
    };
    for (const Case& c : cases) {
        // The reply was registered once and survives this; only the recording is emptied, so that
        // it holds just this round's request.
        server.clearRequests();
        EXPECT_EQ(NBTest::waitFor(client.send(account(), "!r:hs", "hi", "txn 1", c.mention, jsonObject(c.extra))),
                  QStringLiteral("$e1"));
        const NBFixture::RecordedRequest request = onlyRequest();
        EXPECT_EQ(request.target, "/_matrix/client/v3/rooms/%21r%3Ahs/send/m.room.message/txn%201") << c.what;
        EXPECT_EQ(JSONValue::parse(request.body), json(c.sent)) << c.what;
    }

    // A send without a string event_id cannot report what was created, so it fails although the
    // status is 200.
    server.replies("PUT", path, {Reply::json(200, R"({"event_id":5})"), Reply::json(200, R"({})")});
    EXPECT_EQ(apiFailure(client.send(account(), "!r:hs", "hi", "txn 1")), invalidResponse());
    EXPECT_EQ(apiFailure(client.send(account(), "!r:hs", "hi", "txn 1")), invalidResponse());
}

TEST_F(RoomEndpoints, GroupControlMovesTheTransactionIntoThePath)
{
    // The trailing star matches any transaction ID, which differs from call to call.
    server.reply("PUT", "/_matrix/client/v3/rooms/!r:hs/send/dez.udizir.group_control/*",
                 Reply::json(200, R"({"event_id":"$g"})"));
    // The transaction_id "t1" leaves the body and becomes nembra_group_t1 at the end of the path,
    // and a missing msgtype is filled in as m.text.
    EXPECT_EQ(NBTest::waitFor(client.sendGroupControl(account(), "!r:hs", "AB-CD",
                                          jsonObject(R"({"transaction_id":"t1","action":"stop"})"))),
              QStringLiteral("$g"));
    // A transaction_id that is not a string is removed from the body but not used. The ID passed
    // separately takes its place, lower-cased and without hyphens: "AB-CD" gives
    // nembra_group_abcd. The msgtype "x" is kept.
    NBTest::waitFor(client.groupControl(account(), "!r:hs", "AB-CD", jsonObject(R"({"transaction_id":7,"msgtype":"x"})")));
    // A string transaction_id goes into the path as written, so "X-Y" keeps its capitals and
    // hyphen, unlike the fallback above.
    NBTest::waitFor(client.groupControl(account(), "!r:hs", "AB-CD", jsonObject(R"({"transaction_id":"X-Y"})")));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path, "/_matrix/client/v3/rooms/!r:hs/send/dez.udizir.group_control/nembra_group_t1");
    EXPECT_EQ(JSONValue::parse(requests[0].body), json(R"({"action":"stop","msgtype":"m.text"})"));
    EXPECT_EQ(requests[1].path, "/_matrix/client/v3/rooms/!r:hs/send/dez.udizir.group_control/nembra_group_abcd");
    EXPECT_EQ(JSONValue::parse(requests[1].body), json(R"({"msgtype":"x"})"));
    EXPECT_EQ(requests[2].path, "/_matrix/client/v3/rooms/!r:hs/send/dez.udizir.group_control/nembra_group_X-Y");

    server.reply("PUT", "/_matrix/client/v3/rooms/!r:hs/send/dez.udizir.group_control/*",
                 Reply::json(200, R"({"event_id":["$g"]})"));
    EXPECT_EQ(apiFailure(client.sendGroupControl(account(), "!r:hs", "a", {})), invalidResponse());
}

TEST_F(RoomEndpoints, MembershipDirectRoomsRedactionAndMarkers)
{
    // Joining by room ID succeeds only if the reply names that same room; another room's ID or
    // none at all is an invalid response.
    server.replies("POST", "/_matrix/client/v3/join/!r:hs",
                   {Reply::json(200, R"({"room_id":"!r:hs"})"), Reply::json(200, R"({"room_id":"!other:hs"})"),
                    Reply::json(200, R"({})")});
    // An alias resolves to a room ID the caller cannot know beforehand, so here a differing
    // room_id is accepted.
    server.reply("POST", "/_matrix/client/v3/join/#alias:hs", Reply::json(200, R"({"room_id":"!x:hs"})"));
    NBTest::waitFor(client.join(account(), "!r:hs"));
    EXPECT_EQ(apiFailure(client.join(account(), "!r:hs")), invalidResponse());
    EXPECT_EQ(apiFailure(client.join(account(), "!r:hs")), invalidResponse());
    NBTest::waitFor(client.join(account(), "#alias:hs"));

    server.reply("POST", "/_matrix/client/v3/rooms/!r:hs/leave", Reply::json(200, "{}"));
    server.replies("POST", "/_matrix/client/v3/createRoom",
                   {Reply::json(200, R"({"room_id":"!dm:hs"})"), Reply::json(200, R"({"room_id":1})")});
    server.reply("PUT", "/_matrix/client/v3/user/@alice:hs/account_data/m.direct", Reply::json(200, "{}"));
    server.reply("PUT", "/_matrix/client/v3/rooms/!r:hs/redact/$e/t1", Reply::json(200, R"({"event_id":"$r"})"));
    server.reply("POST", "/_matrix/client/v3/rooms/!r:hs/read_markers", Reply::json(200, "{}"));

    // Drops the four joins from the recording, so that index 0 below is the rejected invite, which
    // goes out as a leave.
    server.clearRequests();
    NBTest::waitFor(client.rejectInvite(account(), "!r:hs"));
    EXPECT_EQ(NBTest::waitFor(client.createDirectRoom(account(), "@bob:hs")), QStringLiteral("!dm:hs"));
    EXPECT_EQ(apiFailure(client.createDirectRoom(account(), "@bob:hs")), invalidResponse());
    // The body is the complete map from user to rooms.
    NBTest::waitFor(client.setDirectRooms(account(), {{"@bob:hs", {"!dm:hs", "!old:hs"}}}));
    // An empty map is still written, as {}, rather than skipped; that is how the last direct room
    // gets removed.
    NBTest::waitFor(client.setDirectRooms(account(), {}));
    NBTest::waitFor(client.redact(account(), "!r:hs", "$e", "t1"));
    // One event sets both markers. With a second event, the first stays the fully-read marker and
    // the second becomes the read receipt.
    NBTest::waitFor(client.markRead(account(), "!r:hs", "$e"));
    NBTest::waitFor(client.markRead(account(), "!r:hs", "$e", "$f"));

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 8);
    EXPECT_EQ(requests[0].body, "{}");
    // Index 2 is the second createRoom call, whose numeric room_id made it fail, so the account
    // data starts at index 3.
    EXPECT_EQ(JSONValue::parse(requests[1].body),
              json(R"({"is_direct":true,"preset":"trusted_private_chat","invite":["@bob:hs"]})"));
    EXPECT_EQ(requests[3].target, "/_matrix/client/v3/user/%40alice%3Ahs/account_data/m.direct");
    EXPECT_EQ(JSONValue::parse(requests[3].body), json(R"({"@bob:hs":["!dm:hs","!old:hs"]})"));
    EXPECT_EQ(requests[4].body, "{}");
    EXPECT_EQ(requests[5].target, "/_matrix/client/v3/rooms/%21r%3Ahs/redact/%24e/t1");
    EXPECT_EQ(requests[5].body, "{}");
    EXPECT_EQ(JSONValue::parse(requests[6].body), json(R"({"m.fully_read":"$e","m.read":"$e"})"));
    EXPECT_EQ(JSONValue::parse(requests[7].body), json(R"({"m.fully_read":"$e","m.read":"$f"})"));

    // Operations without a result still want a JSON object back.
    server.reply("POST", "/_matrix/client/v3/rooms/!r:hs/leave", Reply::json(200, "[]"));
    EXPECT_TRUE(errorOf<DecodeError>(client.rejectInvite(account(), "!r:hs")));
}
