// The demo deployment answers what the client sends as a homeserver does, seen through the workspace.
#include "tests/Nembra/Workspace/DemoWorkspace.h"

#include <gtest/gtest.h>

using Nembra::Workspace;
using NBTest::waitUntil;

namespace {

const QString growthChat = QStringLiteral("!growth-lead:nembra.local");
const QString growthLead = QStringLiteral("@growth-lead:nembra.local");
const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString me = QStringLiteral("@demo:nembra.local");

using DemoHomeserver = NBTest::DemoWorkspace;

} // namespace

TEST_F(DemoHomeserver, ASentMessageComesBackWithItsTransactionAndTheAssistantsAnswerGrowsUntilItIsFinal)
{
    signIn();
    // Taken before sending, so the count at the end covers everything that one question adds.
    const qsizetype before = messages(growthChat).size();
    const QString transaction = send(growthChat, QStringLiteral("下周的实验怎么安排？"));

    ASSERT_TRUE(waitUntil([&] {
        return find(growthChat, [](const NBCore::ChatMessage& m) { return m.body() == u"下周的实验怎么安排？"; }).has_value();
    }));
    // The assertion above has ended the test if nothing was found, so the result can be
    // dereferenced here.
    const NBCore::ChatMessage sent =
        *find(growthChat, [](const NBCore::ChatMessage& m) { return m.body() == u"下周的实验怎么安排？"; });
    EXPECT_EQ(sent.sender(), me);
    // The raw event is needed because the transaction id sits in its unsigned part.
    const NBCore::MatrixEvent event = workspace->matrix().rooms.value(growthChat).events().value(sent.id());
    ASSERT_TRUE(event.unsigned_());
    // A homeserver returns the sender's own transaction id with the event, which lets a client
    // recognise the message it has just sent.
    EXPECT_EQ(event.unsigned_()->transaction_id, NBCore::JSONValue(transaction));

    // The answer preview, sampled at every change of the rooms, until the final answer has come.
    const auto preview = [&] {
        return find(growthChat, [](const NBCore::ChatMessage& m) {
            return m.sender() == growthLead && m.content().isTrue(u"dir.iruzud.answer_preview");
        });
    };
    const auto final = [&] {
        // The final answer must lack both marker keys altogether, whatever their value, and its
        // run id must begin with "run-live", so other messages of this assistant do not end the
        // wait early.
        return find(growthChat, [&](const NBCore::ChatMessage& m) {
            return m.sender() == growthLead && m.runID() && m.runID()->startsWith(u"run-live")
                   && !m.content().contains(u"dir.iruzud.answer_preview") && !m.content().contains(u"dir.iruzud.progress_only");
        });
    };
    QStringList seen;
    // Adds a text only when it differs from the last one, because the rooms also change for other
    // reasons. Without that, a repeated text would break the strict growth required below.
    const auto sample = [&] {
        if (const auto shown = preview(); shown && shown->streaming() && (seen.isEmpty() || seen.last() != shown->body()))
            seen.append(shown->body());
    };
    const QMetaObject::Connection watching = QObject::connect(workspace.get(), &Workspace::matrixChanged, sample);
    ASSERT_TRUE(waitUntil([&] { return final().has_value(); }, std::chrono::seconds(30)));
    // The lambda refers to locals of this test and the connection has no receiver that would end
    // it, so it is cut as soon as the wait is over.
    QObject::disconnect(watching);

    // With fewer than two samples the loop below would compare nothing and pass.
    ASSERT_GE(seen.size(), 2) << seen.join(u'|').toStdString();
    for (qsizetype i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].size(), seen[i - 1].size());
        // A preview may only be extended at its end, never rewritten, so each text starts with the
        // whole of the one before.
        EXPECT_TRUE(seen[i].startsWith(seen[i - 1])) << seen[i].toStdString();
    }
    const NBCore::ChatMessage answer = *final();
    EXPECT_FALSE(answer.streaming());
    EXPECT_TRUE(answer.body().startsWith(seen.constFirst()));
    // The final answer continues the last preview, so the reader sees no text replaced when
    // streaming stops.
    EXPECT_TRUE(answer.body().startsWith(seen.constLast()));
    EXPECT_GT(answer.body().size(), seen.constFirst().size());
    EXPECT_TRUE(answer.body().contains(u"下周的实验怎么安排？"));

    // The run's process: three tool steps, all finished, in one progress message of the same run.
    const auto process = find(growthChat, [&](const NBCore::ChatMessage& m) {
        return m.sender() == growthLead && m.content().isTrue(u"dir.iruzud.progress_only") && m.runID() == answer.runID();
    });
    ASSERT_TRUE(process);
    const NBCore::JSONObject* run = process->content().objectPtr(u"dir.iruzud.run");
    // The left side guards the right: a missing run object must not be searched for its blocks.
    ASSERT_TRUE(run && run->find(u"blocks"));
    const NBCore::JSONArray* blocks = run->find(u"blocks")->arrayPtr();
    ASSERT_TRUE(blocks);
    QStringList steps;
    // Blocks of other types are passed over, so only the states of the tool steps are compared, in
    // their order.
    for (const NBCore::JSONValue& block : *blocks)
        if (block.objectPtr()->string(u"type").value_or(QString()) == u"tool_call")
            steps.append(block.objectPtr()->string(u"status").value_or(QString()));
    EXPECT_EQ(steps, QStringList({"succeeded", "succeeded", "succeeded"}));
    // The question, the progress message and the final answer make three of the four. That leaves
    // one message for the preview, however many texts it showed, so growth must arrive as edits
    // and not as new messages.
    EXPECT_EQ(messages(growthChat).size(), before + 4);
}

TEST_F(DemoHomeserver, EditsRedactionsReadMarkersAndReceiptsComeBackInTheNextSync)
{
    signIn();
    send(productGroup, QStringLiteral("先发一版草稿"));
    // Matches on the current text, so after an edit the old wording finds nothing and the new one
    // finds the same message.
    const auto mine = [&](const QString& body) {
        return find(productGroup, [&](const NBCore::ChatMessage& m) { return m.sender() == me && m.body() == body; });
    };
    ASSERT_TRUE(waitUntil([&] { return mine(QStringLiteral("先发一版草稿")).has_value(); }));
    // A copy, kept because the edit, the read marker and the redaction all need the id after the
    // text has changed.
    const NBCore::ChatMessage original = *mine(QStringLiteral("先发一版草稿"));

    send(productGroup, QStringLiteral("改过的草稿"), std::make_shared<const Nembra::Draft::Edit>(original, Nembra::Draft()));
    ASSERT_TRUE(waitUntil([&] { return mine(QStringLiteral("改过的草稿")).has_value(); }));
    // An edit keeps the id of the message it changes. A new id would mean a second message had
    // been added.
    EXPECT_EQ(mine(QStringLiteral("改过的草稿"))->id(), original.id());
    EXPECT_FALSE(mine(QStringLiteral("先发一版草稿")));

    // A group chat has no assistant that answers.
    EXPECT_FALSE(find(productGroup, [](const NBCore::ChatMessage& m) { return m.runID() && m.runID()->startsWith(u"run-live"); }));

    perform([&](NBCore::AccountSession account) {
        return workspace->api().markRead(std::move(account), productGroup, original.id());
    });
    // One call to mark the room as read has to bring back two things, the account's own marker and
    // its receipt, and each is awaited separately.
    EXPECT_TRUE(waitUntil([&] { return workspace->markers().value(productGroup) == original.id(); }));
    EXPECT_TRUE(waitUntil([&] {
        const Nembra::ReadPosition* position = workspace->receipts().value(productGroup).find({me, std::nullopt});
        return position && position->event == original.id();
    }));

    perform([&](NBCore::AccountSession account) {
        return workspace->api().redact(std::move(account), productGroup, original.id(), Nembra::newTransaction());
    });
    EXPECT_TRUE(waitUntil([&] { return !mine(QStringLiteral("改过的草稿")); }));
}

TEST_F(DemoHomeserver, AThousandQuietPollsKeepTheSyncRequestTheSameLength)
{
    // A deployment of its own keeps the request log apart from the fixture's server, and the
    // workspace signs in there directly instead of through signIn.
    NBFixture::FixtureServer quiet;
    NBFixture::DemoDeployment idle{quiet, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(0)};
    Workspace& client = *workspace;
    NBTest::waitFor(client.login(quiet.origin(), quiet.origin(), QString::fromLatin1(NBFixture::DemoDeployment::user),
                                 QString::fromLatin1(NBFixture::DemoDeployment::password)));
    ASSERT_TRUE(client.session());
    // The first sync goes without a token and supplies the one that the polling starts from.
    std::optional<QString> since = NBTest::waitFor(client.api().sync(*client.session(), std::nullopt)).next_batch;
    // Drops the login and the first sync from the log, so exactly the polls remain to be counted.
    quiet.clearRequests();
    // Every poll passes on the token from the reply before it, so a token that grew with use would
    // make the request longer.
    for (int poll = 0; poll < 1000; ++poll)
        since = NBTest::waitFor(client.api().sync(*client.session(), since, true)).next_batch;
    QSet<qsizetype> lengths;
    qsizetype polls = 0;
    for (const NBFixture::RecordedRequest& request : quiet.requests()) {
        if (request.path == "/_matrix/client/v3/sync") {
            // A set keeps one entry for equal lengths. If the token went from one digit to two, a
            // second entry would appear and the check for a single length would fail.
            lengths.insert(request.target.size());
            ++polls;
        }
    }
    EXPECT_EQ(polls, 1000);
    EXPECT_EQ(lengths.size(), 1);
}

TEST_F(DemoHomeserver, TheFirstSyncJoinsTheRoomsTheDeploymentCounts)
{
    std::optional<int> announced;
    // Connected before signing in, since the signal could otherwise have passed already. The
    // optional tells "not announced yet" from a count of 0.
    QObject::connect(workspace.get(), &Workspace::matrixConnected, [&](int joined) { announced = joined; });
    signIn();
    ASSERT_TRUE(waitUntil([&] { return announced.has_value(); }));
    EXPECT_EQ(*announced, NBFixture::DemoDeployment::joinedRooms);
    EXPECT_EQ(workspace->matrix().rooms.size(), NBFixture::DemoDeployment::joinedRooms);
}
