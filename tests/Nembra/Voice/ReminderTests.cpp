// An assistant's reminder settings: the minutes the user types, the strict check of every reply, the
// requests against the fixture deployment, and the form's refusals, staleness and saves.
#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/APIClient/APIError.h"
#include "Nembra/Voice/ReminderSettings.h"
#include "Nembra/Voice/Reminders.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>

using namespace Nembra;
using NBFixture::Reply;
using NBCore::JSONObject;

namespace {

// The room and user that replies must name. replyWith puts both into its replies by default, so a
// case that passes another value for either one tests a mismatch with what was asked.
const QString room = QStringLiteral("!mgr:hs");
const QString me = QStringLiteral("@me:hs");
// Mirrors what replyWith("600") describes: owner-1, revision r1, switched on, 600 seconds. Change
// sets built from it therefore match the default reply unless a case alters a field.
const ReminderContext loaded{QStringLiteral("owner-1"), QStringLiteral("r1"), true, 600};

// Builds a reply as raw JSON text. The seconds, switch, revision and owner are pasted in as bare
// tokens, so a caller supplies the quotes itself and can produce wrong types: "\"30\"" becomes a
// string, "1" a number where a boolean belongs. The room and recipient are quoted by the template.
// The additional "extra" member means that an accepted reply also shows that unknown members are
// tolerated.
QByteArray replyWith(const QString& seconds, const char* enabled = "true", const char* revision = "\"r1\"",
                     const QString& roomID = room, const QString& recipient = me, const char* owner = "\"owner-1\"")
{
    return QStringLiteral(R"({"roomId":"%1","recipient":"%2","owner":%3,"revision":%4,"context":{"enabled":%5,"everySeconds":%6},"extra":1})")
        .arg(roomID, recipient, QString::fromLatin1(owner), QString::fromLatin1(revision), QString::fromLatin1(enabled), seconds)
        .toUtf8();
}

// Runs each text through both steps, readMinutes and then ReminderContext::changes, and looks at
// the joint result. A refusal by either step counts as a refusal, so the table does not fix which
// of the two rejects a given text.
TEST(ReminderMinutes, TheTypedTextIsOneNumberInRange)
{
    struct Case {
        const char* text;
        std::optional<double> seconds; // what the change set sends; none when refused
    };
    // Minutes become whole seconds by rounding, with 30 and 31,536,000 both allowed. 0.775 minutes
    // is 46.5 seconds and goes out as 47; 0.50834 is 30.5004 and goes out as 31. 0.49 gives 29.4,
    // below the range, and 525600.01 gives 31,536,000.6, above it. Signs, exponents and a bare
    // leading or trailing point are read, while spaces, a comma, hex and non-ASCII digits are
    // refused.
    for (const Case& c : std::initializer_list<Case>{
             {"0.5", 30},       {"525600", 31'536'000}, {"1e1", 600},      {"0.775", 47},  {"0.50834", 31},
             {"+2", 120},       {"10.", 600},           {".5", 30},        {"1E1", 600},   {"0.49", std::nullopt},
             {"525600.01", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"", std::nullopt},
             {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt},
             {"--1", std::nullopt}, {"-1", std::nullopt}, {"١٠", std::nullopt}, {"1e", std::nullopt}}) {
        const QString text = QString::fromUtf8(c.text);
        const std::optional<double> minutes = Reminders::readMinutes(text);
        const std::optional<JSONObject> changes = minutes ? loaded.changes(false, *minutes) : std::nullopt;
        // Has to be fatal: the block below dereferences c.seconds whenever there is a change set,
        // which is valid only if both sides agree that a value exists.
        ASSERT_EQ(changes.has_value(), c.seconds.has_value()) << c.text;
        if (changes) {
            EXPECT_EQ(changes->number(u"everySeconds"), c.seconds) << c.text;
            // Compares the whole object, so an additional or missing field fails too. The owner
            // and revision come from the loaded context, the switch and seconds from the
            // arguments.
            EXPECT_EQ(*changes, (JSONObject{{"owner", "owner-1"}, {"revision", "r1"}, {"enabled", false},
                                            {"everySeconds", *c.seconds}}))
                << c.text;
        }
    }
}

// What the form shows for stored seconds must give those seconds back when saved untouched. 100
// seconds is 1.666… minutes, so the text needs enough digits: "1.6666666666666667" times 60 rounds
// to 100, whereas a text cut to "1.6" would come back as 96.
TEST(ReminderMinutes, SecondsReadBackAsTheSameSeconds)
{
    struct Case {
        qint64 seconds;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {90, "1.5"}, {600, "10"}, {100, "1.6666666666666667"}, {30, "0.5"}, {31'536'000, "525600"}, {47, "0.7833333333333333"}}) {
        const QString text = Reminders::minutesText(c.seconds);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.seconds;
        // A text that cannot be read turns into -1 minutes, which cannot yield the expected
        // seconds, so a failed read shows up as a test failure and not as an empty optional being
        // dereferenced.
        const std::optional<JSONObject> again = loaded.changes(true, Reminders::readMinutes(text).value_or(-1));
        ASSERT_TRUE(again) << c.seconds;
        EXPECT_EQ(again->number(u"everySeconds"), double(c.seconds)) << c.seconds;
    }
}

// No change set is passed, so these are the rules for a plain read: types, range, and that the
// reply is about the room and recipient asked for. Each refused row departs from an acceptable
// reply in one respect, so a failure points at one rule. An empty revision is accepted but an
// empty owner is not.
TEST(ReminderReply, EveryRuleOfTheReplyIsChecked)
{
    struct Case {
        const char* why;
        QByteArray reply;
        bool accepted;
    };
    const QList<Case> cases{
        {"a good reply", replyWith("600"), true},
        {"an empty revision", replyWith("600", "true", "\"\""), true},
        {"29 seconds", replyWith("29"), false},
        {"one second too many", replyWith("31536001"), false},
        {"a fraction", replyWith("60.5"), false},
        {"seconds as text", replyWith("\"30\""), false},
        {"no seconds", R"({"roomId":"!mgr:hs","recipient":"@me:hs","owner":"o","revision":"r","context":{"enabled":true}})", false},
        {"enabled as a number", replyWith("600", "1"), false},
        {"a numeric revision", replyWith("600", "true", "3"), false},
        {"no revision", R"({"roomId":"!mgr:hs","recipient":"@me:hs","owner":"o","context":{"enabled":true,"everySeconds":60}})", false},
        {"context not an object", R"({"roomId":"!mgr:hs","recipient":"@me:hs","owner":"o","revision":"r","context":[]})", false},
        {"another room", replyWith("600", "true", "\"r1\"", QStringLiteral("!other:hs")), false},
        {"another recipient", replyWith("600", "true", "\"r1\"", room, QStringLiteral("@you:hs")), false},
        {"an empty owner", replyWith("600", "true", "\"r1\"", room, me, "\"\""), false},
        {"a numeric owner", replyWith("600", "true", "\"r1\"", room, me, "7"), false},
    };
    for (const Case& c : cases) {
        const JSONObject reply = NBTest::jsonObject(c.reply.constData());
        if (c.accepted)
            EXPECT_NO_THROW(Reminders::validated(reply, room, me, std::nullopt)) << c.why;
        else
            EXPECT_THROW(Reminders::validated(reply, room, me, std::nullopt), NBCore::APIError) << c.why;
    }
    // The reply itself is good here. It is the expected room that is empty, and an empty
    // expectation must not act as a wildcard.
    EXPECT_THROW(Reminders::validated(NBTest::jsonObject(replyWith("600").constData()), QString(), me, std::nullopt),
                 NBCore::APIError);
}

// With a change set passed, the reply must also repeat its owner, switch and seconds. The revision
// is exempt because a successful write may produce a new one, which the caller then needs for its
// next save.
TEST(ReminderReply, AWriteMustEchoItsChangeButNotItsRevision)
{
    // Ten minutes, so the change set carries owner-1, r1, true and 600 seconds, the values the
    // default reply echoes.
    const JSONObject sent = *loaded.changes(true, 10);
    struct Case {
        const char* why;
        QByteArray reply;
        bool accepted;
    };
    // Seconds are compared as numbers, not as text: 6e2 equals the 600 that was sent, while 660
    // does not.
    for (const Case& c : std::initializer_list<Case>{
             {"the echo", replyWith("600"), true},
             {"a new revision", replyWith("600", "true", "\"r2\""), true},
             {"another owner", replyWith("600", "true", "\"r1\"", room, me, "\"owner-2\""), false},
             {"another switch", replyWith("600", "false"), false},
             {"other seconds", replyWith("660"), false},
             {"the same seconds written as 6e2", replyWith("6e2"), true}}) {
        const JSONObject reply = NBTest::jsonObject(c.reply.constData());
        if (c.accepted)
            EXPECT_NO_THROW(Reminders::validated(reply, room, me, sent)) << c.why;
        else
            EXPECT_THROW(Reminders::validated(reply, room, me, sent), NBCore::APIError) << c.why;
    }
    // The result carries the revision from the reply, r2, not the r1 that was sent.
    EXPECT_EQ(Reminders::validated(NBTest::jsonObject(replyWith("600", "true", "\"r2\"").constData()), room, me, sent),
              (ReminderContext{"owner-1", "r2", true, 600}));
}

// A manager and a team may share a name, so the kind has to take part in equality, in the hash and
// in the query key. If it did not, the two scopes below would collapse into one set entry.
TEST(ReminderScopes, EachScopeNamesItselfInOneQueryItemAndHashesByKindAndName)
{
    const ReminderScope manager{ReminderScope::Kind::Manager, QStringLiteral("默认")};
    const ReminderScope team{ReminderScope::Kind::Team, QStringLiteral("默认")};
    EXPECT_EQ(manager.query(), (QMap<QString, QString>{{"manager", "默认"}}));
    EXPECT_EQ(team.query(), (QMap<QString, QString>{{"team", "默认"}}));
    // The manager is listed twice and counted once, so the size of 2 shows both that equal scopes
    // merge and that different kinds stay apart.
    const QSet<ReminderScope> scopes{manager, team, manager};
    EXPECT_EQ(scopes.size(), 2);
    EXPECT_NE(qHash(manager), qHash(team));
}

// A signed-in workspace on the fixture server whose manager room has a reminder scope.
class ReminderForm : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    void SetUp() override
    {
        workspace = make(false);
        signIn(me);
        WorkspaceProbe::setProfile(*workspace, std::optional(NBCore::Profile{.name = "Me", .permissionLevel = 1, .accessibleTeams = std::nullopt}));
        WorkspaceProbe::setManagers(*workspace, QList<JSONObject>{JSONObject{{"name", "默认"}, {"matrixUserID", "@mgr:hs"}, {"roomID", room}}});
        workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms.insert(room, NBCore::ChatRoom(room)); });
        // The scope is looked up from the manager entry whose roomID is this room. A mismatch ends
        // SetUp before the form exists, and GoogleTest then skips the test body, so no test runs
        // on a null form.
        ASSERT_EQ(workspace->reminderScope(room), scope);
        form = std::make_unique<ReminderSettings>(workspace.get(), room, scope);
    }
    // Installs a freshly built session on each call, even for the same user. The staleness test
    // relies on this to replace the session while a request is running.
    void signIn(const QString& user)
    {
        const NBCore::ServerAddress address(server.origin());
        WorkspaceProbe::setSignedSession(
            *workspace, std::optional(LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token"), user), std::nullopt}));
    }
    // A timeout here is recorded as a failure but returns only from this helper; the calling test
    // carries on with its next line.
    void settle()
    {
        ASSERT_TRUE(NBTest::waitUntil([&] { return !form->busy(); }));
    }
    // The reply is registered before the reload starts, and settle waits for the request to end,
    // so the caller sees the outcome and not a form that is still busy.
    void load(const QByteArray& reply = replyWith("600"))
    {
        server.reply("GET", "/api/v1/assistant/context", Reply::json(200, reply));
        form->reload();
        settle();
    }
    // Returns reads and writes alike, matched by path without the query, so callers can count
    // traffic or take the last request whatever its method.
    QList<NBFixture::RecordedRequest> contextRequests() const
    {
        QList<NBFixture::RecordedRequest> found;
        for (const NBFixture::RecordedRequest& request : server.requests())
            if (request.path == "/api/v1/assistant/context")
                found.append(request);
        return found;
    }

    // Order matters for teardown: members are destroyed in reverse, so the form goes before the
    // workspace it holds a plain pointer to, and the workspace before the server it talks to.
    const ReminderScope scope{ReminderScope::Kind::Manager, QStringLiteral("默认")};
    NBFixture::FixtureServer server;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<ReminderSettings> form;
};

// Progress is checked right after appear(), before any waiting, so the busy state has to be set
// synchronously. The second load then brings 90 seconds, shown as 1.5 minutes, with the switch
// off.
TEST_F(ReminderForm, AReadAsksByScopeAndFillsTheForm)
{
    form->appear();
    EXPECT_TRUE(form->busy());
    EXPECT_EQ(form->progress(), QStringLiteral("读取提醒设置…"));
    settle();
    load(replyWith("90", "false"));
    const QList<NBFixture::RecordedRequest> requests = contextRequests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().method, "GET");
    // The name travels percent-encoded, so the query is decoded before comparison. Comparing the
    // full item list also rules out an additional parameter. Without a '?' the whole target would
    // be parsed and the comparison would fail.
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(requests.last().target.mid(requests.last().target.indexOf('?') + 1))).queryItems(QUrl::FullyDecoded),
              (QList<std::pair<QString, QString>>{{"manager", "默认"}}));
    EXPECT_TRUE(requests.last().body.isEmpty());
    EXPECT_TRUE(form->loaded());
    EXPECT_EQ(form->minutes(), QStringLiteral("1.5"));
    EXPECT_FALSE(form->enabled());
    EXPECT_TRUE(form->canSave());
    EXPECT_EQ(form->message(), QString());

    const ReminderSettings team(workspace.get(), QStringLiteral("!lead:hs"), ReminderScope{ReminderScope::Kind::Team, "alpha"});
    server.reply("GET", "/api/v1/assistant/context", Reply::json(200, replyWith("600")));
    // Calls the request directly and borrows only the scope from the team form. The room passed is
    // the one named in the registered reply, not the form's own "!lead:hs".
    NBTest::waitFor(Reminders::reminders(workspace->api(), *workspace->session(), team.scope(), room, std::nullopt));
    EXPECT_TRUE(contextRequests().last().target.endsWith("?team=alpha"));
}

// Saves twice in a row so that the second request reveals which revision the form kept after the
// first. Both texts mean ten minutes, and after each save the form shows the plain "10" derived
// from the 600 seconds in the reply.
TEST_F(ReminderForm, ASaveSendsTheFourFieldsAndTakesTheNewRevision)
{
    load();
    for (const char* minutes : {"1e1", "10.0"}) {
        form->setMinutes(QString::fromLatin1(minutes));
        form->setEnabled(false);
        server.reply("PUT", "/api/v1/assistant/context", Reply::json(200, replyWith("600", "false", "\"r2\"")));
        form->save();
        EXPECT_EQ(form->progress(), QStringLiteral("保存中…"));
        settle();
        EXPECT_EQ(form->message(), QStringLiteral("已保存")) << minutes;
        EXPECT_EQ(form->minutes(), QStringLiteral("10")) << minutes;
        EXPECT_EQ(form->view()->revision, QStringLiteral("r2"));
    }
    const QList<NBFixture::RecordedRequest> requests = contextRequests();
    // The two saves are the last two requests, after the GET from load(). The first must carry r1
    // from that read, the second r2 from the first save's reply.
    const NBFixture::RecordedRequest& first = requests[requests.size() - 2];
    const NBFixture::RecordedRequest& second = requests.last();
    EXPECT_EQ(first.method, "PUT");
    EXPECT_TRUE(first.target.endsWith("?manager=%E9%BB%98%E8%AE%A4")) << first.target.toStdString();
    EXPECT_EQ(NBTest::jsonObject(first.body.constData()),
              (JSONObject{{"owner", "owner-1"}, {"revision", "r1"}, {"enabled", false}, {"everySeconds", 600}}));
    EXPECT_EQ(NBTest::jsonObject(second.body.constData()).string(u"revision"), QStringLiteral("r2"));
}

// A refusal that means the loaded owner or revision can no longer be relied on empties the form,
// while a server error leaves the typed minutes for another try. The third row arrives with status
// 200 but names owner-2, so it fails the echo check and is handled like a refusal.
TEST_F(ReminderForm, RefusalsClearTheFormAndOtherFailuresKeepIt)
{
    struct Case {
        Reply reply;
        bool cleared;
        const char* message;
    };
    const QList<Case> cases{
        {Reply::json(409, R"({"error":"conflict"})"), true, "其他端已更新提醒或助手已更换，请重新读取后再修改。"},
        {Reply::json(403, R"({"error":"forbidden"})"), true, "只有该会话的管理员可调整提醒。"},
        {Reply::json(200, replyWith("600", "true", "\"r1\"", room, me, "\"owner-2\"")), true, "会话或设置已变化，请重新读取。"},
        {Reply::json(500, R"({"error":"boom"})"), false, nullptr},
    };
    for (const Case& c : cases) {
        // Reads again in each round, because the previous case may have left the form cleared and
        // a cleared form cannot save.
        load();
        form->setMinutes(QStringLiteral("2"));
        server.reply("PUT", "/api/v1/assistant/context", c.reply);
        form->save();
        settle();
        EXPECT_EQ(form->loaded(), !c.cleared) << c.reply.status;
        EXPECT_FALSE(form->message().isEmpty()) << c.reply.status;
        if (c.message) {
            EXPECT_EQ(form->message(), QString::fromUtf8(c.message));
        }
        if (!c.cleared) {
            EXPECT_EQ(form->minutes(), QStringLiteral("2"));
        }
        // A cleared form sends nothing until it is read again.
        const qsizetype sent = contextRequests().size();
        form->save();
        if (c.cleared) {
            EXPECT_EQ(contextRequests().size(), sent);
        }
        // After the 500 case the second save may really go out, so it has to finish before the
        // next round replaces the replies.
        settle();
    }
}

TEST_F(ReminderForm, StaleRepliesAndAChangedScopeChangeNothing)
{
    load();
    // The room's scope changed: nothing is sent.
    WorkspaceProbe::setManagers(*workspace, QList<JSONObject>{JSONObject{{"name", "另一个"}, {"matrixUserID", "@mgr:hs"}, {"roomID", room}}});
    const qsizetype before = contextRequests().size();
    form->reload();
    EXPECT_FALSE(form->busy());
    EXPECT_EQ(contextRequests().size(), before);
    WorkspaceProbe::setManagers(*workspace, QList<JSONObject>{JSONObject{{"name", "默认"}, {"matrixUserID", "@mgr:hs"}, {"roomID", room}}});

    // A reply after another account signed in is dropped.
    Reply held = Reply::json(200, replyWith("120"));
    // The delay leaves time to replace the session while the read is under way. The new session
    // has the same user and token, so dropping the reply cannot depend on the user differing.
    held.delay = std::chrono::milliseconds(300);
    server.reply("GET", "/api/v1/assistant/context", held);
    form->reload();
    signIn(me);
    settle();
    EXPECT_FALSE(form->loaded());
    EXPECT_EQ(form->message(), QString());

    // The appearing load of a form that went away: dropped without a message.
    server.reply("GET", "/api/v1/assistant/context", Reply::json(200, replyWith("600")));
    form->appear();
    form->disappear();
    settle();
    EXPECT_FALSE(form->loaded());
    Reply failing = Reply::json(500, R"({"error":"boom"})");
    // Delays the failure so that it comes after disappear(). An error from a load nobody is
    // looking at must not leave a message behind.
    failing.delay = std::chrono::milliseconds(100);
    server.reply("GET", "/api/v1/assistant/context", failing);
    form->appear();
    form->disappear();
    settle();
    EXPECT_EQ(form->message(), QString());

    // A save whose form is destroyed while it runs.
    load();
    // Reuses the reply with its 300 ms delay, so the form is destroyed while the save is pending,
    // and the 500 ms wait at the end outlasts the answer.
    server.reply("PUT", "/api/v1/assistant/context", held);
    form->setMinutes(QStringLiteral("3"));
    form->save();
    form.reset();
    EXPECT_TRUE(NBTest::waitUntil([&] { return server.requests().last().method == "PUT"; }));
    // Long enough for the reply to come back to a form that is gone.
    EXPECT_FALSE(NBTest::waitUntil([] { return false; }, std::chrono::milliseconds(500)));
}

} // namespace
