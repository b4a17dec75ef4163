// Locating a message with its context, and opening the history of an archived room.
#include "tests/Nembra/History/HistoryFixture.h"

namespace {

using namespace NBTest;
using Nembra::Workspace;
using P = Nembra::WorkspaceProbe;

// Ends in a slash, so a test appends only the event ID. The same string then scripts the reply and
// finds the recorded request afterwards.
const QByteArray contexts = historyRoomPath + "/context/";

TEST_F(HistoryTest, AMessageTheFeedShowsIsFoundWithoutARequest)
{
    // Puts $a into the feed through the fixture. The count of 0 below covers this step as well as
    // the lookup, so the true result can only come from what the workspace already holds.
    receive({message("$a", "a", 10)});
    EXPECT_TRUE(NBTest::waitFor(workspace->locate(historyRoom, QStringLiteral("$a"))));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HistoryTest, AMessageOutsideTheLoadedHistoryIsLoadedWithItsContext)
{
    // The reply carries the wanted event and one earlier message. Both have to reach the feed,
    // which is why two messages are expected below and not one.
    server.reply("GET", contexts + "$a", ok(context(message("$a", "a", 10), {message("$before", "b", 5)})));
    EXPECT_TRUE(NBTest::waitFor(workspace->locate(historyRoom, QStringLiteral("$a"))));
    const QList<NBFixture::RecordedRequest> asked = requestsTo(contexts + "$a");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(queryOf(asked[0].target).value("limit"), QStringLiteral("20"));
    EXPECT_EQ(workspace->feeds().value(historyRoom).messages.size(), 2);
}

// An edit has nothing to show without the message it replaces. The context of $e brings only the
// edit, so locate goes on to ask for the context of $a before it reports success.
TEST_F(HistoryTest, LocatingAnEditAlsoLoadsTheMessageItReplaces)
{
    server.reply("GET", contexts + "$e", ok(context(edit("$e", "$a", "a2", 20))));
    server.reply("GET", contexts + "$a", ok(context(message("$a", "a", 10))));
    int rebuilds = 0;
    // Connected before locate starts, so that every feed rebuild of the lookup is counted.
    QObject::connect(workspace.get(), &Workspace::feedsChanged, [&] { ++rebuilds; });
    EXPECT_TRUE(NBTest::waitFor(workspace->locate(historyRoom, QStringLiteral("$e"))));
    EXPECT_EQ(requestsTo(contexts + "$e").size(), 1);
    EXPECT_EQ(requestsTo(contexts + "$a").size(), 1);
    // Two contexts were fetched, but the feeds change once: listeners do not see a state in which
    // the edit is there and its message is not.
    EXPECT_EQ(rebuilds, 1);
    // The edit gets no entry of its own. $a is the single message, and its text "a" is shown as
    // "a2".
    ASSERT_EQ(workspace->feeds().value(historyRoom).messages.size(), 1);
    EXPECT_EQ(workspace->feeds().value(historyRoom).messages[0].body(), QStringLiteral("a2"));
}

TEST_F(HistoryTest, AnEditWhoseMessageIsInTheContextNeedsOneRequest)
{
    // The surrounding events already include $a, so the second lookup of the test above is not
    // needed. No reply is scripted for the context of $a, and the count of 1 shows that it is not
    // asked for.
    server.reply("GET", contexts + "$e", ok(context(edit("$e", "$a", "a2", 20), {message("$a", "a", 10)})));
    EXPECT_TRUE(NBTest::waitFor(workspace->locate(historyRoom, QStringLiteral("$e"))));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HistoryTest, LocatingFailuresAreQuietAndEndInFalse)
{
    struct Case {
        const char* name;
        NBFixture::Reply reply;
    };
    // The first case fails as a request. The other two are successful replies that still do not
    // give the wanted message: one is about $x although $a was asked for, the other carries a
    // membership event.
    for (const Case& c : {Case{"a server error", failure(500)},
                          Case{"a context of another event", ok(context(message("$x", "x", 10)))},
                          Case{"a state event", ok(context(member(1)))}}) {
        SCOPED_TRACE(c.name);
        // Each case scripts the same path again, so the lookup of $a meets a different reply on
        // every turn.
        server.reply("GET", contexts + "$a", c.reply);
        EXPECT_FALSE(NBTest::waitFor(workspace->locate(historyRoom, QStringLiteral("$a"))));
        // The caller learns of the failure from the false result alone: no error text is set and
        // the session stays.
        EXPECT_FALSE(workspace->error());
        EXPECT_TRUE(workspace->session());
    }
}

TEST_F(HistoryTest, NothingIsAppliedToARoomTheAccountDoesNotHoldOrAfterAChangeOfAccount)
{
    const QString absent = QStringLiteral("!absent:nembra.test");
    // The reply is a valid context for $a, so the false result below comes from the room not being
    // held and not from a failed request.
    server.reply("GET", "/_matrix/client/v3/rooms/!absent:nembra.test/context/$a", ok(context(message("$a", "a", 10))));
    EXPECT_FALSE(NBTest::waitFor(workspace->locate(absent, QStringLiteral("$a"))));
    // The request does go out for a room that is not held; it is the reply that is not applied.
    EXPECT_EQ(server.requestCount(), 1);
    // Applying the context must not create a room entry as a side effect.
    EXPECT_FALSE(workspace->matrix().rooms.contains(absent));

    server.reply("GET", contexts + "$e", ok(context(edit("$e", "$a", "a2", 20))));
    // The context of $e is answered at once and that of $a is held, which places the change of
    // account between the two steps of one lookup.
    server.reply("GET", contexts + "$a", held(context(message("$a", "a", 10))));
    QCoro::Task<bool> running = workspace->locate(historyRoom, QStringLiteral("$e"));
    // Without this wait the account could change before the second request is sent, and the test
    // would no longer cover a reply that arrives late.
    ASSERT_TRUE(awaitRequest(contexts + "$a"));
    switchAccount(*workspace);
    server.releaseHeld();
    EXPECT_FALSE(NBTest::waitFor(std::move(running)));
    // Neither $a nor the edit $e, whose context had arrived while the first account was still
    // signed in, is found in the room.
    EXPECT_TRUE(room().events().isEmpty());
}

// Adds a second room that the account does not hold. A test has to call archive before openHistory
// will load it.
class OpenHistoryTest : public HistoryTest {
protected:
    const QString archivedRoom = QStringLiteral("!archived:nembra.test");
    const QByteArray archivedPath = "/_matrix/client/v3/rooms/!archived:nembra.test";

    void archive(const QString& room)
    {
        // Replaces the whole archive list with one entry that has nothing but a room_id, so a room
        // put there by an earlier call is gone.
        P::setArchived(*workspace, QList<NBCore::JSONObject>{NBCore::JSONObject{{QStringLiteral("room_id"), NBCore::JSONValue(room)}}});
    }
};

// Opening such a room takes two requests: the state, which gives the name, and one page of
// messages. The room is stored, marked hydrated and selected from these two replies.
TEST_F(OpenHistoryTest, AnArchivedRoomTheAccountDoesNotHoldIsStoredCompleteAndSelected)
{
    archive(archivedRoom);
    server.reply("GET", archivedPath + "/state",
                 ok(R"([{"event_id":"$n","sender":"@bob:nembra.test","type":"m.room.name","state_key":"",)"
                    R"("origin_server_ts":1,"content":{"name":"归档任务"}}])"));
    // One message and one membership event: messages() below counts only the first, so 1 is
    // expected. The token "older" is where the next older page would begin.
    server.reply("GET", archivedPath + "/messages", ok(page({message("$a", "a", 10), member(2)}, "older")));
    NBTest::waitFor(workspace->openHistory(archivedRoom));

    const QList<NBFixture::RecordedRequest> pages = requestsTo(archivedPath + "/messages");
    ASSERT_EQ(pages.size(), 1);
    const QMap<QString, QString> query = queryOf(pages[0].target);
    EXPECT_EQ(query.value("dir"), QStringLiteral("b"));
    EXPECT_EQ(query.value("limit"), QStringLiteral("50"));
    // Without a from token, a backward page starts at the newest events of the room.
    EXPECT_FALSE(query.contains("from"));
    // Stops the test here if the room was not stored, because value() would hand back a default
    // room and hide the cause.
    ASSERT_TRUE(workspace->matrix().rooms.contains(archivedRoom));
    const NBCore::ChatRoom stored = workspace->matrix().rooms.value(archivedRoom);
    EXPECT_EQ(stored.name, QStringLiteral("归档任务"));
    EXPECT_EQ(stored.previousBatch, QStringLiteral("older"));
    EXPECT_EQ(stored.messages().size(), 1);
    EXPECT_TRUE(workspace->hydrated().contains(archivedRoom));
    EXPECT_EQ(workspace->feeds().value(archivedRoom).messages.size(), 1);
    EXPECT_EQ(workspace->selected(), archivedRoom);
    EXPECT_FALSE(workspace->error());
}

TEST_F(OpenHistoryTest, AHeldOrUnarchivedRoomOpensWithoutARequest)
{
    archive(historyRoom);
    NBTest::waitFor(workspace->openHistory(historyRoom));
    EXPECT_EQ(workspace->selected(), historyRoom);
    // The archive list now names only historyRoom, so this room is neither held nor archived. It
    // ends in an error text instead of a request.
    NBTest::waitFor(workspace->openHistory(archivedRoom));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(workspace->error(), QStringLiteral("尚未加入该房间，或房间已不可用。"));
}

TEST_F(OpenHistoryTest, AFailedStateRequestStoresAndOpensNothing)
{
    archive(archivedRoom);
    server.reply("GET", archivedPath + "/state", NBFixture::Reply::json(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"));
    NBTest::waitFor(workspace->openHistory(archivedRoom));
    // The message of the server, "no", is appended to the text for a refused request.
    EXPECT_EQ(workspace->error(), QStringLiteral("当前账号没有访问权限：no"));
    // The state is asked for first, and its failure ends the opening before the page is requested.
    EXPECT_TRUE(requestsTo(archivedPath + "/messages").isEmpty());
    EXPECT_FALSE(workspace->matrix().rooms.contains(archivedRoom));
    EXPECT_NE(workspace->selected(), archivedRoom);
}

TEST_F(OpenHistoryTest, AnArchivedRoomsPageIsNotStoredAfterARestoreOrAChangeOfAccountMeanwhile)
{
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
    };
    const QList<Case> cases{
        {"restored from the archive", [this] { P::setArchived(*workspace, QList<NBCore::JSONObject>()); }},
        {"another account signed in", [this] { switchAccount(*workspace); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case leaves another account signed in, so every turn signs the fixture's
        // account in again.
        P::setSignedSession(*workspace, Nembra::LoginSession{account(), std::nullopt});
        // The first case empties the archive. If the room were not archived again, the next
        // opening would end before it sent a request.
        archive(archivedRoom);
        // Drops the requests of the previous case, so that the wait below is for the request of
        // this one.
        server.clearRequests();
        server.reply("GET", archivedPath + "/state", ok("[]"));
        // The state is answered at once and the page is held, so the change falls after the state
        // has loaded and before anything could be stored.
        server.reply("GET", archivedPath + "/messages", held(page({message("$a", "a", 10)}, std::nullopt)));
        QCoro::Task<> running = workspace->openHistory(archivedRoom);
        ASSERT_TRUE(awaitRequest(archivedPath + "/messages"));
        c.meanwhile();
        server.releaseHeld();
        NBTest::waitFor(std::move(running));
        EXPECT_FALSE(workspace->matrix().rooms.contains(archivedRoom));
        EXPECT_FALSE(workspace->hydrated().contains(archivedRoom));
        EXPECT_NE(workspace->selected(), archivedRoom);
    }
}

} // namespace
