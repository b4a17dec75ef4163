// Thread drafts: each view of a room keeps its own draft, transaction and attempt.
#include "tests/Nembra/History/HistoryFixture.h"

namespace {

using namespace NBTest;
using Nembra::Draft;
using P = Nembra::WorkspaceProbe;

const QString threadA = QStringLiteral("$A");
const QString threadB = QStringLiteral("$B");

class ThreadDraftTest : public HistoryTest {
protected:
    // QHash::value gives a default Draft when the room has none, so a check that a draft is absent
    // has to ask drafts().contains() instead, as the last test does.
    Draft current() const { return workspace->drafts().value(historyRoom); }
    void type(const QString& text)
    {
        // operator[] adds a draft if the room has none. Only the text is assigned, so the thread
        // set by an earlier switchThread stays as it is.
        workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts[historyRoom].text = text; });
    }
};

TEST_F(ThreadDraftTest, SwitchingThreadsKeepsEachThreadsDraftAndTransaction)
{
    Draft main;
    main.text = QStringLiteral("main text");
    // The attempt has to travel with the parked draft; it is looked for again after the return to
    // the main timeline.
    main.setAttempt(Draft::MessageAttempt{});
    workspace->setDrafts(QHash<QString, Draft>{{historyRoom, main}});

    workspace->switchThread(historyRoom, threadA);
    EXPECT_EQ(current().thread, threadA);
    EXPECT_TRUE(current().text.isEmpty());
    // Were the transaction shared, a message sent from the thread would carry the same one as the
    // main draft.
    EXPECT_NE(current().transaction(), main.transaction());
    type(QStringLiteral("in A"));
    const QString transactionA = current().transaction();

    workspace->switchThread(historyRoom, std::nullopt);
    EXPECT_EQ(current().text, QStringLiteral("main text"));
    EXPECT_EQ(current().transaction(), main.transaction());
    EXPECT_TRUE(current().attempt().has_value());
    EXPECT_EQ(workspace->otherDrafts().value(historyRoom).value(threadA).text, QStringLiteral("in A"));
    // The main timeline is parked under the empty key. Once it is shown again its entry must be
    // gone, so a draft is either current or parked, not both.
    EXPECT_FALSE(workspace->otherDrafts().value(historyRoom).contains(QString()));

    workspace->switchThread(historyRoom, threadA);
    EXPECT_EQ(current().text, QStringLiteral("in A"));
    EXPECT_EQ(current().transaction(), transactionA);
}

TEST_F(ThreadDraftTest, AnEmptyDraftIsNotParkedAndComesBackBlankWithANewTransaction)
{
    const Draft blank;
    workspace->setDrafts(QHash<QString, Draft>{{historyRoom, blank}});
    workspace->switchThread(historyRoom, threadA);
    workspace->switchThread(historyRoom, std::nullopt);
    EXPECT_TRUE(current().text.isEmpty());
    EXPECT_FALSE(current().thread);
    // Nothing was parked, so the way back builds a new Draft instead of finding the old one, and
    // the new one brings its own transaction.
    EXPECT_NE(current().transaction(), blank.transaction());
    EXPECT_TRUE(workspace->otherDrafts().value(historyRoom).isEmpty());
}

TEST_F(ThreadDraftTest, AQuoteOrAnAddressedMemberIsContent)
{
    Draft addressed;
    // The text stays empty here, so the target alone has to be what gets the draft parked.
    addressed.target = QStringLiteral("@bob:nembra.test");
    workspace->setDrafts(QHash<QString, Draft>{{historyRoom, addressed}});
    workspace->switchThread(historyRoom, threadA);
    EXPECT_EQ(workspace->otherDrafts().value(historyRoom).value(QString()).target, QStringLiteral("@bob:nembra.test"));

    // The current draft is now the one of thread A. A default ChatMessage is enough, because what
    // counts is that the optional holds a value.
    workspace->editDrafts([](QHash<QString, Draft>& drafts) { drafts[historyRoom].quote = NBCore::ChatMessage(); });
    workspace->switchThread(historyRoom, threadB);
    EXPECT_TRUE(workspace->otherDrafts().value(historyRoom).value(threadA).quote.has_value());
}

TEST_F(ThreadDraftTest, ParkingAgainReplacesTheThreadsEarlierDraft)
{
    workspace->switchThread(historyRoom, threadA);
    type(QStringLiteral("first"));
    workspace->switchThread(historyRoom, threadB);
    type(QStringLiteral("in B"));
    workspace->switchThread(historyRoom, threadA);
    EXPECT_EQ(current().text, QStringLiteral("first"));
    type(QStringLiteral("second"));
    workspace->switchThread(historyRoom, threadB);
    EXPECT_EQ(current().text, QStringLiteral("in B"));
    const QHash<QString, Draft> parked = workspace->otherDrafts().value(historyRoom);
    // Each switch parks the view being left and takes out the one being entered. After the last
    // switch B is current, the main timeline never had content, and so only A is left, with its
    // second text.
    EXPECT_EQ(parked.size(), 1);
    EXPECT_EQ(parked.value(threadA).text, QStringLiteral("second"));
}

TEST_F(ThreadDraftTest, NothingSwitchesForTheSameViewOrInAnEncryptedRoom)
{
    // A room without a draft is on its main timeline.
    workspace->switchThread(historyRoom, std::nullopt);
    // contains() is needed here because current() would give a default Draft either way. Asking
    // for the view already shown must not create an entry.
    EXPECT_FALSE(workspace->drafts().contains(historyRoom));
    workspace->switchThread(historyRoom, threadA);
    EXPECT_EQ(current().thread, threadA);
    const QString transaction = current().transaction();
    workspace->switchThread(historyRoom, threadA);
    // An equal transaction shows that the draft was left alone; parking it and building it anew
    // would have changed it.
    EXPECT_EQ(current().transaction(), transaction);

    type(QStringLiteral("kept"));
    // The room becomes encrypted while thread A is open. The switch is then refused as a whole:
    // thread and text stay, and nothing is parked.
    workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].encrypted = true; });
    workspace->switchThread(historyRoom, std::nullopt);
    EXPECT_EQ(current().thread, threadA);
    EXPECT_EQ(current().text, QStringLiteral("kept"));
    EXPECT_TRUE(workspace->otherDrafts().isEmpty());
}

} // namespace
