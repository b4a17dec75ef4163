// The board's model without a window: the cards of each column, updated by a keyed diff and checked by
// QAbstractItemModelTester, the card texts, and the stale project filter.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/Workbench/Views/BoardModel.h"
#include "Nembra/Workbench/Views/WorkArea.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"
#include "tests/Support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::JSONObject;
using NBTest::jsonObject;

namespace {

// Each test changes the workspace and reads the resulting cards straight from the board's columns.
// Members are destroyed in reverse: the testers first, then the board, then the workspace it
// points to. Keep that order when adding a member.
class BoardModelTest : public ::testing::Test {
protected:
    BoardModelTest()
    {
        WorkspaceProbe::setTaskIndexComplete(workspace, true);
        board = std::make_unique<BoardModel>(&workspace);
        board->setNow([] { return 1709290800.0; }); // 2024-03-01T11:00:00Z
        // Fatal mode ends the test program at the first signal or index that breaks the model
        // contract, so the updates in these tests also check the keyed diff where no expectation
        // mentions it.
        for (BoardStage stage : allBoardStages)
            testers.push_back(std::make_unique<QAbstractItemModelTester>(board->column(stage),
                                                                         QAbstractItemModelTester::FailureReportingMode::Fatal));
    }

    void setTasks(std::initializer_list<const char*> rows)
    {
        QList<JSONObject> tasks;
        for (const char* row : rows)
            tasks.append(jsonObject(row));
        WorkspaceProbe::setTasks(workspace, tasks);
    }
    // The reference points into the column's current list: fetch the card again after a change to
    // the workspace. The row must exist, since at() does not handle an index out of range.
    const BoardColumn::Card& card(BoardStage stage, int row) const { return board->column(stage)->cards().at(row); }

    // Made once the application is.
    std::unique_ptr<Workspace> owned = (NBAppTest::ensureApplication(), std::make_unique<Workspace>(false));
    Workspace& workspace = *owned;
    std::unique_ptr<BoardModel> board;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(BoardModelTest, CardTexts)
{
    NBCore::ChatRoom room(QStringLiteral("!r:hs"));
    room.members.insert(QStringLiteral("@named:hs"), QStringLiteral("小林"));
    workspace.editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(room.id(), room); });
    // The cards come out newest first: 10:56, 10:55, 27 February, and last the one whose date
    // cannot be read. The row numbers below rely on this.
    setTasks({R"({"task_id": "p", "title": "p", "status": "pending", "assigned_to": "@bot:hs", "team_id": "product",
                  "created_at": "2024-03-01T10:56:00Z"})",
              R"({"task_id": "a", "title": "a", "status": "pending", "assigned_to": "@named:hs", "room_id": "!r:hs",
                  "created_at": "2024-03-01T10:55:00Z"})",
              R"({"task_id": "b", "title": "Title B", "status": "pending", "assigned_to": "@bot:hs", "team_id": "t",
                  "created_at": "2024-02-27T10:00:00Z"})",
              R"({"task_id": "c", "status": "pending", "assigned_to": "@local", "created_at": "unreadable"})"});
    ASSERT_EQ(board->column(BoardStage::Pending)->count(), 4);
    // No team is listed yet, so the raw team id follows the local part of @bot:hs.
    EXPECT_EQ(card(BoardStage::Pending, 0).ownerLine, QStringLiteral("bot · product"));
    WorkspaceProbe::setTeams(workspace, {jsonObject(R"({"name": "product", "teamName": "产品研发"})")});
    EXPECT_EQ(card(BoardStage::Pending, 0).ownerLine, QStringLiteral("bot · 产品研发")) << "a listed team by its title";
    const BoardColumn::Card& a = card(BoardStage::Pending, 1);
    // The title equals the task id, so the id line stays empty; task b has a different title and
    // therefore shows its id.
    EXPECT_EQ(a.keyLine, QString());
    EXPECT_EQ(a.ownerLine, QStringLiteral("小林"));
    EXPECT_EQ(a.age, QStringLiteral("5 分钟前"));
    const BoardColumn::Card& b = card(BoardStage::Pending, 2);
    EXPECT_EQ(b.keyLine, QStringLiteral("b"));
    EXPECT_EQ(b.ownerLine, QStringLiteral("bot · t"));
    // From 27 February 10:00 to 1 March 11:00 is 3 days and 1 hour, as 2024 is a leap year; the
    // extra hour is dropped.
    EXPECT_EQ(b.age, QStringLiteral("3 天前"));
    const BoardColumn::Card& c = card(BoardStage::Pending, 3);
    EXPECT_EQ(c.ownerLine, QStringLiteral("local"));
    EXPECT_EQ(c.age, QString());
}

TEST_F(BoardModelTest, ProgressDependsOnCompletenessAndSummaries)
{
    const auto tasks = [&] {
        // Both "completed" and "done" count as finished, which gives 2/2 for m. The summary p
        // counts only n, which is still running: 0/1.
        setTasks({R"({"task_id": "m", "task_kind": "main", "status": "in_progress"})",
                  R"({"task_id": "s1", "main_task_id": "m", "status": "completed"})",
                  R"({"task_id": "s2", "main_task_id": "m", "status": "done"})",
                  R"({"task_id": "p", "project_id": "p", "task_kind": "project-summary", "status": "in_progress"})",
                  R"({"task_id": "n", "project_id": "p", "parent_task_id": "p", "task_kind": "workflow", "status": "running"})"});
    };
    tasks();
    ASSERT_EQ(board->column(BoardStage::Active)->count(), 2);
    const BoardColumn::Card* main = &card(BoardStage::Active, 0);
    const BoardColumn::Card* summary = &card(BoardStage::Active, 1);
    // The tasks have no dates, so the test does not assume which card comes first. A key is
    // team/project/task, and m has neither team nor project, hence //m.
    if (main->key != u"//m")
        std::swap(main, summary);
    EXPECT_TRUE(main->progressShown);
    EXPECT_EQ(main->progressText, QStringLiteral("子任务 2/2 已完成"));
    // Every sub-task is finished while the main task itself is still in progress: this is the
    // state that waits for review.
    EXPECT_TRUE(main->awaitingReview);
    EXPECT_FALSE(main->summary);
    EXPECT_TRUE(summary->summary);
    EXPECT_EQ(summary->progressText, QStringLiteral("子任务 0/1 已完成"));

    // An incomplete list may lack sub-tasks, so 2/2 would prove nothing: the main task loses its
    // progress and review mark, while the project summary keeps its progress.
    WorkspaceProbe::setTaskIndexComplete(workspace, false);
    for (const BoardColumn::Card& shown : board->column(BoardStage::Active)->cards()) {
        EXPECT_EQ(shown.progressShown, shown.summary) << shown.key.toStdString();
        EXPECT_FALSE(shown.awaitingReview);
    }
}

TEST_F(BoardModelTest, ARefreshMovesAndChangesOnlyTheRowsItTouches)
{
    QList<JSONObject> rows;
    // The ids are padded to two digits, t00 to t39, so their text order is also their numeric
    // order.
    for (int i = 0; i < 40; ++i)
        rows.append(JSONObject{{"task_id", QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'))}, {"status", "pending"}});
    WorkspaceProbe::setTasks(workspace, rows);
    BoardColumn* pending = board->column(BoardStage::Pending);
    BoardColumn* active = board->column(BoardStage::Active);
    ASSERT_EQ(pending->count(), 40);
    // The spies are made after the first fill and so count only the signals of the refresh below.
    // They count signals, not rows.
    QSignalSpy removed(pending, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(active, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(pending, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(pending, &QAbstractItemModel::modelReset);
    // t03 leaves the pending column for the active one; t05 stays in its column and only gets a
    // new title.
    rows[3].insert(QStringLiteral("status"), QStringLiteral("running"));
    rows[5].insert(QStringLiteral("title"), QStringLiteral("renamed"));
    WorkspaceProbe::setTasks(workspace, rows);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    // The renamed card moves to its title's place: at most one move and its change.
    EXPECT_EQ(changed.size(), 1);
    // value(0) yields an empty card for an empty column, so a missing insert shows as a wrong key
    // and not as an access out of range.
    EXPECT_EQ(active->cards().value(0).key, QStringLiteral("//t03"));

    // A sync that touches no member of a task's room signals no card.
    changed.clear();
    workspace.editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms.insert("!quiet:hs", NBCore::ChatRoom("!quiet:hs")); });
    EXPECT_EQ(changed.size(), 0);
    // Neither does a keystroke that changes nothing shown, nor a field the board does not read.
    board->setQuery(QStringLiteral("t"));
    workspace.editWork([](WorkSelection& work) { work.graphZoom = 2; });
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(pending->count(), 39);
}

TEST_F(BoardModelTest, AStaleProjectFilterIsResetOnlyWhileTheListIsComplete)
{
    setTasks({R"({"task_id": "a", "team_id": "t", "project_id": "p", "status": "pending"})"});
    workspace.editWork([](WorkSelection& work) { work.project = QStringLiteral("t/gone"); });
    // A group that is missing from an incomplete list may just not have arrived, so the filter
    // t/gone has to survive shown().
    WorkspaceProbe::setTaskIndexComplete(workspace, false);
    board->shown();
    EXPECT_EQ(workspace.work().project, QStringLiteral("t/gone"));
    // No option has this value, so the picker has no current index and its label falls back to the
    // filter's raw text.
    EXPECT_EQ(board->projectIndex(), -1);
    EXPECT_EQ(board->projectLabel(), QStringLiteral("t/gone")) << "the picker names the filter in force";
    EXPECT_TRUE(board->emptyShown());
    EXPECT_EQ(board->emptyTitle(), QStringLiteral("暂无任务"));
    // The flag alone turning true changes nothing while the board stays on screen.
    WorkspaceProbe::setTaskIndexComplete(workspace, true);
    EXPECT_EQ(workspace.work().project, QStringLiteral("t/gone"));
    // A change of the record groups does.
    setTasks({R"({"task_id": "a", "team_id": "t", "project_id": "p", "status": "pending"})",
              R"({"task_id": "b", "team_id": "t", "project_id": "q", "status": "pending"})"});
    // The new group t/q makes the board check its filter again, now against a complete list, and
    // t/gone is dropped.
    EXPECT_EQ(workspace.work().project, QString());
    EXPECT_EQ(board->projectLabel(), QStringLiteral("所有项目"));
    // A filter that still has records stays.
    board->chooseProject(2);
    // Option 0 stands for all projects, 1 for t/p and 2 for t/q.
    EXPECT_EQ(workspace.work().project, QStringLiteral("t/q"));
    EXPECT_EQ(board->projectLabel(), QStringLiteral("t · q"));
    board->shown();
    EXPECT_EQ(workspace.work().project, QStringLiteral("t/q"));
}

TEST_F(BoardModelTest, GroupsAndWidthClasses)
{
    setTasks({R"({"task_id": "a", "status": "whatever"})"});
    // A task with an unknown status still gets a place: it brings a fourth attention column, which
    // is gone once the same task is cancelled.
    EXPECT_EQ(board->attention().size(), 4);
    EXPECT_TRUE(board->cancelled().isEmpty());
    setTasks({R"({"task_id": "a", "status": "cancelled"})"});
    EXPECT_EQ(board->attention().size(), 3);
    EXPECT_EQ(board->cancelled().size(), 1);
    struct Case {
        qreal width;
        int columns, attention;
    };
    // The widths sit on both sides of each limit: 1040 has five columns and 1039 three, 680 has
    // three and 679 two.
    for (const Case c : {Case{1040, 5, 3}, Case{1039, 3, 3}, Case{680, 3, 3}, Case{679, 2, 2}}) {
        board->setWidth(c.width);
        EXPECT_EQ(board->columns(), c.columns) << c.width;
        EXPECT_EQ(board->attentionColumns(), c.attention) << c.width;
    }
}

} // namespace

namespace {

TEST(WorkAreaTest, RefreshWithoutASessionOnlyRenewsTheToken)
{
    NBAppTest::ensureApplication();
    Nembra::Workspace workspace(false);
    Nembra::WorkArea area;
    area.setWorkspace(&workspace);
    // With no session there is nothing to fetch: the token changes, but no load starts and the
    // resource revision stays 0.
    const QString before = area.refreshToken();
    area.refresh();
    EXPECT_NE(area.refreshToken(), before);
    EXPECT_FALSE(workspace.loading());
    EXPECT_EQ(workspace.resourceRevision(), 0);
    // The file pages name the library page they show.
    area.clickTab(1);
    EXPECT_EQ(area.libraryPage(), QStringLiteral("outputs"));
    area.clickTab(2);
    EXPECT_EQ(area.libraryPage(), QStringLiteral("files"));
    area.clickTab(0);
    EXPECT_EQ(area.page(), 0);
}

} // namespace
