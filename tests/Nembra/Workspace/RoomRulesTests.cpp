/*
 * Checks when a Workspace lets its user open a room and post in it, by feeding it directory rows,
 * profiles, Matrix state and account changes and comparing canAccessRoom, canPost and isArchived
 * with the expected answers. The two long tables build a new fixture for each row, so no row sees
 * what an earlier one left behind. The remaining Workspace tests change the test's own fixture
 * step by step, so the order of their statements matters. administered is also called directly,
 * and the last test counts the signals that tell readers to ask again.
 */
#include "tests/Nembra/Workspace/RoomFixture.h"

#include "Nembra/Workspace/RoomRules.h"

#include <functional>

using namespace Nembra;

namespace {

// Being a RoomFixture itself lets a test body call join, archived or editRoom directly; the
// Fixture alias below serves the tables, which need a separate instance for each row.
class RoomRulesTest : public ::testing::Test, public NBTest::RoomFixture {};
using Fixture = NBTest::RoomFixture;

// The rows ask about room !r. A room that nothing claims is open, a team row naming it asks for
// the team's administrator, and a manager row lets level 1 in but neither level 2 nor a user
// without profile. A room that was claimed once stays closed after its row has gone.
TEST_F(RoomRulesTest, AccessFollowsTheCheckingFlagTeamAdministratorsManagerLevelsAndRememberedPrivateRooms)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        bool allowed;
    };
    // The admin argument is pasted into the row as raw JSON, so a case can pass an object or a
    // bare text. The concatenated string is a temporary that lives until the teams call returns,
    // which is long enough for its c_str().
    const auto team = [](const char* admin) {
        return [admin](Fixture& t) {
            t.teams({(R"({"name": "t", "leaderDMRoomID": "!r", "admin": )" + std::string(admin) + "}").c_str()});
        };
    };
    // Level 0 stands for no profile at all. The key decides which field of the manager row names
    // !r; with "unused" neither room field does, and the link rests on the direct rooms of @mgr:hs
    // alone.
    const auto manager = [](int level, const char* key) {
        return [level, key](Fixture& t) {
            if (level)
                t.profile(QStringLiteral("Me"), level);
            // !r is second in the list on purpose of the check: the direct-room case at level 2 is
            // refused only if the rule looks past the first entry.
            t.w.editMatrix([](NBCore::MatrixState& m) { m.directRooms.insert(QStringLiteral("@mgr:hs"), {QStringLiteral("!x"), QStringLiteral("!r")}); });
            t.managers({(R"({"name": "m", "matrixUserID": "@mgr:hs", ")" + std::string(key) + R"(": "!r"})").c_str()});
        };
    };
    const QList<Case> cases{
        {"an ordinary room", [](Fixture&) {}, true},
        {"any room while access is checked", [](Fixture& t) { WorkspaceProbe::setCheckingRoomAccess(t.w, true); }, false},
        {"admin by user id", team(R"({"matrixUserId": "@me:hs", "name": "Other"})"), true},
        {"admin by another user id", team(R"({"matrixUserId": "@you:hs", "name": "Me"})"), false},
        {"admin by the legacy key", team(R"({"matrixUserID": "@me:hs"})"), true},
        {"an empty id leaves the name to decide, no profile",
         team(R"({"matrixUserId": "", "matrixUserID": "@me:hs", "name": "Me"})"), false},
        {"an empty id leaves the name to decide",
         [&](Fixture& t) { t.profile(QStringLiteral("Me")); team(R"({"matrixUserId": "", "matrixUserID": "@me:hs", "name": "Me"})")(t); },
         true},
        {"admin by name", [&](Fixture& t) { t.profile(QStringLiteral("Me")); team(R"({"name": "Me"})")(t); }, true},
        {"admin by another name", [&](Fixture& t) { t.profile(QStringLiteral("Me")); team(R"({"name": "Mo"})")(t); }, false},
        {"admin by name without profile", team(R"({"name": "Me"})"), false},
        {"admin that is a text", [&](Fixture& t) { t.profile(QStringLiteral("Me")); team(R"("Me")")(t); }, false},
        {"no admin", [](Fixture& t) { t.teams({R"({"name": "t", "leaderDMRoomID": "!r"})"}); }, false},
        {"manager room at level 1", manager(1, "roomID"), true},
        {"manager room at level 2", manager(2, "roomID"), false},
        {"manager room without profile", manager(0, "roomID"), false},
        {"manager leader chat at level 1", manager(1, "leaderDMRoomID"), true},
        {"manager direct room at level 2", manager(2, "unused"), false},
        {"manager direct room at level 1", manager(1, "unused"), true},
        {"a team's assistant chat that has left the directory",
         [](Fixture& t) {
             // While this row exists, its admin id would let @me:hs in. Once the list is emptied
             // nothing grants access any more, yet the room still counts as private, so the answer
             // is false and not that of an ordinary room.
             t.teams({R"({"name": "t", "leaderDMRoomID": "!r", "admin": {"matrixUserId": "@me:hs"}})"});
             t.teams({});
         },
         false},
        {"a manager's room after the level dropped",
         [&](Fixture& t) {
             // At this point level 1 would open !r. The profile then changes to level 2 and the
             // manager row goes, and the room must not fall back to being open to everyone.
             manager(1, "roomID")(t);
             t.profile(QStringLiteral("Me"), 2);
             t.managers({});
         },
         false},
        {"a remembered private room",
         [](Fixture& t) { WorkspaceProbe::setKnownPrivateRooms(t.w, QSet<QString>{QStringLiteral("!r")}); }, false},
        {"another room than the remembered one",
         [](Fixture& t) { WorkspaceProbe::setKnownPrivateRooms(t.w, QSet<QString>{QStringLiteral("!r2")}); }, true},
        {"the team rule comes before the manager rule",
         [&](Fixture& t) {
             // Both rows name !r. The manager row at level 2 would refuse on its own, so the
             // expected true shows that the team's administrator is settled first.
             manager(2, "roomID")(t);
             team(R"({"matrixUserId": "@me:hs"})")(t);
         },
         true},
    };
    for (const Case& c : cases) {
        // A Workspace remembers private rooms after their rows are gone, so a shared fixture would
        // let one case close !r for the next.
        Fixture fresh;
        c.setup(fresh);
        EXPECT_EQ(fresh.w.canAccessRoom(QStringLiteral("!r")), c.allowed) << c.name;
        // The room need not be joined; joining changes nothing.
        fresh.join(QStringLiteral("!r"));
        EXPECT_EQ(fresh.w.canAccessRoom(QStringLiteral("!r")), c.allowed) << c.name << " (joined)";
    }
}

TEST_F(RoomRulesTest, AdministeredReadsTheUserIdBeforeTheName)
{
    // Wraps raw JSON as the admin member of a row, which allows ids of the wrong type.
    const auto row = [](const char* admin) { return NBTest::jsonObject((R"({"admin": )" + std::string(admin) + "}").c_str()); };
    EXPECT_TRUE(administered(row(R"({"matrixUserId": "@a"})"), QStringLiteral("@a"), std::nullopt));
    // A user id that is present settles the matter: @a is not @b, and the matching name A is not
    // consulted.
    EXPECT_FALSE(administered(row(R"({"matrixUserId": "@a", "name": "A"})"), QStringLiteral("@b"), QStringLiteral("A")));
    // An id that is not a text counts as absent and the legacy key is read. An empty text differs:
    // in the access table it hides the legacy key and leaves the name to decide.
    EXPECT_TRUE(administered(row(R"({"matrixUserId": 7, "matrixUserID": "@a"})"), QStringLiteral("@a"), std::nullopt));
    // Two empty names do not match, so a blank profile name cannot make someone administrator of a
    // row with a blank name.
    EXPECT_FALSE(administered(row(R"({"name": ""})"), QStringLiteral("@a"), QString()));
    EXPECT_FALSE(administered(row(R"({"name": "A"})"), QStringLiteral("@a"), std::nullopt));
    EXPECT_FALSE(administered(NBTest::jsonObject("{}"), QStringLiteral("@a"), QStringLiteral("A")));
}

// The default state key is an optional holding an empty string, as room-wide state has. Passing
// std::nullopt builds an event with no state key, which is a different case in the table below.
NBCore::MatrixEvent powerLevels(const char* id, double ts, const char* content, std::optional<QString> stateKey = QString())
{
    return NBCore::MatrixEvent({.event_id = QString::fromLatin1(id),
                                .type = QStringLiteral("m.room.power_levels"),
                                .origin_server_ts = ts,
                                .state_key = std::move(stateKey),
                                .content = NBTest::jsonObject(content)});
}

// The user's level comes from users, then users_default, then 0; the needed level comes from
// events for the type, then events_default, then 0. Posting is allowed when the first is at least
// the second: 50 against 50 passes, 50 against 100 fails, and -5 against -10 passes. An entry that
// is present but not an integer reads 0 and does not fall through to the default.
TEST_F(RoomRulesTest, PostingReadsTheLatestRoomPowerLevelsWithIntegralLevelsOnly)
{
    struct Case {
        const char* name;
        QList<NBCore::MatrixEvent> events;
        QString type = QStringLiteral("m.room.message");
        bool allowed;
    };
    const QList<Case> cases{
        {"no power levels", {}, QStringLiteral("m.room.message"), true},
        {"50 against 50", {powerLevels("$a", 1, R"({"users": {"@me:hs": 50}, "events": {"m.room.message": 50}})")}, QStringLiteral("m.room.message"), true},
        {"no entry for the type, default 100",
         {powerLevels("$a", 1, R"({"users": {"@me:hs": 50}, "events_default": 100})")}, QStringLiteral("m.room.message"), false},
        {"unlisted user without default", {powerLevels("$a", 1, R"({"users": {"@x:hs": 100}, "events_default": 1})")}, QStringLiteral("m.room.message"), false},
        {"unlisted user with default", {powerLevels("$a", 1, R"({"users_default": 1, "events_default": 1})")}, QStringLiteral("m.room.message"), true},
        {"a text level reads 0, not the default",
         {powerLevels("$a", 1, R"({"users": {"@me:hs": "50"}, "users_default": 100, "events_default": 50})")}, QStringLiteral("m.room.message"), false},
        {"a fractional level reads 0", {powerLevels("$a", 1, R"({"users": {"@me:hs": 49.5}, "events_default": 1})")}, QStringLiteral("m.room.message"), false},
        {"a fractional need reads 0", {powerLevels("$a", 1, R"({"events": {"m.room.message": 49.5}})")}, QStringLiteral("m.room.message"), true},
        {"a negative need", {powerLevels("$a", 1, R"({"users_default": -5, "events_default": -10})")}, QStringLiteral("m.room.message"), true},
        {"the group-control type has its own level",
         {powerLevels("$a", 1, R"({"events": {"dez.udizir.group_control": 10}})")}, QStringLiteral("dez.udizir.group_control"), false},
        {"a state key that is not empty is ignored",
         {powerLevels("$a", 1, R"({"events_default": 100})", QStringLiteral("x"))}, QStringLiteral("m.room.message"), true},
        {"an event without state key is ignored",
         {powerLevels("$a", 1, R"({"events_default": 100})", std::nullopt)}, QStringLiteral("m.room.message"), true},
        {"the later of two counts",
         {powerLevels("$b", 2, R"({"events_default": 100})"), powerLevels("$a", 1, R"({})")}, QStringLiteral("m.room.message"), false},
        {"the later of two counts, the other way",
         {powerLevels("$b", 1, R"({"events_default": 100})"), powerLevels("$a", 2, R"({})")}, QStringLiteral("m.room.message"), true},
        {"equal times: the greater event id",
         {powerLevels("$a", 1, R"({})"), powerLevels("$b", 1, R"({"events_default": 100})")}, QStringLiteral("m.room.message"), false},
    };
    for (const Case& c : cases) {
        Fixture fresh;
        // An unjoined room refuses posts whatever its levels are, so without the join the allowed
        // rows would fail.
        fresh.join(QStringLiteral("!r"));
        fresh.editRoom(QStringLiteral("!r"), [&](NBCore::ChatRoom& room) {
            // Events go in as listed. In the first "later of two" row the event with time 2 is
            // inserted before the one with time 1, so the timestamp has to decide and not the
            // order of arrival.
            for (const NBCore::MatrixEvent& event : c.events)
                room.insertEvent(event);
        });
        EXPECT_EQ(fresh.w.canPost(QStringLiteral("!r"), c.type), c.allowed) << c.name;
    }
}

// One condition is broken at a time and then restored, so that each refusal has a single cause.
TEST_F(RoomRulesTest, PostingNeedsAnAccessibleJoinedUnencryptedRoomThatIsNotArchived)
{
    join(QStringLiteral("!r"));
    EXPECT_TRUE(w.canPost(QStringLiteral("!r")));
    EXPECT_FALSE(w.canPost(QStringLiteral("!elsewhere")));

    // Neither another room's row nor a row whose room_id is a number may affect !r.
    archived({R"({"room_id": "!r2"})", R"({"room_id": 5})"});
    EXPECT_TRUE(w.canPost(QStringLiteral("!r")));
    EXPECT_FALSE(w.isArchived(QStringLiteral("!r")));
    archived({R"({"room_id": "!r"})"});
    EXPECT_TRUE(w.isArchived(QStringLiteral("!r")));
    EXPECT_FALSE(w.canPost(QStringLiteral("!r")));
    archived({});
    EXPECT_TRUE(w.canPost(QStringLiteral("!r")));

    editRoom(QStringLiteral("!r"), [](NBCore::ChatRoom& room) { room.encrypted = true; });
    EXPECT_FALSE(w.canPost(QStringLiteral("!r")));
    editRoom(QStringLiteral("!r"), [](NBCore::ChatRoom& room) { room.encrypted = false; });

    WorkspaceProbe::setCheckingRoomAccess(w, true);
    EXPECT_FALSE(w.canPost(QStringLiteral("!r")));
    WorkspaceProbe::setCheckingRoomAccess(w, false);

    // A new power-levels event reaches the answer although the room was asked before.
    EXPECT_TRUE(w.canPost(QStringLiteral("!r")));
    // The event asks for level 1 while @me:hs, unlisted and without a default, has 0.
    editRoom(QStringLiteral("!r"), [](NBCore::ChatRoom& room) { room.insertEvent(powerLevels("$p", 5, R"({"events_default": 1})")); });
    EXPECT_FALSE(w.canPost(QStringLiteral("!r")));
    // So does another user on the same room.
    editRoom(QStringLiteral("!r"), [](NBCore::ChatRoom& room) {
        // With time 6 this event replaces the one of time 5 as a whole. It lists @other:hs at 1,
        // so @me:hs still has 0 against 1 and the answer changes only after the sign-in.
        room.insertEvent(powerLevels("$q", 6, R"({"events_default": 1, "users": {"@other:hs": 1}})"));
    });
    EXPECT_FALSE(w.canPost(QStringLiteral("!r")));
    signIn(QStringLiteral("@other:hs"));
    EXPECT_TRUE(w.canPost(QStringLiteral("!r")));
}

TEST_F(RoomRulesTest, EveryInputOfTheRulesSignalsTheirReaders)
{
    NBTest::SignalCount rules(w, &Workspace::roomRulesChanged);
    NBTest::SignalCount list(w, &Workspace::conversationsChanged);
    const quint64 revision = w.roomRulesRevision();
    // The steps run in this order on one Workspace and their effects add up; each must change
    // something the rules read.
    const QList<std::function<void()>> changes{
        [&] { WorkspaceProbe::setCheckingRoomAccess(w, true); },
        [&] { teams({R"({"name": "t"})"}); },
        [&] { managers({R"({"name": "m"})"}); },
        [&] { workers({R"({"name": "w"})"}); },
        [&] { tasks({R"({"task_id": "1"})"}); },
        [&] { archived({R"({"room_id": "!a"})"}); },
        [&] { WorkspaceProbe::setKnownPrivateRooms(w, QSet<QString>{QStringLiteral("!k")}); },
        [&] { join(QStringLiteral("!j")); },
        [&] { profile(QStringLiteral("Me")); },
        [&] { signIn(QStringLiteral("@else:hs")); },
    };
    for (qsizetype i = 0; i < changes.size(); ++i) {
        // The count is taken anew before every step, so a step that signals several times cannot
        // cover for a silent one.
        const qsizetype before = rules.count;
        changes[i]();
        EXPECT_GT(rules.count, before) << "change " << i;
    }
    EXPECT_GT(w.roomRulesRevision(), revision);
    // This bound is a total over the whole run: ten changes must bring at least eight signals, and
    // it does not say which steps sent them.
    EXPECT_GE(list.count, changes.size() - 2);
}

} // namespace
