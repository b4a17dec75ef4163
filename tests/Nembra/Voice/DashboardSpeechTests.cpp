/*
 * Runs DashboardSpeech against a local fixture server and checks its two requests: the GET probe
 * that decides access and the POST that uploads a recording for transcription. Each test first
 * registers replies, then waits for the asynchronous result, then reads the recorded requests to
 * see what was really sent. Errors are checked by the text that failure() makes of them, the last
 * test doing so without any server.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/Dashboard/DashboardSpeech.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/NetworkError.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using namespace std::chrono_literals;
using Access = DashboardSpeech::Access;
using NBFixture::Reply;

namespace {

const QByteArray speechPath = "/dashboard/api/nembra/speech/";

// Without a cookie the session is left with its token. The path is appended to the origin to
// imitate a server that lives below a base path.
LoginSession login(const NBFixture::FixtureServer& server, std::optional<QString> cookie = std::nullopt,
                   const QString& path = QString())
{
    const NBCore::ServerAddress address(server.origin() + path);
    return {NBCore::AccountSession(address, address, QStringLiteral("tok"), QStringLiteral("@alice:hs")), cookie};
}

} // namespace

TEST(DashboardSpeech, LevelsDecideBeforeAnyRequest)
{
    // Qt networking and its event loop need an application object, so this comes before the server
    // is made.
    NBTest::ensureCoreApplication();
    NBFixture::FixtureServer server;
    // The server would grant access, so a refusal below can only come from the level.
    server.reply("GET", speechPath, Reply::json(200, R"({"dashscopeAvailable":true})"));
    struct Row {
        std::optional<int> level;
        Access access;
        qsizetype requests;
    };
    // Only levels 1 and 2 reach the server. An unknown level is Unavailable while 0 and 3 are
    // Denied, all three with no request.
    for (const Row& row : {Row{std::nullopt, Access::Unavailable, 0}, Row{0, Access::Denied, 0}, Row{3, Access::Denied, 0},
                           Row{1, Access::Available, 1}, Row{2, Access::Available, 1}}) {
        // Makes the count below belong to this row alone.
        server.clearRequests();
        EXPECT_EQ(NBTest::waitFor(DashboardSpeech(login(server), row.level).access()), row.access);
        EXPECT_EQ(server.requestCount(), row.requests);
    }
    // The last row's request is still recorded because clearing happens at the start of a row. A
    // row that sends nothing must therefore not come last.
    const NBFixture::RecordedRequest probe = server.requests().front();
    EXPECT_EQ(probe.method, "GET");
    EXPECT_EQ(probe.target, speechPath);
    EXPECT_FALSE(probe.header("Content-Type"));
}

TEST(DashboardSpeech, ProbeReplies)
{
    NBTest::ensureCoreApplication();
    NBFixture::FixtureServer server;
    struct Row {
        const char* name;
        Reply reply;
        Access access;
    };
    Reply slow = Reply::json(200, R"({"dashscopeAvailable":true})");
    // Longer than the 5 s the row's name allows for an answer, so the good reply comes too late to
    // count. This row makes the test wait for the limit.
    slow.delay = 7s;
    // Only a JSON boolean counts: false means Unconfigured, but the string "true" or a missing key
    // is Unavailable. Of the error statuses, 401 and 403 have meanings of their own and the others
    // fall back to Unavailable.
    const std::vector<Row> table{
        {"true", Reply::json(200, R"({"dashscopeAvailable":true})"), Access::Available},
        {"false", Reply::json(200, R"({"dashscopeAvailable":false})"), Access::Unconfigured},
        {"empty object", Reply::json(200, "{}"), Access::Unavailable},
        {"a string", Reply::json(200, R"({"dashscopeAvailable":"true"})"), Access::Unavailable},
        {"not JSON", Reply::text(200, "<html>"), Access::Unavailable},
        {"401", Reply::json(401, "{}"), Access::SignIn},
        {"403", Reply::json(403, "{}"), Access::Denied},
        {"404", Reply::json(404, "{}"), Access::Unavailable},
        {"503", Reply::json(503, "{}"), Access::Unavailable},
        {"no answer within 5 s", slow, Access::Unavailable},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        server.reply("GET", speechPath, row.reply);
        // Level 1 lets the probe through, so the reply decides the outcome.
        EXPECT_EQ(NBTest::waitFor(DashboardSpeech(login(server), 1).access()), row.access);
    }
}

TEST(DashboardSpeech, CookieOrTokenAndPath)
{
    NBTest::ensureCoreApplication();
    NBFixture::FixtureServer server;
    // Both paths answer alike, so access alone cannot show which one was asked; the recorded path
    // at the end does.
    server.reply("GET", "/base" + speechPath, Reply::json(200, R"({"dashscopeAvailable":true})"));
    server.reply("GET", speechPath, Reply::json(200, R"({"dashscopeAvailable":true})"));
    EXPECT_EQ(NBTest::waitFor(DashboardSpeech(login(server, QStringLiteral("nb_dash_sess=abc")), 1).access()), Access::Available);
    EXPECT_EQ(NBTest::waitFor(DashboardSpeech(login(server, std::nullopt, QStringLiteral("/base")), 1).access()), Access::Available);
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("Cookie"), QByteArray("nb_dash_sess=abc"));
    // A cookie replaces the token; the two are not sent together.
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_FALSE(requests[1].header("Cookie"));
    EXPECT_EQ(requests[1].path, "/base" + speechPath);
}

TEST(DashboardSpeech, Upload)
{
    NBTest::ensureCoreApplication();
    NBFixture::FixtureServer server;
    // In a raw literal \n stays a JSON escape and becomes a line break only when parsed. The
    // result must lose the outer white space but keep the space between the words.
    server.reply("POST", speechPath, Reply::json(200, R"({"text":"  你好 世界\n"})"));
    // The 2 given to header() matches the two data bytes that follow it.
    const QByteArray wav = SpeechWAV::header(2) + QByteArray("\x10\x10", 2);
    for (const SpeechLanguage language : {SpeechLanguage::Zh, SpeechLanguage::En, SpeechLanguage::Auto}) {
        server.clearRequests();
        EXPECT_EQ(NBTest::waitFor(DashboardSpeech(login(server), 1).transcribe(wav, language)), QStringLiteral("你好 世界"));
        const NBFixture::RecordedRequest upload = server.requests().front();
        EXPECT_EQ(upload.target, speechPath + "?language=" + rawValue(language).toUtf8());
        EXPECT_EQ(upload.header("Content-Type"), QByteArray("audio/wav"));
        // The recording has to arrive byte for byte, header included.
        EXPECT_EQ(upload.body, wav);
    }
    // Empty text is a valid result and not an error, unlike the reply below that lacks the text
    // key.
    server.reply("POST", speechPath, Reply::json(200, R"({"text":""})"));
    EXPECT_EQ(NBTest::waitFor(DashboardSpeech(login(server), 1).transcribe(wav, SpeechLanguage::Zh)), QString());
    server.reply("POST", speechPath, Reply::json(200, R"({"words":"你好"})"));
    const auto missing = NBTest::errorOf<NBCore::DecodeError>(DashboardSpeech(login(server), 1).transcribe(wav, SpeechLanguage::Zh));
    ASSERT_TRUE(missing);
    // failure() takes an exception_ptr, so the caught error is wrapped again. A decode error has
    // no text of its own and gets the general one.
    EXPECT_EQ(DashboardSpeech::failure(std::make_exception_ptr(*missing)), QStringLiteral("百炼转写失败，请重试或切换到本地识别。"));

    server.clearRequests();
    auto cancelled = std::make_shared<NBCore::Cancellation>();
    // Cancelled before the call starts: the task must still end, with a NetworkError, and nothing
    // may reach the server.
    cancelled->cancel();
    EXPECT_TRUE(NBTest::errorOf<NBCore::NetworkError>(DashboardSpeech(login(server), 1).transcribe(wav, SpeechLanguage::Zh, cancelled)));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(DashboardSpeech, FailureTexts)
{
    struct Row {
        std::exception_ptr error;
        const char* text;
    };
    // The message x turns up in none of the expected texts, so the status alone picks the wording.
    const auto http = [](int status) { return std::make_exception_ptr(NBCore::APIError::http(status, QStringLiteral("x"))); };
    // A 504 and a client-side timeout share one text. Errors without a text of their own, such as
    // 500, an invalid response, Cancelled or Unreachable, end in the general one; 503 has its own
    // wording although Unreachable does not.
    const std::vector<Row> table{
        {http(403), "当前账号无权使用百炼，请使用本地识别。"},
        {http(422), "未识别到语音，请重试。"},
        {http(429), "百炼请求过多，请稍后再试。"},
        {http(504), "百炼转写超时，请重试。"},
        {std::make_exception_ptr(NBCore::NetworkError(NBCore::NetworkError::Kind::TimedOut)), "百炼转写超时，请重试。"},
        {http(401), "使用百炼需要登录 Dashboard。本地识别仍可用。"},
        {http(503), "暂时无法连接语音服务，请稍后重试。"},
        {std::make_exception_ptr(SpeechWAV::Failure(SpeechWAV::Failure::Kind::Silent)), "未检测到语音，请靠近麦克风后重试。"},
        {std::make_exception_ptr(SpeechWAV::Failure(SpeechWAV::Failure::Kind::Conversion)), "录音转换失败，请重试。"},
        {http(500), "百炼转写失败，请重试或切换到本地识别。"},
        {std::make_exception_ptr(NBCore::APIError::invalidResponse()), "百炼转写失败，请重试或切换到本地识别。"},
        {std::make_exception_ptr(NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled)), "百炼转写失败，请重试或切换到本地识别。"},
        {std::make_exception_ptr(NBCore::NetworkError(NBCore::NetworkError::Kind::Unreachable)), "百炼转写失败，请重试或切换到本地识别。"},
    };
    for (const Row& row : table)
        EXPECT_EQ(DashboardSpeech::failure(row.error), QString::fromUtf8(row.text)) << row.text;
}
