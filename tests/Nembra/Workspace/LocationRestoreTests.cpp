/*
 * Checks what a workspace gives back when a session has expired and the same account signs in
 * again. placeAndExpire() fills the workspace, logs out as expired and signs in; the test then
 * supplies the server's state through directory() and calls selectInitial(), which does the
 * restoring. That call restores only when the resources are ready and the matrix state has its
 * `nextBatch`, and only once. Drafts and queued messages return for fewer rooms than reading spots
 * do, and the rooms in directory() show where the difference lies.
 */
#include "tests/Nembra/Workspace/RoomFixture.h"

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

using namespace Nembra;

namespace {

Draft draftOf(const char* text)
{
    Draft draft;
    draft.text = QString::fromUtf8(text);
    return draft;
}

// QHash returns its keys in no fixed order, so they are sorted before a comparison with a list.
QStringList sortedKeys(QStringList keys)
{
    keys.sort();
    return keys;
}

// An expired sign-out and a new sign-in of the same account against the fixture deployment, then the
// first directory refresh and sync response as the connection would bring them.
class LocationRestoreTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    LocationRestoreTest()
    {
        // Settings are pointed at a temporary directory before the first sign-in, which keeps the
        // user's own preferences out of the test.
        QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("LocationRestore"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
        signIn();
    }

    void signIn()
    {
        NBTest::waitFor(w.login(server.origin(), server.origin(), QStringLiteral("alice"), QStringLiteral("secret")));
        // A failed ASSERT returns from this function alone; the constructor or helper that called
        // it carries on.
        ASSERT_TRUE(w.signedSession().has_value());
    }

    // The deployment's directory and the joined rooms as a refresh and a sync give them.
    void directory(bool synced)
    {
        WorkspaceProbe::setProfile(w, std::optional(NBCore::Profile{.name = QStringLiteral("Alice"), .permissionLevel = 2,
                                                                     .accessibleTeams = std::nullopt}));
        // Only alpha names alice as its admin. beta names none, and although its leader room
        // "!refused" is joined like the others, the draft and reading spot saved there must not
        // return.
        WorkspaceProbe::setTeams(w, NBTest::RoomFixture::rows({
                                        R"({"name": "alpha", "leaderDMRoomID": "!lead", "teamRoomID": "!group",
                                            "admin": {"matrixUserId": "@alice:nembra.test"}})",
                                        R"({"name": "beta", "leaderDMRoomID": "!refused", "teamRoomID": "!betaGroup"})",
                                    }));
        WorkspaceProbe::setTasks(w, NBTest::RoomFixture::rows({R"({"task_id": "t1", "team_id": "alpha", "room_id": "!archived"})"}));
        WorkspaceProbe::setArchived(w, NBTest::RoomFixture::rows({R"({"room_id": "!archived"})"}));
        NBCore::MatrixState matrix;
        // "!gone" is absent although placeAndExpire() saves state for it, which makes it the room
        // that no longer exists. "!plain" is joined but belongs to no listed team.
        for (const char* id : {"!lead", "!group", "!betaGroup", "!refused", "!archived", "!secret", "!plain"})
            matrix.rooms.insert(QString::fromLatin1(id), NBCore::ChatRoom(QString::fromLatin1(id)));
        matrix.rooms[QStringLiteral("!secret")].encrypted = true;
        if (synced)
            matrix.nextBatch = QStringLiteral("s1");
        w.setMatrix(matrix);
        WorkspaceProbe::setResourcesReady(w, true);
    }

    // Leaves the workspace signed in again with nothing restored yet: the caller still has to
    // supply directory() and call selectInitial().
    void placeAndExpire(SectionID section, const WorkSelection& work)
    {
        directory(true);
        QHash<QString, Draft> drafts;
        QHash<QString, QHash<QString, Draft>> parked;
        QHash<QString, QHash<QString, ReadingSpot>> reading;
        // Each draft has its room's id as text, so a test can tell that it came back to the right
        // room. Besides two ordinary rooms there is one whose team names no admin, one archived,
        // one encrypted and one that is gone.
        for (const char* id : {"!lead", "!group", "!refused", "!archived", "!secret", "!gone"}) {
            const QString room = QString::fromLatin1(id);
            drafts.insert(room, draftOf(id));
            parked.insert(room, {{QStringLiteral("$thread"), draftOf("parked")}});
            reading.insert(room, {{QString(), ReadingSpot{.id = room, .anchor = 0.5}}});
        }
        w.setDrafts(drafts);
        WorkspaceProbe::setOtherDrafts(w, parked);
        w.setReading(reading);
        // "!group" is a team's group chat, so it fits the Teams entry but not the Assistant one,
        // which the restoration is expected to drop.
        WorkspaceProbe::setSelections(w, QHash<SectionID, QString>{{SectionID::Assistant, QStringLiteral("!group")},
                                                                   {SectionID::Teams, QStringLiteral("!group")},
                                                                   {SectionID::Work, QStringLiteral("!plain")}});
        WorkspaceProbe::setSection(w, section);
        w.setWork(work);
        NBTest::waitFor(w.logout(true));
        ASSERT_FALSE(w.signedSession().has_value());
        // Shows that drafts seen later come from the restoration and did not simply survive the
        // logout.
        ASSERT_TRUE(w.drafts().isEmpty());
        signIn();
    }

    // Members are destroyed in reverse order, so the workspace goes before the routes, the server
    // and the temporary directory.
    QTemporaryDir preferences;
    NBFixture::FixtureServer server;
    NBFixture::SignInRoutes routes{server, NBFixture::SignInRoutes::Account{}};
    std::unique_ptr<Workspace> workspace = make(false);
    Workspace& w = *workspace;
};

TEST_F(LocationRestoreTest, TheFirstSelectionAfterRefreshAndSyncRestoresWhatStillExistsOnce)
{
    placeAndExpire(SectionID::Teams, WorkSelection());
    EXPECT_EQ(w.section(), SectionID::Assistant);
    // Work done before the restoration is replaced by it.
    w.setDrafts({{QStringLiteral("!plain"), draftOf("new")}});

    // Neither a refresh alone nor a sync alone is enough.
    directory(false);
    // The resources are ready but no sync has landed, so the call must leave the newer draft alone
    // and keep the saved location for later.
    w.selectInitial();
    EXPECT_FALSE(w.selected().has_value());
    EXPECT_EQ(sortedKeys(w.drafts().keys()), QStringList{"!plain"});
    WorkspaceProbe::setResourcesReady(w, false);
    w.editMatrix([](NBCore::MatrixState& m) { m.nextBatch = QStringLiteral("s1"); });
    w.selectInitial();
    EXPECT_FALSE(w.selected().has_value());

    WorkspaceProbe::setResourcesReady(w, true);
    w.selectInitial();
    EXPECT_FALSE(WorkspaceProbe::expiredLocation(w).has_value());
    // The restored drafts replace the whole map, so "!plain" disappears. The archived, encrypted,
    // refused and missing rooms get no draft back.
    EXPECT_EQ(sortedKeys(w.drafts().keys()), (QStringList{"!group", "!lead"}));
    EXPECT_EQ(w.drafts().value(QStringLiteral("!lead")).text, QStringLiteral("!lead"));
    EXPECT_EQ(sortedKeys(w.otherDrafts().keys()), (QStringList{"!group", "!lead"}));
    // Reading spots come back for archived and encrypted rooms too.
    EXPECT_EQ(sortedKeys(w.reading().keys()), (QStringList{"!archived", "!group", "!lead", "!secret"}));
    // A team group chat does not stay selected in the assistants section: the first assistant chat is chosen.
    EXPECT_EQ(w.section(), SectionID::Teams);
    EXPECT_EQ(w.selected(), QStringLiteral("!group"));
    EXPECT_EQ(w.selections().value(SectionID::Work), QStringLiteral("!plain"));
    EXPECT_FALSE(w.selections().contains(SectionID::Assistant));

    // Only once.
    w.setDrafts({});
    // The first restoration used up the saved location, so a second call must not refill the
    // drafts.
    w.selectInitial();
    EXPECT_TRUE(w.drafts().isEmpty());
}

TEST_F(LocationRestoreTest, TheWorkAreaComesBackAsFarAsItsTaskAndTeamStillExist)
{
    struct Case {
        const char* name;
        std::function<void(WorkSelection&)> saved;
        std::function<void(const WorkSelection&)> check;
    };
    const QList<Case> cases{
        {"an open task, its room archived",
         [](WorkSelection& work) {
             work.task = QStringLiteral("alpha//t1");
             work.query = QStringLiteral("q");
         },
         [](const WorkSelection& work) {
             EXPECT_EQ(work.task, QStringLiteral("alpha//t1"));
             EXPECT_EQ(work.query, QStringLiteral("q"));
             // The saved selection never sets `archive`; it is expected here because the task's
             // room is in the archived list.
             EXPECT_TRUE(work.archive);
         }},
        {"the board: only the page",
         [](WorkSelection& work) {
             work.project = QStringLiteral("alpha/p");
             work.query = QStringLiteral("q");
         },
         [](const WorkSelection& work) {
             EXPECT_EQ(work.page, WorkPage::Tasks);
             // With no task open, project and query are dropped, whereas the case above gets its
             // query back along with its task.
             EXPECT_EQ(work.project, QString());
             EXPECT_EQ(work.query, QString());
         }},
        {"a task that is gone",
         [](WorkSelection& work) { work.task = QStringLiteral("alpha//gone"); },
         [](const WorkSelection& work) { EXPECT_FALSE(work.task.has_value()); }},
        {"the files of a listed team",
         [](WorkSelection& work) {
             work.page = WorkPage::Files;
             work.files.switchTeam(QStringLiteral("alpha"));
             work.files.enter(QStringLiteral("docs/"));
         },
         [](const WorkSelection& work) {
             EXPECT_EQ(work.page, WorkPage::Files);
             EXPECT_EQ(work.files.team, QStringLiteral("alpha"));
             EXPECT_EQ(work.files.prefix(), QStringLiteral("docs/"));
         }},
        {"the files of a team no longer listed",
         [](WorkSelection& work) {
             work.page = WorkPage::Files;
             work.files.switchTeam(QStringLiteral("gone"));
             work.files.enter(QStringLiteral("docs/"));
         },
         [](const WorkSelection& work) {
             EXPECT_EQ(work.page, WorkPage::Files);
             // The page survives, but a folder belongs to its team, so the prefix is cleared
             // together with the team.
             EXPECT_EQ(work.files.team, QString());
             EXPECT_EQ(work.files.prefix(), QString());
         }},
        {"the outputs page",
         [](WorkSelection& work) {
             work.page = WorkPage::Outputs;
             work.files.project = QStringLiteral("alpha/p");
         },
         [](const WorkSelection& work) {
             EXPECT_EQ(work.page, WorkPage::Outputs);
             EXPECT_EQ(work.files.project, QString());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkSelection saved;
        c.saved(saved);
        placeAndExpire(SectionID::Work, saved);
        directory(true);
        w.selectInitial();
        EXPECT_EQ(w.section(), SectionID::Work);
        c.check(w.work());
        // The cases share one workspace. This logout ends the session of the finished case, and
        // the new sign-in provides the one the next placeAndExpire() starts from.
        NBTest::waitFor(w.logout());
        signIn();
    }
}

TEST_F(LocationRestoreTest, ASignInOfAnotherUserRestoresNothing)
{
    placeAndExpire(SectionID::Teams, WorkSelection());
    NBTest::waitFor(w.logout());
    NBFixture::SignInRoutes::Account bob;
    bob.user = "bob";
    bob.userID = "@bob:nembra.test";
    // bob signs in on a second server, so both the user and the origin differ from those of the
    // expired session.
    NBFixture::FixtureServer other;
    NBFixture::SignInRoutes bobRoutes(other, bob);
    NBTest::waitFor(w.login(other.origin(), other.origin(), QStringLiteral("bob"), QStringLiteral("secret")));
    // Offers the same rooms as for alice, so the drafts do not stay empty merely for want of
    // rooms.
    directory(true);
    w.selectInitial();
    EXPECT_TRUE(w.drafts().isEmpty());
    EXPECT_EQ(w.section(), SectionID::Assistant);
}

} // namespace

namespace {

TEST_F(LocationRestoreTest, QueuedMessagesOutliveTheExpiryAndComeBackFailed)
{
    directory(true);
    QHash<QString, QList<QueuedDraft>> queues;
    for (const char* id : {"!lead", "!archived", "!secret", "!gone"}) {
        const QString room = QString::fromLatin1(id);
        // Only the second message is built with the extra `true`, yet both must come back as
        // failed.
        queues.insert(room, {QueuedDraft(draftOf("first"), Execution{}), QueuedDraft(draftOf("second"), Execution{}, true)});
    }
    w.setQueues(queues);
    NBTest::waitFor(w.logout(true));
    ASSERT_TRUE(w.queues().isEmpty());
    signIn();
    directory(true);
    // Taken just before the restoration, so that the loop at the end looks only at requests
    // recorded from here on.
    const qsizetype before = server.requestCount();
    w.selectInitial();

    EXPECT_EQ(w.queues().keys(), QStringList{"!lead"});
    const QList<QueuedDraft> restored = w.queues().value(QStringLiteral("!lead"));
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored[0].draft.text, QStringLiteral("first"));
    EXPECT_EQ(restored[1].draft.text, QStringLiteral("second"));
    EXPECT_TRUE(restored[0].failed && restored[1].failed) << "nothing goes out without the user";
    // The entry must keep its identity and not be queued as a new message. `queues` is the test's
    // own copy, which the logout does not empty.
    EXPECT_EQ(restored[0].id(), queues.value(QStringLiteral("!lead"))[0].id());
    for (const NBFixture::RecordedRequest& request : server.requests().mid(before))
        EXPECT_FALSE(request.path.contains("/send/")) << request.target.toStdString();
}

} // namespace
