/*
 * Checks how a team is decoded from JSON and how it answers questions about its title, its people
 * and its administrator. The decoding cases separate fields that must be present from those that
 * may be missing, and show where one bad element rejects the whole document. The remaining cases
 * call title, includes, isAdmin and leaderRoom on small decoded teams. Administrator checks go by
 * user id when the admin has one and by name otherwise, and leaderRoom builds on the same
 * decision.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Team/Team.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::optionalField;
using NBTest::requiredField;

namespace {

Team team(const char* json)
{
    return Decoding::decode<Team>(NBTest::json(json));
}

} // namespace

TEST(Team, Strictness)
{
    using T = Team;
    // The sample fills every field listed below it, and each optional row carries a test for
    // whether the decoded team holds that field. A new field needs both a value in the sample and
    // a row. humanMembers deliberately mixes a string, an object and a number, since its elements
    // may differ in type.
    NBTest::expectStrictFields<T>(
        R"({"name": "n", "teamName": "N", "description": "d", "leaderResponsibilities": "l",
            "workerMembers": [{"name": "w"}], "members": [], "admin": {"name": "a"}, "leaderName": "L",
            "teamRoomID": "!t", "leaderDMRoomID": "!d", "workerNames": ["w"], "humanMembers": ["h", {"name": "i"}, 3]})",
        {requiredField<T>("name"),
         optionalField<T>("teamName", [](const T& t) { return t.teamName.has_value(); }),
         optionalField<T>("description", [](const T& t) { return t.description.has_value(); }),
         optionalField<T>("leaderResponsibilities", [](const T& t) { return t.leaderResponsibilities.has_value(); }),
         optionalField<T>("workerMembers", [](const T& t) { return t.workerMembers.has_value(); }),
         optionalField<T>("members", [](const T& t) { return t.members.has_value(); }),
         optionalField<T>("admin", [](const T& t) { return t.admin.has_value(); }),
         optionalField<T>("leaderName", [](const T& t) { return t.leaderName.has_value(); }),
         optionalField<T>("teamRoomID", [](const T& t) { return t.teamRoomID.has_value(); }),
         optionalField<T>("leaderDMRoomID", [](const T& t) { return t.leaderDMRoomID.has_value(); }),
         optionalField<T>("workerNames", [](const T& t) { return t.workerNames.has_value(); }),
         optionalField<T>("humanMembers", [](const T& t) { return t.humanMembers.has_value(); })});
    using A = Team::Admin;
    NBTest::expectStrictFields<A>(
        R"({"name": "a", "matrixUserId": "@a:h"})",
        {optionalField<A>("name", [](const A& a) { return a.name.has_value(); }),
         optionalField<A>("matrixUserId", [](const A& a) { return a.matrixUserId.has_value(); })});
    // Keys are case-sensitive here: matrixUserID does not fill matrixUserId, and the admin still
    // decodes without it.
    EXPECT_FALSE(team(R"({"name": "n", "admin": {"matrixUserID": "@a:h"}})").admin->matrixUserId);
    // Unlike humanMembers, workerNames accepts strings only, and a single number in it fails the
    // whole team.
    EXPECT_THROW(team(R"({"name": "n", "workerNames": ["a", 1]})"), DecodeError);
    // A member without a name is not dropped; it fails the team that contains it.
    EXPECT_THROW(team(R"({"name": "n", "members": [{"role": "worker"}]})"), DecodeError);

    // A missing teams key decodes to an unset list and is not an error.
    EXPECT_FALSE(Decoding::decode<TeamList>(NBTest::json("{}")).teams);
    EXPECT_EQ(Decoding::decode<TeamList>(NBTest::json(R"({"teams": [{"name": "a"}]})")).teams->first().id(),
              QStringLiteral("a"));
    // The valid first team does not survive: one entry without a name rejects the list as a whole.
    EXPECT_THROW(Decoding::decode<TeamList>(NBTest::json(R"({"teams": [{"name": "a"}, {"teamName": "b"}]})")), DecodeError);
}

TEST(Team, Title)
{
    EXPECT_EQ(team(R"({"name": "key"})").title(), QStringLiteral("key"));
    EXPECT_EQ(team(R"({"name": "key", "teamName": ""})").title(), QStringLiteral("key"));
    // Only an empty teamName falls back to the name. A single space counts as a title and is not
    // trimmed.
    EXPECT_EQ(team(R"({"name": "key", "teamName": " "})").title(), QStringLiteral(" "));
    EXPECT_EQ(team(R"({"name": "key", "teamName": "研发组"})").title(), QStringLiteral("研发组"));
}

TEST(Team, Membership)
{
    // The list mixes two usable forms, a plain string and an object with a string name, with
    // elements that name nobody: a number, a numeric name, an object with just an id, and a nested
    // array. Decoding accepts them all, and includes passes over the unusable ones.
    const Team t = team(R"({"name": "n", "admin": {"name": "boss"},
                            "humanMembers": ["", "alice", {"name": "bob", "matrixUserId": "@b:h"}, 7, {"name": 8},
                                             {"matrixUserId": "@c:h"}, ["carol"]]})");
    // The empty string is listed in humanMembers, yet it never counts as a member.
    EXPECT_FALSE(t.includes(""));
    EXPECT_TRUE(t.includes("boss"));
    EXPECT_TRUE(t.includes("alice"));
    EXPECT_TRUE(t.includes("bob"));
    // Membership compares names, so the user id of bob does not match.
    EXPECT_FALSE(t.includes("@b:h"));
    EXPECT_FALSE(t.includes("7"));
    EXPECT_FALSE(t.includes("8"));
    EXPECT_FALSE(t.includes("carol"));
    EXPECT_FALSE(t.includes("Alice"));
    EXPECT_FALSE(team(R"({"name": "n"})").includes("alice"));
    // The admin is included even when the team has no humanMembers.
    EXPECT_TRUE(team(R"({"name": "n", "admin": {"name": "boss"}})").includes("boss"));
}

TEST(Team, AdministratorAndLeaderRoom)
{
    const Team byID = team(R"({"name": "n", "admin": {"name": "boss", "matrixUserId": "@boss:h"}, "leaderDMRoomID": "!dm"})");
    // Once the admin has a user id, it alone decides: the right name with another id is refused,
    // and the right id passes with any name, even an empty one.
    EXPECT_FALSE(byID.isAdmin("boss", "@other:h"));
    EXPECT_TRUE(byID.isAdmin("someone", "@boss:h"));
    EXPECT_TRUE(byID.isAdmin("", "@boss:h"));
    // The room is returned only if the user is the administrator and the given set of joined rooms
    // contains it. The next two lines break one condition each.
    EXPECT_EQ(byID.leaderRoom("x", "@boss:h", {"!dm", "!other"}), QStringLiteral("!dm"));
    EXPECT_FALSE(byID.leaderRoom("x", "@boss:h", {"!other"}));
    EXPECT_FALSE(byID.leaderRoom("boss", "@other:h", {"!dm"}));

    // An empty matrixUserId behaves like a missing one, so the name decides, and the user id
    // passed in is ignored.
    for (const char* json : {R"({"name": "n", "admin": {"name": "boss", "matrixUserId": ""}})",
                             R"({"name": "n", "admin": {"name": "boss"}})"}) {
        const Team byName = team(json);
        EXPECT_TRUE(byName.isAdmin("boss", "@anyone:h")) << json;
        EXPECT_FALSE(byName.isAdmin("", "@anyone:h")) << json;
        EXPECT_FALSE(byName.isAdmin("Boss", "@anyone:h")) << json;
        EXPECT_FALSE(byName.leaderRoom("boss", "@anyone:h", {"!dm"})) << json;  // no leader room known
    }
    // An admin with neither name nor id matches nobody; in particular, an empty name does not
    // equal the missing one.
    const Team nameless = team(R"({"name": "n", "admin": {}})");
    EXPECT_FALSE(nameless.isAdmin("", ""));
    EXPECT_FALSE(nameless.isAdmin("boss", ""));

    const Team noAdmin = team(R"({"name": "n", "leaderDMRoomID": "!dm"})");
    EXPECT_FALSE(noAdmin.isAdmin("boss", "@boss:h"));
    EXPECT_FALSE(noAdmin.leaderRoom("boss", "@boss:h", {"!dm"}));

    // An empty leader room id counts only through membership.
    const Team emptyRoom = team(R"({"name": "n", "admin": {"name": "boss"}, "leaderDMRoomID": ""})");
    // The result is a present but empty id, which differs from no room at all: an unset optional
    // would not compare equal to QString().
    EXPECT_EQ(emptyRoom.leaderRoom("boss", "", {""}), QString());
    EXPECT_FALSE(emptyRoom.leaderRoom("boss", "", {"!dm"}));
}
