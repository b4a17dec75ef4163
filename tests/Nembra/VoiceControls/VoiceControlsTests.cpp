/*
 * Checks the stored voice choices and the settings panel built on them, against a fixture server
 * that answers the speech probe and the login. Opening the panel sends a probe, its answer becomes
 * the access value, and hint, cloud switch and sign-in form follow from that. VoiceChoices keeps
 * cloud and language in QSettings per controller and user, so the tests can read there what an
 * answer left behind. Most tests sign in first, since that is what creates the panel, and close it
 * before opening it again.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"
#include "Nembra/Voice/VoiceInput.h"
#include "Nembra/VoiceControls/VoiceChoices.h"
#include "Nembra/VoiceControls/VoiceSettings.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"
#include "tests/Support/FakeAudioInput.h"
#include "tests/Support/FakeClock.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Nembra;
using namespace std::chrono_literals;
using NBFixture::Reply;

namespace {

const QByteArray speechPath = "/dashboard/api/nembra/speech/";

using NBTest::waitUntil;

// Without a Matrix address the controller serves as both, which is the case where signing in from
// the panel is offered. The session takes the Matrix address first, the reverse of this function's
// order.
NBCore::AccountSession account(const QString& controller, const QString& user, const QString& matrix = QString())
{
    return NBCore::AccountSession(NBCore::ServerAddress(matrix.isEmpty() ? controller : matrix), NBCore::ServerAddress(controller),
                                  QStringLiteral("tok"), user);
}

// Points QSettings at a temporary directory, so the tests neither read nor change the user's own
// settings. It has to live as long as the settings are used, because the directory is removed with
// it.
class Preferences {
public:
    Preferences()
    {
        NBTest::ensureCoreApplication();
        // Both names are needed by the QSettings objects made without arguments, here and in the
        // tests.
        QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("VoiceControls"));
        // Set before the first QSettings object is made, since setPath() does not affect objects
        // that exist already.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings().clear();
    }

private:
    QTemporaryDir m_dir;
};

// Voice settings over a temporary workspace signed in to the fixture, with a profile of `level`.
class SettingsTest : public ::testing::Test {
protected:
    // The order of these members matters. The preferences come first, so the settings are
    // redirected before the workspace is built; the server precedes the routes that refer to it;
    // and the panel comes last, so it goes away before the workspace and voice it was given.
    Preferences preferences;
    NBFixture::FixtureServer server;
    NBFixture::SignInRoutes routes{server, NBFixture::SignInRoutes::Account{}};
    Workspace workspace{false, nullptr, nullptr, SessionVault(std::make_shared<NBTest::MemoryKeychain>())};
    VoiceInput voice{std::make_shared<NBTest::FakeAudioInput>(), std::make_shared<NBTest::FakeClock>()};
    std::unique_ptr<VoiceSettings> settings;

    // Puts the session and profile into the workspace directly, with no login request, and only
    // then builds the panel over them. Until this has run, `settings` is null.
    void signIn(int level, const QString& matrix = QString())
    {
        WorkspaceProbe::setSignedSession(workspace, LoginSession{account(server.origin(), QStringLiteral("@alice:nembra.test"), matrix), std::nullopt});
        WorkspaceProbe::setProfile(workspace, NBCore::Profile{QStringLiteral("alice"), level, std::nullopt});
        settings = std::make_unique<VoiceSettings>(workspace, voice);
    }
    qsizetype probes() const
    {
        // Held in a local list, so that both iterators belong to the same copy. Requests are
        // matched by path alone, whatever their method.
        const QList<NBFixture::RecordedRequest> requests = server.requests();
        return std::count_if(requests.cbegin(), requests.cend(), [](const auto& r) { return r.path == speechPath; });
    }
    // Opens the panel with the given reply and returns once access is known. The panel is left
    // open, so a test that wants a fresh probe has to call setShowing(false) first.
    void answered(const char* body)
    {
        server.reply("GET", speechPath, Reply::json(200, body));
        settings->openSettings();
        ASSERT_TRUE(waitUntil([&] { return settings->access().has_value(); }));
    }
};

} // namespace

TEST(VoiceChoices, KeysPerControllerAndUser)
{
    Preferences preferences;
    struct Row {
        QString controller, user, prefix;
    };
    // The slashes of the address are percent-encoded because QSettings would read them as group
    // separators, while colons stay as they are. A path and its final slash are part of the key:
    // "/base/" becomes "%2Fbase%2F".
    const std::vector<Row> table{
        {"http://127.0.0.1:18080", "@alice:hs", "speech.http:%2F%2F127.0.0.1:18080.@alice:hs"},
        {"https://team.example/base/", "@alice:hs", "speech.https:%2F%2Fteam.example%2Fbase%2F.@alice:hs"},
        {"http://127.0.0.1:18080", "@bob:hs", "speech.http:%2F%2F127.0.0.1:18080.@bob:hs"},
    };
    for (const Row& row : table) {
        const NBCore::AccountSession session = account(row.controller, row.user);
        EXPECT_EQ(VoiceChoices::prefix(session), row.prefix);
        const VoiceChoices choices(session);
        EXPECT_EQ(choices.cloudKey(), row.prefix + ".dashscope");
        EXPECT_EQ(choices.languageKey(), row.prefix + ".language");
    }
    // Rows 0 and 2 share a controller and differ in the user, so what is set for one must not show
    // up for the other.
    const VoiceChoices alice(account(table[0].controller, table[0].user)), bob(account(table[2].controller, table[2].user));
    // With nothing stored, the cloud is off and the language is Chinese.
    EXPECT_FALSE(alice.cloud());
    EXPECT_EQ(alice.language(), SpeechLanguage::Zh);
    alice.setCloud(true);
    alice.setLanguage(SpeechLanguage::Auto);
    EXPECT_TRUE(alice.cloud());
    EXPECT_EQ(alice.language(), SpeechLanguage::Auto);
    // One flat key each: no group was made of the URL's slashes.
    EXPECT_TRUE(QSettings().contains(alice.cloudKey()));
    EXPECT_TRUE(QSettings().childGroups().isEmpty());
    EXPECT_FALSE(bob.cloud());
    EXPECT_EQ(bob.language(), SpeechLanguage::Zh);
    // A stored value that is not known reads as Chinese. "ZH" and "Auto" are there because case
    // counts: the panel's own name for the automatic choice is "auto".
    for (const char* stored : {"fr", "", "ZH", "Auto"}) {
        QSettings().setValue(bob.languageKey(), QString::fromUtf8(stored));
        EXPECT_EQ(bob.language(), SpeechLanguage::Zh) << stored;
    }
}

TEST_F(SettingsTest, ButtonTextsFollowTheChoice)
{
    signIn(1);
    answered(R"({"dashscopeAvailable":true})");
    struct Row {
        bool cloud;
        const char* tip;
        const char* value;
        qsizetype languages;
    };
    // Device, cloud, then device again, so the way back is checked as well. The cloud offers one
    // language more than the device, three against two.
    for (const Row& row : {Row{false, "开始本地录音，音频不上传", "本地", 2}, Row{true, "开始录音，结束后上传至百炼并按量计费", "百炼", 3},
                           Row{false, "开始本地录音，音频不上传", "本地", 2}}) {
        settings->chooseCloud(row.cloud);
        EXPECT_EQ(settings->microphoneTip(), QString::fromUtf8(row.tip));
        EXPECT_EQ(settings->accessibleValue(), QString::fromUtf8(row.value));
        EXPECT_EQ(settings->languages().size(), row.languages);
    }
    EXPECT_EQ(settings->hint(), QStringLiteral("在这台电脑上识别，音频不上传。"));
    settings->chooseCloud(true);
    EXPECT_EQ(settings->hint(), QStringLiteral("录音结束后上传至百炼，按量计费。"));
    // `Auto` goes with the cloud: choosing the device turns it into Chinese, English stays.
    settings->chooseLanguage(QStringLiteral("auto"));
    settings->chooseCloud(false);
    EXPECT_EQ(settings->language(), SpeechLanguage::Zh);
    // With the device chosen, asking for `auto` is turned down and the language stays Chinese.
    settings->chooseLanguage(QStringLiteral("auto"));
    EXPECT_EQ(settings->language(), SpeechLanguage::Zh);
    settings->chooseLanguage(QStringLiteral("en"));
    EXPECT_EQ(settings->languageIndex(), 1);
    // There and back once more: English exists on both sides, so the switch must leave it alone.
    settings->chooseCloud(true);
    settings->chooseCloud(false);
    EXPECT_EQ(settings->language(), SpeechLanguage::En);
}

TEST_F(SettingsTest, EveryOpeningProbesAgain)
{
    signIn(1);
    answered(R"({"dashscopeAvailable":true})");
    EXPECT_EQ(settings->access(), DashboardSpeech::Access::Available);
    settings->setShowing(false);
    // The delay leaves time to see the panel between opening and answer. An immediate reply could
    // arrive before the checks below.
    Reply slow = Reply::json(200, R"({"dashscopeAvailable":true})");
    slow.delay = 300ms;
    server.reply("GET", speechPath, slow);
    settings->openSettings();
    // The earlier answer is dropped on opening, so the cloud cannot be switched on by a result
    // from the last time.
    EXPECT_FALSE(settings->access());
    EXPECT_EQ(settings->hint(), QStringLiteral("正在检查百炼配置…"));
    EXPECT_FALSE(settings->cloudEnabled());
    ASSERT_TRUE(waitUntil([&] { return settings->cloudEnabled(); }));
    // One probe from the first opening and one from this.
    EXPECT_EQ(probes(), 2);

    // A new permission level while open probes again, and its answer counts.
    server.reply("GET", speechPath, Reply::json(200, R"({"dashscopeAvailable":true})"));
    WorkspaceProbe::setProfile(workspace, NBCore::Profile{QStringLiteral("alice"), 3, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return settings->access() == DashboardSpeech::Access::Denied; }));
    EXPECT_EQ(probes(), 2); // level 3 is refused without asking
    // Back from level 3 to level 2, which is a change again and may ask, so the count goes from 2
    // to 3.
    WorkspaceProbe::setProfile(workspace, NBCore::Profile{QStringLiteral("alice"), 2, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return settings->access() == DashboardSpeech::Access::Available; }));
    EXPECT_EQ(probes(), 3);
    // The same level again asks nothing.
    WorkspaceProbe::setProfile(workspace, NBCore::Profile{QStringLiteral("bob"), 2, std::nullopt});
    // The condition is never true, so this waits out the 100 ms and gives an unwanted probe time
    // to arrive before the count is read.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(probes(), 3);
}

// Only a definite no, unconfigured or denied, switches the cloud off, and the language then falls
// from `Auto` to Chinese. An expired login or a failing server may pass, so the choices are kept
// for when it does.
TEST_F(SettingsTest, AnswersThatTurnTheCloudOff)
{
    signIn(1);
    struct Row {
        const char* name;
        Reply reply;
        DashboardSpeech::Access access;
        bool cloudAfter;
        SpeechLanguage languageAfter;
    };
    const std::vector<Row> table{
        {"unconfigured", Reply::json(200, R"({"dashscopeAvailable":false})"), DashboardSpeech::Access::Unconfigured, false, SpeechLanguage::Zh},
        {"denied", Reply::json(403, "{}"), DashboardSpeech::Access::Denied, false, SpeechLanguage::Zh},
        {"sign in", Reply::json(401, "{}"), DashboardSpeech::Access::SignIn, true, SpeechLanguage::Auto},
        {"unavailable", Reply::json(502, "{}"), DashboardSpeech::Access::Unavailable, true, SpeechLanguage::Auto},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Each row starts from an open panel with the cloud and `auto` chosen, because the row
        // before may have switched both off.
        answered(R"({"dashscopeAvailable":true})");
        settings->chooseCloud(true);
        settings->chooseLanguage(QStringLiteral("auto"));
        settings->setShowing(false);
        server.reply("GET", speechPath, row.reply);
        settings->openSettings();
        ASSERT_TRUE(waitUntil([&] { return settings->access().has_value(); }));
        EXPECT_EQ(settings->access(), row.access);
        EXPECT_EQ(settings->hint(), DashboardSpeech::hint(row.access));
        // A new VoiceChoices reads from the settings, so this checks what was stored and not what
        // the panel holds in memory.
        const VoiceChoices stored(*workspace.session());
        EXPECT_EQ(stored.cloud(), row.cloudAfter);
        EXPECT_EQ(stored.language(), row.languageAfter);
        settings->setShowing(false);
    }
}

TEST_F(SettingsTest, ClosingBeforeTheAnswerKeepsTheChoices)
{
    signIn(1);
    answered(R"({"dashscopeAvailable":true})");
    settings->chooseCloud(true);
    settings->setShowing(false);
    Reply late = Reply::json(200, R"({"dashscopeAvailable":false})");
    // Held back until released. The reply says "not configured", which would switch the cloud off
    // if it were still taken in.
    late.held = true;
    server.reply("GET", speechPath, late);
    settings->openSettings();
    // The probe must have reached the server before the panel closes, or there would be no request
    // to abort.
    ASSERT_TRUE(waitUntil([&] { return server.waiting(speechPath) == 1; }));
    settings->setShowing(false);
    // The probe is aborted, not left to answer.
    ASSERT_TRUE(waitUntil([&] { return server.abandoned().size() == 1; }));
    EXPECT_EQ(server.abandoned().last().path, speechPath);
    // Released only after the abort was seen; access must stay unset and the stored choice must
    // stay on.
    server.releaseHeld();
    EXPECT_FALSE(settings->access());
    EXPECT_TRUE(VoiceChoices(*workspace.session()).cloud());
}

TEST_F(SettingsTest, SignInNeedsOneAddress)
{
    // The Matrix address differs from the controller here. A refused probe then leads to the
    // "address" mode, and no form is offered.
    signIn(1, QStringLiteral("http://127.0.0.1:9"));
    server.reply("GET", speechPath, Reply::json(401, "{}"));
    settings->openSettings();
    ASSERT_TRUE(waitUntil([&] { return settings->access().has_value(); }));
    EXPECT_EQ(settings->signInMode(), QStringLiteral("address"));
    EXPECT_FALSE(settings->signIn());
}

// The form appears after a 401 to the probe when both addresses are the same. Its user and
// controller come from the signed-in session.
TEST_F(SettingsTest, SignInForm)
{
    signIn(1);
    server.reply("GET", speechPath, Reply::json(401, "{}"));
    settings->openSettings();
    ASSERT_TRUE(waitUntil([&] { return settings->access().has_value(); }));
    ASSERT_EQ(settings->signInMode(), QStringLiteral("form"));
    SpeechSignIn* form = settings->signIn();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->user(), QStringLiteral("@alice:nembra.test"));
    EXPECT_EQ(form->controller(), server.origin());
    EXPECT_EQ(form->button(), QStringLiteral("登录"));

    struct Row {
        const char* name;
        Reply reply;
        const char* problem;
    };
    // Only a 401 blames the password. A reply of 200 without the expected session counts as a
    // failure like the 500 does, and shows the same text.
    const std::vector<Row> table{
        {"wrong password", Reply::json(401, R"({"error":"bad"})"), "登录失败，请检查密码。"},
        {"server failure", Reply::json(500, "{}"), "未能恢复 Dashboard 登录，请检查工作区连接。"},
        {"no session in the reply", Reply::json(200, R"({"matrix":{}})"), "未能恢复 Dashboard 登录，请检查工作区连接。"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // A copy, as the row is const. Holding the reply keeps the form busy long enough to look
        // at it and to press again.
        Reply held = row.reply;
        held.held = true;
        server.reply("POST", "/dashboard/api/auth/login/", held);
        // Starts the count anew for each row, so that the single request expected at the end shows
        // that the second submit sent nothing.
        server.clearRequests();
        form->submit(QStringLiteral("secret"));
        // Busy before the request leaves, and a second press does nothing.
        EXPECT_TRUE(form->busy());
        EXPECT_EQ(form->button(), QStringLiteral("登录中…"));
        // From the second row on, this also shows that submitting clears the problem left by the
        // row before.
        EXPECT_TRUE(form->problem().isEmpty());
        form->submit(QStringLiteral("again"));
        ASSERT_TRUE(waitUntil([&] { return server.waiting("/dashboard/api/auth/login/") == 1; }));
        server.releaseHeld();
        // Once the answer is in, the form must be usable again, with its first button text and the
        // problem that belongs to this reply.
        ASSERT_TRUE(waitUntil([&] { return !form->busy(); }));
        EXPECT_EQ(form->problem(), QString::fromUtf8(row.problem));
        EXPECT_EQ(form->button(), QStringLiteral("登录"));
        EXPECT_EQ(server.requestCount(), 1);
    }
}
