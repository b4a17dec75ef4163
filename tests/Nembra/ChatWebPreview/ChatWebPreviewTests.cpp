// The panel of a web link: which links it shows and which DOI names it reads, the paper's strict
// decoding and texts, and the paper load against the fixture server standing in for Crossref.
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/ChatWebPreview/ChatWebPreview.h"
#include "NBCore/Errors/NBError.h"
#include "Nembra/Links/LinkRouter.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::RecordedRequest;
using NBFixture::Reply;

namespace {

std::optional<QString> doiOf(const char* text)
{
    const auto link = chatWebLink(QUrl(QString::fromUtf8(text)));
    return link ? doiName(*link) : std::nullopt;
}

Paper paperOf(const QByteArray& message)
{
    return Paper::fromReply("{\"status\":\"ok\",\"message\":" + message + "}");
}

class PaperLoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }
    PaperLoadTest() { ChatWebPreview::setPaperService(server.origin().toUtf8() + "/crossref/"); }
    ~PaperLoadTest() override { ChatWebPreview::setPaperService("https://api.crossref.org/"); }

    // Shows the link and waits for the card or the failure.
    void show(ChatWebPreview& preview, const char* link)
    {
        preview.setLink(QUrl(QString::fromUtf8(link)));
        ASSERT_TRUE(NBTest::waitUntil([&] { return preview.hasPaper() || preview.failed(); }));
    }

    NBFixture::FixtureServer server;
};

} // namespace

TEST(ChatWebLinkTest, AcceptsWebLinksAndReadsDOINames)
{
    struct Case {
        const char* url;
        bool shown;
        std::optional<QString> doi;
    };
    const Case cases[] = {
        {"HTTPS://Example.ORG/Path", true, std::nullopt},
        {"http://example.org", true, std::nullopt},
        {"ftp://example.org/x", false, std::nullopt},
        {"mailto:a@example.org", false, std::nullopt},
        {"https:///path", false, std::nullopt},
        {"example.org/x", false, std::nullopt},
        {"https://matrix.to/#/@a:b", false, std::nullopt},
        {"https://MATRIX.TO/#/@a:b", false, std::nullopt},
        {"https://chat.matrix.to/x", true, std::nullopt},
        {"https://user@example.org/", false, std::nullopt},
        {"https://user:secret@example.org/", false, std::nullopt},
        {"https://trusted@evil.example/", false, std::nullopt},
        {"https://doi.org/10.1000/182", true, QStringLiteral("10.1000/182")},
        {"https://DX.DOI.ORG/10.1000/182", true, QStringLiteral("10.1000/182")},
        {"https://doi.org/10.123/x", true, std::nullopt},
        {"https://doi.org/10.1234567890/x", true, std::nullopt},
        {"https://doi.org/10.1000/", true, std::nullopt},
        {"https://doi.org/10.1000.5/x", true, std::nullopt},
        {"https://doi.org/doi/10.1000/x", true, std::nullopt},
        {"https://doi.org/10.1000/xyz?download=1#top", true, QStringLiteral("10.1000/xyz")},
        {"https://doi.org/10.1000/a%20b", true, QStringLiteral("10.1000/a%20b")},
        {"https://example.org/10.1000/182", true, std::nullopt},
        {"https://sub.doi.org/10.1000/182", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto link = chatWebLink(QUrl(QString::fromUtf8(c.url)));
        EXPECT_EQ(link.has_value(), c.shown) << c.url;
        EXPECT_EQ(doiOf(c.url), c.doi) << c.url;
        EXPECT_EQ(ChatWebPreview::admits(QUrl(QString::fromUtf8(c.url))), c.shown) << c.url;
    }
    // The link is kept as it was written.
    EXPECT_EQ(chatWebLink(QUrl(QStringLiteral("HTTPS://Example.ORG/Path")))->toString(QUrl::RemoveScheme | QUrl::RemoveAuthority),
              QStringLiteral("/Path"));
}

TEST(PaperTest, DecodesStrictlyAndDerivesItsTexts)
{
    struct Case {
        const char* name;
        QByteArray message;
        bool decodes;
        QString publication = QString();
        QString authors = QString();
        std::optional<QString> summary = std::nullopt;
    };
    const Case cases[] = {
        {"only a title", R"({"title":["T"]})", true, "", "", std::nullopt},
        {"journal and year", R"({"title":["T"],"container-title":["J"],"published":{"date-parts":[[2021,3,5]]}})", true,
         "J · 2021"},
        {"year alone", R"({"title":["T"],"published":{"date-parts":[[2021]]}})", true, "2021"},
        {"empty date parts", R"({"title":["T"],"published":{"date-parts":[[]]}})", true, ""},
        {"empty journal name kept", R"({"title":["T"],"container-title":[""],"published":{"date-parts":[[1999]]}})", true,
         " · 1999"},
        {"nulls are absent", R"({"title":["T"],"author":null,"abstract":null,"container-title":null,"published":null})",
         true, ""},
        {"four kinds of author",
         R"({"title":["T"],"author":[{"name":"甲组"},{"given":"Ada","family":"Lovelace"},{"family":"Curie"},{}]})", true, "",
         "甲组, Ada Lovelace, Curie, "},
        {"an empty name wins", R"({"title":["T"],"author":[{"name":"","given":"A","family":"B"}]})", true, "", ""},
        {"tags and white space fold",
         "{\"title\":[\"T\"],\"abstract\":\"<jats:title>Abstract</jats:title>\\n<jats:p>two   words</jats:p>\"}", true, "",
         "", QStringLiteral("Abstract two words")},
        {"only tags", R"({"title":["T"],"abstract":"<p> </p>\n<b></b>"})", true, "", "", QString()},
        {"entities stay", R"({"title":["T"],"abstract":"&lt;b&gt;"})", true, "", "", QStringLiteral("&lt;b&gt;")},
        {"no title", R"({"container-title":["J"]})", false},
        {"null title", R"({"title":null})", false},
        {"empty title list", R"({"title":[]})", false},
        {"empty first title", R"({"title":[""]})", false},
        {"title of the wrong type", R"({"title":"T"})", false},
        {"author of the wrong type", R"({"title":["T"],"author":[{"given":7}]})", false},
        {"abstract of the wrong type", R"({"title":["T"],"abstract":["x"]})", false},
        {"another key of the wrong shape under published",
         R"({"title":["T"],"published":{"date-parts":[[2021]],"timestamp":1614556800}})", false},
        {"a year that is no integer", R"({"title":["T"],"published":{"date-parts":[[2021.5]]}})", false},
    };
    for (const Case& c : cases) {
        try {
            const Paper paper = paperOf(c.message);
            EXPECT_TRUE(c.decodes) << c.name;
            EXPECT_EQ(paper.publication(), c.publication) << c.name;
            EXPECT_EQ(paper.authors(), c.authors) << c.name;
            EXPECT_EQ(paper.summary(), c.summary) << c.name;
        } catch (const NBCore::DecodeError&) {
            EXPECT_FALSE(c.decodes) << c.name;
        }
    }
    for (const QByteArray& reply : {QByteArray("{}"), QByteArray("[]"), QByteArray("not json"), QByteArray(R"({"message":null})")})
        EXPECT_THROW(Paper::fromReply(reply), NBCore::DecodeError) << reply.constData();
}

TEST_F(PaperLoadTest, AsksCrossrefForTheDOIAloneAndShowsTheCard)
{
    server.reply("GET", "/crossref/works/*",
                 Reply::json(200, R"({"message":{"title":["论文标题"],"container-title":["J"],
                     "published":{"date-parts":[[2021,3,5]]},"author":[{"given":"Ada","family":"Lovelace"}],
                     "abstract":"<p>摘要 文字</p>"}})"));
    ChatWebPreview preview;
    show(preview, "https://doi.org/10.1000/a%20b");
    ASSERT_TRUE(preview.hasPaper());
    EXPECT_EQ(preview.doi(), QStringLiteral("10.1000/a%20b"));
    EXPECT_EQ(preview.title(), QStringLiteral("论文标题"));
    EXPECT_EQ(preview.publication(), QStringLiteral("J · 2021"));
    EXPECT_EQ(preview.authors(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(preview.summary(), QStringLiteral("摘要 文字"));
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().constFirst();
    EXPECT_EQ(request.target, "/crossref/works/10.1000/a%20b");
    for (const char* header : {"Authorization", "Cookie", "Referer"})
        EXPECT_FALSE(request.header(header)) << header;
}

TEST_F(PaperLoadTest, EveryWrongReplyShowsTheFailure)
{
    struct Case {
        const char* name;
        Reply reply;
    };
    Reply redirect = Reply::json(302, "{}").withHeader("Location", "/crossref/elsewhere");
    const Case cases[] = {
        {"404", Reply::json(404, R"({"message":{"title":["T"]}})")},
        {"201", Reply::json(201, R"({"message":{"title":["T"]}})")},
        {"a redirect", redirect},
        {"no title", Reply::json(200, R"({"message":{}})")},
        {"empty first title", Reply::json(200, R"({"message":{"title":[""]}})")},
        {"not JSON", Reply::text(200, "<html></html>", "text/html")},
        {"past one mebibyte", Reply::repeated(200, " ", ChatWebPreview::replyLimit + 1)},
    };
    for (const Case& c : cases) {
        server.reply("GET", "/crossref/works/*", c.reply);
        ChatWebPreview preview;
        show(preview, "https://doi.org/10.1000/182");
        EXPECT_TRUE(preview.failed()) << c.name;
        EXPECT_FALSE(preview.hasPaper()) << c.name;
    }
}

TEST_F(PaperLoadTest, OnlyTheLastOfQuickReloadsShowsAndAWebLinkLoadsNoPaper)
{
    std::atomic<int> served = 0;
    server.route("GET", "/crossref/works/*", [&](const RecordedRequest&) {
        const int n = ++served;
        Reply reply = Reply::json(200, "{\"message\":{\"title\":[\"第" + QByteArray::number(n) + "次\"]}}");
        // The first answer comes last.
        reply.delay = std::chrono::milliseconds(n == 1 ? 400 : 50);
        return reply;
    });
    ChatWebPreview preview;
    QSignalSpy papers(&preview, &ChatWebPreview::paperChanged);
    preview.setLink(QUrl(QStringLiteral("https://doi.org/10.1000/182")));
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
    preview.reload();
    EXPECT_EQ(preview.reloads(), 1);
    ASSERT_TRUE(NBTest::waitUntil([&] { return preview.hasPaper(); }));
    QTest::qWait(600);
    EXPECT_EQ(preview.title(), QStringLiteral("第2次"));
    EXPECT_FALSE(preview.failed());
    EXPECT_EQ(served.load(), 2);

    // Another link starts over; a plain web link asks nothing.
    preview.setLink(QUrl(QStringLiteral("https://example.org/page")));
    EXPECT_EQ(preview.reloads(), 0);
    EXPECT_FALSE(preview.hasPaper());
    EXPECT_TRUE(preview.doi().isEmpty());
    QTest::qWait(100);
    EXPECT_EQ(served.load(), 2);
}

TEST_F(PaperLoadTest, AFailureIsClearedByReload)
{
    server.replies("GET", "/crossref/works/*", {Reply::json(500, "{}"), Reply::json(200, R"({"message":{"title":["T"]}})")});
    ChatWebPreview preview;
    show(preview, "https://doi.org/10.1000/182");
    ASSERT_TRUE(preview.failed());
    preview.reload();
    EXPECT_FALSE(preview.failed());
    ASSERT_TRUE(NBTest::waitUntil([&] { return preview.hasPaper(); }));
    EXPECT_FALSE(preview.failed());
}

TEST(PageDeadlineTest, ALoadThatRunsSixtySecondsOnTheWorkspaceClockFails)
{
    NBTest::WorkspaceFixture fixture;
    const std::unique_ptr<Workspace> workspace = fixture.make(false);
    struct Case {
        const char* name;
        // What happens 30 s into the load, before the clock goes on to 60 s and then 90 s.
        std::function<void(ChatWebPreview&)> meanwhile;
        bool failedAtSixty;
        bool failedAtNinety;
    };
    const Case cases[] = {
        {"left alone", [](ChatWebPreview&) {}, true, true},
        {"loaded", [](ChatWebPreview& p) { p.setPageLoading(false); }, false, false},
        {"a new load in the page", [](ChatWebPreview& p) { p.setPageLoading(true); }, false, true},
        {"reloaded", [](ChatWebPreview& p) { p.reload(); }, false, false},
        {"another link", [](ChatWebPreview& p) { p.setLink(QUrl(QStringLiteral("https://example.org/b"))); }, false, false},
    };
    for (const Case& c : cases) {
        const auto clock = std::make_shared<NBTest::FakeClock>();
        workspace->setClock(clock);
        ChatWebPreview preview;
        preview.setWorkspace(workspace.get());
        preview.setLink(QUrl(QStringLiteral("https://example.org/a")));
        QSignalSpy timedOut(&preview, &ChatWebPreview::pageTimedOut);
        preview.setPageLoading(true);
        clock->advance(30'000);
        c.meanwhile(preview);
        clock->advance(29'999);
        EXPECT_FALSE(preview.failed()) << c.name;
        clock->advance(1);
        EXPECT_EQ(preview.failed(), c.failedAtSixty) << c.name;
        clock->advance(30'000);
        EXPECT_EQ(preview.failed(), c.failedAtNinety) << c.name;
        EXPECT_EQ(timedOut.size(), c.failedAtNinety ? 1 : 0) << c.name;
        EXPECT_EQ(clock->pending(), 0) << c.name;
    }
}
