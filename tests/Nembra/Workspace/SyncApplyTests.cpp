/*
 * Feeds sync replies to a Workspace and checks what becomes of its rooms, feeds, history gaps,
 * receipts, markers and invitations. Most tests hand replies straight to apply, one after the
 * other, and the state left by one reply is the starting point for the next; even the next_batch
 * of an earlier reply matters, as it becomes the start of a gap. The last test runs the sync loop
 * itself against the fixture's servers, where replies are queued and requests recorded. Several
 * checks use Qt's implicit sharing to tell whether data was copied.
 */
#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Workspace/MacSync.h"

using namespace Nembra;
using NBTest::queryOf;
using NBTest::waitUntil;

namespace {

// Callers often pass constData() of a temporary QByteArray. That works because the temporary lives
// until the whole apply statement has ended, after the JSON was parsed.
MacSync reply(const char* json)
{
    return MacSync::fromJSON(NBTest::jsonObject(json));
}

// The number goes into both id and body, so message(3, 30) is event $m3 with text m3 at time 30.
QByteArray message(int n, int ts)
{
    return R"({"event_id":"$m)" + QByteArray::number(n) + R"(","type":"m.room.message","sender":"@bob:t","origin_server_ts":)"
        + QByteArray::number(ts) + R"(,"content":{"msgtype":"m.text","body":"m)" + QByteArray::number(n) + R"("}})";
}

class SyncApplyTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    // SyncFixture is a base class and therefore ready before this initializer calls signedIn; on
    // the way out the workspace is destroyed before the fixture it was made from.
    SyncApplyTest() : workspace(signedIn(account(), false)) {}
    std::unique_ptr<Workspace> workspace;
};

TEST_F(SyncApplyTest, UntouchedRoomsAreNotCopied)
{
    workspace->apply(reply(R"({"next_batch":"s1","rooms":{"join":{
        "!quiet:t":{"timeline":{"events":[{"event_id":"$q","type":"m.room.message","origin_server_ts":1,"content":{"body":"q"}}]}},
        "!busy:t":{"timeline":{"events":[{"event_id":"$b","type":"m.room.message","origin_server_ts":1,"content":{"body":"b"}}]}}}}})"));
    // Copying a QHash shares its data until one side is written to, so isSharedWith can later show
    // whether a room's events were touched. Holding the copy also keeps the old data alive for the
    // comparison.
    const QHash<QString, NBCore::MatrixEvent> quietBefore = workspace->matrix().rooms.value(QStringLiteral("!quiet:t")).events();
    const QHash<QString, NBCore::MatrixEvent> busyBefore = workspace->matrix().rooms.value(QStringLiteral("!busy:t")).events();
    workspace->apply(reply(R"({"next_batch":"s2","rooms":{"join":{
        "!busy:t":{"timeline":{"events":[{"event_id":"$b2","type":"m.room.message","origin_server_ts":2,"content":{"body":"b2"}}]}}}}})"));
    EXPECT_TRUE(workspace->matrix().rooms.value(QStringLiteral("!quiet:t")).events().isSharedWith(quietBefore));
    // The new event had to detach from the copy held above, which shows that the sharing check can
    // fail and the one for the quiet room means something.
    EXPECT_FALSE(workspace->matrix().rooms.value(QStringLiteral("!busy:t")).events().isSharedWith(busyBefore));
    EXPECT_EQ(workspace->feeds().size(), 2);
}

// The same number serves as event id and timestamp, so a higher n is also the later change:
// joined("@x:t", "Xavier", 7) overrides the name set with n = 4.
QByteArray joined(const char* user, const char* name, int n)
{
    return R"({"event_id":"$j)" + QByteArray::number(n) + R"(","type":"m.room.member","state_key":")" + user
        + R"(","sender":")" + user + R"(","origin_server_ts":)" + QByteArray::number(n)
        + R"(,"content":{"membership":"join","displayname":")" + name + R"("}})";
}

TEST_F(SyncApplyTest, RoomsOfTheSamePeopleShareOneMemberTableAndEachKeepsItsOwnNames)
{
    const auto room = [](const QByteArray& first, const QByteArray& second) {
        return R"({"state":{"events":[)" + first + "," + second + "]}}";
    };
    // !a and !b hold the same people in opposite order, so finding an equal table must not depend
    // on the order of events. !c differs in one name, Yves for Y, and needs a table of its own.
    workspace->apply(reply(("{\"next_batch\":\"s1\",\"rooms\":{\"join\":{"
                            "\"!a:t\":" + room(joined("@x:t", "X", 1), joined("@y:t", "Y", 2)) + ","
                            "\"!b:t\":" + room(joined("@y:t", "Y", 3), joined("@x:t", "X", 4)) + ","
                            "\"!c:t\":" + room(joined("@x:t", "X", 5), joined("@y:t", "Yves", 6)) + "}}}")
                               .constData()));
    const auto members = [&](const char* id) { return workspace->matrix().rooms.value(QString::fromLatin1(id)).members; };
    const QHash<QString, QString> same{{QStringLiteral("@x:t"), QStringLiteral("X")}, {QStringLiteral("@y:t"), QStringLiteral("Y")}};
    EXPECT_EQ(members("!a:t"), same);
    // Equal contents would not be enough here: the two rooms must use the same storage, so that
    // many rooms with the same people cost one table.
    EXPECT_TRUE(members("!b:t").isSharedWith(members("!a:t")));
    EXPECT_EQ(members("!c:t").value(QStringLiteral("@y:t")), QStringLiteral("Yves"));
    EXPECT_FALSE(members("!c:t").isSharedWith(members("!a:t")));

    // A later change in one of the rooms stays in that room.
    workspace->apply(reply(("{\"next_batch\":\"s2\",\"rooms\":{\"join\":{\"!b:t\":{\"timeline\":{\"events\":["
                            + joined("@x:t", "Xavier", 7) + "]}}}}}")
                               .constData()));
    // !a shared its table with !b before the change. Writing Xavier into !b must detach it first,
    // or the new name would show up in !a as well.
    EXPECT_EQ(members("!a:t"), same);
    EXPECT_EQ(members("!b:t").value(QStringLiteral("@x:t")), QStringLiteral("Xavier"));
    EXPECT_EQ(members("!b:t").value(QStringLiteral("@y:t")), QStringLiteral("Y"));
}

TEST_F(SyncApplyTest, EachRoomWhoseFeedChangedIsNamedOnceAndTheOthersNot)
{
    QStringList named;
    // The signal is recorded once per emission, so a room named twice for one reply would appear
    // twice in the list and fail the comparison.
    QObject::connect(workspace.get(), &Workspace::roomFeedChanged, [&](const QString& room) { named.append(room); });
    int feedSignals = 0;
    QObject::connect(workspace.get(), &Workspace::feedsChanged, [&] { ++feedSignals; });
    // Sorting removes the order in which several rooms are named, which this test leaves open.
    const auto roomsOf = [](QStringList rooms) {
        std::sort(rooms.begin(), rooms.end());
        return rooms;
    };

    // The first reply builds every room's feed.
    workspace->apply(reply(("{\"next_batch\":\"s1\",\"rooms\":{\"join\":{"
                            "\"!a:t\":{\"timeline\":{\"events\":[" + message(1, 10) + "]}},"
                            "\"!b:t\":{\"timeline\":{\"events\":[" + message(2, 10) + "]}},"
                            "\"!c:t\":{\"timeline\":{\"events\":[" + message(3, 10) + "]}}}}}").constData()));
    EXPECT_EQ(roomsOf(named), (QStringList{"!a:t", "!b:t", "!c:t"}));
    // Three rooms changed, yet the general signal comes once for the whole reply.
    EXPECT_EQ(feedSignals, 1);
    // A first feed has no predecessor it could have added to, so it must not claim to be a mere
    // addition.
    EXPECT_FALSE(workspace->feeds().value(QStringLiteral("!a:t")).onlyAdded());

    struct Case {
        const char* name;
        QByteArray reply;
        QStringList rooms;
    };
    // The replies run in sequence on the workspace built above: !c must still be joined when the
    // last one makes it leave. A reply without timeline and an empty one must name no room.
    const QList<Case> cases{
        {"a message in one room",
         "{\"next_batch\":\"s2\",\"rooms\":{\"join\":{\"!b:t\":{\"timeline\":{\"events\":[" + message(4, 20) + "]}}}}}",
         {"!b:t"}},
        {"a receipt only, no timeline",
         R"({"next_batch":"s3","rooms":{"join":{"!a:t":{"ephemeral":{"events":[]}}}}})",
         {}},
        {"an empty reply", R"({"next_batch":"s4"})", {}},
        {"a room left", R"({"next_batch":"s5","rooms":{"leave":{"!c:t":{}}}})", {"!c:t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the names from the previous reply would be counted again.
        named.clear();
        workspace->apply(reply(c.reply.constData()));
        EXPECT_EQ(named, c.rooms);
    }
    // The room that gained a message was built on its previous feed.
    EXPECT_TRUE(workspace->feeds().value(QStringLiteral("!b:t")).onlyAdded());
    EXPECT_FALSE(workspace->feeds().contains(QStringLiteral("!c:t")));

    // Replacing the feeds wholesale names the rooms whose entry differs.
    named.clear();
    QHash<QString, RoomFeed> feeds = workspace->feeds();
    // !a is taken out while !b stays equal, so a missing entry counts as a difference and an
    // unchanged one is not named.
    feeds.remove(QStringLiteral("!a:t"));
    WorkspaceProbe::setFeeds(*workspace, feeds);
    EXPECT_EQ(named, QStringList{"!a:t"});
}

TEST_F(SyncApplyTest, AFeedBuiltBesideItsRoomIsTheFeedTheRoomBuildsAfterwards)
{
    // For "1" and "2" the reply gives !a event $m1 at time 10 and !b event $m2 at time 20 in a
    // timeline marked as cut short. !gone is both joined and left in the same reply.
    const auto rooms = [](const QByteArray& first, const QByteArray& second) {
        return "{\"next_batch\":\"s" + first + "\",\"rooms\":{\"join\":{"
               "\"!a:t\":{\"timeline\":{\"events\":[" + message(first.toInt(), 10 * first.toInt()) + "]}},"
               "\"!b:t\":{\"timeline\":{\"limited\":true,\"prev_batch\":\"p" + first + "\",\"events\":["
               + message(second.toInt(), 10 * second.toInt()) + "]}},"
               "\"!gone:t\":{\"timeline\":{\"events\":[" + message(100 + first.toInt(), 5) + "]}}},"
               "\"leave\":{\"!gone:t\":{}}}}";
    };
    // A first reply, then one that adds to a room and cuts the other one short.
    for (const auto& [first, second] : {std::pair("1", "2"), std::pair("3", "4")}) {
        workspace->apply(reply(rooms(first, second).constData()));
        // The leave wins over the join in the same reply, so no feed may remain for the room.
        EXPECT_FALSE(workspace->feeds().contains(QStringLiteral("!gone:t")));
        for (const QString& id : {QStringLiteral("!a:t"), QStringLiteral("!b:t")}) {
            SCOPED_TRACE(id.toStdString());
            ASSERT_TRUE(workspace->feeds().contains(id));
            // Builds the feed anew from the finished room. Whatever apply did while the room
            // itself was being updated, its result must equal this one.
            const RoomFeed again(workspace->matrix().rooms.value(id), workspace->agentIDs());
            EXPECT_TRUE(workspace->feeds().value(id) == again);
            // Guards the comparison above, which two empty feeds would also pass.
            EXPECT_FALSE(again.messages.isEmpty());
        }
    }
    // $m2 came with the first reply and $m4 with the second. The second timeline was cut short,
    // and the older message must survive that.
    EXPECT_EQ(workspace->feeds().value(QStringLiteral("!b:t")).messages.size(), 2);
}

TEST_F(SyncApplyTest, ACutShortTimelineKeepsTheOldHistoryAndRecordsAGapThatTheNextLoadFills)
{
    workspace->apply(reply(("{\"next_batch\":\"s1\",\"rooms\":{\"join\":{\"!r:t\":{\"timeline\":{\"prev_batch\":\"p0\",\"events\":["
                            + message(1, 10) + "]}}}}}").constData()));
    // Marks the room's history as completed, so that the check further down can see the cut take
    // the mark away.
    WorkspaceProbe::setHydrated(*workspace, QSet<QString>{QStringLiteral("!r:t")});
    workspace->apply(reply(("{\"next_batch\":\"s2\",\"rooms\":{\"join\":{\"!r:t\":{\"timeline\":{\"limited\":true,\"prev_batch\":\"p1\",\"events\":["
                            + message(3, 30) + "]}}}}}").constData()));
    const NBCore::ChatRoom room = workspace->matrix().rooms.value(QStringLiteral("!r:t"));
    EXPECT_TRUE(room.events().contains(QStringLiteral("$m1")));
    EXPECT_TRUE(room.events().contains(QStringLiteral("$m3")));
    // p0 still marks where the history before $m1 continues. The p1 of the cut timeline lies after
    // $m1, so it belongs to the gap and must not replace p0.
    EXPECT_EQ(room.previousBatch, QStringLiteral("p0"));
    // The gap runs from s1, the next_batch of the reply before the cut, to p1, the prev_batch that
    // came with it. $m2 at time 20 falls in between.
    EXPECT_EQ(workspace->gaps().value(QStringLiteral("!r:t")), (Workspace::HistoryGap{QStringLiteral("s1"), QStringLiteral("p1")}));
    EXPECT_FALSE(workspace->hydrated().contains(QStringLiteral("!r:t")));
    // A second cut while the gap is open keeps its start and moves its end.
    workspace->apply(reply(R"({"next_batch":"s3","rooms":{"join":{"!r:t":{"timeline":{"limited":true,"events":[]}}}}})"));
    // This reply has no prev_batch, so its own next_batch s3 becomes the end. Keeping s1 as the
    // start is what prevents the messages around $m2 from being skipped.
    EXPECT_EQ(workspace->gaps().value(QStringLiteral("!r:t")), (Workspace::HistoryGap{QStringLiteral("s1"), QStringLiteral("s3")}));

    // The page brings the missing $m2, and its end equals the end of the gap.
    server.reply("GET", "/_matrix/client/v3/rooms/!r:t/messages",
                 NBFixture::Reply::json(200, "{\"chunk\":[" + message(2, 20) + "],\"end\":\"s3\"}"));
    // The cut removed the room from the completed ones: its state is asked for again first.
    server.reply("GET", "/_matrix/client/v3/rooms/!r:t/state", NBFixture::Reply::json(200, "[]"));
    // While this flag is set, canAccessRoom refuses every room, so it is cleared before the load.
    WorkspaceProbe::setCheckingRoomAccess(*workspace, false);
    NBTest::waitFor(workspace->loadState(QStringLiteral("!r:t")));
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    // The state is requested before the messages, so the last request is the one that fills the
    // gap.
    const QMap<QString, QString> query = queryOf(requests.last().target);
    // The load goes forward from the start of the gap and is bounded by its end, so it does not
    // run on into messages already held.
    EXPECT_EQ(query, (QMap<QString, QString>{{QStringLiteral("dir"), QStringLiteral("f")},
                                              {QStringLiteral("from"), QStringLiteral("s1")},
                                              {QStringLiteral("to"), QStringLiteral("s3")},
                                              {QStringLiteral("limit"), QStringLiteral("50")}}));
    EXPECT_FALSE(workspace->missingHistory(QStringLiteral("!r:t")));
    // $m1 from the first reply, $m2 from the fill and $m3 from the cut timeline.
    EXPECT_EQ(workspace->matrix().rooms.value(QStringLiteral("!r:t")).messages().size(), 3);
}

TEST_F(SyncApplyTest, ACutShortTimelineOfANewRoomRecordsNoGap)
{
    // There is no older history that the cut could be separated from, so nothing is missing in
    // between. The room still gets a feed although it has no events.
    workspace->apply(reply(R"({"next_batch":"s1","rooms":{"join":{"!r:t":{"timeline":{"limited":true,"prev_batch":"p","events":[]}}}}})"));
    EXPECT_TRUE(workspace->gaps().isEmpty());
    EXPECT_TRUE(workspace->feeds().contains(QStringLiteral("!r:t")));
}

TEST_F(SyncApplyTest, ReceiptsAndMarkersMerge)
{
    // Both readers start at $a with time 5, which lets the next reply test an equal time and an
    // older one side by side.
    workspace->apply(reply(R"({"next_batch":"s1","rooms":{"join":{"!r":{
        "account_data":{"events":[{"type":"m.fully_read","content":{"event_id":"$new"}}]},
        "ephemeral":{"events":[{"type":"m.receipt","content":{"$a":{"m.read":{"@u":{"ts":5},"@v":{"ts":5}}}}}]}}}}})"));
    // @u comes with time 5 again and moves to $b; @v comes with time 4 and stays at $a. !other
    // appears here for the first time, with a receipt and no timeline.
    workspace->apply(reply(R"({"next_batch":"s2","rooms":{"join":{"!r":{
        "account_data":{"events":[{"type":"m.fully_read","content":{"event_id":"$older"}}]},
        "ephemeral":{"events":[{"type":"m.receipt","content":{"$b":{"m.read":{"@u":{"ts":5},"@v":{"ts":4}}}}}]}},
        "!other":{"ephemeral":{"events":[{"type":"m.receipt","content":{"$c":{"m.read":{"@w":{"ts":1}}}}}]}}}}})"));
    // A later marker wins even when it is older; an equal time lets the later receipt win, an older
    // one does not move the reader back.
    EXPECT_EQ(workspace->markers().value(QStringLiteral("!r")), QStringLiteral("$older"));
    const ReadPositions positions = workspace->receipts().value(QStringLiteral("!r"));
    EXPECT_EQ(positions.value(ReaderKey{QStringLiteral("@u"), std::nullopt}).event, QStringLiteral("$b"));
    EXPECT_EQ(positions.value(ReaderKey{QStringLiteral("@v"), std::nullopt}).event, QStringLiteral("$a"));
    // A receipt is kept under its own room, so the one for @w must not end up among those of !r.
    EXPECT_EQ(workspace->receipts().value(QStringLiteral("!other")).size(), 1);
}

TEST_F(SyncApplyTest, ALeftRoomIsForgottenAndInvitationsKeepTheirInviterAndPicture)
{
    // !inv has a member event, whose sender is taken as the inviter, and an avatar with a plain
    // media address. !bad has no member event and an avatar address with ".." in its path, so it
    // must yield neither inviter nor picture.
    workspace->apply(reply(R"({"next_batch":"s1","rooms":{
        "join":{"!gone:t":{"timeline":{"events":[{"event_id":"$g","type":"m.room.message","origin_server_ts":1,"content":{"body":"g"}}]},
                           "ephemeral":{"events":[{"type":"m.receipt","content":{"$g":{"m.read":{"@u":{"ts":1}}}}}]}}},
        "invite":{"!inv:t":{"invite_state":{"events":[
            {"type":"m.room.member","state_key":"@alice:nembra.test","sender":"@carol:t","content":{"membership":"invite"}},
            {"type":"m.room.avatar","state_key":"","sender":"@carol:t","content":{"url":"mxc://t/pic"}}]}},
                  "!bad:t":{"invite_state":{"events":[
            {"type":"m.room.avatar","state_key":"","content":{"url":"mxc://t/../x"}}]}}}}})"));
    // Selects the room that is about to be left, so that the second reply has a selection to
    // clear.
    WorkspaceProbe::setSelections(*workspace, QHash<SectionID, QString>{{SectionID::Assistant, QStringLiteral("!gone:t")}});
    EXPECT_EQ(workspace->inviters().value(QStringLiteral("!inv:t")), QStringLiteral("@carol:t"));
    EXPECT_EQ(workspace->invitationPictures().value(QStringLiteral("!inv:t")).uri, QStringLiteral("mxc://t/pic"));
    EXPECT_FALSE(workspace->inviters().contains(QStringLiteral("!bad:t")));
    EXPECT_FALSE(workspace->invitationPictures().contains(QStringLiteral("!bad:t")));

    // One reply both removes a room and turns an invitation into a joined room. The empty timeline
    // is enough to give !inv its feed.
    workspace->apply(reply(R"({"next_batch":"s2","rooms":{"leave":{"!gone:t":{}},
        "join":{"!inv:t":{"timeline":{"events":[]}}}}})"));
    EXPECT_FALSE(workspace->matrix().rooms.contains(QStringLiteral("!gone:t")));
    EXPECT_FALSE(workspace->feeds().contains(QStringLiteral("!gone:t")));
    EXPECT_FALSE(workspace->receipts().contains(QStringLiteral("!gone:t")));
    // Leaving must also drop the selection, or it would point to a room that no longer exists in
    // the workspace.
    EXPECT_FALSE(workspace->selected().has_value());
    // The joined invitation loses its inviter and picture and gets its first feed.
    EXPECT_FALSE(workspace->inviters().contains(QStringLiteral("!inv:t")));
    EXPECT_FALSE(workspace->invitationPictures().contains(QStringLiteral("!inv:t")));
    EXPECT_TRUE(workspace->feeds().contains(QStringLiteral("!inv:t")));
}

// Has no workspace member, unlike SyncApplyTest: the test creates its own and drives it through
// the sync loop instead of calling apply.
class SelectedRoomReloadTest : public ::testing::Test, protected NBTest::SyncFixture {};

TEST_F(SelectedRoomReloadTest, TheSelectedRoomReloadsWhenItsTimelineArrivesCutShortButNotForAnotherRoom)
{
    auto workspace = signedIn(account());
    // Queued before the loop starts, so that the first sync request finds s1 waiting.
    sync.push(QByteArray(R"({"next_batch":"s1","rooms":{"join":{"!open:t":{"timeline":{"events":[]}},"!other:t":{"timeline":{"events":[]}}}}})"));
    server.reply("GET", "/_matrix/client/v3/rooms/!open:t/state", NBFixture::Reply::json(200, "[]"));
    server.reply("GET", "/_matrix/client/v3/rooms/!open:t/messages", NBFixture::Reply::json(200, R"({"chunk":[]})"));
    // Nobody should ask for this one. With a reply in place an unwanted load would go through and
    // be seen in the count below.
    server.reply("GET", "/_matrix/client/v3/rooms/!other:t/messages", NBFixture::Reply::json(200, R"({"chunk":[]})"));
    start(*workspace);
    // A selection made before the room is joined and the directory is in would not be kept.
    ASSERT_TRUE(waitUntil([&] { return workspace->matrix().rooms.contains(QStringLiteral("!open:t")) && workspace->resourcesReady(); }));
    WorkspaceProbe::setSelections(*workspace, QHash<SectionID, QString>{{SectionID::Assistant, QStringLiteral("!open:t")}});
    // The reply for !other is queued ahead of the one for !open on purpose of the last checks:
    // once !open is seen to reload, the cut in !other has already been delivered.
    sync.push(QByteArray(R"({"next_batch":"s2","rooms":{"join":{"!other:t":{"timeline":{"limited":true,"events":[]}}}}})"));
    sync.push(QByteArray(R"({"next_batch":"s3","rooms":{"join":{"!open:t":{"timeline":{"limited":true,"events":[]}}}}})"));
    // The long poll held since s1 ends empty; s2 and s3 answer the next two.
    ASSERT_TRUE(waitUntil([&] {
        // Released again on each try, because the held request may not have arrived yet when the
        // first try runs.
        sync.release();
        // Four requests are answered with s1, the empty end, s2 and s3; the fifth shows that the
        // loop has come back for more.
        return sync.requests().size() >= 5;
    }));
    // Compares the whole path, so requests for a room's state are not counted as loads of its
    // messages.
    const auto backfills = [&](const char* room) {
        int count = 0;
        for (const NBFixture::RecordedRequest& request : server.requests())
            count += request.path == QByteArray("/_matrix/client/v3/rooms/") + room + "/messages";
        return count;
    };
    // The reload runs beside the sync loop, so its request is waited for and not expected at once.
    ASSERT_TRUE(waitUntil([&] { return backfills("!open:t") == 1; }));
    EXPECT_EQ(backfills("!other:t"), 0);
    // Ends the loop while the local workspace still exists; it is destroyed when the test returns.
    stop();
}

} // namespace
