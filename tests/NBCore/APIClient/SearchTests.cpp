/*
 * Drives message search, supplement search, the lookup of one message and the reminder quote
 * against a scripted HTTP server. A test scripts replies for a path, waits for the client call,
 * then compares the result or failure and the requests the server recorded. Event lists mix good
 * events with ones that break a single rule, so an unexpected id names the rule that slipped.
 * Queued replies are handed out one per call, so the calls after them must keep the queue's order.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class Search : public EndpointTest {};

QStringList ids(const APIClient::EventPage& page)
{
    QStringList result;
    for (const MatrixEvent& event : page.events)
        result.append(event.event_id().value_or(QString()));
    return result;
}

} // namespace

TEST_F(Search, ArgumentsAreCheckedBeforeAnyRequest)
{
    EXPECT_EQ(apiFailure(client.searchMessages(account(), "#alias:hs", "x")), invalidAddress());
    // The term is judged without its outer whitespace, so spaces, a newline and a tab count as no
    // term.
    EXPECT_EQ(apiFailure(client.searchMessages(account(), "!r:hs", " \n\t ")), invalidAddress());
    // 0 and 101 lie just outside the accepted limits; the next test sends 100 and gets its page.
    EXPECT_EQ(apiFailure(client.searchMessages(account(), "!r:hs", "x", std::nullopt, 0)), invalidAddress());
    EXPECT_EQ(apiFailure(client.searchMessages(account(), "!r:hs", "x", std::nullopt, 101)), invalidAddress());
    EXPECT_EQ(apiFailure(client.originalMessage(account(), "r:hs", "$e")), invalidAddress());
    EXPECT_EQ(apiFailure(client.originalMessage(account(), "!r:hs", "e")), invalidAddress());
    // A malformed id gives no value here, where originalMessage fails with an error.
    EXPECT_EQ(NBTest::waitFor(client.reminderPrefix(account(), "!r:hs", "e")), std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(Search, MessagesOfTheRoomOnlyAndTheCursor)
{
    // Only $1 and $9 survive. Those between lack a result object, name another room or none, carry
    // a state_key (even an empty one marks a state event), have no body, an id without $, a sender
    // that is no full user id, or another type. The body of $9 lacks the term, yet it stays:
    // matching text is left to the server.
    const char* results = R"({"search_categories":{"room_events":{"next_batch":"n2","results":[
        {"result":{"event_id":"$1","sender":"@a:hs","type":"m.room.message","room_id":"!r:hs","content":{"body":"x"}}},
        {"rank":1},
        {"result":{"event_id":"$2","sender":"@a:hs","type":"m.room.message","room_id":"!other:hs","content":{"body":"x"}}},
        {"result":{"event_id":"$3","sender":"@a:hs","type":"m.room.message","content":{"body":"x"}}},
        {"result":{"event_id":"$4","sender":"@a:hs","type":"m.room.message","room_id":"!r:hs","state_key":"","content":{"body":"x"}}},
        {"result":{"event_id":"$5","sender":"@a:hs","type":"m.room.message","room_id":"!r:hs","content":{}}},
        {"result":{"event_id":"6","sender":"@a:hs","type":"m.room.message","room_id":"!r:hs","content":{"body":"x"}}},
        {"result":{"event_id":"$7","sender":"a","type":"m.room.message","room_id":"!r:hs","content":{"body":"x"}}},
        {"result":{"event_id":"$8","sender":"@a:hs","type":"m.reaction","room_id":"!r:hs","content":{"body":"x"}}},
        {"result":{"event_id":"$9","sender":"@b:hs","type":"m.room.message","room_id":"!r:hs","content":{"body":"y"}}}]}}})";
    server.reply("POST", "/_matrix/client/v3/search", Reply::json(200, results));
    const APIClient::EventPage first = NBTest::waitFor(client.searchMessages(account(), "!r:hs", "  报告 "));
    EXPECT_EQ(ids(first), (QStringList{"$1", "$9"}));
    EXPECT_EQ(first.next, QStringLiteral("n2"));
    // The same cursor back, or an empty one, ends the paging.
    EXPECT_EQ(NBTest::waitFor(client.searchMessages(account(), "!r:hs", "x", QStringLiteral("n2"), 100)).next, std::nullopt);

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/_matrix/client/v3/search");
    // The term goes out with its outer spaces, though the blank check ignores them, and 50 is the
    // limit when the caller gives none.
    EXPECT_EQ(JSONValue::parse(requests[0].body), json(R"({"search_categories":{"room_events":{"search_term":"  报告 ",
        "order_by":"recent","filter":{"rooms":["!r:hs"],"types":["m.room.message"],"limit":50}}}})"));
    EXPECT_EQ(requests[1].target, "/_matrix/client/v3/search?next_batch=n2");
    EXPECT_EQ(JSONValue::parse(requests[1].body).object()->object(u"search_categories")->object(u"room_events")
                  ->object(u"filter")->number(u"limit"),
              100);

    // One reply for each of the four calls below. A missing room_events is an empty page, but a
    // missing search_categories is a decoding error. An event with nothing but its id also fails
    // the whole page instead of being skipped.
    server.replies("POST", "/_matrix/client/v3/search",
                   {Reply::json(200, R"({"search_categories":{"room_events":{"next_batch":""}}})"),
                    Reply::json(200, R"({"search_categories":{}})"), Reply::json(200, R"({})"),
                    Reply::json(200, R"({"search_categories":{"room_events":{"results":[{"result":{"event_id":"$1"}}]}}})")});
    const APIClient::EventPage empty = NBTest::waitFor(client.searchMessages(account(), "!r:hs", "x", QString()));
    EXPECT_TRUE(empty.events.isEmpty());
    EXPECT_EQ(empty.next, std::nullopt);
    EXPECT_EQ(server.requests().last().target, "/_matrix/client/v3/search?next_batch=");
    EXPECT_TRUE(NBTest::waitFor(client.searchMessages(account(), "!r:hs", "x")).events.isEmpty());
    EXPECT_TRUE(errorOf<DecodeError>(client.searchMessages(account(), "!r:hs", "x")));
    EXPECT_TRUE(errorOf<DecodeError>(client.searchMessages(account(), "!r:hs", "x")));
}

TEST_F(Search, SteerSupplements)
{
    // The path is scripted in plain form although the client sends it percent-encoded. Apart from
    // $1, each event breaks one rule: another action, a malformed sender, another type, no action.
    server.reply("GET", "/_matrix/client/v3/rooms/!r:hs/messages", Reply::json(200, R"({"end":"f1","chunk":[
        {"event_id":"$1","sender":"@a:hs","type":"dez.udizir.group_control","room_id":"!r:hs","content":{"action":"steer"}},
        {"event_id":"$2","sender":"@a:hs","type":"dez.udizir.group_control","room_id":"!r:hs","content":{"action":"stop"}},
        {"event_id":"$3","sender":"a","type":"dez.udizir.group_control","room_id":"!r:hs","content":{"action":"steer"}},
        {"event_id":"$4","sender":"@a:hs","type":"m.room.message","room_id":"!r:hs","content":{"action":"steer"}},
        {"event_id":"$5","sender":"@a:hs","type":"dez.udizir.group_control","room_id":"!r:hs","content":{}}]})"));
    const APIClient::EventPage page = NBTest::waitFor(client.searchSupplements(account(), "!r:hs", "f0"));
    EXPECT_EQ(ids(page), QStringList{"$1"});
    EXPECT_EQ(page.next, QStringLiteral("f1"));
    // dir=b pages from newer to older events. The filter asks the server for the one type, and the
    // client still checks it, which is why $4 was dropped.
    EXPECT_EQ(onlyRequest().target,
              "/_matrix/client/v3/rooms/%21r%3Ahs/messages?dir=b&filter=%7B%22types%22%3A%5B%22dez.udizir.group_control"
              "%22%5D%7D&from=f0&limit=50");
    // The same cursor back ends the paging.
    EXPECT_EQ(NBTest::waitFor(client.searchSupplements(account(), "!r:hs", "f1")).next, std::nullopt);
}

TEST_F(Search, OriginalMessageIsVetted)
{
    const QByteArray path = "/_matrix/client/v3/rooms/!r:hs/event/$e";
    // A redacted message passes with empty content. An m.replace relation without an event_id
    // names no message it would replace, so it does not count as an edit.
    const char* accepted[] = {
        R"({"event_id":"$e","room_id":"!r:hs","type":"m.room.message","content":{"body":"x"}})",
        R"({"event_id":"$e","room_id":"!r:hs","type":"m.room.message","content":{},"unsigned":{"redacted_because":{}}})",
        R"({"event_id":"$e","room_id":"!r:hs","type":"m.room.message","content":{"m.relates_to":{"rel_type":"m.replace"}}})",
    };
    for (const char* body : accepted) {
        server.reply("GET", path, Reply::json(200, body));
        EXPECT_EQ(NBTest::waitFor(client.originalMessage(account(), "!r:hs", "$e")).event_id(), QStringLiteral("$e")) << body;
    }
    // In order: an edit of $o, a state event, another type, an answer about $f when $e was asked
    // for, and an event without its room_id.
    const char* refused[] = {
        R"({"event_id":"$e","room_id":"!r:hs","type":"m.room.message","content":{"m.relates_to":{"rel_type":"m.replace","event_id":"$o"}}})",
        R"({"event_id":"$e","room_id":"!r:hs","type":"m.room.message","state_key":"","content":{}})",
        R"({"event_id":"$e","room_id":"!r:hs","type":"m.reaction","content":{}})",
        R"({"event_id":"$f","room_id":"!r:hs","type":"m.room.message","content":{}})",
        R"({"event_id":"$e","type":"m.room.message","content":{}})",
    };
    for (const char* body : refused) {
        server.reply("GET", path, Reply::json(200, body));
        EXPECT_EQ(apiFailure(client.originalMessage(account(), "!r:hs", "$e")), invalidResponse()) << body;
    }
    EXPECT_EQ(server.requests().first().target, "/_matrix/client/v3/rooms/%21r%3Ahs/event/%24e");
}

TEST_F(Search, ReminderPrefixNeverFails)
{
    const QByteArray path = "/_matrix/client/v3/rooms/!r:hs/event/$e";
    const char* reminder = R"({"event_id":"$e","room_id":"!r:hs","sender":"@bot:hs","type":"m.room.message",
        "content":{"msgtype":"m.text","body":"记得\n开会","dir.iruzud.assistant_reminder":{"recipient":"@alice:hs","requestId":"q1"}}})";
    server.reply("GET", path, Reply::json(200, reminder));
    // Each body line gets its own > mark, the first also names the sender, and the blank line ends
    // the quote before any text put after it.
    EXPECT_EQ(NBTest::waitFor(client.reminderPrefix(account(), "!r:hs", "$e")), QStringLiteral("> <@bot:hs> 记得\n> 开会\n\n"));

    // Not found, rate limited, a body that is no object and an event with the wrong id: one for
    // each turn of the loop.
    server.replies("GET", path, {Reply::json(404, "{}"), Reply::json(429, R"({"errcode":"M_LIMIT_EXCEEDED"})"),
                                 Reply::json(200, "[]"),
                                 Reply::json(200, R"({"event_id":"$x","room_id":"!r:hs","type":"m.room.message","content":{}})")});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(NBTest::waitFor(client.reminderPrefix(account(), "!r:hs", "$e")), std::nullopt);

    // A server that does not answer within 3.5 seconds gives no quote.
    NBFixture::Reply slow = Reply::json(200, reminder);
    slow.delay = std::chrono::milliseconds(4500);
    server.reply("GET", path, slow);
    // Both limits are far beyond the 4.5 second delay, so the session cannot be what ends the
    // wait; the cut must come from reminderPrefix.
    APIClient patient(std::make_shared<NetworkSession>(
        NetworkSession::Limits{std::chrono::seconds(30), std::chrono::seconds(30)}));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(NBTest::waitFor(patient.reminderPrefix(account(), "!r:hs", "$e")), std::nullopt);
    // 4400 ms lies between the 3500 ms cut and the 4500 ms delay, so a call that waited for the
    // reply would fail here.
    EXPECT_LT(timer.elapsed(), 4400);
}
