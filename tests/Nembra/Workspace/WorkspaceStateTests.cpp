/*
 * Checks how a Workspace restores its login from the keychain when it is created, and when its
 * properties emit change signals. The creation tests load a fake keychain with an item, status or
 * delay, build a workspace with make(), and compare the session, error and number of keychain
 * calls that result. The notification tests start from a workspace made without a restore, attach
 * counters to its signals, and then assign or edit values through public setters or
 * WorkspaceProbe. Keychain settings must be in place before make(), and counters must be attached
 * before the change they measure.
 */
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/JSON/Decoding.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::JSONObject;

namespace {

// The same origin fills both server addresses. The default suits tests that contact no server; a
// test with its own FixtureServer passes that server's origin instead. The user and cookie here
// are the values the restore test expects to get back.
LoginSession storedSession(const QString& origin = QStringLiteral("http://127.0.0.1:18080"))
{
    return LoginSession{NBCore::AccountSession(NBCore::ServerAddress(origin), NBCore::ServerAddress(origin),
                                               QStringLiteral("tok"), QStringLiteral("@alice:nembra.test")),
                        QStringLiteral("nb_dash_sess=1")};
}

// Produces the bytes a keychain item holds for a full session, account and cookie together. The
// bare account row in the restore table bypasses this helper to get the shape without a cookie.
QByteArray serialized(const LoginSession& session)
{
    return NBCore::JSONValue(session.toJSON()).serialize();
}

// Counts the emissions of one signal.
template <typename Signal>
std::shared_ptr<int> counter(Workspace& workspace, Signal signal)
{
    // The count is shared between the caller and the connected lambda, so it stays valid whichever
    // goes first. Counting starts at the moment of connection, so earlier emissions are not
    // included. With the workspace as context object, the connection ends when the workspace is
    // destroyed.
    auto count = std::make_shared<int>(0);
    QObject::connect(&workspace, signal, &workspace, [count] { ++*count; });
    return count;
}

class WorkspaceCreationTest : public ::testing::Test, protected NBTest::WorkspaceFixture {};

TEST_F(WorkspaceCreationTest, WithoutRestoreItIsTemporaryAndNeverAsksTheKeychain)
{
    // A usable session is stored on purpose: the absent session and zero calls below then show
    // that the keychain was not consulted, rather than that it was empty.
    keychain->item = serialized(storedSession());
    const auto workspace = make(false);
    EXPECT_TRUE(workspace->temporary());
    EXPECT_FALSE(workspace->restoring());
    EXPECT_FALSE(workspace->signedSession().has_value());
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_EQ(keychain->calls, 0);
}

TEST_F(WorkspaceCreationTest, RestoresWhatTheVaultHolds)
{
    // The expected ids further down are read from these same two objects, so the table does not
    // depend on whether two separately built sessions share an id.
    const LoginSession session = storedSession();
    const NBCore::AccountSession bare = storedSession().account;
    struct Case {
        const char* name;
        std::optional<QByteArray> item;
        int status;
        std::optional<QString> signedAccount;
        std::optional<QString> error;
        std::optional<QString> cookie;
    };
    const QString accountID = NBCore::Encoding::uuidText(session.account.id());
    const QString bareID = NBCore::Encoding::uuidText(bare.id());
    // Covers an absent item, both accepted shapes, an undecodable item and two read failures. The
    // corrupt item is valid JSON, so it fails in decoding rather than parsing. A status of 5 must
    // reappear inside its error text, while the cancelled status has a message of its own.
    const Case cases[] = {
        {"nothing stored", std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt},
        {"a session", serialized(session), 0, accountID, std::nullopt, QStringLiteral("nb_dash_sess=1")},
        {"a bare account", NBCore::JSONValue(bare.toJSON()).serialize(), 0, bareID, std::nullopt, std::nullopt},
        {"a corrupt item", QByteArray(R"({"account":{"id":"x"}})"), 0, std::nullopt,
         QStringLiteral("数据格式无法识别：缺少字段“id”"), std::nullopt},
        {"an unlock prompt dismissed", std::nullopt, KeychainStore::cancelled, std::nullopt,
         QStringLiteral("系统钥匙串的解锁已取消，请解锁钥匙串后重试。"), std::nullopt},
        {"a failing keychain", std::nullopt, 5, std::nullopt,
         QStringLiteral("无法访问系统钥匙串（5），请解锁设备后重试。"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keychain->item = c.item;
        keychain->readStatus = c.status;
        // The fake keychain is shared by all rows, so its counter is reset to let each row expect
        // exactly one call.
        keychain->calls = 0;
        const auto workspace = make();
        EXPECT_FALSE(workspace->temporary());
        EXPECT_EQ(keychain->calls, 1);
        if (c.signedAccount) {
            // ASSERT rather than EXPECT, because the following lines dereference the optional. A
            // failure here ends the whole test, including the remaining rows.
            ASSERT_TRUE(workspace->signedSession().has_value());
            EXPECT_EQ(NBCore::Encoding::uuidText(workspace->signedSession()->account.id()), *c.signedAccount);
            EXPECT_EQ(workspace->signedSession()->cookie, c.cookie);
            EXPECT_EQ(workspace->user(), QStringLiteral("@alice:nembra.test"));
        } else {
            EXPECT_FALSE(workspace->signedSession().has_value());
            EXPECT_FALSE(workspace->session().has_value());
            EXPECT_EQ(workspace->user(), QString());
        }
        // Both sides are optionals, so a row with no expected error also proves that none was set.
        // An empty keychain therefore counts as signed out, not as a failure.
        EXPECT_EQ(workspace->error(), c.error);
    }
}

TEST_F(WorkspaceCreationTest, ASlowKeychainShowsRestoringUntilItAnswers)
{
    keychain->item = serialized(storedSession());
    // The delay lets make() return before the keychain has answered, which exposes the
    // intermediate state checked next.
    keychain->delay = std::chrono::milliseconds(20);
    const auto workspace = make();
    EXPECT_TRUE(workspace->restoring());
    EXPECT_FALSE(workspace->signedSession().has_value());
    const auto restored = counter(*workspace, &Workspace::restoringChanged);
    const auto signedIn = counter(*workspace, &Workspace::signedSessionChanged);
    QEventLoop loop;
    // The loop ends on restoringChanged, so the session must already be set and announced by then
    // for the checks below to hold.
    QObject::connect(workspace.get(), &Workspace::restoringChanged, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(workspace->restoring());
    EXPECT_TRUE(workspace->signedSession().has_value());
    EXPECT_EQ(*restored, 1);
    EXPECT_EQ(*signedIn, 1);
}

TEST_F(WorkspaceCreationTest, CreationSendsNothingAndStartsWithFreshTokens)
{
    // Declared before the workspaces so that it outlives them. The stored session points at this
    // server, so a request sent during creation would show up in requestCount().
    NBFixture::FixtureServer server;
    keychain->item = serialized(storedSession(server.origin()));
    const auto first = make();
    const auto second = make();
    ASSERT_TRUE(first->signedSession().has_value());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_NE(first->cacheEpoch(), second->cacheEpoch());
    EXPECT_NE(first->syncRetry(), second->syncRetry());
    // The limit equals 24 × 1024 × 1024.
    EXPECT_EQ(first->messageImages().maxCost(), 25'165'824);
    // Only the end of the path is compared, since the leading part depends on the machine.
    EXPECT_TRUE(first->messageCache().directory().endsWith(QStringLiteral("/dir.iruzud.desktop/RoomMessages")));
    EXPECT_EQ(first->section(), SectionID::Assistant);
}

TEST_F(WorkspaceCreationTest, ReleasingTheWorkspaceLeavesTheStoredSession)
{
    const QByteArray stored = serialized(storedSession());
    keychain->item = stored;
    // The workspace is destroyed at once. The unchanged item and the single call, already
    // accounted for by the restore, show that destruction leaves the keychain alone.
    make().reset();
    EXPECT_EQ(keychain->item, stored);
    EXPECT_EQ(keychain->calls, 1);
}

class WorkspaceNotificationTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    // GoogleTest builds a new fixture object for each test, so each one gets its own workspace.
    // The WorkspaceFixture base is constructed before this member and destroyed after it, so
    // make() can rely on it here.
    std::unique_ptr<Workspace> workspace = make(false);
};

TEST_F(WorkspaceNotificationTest, EqualAssignmentsNotifyOnlyWhereTheTableSaysSo)
{
    Workspace& w = *workspace;
    struct Case {
        const char* name;
        std::shared_ptr<int> count;
        std::function<void()> assignEqual;
        bool notifies;
    };
    // All counters connect while the list is built, before the first assignment, so side effects
    // of earlier rows count too: if assigning matrix also emitted signedSessionChanged, the signed
    // row would read 2 instead of 1. The cacheEpoch row assigns nothing and only checks that the
    // rows before it left that signal silent.
    const QList<Case> cases{
        {"section", counter(w, &Workspace::sectionChanged), [&] { WorkspaceProbe::setSection(w, w.section()); }, false},
        {"search", counter(w, &Workspace::searchChanged), [&] { w.setSearch(w.search()); }, false},
        {"loading", counter(w, &Workspace::loadingChanged), [&] { WorkspaceProbe::setLoading(w, false); }, false},
        {"error", counter(w, &Workspace::errorChanged), [&] { w.setError(w.error()); }, false},
        {"sending", counter(w, &Workspace::sendingChanged), [&] { WorkspaceProbe::setSending(w, w.sending()); }, false},
        {"managers", counter(w, &Workspace::managersChanged), [&] { WorkspaceProbe::setManagers(w, w.managers()); }, false},
        {"gaps", counter(w, &Workspace::gapsChanged), [&] { WorkspaceProbe::setGaps(w, w.gaps()); }, false},
        {"syncRetry", counter(w, &Workspace::syncRetryChanged), [&] { w.setSyncRetry(w.syncRetry()); }, false},
        {"cacheEpoch", counter(w, &Workspace::cacheEpochChanged), [&] {}, false},
        {"drafts", counter(w, &Workspace::draftsChanged), [&] { w.setDrafts(w.drafts()); }, true},
        {"otherDrafts", counter(w, &Workspace::otherDraftsChanged), [&] { WorkspaceProbe::setOtherDrafts(w, w.otherDrafts()); }, true},
        {"queues", counter(w, &Workspace::queuesChanged), [&] { w.setQueues(w.queues()); }, true},
        {"matrix", counter(w, &Workspace::matrixChanged), [&] { w.setMatrix(w.matrix()); }, true},
        {"signed", counter(w, &Workspace::signedSessionChanged), [&] { WorkspaceProbe::setSignedSession(w, w.signedSession()); }, true},
        {"profile", counter(w, &Workspace::profileChanged), [&] { WorkspaceProbe::setProfile(w, w.profile()); }, true},
        {"work", counter(w, &Workspace::workChanged), [&] { w.setWork(w.work()); }, true},
        {"preview", counter(w, &Workspace::previewChanged), [&] { w.setPreview(w.preview()); }, true},
        {"history", counter(w, &Workspace::historyChanged), [&] { WorkspaceProbe::setHistory(w, w.history()); }, true},
        {"taskUpdates", counter(w, &Workspace::taskUpdatesChanged), [&] { w.setTaskUpdates(w.taskUpdates()); }, true},
        {"receipts", counter(w, &Workspace::receiptsChanged), [&] { WorkspaceProbe::setReceipts(w, w.receipts()); }, true},
        {"feeds", counter(w, &Workspace::feedsChanged), [&] { WorkspaceProbe::setFeeds(w, w.feeds()); }, true},
        {"submitted", counter(w, &Workspace::submittedChanged), [&] { WorkspaceProbe::setSubmitted(w, w.submitted()); }, true},
        {"attempts", counter(w, &Workspace::attemptsChanged), [&] { WorkspaceProbe::setAttempts(w, w.attempts()); }, true},
        {"questionDrafts", counter(w, &Workspace::questionDraftsChanged), [&] { w.setQuestionDrafts(w.questionDrafts()); }, true},
        {"stopping", counter(w, &Workspace::stoppingChanged), [&] { WorkspaceProbe::setStopping(w, w.stopping()); }, true},
    };
    for (const Case& c : cases) {
        c.assignEqual();
        EXPECT_EQ(*c.count, c.notifies ? 1 : 0) << c.name;
    }

    // A changed value notifies every property.
    const auto section = counter(w, &Workspace::sectionChanged);
    // Work differs from the Assistant section a new workspace starts with, so this is a real
    // change.
    WorkspaceProbe::setSection(w, SectionID::Work);
    EXPECT_EQ(*section, 1);
    const auto search = counter(w, &Workspace::searchChanged);
    w.setSearch(QStringLiteral("x"));
    // The repeat equals the value just set, so the count stays at 1.
    w.setSearch(QStringLiteral("x"));
    EXPECT_EQ(*search, 1);
}

TEST_F(WorkspaceNotificationTest, InPlaceChangesAlwaysNotify)
{
    Workspace& w = *workspace;
    const auto sending = counter(w, &Workspace::sendingChanged);
    // Only the first edit alters the set. The second inserts a room already present and the third
    // removes one that is absent, yet all three notify, because an in-place edit is not compared
    // with the previous value.
    WorkspaceProbe::editSending(w, [](QSet<QString>& rooms) { rooms.insert(QStringLiteral("!a")); });
    WorkspaceProbe::editSending(w, [](QSet<QString>& rooms) { rooms.insert(QStringLiteral("!a")); });
    WorkspaceProbe::editSending(w, [](QSet<QString>& rooms) { rooms.remove(QStringLiteral("!absent")); });
    EXPECT_EQ(*sending, 3);
    EXPECT_EQ(w.sending(), QSet<QString>{QStringLiteral("!a")});

    const auto drafts = counter(w, &Workspace::draftsChanged);
    w.editDrafts([](QHash<QString, Draft>& all) { all.remove(QStringLiteral("!none")); });
    EXPECT_EQ(*drafts, 1);
}

TEST_F(WorkspaceNotificationTest, ManagerAndTeamRowsFeedTheKnownPrivateRooms)
{
    Workspace& w = *workspace;
    NBCore::MatrixState matrix;
    matrix.directRooms.insert(QStringLiteral("@m:x"), {QStringLiteral("!B"), QStringLiteral("!C")});
    w.setMatrix(matrix);

    // The empty leader room is dropped, and the user's direct rooms follow the row's own rooms in
    // order, giving !A, !B, !C.
    const JSONObject withDirectRooms = NBTest::jsonObject(R"({"roomID":"!A","leaderDMRoomID":"","matrixUserID":"@m:x"})");
    EXPECT_EQ(WorkspaceProbe::managerRoomIDs(w, withDirectRooms),
              (QStringList{QStringLiteral("!A"), QStringLiteral("!B"), QStringLiteral("!C")}));
    // A matrixUserID that is a number adds no direct rooms, but the row's own two rooms still
    // count.
    const JSONObject withoutUser = NBTest::jsonObject(R"({"roomID":"!R","leaderDMRoomID":"!L","matrixUserID":7})");
    EXPECT_EQ(WorkspaceProbe::managerRoomIDs(w, withoutUser), (QStringList{QStringLiteral("!R"), QStringLiteral("!L")}));
    EXPECT_EQ(WorkspaceProbe::managerRoomIDs(w, NBTest::jsonObject(R"({"matrixUserID":"@nobody:x"})")), QStringList());

    const auto known = counter(w, &Workspace::knownPrivateRoomsChanged);
    const auto managers = counter(w, &Workspace::managersChanged);
    WorkspaceProbe::setManagers(w, QList<JSONObject>{withDirectRooms});
    EXPECT_EQ(w.knownPrivateRooms(), (QSet<QString>{QStringLiteral("!A"), QStringLiteral("!B"), QStringLiteral("!C")}));
    EXPECT_EQ(*managers, 1);
    EXPECT_EQ(*known, 1);

    // The same list again: managers stays silent, the known rooms are told although nothing is new.
    WorkspaceProbe::setManagers(w, QList<JSONObject>{withDirectRooms});
    EXPECT_EQ(*managers, 1);
    EXPECT_EQ(*known, 2);

    // Rows that leave the list keep their rooms known; an in-place edit runs the observer too.
    WorkspaceProbe::setManagers(w, QList<JSONObject>{});
    WorkspaceProbe::editManagers(w, [&](QList<JSONObject>& rows) { rows.append(withoutUser); });
    // Two equal assignments, the clearing and the edit make four notifications.
    EXPECT_EQ(*known, 4);
    // !A, !B and !C remain from the removed row, and !R and !L come from the appended one.
    EXPECT_EQ(w.knownPrivateRooms().size(), 5);

    const auto teams = counter(w, &Workspace::teamsChanged);
    // Of a team row only leaderDMRoomID feeds the known rooms: !D is added and survives the
    // clearing below, !T is ignored, and the empty id is skipped.
    WorkspaceProbe::setTeams(w, QList<JSONObject>{NBTest::jsonObject(R"({"teamRoomID":"!T","leaderDMRoomID":"!D"})"),
                                                  NBTest::jsonObject(R"({"leaderDMRoomID":""})")});
    WorkspaceProbe::setTeams(w, QList<JSONObject>{});
    EXPECT_EQ(*teams, 2);
    EXPECT_TRUE(w.knownPrivateRooms().contains(QStringLiteral("!D")));
    EXPECT_FALSE(w.knownPrivateRooms().contains(QStringLiteral("!T")));
    EXPECT_FALSE(w.knownPrivateRooms().contains(QString()));
}

TEST_F(WorkspaceNotificationTest, MissingHistoryFollowsTheGaps)
{
    Workspace& w = *workspace;
    EXPECT_FALSE(w.missingHistory(QStringLiteral("!a")));
    // A gap is recorded for !a alone, so !b must still report no missing history.
    WorkspaceProbe::setGaps(w, QHash<QString, Workspace::HistoryGap>{{QStringLiteral("!a"), {QStringLiteral("c"), QStringLiteral("e")}}});
    EXPECT_TRUE(w.missingHistory(QStringLiteral("!a")));
    EXPECT_FALSE(w.missingHistory(QStringLiteral("!b")));
}

} // namespace
