/*
 * Runs the list, search and context helpers against a local fixture server with canned replies,
 * and checks both what they return and what they send. A test registers a reply for a method and
 * path first, then waits for the helper, and some then read the last recorded request back from
 * the server. Replies that lack a needed part must surface as an APIError rather than as an empty
 * result.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Requests/RequestHelpers.h"

using namespace Nembra;
using NBFixture::Reply;

namespace {

class ApplicationRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }
    NBCore::AccountSession account() const
    {
        // One address fills both address parameters, so that whichever of the two a helper uses,
        // the request reaches the fixture server.
        const NBCore::ServerAddress address(server.origin());
        return NBCore::AccountSession(address, address, QStringLiteral("token-1"), QStringLiteral("@alice:t"));
    }
    NBFixture::FixtureServer server;
    NBCore::APIClient api;
};

TEST_F(ApplicationRequestTest, AListNeedsItsArrayAndKeepsTheObjects)
{
    server.reply("GET", "/api/v1/workers", Reply::json(200, R"({"workers":[{"a":1},"text",{"b":2}]})"));
    const QList<NBCore::JSONObject> rows = NBTest::waitFor(RequestHelpers::list(api, account(), QStringLiteral("workers")));
    // The string between the two objects is dropped without failing the list, so {"b":2} moves
    // from index 2 to index 1.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].number(u"b"), 2);
    // A missing key, a null and an object in place of the array each have to throw, since an empty
    // list would read as a server without workers.
    for (const char* body : {R"({})", R"({"workers":null})", R"({"workers":{}})"}) {
        server.reply("GET", "/api/v1/workers", Reply::json(200, body));
        EXPECT_THROW(NBTest::waitFor(RequestHelpers::list(api, account(), QStringLiteral("workers"))), NBCore::APIError) << body;
    }
}

TEST_F(ApplicationRequestTest, SearchKeepsOnlyMessagesOfTheRoomInTheServersOrder)
{
    // Of the five results, $x is in another room, $y is a reaction and the fourth has no event_id.
    // $2 and $1 remain, and as the reply names $2 first, sorting by id would show up here.
    server.reply("POST", "/_matrix/client/v3/search", Reply::json(200, R"({"search_categories":{"room_events":{"results":[
        {"result":{"event_id":"$2","room_id":"!r","type":"m.room.message","content":{"body":"b"}}},
        {"result":{"event_id":"$x","room_id":"!other","type":"m.room.message","content":{}}},
        {"result":{"event_id":"$y","room_id":"!r","type":"m.reaction","content":{}}},
        {"result":{"room_id":"!r","type":"m.room.message","content":{}}},
        {"result":{"event_id":"$1","room_id":"!r","type":"m.room.message","content":{"body":"a"}}}]}}})"));
    const QList<NBCore::MatrixEvent> found = NBTest::waitFor(RequestHelpers::search(api, account(), QStringLiteral("!r"), QStringLiteral("a")));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].event_id(), QStringLiteral("$2"));
    EXPECT_EQ(found[1].event_id(), QStringLiteral("$1"));
    const NBCore::JSONObject body = NBTest::jsonObject(server.requests().last().body.constData());
    const NBCore::JSONObject events = *body.object(u"search_categories")->object(u"room_events");
    EXPECT_EQ(events.string(u"order_by"), QStringLiteral("recent"));
    EXPECT_EQ(events.object(u"filter")->number(u"limit"), 50);

    // Without room_events the reply is an error, not a search without hits.
    server.reply("POST", "/_matrix/client/v3/search", Reply::json(200, R"({"search_categories":{}})"));
    EXPECT_THROW(NBTest::waitFor(RequestHelpers::search(api, account(), QStringLiteral("!r"), QStringLiteral("a"))), NBCore::APIError);
}

TEST_F(ApplicationRequestTest, ContextKeepsTimelineEventsAndChecksTheEvent)
{
    // The trailing * lets this one reply answer for any event id, which the second request, for
    // $other, relies on.
    server.reply("GET", "/_matrix/client/v3/rooms/!r/context/*", Reply::json(200, R"({
        "event":{"event_id":"$s","type":"m.room.member","state_key":"@u","content":{}},
        "events_before":[{"event_id":"$b","type":"m.room.message","content":{}}],
        "events_after":[{"event_id":"$a","type":"m.room.redaction","content":{}},{"event_id":"$n","type":"m.room.name","content":{}}]})"));
    const QList<NBCore::MatrixEvent> around = NBTest::waitFor(RequestHelpers::context(api, account(), QStringLiteral("!r"), QStringLiteral("$s")));
    ASSERT_EQ(around.size(), 2);
    // The event asked for is a membership change and $n a room name, so neither is kept; the
    // message before it and the redaction after it are, in that order.
    EXPECT_EQ(around[0].event_id(), QStringLiteral("$b"));
    EXPECT_EQ(around[1].event_id(), QStringLiteral("$a"));
    EXPECT_EQ(NBTest::queryOf(server.requests().last().target).value(QStringLiteral("limit")), QStringLiteral("20"));
    try {
        // The reply still carries $s as its event, so it does not match the id asked for and must
        // not be taken as the context of $other.
        NBTest::waitFor(RequestHelpers::context(api, account(), QStringLiteral("!r"), QStringLiteral("$other")));
        ADD_FAILURE() << "another event accepted";
    } catch (const NBCore::APIError& error) {
        EXPECT_EQ(error.kind(), NBCore::APIError::Kind::InvalidResponse);
    }
}

} // namespace
