/*
 * Drives the squad form of a Manager chat against a fixture server, from loading the catalogue to
 * the message that goes out. A test builds a Chat, whose loader waits for a flag; open() hands
 * over the context and then raises that flag. After that the tests open a template by its index,
 * edit fields and submit. What was really sent is read from the server's request log, where the
 * end of the PUT path identifies the request.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"
#include "Nembra/ManagerInputs/ManagerSquadEntry.h"
#include "tests/Support/TestSupport.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::SquadTemplate;
using NBFixture::RecordedRequest;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

const QString room = QStringLiteral("!dm:hs");
const QString manager = QStringLiteral("@manager:hs");
// Names the same manager and room as the constants above. The test for a manager that is not ready
// differs from this only in the phase.
const QByteArray ready = R"({"managers":[{"name":"default","matrixUserID":"@manager:hs","roomID":"!dm:hs","phase":"Running"}]})";
// The rest of a send path after this prefix is the transaction id, which transaction() cuts out.
const QByteArray sendPrefix = "/_matrix/client/v3/rooms/!dm:hs/send/m.room.message/";

SquadTemplate squad(const char* id)
{
    const QString name = QString::fromLatin1(id);
    return NBCore::SquadCatalog::parse(NBTest::readFile(NBTest::testDataPath(QStringLiteral("squads/%1.json").arg(name))), name);
}

// The application exists before the chat's client.
struct Application {
    // A base is constructed before the members of the derived class, so this runs ahead of the
    // client in Chat.
    Application() { NBTest::ensureCoreApplication(); }
};

// A Manager chat against the fixture, whose catalogue arrives when the test lets it.
struct Chat : Application {
    Chat()
    {
        // The replies for a chat where all goes well. Tests of other outcomes replace one of them
        // before they submit.
        server.reply("GET", "/api/v1/managers", Reply::json(200, ready));
        server.reply("GET", "/_matrix/client/v3/joined_rooms", Reply::json(200, R"({"joined_rooms":["!dm:hs"]})"));
        server.reply("PUT", sendPrefix + "*", Reply::json(200, R"({"event_id":"$sent"})"));
        entry = std::make_unique<ManagerSquadEntry>([this](bool value) { sent = value; }, loader);
    }

    ManagerChatContext context(QString in = room)
    {
        // The callback reads active when it is called, so a test can leave the chat after the
        // context has been handed over.
        return ManagerChatContext{session, std::move(in), manager, &api, [this] { return active; }};
    }

    // Shows the chat and waits for its catalogue.
    void open()
    {
        // The load starts here and finds the flag down on a first opening. On a second one the
        // flag is still up, and the catalogue comes without the wait.
        entry->setContext(context());
        catalogueArrives = true;
        // A failed ASSERT returns from this function only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return !entry->templateTitles().isEmpty(); }));
    }

    // Leaves out the GET requests that a submission makes before its send, and keeps the order of
    // the log, so the first entry is the first attempt.
    QList<RecordedRequest> sends() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.method == "PUT")
                found.append(request);
        return found;
    }

    QByteArray transaction(const RecordedRequest& request) const { return request.path.mid(sendPrefix.size()); }

    NBFixture::FixtureServer server;
    NBCore::APIClient api;
    // Has to follow server, since members are initialised in order of declaration and this one
    // asks for its origin. Both addresses lead to the one fixture, which therefore sees every
    // request of the session.
    NBCore::AccountSession session{NBCore::ServerAddress(server.origin()), NBCore::ServerAddress(server.origin()),
                                   QStringLiteral("tok"), QStringLiteral("@alice:hs")};
    bool active = true;
    bool catalogueArrives = false;
    int loads = 0;
    // Unset until the entry first calls back, so a reported false differs from no report.
    std::optional<bool> sent;
    // The tests open templates by position: 0 is the development squad, 1 the research squad.
    QList<SquadTemplate> templates{squad("development-squad"), squad("research-squad")};
    // Takes no notice of the cancellation, so a load whose chat was left still delivers its list,
    // and it is up to the entry to drop it.
    ManagerSquadEntry::Loader loader = [this](std::shared_ptr<NBCore::Cancellation>) -> QCoro::Task<QList<SquadTemplate>> {
        ++loads;
        // Looks at the flag every 5 ms and gives control back to the event loop in between, so the
        // test can go on and raise it.
        while (!catalogueArrives) {
            QTimer wait;
            wait.start(5);
            co_await &wait;
        }
        // A copy: g++ 12 moves from a member named in co_return.
        co_return QList<SquadTemplate>(templates);
    };
    // The last member is destroyed first, while the client, the loader and the flags that its
    // callbacks use still exist.
    std::unique_ptr<ManagerSquadEntry> entry;
};

} // namespace

TEST(ManagerSquadEntry, TheCatalogueBelongsToTheConversationThatAskedForIt)
{
    Chat chat;
    EXPECT_EQ(chat.loads, 0) << "no Manager chat, no catalogue";
    chat.entry->setContext(chat.context());
    EXPECT_EQ(chat.sent, false);
    // The chat is left before the catalogue comes: it is dropped.
    chat.active = false;
    chat.catalogueArrives = true;
    // Expected to time out: the 200 ms are there for a late catalogue to show itself.
    EXPECT_FALSE(waitUntil([&] { return !chat.entry->templateTitles().isEmpty(); }, std::chrono::milliseconds(200)));

    chat.active = true;
    chat.entry->setContext(chat.context(QStringLiteral("!other:hs")));
    ASSERT_TRUE(waitUntil([&] { return !chat.entry->templateTitles().isEmpty(); }));
    EXPECT_EQ(chat.entry->templateTitles(), (QStringList{"开发小队", "调研小队"}));
    // One load for each of the two rooms; the dropped one counts too.
    EXPECT_EQ(chat.loads, 2);
    // The same conversation again loads nothing more; none at all empties the menu.
    chat.entry->setContext(chat.context(QStringLiteral("!other:hs")));
    EXPECT_EQ(chat.loads, 2);
    chat.entry->setContext(std::nullopt);
    EXPECT_TRUE(chat.entry->templateTitles().isEmpty());
}

TEST(ManagerSquadEntry, TheFormShowsTheTemplateAndTheRolesFollowTheTypedName)
{
    Chat chat;
    chat.open();
    chat.entry->open(1);
    ASSERT_TRUE(chat.entry->formOpen());
    EXPECT_EQ(chat.entry->title(), QStringLiteral("调研小队"));
    EXPECT_EQ(chat.entry->version(), QStringLiteral("清单版本 1.0.3"));
    EXPECT_EQ(chat.entry->approvalNote(), QStringLiteral("沿用部署的默认工具审批策略。"));
    EXPECT_EQ(chat.entry->name(), QStringLiteral("research"));
    const QVariantList roles = chat.entry->roles();
    ASSERT_EQ(roles.size(), 3);
    // The first half is built from the typed name, the second is fixed by the template. They look
    // alike here only because the name is still the default.
    EXPECT_EQ(roles[0].toMap().value("line").toString(), QStringLiteral("research-leader · research-leader"));
    const QUuid first = chat.entry->draft().request;
    chat.entry->setField(QStringLiteral("name"), QString());
    // With no name only the suffix is left in the first half, while the second half keeps
    // research-analyst.
    EXPECT_EQ(chat.entry->roles()[1].toMap().value("line").toString(), QStringLiteral("-analyst · research-analyst"));
    EXPECT_NE(chat.entry->draft().request, first) << "an edit is another request";

    // Closing keeps the draft for the same template; another template starts from its own defaults.
    chat.entry->setField(QStringLiteral("name"), QStringLiteral("lab"));
    const QUuid typed = chat.entry->draft().request;
    chat.entry->close();
    chat.entry->open(1);
    EXPECT_EQ(chat.entry->name(), QStringLiteral("lab"));
    // Reopening edits nothing, so the request id stays as well as the text.
    EXPECT_EQ(chat.entry->draft().request, typed);
    chat.entry->close();
    chat.entry->open(0);
    EXPECT_EQ(chat.entry->name(), chat.templates[0].name);
    EXPECT_EQ(chat.entry->approvalNote(),
              QStringLiteral("为本队四个 Worker 启用工具自动审批。需要 GitHub 授权时，Manager 会在私聊发来安全输入卡片。"));
}

TEST(ManagerSquadEntry, ValuesThatBreakTheCatalogueRulesAreRefusedAndNothingIsSent)
{
    // squad is the index given to open(), and field and value are the one edit that must make
    // submit() refuse.
    const struct {
        const char* name;
        int squad;
        QString field;
        QString value;
    } cases[] = {
        {"an upper-case name", 1, "name", "Research"},
        {"an empty name", 1, "name", ""},
        {"a name ending in a dash", 1, "name", "lab-"},
        {"a repository for a squad without one", 1, "repository", "owner/repo"},
        {"a model with a space", 1, "model", "gpt 5"},
        {"the development squad without its repository", 0, "repository", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Chat chat;
        chat.open();
        chat.entry->open(test.squad);
        if (test.squad == 0)
            chat.entry->setField(QStringLiteral("model"), QString());
        chat.entry->setField(test.field, test.value);
        chat.entry->submit();
        EXPECT_EQ(chat.entry->error(), QStringLiteral("请检查小队标识、仓库格式和模型。"));
        EXPECT_FALSE(chat.entry->submitting());
        // Read without waiting, since the refusal happens inside submit(), before even the manager
        // is looked up. The log can be empty because the catalogue comes from the loader and not
        // from the server.
        EXPECT_TRUE(chat.server.requests().isEmpty());
        // Typing again clears the message at once.
        chat.entry->setField(QStringLiteral("name"), QStringLiteral("fix"));
        EXPECT_TRUE(chat.entry->error().isEmpty());
    }
}

TEST(ManagerSquadEntry, AnUnconfirmedSendIsRetriedAsTheSameRequestAndASuccessClosesTheForm)
{
    Chat chat;
    // Replaces the single reply of the constructor with two: the first send gets the 500, the
    // second succeeds.
    chat.server.replies("PUT", sendPrefix + "*", {Reply::json(500, R"({"error":"boom"})"), Reply::json(200, R"({"event_id":"$sent"})")});
    chat.open();
    chat.entry->open(1);
    chat.entry->submit();
    EXPECT_TRUE(chat.entry->submitting());
    ASSERT_TRUE(waitUntil([&] { return !chat.entry->submitting(); }));
    EXPECT_EQ(chat.entry->error(), QStringLiteral("发送结果未确认。请先查看私聊，再用同一请求重试。"));
    // A 500 does not tell whether the message went through, so the form stays open and offers the
    // same request, not a new one.
    EXPECT_EQ(chat.entry->submitLabel(), QStringLiteral("以同一请求重试"));
    EXPECT_TRUE(chat.entry->formOpen());

    chat.entry->submit();
    ASSERT_TRUE(waitUntil([&] { return !chat.entry->submitting(); }));
    const QList<RecordedRequest> sends = chat.sends();
    ASSERT_EQ(sends.size(), 2);
    // Matrix treats a repeated transaction id as the same event, so a retry after a send that did
    // arrive puts no second message in the room.
    EXPECT_EQ(chat.transaction(sends[0]), chat.transaction(sends[1]));
    // The draft can still be read after the form has closed; the next open() below is what
    // replaces it.
    EXPECT_EQ(chat.transaction(sends[0]), chat.entry->draft().request.toString(QUuid::WithoutBraces).toLower().toUtf8());
    EXPECT_FALSE(chat.entry->formOpen());
    EXPECT_EQ(chat.sent, true);

    // The next opening is a new request with the template's defaults.
    chat.entry->open(1);
    EXPECT_EQ(chat.sent, false);
    EXPECT_EQ(chat.entry->name(), QStringLiteral("research"));
    EXPECT_NE(chat.entry->draft().request.toString(QUuid::WithoutBraces).toLower().toUtf8(), chat.transaction(sends[0]));
    EXPECT_EQ(chat.entry->submitLabel(), chat.templates[1].submitLabel);
}

TEST(ManagerSquadEntry, AManagerThatIsNotReadyIsSaidSoAndNoMessageGoesOut)
{
    Chat chat;
    chat.server.reply("GET", "/api/v1/managers",
                      Reply::json(200, R"({"managers":[{"name":"default","matrixUserID":"@manager:hs","roomID":"!dm:hs","phase":"Pending"}]})"));
    chat.open();
    chat.entry->open(1);
    chat.entry->submit();
    ASSERT_TRUE(waitUntil([&] { return !chat.entry->submitting(); }));
    EXPECT_EQ(chat.entry->error(), QStringLiteral("默认 Manager 未就绪、会话已失效或当前账号无权发送。"));
    // Nothing was sent, so there is no unconfirmed request to repeat and the label stays that of
    // the template.
    EXPECT_EQ(chat.entry->submitLabel(), chat.templates[1].submitLabel);
    EXPECT_TRUE(chat.sends().isEmpty());
}

TEST(ManagerSquadEntry, LeavingTheChatAbortsTheRunningRequestAndForgetsTheDraft)
{
    Chat chat;
    Reply held = Reply::json(200, R"({"event_id":"$sent"})");
    // The fixture keeps the request waiting without an answer until releaseHeld().
    held.held = true;
    chat.server.reply("PUT", sendPrefix + "*", held);
    chat.open();
    chat.entry->open(1);
    const QUuid request = chat.entry->draft().request;
    chat.entry->submit();
    // submit() checks the manager before it sends. Waiting for the PUT itself makes sure that
    // leaving the chat aborts the send and not that earlier check.
    ASSERT_TRUE(waitUntil([&] { return chat.server.waiting(sendPrefix + request.toString(QUuid::WithoutBraces).toLower().toUtf8()) == 1; }));
    chat.entry->close();
    EXPECT_TRUE(chat.entry->formOpen()) << "a running request keeps the sheet";

    chat.entry->setContext(std::nullopt);
    // The server notices that the client has gone, which shows that the request was aborted and
    // not merely ignored.
    EXPECT_TRUE(waitUntil([&] { return chat.server.abandoned().size() == 1; }));
    EXPECT_FALSE(chat.entry->submitting());
    EXPECT_FALSE(chat.entry->formOpen());
    // Released only now, so the answer belongs to a request that is already given up; sent must
    // still be false at the end.
    chat.server.releaseHeld();

    // The same room as before, but the empty context in between made the entry forget it, so the
    // draft starts anew.
    chat.open();
    chat.entry->open(1);
    EXPECT_NE(chat.entry->draft().request, request);
    EXPECT_EQ(chat.sent, false);
}
