/*
 * Exercises how a workspace moves between rooms, tasks and saved files: which room a section picks
 * by itself, what the back-stack records and restores, and when a move is refused. NavigationTest
 * writes one small directory of teams, tasks and joined rooms straight into the workspace instead
 * of fetching it. The tests then make a series of moves and compare section, selection, search and
 * history; state carries over within a test, so the order of its steps matters. The last test uses
 * a bare RoomFixture, since copyTeams needs team rows and a profile but no rooms.
 */
#include "tests/Nembra/Workspace/RoomFixture.h"

using namespace Nembra;

namespace {

// The RoomFixture base already holds a signed-in workspace when the constructor body fills it. The
// rows written there are shared by the tests below, so changing one moves the rooms they expect.
class NavigationTest : public ::testing::Test, public NBTest::RoomFixture {
protected:
    NavigationTest()
    {
        // Level 1 makes the manager room !mgr accessible; the first test sets level 2 to lose it
        // again.
        profile(QStringLiteral("Me"), 1);
        // alpha supplies an assistant chat (leaderDMRoomID) and a team room, beta a team room
        // alone. Without alpha's row the managers' chat is the one assistant chat left.
        teams({R"({"name": "alpha", "leaderDMRoomID": "!alphaLead", "teamRoomID": "!alphaGroup", "admin": {"matrixUserId": "@me:hs"}})",
               R"({"name": "beta", "teamRoomID": "!betaGroup"})"});
        managers({R"({"name": "platform", "roomID": "!mgr"})"});
        // t2 writes its room as room:!task2 while the archived row says !task2. Opening t2 must
        // still report an archived task, so the two spellings have to match.
        tasks({R"({"task_id": "t1", "team_id": "alpha", "project_id": "p", "title": "写报告", "room_id": "!task1"})",
               R"({"task_id": "t2", "team_id": "alpha", "project_id": "q", "title": "画图", "room_id": "room:!task2"})"});
        archived({R"({"room_id": "!task2"})"});
        for (const char* room : {"!alphaLead", "!alphaGroup", "!betaGroup", "!mgr", "!task1", "!task2", "!other"})
            join(QString::fromLatin1(room));
        // Activity 10 for !betaGroup and none for !alphaGroup puts beta's room first in the teams
        // section, although alpha's row comes first.
        activity({{"!betaGroup", 10}});
        // The directory and the first sync are in, so the automatic choice may run.
        WorkspaceProbe::setResourcesReady(w, true);
        w.editMatrix([](NBCore::MatrixState& matrix) { matrix.nextBatch = QStringLiteral("s1"); });
    }
    // Finds a record by its short key, such as t1, while the workspace remembers the task as
    // alpha/p/t1. An unknown key yields an empty record instead of a failure, so a mistyped key
    // shows up in a later check.
    WorkItemRecord record(const char* key) const
    {
        for (const WorkItemRecord& r : w.records()) {
            if (r.key() == QLatin1String(key))
                return r;
        }
        return WorkItemRecord();
    }
    // Keeps a section that has no remembered room apart from one with an empty id; value() alone
    // would return the same QString for both.
    std::optional<QString> selectionOf(SectionID section) const
    {
        if (w.selections().contains(section))
            return w.selections().value(section);
        return std::nullopt;
    }
};

TEST_F(NavigationTest, TheFirstListedRoomOfTheSectionsKindIsChosenAndAPresentOneKept)
{
    // The workspace starts in the assistants section, so the choice falls on alpha's assistant
    // chat.
    w.selectInitial();
    EXPECT_EQ(w.selected(), QStringLiteral("!alphaLead"));

    w.setSearch(QStringLiteral("找"));
    w.switchSection(SectionID::Teams);
    // Entering a different section drops the search; entering the same one again, further down,
    // keeps it.
    EXPECT_EQ(w.search(), QString());
    EXPECT_EQ(w.selected(), QStringLiteral("!betaGroup"));
    // The room of the section just left stays remembered under that section.
    EXPECT_EQ(selectionOf(SectionID::Assistant), QStringLiteral("!alphaLead"));

    // A task room chosen elsewhere stays selected in the teams section...
    w.setSelected(QStringLiteral("!task1"));
    // !task1 is joined and accessible, so the automatic choice has nothing to replace.
    w.selectInitial();
    EXPECT_EQ(w.selected(), QStringLiteral("!task1"));
    ASSERT_TRUE(w.room().has_value());
    EXPECT_EQ(w.room()->id(), QStringLiteral("!task1"));
    // ...until the section is entered again, which keeps the search and empties the back-stack.
    w.openRoom(QStringLiteral("!other"));
    // Set after openRoom, which clears the search itself; set earlier, there would be nothing left
    // for the section to keep.
    w.setSearch(QStringLiteral("找"));
    ASSERT_TRUE(w.canGoBack());
    w.switchSection(SectionID::Teams);
    EXPECT_FALSE(w.canGoBack());
    EXPECT_EQ(w.search(), QStringLiteral("找"));
    EXPECT_EQ(w.selected(), QStringLiteral("!betaGroup"));

    // An inaccessible selection is replaced; a section without a listed room of its kind has none.
    w.switchSection(SectionID::Assistant);
    w.setSelected(QStringLiteral("!mgr"));
    profile(QStringLiteral("Me"), 2);
    // The user is still joined to !mgr. The change to level 2 alone makes room() empty, and that
    // lets selectInitial replace the selection.
    EXPECT_FALSE(w.room().has_value());
    w.selectInitial();
    EXPECT_EQ(w.selected(), QStringLiteral("!alphaLead"));
    teams({});
    // Without alpha's row !alphaLead is just another joined room, and !mgr is still out of reach
    // at level 2, so no assistant chat remains.
    w.selectInitial();
    EXPECT_FALSE(w.selected().has_value());

    // The work section chooses nothing.
    w.switchSection(SectionID::Work);
    EXPECT_FALSE(w.selected().has_value());
}

TEST_F(NavigationTest, OpeningRoomsAndGoingBack)
{
    w.selectInitial();
    w.setSearch(QStringLiteral("助"));
    w.openRoom(QStringLiteral("!task1"));
    EXPECT_EQ(w.section(), SectionID::Teams);
    EXPECT_EQ(w.selected(), QStringLiteral("!task1"));
    EXPECT_EQ(w.search(), QString());
    ASSERT_EQ(w.history().size(), 1);
    // The entry describes the place left behind: the assistants section, !alphaLead and the search
    // 助. All three come back with the second goBack.
    EXPECT_EQ(w.history().first().room, QStringLiteral("!alphaLead"));

    // The room already selected pushes nothing but still clears the search.
    w.setSearch(QStringLiteral("x"));
    w.openRoom(QStringLiteral("!task1"));
    EXPECT_EQ(w.history().size(), 1);
    EXPECT_EQ(w.search(), QString());

    // An assistant chat opens in the assistants section.
    w.setSearch(QStringLiteral("在团队"));
    w.openRoom(QStringLiteral("!mgr"));
    EXPECT_EQ(w.section(), SectionID::Assistant);
    EXPECT_EQ(w.selected(), QStringLiteral("!mgr"));
    EXPECT_EQ(w.history().size(), 2);

    // A room outside the list: the error and nothing else.
    w.openRoom(QStringLiteral("!nowhere"));
    EXPECT_EQ(w.error(), QStringLiteral("尚未加入该房间，或房间已不可用。"));
    EXPECT_EQ(w.section(), SectionID::Assistant);
    // The two entries are the assistants section with !alphaLead and the teams section with
    // !task1; a refused room must not add a third.
    EXPECT_EQ(w.history().size(), 2);

    w.goBack();
    EXPECT_EQ(w.section(), SectionID::Teams);
    EXPECT_EQ(w.selected(), QStringLiteral("!task1"));
    EXPECT_EQ(w.search(), QStringLiteral("在团队"));
    w.goBack();
    EXPECT_EQ(w.section(), SectionID::Assistant);
    EXPECT_EQ(w.selected(), QStringLiteral("!alphaLead"));
    EXPECT_EQ(w.search(), QStringLiteral("助"));
    EXPECT_FALSE(w.canGoBack());
    // With an empty back-stack goBack changes nothing.
    w.goBack();
    EXPECT_EQ(w.selected(), QStringLiteral("!alphaLead"));

    // Entries whose rooms are gone are dropped without changing anything else.
    w.openRoom(QStringLiteral("!task1"));
    // Pushes !task1 on top of the entry for !alphaLead. Both entries then point at rooms removed
    // next, so one goBack has to discard the two of them.
    w.openRoom(QStringLiteral("!other"));
    w.editMatrix([](NBCore::MatrixState& m) {
        m.rooms.remove(QStringLiteral("!task1"));
        m.rooms.remove(QStringLiteral("!alphaLead"));
    });
    w.goBack();
    EXPECT_FALSE(w.canGoBack());
    EXPECT_EQ(w.section(), SectionID::Teams);
    EXPECT_EQ(w.selected(), QStringLiteral("!other"));
}

TEST_F(NavigationTest, OpeningTasksAndReturningToTheBoard)
{
    // From a room section without a selection nothing is remembered.
    w.switchSection(SectionID::Teams);
    // Taking the selection away leaves no room that an entry could return to.
    w.setSelected(std::nullopt);
    w.openTask(record("t1"));
    EXPECT_FALSE(w.canGoBack());
    EXPECT_EQ(w.section(), SectionID::Work);
    // A task is remembered as team/project/task.
    EXPECT_EQ(w.work().task, QStringLiteral("alpha/p/t1"));
    EXPECT_EQ(w.work().boardTop, QStringLiteral("alpha/p/t1"));
    EXPECT_EQ(w.work().tab, QStringLiteral("概要"));
    EXPECT_FALSE(w.work().archive);

    // The board with a search and a project filter.
    w.switchSection(SectionID::Work);
    // Entering the work section again while a task is open closes the task.
    EXPECT_FALSE(w.work().task.has_value());
    // The query occurs in t1's title, 写报告, and the filter is t1's own project, so opening t1 keeps
    // both. The graph node is dropped all the same.
    w.editWork([](WorkSelection& work) {
        work.query = QStringLiteral("报告");
        work.project = QStringLiteral("alpha/p");
        work.graphNode = QStringLiteral("n");
        work.tab = QStringLiteral("事件");
    });
    w.openTask(record("t1"));
    EXPECT_EQ(w.history().size(), 1);
    EXPECT_EQ(w.work().query, QStringLiteral("报告"));
    EXPECT_EQ(w.work().project, QStringLiteral("alpha/p"));
    EXPECT_FALSE(w.work().graphNode.has_value());
    // The task already open pushes nothing.
    w.editWork([](WorkSelection& work) { work.graphNode = QStringLiteral("kept"); });
    w.openTask(record("t1"));
    EXPECT_EQ(w.history().size(), 1);
    EXPECT_EQ(w.work().graphNode, QStringLiteral("kept"));

    // Another task: the search that misses it is cleared, the project filter follows it, its room is archived.
    w.openTask(record("t2"));
    // The entries are now the filtered board and t1. The title of t2, 画图, does not contain 报告 and
    // its project is q, hence the changes below.
    EXPECT_EQ(w.history().size(), 2);
    EXPECT_EQ(w.work().query, QString());
    EXPECT_EQ(w.work().project, QStringLiteral("alpha/q"));
    EXPECT_TRUE(w.work().archive);
    EXPECT_EQ(w.work().task, QStringLiteral("alpha/q/t2"));

    // Back to the board as it was: the entries after it are gone.
    w.showTaskBoard();
    // showTaskBoard returns to the board entry at the bottom of the stack and discards t1's entry,
    // which lay above it.
    EXPECT_FALSE(w.canGoBack());
    EXPECT_FALSE(w.work().task.has_value());
    EXPECT_EQ(w.work().query, QStringLiteral("报告"));
    EXPECT_EQ(w.work().project, QStringLiteral("alpha/p"));
    EXPECT_EQ(w.section(), SectionID::Work);

    // Without a board entry it only closes the task.
    w.openTask(record("t1"));
    // Switching the section empties the stack, and with it goes the board entry that opening t1
    // has just pushed.
    w.switchSection(SectionID::Assistant);
    // Gives the assistants section a room, so that openTask has a place to remember: the one entry
    // counted below.
    w.selectInitial();
    w.openTask(record("t2"));
    ASSERT_EQ(w.history().size(), 1);
    w.showTaskBoard();
    EXPECT_FALSE(w.work().task.has_value());
    EXPECT_EQ(w.history().size(), 1);
    EXPECT_EQ(w.section(), SectionID::Work);

    // A work entry whose task is gone is dropped on the task page and kept on the outputs page.
    w.openTask(record("t1"));
    // The stack holds the assistants room and the board. With t1 on the outputs page, the next
    // openTask stores it as an entry of that page.
    w.editWork([](WorkSelection& work) { work.page = WorkPage::Outputs; });
    w.openTask(record("t2"));
    w.openTask(record("t1"));
    // Four entries by now: the assistants room, the board, t1 on the outputs page and t2 on the
    // task page. With no tasks left, goBack drops t2's entry and restores t1's outputs page, which
    // leaves 4 - 2 = 2.
    tasks({});
    w.goBack();
    EXPECT_EQ(w.section(), SectionID::Work);
    EXPECT_EQ(w.work().page, WorkPage::Outputs);
    EXPECT_EQ(w.history().size(), 2);
}

TEST_F(NavigationTest, ShowingASavedCopyNeedsAnAreaTheUserCanOpen)
{
    const WorkFile chat{.source = WorkFile::Media{QStringLiteral("mxc://hs/x")}, .path = QStringLiteral("a.png")};
    w.setPreview(chat);
    // Refused are another user's personal files, a team missing from the directory, a task's files
    // and a chat attachment.
    for (const WorkFile& refused : {
             WorkFile{.source = WorkFile::Personal{QStringLiteral("Other")}, .path = QStringLiteral("a.txt")},
             WorkFile{.source = WorkFile::Team{QStringLiteral("gamma")}, .path = QStringLiteral("a.txt")},
             WorkFile{.source = WorkFile::Task{record("t1"), {}}, .path = QStringLiteral("a.txt")},
             chat,
         }) {
        // Reset in each pass, so that the error of the previous file cannot satisfy the check.
        w.setError(std::nullopt);
        w.showCopy(refused);
        EXPECT_EQ(w.error(), QStringLiteral("已保存的文件区目前不可访问。")) << refused.id().toStdString();
        EXPECT_TRUE(w.preview().has_value());
        EXPECT_EQ(w.section(), SectionID::Assistant);
    }

    // Selects a room, which gives showCopy a place to push onto the back-stack.
    w.selectInitial();
    const QUuid refresh = w.work().files.refresh;
    w.editWork([](WorkSelection& work) { work.files.search = QStringLiteral("旧"); });
    // The folder part of the path becomes the prefix, and personal/Me/ followed by the whole path
    // becomes the selection.
    const WorkFile mine{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = QStringLiteral("聊天附件/报告.pdf")};
    w.showCopy(mine);
    EXPECT_EQ(w.history().size(), 1);
    EXPECT_FALSE(w.preview().has_value());
    EXPECT_EQ(w.section(), SectionID::Work);
    EXPECT_EQ(w.work().page, WorkPage::Files);
    EXPECT_EQ(w.work().files.team, QString());
    EXPECT_EQ(w.work().files.prefix(), QStringLiteral("聊天附件/"));
    EXPECT_EQ(w.work().files.selected, QStringLiteral("personal/Me/聊天附件/报告.pdf"));
    EXPECT_EQ(w.work().files.search, QString());
    EXPECT_NE(w.work().files.refresh, refresh);

    // beta names neither members nor an administrator, yet its area opens, unlike that of the
    // unknown gamma. top.txt lies in no folder, so the prefix is empty.
    w.showCopy(WorkFile{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("top.txt")});
    EXPECT_EQ(w.work().files.team, QStringLiteral("beta"));
    EXPECT_EQ(w.work().files.prefix(), QString());
    EXPECT_EQ(w.work().files.selected, QStringLiteral("team/beta/top.txt"));
    // The personal area keeps its folder.
    EXPECT_EQ(w.work().files.directories.value(QString()), QStringLiteral("聊天附件/"));
    // Returns to the files page as the first showCopy left it, in the personal area.
    w.goBack();
    EXPECT_EQ(w.work().files.team, QString());
}

TEST(CopyTeamsTest, TeamsOfWhichTheUserIsAMemberOrTheAdministrator)
{
    NBTest::RoomFixture f;
    f.teams({
        R"({"name": "listed", "humanMembers": ["Me", 4]})",
        R"({"name": "object", "humanMembers": [{"name": "Me"}]})",
        R"({"name": "object with my id", "humanMembers": [{"name": "Me", "matrixUserId": "@me:hs"}]})",
        R"({"name": "object with the legacy key", "humanMembers": [{"name": "Me", "matrixUserID": "@me:hs"}]})",
        R"({"name": "another user of my name", "humanMembers": [{"name": "Me", "matrixUserId": "@you:hs"}]})",
        R"({"name": "admin", "admin": {"matrixUserId": "@me:hs"}})",
        R"({"name": "admin by name", "admin": {"name": "Me"}})",
        R"({"name": "stranger", "humanMembers": ["You"]})",
        R"({"name": 5, "humanMembers": ["Me"]})",
        R"({"name": "listed", "humanMembers": ["Me"]})",
    });
    // No profile is known yet, and the administrator row with the user's own id is not enough
    // without one.
    EXPECT_TRUE(f.w.copyTeams().isEmpty());
    f.profile(QString());
    EXPECT_TRUE(f.w.copyTeams().isEmpty());
    f.profile(QStringLiteral("Me"));
    // A plain string, or an object without an id, matches by name. Where an object carries an id,
    // under either spelling of the key, the id decides, so the other user called Me is left out.
    // The member 4 is skipped and the row whose name is the number 5 is dropped. Directory order
    // is kept and so are duplicates, which is why listed appears twice.
    EXPECT_EQ(f.w.copyTeams(), (QStringList{"listed", "object", "object with my id", "object with the legacy key", "admin",
                                            "admin by name", "listed"}));
}

} // namespace
