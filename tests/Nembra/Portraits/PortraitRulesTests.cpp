// The workspace's rules for whose picture stands for a user and for a room.
#include "tests/Nembra/Workspace/RoomFixture.h"

#include "NBCore/Matrix/MatrixEvent.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Nembra;

namespace {

// Checks which portraits the workspace picks for a user and for a room. The tests load managers,
// workers, humans and teams through the fixture, put membership and picture events into a room
// with editRoom, and compare w.portrait, w.accountPortrait and w.pictures with values built by
// key. Lookups on the stored room fetch it again from the matrix state, so they see the edits made
// just before. The time and the state key given to stateEvent decide which event counts, so the
// tests vary these two.
NBCore::MatrixEvent stateEvent(const char* type, std::optional<QString> stateKey, double ts, const char* content)
{
    // The counter is shared by all tests, giving $e1, $e2 and so on. Events are stored by id, so a
    // repeated id would replace an earlier event instead of adding one.
    static int sequence = 0;
    NBCore::MatrixEvent::Fields fields;
    fields.event_id = QStringLiteral("$e%1").arg(++sequence);
    fields.sender = QStringLiteral("@x:hs");
    fields.type = QString::fromUtf8(type);
    fields.origin_server_ts = ts;
    // No value makes the event an ordinary message, while an empty key still makes it state, as a
    // room picture needs.
    fields.state_key = stateKey;
    fields.content = NBTest::jsonObject(content);
    return NBCore::MatrixEvent(std::move(fields));
}

// An empty kind stands for an unmarked user. The defaults describe a portrait without a picture
// that is not the account's own, so a test spells out only what differs.
Portrait key(const char* kind, const QString& name, std::optional<QString> uri = std::nullopt, bool own = false)
{
    return Portrait{QString::fromUtf8(kind), name, uri, own};
}

class PortraitRulesTest : public NBTest::RoomFixture, public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    // Adds to the room's events instead of replacing them, so repeated calls pile up and the rules
    // choose among old and new. Every event passed in must have an id, because the id is
    // dereferenced as the key.
    void events(const QString& room, const QList<NBCore::MatrixEvent>& list)
    {
        editRoom(room, [&](NBCore::ChatRoom& chat) {
            QHash<QString, NBCore::MatrixEvent> all = chat.events();
            for (const NBCore::MatrixEvent& event : list)
                all.insert(*event.event_id(), event);
            chat.setEvents(all);
        });
    }
    // Returns the room by value, so changing the result leaves the workspace untouched.
    NBCore::ChatRoom room(const QString& id) const { return w.matrix().rooms.value(id); }
};

} // namespace

TEST_F(PortraitRulesTest, AMemberIsAnAgentAHumanOfOurServerOrUnmarked)
{
    const QString room = QStringLiteral("!r:hs");
    join(room, QStringLiteral("r"), {{me, QStringLiteral("me")}});
    // The manager and the first worker share one Matrix id on purpose, so the lookup has to choose
    // between the names boss and worker.
    managers({R"({"name":"boss","matrixUserID":"@dup:hs"})"});
    workers({R"({"name":"worker","matrixUserID":"@dup:hs"})", R"({"name":"w2","matrixUserID":"@w2:hs"})"});
    WorkspaceProbe::setHumans(w, rows({R"({"name":"远方的朋友","matrixUserID":"@far:elsewhere"})", R"({"name":"","matrixUserID":"@blank:hs"})"}));
    // The two events for @w2:hs differ in time, 1 against 5, so the later picture must win. The
    // picture of @bob:hs is a number, which has to count as no picture. The event without a state
    // key is sent by @x:hs, as stateEvent sets that sender, so reading the sender as the member
    // would wrongly give that user a picture.
    events(room, {stateEvent("m.room.member", QStringLiteral("@w2:hs"), 1, R"({"avatar_url":"mxc://hs/old"})"),
                  stateEvent("m.room.member", QStringLiteral("@w2:hs"), 5, R"({"avatar_url":"mxc://hs/new"})"),
                  stateEvent("m.room.member", QStringLiteral("@bob:hs"), 3, R"({"avatar_url":7})"),
                  // A message of that type is not the member's state.
                  stateEvent("m.room.member", std::nullopt, 9, R"({"avatar_url":"mxc://hs/forged"})")});
    // Unlisted users are judged by the server part of their id: @bob:hs shares hs with the
    // signed-in user and is human, while @eve:other, @plain and @odd: stay unmarked. A listed
    // human is human even on another server. When the listed name is empty, the part between @ and
    // the colon is used, so @blank:hs gives blank.
    const struct {
        const char* name;
        QString user;
        Portrait expected;
    } cases[] = {
        {"manager wins", QStringLiteral("@dup:hs"), key("agent", QStringLiteral("boss"))},
        {"newest membership", QStringLiteral("@w2:hs"), key("agent", QStringLiteral("w2"), QStringLiteral("mxc://hs/new"))},
        {"our server", QStringLiteral("@bob:hs"), key("human", QStringLiteral("bob"))},
        {"another server", QStringLiteral("@eve:other"), key("", QStringLiteral("eve"))},
        {"no server", QStringLiteral("@plain"), key("", QStringLiteral("plain"))},
        {"empty server", QStringLiteral("@odd:"), key("", QStringLiteral("odd"))},
        {"a listed human anywhere", QStringLiteral("@far:elsewhere"), key("human", QStringLiteral("远方的朋友"))},
        {"a listed human without a name", QStringLiteral("@blank:hs"), key("human", QStringLiteral("blank"))},
        {"a forged membership", QStringLiteral("@x:hs"), key("human", QStringLiteral("x"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The local string named room hides the method of that name, hence this->room.
        EXPECT_EQ(w.portrait(c.user, this->room(room)), c.expected);
    }
}

TEST_F(PortraitRulesTest, TheSignedInUserIsTheAccountPictureUnlessTheirMembershipHasOne)
{
    const QString room = QStringLiteral("!r:hs");
    join(room, QStringLiteral("r"), {{me, QStringLiteral("me")}});
    // Without a profile the portrait is already marked as the account's own, but its kind is still
    // empty.
    EXPECT_EQ(w.accountPortrait(), key("", QStringLiteral("me"), std::nullopt, true));
    EXPECT_EQ(w.portrait(me, this->room(room)), w.accountPortrait());
    profile(QStringLiteral("林晓"));
    EXPECT_EQ(w.accountPortrait(), key("human", QStringLiteral("林晓"), std::nullopt, true));
    profile(QString());
    // A profile without a name keeps the human kind and gives an empty name; it does not fall back
    // to me.
    EXPECT_EQ(w.accountPortrait(), key("human", QString(), std::nullopt, true));
    profile(QStringLiteral("林晓"));
    events(room, {stateEvent("m.room.member", me, 1, R"({"avatar_url":"mxc://hs/mine"})")});
    // With a picture in the membership the result is no longer the account's own portrait: the
    // last field is false here, while the profile name stays.
    EXPECT_EQ(w.portrait(me, this->room(room)), key("human", QStringLiteral("林晓"), QStringLiteral("mxc://hs/mine")));
}

TEST_F(PortraitRulesTest, ARoomShowsItsPictureItsLeaderItsManagerItsTeamOrItsMembers)
{
    // The third row mixes good and bad worker names. Of w1, lead, an empty name, 7, w2 and w3, the
    // repeated leader, the empty name and the number are skipped. Leader, w1 and w2 then make
    // three portraits, and w3 no longer fits.
    teams({R"({"leaderDMRoomID":"!lead:hs","leaderName":"lead"})",
           R"({"leaderDMRoomID":"!nolead:hs","leaderName":""})",
           R"({"teamRoomID":"!team:hs","leaderName":"lead","workerNames":["w1","lead","",7,"w2","w3"]})",
           R"({"teamRoomID":"!empty-team:hs","leaderName":"","workerNames":[""]})"});
    managers({R"({"name":"boss","matrixUserID":"@boss:hs","roomID":"!boss:hs"})"});
    // Only w1 is listed with a Matrix id, so only w1 can be matched to a membership picture. The
    // unlisted w2 is still shown as an agent, without one.
    workers({R"({"name":"w1","matrixUserID":"@w1:hs"})"});
    for (const char* id : {"!lead:hs", "!nolead:hs", "!team:hs", "!empty-team:hs", "!boss:hs", "!direct:hs", "!alone:hs",
                           "!pictured:hs"})
        join(QString::fromUtf8(id));
    for (const char* id : {"!nolead:hs", "!empty-team:hs", "!direct:hs"})
        editRoom(QString::fromUtf8(id), [](NBCore::ChatRoom& chat) {
            // The signed-in user must be left out of the pictures, and zed goes in before amy so
            // that the expected order, amy then zed, can't come from the order of insertion.
            chat.members.insert(me, QStringLiteral("me"));
            chat.members.insert(QStringLiteral("@zed:hs"), QStringLiteral("zed"));
            chat.members.insert(QStringLiteral("@amy:hs"), QStringLiteral("amy"));
        });
    editRoom(QStringLiteral("!alone:hs"), [](NBCore::ChatRoom& chat) { chat.members.insert(me, QStringLiteral("me")); });
    events(QStringLiteral("!team:hs"), {stateEvent("m.room.member", QStringLiteral("@w1:hs"), 1, R"({"avatar_url":"mxc://hs/w1"})")});
    events(QStringLiteral("!pictured:hs"), {stateEvent("m.room.avatar", QString(), 1, R"({"url":"mxc://server1/abc"})")});
    const QList<Portrait> members{key("human", QStringLiteral("amy")), key("human", QStringLiteral("zed"))};
    // A room's own picture comes first and carries the room id as its name here. A team or leader
    // row without usable names falls through to the members, as !nolead:hs and !empty-team:hs
    // show, and a room holding only the signed-in user gives an empty list.
    const struct {
        const char* room;
        QList<Portrait> expected;
    } cases[] = {
        {"!pictured:hs", {key("", QStringLiteral("!pictured:hs"), QStringLiteral("mxc://server1/abc"))}},
        {"!lead:hs", {key("agent", QStringLiteral("lead"))}},
        {"!nolead:hs", members},
        {"!boss:hs", {key("agent", QStringLiteral("boss"))}},
        {"!team:hs",
         {key("agent", QStringLiteral("lead")), key("agent", QStringLiteral("w1"), QStringLiteral("mxc://hs/w1")),
          key("agent", QStringLiteral("w2"))}},
        {"!empty-team:hs", members},
        {"!direct:hs", members},
        {"!alone:hs", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(w.pictures(room(QString::fromUtf8(c.room))), c.expected);
    }

    // A newer picture event without a usable URI lets the other rules speak; one without a state key
    // is a message and changes nothing.
    const QString pictured = QStringLiteral("!pictured:hs");
    events(pictured, {stateEvent("m.room.avatar", std::nullopt, 9, R"({"url":"mxc://server1/forged"})")});
    EXPECT_EQ(w.pictures(room(pictured)), (QList<Portrait>{key("", pictured, QStringLiteral("mxc://server1/abc"))}));
    // The room now holds state from times 1 and 5. The later one decides even though it has no
    // URI, so the older picture must not come back.
    events(pictured, {stateEvent("m.room.avatar", QString(), 5, R"({})")});
    EXPECT_EQ(w.pictures(room(pictured)), QList<Portrait>());
}

TEST_F(PortraitRulesTest, AChangedListShowsAtTheNextPicture)
{
    const QString room = QStringLiteral("!r:hs");
    join(room, QStringLiteral("r"), {{me, QStringLiteral("me")}});
    const QString bob = QStringLiteral("@bob:hs");
    // This first lookup gives any remembered result a chance to form, so the later ones would show
    // a stale answer. Each list added then outranks the one before: human, worker, manager.
    EXPECT_EQ(w.portrait(bob, this->room(room)), key("human", QStringLiteral("bob")));
    WorkspaceProbe::setHumans(w, rows({R"({"name":"鲍勃","matrixUserID":"@bob:hs"})"}));
    EXPECT_EQ(w.portrait(bob, this->room(room)), key("human", QStringLiteral("鲍勃")));
    workers({R"({"name":"builder","matrixUserID":"@bob:hs"})"});
    EXPECT_EQ(w.portrait(bob, this->room(room)), key("agent", QStringLiteral("builder")));
    managers({R"({"name":"boss","matrixUserID":"@bob:hs"})"});
    EXPECT_EQ(w.portrait(bob, this->room(room)), key("agent", QStringLiteral("boss")));
    managers({});
    workers({});
    // With both agent lists empty the human list applies again, since it was never cleared.
    EXPECT_EQ(w.portrait(bob, this->room(room)), key("human", QStringLiteral("鲍勃")));
}

TEST_F(PortraitRulesTest, AMembersPictureFollowsEveryChangeOfTheirMembershipEvents)
{
    const QString room = QStringLiteral("!r:hs");
    const QString bob = QStringLiteral("@bob:hs");
    join(room, QStringLiteral("r"), {{me, QStringLiteral("me")}});
    const NBCore::MatrixEvent old = stateEvent("m.room.member", bob, 1, R"({"avatar_url":"mxc://hs/old"})");
    const NBCore::MatrixEvent newer = stateEvent("m.room.member", bob, 5, R"({"avatar_url":"mxc://hs/new"})");
    // The redaction is built by hand because stateEvent has no way to set the event it redacts.
    NBCore::MatrixEvent::Fields redaction;
    redaction.event_id = QStringLiteral("$strip");
    redaction.sender = QStringLiteral("@admin:hs");
    redaction.type = QStringLiteral("m.room.redaction");
    redaction.origin_server_ts = 9;
    redaction.redacts = *newer.event_id();
    // Fetches the stored room on each call, so every check reads the state after the latest
    // change.
    const auto picture = [&] { return w.portrait(bob, this->room(room)).uri; };
    const auto change = [&](const std::function<void(NBCore::ChatRoom&)>& edit) { editRoom(room, edit); };

    change([&](NBCore::ChatRoom& chat) { chat.insertEvent(old); });
    EXPECT_EQ(picture(), "mxc://hs/old");
    const quint64 revision = this->room(room).stateEventsRevision();
    change([&](NBCore::ChatRoom& chat) {
        chat.insertEvent(stateEvent("m.room.message", std::nullopt, 2, R"({"msgtype":"m.text","body":"hi"})"));
    });
    EXPECT_EQ(this->room(room).stateEventsRevision(), revision) << "a message leaves the state index as it is";
    change([&](NBCore::ChatRoom& chat) { chat.insertEvent(newer); });
    EXPECT_EQ(picture(), "mxc://hs/new");
    // Taking the event out altogether makes the older membership the newest one again, unlike the
    // redaction below.
    change([&](NBCore::ChatRoom& chat) { chat.removeEvent(*newer.event_id()); });
    EXPECT_EQ(picture(), "mxc://hs/old");
    // The redacted event stays the newest membership, only without its picture, so the result is
    // empty and does not fall back to the old one.
    change([&](NBCore::ChatRoom& chat) {
        chat.insertEvent(newer);
        chat.insertEvent(NBCore::MatrixEvent(redaction));
    });
    EXPECT_EQ(picture(), std::nullopt) << "the redaction strips the newest membership of its picture";
    // A copy changed apart from the stored room is read on its own.
    NBCore::ChatRoom copy = this->room(room);
    copy.removeEvent(*newer.event_id());
    // The copy and the stored room have the same id but different events. A result remembered by
    // room id alone would give both the same answer.
    EXPECT_EQ(w.portrait(bob, copy).uri, "mxc://hs/old");
    EXPECT_EQ(picture(), std::nullopt);
}
