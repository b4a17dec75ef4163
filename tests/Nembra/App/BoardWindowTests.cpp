// The work area's task board in the real window, headless: the demo's board, a generated board of 60
// tasks in 4 projects at the three width classes, search, project filter, order, the archive view with its
// scope, opening a card and coming back. Each state leaves a PNG in build/tests/screenshots.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/IconProvider.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Workbench/Views/BoardModel.h"
#include "Nembra/Workbench/Views/WorkArea.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/GeneratedBoard.h"

#include <QDateTime>
#include <QQuickItem>
#include <QQuickView>

#include <functional>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::BoardModel;
using Nembra::BoardStage;
using Nembra::SectionID;

namespace {

// Brings up a signed-in window on the work section, against a fixture server of its own. The
// deployment refers to the server and the window talks to it, so the server is declared first and
// destroyed last.
struct Board {
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;

    // The generated board replaces the demo's tasks when `generated`.
    explicit Board(bool generated = true, const std::function<void(NBTest::GeneratedBoard&)>& change = {})
    {
        if (generated) {
            // The generator takes the current time in seconds, while the deployment above takes
            // milliseconds.
            NBTest::GeneratedBoard made = NBTest::GeneratedBoard::make(4, 3, 4, 2, 7, QDateTime::currentSecsSinceEpoch());
            // An empty function tests as false, so callers without changes can leave the argument
            // out. The change has to run before install() to reach what the server serves.
            if (change)
                change(made);
            made.install(server);
        }
        // Signing in comes after the install, so the first load already gets the generated tasks.
        w.signIn(server);
        w.workspace().switchSection(SectionID::Work);
        // The board's items appear some time after the section switch. A constructor cannot use
        // ASSERT, so a timeout is recorded as a failure and the test body still runs.
        EXPECT_TRUE(waitUntil([&] { return model() != nullptr; }));
    }

    // Finds the model through the view: from the scroll area up the QObject parents to the first
    // one with a "board" property. The result is null while no board is on screen, which tests use
    // to wait for it.
    BoardModel* model() const
    {
        QQuickItem* scroll = w.find(QStringLiteral("boardScroll"));
        if (!scroll)
            return nullptr;
        for (QObject* object = scroll; object; object = object->parent()) {
            // property() returns an invalid variant for a name the object does not have, so
            // objects without a board are passed over.
            if (const QVariant board = object->property("board"); board.isValid())
                return board.value<BoardModel*>();
        }
        return nullptr;
    }
    QQuickItem* item(const QString& name) const { return w.find(name); }
    void type(const QString& text)
    {
        QQuickItem* field = item(QStringLiteral("boardSearch"));
        // Key events sent to the window go to the item with active focus. The field is not cleared
        // first, so the text is added to what it already holds.
        field->forceActiveFocus();
        // toLatin1() gives 0 for a character outside Latin-1, and "a" is typed in its place; only
        // Latin-1 text arrives as written.
        for (const QChar c : text)
            QTest::keyClick(w.window(), c.toLatin1() ? c.toLatin1() : 'a');
    }
};

// Keys in stage order and then row order, over all stages including the cancelled one, so a
// comparison with a list covers the whole board.
QStringList cardKeys(const BoardModel& model)
{
    QStringList keys;
    for (BoardStage stage : Nembra::allBoardStages) {
        for (const Nembra::BoardColumn::Card& card : model.column(stage)->cards())
            keys.append(card.key);
    }
    return keys;
}

} // namespace

TEST(BoardWindow, TheDemoBoardIsPopulated)
{
    Board board(false);
    board.w.resize(1400, 780);
    BoardModel* model = board.model();
    ASSERT_TRUE(model);
    // The nine stages below each need at least one card, so the board must hold more than eight.
    EXPECT_GT(model->itemCount(), 8);
    for (BoardStage stage : {BoardStage::Pending, BoardStage::Assigned, BoardStage::Active, BoardStage::Review,
                             BoardStage::Completed, BoardStage::Blocked, BoardStage::Revision, BoardStage::Failed,
                             BoardStage::Cancelled})
        EXPECT_GT(model->column(stage)->count(), 0) << Nembra::rawValue(stage).toStdString();
    board.w.screenshot(QStringLiteral("board-demo"));
}

TEST(BoardWindow, ColumnCountFollowsTheBoardWidth)
{
    Board board;
    struct Case {
        int width;
        int columns;
        const char* name;
    };
    // These are window widths. 1160 is above the 1040 at which the model shows five columns, yet
    // the board gets only a part of the window and falls into the class of three.
    for (const Case c : {Case{1400, 5, "board-1400"}, Case{1160, 3, "board-1160"}}) {
        board.w.resize(c.width, 780);
        // The new width reaches the model through the layout, so the column count follows the
        // resize with a delay.
        ASSERT_TRUE(waitUntil([&] { return board.model()->columns() == c.columns; })) << c.width;
        QQuickItem* pending = board.item(QStringLiteral("stage-待办"));
        QQuickItem* assigned = board.item(QStringLiteral("stage-已派发"));
        // The width expected below takes 32 for the margins and 10 for each gap, then divides by
        // the columns. A board of 1040 with five columns gives (1040 - 32 - 40) / 5 = 193.6.
        ASSERT_TRUE(pending && assigned);
        // Five or three equal columns side by side in the flow group.
        EXPECT_NEAR(pending->width(), (board.model()->width() - 32 - (c.columns - 1) * 10) / c.columns, 1.0);
        EXPECT_EQ(board.w.bounds(pending).top(), board.w.bounds(assigned).top());
        board.w.screenshot(QString::fromLatin1(c.name));
    }
    // Progress bars, "等待验收" and the project tag are on the cards.
    BoardModel* model = board.model();
    // The flags are collected over all cards, since it does not matter which card shows which
    // feature, only that the generated board has each of them.
    bool progress = false, review = false, summary = false;
    for (BoardStage stage : Nembra::allBoardStages) {
        for (const Nembra::BoardColumn::Card& card : model->column(stage)->cards()) {
            progress |= card.progressShown;
            review |= card.awaitingReview;
            summary |= card.summary;
        }
    }
    EXPECT_TRUE(progress && review && summary);
}

TEST(BoardWindow, TheBoardAloneInANarrowHostHasTwoColumns)
{
    Board board;
    // A second view with its own engine shows the same model. It is declared after the board and
    // so destroyed before the model it displays.
    QQuickView host;
    host.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider. Image providers belong to one engine, so the one
    // of the main window does not serve this view.
    host.engine()->addImageProvider(QLatin1String(Nembra::IconProvider::providerName), new Nembra::IconProvider);
    // The root item follows the view's size; this is how the 640 set below becomes the board's
    // width, which is under the 680 that three columns need.
    host.setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties are applied when the root object is created, so they must be set before
    // setSource().
    host.setInitialProperties({{QStringLiteral("board"), QVariant::fromValue(board.model())}});
    host.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Workbench/TaskBoard.qml")));
    ASSERT_EQ(host.status(), QQuickView::Ready) << (host.errors().isEmpty() ? std::string() : host.errors().first().toString().toStdString());
    host.resize(640, 780);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return board.model()->columns() == 2; }));
    EXPECT_EQ(board.model()->attentionColumns(), 2);
    QCoreApplication::processEvents();
    const QImage image = host.grabWindow();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    EXPECT_TRUE(image.save(folder + QStringLiteral("/board-640-alone.png")));
}

TEST(BoardWindow, SearchFiltersAndEmptyState)
{
    Board board;
    board.w.resize(1160, 780);
    BoardModel* model = board.model();
    const int all = model->itemCount();
    board.type(QStringLiteral("p00-f1-s2"));
    ASSERT_TRUE(waitUntil([&] { return model->itemCount() == 1; }));
    // A sub-task's match shows its top task.
    EXPECT_EQ(cardKeys(*model), QStringList{QStringLiteral("team0/p00/p00-f1")});
    board.w.screenshot(QStringLiteral("board-search"));
    // The letters are added to the earlier search, making "p00-f1-s2zz", which matches no task.
    board.type(QStringLiteral("zz"));
    ASSERT_TRUE(waitUntil([&] { return model->emptyShown(); }));
    QQuickItem* empty = board.item(QStringLiteral("boardEmpty"));
    ASSERT_TRUE(empty && Window::shown(empty));
    EXPECT_EQ(empty->property("title").toString(), QStringLiteral("未找到匹配任务"));
    board.w.screenshot(QStringLiteral("board-no-match"));
    // The query is cleared in the model directly, and the full count is expected back at once,
    // without waiting.
    model->setQuery(QString());
    EXPECT_EQ(model->itemCount(), all);
}

// A search shows its match in view, from the top of the board or scrolled to its end: the match, a
// cancelled task, sits below the empty flow columns.
TEST(BoardWindow, ASearchShowsItsMatchWhereverTheBoardWasScrolled)
{
    Board board;
    board.w.resize(1160, 600);
    QQuickItem* scroll = board.item(QStringLiteral("boardScroll"));
    // The content must exceed the viewport by more than 300, so that the top and the end are
    // clearly different places to start from.
    ASSERT_TRUE(waitUntil([&] { return scroll->property("contentHeight").toDouble() > scroll->height() + 300; }));
    const int all = board.model()->itemCount();
    for (const bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "at the end" : "at the top");
        // The second round finds its card only if this also empties the search field, because
        // type() adds to the text that is there.
        board.model()->setQuery(QString());
        ASSERT_TRUE(waitUntil([&] { return board.model()->itemCount() == all; }));
        // A frame lets the full board be laid out again before its content height is used to
        // compute the end position.
        board.w.nextFrame();
        scroll->setProperty("contentY", atEnd ? scroll->property("contentHeight").toDouble() - scroll->height() : 0.0);
        board.w.nextFrame();
        board.type(QStringLiteral("p00-f1-s2"));
        ASSERT_TRUE(waitUntil([&] { return board.model()->itemCount() == 1; }));
        QQuickItem* card = nullptr;
        // The card is looked up anew on every try, as its item may be created only once it comes
        // near the view. contains() asks for the whole card inside the viewport, not just a part.
        ASSERT_TRUE(waitUntil([&] {
            card = board.item(QStringLiteral("card-team0/p00/p00-f1"));
            return card && Window::shown(card) && board.w.bounds(scroll).contains(board.w.bounds(card));
        })) << (card ? board.w.bounds(card).top() : -1) << " in " << board.w.bounds(scroll).top() << "–" << board.w.bounds(scroll).bottom();
        board.w.screenshot(QStringLiteral("board-search-from-%1").arg(atEnd ? "end" : "top"));
    }
}

TEST(BoardWindow, ProjectFilterAndOrder)
{
    Board board;
    board.w.resize(1400, 780);
    BoardModel* model = board.model();
    const QVariantList options = model->projectOptions();
    // All, the main tasks' group "team0/", then the four projects, by group text.
    QStringList values, labels;
    for (const QVariant& option : options) {
        values.append(option.toMap().value("value").toString());
        labels.append(option.toMap().value("label").toString());
    }
    // A value is team/project. Tasks without a project give an empty second part, "team0/", which
    // sorts before the team's projects.
    EXPECT_EQ(values, (QStringList{"", "team0/", "team0/p00", "team0/p03", "team1/p01", "team2/p02"}));
    EXPECT_EQ(labels[0], QStringLiteral("所有项目"));
    EXPECT_EQ(labels[1], QStringLiteral("team0 · 独立任务"));
    EXPECT_EQ(labels[2], QStringLiteral("team0 · 项目 0"));
    model->chooseProject(2);
    EXPECT_EQ(board.w.workspace().work().project, QStringLiteral("team0/p00"));
    const QStringList keys = cardKeys(*model);
    EXPECT_FALSE(keys.isEmpty());
    // The keys are compared with a slash at the end, so a project whose id only begins with p00
    // would not pass.
    for (const QString& key : keys)
        EXPECT_TRUE(key.startsWith(u"team0/p00/")) << key.toStdString();
    board.w.screenshot(QStringLiteral("board-project"));

    QQuickItem* sort = board.item(QStringLiteral("sortButton"));
    ASSERT_TRUE(sort);
    // A remembered card is planted here so that the click can be seen to clear it: under the new
    // order the board should not return to the old place.
    board.w.workspace().editWork([](Nembra::WorkSelection& work) { work.boardTop = QStringLiteral("x"); });
    board.w.click(sort);
    EXPECT_TRUE(board.w.workspace().work().oldestFirst);
    EXPECT_FALSE(board.w.workspace().work().boardTop.has_value());
    EXPECT_EQ(model->sortTooltip(), QStringLiteral("时间 旧→新"));
}

TEST(BoardWindow, ArchiveViewListsTasklessRoomsByScope)
{
    Board board;
    board.w.resize(1160, 780);
    BoardModel* model = board.model();
    // The main task in the archived room stays off the live board, and is all the archive view shows.
    EXPECT_FALSE(cardKeys(*model).contains(QStringLiteral("team0//main-0")));
    QQuickItem* toggle = board.item(QStringLiteral("archiveToggle"));
    ASSERT_TRUE(toggle);
    board.w.click(toggle);
    ASSERT_TRUE(board.w.workspace().work().archive);
    // The key has an empty project part between its two slashes, as the main task belongs to team0
    // but to no project.
    EXPECT_EQ(cardKeys(*model), QStringList{QStringLiteral("team0//main-0")});
    ASSERT_EQ(model->archivedRooms().size(), 1);
    EXPECT_EQ(model->archivedRooms()[0].toMap().value("title").toString(), QStringLiteral("没有任务的归档房间"));
    QQuickItem* scope = board.item(QStringLiteral("scopePicker"));
    ASSERT_TRUE(scope && Window::shown(scope));
    QQuickItem* scroll = board.item(QStringLiteral("boardScroll"));
    ASSERT_TRUE(waitUntil([&] { return board.item(QStringLiteral("archivedRoom")) != nullptr; }));
    scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
    board.w.screenshot(QStringLiteral("board-archive"));

    // "我是管理员": the task of the administered room, and no line for the room the user only belongs to.
    model->setScopeIndex(1);
    EXPECT_EQ(board.w.workspace().work().archiveScope, Nembra::ArchiveScope::Admin);
    EXPECT_EQ(cardKeys(*model), QStringList{QStringLiteral("team0//main-0")});
    EXPECT_TRUE(model->archivedRooms().isEmpty());
    // Scope 2 brings the room line back: the user belongs to that room without administering it.
    model->setScopeIndex(2);
    EXPECT_EQ(model->archivedRooms().size(), 1);

    // Pressing the task-less room's title loads its history, since the client does not hold it.
    const qsizetype before = requestsTo(board.server, "/_matrix/client/v3/rooms/!archived-empty:hs/state");
    board.w.click(board.item(QStringLiteral("archivedRoom")));
    EXPECT_TRUE(waitUntil([&] { return requestsTo(board.server, "/_matrix/client/v3/rooms/!archived-empty:hs/state") > before; }));

    // A search that matches nothing: the empty state by the search text.
    model->setQuery(QStringLiteral("没有这个"));
    EXPECT_TRUE(model->emptyShown());
    EXPECT_EQ(model->emptyTitle(), QStringLiteral("未找到匹配任务"));
}

TEST(BoardWindow, OpeningACardAndComingBackBringsItsColumnToTheTop)
{
    Board board;
    board.w.resize(1160, 500);
    BoardModel* model = board.model();
    // A card low in a column of the attention group, out of view at first.
    Nembra::BoardColumn* column = nullptr;
    // Takes the first of these columns that has cards, so the test does not depend on which stages
    // the generator fills.
    for (BoardStage stage : {BoardStage::Failed, BoardStage::Revision, BoardStage::Blocked, BoardStage::Completed}) {
        if (model->column(stage)->count() > 0) {
            column = model->column(stage);
            break;
        }
    }
    ASSERT_TRUE(column);
    // This is a copy: the column's list may be rebuilt while the task is open, and the key is
    // needed until the end.
    const Nembra::BoardColumn::Card card = column->cards().last();
    const QString cardName = QStringLiteral("card-") + card.key;
    QQuickItem* list = board.item(QStringLiteral("cards-") + column->title());
    ASSERT_TRUE(list);
    // A list view creates items only around its visible part, so the last card may have no item
    // until the list is moved to its end.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QQuickItem* scroll = board.item(QStringLiteral("boardScroll"));
    QQuickItem* columnItem = board.item(QStringLiteral("stage-") + column->title());
    // Both bounds are in window coordinates and the board is still unscrolled, so their difference
    // is the column's place in the content. The 40 leaves the column below the top edge, so that
    // the return to the very top is a visible change.
    scroll->setProperty("contentY", board.w.bounds(columnItem).top() - board.w.bounds(scroll).top() - 40);
    ASSERT_TRUE(waitUntil([&] { return board.item(cardName) && Window::shown(board.item(cardName)); }));
    board.w.click(board.item(cardName));
    ASSERT_TRUE(waitUntil([&] { return board.item(QStringLiteral("backToBoard")) != nullptr; }));
    EXPECT_EQ(board.w.workspace().work().task, card.key);
    // Opening a card stores its key twice: as the open task, and as the card to bring to the top
    // on the way back.
    EXPECT_EQ(board.w.workspace().work().boardTop, card.key);
    EXPECT_TRUE(board.w.workspace().canGoBack());
    board.w.screenshot(QStringLiteral("board-task-open"));

    board.w.click(board.item(QStringLiteral("backToBoard")));
    ASSERT_TRUE(waitUntil([&] { return board.model() != nullptr && board.item(cardName) != nullptr; }));
    // The board scrolls to the remembered card after its items exist; the pause lets that settle
    // before positions are measured.
    QTest::qWait(100);
    // The items are looked up again, because the earlier pointers belong to the board that was
    // left when the task opened.
    QQuickItem* again = board.item(QStringLiteral("boardScroll"));
    QQuickItem* shownColumn = board.item(QStringLiteral("stage-") + column->title());
    ASSERT_TRUE(again && shownColumn);
    // The column's top is the top of the visible board, and the card is first in its list.
    EXPECT_NEAR(board.w.bounds(shownColumn).top(), board.w.bounds(again).top(), 2.0);
    QQuickItem* cards = board.item(QStringLiteral("cards-") + column->title());
    EXPECT_NEAR(board.w.bounds(board.item(cardName)).top(), board.w.bounds(cards).top(), 2.0);
    board.w.screenshot(QStringLiteral("board-back"));

    // The page tab also comes back to the board from the task.
    board.w.click(board.item(cardName));
    ASSERT_TRUE(waitUntil([&] { return board.item(QStringLiteral("backToBoard")) != nullptr; }));
    board.w.click(board.item(QStringLiteral("workTab0")));
    EXPECT_TRUE(waitUntil([&] { return board.item(QStringLiteral("boardScroll")) != nullptr; }));
    EXPECT_FALSE(board.w.workspace().work().task.has_value());
}

TEST(BoardWindow, NoticeBarAndRefresh)
{
    Board board;
    Nembra::Workspace& w = board.w.workspace();
    w.setChangingTask(true);
    QCoreApplication::processEvents();
    QQuickItem* bar = board.item(QStringLiteral("taskNotice"));
    ASSERT_TRUE(bar && Window::shown(bar));
    EXPECT_EQ(board.item(QStringLiteral("noticeText"))->property("text").toString(), QStringLiteral("正在确认服务端结果…"));
    // While a change is still being confirmed the notice cannot be closed; it shows a spinner in
    // place of the button.
    EXPECT_FALSE(Window::shown(board.item(QStringLiteral("closeNotice"))));
    EXPECT_TRUE(Window::shown(board.item(QStringLiteral("noticeSpinner"))));
    // The result text is set before the changing state ends, so the bar passes from one text to
    // the other without a moment of having nothing to show.
    w.setTaskNotice(QStringLiteral("任务取消已同步"));
    w.setChangingTask(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(board.item(QStringLiteral("noticeText"))->property("text").toString(), QStringLiteral("任务取消已同步"));
    ASSERT_TRUE(Window::shown(board.item(QStringLiteral("closeNotice"))));
    board.w.screenshot(QStringLiteral("board-notice"));
    board.w.click(board.item(QStringLiteral("closeNotice")));
    EXPECT_FALSE(w.taskNotice().has_value());
    EXPECT_FALSE(Window::shown(bar));

    const qsizetype before = requestsTo(board.server, "/api/v1/me");
    board.w.click(board.item(QStringLiteral("workRefresh")));
    EXPECT_TRUE(waitUntil([&] { return requestsTo(board.server, "/api/v1/me") > before; }));
}

TEST(BoardWindow, AScrolledBoardStaysBelowItsFilterBar)
{
    Board board;
    board.w.resize(1160, 600);
    QQuickItem* scroll = board.item(QStringLiteral("boardScroll"));
    ASSERT_TRUE(waitUntil([&] { return scroll->property("contentHeight").toDouble() > scroll->height() + 300; }));
    board.w.nextFrame();
    // The filter bar from the search field to the project picker, down to the board's top edge.
    const QRectF search = board.w.bounds(board.item(QStringLiteral("boardSearch")));
    const QRectF picker = board.w.bounds(board.item(QStringLiteral("projectPicker")));
    // The strip starts 4 above the search field and ends 1 above the board's top edge, so the
    // board's own pixels, which do change with scrolling, are not compared.
    const QRect bar = QRectF(QPointF(search.left(), search.top() - 4), QPointF(picker.right(), board.w.bounds(scroll).top() - 1)).toRect();
    const QImage before = board.w.window()->grabWindow().copy(bar);

    scroll->setProperty("contentY", 300.0);
    board.w.click(board.item(QStringLiteral("sortButton")));
    // The pointer leaves the filter bar before the second picture, because a hover effect left
    // there would also change pixels.
    QTest::mouseMove(board.w.window(), QPoint(board.w.window()->width() / 2, board.w.window()->height() - 10));
    board.w.nextFrame();
    board.w.nextFrame();
    const QImage after = board.w.window()->grabWindow().copy(bar);
    board.w.screenshot(QStringLiteral("board-scrolled-reordered"));
    // The comparison is exact, so even one changed pixel in the strip fails.
    EXPECT_TRUE(before == after) << "cards are drawn over the filter bar";
}

TEST(BoardWindow, TheProjectPickerElidesLongNames)
{
    const QString name = QStringLiteral("二〇二六年第一季度移动端全面改版与性能优化专项");
    // The title is replaced before the data is installed on the server, so the long name comes in
    // by the normal load.
    Board board(true, [&](NBTest::GeneratedBoard& made) { made.projects[0].insert(QStringLiteral("title"), name); });
    board.w.resize(1160, 700);
    BoardModel* model = board.model();
    // The project's title may arrive after its tasks; the option's label has the long name only
    // from then on.
    ASSERT_TRUE(waitUntil([&] {
        for (const QVariant& option : model->projectOptions()) {
            if (option.toMap().value("label").toString().contains(name))
                return true;
        }
        return false;
    }));
    // The index is searched by label and not fixed, as its place depends on how the groups sort.
    // The label also holds the team, hence contains().
    int chosen = -1;
    for (int i = 0; i < model->projectOptions().size(); ++i) {
        if (model->projectOptions()[i].toMap().value("label").toString().contains(name))
            chosen = i;
    }
    model->chooseProject(chosen);
    QQuickItem* text = board.item(QStringLiteral("projectPickerText"));
    ASSERT_TRUE(waitUntil([&] { return text && text->property("text").toString().contains(name); }));
    board.w.nextFrame();
    // The text property keeps the full name even when the drawing is cut, so only "truncated"
    // tells that it was elided.
    EXPECT_TRUE(text->property("truncated").toBool()) << "the chosen value ends in an ellipsis";
    EXPECT_LE(board.w.bounds(text).right(), board.w.bounds(board.item(QStringLiteral("projectPicker"))).right());
    board.w.click(board.item(QStringLiteral("projectPicker")));
    board.w.nextFrame();
    board.w.screenshot(QStringLiteral("board-project-picker-long"));
}
