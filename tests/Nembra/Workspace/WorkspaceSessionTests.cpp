/*
 * Tests a workspace's whole session life against local servers: signing in through the dashboard
 * or the homeserver, cancelling, signing out, and renewing the dashboard session. The fixture
 * server records its requests, so most tests compare the exact sequence of calls and then look at
 * the workspace, the in-memory keychain and the tokens still alive on the server. The recurring
 * rule is that a granted session which is not kept must be ended on the server again. Held or
 * delayed replies and keychain writes let a test act while a coroutine is suspended.
 */
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"
#include "FixtureDeployment/TestCertificates.h"
#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string_view>

using namespace Nembra;
using NBFixture::FixtureServer;
using NBFixture::Reply;
using NBFixture::SignInRoutes;

namespace {

using Call = std::pair<QByteArray, QByteArray>;

// Reduces the log to method and path. Comparing the result with a list checks the order and the
// absence of further requests, while headers and bodies are checked separately.
QList<Call> calls(const FixtureServer& server)
{
    QList<Call> result;
    for (const NBFixture::RecordedRequest& request : server.requests())
        result.append({request.method, request.path});
    return result;
}

const Call probe{"GET", "/dashboard/api/auth/session/"};
const Call dashboardLogin{"POST", "/dashboard/api/auth/login/"};
const Call dashboardLogout{"POST", "/dashboard/api/auth/logout/"};
const Call matrixLogin{"POST", "/_matrix/client/v3/login"};
const Call matrixLogout{"POST", "/_matrix/client/v3/logout"};
const Call profile{"GET", "/api/v1/me"};

// Both servers' routes live on one FixtureServer here, so signing in with its origin twice is the
// case of a shared address. The sign-out and reconnect tests below use this same class under other
// names.
class SignInTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    SignInTest()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Workspace"));
        // Sends user-scope settings to a temporary directory that is deleted with the fixture.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
    }

    void signIn(Workspace& w, const QString& matrix, const QString& controller, const QString& user = QStringLiteral("alice"),
                const QString& password = QStringLiteral("secret"), Workspace::TrustQuestion confirm = {})
    {
        NBTest::waitFor(w.login(matrix, controller, user, password, std::move(confirm)));
    }
    void signIn(Workspace& w) { signIn(w, server.origin(), server.origin()); }
    // A sign-in whose dashboard probe the server holds until releaseHeld().
    QCoro::Task<> signInWithTheProbeHeld()
    {
        Reply held = Reply::json(200, R"({"authenticated":false})");
        held.held = true;
        server.reply("GET", "/dashboard/api/auth/session/", held);
        // The task is returned while the sign-in is still suspended. The caller has to keep it,
        // release the server and wait for it before the fixture goes away.
        return workspace->login(server.origin(), server.origin(), QStringLiteral("alice"), QStringLiteral("secret"), {});
    }

    // Returns nothing when the keychain is empty, which keeps "not stored" apart from a stored
    // empty object.
    std::optional<NBCore::JSONObject> storedItem() const
    {
        if (!keychain->item)
            return std::nullopt;
        return NBTest::jsonObject(keychain->item->constData());
    }

    // Members are destroyed in reverse order, so the workspace goes first, while the server and
    // routes it talks to still exist. Moving it above them would break that.
    QTemporaryDir preferences;
    FixtureServer server;
    SignInRoutes routes{server, SignInRoutes::Account{}};
    std::unique_ptr<Workspace> workspace = make();
};

TEST_F(SignInTest, ASignedOutDashboardSignsInThroughTheDashboardAndChecksItsToken)
{
    signIn(*workspace);
    // The probe reports a signed-out dashboard, so the password goes to the dashboard's login. The
    // profile request then proves that the token from that login is accepted.
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile}));
    ASSERT_TRUE(workspace->signedSession().has_value());
    const LoginSession& session = *workspace->signedSession();
    EXPECT_EQ(session.cookie, QStringLiteral("nb_dash_sess=dash-1"));
    EXPECT_EQ(session.account.userID(), QStringLiteral("@alice:nembra.test"));
    EXPECT_EQ(session.account.matrix().base(), server.origin());
    EXPECT_EQ(session.account.controller().base(), server.origin());
    // The last request is the profile check, and it carries the token that the dashboard's login
    // returned.
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(storedItem(), session.toJSON());
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_FALSE(workspace->loading());
}

TEST_F(SignInTest, NothingRunsBetweenTheVaultSaveAndTheSignedSession)
{
    // Without a delay the write could finish without giving the event loop a turn, and a gap after
    // it would go unnoticed.
    keychain->delay = std::chrono::milliseconds(10);
    // Starts empty, so a callback that did not run fails the final comparison just as a value of
    // false does.
    std::optional<bool> signedWhenOthersRan;
    keychain->written = [&] {
        // Queued now, so it runs at the first moment other main-thread work can.
        QTimer::singleShot(0, workspace.get(), [&] { signedWhenOthersRan = workspace->signedSession().has_value(); });
    };
    signIn(*workspace);
    // Gives the queued callback its turn in case the sign-in ended before the event loop reached
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(signedWhenOthersRan, true);
}

TEST_F(SignInTest, ADashboardLoginWithoutCookieSkipsTheProfileCheck)
{
    SignInRoutes::Account account;
    account.dashboardCookie.reset();
    // These routes are registered on the same server after the fixture's own and answer in their
    // place.
    SignInRoutes noCookie(server, account);
    signIn(*workspace);
    // Without a cookie there is no profile request, and the sign-in still succeeds.
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin}));
    ASSERT_TRUE(workspace->signedSession().has_value());
    EXPECT_FALSE(workspace->signedSession()->cookie.has_value());
    // The missing cookie is left out of the stored object altogether, not written as null.
    EXPECT_EQ(storedItem()->keys(), QStringList{QStringLiteral("account")});
}

TEST_F(SignInTest, AnyOtherProbeAnswerUsesTheHomeserverPasswordLogin)
{
    // Only a successful JSON answer whose authenticated member is the boolean false leads to the
    // dashboard's login. The text "false", null, a missing member, and the right body under status
    // 500 all fall back to the homeserver.
    const std::pair<const char*, Reply> answers[] = {
        {"the text false", Reply::json(200, R"({"authenticated":"false"})")},
        {"true", Reply::json(200, R"({"authenticated":true})")},
        {"no member", Reply::json(200, R"({})")},
        {"null", Reply::json(200, R"({"authenticated":null})")},
        {"an error status", Reply::json(500, R"({"authenticated":false})")},
        {"no JSON", Reply::text(200, "authenticated: false")},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        // A new workspace and an empty request log for each answer keep the expected calls
        // independent of the rounds before.
        const auto fresh = make();
        server.clearRequests();
        server.reply("GET", "/dashboard/api/auth/session/", answer);
        signIn(*fresh);
        EXPECT_EQ(calls(server), (QList<Call>{probe, matrixLogin, profile}));
        ASSERT_TRUE(fresh->signedSession().has_value());
        EXPECT_FALSE(fresh->signedSession()->cookie.has_value());
        EXPECT_FALSE(fresh->error().has_value());
    }
}

TEST_F(SignInTest, TwoAddressesUseTheHomeserverLoginWithoutProbe)
{
    FixtureServer matrix;
    FixtureServer controller;
    SignInRoutes::Account account;
    // The password has outer whitespace on purpose: it must arrive unchanged, while the user name
    // " \talice\n" is trimmed to alice.
    account.password = " pass word\n";
    SignInRoutes split(matrix, controller, account);
    signIn(*workspace, matrix.origin(), controller.origin(), QStringLiteral(" \talice\n"), QStringLiteral(" pass word\n"));

    // With two different addresses the homeserver sees just the login and the controller just the
    // profile check. Neither is probed for a dashboard.
    EXPECT_EQ(calls(matrix), QList<Call>{matrixLogin});
    EXPECT_EQ(calls(controller), QList<Call>{profile});
    const NBCore::JSONObject body = NBTest::jsonObject(matrix.requests().first().body.constData());
    EXPECT_EQ(body, NBTest::jsonObject(R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"alice"},
                                           "password":" pass word\n","initial_device_display_name":"Nembra Mac"})"));
    // There is no token yet at this point, so the login request must go out without an
    // Authorization header.
    EXPECT_FALSE(matrix.requests().first().header("Authorization").has_value());
    ASSERT_TRUE(workspace->signedSession().has_value());
    EXPECT_EQ(workspace->signedSession()->account.matrix().base(), matrix.origin());
    EXPECT_EQ(workspace->signedSession()->account.controller().base(), controller.origin());
    EXPECT_EQ(controller.requests().first().header("Authorization"), QByteArray("Bearer token-1"));
}

TEST_F(SignInTest, ASecondSignInWhileOneRunsIsIgnored)
{
    // The probe answers late, so the first sign-in is still waiting for it when the second one starts.
    Reply late = Reply::json(200, R"({"authenticated":false})");
    late.delay = std::chrono::milliseconds(200);
    server.reply("GET", "/dashboard/api/auth/session/", late);
    QCoro::Task<> first = workspace->login(server.origin(), server.origin(), QStringLiteral("alice"), QStringLiteral("secret"));
    EXPECT_TRUE(workspace->loading());

    QCoro::Task<> second = workspace->login(server.origin(), server.origin(), QStringLiteral("bob"), QStringLiteral("x"));
    // The second call is finished when it returns, without having suspended. The checks after it
    // show that it neither ends the first one's loading state nor reports an error.
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(workspace->loading());
    EXPECT_FALSE(workspace->error().has_value());

    NBTest::waitFor(std::move(first));
    EXPECT_FALSE(workspace->loading());
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile}));
    // The user is alice, so nothing of bob's attempt has reached the session.
    EXPECT_EQ(workspace->user(), QStringLiteral("@alice:nembra.test"));
}

TEST_F(SignInTest, FailuresBeforeASessionShowTheirMessageAndKeepTheWorkspaceSignedOut)
{
    struct Case {
        const char* name;
        QString matrix;
        QString password;
        const char* error;
    };
    // The homeserver case has to stay last. The 500 it sets for the probe remains in force, and a
    // dashboard case after it would be sent to the homeserver as well.
    const Case cases[] = {
        {"an invalid address", QStringLiteral("ftp://127.0.0.1"), QStringLiteral("secret"),
         "请输入完整的 http:// 或 https:// 服务地址，不要包含账号、密码或查询参数。"},
        {"a wrong password at the dashboard", server.origin(), QStringLiteral("wrong"), "账号或密码错误，请检查后重试。"},
        {"a wrong password at the homeserver", server.origin(), QStringLiteral("wrong"), "账号或密码错误，请检查后重试。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A probe without an answer leads to the homeserver's own login, which refuses with 403.
        if (std::string_view(c.name).ends_with("homeserver"))
            server.reply("GET", "/dashboard/api/auth/session/", Reply::json(500, "{}"));
        signIn(*workspace, c.matrix, server.origin(), QStringLiteral("alice"), c.password);
        EXPECT_FALSE(workspace->signedSession().has_value());
        // The dashboard and the homeserver refuse a wrong password in their own ways, but the user
        // sees the same text for both.
        EXPECT_EQ(workspace->error(), QString::fromUtf8(c.error));
        EXPECT_FALSE(workspace->loading());
        EXPECT_FALSE(keychain->item.has_value());
    }
    EXPECT_TRUE(routes.liveTokens().isEmpty());
}

TEST_F(SignInTest, ASilentDashboardProbeIsGivenUpSoonAndTheHomeserverLoginGoesOn)
{
    QCoro::Task<> signingIn = signInWithTheProbeHeld();
    // The login's own idle limit is 45 s; the probe's is far below the wait here.
    ASSERT_TRUE(NBTest::waitUntil([&] { return workspace->signedSession().has_value(); }));
    // The probe is still unanswered here, as the server has not been released. The sign-in took
    // the silence for an unusable dashboard and went on to the homeserver.
    EXPECT_EQ(calls(server), (QList<Call>{probe, matrixLogin, profile}));
    EXPECT_FALSE(workspace->error().has_value());
    // The late answer must find a finished sign-in and change nothing. Releasing it also lets the
    // held connection end.
    server.releaseHeld();
    NBTest::waitFor(std::move(signingIn));
}

TEST_F(SignInTest, ACancelledSignInStopsAtOnceAndASessionGrantedLaterIsEndedAgain)
{
    QCoro::Task<> signingIn = signInWithTheProbeHeld();
    // Waits until the probe has reached the server, so the cancellation hits a request in flight
    // and not one that was never sent.
    ASSERT_TRUE(NBTest::waitUntil([&] { return server.waiting("/dashboard/api/auth/session/") == 1; }));
    ASSERT_TRUE(workspace->loading());
    workspace->cancelLogin();
    // The interface is free again at once, although the coroutine is still running and has
    // clean-up to do once the server answers.
    EXPECT_FALSE(workspace->loading());

    server.releaseHeld();
    NBTest::waitFor(std::move(signingIn));
    // The servers granted a session (through the dashboard, or the homeserver once the probe gave up),
    // which is ended again.
    EXPECT_TRUE(calls(server).contains(dashboardLogin) || calls(server).contains(matrixLogin));
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_FALSE(workspace->loading());
    EXPECT_FALSE(keychain->item.has_value());
    // No token is left alive, so the session granted after the cancellation was logged out and not
    // just dropped.
    EXPECT_TRUE(routes.liveTokens().isEmpty());
}

// The keyring's unlock prompt holds the save while the user cancels, and perhaps signs in again: the
// cancelled session is taken out of the keychain and ended on the server, and a later sign-in's stays.
TEST_F(SignInTest, ASignInCancelledWhileTheKeychainHoldsItsSaveLeavesNothing)
{
    for (const bool signInAgain : {false, true}) {
        SCOPED_TRACE(signInAgain ? "signed in again" : "cancelled only");
        keychain->item.reset();
        keychain->holdWrites = true;
        QCoro::Task<> cancelled = workspace->login(server.origin(), server.origin(), QStringLiteral("alice"),
                                                   QStringLiteral("secret"), {});
        // A held write means that the server has already granted the session and the save is under
        // way, which is the latest point at which a cancellation can still come before the signed
        // session.
        ASSERT_TRUE(NBTest::waitUntil([&] { return keychain->heldWrites == 1; }));
        workspace->cancelLogin();
        std::optional<QCoro::Task<>> again;
        if (signInAgain) {
            again = workspace->login(server.origin(), server.origin(), QStringLiteral("alice"),
                                     QStringLiteral("secret"), {});
            // Two live tokens show that the second sign-in has been granted its own session while
            // the first one's save is still held.
            ASSERT_TRUE(NBTest::waitUntil([&] { return routes.liveTokens().size() == 2; }));
        }
        // Lets the held save go through. The cancelled sign-in now has to remove its own item
        // without touching one that the later sign-in stores.
        keychain->holdWrites = false;
        NBTest::waitFor(std::move(cancelled));
        if (again)
            NBTest::waitFor(std::move(*again));
        EXPECT_FALSE(workspace->error().has_value());
        if (!signInAgain) {
            EXPECT_FALSE(workspace->signedSession().has_value());
            EXPECT_FALSE(keychain->item.has_value());
            EXPECT_TRUE(routes.liveTokens().isEmpty());
            continue;
        }
        ASSERT_TRUE(workspace->signedSession().has_value());
        // The item belongs to the second sign-in. If the cancelled one cleared the keychain
        // regardless of whose item it held, the later session would be lost on the next start.
        EXPECT_EQ(storedItem(), workspace->signedSession()->toJSON());
        // Of the two tokens granted, the cancelled sign-in's has been ended and the later one's
        // remains.
        EXPECT_EQ(routes.liveTokens().size(), 1);
        NBTest::waitFor(workspace->logout());
    }
}

TEST_F(SignInTest, AFailingProfileCheckSignsTheNewSessionOutAgain)
{
    // The login itself succeeds and the controller then refuses the account, so a granted session
    // exists that nobody will use.
    server.reply("GET", "/api/v1/me", Reply::json(403, R"({"error":"not a member"})"));
    // Through the dashboard: its cookie and then its token are ended.
    signIn(*workspace);
    // The dashboard's session is ended first with its cookie, then the access token at the
    // homeserver. Leaving out either call would keep half of the sign-in alive.
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile, dashboardLogout, matrixLogout}));
    EXPECT_EQ(server.requests()[3].header("Cookie"), QByteArray("nb_dash_sess=dash-1"));
    EXPECT_EQ(workspace->error(), QStringLiteral("当前账号没有访问权限：not a member"));
    EXPECT_FALSE(workspace->signedSession().has_value());

    // Through the homeserver: the password login logs its own token out.
    server.clearRequests();
    // An authenticated member of true sends the sign-in to the homeserver. No dashboard cookie is
    // granted on that way, so one logout is enough.
    server.reply("GET", "/dashboard/api/auth/session/", Reply::json(200, R"({"authenticated":true})"));
    signIn(*workspace);
    EXPECT_EQ(calls(server), (QList<Call>{probe, matrixLogin, profile, matrixLogout}));
    EXPECT_EQ(workspace->error(), QStringLiteral("当前账号没有访问权限：not a member"));
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_TRUE(routes.liveTokens().isEmpty());
    EXPECT_FALSE(keychain->item.has_value());
}

TEST_F(SignInTest, AFailingVaultSaveSignsTheNewSessionOutAgain)
{
    // The status shows up in the message as (5). The calls below include the profile check, so the
    // save is tried after the account has been accepted.
    keychain->writeStatus = 5;
    signIn(*workspace);
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile, dashboardLogout, matrixLogout}));
    EXPECT_EQ(workspace->error(), QStringLiteral("无法访问系统钥匙串（5），请解锁设备后重试。"));
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_TRUE(routes.liveTokens().isEmpty());
}

TEST_F(SignInTest, ATemporaryWorkspaceNeverTouchesTheKeychain)
{
    // A workspace made with restore set to false must not read the keychain when it is built, nor
    // write at sign-in, nor clear it at sign-out.
    const auto temporary = make(false);
    signIn(*temporary);
    ASSERT_TRUE(temporary->signedSession().has_value());
    NBTest::waitFor(temporary->logout());
    EXPECT_FALSE(temporary->signedSession().has_value());
    EXPECT_EQ(keychain->calls, 1); // the restoring workspace of the fixture
    EXPECT_FALSE(keychain->item.has_value());
}

TEST_F(SignInTest, ALocalRootIsTrustedOnlyWhenTheUserConfirmsIt)
{
    const auto root = NBFixture::TestCertificate::localRoot();
    FixtureServer secure(FixtureServer::Options{.tls = NBFixture::TLSIdentity::servedBy(root)});
    SignInRoutes secureRoutes(secure, SignInRoutes::Account{});

    int asked = 0;
    std::optional<NBCore::LocalTrustPrompt> question;
    // Makes a question that counts its calls, records the prompt and gives a fixed answer. The
    // captures live in the lambda object, not in the coroutine's frame, so a co_await added before
    // their use would require that object to outlive the suspension.
    const auto answer = [&](bool trust) {
        return [&, trust](const NBCore::LocalTrustPrompt& prompt) -> QCoro::Task<bool> {
            ++asked;
            question = prompt;
            co_return trust;
        };
    };
    // The default question and a refusal both end quietly, with nothing pinned and nothing sent.
    signIn(*workspace, secure.origin(), secure.origin());
    signIn(*workspace, secure.origin(), secure.origin(), QStringLiteral("alice"), QStringLiteral("secret"), answer(false));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(question.has_value());
    // The user is asked about the root certificate's fingerprint, and the same value is pinned
    // after the confirmation.
    EXPECT_EQ(question->fingerprint, root.fingerprint());
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_FALSE(workspace->loading());
    EXPECT_TRUE(NBCore::LocalServerTrust::pins().isEmpty());
    // The refusal comes before any HTTP request, so neither the user name nor the password has
    // been sent to the server.
    EXPECT_EQ(secure.requestCount(), 0);

    signIn(*workspace, secure.origin(), secure.origin(), QStringLiteral("alice"), QStringLiteral("secret"), answer(true));
    EXPECT_EQ(asked, 2);
    // Pins are kept by origin: the confirmation holds for this server's address.
    EXPECT_EQ(NBCore::LocalServerTrust::pins().value(secure.origin()), root.fingerprint());
    EXPECT_TRUE(workspace->signedSession().has_value());
    EXPECT_EQ(calls(secure), (QList<Call>{probe, dashboardLogin, profile}));
}

// Puts something other than the starting value into every property that sign-out resets.
void fillEverything(Workspace& w)
{
    using P = WorkspaceProbe;
    const QString room = QStringLiteral("!room:x");
    // One row carries the id members of several kinds of resource, so it can stand in every list
    // below.
    const NBCore::JSONObject row = NBTest::jsonObject(R"({"roomID":"!m","leaderDMRoomID":"!l","room_id":"!r"})");
    P::setResourcesReady(w, true);
    P::setCheckingRoomAccess(w, true);
    P::setProfile(w, NBCore::Profile{QStringLiteral("Alice"), 1, std::nullopt});
    NBCore::MatrixState matrix;
    matrix.nextBatch = QStringLiteral("s1");
    // An inviter is kept both here in the Matrix state and in the workspace's own inviters, and
    // sign-out has to clear the two separately.
    matrix.inviters.insert(room, QStringLiteral("@bob:x"));
    w.setMatrix(matrix);
    RoomFeed feed;
    feed.lastActivity = 5;
    P::setFeeds(w, QHash<QString, RoomFeed>{{room, feed}});
    P::setGaps(w, QHash<QString, Workspace::HistoryGap>{{room, {QStringLiteral("a"), QStringLiteral("b")}}});
    P::setReceipts(w, QHash<QString, ReadPositions>{{room, {{ReaderKey{QStringLiteral("@b:x"), std::nullopt}, ReadPosition{QStringLiteral("$e"), 1}}}}});
    P::setMarkers(w, QHash<QString, QString>{{room, QStringLiteral("$e")}});
    w.setExpandedTools(QHash<QString, QSet<QString>>{{room, {QStringLiteral("t")}}});
    w.setReading(QHash<QString, QHash<QString, ReadingSpot>>{{room, {{QString(), ReadingSpot{QStringLiteral("$e"), 0.5}}}}});
    w.setInboxJump(InboxJump{room, QStringLiteral("$e")});
    P::setHumans(w, QList<NBCore::JSONObject>{row});
    P::setInviters(w, QHash<QString, QString>{{room, QStringLiteral("@bob:x")}});
    P::setInvitationPictures(w, QHash<QString, Portrait>{{room, Portrait{QStringLiteral("user"), QStringLiteral("bob"), std::nullopt, false}}});
    P::setManagers(w, QList<NBCore::JSONObject>{row});
    P::setWorkers(w, QList<NBCore::JSONObject>{row});
    P::setTeams(w, QList<NBCore::JSONObject>{row});
    P::setTasks(w, QList<NBCore::JSONObject>{row});
    P::setTaskIndexComplete(w, true);
    w.setTaskUpdates(RoomTaskUpdates{{{room, {QStringLiteral("task")}}}});
    P::setCacheLoaded(w, true);
    P::setArchiveLoaded(w, true);
    P::setArchived(w, QList<NBCore::JSONObject>{row});
    w.setTaskNotice(QStringLiteral("done"));
    w.setChangingTask(true);
    WorkSelection work;
    work.page = WorkPage::Files;
    work.task = QStringLiteral("t/1");
    w.setWork(work);
    WorkFile preview;
    preview.path = QStringLiteral("f.txt");
    w.setPreview(preview);
    P::setHistory(w, QList<Workspace::HistoryEntry>{{SectionID::Teams, room, QStringLiteral("q"), WorkSelection()}});
    P::setSection(w, SectionID::Work);
    P::setSelections(w, QHash<SectionID, QString>{{SectionID::Teams, room}});
    w.setDrafts(QHash<QString, Draft>{{room, Draft()}});
    P::setOtherDrafts(w, QHash<QString, QHash<QString, Draft>>{{room, {{QString(), Draft()}}}});
    P::setSending(w, QSet<QString>{room});
    P::setUploads(w, QHash<QString, std::shared_ptr<UploadProgress>>{{room, std::make_shared<UploadProgress>()}});
    const Execution run{QStringLiteral("r"), QStringLiteral("@a:x"), false, {}, QStringLiteral("m")};
    w.setQueues(QHash<QString, QList<QueuedDraft>>{{room, {QueuedDraft(Draft(), run)}}});
    P::setStopping(w, QHash<QString, QList<Workspace::StopRequest>>{{room, {{run, QStringLiteral("$stop")}}}});
    P::setHydrating(w, QSet<QString>{room});
    P::setHydrated(w, QSet<QString>{room});
    P::setRoomLoadErrors(w, QHash<QString, QString>{{room, QStringLiteral("failed")}});
    // Answer keys are made of the kind, the room and a request's id, as in approval/!room:x/1.
    P::setSubmitted(w, QHash<QString, Workspace::SubmittedAnswer>{{QStringLiteral("approval/") + room + QStringLiteral("/1"), {}}});
    P::setSubmitting(w, QSet<QString>{QStringLiteral("question/") + room + QStringLiteral("/1")});
    P::setAttempts(w, QHash<QString, Workspace::AnswerAttempt>{{QStringLiteral("approval/x/1"), {}}});
    w.setQuestionDrafts(QHash<QString, QuestionDraft>{{QStringLiteral("question/x/1"), QuestionDraft()}});
    P::setResourceError(w, QStringLiteral("部分"));
    P::setSyncError(w, QStringLiteral("重连中 · x"));
    w.setSearch(QStringLiteral("find"));
    // The cache takes ownership of the new array. The last argument is its cost, here the three
    // bytes of "png".
    w.messageImages().insert(QStringLiteral("img"), new QByteArray("png"), 3);
    // Kept by sign-out.
    P::setHistoryRequests(w, QHash<QString, QUuid>{{room, QUuid::createUuid()}});
    P::setClearingCache(w, true);
    P::setResourceRevision(w, 7);
}

// Every property that sign-out resets is at its starting value.
void expectSignedOut(const Workspace& w)
{
    EXPECT_FALSE(w.resourcesReady());
    EXPECT_FALSE(w.checkingRoomAccess());
    EXPECT_FALSE(w.signedSession().has_value());
    EXPECT_FALSE(w.profile().has_value());
    EXPECT_TRUE(w.matrix().rooms.isEmpty());
    EXPECT_TRUE(w.matrix().inviters.isEmpty());
    // The sync position belongs to one account. If it survived, the next account's first sync
    // would continue from a place that is not its own.
    EXPECT_FALSE(w.matrix().nextBatch.has_value());
    EXPECT_TRUE(w.feeds().isEmpty());
    EXPECT_TRUE(w.gaps().isEmpty());
    EXPECT_TRUE(w.receipts().isEmpty());
    EXPECT_TRUE(w.markers().isEmpty());
    EXPECT_TRUE(w.expandedTools().isEmpty());
    EXPECT_TRUE(w.reading().isEmpty());
    EXPECT_FALSE(w.inboxJump().has_value());
    EXPECT_TRUE(w.humans().isEmpty());
    EXPECT_TRUE(w.inviters().isEmpty());
    EXPECT_TRUE(w.invitationPictures().isEmpty());
    EXPECT_TRUE(w.knownPrivateRooms().isEmpty());
    EXPECT_TRUE(w.managers().isEmpty());
    EXPECT_TRUE(w.workers().isEmpty());
    EXPECT_TRUE(w.teams().isEmpty());
    EXPECT_TRUE(w.tasks().isEmpty());
    EXPECT_FALSE(w.taskIndexComplete());
    EXPECT_TRUE(w.taskUpdates().pending.isEmpty());
    EXPECT_FALSE(w.cacheLoaded());
    EXPECT_TRUE(w.cacheWrites().isEmpty());
    EXPECT_FALSE(w.archiveLoaded());
    EXPECT_TRUE(w.archived().isEmpty());
    EXPECT_FALSE(w.taskNotice().has_value());
    EXPECT_FALSE(w.changingTask());
    EXPECT_EQ(w.work().page, WorkPage::Tasks);
    EXPECT_FALSE(w.work().task.has_value());
    EXPECT_FALSE(w.preview().has_value());
    EXPECT_TRUE(w.history().isEmpty());
    // The section and the work page do not start out empty but at Assistant and Tasks.
    // fillEverything sets Work and Files, so a reset that was left out would show.
    EXPECT_EQ(w.section(), SectionID::Assistant);
    EXPECT_TRUE(w.selections().isEmpty());
    EXPECT_TRUE(w.drafts().isEmpty());
    EXPECT_TRUE(w.otherDrafts().isEmpty());
    EXPECT_TRUE(w.sending().isEmpty());
    EXPECT_TRUE(w.uploads().isEmpty());
    EXPECT_TRUE(w.queues().isEmpty());
    EXPECT_TRUE(w.stopping().isEmpty());
    EXPECT_TRUE(w.hydrating().isEmpty());
    EXPECT_TRUE(w.hydrated().isEmpty());
    EXPECT_TRUE(w.roomLoadErrors().isEmpty());
    EXPECT_TRUE(w.submitted().isEmpty());
    EXPECT_TRUE(w.submitting().isEmpty());
    EXPECT_TRUE(w.attempts().isEmpty());
    EXPECT_TRUE(w.questionDrafts().isEmpty());
    EXPECT_FALSE(w.resourceError().has_value());
    EXPECT_FALSE(w.syncError().has_value());
    EXPECT_EQ(w.search(), QString());
}

using SignOutTest = SignInTest;

TEST_F(SignOutTest, SignOutResetsTheWholeStateThenEndsTheSessionOnTheServers)
{
    signIn(*workspace);
    // A copy, because sign-out clears the workspace's session and the token is needed afterwards
    // to check the logout request.
    const LoginSession session = *workspace->signedSession();
    const QString cacheFolder = workspace->messageCache().accountDirectory(session.account.id());
    // The folder is made by hand, as no sync has written a cache yet. Otherwise its absence after
    // the sign-out would mean nothing.
    ASSERT_TRUE(QDir().mkpath(cacheFolder));
    fillEverything(*workspace);
    const QUuid epoch = workspace->cacheEpoch();
    const QUuid retry = workspace->syncRetry();
    workspace->setError(QStringLiteral("an older error"));
    server.clearRequests();

    NBTest::waitFor(workspace->logout());
    expectSignedOut(*workspace);
    EXPECT_FALSE(WorkspaceProbe::expiredLocation(*workspace).has_value());
    // The new epoch lets cache work begun before the sign-out be told from work that belongs to
    // the next session.
    EXPECT_NE(workspace->cacheEpoch(), epoch);
    EXPECT_EQ(workspace->syncRetry(), retry);
    // An ordinary sign-out neither sets nor clears the error, unlike an expired one, which
    // replaces it with its own message.
    EXPECT_EQ(workspace->error(), QStringLiteral("an older error"));
    EXPECT_EQ(workspace->historyRequests().size(), 1);
    EXPECT_TRUE(workspace->clearingCache());
    EXPECT_EQ(workspace->resourceRevision(), 7);
    EXPECT_EQ(workspace->messageImages().size(), 0);
    EXPECT_FALSE(QDir(cacheFolder).exists());
    EXPECT_FALSE(keychain->item.has_value());

    EXPECT_EQ(calls(server), (QList<Call>{dashboardLogout, matrixLogout}));
    EXPECT_EQ(server.requests()[0].header("Cookie"), QByteArray("nb_dash_sess=dash-1"));
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer " + session.account.accessToken().toUtf8());
    EXPECT_TRUE(routes.liveTokens().isEmpty());
}

TEST_F(SignOutTest, RenderedMessageTextsAreForgottenWithTheirAccount)
{
    const QHash<QString, QString> members{{QStringLiteral("@a:x"), QStringLiteral("甲")}};
    // Whether showing the message needed a new render.
    const auto rendered = [&] {
        const int before = ChatMemberText::renders();
        ChatMemberText::cached(QStringLiteral("$session-text"), QStringLiteral("@a 的 **结论**"), {}, std::nullopt, members, 0);
        return ChatMemberText::renders() > before;
    };
    signIn(*workspace);
    const LoginSession first = *workspace->signedSession();
    EXPECT_TRUE(rendered());
    EXPECT_FALSE(rendered());
    // Setting the session of the same account must keep the texts, or each update of a session
    // would render the visible messages anew.
    WorkspaceProbe::setSignedSession(*workspace, first);
    EXPECT_FALSE(rendered()) << "the same account again";

    const NBCore::ServerAddress address(server.origin());
    // This session has another user and token. The texts depend on the members' names an account
    // sees, so they must not be carried over to it.
    WorkspaceProbe::setSignedSession(
        *workspace, LoginSession{NBCore::AccountSession(address, address, QStringLiteral("t2"), QStringLiteral("@b:x")), std::nullopt});
    EXPECT_TRUE(rendered()) << "another account";
    EXPECT_FALSE(rendered());

    WorkspaceProbe::setSignedSession(*workspace, first);
    NBTest::waitFor(workspace->logout());
    EXPECT_TRUE(rendered()) << "signed out";
}

TEST_F(SignOutTest, AFailingVaultClearChangesNothingAndSendsNothing)
{
    signIn(*workspace);
    workspace->setSearch(QStringLiteral("kept"));
    server.clearRequests();
    // The vault is cleared before anything else. When that fails the sign-out stops there, since
    // the stored session would otherwise come back at the next start after the servers had ended
    // it.
    keychain->removeStatus = 5;
    NBTest::waitFor(workspace->logout(true));
    EXPECT_TRUE(workspace->signedSession().has_value());
    EXPECT_EQ(workspace->search(), QStringLiteral("kept"));
    EXPECT_EQ(workspace->error(), QStringLiteral("无法访问系统钥匙串（5），请解锁设备后重试。"));
    // The call was made as an expired sign-out, but no place is remembered because the sign-out
    // did not happen.
    EXPECT_FALSE(WorkspaceProbe::expiredLocation(*workspace).has_value());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(keychain->item.has_value());
}

TEST_F(SignOutTest, SigningOutTwiceOrWhenSignedOutDoesNothing)
{
    // Even an expired sign-out leaves no message when there is no session to lose.
    NBTest::waitFor(workspace->logout(true));
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_EQ(server.requestCount(), 0);

    // Two sign-outs waiting on a slow keychain: only the first resets and calls the servers.
    signIn(*workspace);
    server.clearRequests();
    // The delay keeps the first sign-out suspended at the keychain while the second one starts and
    // finds the session still present.
    keychain->delay = std::chrono::milliseconds(20);
    QCoro::Task<> first = workspace->logout();
    QCoro::Task<> second = workspace->logout(true);
    NBTest::waitFor(std::move(first));
    NBTest::waitFor(std::move(second));
    EXPECT_FALSE(workspace->signedSession().has_value());
    // The second call was an expired sign-out and would have set its message had it gone through.
    // It finds the session already gone and ends silently.
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_EQ(calls(server), (QList<Call>{dashboardLogout, matrixLogout}));
}

TEST_F(SignOutTest, AnExpiredSignOutKeepsThePlaceForTheSameAccountOnTheSameServers)
{
    signIn(*workspace);
    WorkspaceProbe::setSection(*workspace, SectionID::Teams);
    NBTest::waitFor(workspace->logout(true));
    EXPECT_EQ(workspace->error(), QStringLiteral("登录已失效，请重新登录。"));
    ASSERT_TRUE(WorkspaceProbe::expiredLocation(*workspace).has_value());
    // The place is put aside in the expired location; the visible section is reset all the same.
    EXPECT_EQ(workspace->section(), SectionID::Assistant);

    // The same user on the same servers keeps it; a new sign-in clears the error.
    signIn(*workspace);
    EXPECT_FALSE(workspace->error().has_value());
    // Signing in does not use up the place: it is still there for the same account.
    ASSERT_TRUE(WorkspaceProbe::expiredLocation(*workspace).has_value());
    EXPECT_TRUE(WorkspaceProbe::expiredLocation(*workspace)->matches(workspace->signedSession()->account));

    // The same user on another homeserver and controller drops it.
    NBTest::waitFor(workspace->logout(true));
    FixtureServer elsewhere;
    SignInRoutes elsewhereRoutes(elsewhere, SignInRoutes::Account{});
    signIn(*workspace, elsewhere.origin(), elsewhere.origin());
    ASSERT_TRUE(workspace->signedSession().has_value());
    EXPECT_FALSE(WorkspaceProbe::expiredLocation(*workspace).has_value());

    // Another user on the same servers drops it.
    NBTest::waitFor(workspace->logout(true));
    SignInRoutes::Account bob;
    bob.user = "bob";
    bob.userID = "@bob:nembra.test";
    // Bob's routes are registered on the server that answered for alice, so only the user differs
    // between the kept place and the new session.
    SignInRoutes bobRoutes(elsewhere, bob);
    signIn(*workspace, elsewhere.origin(), elsewhere.origin(), QStringLiteral("bob"));
    ASSERT_EQ(workspace->user(), QStringLiteral("@bob:nembra.test"));
    EXPECT_FALSE(WorkspaceProbe::expiredLocation(*workspace).has_value());

    // An ordinary sign-out forgets a kept place; a failed sign-in leaves one alone.
    NBTest::waitFor(workspace->logout(true));
    // The wrong password fails before there is a session to compare with, so the place kept for
    // bob must survive for his next attempt.
    signIn(*workspace, elsewhere.origin(), elsewhere.origin(), QStringLiteral("bob"), QStringLiteral("wrong"));
    EXPECT_TRUE(WorkspaceProbe::expiredLocation(*workspace).has_value());
    signIn(*workspace, elsewhere.origin(), elsewhere.origin(), QStringLiteral("bob"));
    // After the successful sign-in the place is still kept, so its absence now is the work of the
    // ordinary sign-out.
    NBTest::waitFor(workspace->logout());
    EXPECT_FALSE(WorkspaceProbe::expiredLocation(*workspace).has_value());
}

TEST(ExpiredLocationTest, MatchesOnlyTheSameUserOnBothSameAddresses)
{
    // This test has no fixture, so it does for itself what WorkspaceFixture would do: create the
    // application object and switch to Qt's test locations.
    NBTest::ensureCoreApplication();
    QStandardPaths::setTestModeEnabled(true);
    const auto address = [](const char* text) { return NBCore::ServerAddress(QString::fromLatin1(text)); };
    const NBCore::AccountSession expired(address("http://a:1"), address("http://b:1"), QStringLiteral("t"), QStringLiteral("@u:x"));
    Workspace workspace(false, nullptr, nullptr, SessionVault(std::make_shared<NBTest::MemoryKeychain>()));
    const ExpiredLocation location(workspace, expired);
    struct Case {
        const char* matrix;
        const char* controller;
        const char* user;
        bool matches;
    };
    for (const Case& c : {Case{"http://a:1", "http://b:1", "@u:x", true}, Case{"http://a:1/", "http://b:1", "@u:x", false},
                          Case{"http://a:1", "http://a:1", "@u:x", false}, Case{"http://c:1", "http://b:1", "@u:x", false},
                          Case{"http://a:1", "http://b:1", "@v:x", false}}) {
        // The token differs from the expired one in every case, including the one that matches. A
        // new sign-in gets a new token, so it must not count.
        const NBCore::AccountSession account(address(c.matrix), address(c.controller), QStringLiteral("other token"),
                                             QString::fromLatin1(c.user));
        EXPECT_EQ(location.matches(account), c.matches) << c.matrix << " " << c.controller << " " << c.user;
    }
}

using ReconnectTest = SignInTest;

// Returns the expected kind of error. An empty result means that the task succeeded or threw
// something else; in the latter case the test is marked as failed here, with the other error's
// text.
template <typename Error>
std::optional<Error> failureOf(QCoro::Task<>&& task)
{
    // Handlers are tried in order, so the one for Error has to stand before the general one.
    try {
        NBTest::waitFor(std::move(task));
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
}

TEST_F(ReconnectTest, MissingPreconditionsThrowWithoutARequest)
{
    // True only for an APIError of kind InvalidResponse. No error, or one of another kind, gives
    // false.
    const auto invalid = [&](const QUuid& account) {
        const std::optional<NBCore::APIError> error =
            failureOf<NBCore::APIError>(workspace->reconnectDashboard(account, QStringLiteral("secret")));
        return error && error->kind() == NBCore::APIError::Kind::InvalidResponse;
    };
    EXPECT_TRUE(invalid(QUuid::createUuid())) << "signed out";

    signIn(*workspace);
    const QUuid account = workspace->signedSession()->account.id();
    server.clearRequests();
    // The sign-in has checked the profile but left the workspace's own profile empty. The renewal
    // takes the user name from there and cannot start without it.
    EXPECT_TRUE(invalid(account)) << "no profile";
    WorkspaceProbe::setProfile(*workspace, NBCore::Profile{QStringLiteral("alice"), 1, std::nullopt});
    EXPECT_TRUE(invalid(QUuid::createUuid())) << "another account";

    FixtureServer matrix;
    SignInRoutes split(matrix, server, SignInRoutes::Account{});
    // The homeserver and the controller now have different origins, so there is no shared
    // dashboard whose session could be renewed.
    signIn(*workspace, matrix.origin(), server.origin());
    server.clearRequests();
    matrix.clearRequests();
    EXPECT_TRUE(invalid(workspace->signedSession()->account.id())) << "two addresses";
    // Counts are not negative, so a sum of zero means that neither server was asked.
    EXPECT_EQ(server.requestCount() + matrix.requestCount(), 0);
}

TEST_F(ReconnectTest, RenewsTheDashboardSessionAndEndsThePreviousOne)
{
    signIn(*workspace);
    const LoginSession previous = *workspace->signedSession();
    // The name is the one the renewal logs in with. It differs from the server's "Alice" in case,
    // which makes the refreshed profile visible below.
    WorkspaceProbe::setProfile(*workspace, NBCore::Profile{QStringLiteral("alice"), 0, std::nullopt});
    WorkspaceProbe::setCacheLoaded(*workspace, true);
    const QString cacheFolder = workspace->messageCache().accountDirectory(previous.account.id());
    ASSERT_TRUE(QDir().mkpath(cacheFolder));
    const QUuid epoch = workspace->cacheEpoch();
    server.clearRequests();

    NBTest::waitFor(workspace->reconnectDashboard(previous.account.id(), QStringLiteral("secret")));
    ASSERT_TRUE(workspace->signedSession().has_value());
    const LoginSession& renewed = *workspace->signedSession();
    // The renewed session is a new account session with an id of its own, although the user is the
    // same. Things filed under the old id have to go with it.
    EXPECT_NE(renewed.account.id(), previous.account.id());
    EXPECT_EQ(renewed.cookie, QStringLiteral("nb_dash_sess=dash-1"));
    EXPECT_EQ(workspace->profile()->name, QStringLiteral("Alice"));
    // The cache was filed under the previous id. It counts as not loaded, gets a new epoch and its
    // folder is removed.
    EXPECT_FALSE(workspace->cacheLoaded());
    EXPECT_NE(workspace->cacheEpoch(), epoch);
    EXPECT_FALSE(QDir(cacheFolder).exists());
    EXPECT_EQ(storedItem(), renewed.toJSON());
    // The new session is granted and checked before the previous one is ended, so a failure up to
    // the profile check leaves the user signed in as before.
    EXPECT_EQ(calls(server), (QList<Call>{dashboardLogin, profile, dashboardLogout, matrixLogout}));
    EXPECT_EQ(NBTest::jsonObject(server.requests()[0].body.constData()),
              NBTest::jsonObject(R"({"username":"alice","password":"secret"})"));
    EXPECT_EQ(server.requests()[3].header("Authorization"), "Bearer " + previous.account.accessToken().toUtf8());
    // The previous token is gone and the renewed one lives, so the logout did not hit the session
    // just obtained.
    EXPECT_EQ(routes.liveTokens(), QSet<QByteArray>{renewed.account.accessToken().toUtf8()});
}

TEST_F(ReconnectTest, APasswordOfAnotherUserThrowsAndEndsThatSession)
{
    signIn(*workspace);
    const LoginSession previous = *workspace->signedSession();
    WorkspaceProbe::setProfile(*workspace, NBCore::Profile{QStringLiteral("alice"), 0, std::nullopt});
    // The login succeeds, but for bob. The renewal has to compare the returned user with the
    // signed-in one, since the status alone does not show the difference.
    server.reply("POST", "/dashboard/api/auth/login/",
                 Reply::json(200, R"({"matrix":{"accessToken":"bob-token","userId":"@bob:nembra.test"}})")
                     .withHeader("Set-Cookie", "nb_dash_sess=bob; Path=/"));
    server.clearRequests();

    const std::optional<NBCore::APIError> error =
        failureOf<NBCore::APIError>(workspace->reconnectDashboard(previous.account.id(), QStringLiteral("bobs")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), NBCore::APIError::Kind::InvalidResponse);
    // The other user is noticed before the profile is requested. The session granted to him is
    // ended with its own cookie and token.
    EXPECT_EQ(calls(server), (QList<Call>{dashboardLogin, dashboardLogout, matrixLogout}));
    // Only the name and value of the cookie are sent back; the Path attribute of the Set-Cookie
    // header is not part of it.
    EXPECT_EQ(server.requests()[1].header("Cookie"), QByteArray("nb_dash_sess=bob"));
    EXPECT_EQ(server.requests()[2].header("Authorization"), QByteArray("Bearer bob-token"));
    // Alice's session stays as it was, in the workspace and in the keychain.
    EXPECT_EQ(workspace->signedSession()->account.id(), previous.account.id());
    EXPECT_EQ(storedItem(), previous.toJSON());

    // A wrong password arrives as the dashboard's 401, before any other request.
    server.reply("POST", "/dashboard/api/auth/login/", Reply::json(401, R"({"error":"no"})"));
    server.clearRequests();
    const std::optional<NBCore::APIError> refused =
        failureOf<NBCore::APIError>(workspace->reconnectDashboard(previous.account.id(), QStringLiteral("wrong")));
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->isUnauthorized());
    // A refused login has granted nothing, so there is no session to end and no logout follows.
    EXPECT_EQ(calls(server), QList<Call>{dashboardLogin});
}

TEST_F(ReconnectTest, ASignOutDuringTheRenewalWins)
{
    signIn(*workspace);
    const LoginSession previous = *workspace->signedSession();
    WorkspaceProbe::setProfile(*workspace, NBCore::Profile{QStringLiteral("alice"), 0, std::nullopt});
    // The profile answers late; the sign-out resets the workspace the moment it starts (the keychain
    // here answers at once), well before that.
    Reply late = Reply::json(200, R"({"name":"Alice","permissionLevel":0})");
    late.delay = std::chrono::milliseconds(300);
    server.reply("GET", "/api/v1/me", late);
    server.clearRequests();

    QCoro::Task<> renewal = workspace->reconnectDashboard(previous.account.id(), QStringLiteral("secret"));
    // The event loop runs while waiting: the renewal sends its profile request from it.
    QElapsedTimer waited;
    waited.start();
    // Two requests mean that the login is done and the profile request is under way. The limit of
    // ten seconds keeps a renewal that hangs from blocking the run; the comparison below then
    // fails.
    while (server.requestCount() < 2 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(calls(server), (QList<Call>{dashboardLogin, profile}));
    NBTest::waitFor(workspace->logout());
    // The renewal finds its session gone and ends as cancelled. It must not store the new session,
    // which would sign the user in again after the sign-out.
    const std::optional<NBCore::NetworkError> cancelled = failureOf<NBCore::NetworkError>(std::move(renewal));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->kind(), NBCore::NetworkError::Kind::Cancelled);
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_FALSE(keychain->item.has_value());
    // Both tokens are ended: the previous one by the sign-out and the one granted meanwhile by the
    // abandoned renewal.
    EXPECT_TRUE(routes.liveTokens().isEmpty());
}

} // namespace
