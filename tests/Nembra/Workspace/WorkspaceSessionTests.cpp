#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"
#include "FixtureDeployment/TestCertificates.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/JSON/Decoding.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::FixtureServer;
using NBFixture::Reply;
using NBFixture::SignInRoutes;

namespace {

using Call = std::pair<QByteArray, QByteArray>;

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

class SignInTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    SignInTest()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("Workspace"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
    }

    void signIn(Workspace& w, const QString& matrix, const QString& controller, const QString& user = QStringLiteral("alice"),
                const QString& password = QStringLiteral("secret"), Workspace::TrustQuestion confirm = {})
    {
        NBTest::waitFor(w.login(matrix, controller, user, password, std::move(confirm)));
    }
    void signIn(Workspace& w) { signIn(w, server.origin(), server.origin()); }

    std::optional<NBCore::JSONObject> storedItem() const
    {
        if (!keychain->item)
            return std::nullopt;
        return NBTest::jsonObject(keychain->item->constData());
    }

    QTemporaryDir preferences;
    FixtureServer server;
    SignInRoutes routes{server, SignInRoutes::Account{}};
    std::unique_ptr<Workspace> workspace = make();
};

TEST_F(SignInTest, ASignedOutDashboardSignsInThroughTheDashboardAndChecksItsToken)
{
    signIn(*workspace);
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile}));
    ASSERT_TRUE(workspace->signedSession().has_value());
    const LoginSession& session = *workspace->signedSession();
    EXPECT_EQ(session.cookie, QStringLiteral("nb_dash_sess=dash-1"));
    EXPECT_EQ(session.account.userID(), QStringLiteral("@alice:nembra.test"));
    EXPECT_EQ(session.account.matrix().base(), server.origin());
    EXPECT_EQ(session.account.controller().base(), server.origin());
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(storedItem(), session.toJSON());
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_FALSE(workspace->loading());
}

TEST_F(SignInTest, ADashboardLoginWithoutCookieSkipsTheProfileCheck)
{
    SignInRoutes::Account account;
    account.dashboardCookie.reset();
    SignInRoutes noCookie(server, account);
    signIn(*workspace);
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin}));
    ASSERT_TRUE(workspace->signedSession().has_value());
    EXPECT_FALSE(workspace->signedSession()->cookie.has_value());
    EXPECT_EQ(storedItem()->keys(), QStringList{QStringLiteral("account")});
}

TEST_F(SignInTest, AnyOtherProbeAnswerUsesTheHomeserverPasswordLogin)
{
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
    account.password = " pass word\n";
    SignInRoutes split(matrix, controller, account);
    signIn(*workspace, matrix.origin(), controller.origin(), QStringLiteral(" \talice\n"), QStringLiteral(" pass word\n"));

    EXPECT_EQ(calls(matrix), QList<Call>{matrixLogin});
    EXPECT_EQ(calls(controller), QList<Call>{profile});
    const NBCore::JSONObject body = NBTest::jsonObject(matrix.requests().first().body.constData());
    EXPECT_EQ(body, NBTest::jsonObject(R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"alice"},
                                           "password":" pass word\n","initial_device_display_name":"Nembra Mac"})"));
    EXPECT_FALSE(matrix.requests().first().header("Authorization").has_value());
    ASSERT_TRUE(workspace->signedSession().has_value());
    EXPECT_EQ(workspace->signedSession()->account.matrix().base(), matrix.origin());
    EXPECT_EQ(workspace->signedSession()->account.controller().base(), controller.origin());
    EXPECT_EQ(controller.requests().first().header("Authorization"), QByteArray("Bearer token-1"));
}

TEST_F(SignInTest, ASecondSignInWhileOneRunsIsIgnored)
{
    Reply held = Reply::json(200, R"({"authenticated":false})");
    held.held = true;
    server.reply("GET", "/dashboard/api/auth/session/", held);
    QCoro::Task<> first = workspace->login(server.origin(), server.origin(), QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_TRUE(workspace->loading());

    QCoro::Task<> second = workspace->login(server.origin(), server.origin(), QStringLiteral("bob"), QStringLiteral("x"));
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(workspace->loading());
    EXPECT_FALSE(workspace->error().has_value());

    server.releaseHeld();
    NBTest::waitFor(std::move(first));
    EXPECT_FALSE(workspace->loading());
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile}));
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
    const Case cases[] = {
        {"an invalid address", QStringLiteral("ftp://127.0.0.1"), QStringLiteral("secret"),
         "请输入完整的 http:// 或 https:// 服务地址，不要包含账号、密码或查询参数。"},
        {"a wrong password", server.origin(), QStringLiteral("wrong"), "登录已失效，请退出后重新登录。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(*workspace, c.matrix, server.origin(), QStringLiteral("alice"), c.password);
        EXPECT_FALSE(workspace->signedSession().has_value());
        EXPECT_EQ(workspace->error(), QString::fromUtf8(c.error));
        EXPECT_FALSE(workspace->loading());
        EXPECT_FALSE(keychain->item.has_value());
    }
    EXPECT_TRUE(routes.liveTokens().isEmpty());
}

TEST_F(SignInTest, AFailingProfileCheckSignsTheNewSessionOutAgain)
{
    server.reply("GET", "/api/v1/me", Reply::json(403, R"({"error":"not a member"})"));
    // Through the dashboard: its cookie and then its token are ended.
    signIn(*workspace);
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile, dashboardLogout, matrixLogout}));
    EXPECT_EQ(server.requests()[3].header("Cookie"), QByteArray("nb_dash_sess=dash-1"));
    EXPECT_EQ(workspace->error(), QStringLiteral("当前账号没有访问权限：not a member"));
    EXPECT_FALSE(workspace->signedSession().has_value());

    // Through the homeserver: the password login logs its own token out.
    server.clearRequests();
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
    keychain->writeStatus = 5;
    signIn(*workspace);
    EXPECT_EQ(calls(server), (QList<Call>{probe, dashboardLogin, profile, dashboardLogout, matrixLogout}));
    EXPECT_EQ(workspace->error(), QStringLiteral("无法访问系统钥匙串（5），请解锁设备后重试。"));
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_TRUE(routes.liveTokens().isEmpty());
}

TEST_F(SignInTest, ATemporaryWorkspaceNeverTouchesTheKeychain)
{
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
    NBFixture::TestCertificate::Options rootOptions;
    rootOptions.commonName = QStringLiteral("Nembra Local Root CA");
    rootOptions.certificateAuthority = true;
    const auto root = NBFixture::TestCertificate::selfSigned(rootOptions);
    NBFixture::TestCertificate::Options leafOptions;
    leafOptions.commonName = QStringLiteral("deployment");
    leafOptions.ipAddresses = {"127.0.0.1"};
    FixtureServer secure(FixtureServer::Options{.tls = NBFixture::TLSIdentity::of(root.issue(leafOptions), {root})});
    SignInRoutes secureRoutes(secure, SignInRoutes::Account{});

    int asked = 0;
    std::optional<NBCore::LocalTrustPrompt> question;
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
    EXPECT_EQ(question->fingerprint, root.fingerprint());
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_FALSE(workspace->loading());
    EXPECT_TRUE(NBCore::LocalServerTrust::pins().isEmpty());
    EXPECT_EQ(secure.requestCount(), 0);

    signIn(*workspace, secure.origin(), secure.origin(), QStringLiteral("alice"), QStringLiteral("secret"), answer(true));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(NBCore::LocalServerTrust::pins().value(secure.origin()), root.fingerprint());
    EXPECT_TRUE(workspace->signedSession().has_value());
    EXPECT_EQ(calls(secure), (QList<Call>{probe, dashboardLogin, profile}));
}

} // namespace
