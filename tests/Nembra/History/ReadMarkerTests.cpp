// Read markers: sent only while the user really sees the room's end, best effort, never a sign-out.
#include "tests/Nembra/History/HistoryFixture.h"

namespace {

using namespace NBTest;
using Nembra::Workspace;
using P = Nembra::WorkspaceProbe;

const QByteArray markers = historyRoomPath + "/read_markers";

// Each test starts with everything a read marker needs: $a in the feed, the room selected, a focus
// state installed, three unread messages and one highlight. A test then changes one of these or
// the server's reply.
class ReadMarkerTest : public HistoryTest {
protected:
    ReadMarkerTest()
    {
        server.reply("POST", markers, ok("{}"));
        workspace->setFocusState(focus);
        receive({message("$a", "a", 10)});
        // Sets counts that differ from zero, so a check can tell counts left alone (3 and 1) from
        // cleared ones (0 and 0).
        workspace->editMatrix([](NBCore::MatrixState& matrix) {
            matrix.rooms[historyRoom].unread = 3;
            matrix.rooms[historyRoom].highlights = 1;
        });
        workspace->setSelected(historyRoom);
        // Taken from the feed, as the marker a reader of this room would send. It stays empty if
        // the feed has none, which the first test rules out.
        receipt = workspace->feeds().value(historyRoom).receipt.value_or(QString());
    }

    qsizetype sent() const { return requestsTo(markers).size(); }

    // Initialised before the constructor body runs, although it is declared below it, so the body
    // can already install it.
    std::shared_ptr<TestFocus> focus = std::make_shared<TestFocus>();
    QString receipt;
};

TEST_F(ReadMarkerTest, TheMarkerAndReceiptMoveTogetherAndTheCountsClear)
{
    ASSERT_EQ(receipt, QStringLiteral("$a"));
    NBTest::waitFor(workspace->markRead(historyRoom, receipt));
    const QList<NBFixture::RecordedRequest> requests = requestsTo(markers);
    ASSERT_EQ(requests.size(), 1);
    // One request moves both markers, so the body has to name the same event twice.
    const NBCore::JSONObject body = NBTest::jsonObject(requests[0].body.constData());
    EXPECT_EQ(body.string(u"m.fully_read"), receipt);
    EXPECT_EQ(body.string(u"m.read"), receipt);
    // The marker is also kept locally. A later call compares against it to see whether there is
    // anything left to send.
    EXPECT_EQ(workspace->markers().value(historyRoom), receipt);
    EXPECT_EQ(room().unread, 0);
    EXPECT_EQ(room().highlights, 0);

    // Nothing left to change: no request, even with highlights left.
    workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].highlights = 2; });
    NBTest::waitFor(workspace->markRead(historyRoom, receipt));
    EXPECT_EQ(sent(), 1);
}

// A call is redundant when its marker is the recorded one and nothing is unread. This test breaks
// one half of that condition at a time.
TEST_F(ReadMarkerTest, TheSameMarkerIsSentAgainWhileMessagesAreUnreadAndANewOneWithoutThem)
{
    // The marker is already recorded, but three messages are unread, so the request is sent and
    // clears them.
    P::setMarkers(*workspace, QHash<QString, QString>{{historyRoom, receipt}});
    NBTest::waitFor(workspace->markRead(historyRoom, receipt));
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(room().unread, 0);

    // Now the unread count is 0 and the recorded marker is another one. That difference alone is
    // enough for a second request.
    P::setMarkers(*workspace, QHash<QString, QString>{{historyRoom, QStringLiteral("$older")}});
    NBTest::waitFor(workspace->markRead(historyRoom, receipt));
    EXPECT_EQ(sent(), 2);
}

TEST_F(ReadMarkerTest, NothingIsSentUnlessTheUserSeesTheSelectedCompleteRoom)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    // Each case takes away one condition for sending. The gap case stands for a room whose loaded
    // history is incomplete.
    const QList<Case> cases{
        {"another room selected", [&] { workspace->setSelected(QStringLiteral("!other:nembra.test")); }},
        {"nothing selected", [&] { workspace->setSelected(std::nullopt); }},
        {"a history gap",
         [&] { P::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>{{historyRoom, {QStringLiteral("c"), QStringLiteral("e")}}}); }},
        {"no access", [&] { P::setCheckingRoomAccess(*workspace, true); }},
        {"the application in the background", [&] { focus->state = Nembra::FocusState::ApplicationState::Inactive; }},
        {"the application hidden", [&] { focus->state = Nembra::FocusState::ApplicationState::Hidden; }},
        {"no key window", [&] { focus->key = false; }},
        {"no focus state at all", [&] { workspace->setFocusState(nullptr); }},
        {"signed out", [&] { P::setSignedSession(*workspace, std::optional<Nembra::LoginSession>()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From here to setUp every condition is restored, so a case fails on its own change and
        // not on one left over from the case before.
        const std::optional<Nembra::LoginSession> signedSession = Nembra::LoginSession{account(), std::nullopt};
        P::setSignedSession(*workspace, signedSession);
        workspace->setSelected(historyRoom);
        P::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>());
        P::setCheckingRoomAccess(*workspace, false);
        workspace->setFocusState(focus);
        focus->state = Nembra::FocusState::ApplicationState::Active;
        focus->key = true;
        c.setUp();
        NBTest::waitFor(workspace->markRead(historyRoom, receipt));
        EXPECT_EQ(sent(), 0);
        // The local count must not be cleared when nothing was sent. It also means that the counts
        // need no reset between cases.
        EXPECT_EQ(room().unread, 3);
    }
}

// The reply is a success in both cases, but what it confirms is out of date by the time it
// arrives, so it must not touch the local marker or counts.
TEST_F(ReadMarkerTest, TheMarkerAndCountsStayWhenTheFeedReadFurtherOrTheAccountChangedMeanwhile)
{
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
    };
    const QList<Case> cases{
        {"another account signed in", [this] { switchAccount(*workspace); }},
        {"the feed read further",
         [this] {
             receive({message("$b", "b", 20)});
             // Confirms that the feed's receipt has moved from $a to $b while the request for $a
             // is still open. A failure here leaves only the lambda; the rest of the case still
             // runs.
             ASSERT_EQ(workspace->feeds().value(historyRoom).receipt, QStringLiteral("$b"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        P::setSignedSession(*workspace, Nembra::LoginSession{account(), std::nullopt});
        // Scripted anew for every case, since the reply of the case before has already been
        // released.
        server.reply("POST", markers, held("{}"));
        server.clearRequests();
        QCoro::Task<> running = workspace->markRead(historyRoom, receipt);
        ASSERT_TRUE(awaitRequest(markers));
        c.meanwhile();
        server.releaseHeld();
        NBTest::waitFor(std::move(running));
        // The server accepted $a, yet it is not recorded, because the feed or the account has
        // moved on.
        EXPECT_FALSE(workspace->markers().contains(historyRoom));
        EXPECT_EQ(room().unread, 3);
        EXPECT_EQ(room().highlights, 1);
    }
}

TEST_F(ReadMarkerTest, FailuresAreDroppedAndAnExpiredLoginDoesNotSignOut)
{
    // 401 is among them on purpose: an expired login met by the operation runner ends the session,
    // while a read marker leaves it alone.
    for (int status : {401, 429, 500}) {
        SCOPED_TRACE(status);
        server.reply("POST", markers, failure(status));
        server.clearRequests();
        NBTest::waitFor(workspace->markRead(historyRoom, receipt));
        EXPECT_EQ(sent(), 1);
        EXPECT_TRUE(workspace->session());
        EXPECT_FALSE(workspace->error());
        EXPECT_FALSE(workspace->markers().contains(historyRoom));
        // Neither the marker nor the count has moved, so a later call still has something to send,
        // as the next status in this loop does.
        EXPECT_EQ(room().unread, 3);
    }
    EXPECT_TRUE(requestsTo("/_matrix/client/v3/logout").isEmpty());
}

} // namespace

namespace {

TEST_F(ReadMarkerTest, TheWorkspaceHandsOutItsFocusStateAndTellsWhenAnotherIsInstalled)
{
    // The getter returns the shared pointer that was installed, not a copy of the object behind
    // it.
    EXPECT_EQ(workspace->focusState(), focus);
    int installed = 0;
    QObject::connect(workspace.get(), &Workspace::focusStateChanged, [&] { ++installed; });
    // Installing the object that is already there is no change, so the signal stays silent. Only
    // the different object below raises it.
    workspace->setFocusState(focus);
    EXPECT_EQ(installed, 0);
    const auto other = std::make_shared<TestFocus>();
    workspace->setFocusState(other);
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(workspace->focusState(), other);
}

} // namespace
