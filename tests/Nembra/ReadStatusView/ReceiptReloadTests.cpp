// The session-receipt reload of the read line's popover, against the fixture server.
#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/APIClient/APIClient.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/ReadStatusView/ReadStatusModel.h"
#include "Nembra/ReadStatusView/SessionReceipts.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::FixtureServer;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

// Checks how opening the read line's popover loads session receipts from the server and how they
// reach the label. The fixture signs a workspace in to a local server, stores one message with
// three expected readers and points a ReadStatusModel at it. Opening the model starts a request,
// matching receipts go into the room's events, and the rebuilt feed changes the text. Some tests
// call sessionReceipts directly to check paging alone, and others hold or delay a reply so that
// something can change while it is under way.
const QString me = QStringLiteral("@me:hs");
const QString agent = QStringLiteral("@agent:hs");
const QString room = QStringLiteral("!r:hs");
const QByteArray relations = "/_matrix/client/v1/rooms/*";
// The path in decoded form, as the server compares it when asked for waiting requests. The
// recorded targets keep the percent encoding.
const QByteArray pagePath = "/_matrix/client/v1/rooms/!r:hs/relations/$m/dez.udizir.session_receipt";

// The target and type can be varied to make receipts that the reload has to discard.
QString receipt(const char* id, const char* target, const char* status = "read",
                const char* type = "dez.udizir.session_receipt")
{
    return QStringLiteral(R"({"type": "%4", "event_id": "%1", "sender": "@agent:hs", "origin_server_ts": 200,
        "content": {"version": 1, "status": "%3", "m.relates_to": {"rel_type": "dez.udizir.session_receipt", "event_id": "%2"}}})")
        .arg(id, target, status, type);
}

// Without next the token field is left out, while an empty string sends the field with an empty
// value. Paging has to end in both cases.
Reply page(const QStringList& events, const std::optional<QString>& next = std::nullopt)
{
    QString body = QStringLiteral("{\"chunk\": [") + events.join(u',') + u']';
    if (next)
        body += QStringLiteral(R"(, "next_batch": "%1")").arg(*next);
    return Reply::json(200, (body + u'}').toUtf8());
}

NBCore::MatrixEvent event(const char* json)
{
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(json));
}

// A signed-in workspace on the fixture server with one room: the user's message $m, expecting the agent
// and two people as readers, and the read line of that message.
struct Fixture : NBTest::WorkspaceFixture {
    // The order of these members matters: w refers to the object that workspace owns, so it must
    // come after it. They are destroyed in reverse, so the model goes before the workspace and the
    // server goes last.
    FixtureServer server;
    std::unique_ptr<Workspace> workspace = make(false);
    Workspace& w = *workspace;
    ReadStatusModel model;

    Fixture()
    {
        signIn();
        // Listing @agent:hs as a manager makes that sender an agent in the feed.
        WorkspaceProbe::setManagers(w, QList<NBCore::JSONObject>{NBTest::jsonObject(R"({"name": "a", "matrixUserID": "@agent:hs"})")});
        NBCore::ChatRoom joined(room);
        joined.members.insert(me, QString());
        joined.members.insert(agent, QString());
        w.editMatrix([&](NBCore::MatrixState& state) { state.rooms.insert(room, joined); });
        ingest({event(R"({"type": "m.room.message", "event_id": "$m", "sender": "@me:hs", "origin_server_ts": 100,
            "content": {"msgtype": "m.text", "body": "hi", "dez.udizir.read_audience": {"version": 1, "members": [
                {"user_id": "@agent:hs", "display_name": "助手", "kind": "agent"},
                {"user_id": "@alice:hs", "display_name": "Alice", "kind": "human"},
                {"user_id": "@bob:hs", "display_name": "", "kind": "human"}]}}})")});
        model.setWorkspace(&w);
        // An assistant's conversation: counts out of the expected readers.
        model.setAssistant(true);
        model.setRoomId(room);
        model.setMessageId(QStringLiteral("$m"));
    }

    // A new account every time.
    void signIn()
    {
        const NBCore::ServerAddress address(server.origin());
        WorkspaceProbe::setSignedSession(
            w, std::optional(LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token"), me),
                                          std::nullopt}));
    }
    // Adding events alone does not refresh the feed, so the room is rebuilt afterwards and the
    // label can follow.
    void ingest(const QList<NBCore::MatrixEvent>& events)
    {
        w.editMatrix([&](NBCore::MatrixState& state) { ingestMac(state.rooms[room], events); });
        w.rebuild(room);
    }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> list;
        for (const NBFixture::RecordedRequest& request : server.requests())
            list.append(request.target);
        return list;
    }
    // Also true before any load has begun, so wait on it only after opening the popover or calling
    // reload.
    bool settled() const { return !model.loading(); }
};

} // namespace

TEST(ReceiptReload, PagesInKeyOrderUntilATokenRepeatsAndTheLabelFollowsTheRebuiltFeed)
{
    Fixture f;
    // The same room as a group: counts without a total, the unconfirmed agent among the readers.
    f.model.setAssistant(false);
    EXPECT_TRUE(f.model.group());
    EXPECT_EQ(f.model.text(), u"已读 0");
    f.model.setAssistant(true);
    EXPECT_FALSE(f.model.group());
    // Only $r1 should be kept: $r2 refers to another message and $r3 has another type. The second
    // page repeats the token t1, which must end the paging after two requests.
    f.server.replies("GET", relations,
                     {page({receipt("$r1", "$m"), receipt("$r2", "$other"), receipt("$r3", "$m", "read", "m.room.message")},
                           QStringLiteral("t1")),
                      page({}, QStringLiteral("t1"))});
    // The agent has sent no receipt yet and is left out of the total, leaving the two people. Once
    // its receipt arrives it counts on both sides, so 0/2 becomes 1/3.
    EXPECT_EQ(f.model.text(), u"已读 0/2");
    EXPECT_TRUE(f.model.interactive());
    EXPECT_EQ(f.model.accessibleName(), u"阅读详情，已读 0/2");
    f.model.setOpen(true);
    // Loading is set as soon as the popover opens, before the event loop runs, so the empty
    // message can't flash up first.
    EXPECT_TRUE(f.model.loading());
    EXPECT_FALSE(f.model.emptyShown());
    ASSERT_TRUE(waitUntil([&] { return f.settled(); }));
    const QByteArray encoded = "/_matrix/client/v1/rooms/%21r%3Ahs/relations/%24m/dez.udizir.session_receipt";
    // The first request has no from. In the second, from stands before limit because the query is
    // written in key order.
    EXPECT_EQ(f.targets(), (QList<QByteArray>{encoded + "?limit=100", encoded + "?from=t1&limit=100"}));
    EXPECT_EQ(f.server.requests().first().header("Authorization"), "Bearer token");
    EXPECT_EQ(f.model.text(), u"已读 1/3");
    EXPECT_FALSE(f.model.unavailable());
    // A copy: [] of a const hash gives a room that lasts only to the end of the statement.
    const auto events = f.w.matrix().rooms[room].events();
    EXPECT_TRUE(events.contains(QStringLiteral("$r1")));
    EXPECT_FALSE(events.contains(QStringLiteral("$r2")));
    EXPECT_FALSE(events.contains(QStringLiteral("$r3")));
    // Read first.
    EXPECT_EQ(f.model.readers().first().toMap()[QStringLiteral("id")].toString(), agent);
    EXPECT_EQ(f.model.listHeight(), 96);
}

TEST(ReceiptReload, PagingEnds)
{
    // The third case returns a, b and then a again. The repeat is not of the token just before it,
    // so all tokens seen so far have to be remembered.
    struct Case {
        const char* name;
        QList<Reply> replies;
        qsizetype requests;
    } cases[] = {
        {"no token", {page({receipt("$r1", "$m")})}, 1},
        {"empty token", {page({receipt("$r1", "$m")}, QString())}, 1},
        {"repeated token", {page({}, "a"), page({}, "b"), page({}, "a")}, 3},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.server.replies("GET", relations, c.replies);
        const QList<NBCore::MatrixEvent> events = NBTest::waitFor(
            sessionReceipts(f.w.sharedAPI(), *f.w.session(), room, QStringLiteral("$m")));
        EXPECT_EQ(f.server.requestCount(), c.requests) << c.name;
    }
    // A server that hands out a new token every time is asked 50 times, and what it gave is kept.
    Fixture endless;
    // The handler holds its own share of the counter, so the counter lives as long as the route
    // does.
    const auto served = std::make_shared<std::atomic<int>>(0);
    endless.server.route("GET", relations, [served](const NBFixture::RecordedRequest&) {
        const int n = ++*served;
        // Every token differs, so only the page limit can stop this. One receipt per page makes
        // the number of events equal to the number of pages.
        return page({receipt(qPrintable(QStringLiteral("$r%1").arg(n)), "$m")}, QStringLiteral("t%1").arg(n));
    });
    const QList<NBCore::MatrixEvent> events =
        NBTest::waitFor(sessionReceipts(endless.w.sharedAPI(), *endless.w.session(), room, QStringLiteral("$m")));
    EXPECT_EQ(endless.server.requestCount(), sessionReceiptPages);
    EXPECT_EQ(events.size(), sessionReceiptPages);
}

TEST(ReceiptReload, PagingGoesOnWhenTheWorkspaceGoesDuringAWait)
{
    Fixture f;
    Reply first = page({receipt("$r1", "$m")}, QStringLiteral("t1"));
    first.held = true;
    f.server.replies("GET", relations, {first, page({receipt("$r2", "$m")})});
    std::optional<QList<NBCore::MatrixEvent>> events;
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named variable that outlives the wait. Calling a temporary would leave them dangling after
    // the first suspension.
    const auto loading = [&]() -> QCoro::Task<> {
        events = co_await sessionReceipts(f.w.sharedAPI(), *f.w.session(), room, QStringLiteral("$m"));
    };
    auto running = loading();
    // The first request must have reached the server, so that the workspace disappears during the
    // wait and not before it.
    ASSERT_TRUE(waitUntil([&] { return f.server.waiting(pagePath) == 1; }));
    // From here on f.w refers to a destroyed object, so the rest uses only the server and the
    // collected events.
    f.workspace.reset();
    f.server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return events.has_value(); }));
    EXPECT_EQ(events->size(), 2);
    EXPECT_EQ(f.server.requestCount(), 2);
}

TEST(ReceiptReload, FailuresShowAsUnavailableAndLeaveTheLabel)
{
    // The three replies fail at different stages: the status, the shape of the page and a single
    // receipt in it. All must end as unavailable, not as an empty list, and leave the text at 0/2.
    struct Case {
        const char* name;
        Reply reply;
    } cases[] = {
        {"server error", Reply::json(500, R"({"errcode": "M_UNKNOWN"})")},
        {"chunk missing", Reply::json(200, R"({"next_batch": "t"})")},
        {"malformed receipt", Reply::json(200, R"({"chunk": [{"type": 7}]})")},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.server.reply("GET", relations, c.reply);
        f.model.setOpen(true);
        ASSERT_TRUE(waitUntil([&] { return f.settled(); })) << c.name;
        EXPECT_TRUE(f.model.unavailable()) << c.name;
        EXPECT_FALSE(f.model.emptyShown()) << c.name;
        EXPECT_EQ(f.model.text(), u"已读 0/2") << c.name;
    }
    // Offline: the retry asks again and, now answered, shows the receipts.
    Fixture offline;
    // Nothing is expected to listen on port 1 of the local machine, so the connection fails
    // without help from the fixture server.
    const NBCore::ServerAddress gone(QStringLiteral("http://127.0.0.1:1"));
    WorkspaceProbe::setSignedSession(
        offline.w, std::optional(LoginSession{NBCore::AccountSession(gone, gone, QStringLiteral("token"), me), std::nullopt}));
    offline.model.setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return offline.settled(); }));
    EXPECT_TRUE(offline.model.unavailable());
    offline.signIn();
    offline.server.reply("GET", relations, page({receipt("$r1", "$m")}));
    offline.model.reload();
    // Checked before waiting, because the retry has to clear the failure when it starts and not
    // only when the answer arrives.
    EXPECT_FALSE(offline.model.unavailable());
    ASSERT_TRUE(waitUntil([&] { return offline.settled(); }));
    EXPECT_EQ(offline.model.text(), u"已读 1/3");
}

TEST(ReceiptReload, OneReloadAtATimeAndClosingCancelsWithoutMarkingUnavailable)
{
    Fixture f;
    Reply held = page({receipt("$r1", "$m")});
    held.held = true;
    f.server.reply("GET", relations, held);
    f.model.setOpen(true);
    ASSERT_TRUE(f.server.waitForRequests(1, std::chrono::seconds(5)));
    f.model.reload();
    // Gives a second request the chance to be sent, so that the count of 1 means reload did
    // nothing while the first was running.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.server.requestCount(), 1);
    f.model.setOpen(false);
    EXPECT_FALSE(f.model.loading());
    EXPECT_FALSE(f.model.unavailable());
    // Closing must also drop the request itself, which the server sees as an abandoned connection.
    ASSERT_TRUE(waitUntil([&] { return !f.server.abandoned().isEmpty(); }));
    f.server.releaseHeld();
    // Leaves time for the released reply to do harm if it were still being listened to.
    QTest::qWait(50);
    EXPECT_FALSE(f.model.unavailable());
    EXPECT_EQ(f.model.text(), u"已读 0/2");
}

TEST(ReceiptReload, StaleRepliesApplyNothing)
{
    for (const char* change : {"sign-out", "other account", "edit"}) {
        Fixture f;
        Reply slow = page({receipt("$r1", "$m")});
        // The delay leaves room for the change below to happen after the request has arrived but
        // before its reply. The later wait of 400 ms is long enough for that reply to come in.
        slow.delay = std::chrono::milliseconds(200);
        f.server.reply("GET", relations, slow);
        f.model.setOpen(true);
        ASSERT_TRUE(f.server.waitForRequests(1, std::chrono::seconds(5)));
        const QString what = QString::fromUtf8(change);
        // Signing in again uses the same user id, token and address, yet the old reply must still
        // be dropped. Comparing those values would not be enough to notice the new account.
        if (what == u"sign-out")
            WorkspaceProbe::setSignedSession(f.w, std::optional<LoginSession>());
        else if (what == u"other account")
            f.signIn();
        else
            f.ingest({event(R"({"type": "m.room.message", "event_id": "$e", "sender": "@me:hs", "origin_server_ts": 150,
                "content": {"msgtype": "m.text", "body": "* hi!", "m.new_content": {"msgtype": "m.text", "body": "hi!"},
                    "m.relates_to": {"rel_type": "m.replace", "event_id": "$m"}}})")});
        QTest::qWait(400);
        EXPECT_FALSE(f.w.matrix().rooms[room].events().contains(QStringLiteral("$r1"))) << change;
        if (what == u"edit") {
            // The open popover asks again, for the new version.
            EXPECT_EQ(f.model.target(), u"$e");
            // After the edit the label belongs to $e, so a second request is expected, and its
            // path must name $e instead of $m.
            ASSERT_TRUE(waitUntil([&] { return f.server.requestCount() == 2 && f.settled(); }));
            EXPECT_TRUE(f.server.requests().last().path.contains("/relations/$e/"));
        }
    }
}

TEST(ReceiptReload, ARecycledLineForgetsItsPopover)
{
    Fixture f;
    // The second message has no block of readers, so after the switch the line must show plain
    // sent text without a button.
    f.ingest({event(R"({"type": "m.room.message", "event_id": "$n", "sender": "@me:hs", "origin_server_ts": 300,
        "content": {"msgtype": "m.text", "body": "plain"}})")});
    Reply held = page({});
    held.held = true;
    f.server.reply("GET", relations, held);
    f.model.setOpen(true);
    ASSERT_TRUE(f.server.waitForRequests(1, std::chrono::seconds(5)));
    // Changing the message must close the popover and stop loading at once, otherwise the reply
    // for $m could show up under $n.
    f.model.setMessageId(QStringLiteral("$n"));
    EXPECT_FALSE(f.model.open());
    EXPECT_FALSE(f.model.loading());
    EXPECT_EQ(f.model.text(), u"已发送");
    EXPECT_FALSE(f.model.interactive());
    ASSERT_TRUE(waitUntil([&] { return !f.server.abandoned().isEmpty(); }));
    f.server.releaseHeld();
}
