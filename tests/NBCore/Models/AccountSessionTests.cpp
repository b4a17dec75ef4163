/*
 * Exercises how an account session is built, written to JSON and read back, along with the
 * dashboard access nested in it and the login reply. One stored document feeds the round-trip,
 * optional-dashboard and strictness tests, and each test parses its own copy before changing it,
 * so the tests can run in any order. Exact key names, letter case and the absence of unset keys
 * are pinned, because a stored session has to survive repeated decoding and encoding.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Models/AccountSession.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;

namespace {

// The session id is in lower case while the dashboard id is in upper case, one token is empty, and
// "extra" is a key the model does not know. The round-trip test depends on each of these.
const char* storedSession = R"({
    "id": "1b4e28ba-2fa1-11d2-883f-0016d3cca427",
    "matrix": {"base": "https://hs.example/"},
    "controller": {"base": "https://nb.example"},
    "accessToken": "syt_secret",
    "userID": "@alice:hs.example",
    "dashboard": {"id": "0E984725-C51C-4BF4-9960-E1C80E27ABA0", "cookie": "nb_dash_sess=abc", "matrixToken": ""},
    "extra": 1
})";

// Passes no id and no dashboard, so the id has to come from construction and the dashboard starts
// out unset.
AccountSession session()
{
    return AccountSession(ServerAddress("https://hs.example"), ServerAddress("https://nb.example"), "token", "@a:hs");
}

} // namespace

TEST(AccountSession, NewSessions)
{
    // Both sessions get identical arguments, so differing ids show that the id is not derived from
    // them.
    const AccountSession first = session();
    const AccountSession second = session();
    EXPECT_NE(first.id(), second.id());
    EXPECT_FALSE(first.id().isNull());
    EXPECT_FALSE(first.dashboard());
    EXPECT_FALSE(first.dashboardID());
    EXPECT_FALSE(first.toJSON().contains(u"dashboard"));
    // The five keys are id, matrix, controller, accessToken and userID. A dashboard written as
    // null would make six.
    EXPECT_EQ(first.toJSON().size(), 5);
}

TEST(AccountSession, RoundTripsWithUpperCaseIDs)
{
    const AccountSession decoded = Decoding::decode<AccountSession>(NBTest::json(storedSession));
    // QUuid compares by value, so this passes whatever the letter case; the serialized text
    // further down checks the case.
    EXPECT_EQ(decoded.id(), QUuid::fromString(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427")));
    EXPECT_EQ(decoded.matrix(), ServerAddress("https://hs.example/"));
    EXPECT_EQ(decoded.controller().base(), QStringLiteral("https://nb.example"));
    EXPECT_EQ(decoded.accessToken(), QStringLiteral("syt_secret"));
    EXPECT_EQ(decoded.userID(), QStringLiteral("@alice:hs.example"));
    // Has to be an ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(decoded.dashboard());
    EXPECT_EQ(decoded.dashboard()->cookie, QStringLiteral("nb_dash_sess=abc"));
    // A null QString equals an empty one, so this accepts either; the serialized text shows that
    // the key is still written as "".
    EXPECT_EQ(decoded.dashboard()->matrixToken, QString());
    EXPECT_EQ(decoded.dashboardID(), decoded.dashboard()->id);

    // Written in upper case, keys exactly the stored ones, the unknown key dropped.
    EXPECT_EQ(JSONValue(decoded.toJSON()).serialize(),
              QByteArray(R"({"accessToken":"syt_secret","controller":{"base":"https://nb.example"},)"
                         R"("dashboard":{"cookie":"nb_dash_sess=abc","id":"0E984725-C51C-4BF4-9960-E1C80E27ABA0",)"
                         R"("matrixToken":""},"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",)"
                         R"("matrix":{"base":"https://hs.example/"},"userID":"@alice:hs.example"})"));
    // Decoding the session's own output and encoding it again must change nothing, or a session
    // would drift each time it is saved.
    const AccountSession again = Decoding::decode<AccountSession>(JSONValue(decoded.toJSON()));
    EXPECT_EQ(again.id(), decoded.id());
    EXPECT_EQ(again.toJSON(), decoded.toJSON());
}

TEST(AccountSession, DashboardIsOptional)
{
    JSONObject stored = NBTest::jsonObject(storedSession);
    stored.remove(u"dashboard");
    EXPECT_FALSE(Decoding::decode<AccountSession>(JSONValue(stored)).dashboard());
    // An explicit null reads like a missing key, and encoding then drops the key instead of
    // writing the null back.
    stored.insert(QStringLiteral("dashboard"), JSONValue());
    const AccountSession withNull = Decoding::decode<AccountSession>(JSONValue(stored));
    EXPECT_FALSE(withNull.dashboard());
    EXPECT_FALSE(withNull.toJSON().contains(u"dashboard"));

    AccountSession changed = session();
    const DashboardAccess access{QUuid::createUuid(), "nb_dash_sess=x", "mt"};
    changed.setDashboard(access);
    EXPECT_EQ(changed.dashboardID(), access.id);
    EXPECT_EQ(changed.toJSON().object(u"dashboard"), access.toJSON());
}

TEST(AccountSession, Strictness)
{
    NBTest::expectStrictFields<AccountSession>(
        storedSession, {
                           NBTest::requiredField<AccountSession>("id"),
                           NBTest::requiredField<AccountSession>("matrix"),
                           NBTest::requiredField<AccountSession>("controller"),
                           NBTest::requiredField<AccountSession>("accessToken"),
                           NBTest::requiredField<AccountSession>("userID"),
                           NBTest::optionalField<AccountSession>(
                               "dashboard", [](const AccountSession& s) { return s.dashboard().has_value(); }),
                       });
    // The dashboard as a whole may be missing from a session, but once present it needs all three
    // of its fields.
    NBTest::expectStrictFields<DashboardAccess>(
        R"({"id": "0E984725-C51C-4BF4-9960-E1C80E27ABA0", "cookie": "c=1", "matrixToken": "t"})",
        {NBTest::requiredField<DashboardAccess>("id"), NBTest::requiredField<DashboardAccess>("cookie"),
         NBTest::requiredField<DashboardAccess>("matrixToken")});

    // In order: plain text, a braced UUID, one without hyphens, and one whose last character is
    // not a hex digit. QUuid::fromString accepts braces, so the decoder has to be stricter than
    // that call.
    const char* badIDs[] = {"not-a-uuid", "{0E984725-C51C-4BF4-9960-E1C80E27ABA0}", "0E984725C51C4BF49960E1C80E27ABA0",
                            "0E984725-C51C-4BF4-9960-E1C80E27ABAZ"};
    for (const char* id : badIDs) {
        JSONObject stored = NBTest::jsonObject(storedSession);
        stored.insert(QStringLiteral("id"), JSONValue(id));
        EXPECT_THROW(Decoding::decode<AccountSession>(JSONValue(stored)), DecodeError) << id;
    }
    JSONObject badAddress = NBTest::jsonObject(storedSession);
    // The outer key is present and is an object; the number inside it must still fail the whole
    // session.
    badAddress.insert(QStringLiteral("matrix"), JSONObject{{QStringLiteral("base"), JSONValue(1)}});
    EXPECT_THROW(Decoding::decode<AccountSession>(JSONValue(badAddress)), DecodeError);
}

TEST(LoginResponse, Decoding)
{
    // The device_id and well_known keys have no counterpart among the checked fields and must not
    // make the decode fail.
    const LoginResponse reply = Decoding::decode<LoginResponse>(
        NBTest::json(R"({"access_token": "t", "user_id": "@a:h", "device_id": "D", "well_known": {}})"));
    EXPECT_EQ(reply.access_token, QStringLiteral("t"));
    EXPECT_EQ(reply.user_id, QStringLiteral("@a:h"));
    NBTest::expectStrictFields<LoginResponse>(
        R"({"access_token": "t", "user_id": "@a:h"})",
        {NBTest::requiredField<LoginResponse>("access_token"), NBTest::requiredField<LoginResponse>("user_id")});
}
