/*
 * Drives the library page through a real window signed in to a fixture server, checking what is
 * drawn against the browser model and the workspace's state. The fixture builds the page from
 * inline QML, lays it over the window and hands back the page's FileBrowser once its first load
 * has ended. Tests then click items found by object name, whose trailing number is a row, cell,
 * crumb or layout index, or call the browser directly. Loads and frames finish later than the call
 * that starts them, so a check on rows or items usually has to be preceded by a wait. The last
 * test leaves the inline page out and works on the application's own library page.
 */
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/Library/FileBrowser.h"
#include "FixtureDeployment/DemoDeployment.h"
#include "tests/Support/TestSupport.h"

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

// The library page over the whole window, as the work area shows it.
const QByteArray host = R"(
import QtQuick
import Nembra.App
import Nembra.Library
Rectangle {
    property alias library: library
    color: AppPalette.surface
    LibraryPage { id: library; objectName: "library"; anchors.fill: parent }
})";

class LibraryWindow : public ::testing::Test {
protected:
    // The body runs after server, deployment and window have been constructed, so the demo is
    // already in place when the sign-in reaches the server.
    LibraryWindow() { w.signIn(server); }
    // setParentItem makes the page only a visual child, which gives the window no ownership of it.
    // Deleting it here, before the members go, means the page's window and QML engine still exist
    // while it is torn down. A test that never calls show() leaves page null, and the delete does
    // nothing.
    ~LibraryWindow() override { delete page; }

    Nembra::FileBrowser* show(const QString& name)
    {
        // The component may go out of scope when show() returns; the object it created lives on
        // and belongs to the caller. The URL only gives the in-memory source a base address and a
        // name for error messages.
        QQmlComponent component(qmlEngine(w.window()));
        component.setData(host, QUrl(QStringLiteral("qrc:/library-test/Host.qml")));
        QObject* made = component.create();
        EXPECT_TRUE(made) << component.errorString().toStdString();
        page = qobject_cast<QQuickItem*>(made);
        page->setParentItem(w.window()->contentItem());
        // The size is copied once, not bound, so the page does not follow later window changes.
        // The grid test relies on this when it sets sizes of its own.
        page->setSize(w.window()->contentItem()->size());
        // The window's own content is still there underneath. The high z puts the page above
        // siblings with a lower one, so it is the page that is seen and receives the clicks.
        page->setZ(1000);
        QQuickItem* library = w.find(QStringLiteral("library"));
        library->setProperty("workspace", QVariant::fromValue<QObject*>(&w.workspace()));
        library->setProperty("page", name);
        auto* browser = library->property("browser").value<Nembra::FileBrowser*>();
        // Loading ends on failure too, so this wait also returns for the test of a broken listing.
        EXPECT_TRUE(waitUntil([&] { return !browser->loading(); }));
        // Lets events queued by the finished load run before a test looks for items.
        QCoreApplication::processEvents();
        return browser;
    }

    // Polls until the named item exists and is shown, keeping the latest lookup in found.
    // googletest's fatal assertions need a void function, so a timeout is recorded with EXPECT and
    // the test runs on with whatever was found last.
    QQuickItem* item(const QString& name)
    {
        QQuickItem* found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = w.find(name)) && Window::shown(found); })) << name.toStdString();
        return found;
    }

    // Declaration order matters: the deployment takes the server by reference, so the server must
    // be constructed first and destroyed after it.
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;
    QQuickItem* page = nullptr;
};

TEST_F(LibraryWindow, MyFilesInListTreeAndGrid)
{
    Nembra::FileBrowser* browser = show(QStringLiteral("files"));
    // An exact count, so one needless extra listing of the same path fails the test.
    EXPECT_EQ(requestsTo(server, "/api/v1/humans/林晓/files"), 2);
    // Folders first, by pinyin: 报 (bao) leads.
    EXPECT_EQ(browser->rows()->entries().first().path, QStringLiteral("报告/"));
    w.screenshot(QStringLiteral("library-files-list"));

    w.click(item(QStringLiteral("libraryLayout1")));
    EXPECT_EQ(w.workspace().work().files.layout, QStringLiteral("树形"));
    // A reference, not a copy: the later waits on rows.size() only end because the model changes
    // this same list underneath them.
    const QList<Nembra::FileRowEntry>& rows = browser->rows()->entries();
    // Gives the row's current index, or -1. Indices shift as folders open, filters change or the
    // place changes, so it is called afresh for each click instead of being remembered.
    const auto rowOf = [&](const QString& path) {
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].path == path)
                return i;
        return -1;
    };
    w.click(item(QStringLiteral("libraryDisclosure%1").arg(rowOf(QStringLiteral("报告/")))));
    // The child's index is computed straight after the first click with no wait in between, so
    // opening a personal folder has to add its rows at once.
    w.click(item(QStringLiteral("libraryDisclosure%1").arg(rowOf(QStringLiteral("报告/2024/")))));
    // Depth counts the folders above an entry: 报告/ and 2024/ lie above this file, hence 2.
    EXPECT_EQ(rows[rowOf(QStringLiteral("报告/2024/年度总结.pdf"))].depth, 2);
    w.screenshot(QStringLiteral("library-files-tree"));

    w.click(item(QStringLiteral("libraryLayout2")));
    // In the grid a click on a folder enters it, where the tree's disclosure opened it in place.
    // The prefix therefore changes, and the crumbs become the root and the folder.
    w.click(item(QStringLiteral("libraryCell%1").arg(rowOf(QStringLiteral("报告/")))));
    EXPECT_EQ(w.workspace().work().files.prefix(), QStringLiteral("报告/"));
    EXPECT_TRUE(waitUntil([&] { return browser->crumbs().size() == 2; }));
    w.screenshot(QStringLiteral("library-files-grid"));

    // Back through the root crumb; then search and filter by type, and open a file.
    w.click(item(QStringLiteral("libraryCrumb0")));
    w.click(item(QStringLiteral("libraryLayout0")));
    w.click(item(QStringLiteral("librarySearch")));
    // The keys go to the window, not to the field, so they arrive only if the click before gave
    // the search field the focus. The next check proves that all three letters landed there.
    for (const char letter : {'c', 's', 'v'})
        QTest::keyClick(w.window(), letter);
    EXPECT_EQ(browser->search(), QStringLiteral("csv"));
    EXPECT_TRUE(waitUntil([&] { return rows.size() == 2; }));
    w.screenshot(QStringLiteral("library-files-search"));
    // The search is cleared first so that the four rows expected next come from the category
    // alone.
    browser->setSearch(QString());
    browser->setCategory(QStringLiteral("图片"));
    EXPECT_TRUE(waitUntil([&] { return rows.size() == 4; }));
    w.screenshot(QStringLiteral("library-files-images"));
    // A category that no file has leaves nothing to list, which must bring up the empty notice
    // instead of a blank page.
    browser->setCategory(QStringLiteral("nothing"));
    EXPECT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("libraryEmpty"))); }));
    browser->setCategory(QString());
    w.click(item(QStringLiteral("libraryRow%1").arg(rowOf(QStringLiteral("笔记.md")))));
    // Fatal, since the next lines dereference the preview.
    ASSERT_TRUE(w.workspace().preview().has_value());
    EXPECT_EQ(w.workspace().preview()->path, QStringLiteral("笔记.md"));
    // Opening a file also selects it: the work state holds the same id as the preview.
    EXPECT_EQ(w.workspace().work().files.selected, w.workspace().preview()->id());
}

TEST_F(LibraryWindow, ATeamFolderWithBreadcrumbsAndSaveACopy)
{
    Nembra::FileBrowser* browser = show(QStringLiteral("files"));
    browser->chooseScope(1);
    // A finished load could still be empty, so the wait asks for a row as well; activate(0) needs
    // one.
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && browser->rows()->rowCount() > 0; }));
    browser->activate(0);
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && browser->crumbs().size() == 2; }));
    EXPECT_EQ(w.workspace().work().files.prefix(), QStringLiteral("产品文档/"));
    w.screenshot(QStringLiteral("library-team-folder"));

    // Save a copy of a team file into personal storage; the files page then shows it.
    const Nembra::WorkFile file = browser->rows()->entries().isEmpty() ? Nembra::WorkFile{} : [&] {
        // Takes the first entry that is not a folder. With no rows or no such file the result is a
        // default WorkFile, whose empty path the assertion below turns into a failure.
        for (const Nembra::WorkFile& f : browser->files())
            if (!f.directory)
                return f;
        return Nembra::WorkFile{};
    }();
    ASSERT_FALSE(file.path.isEmpty());
    // The id is a literal instead of a fresh UUID, so each run asks for the same copy target.
    const Nembra::WorkFile target = file.copyTarget(w.workspace().profile()->name, QString(), QStringLiteral("c0ffee00-0000-4000-8000-000000000000"));
    const Nembra::WorkFile stored = NBTest::waitFor(target.uploadCopy("copy", *w.workspace().signedSession()));
    // Until here the page stands in the team's folder. Showing the copy must leave the team, which
    // empties the team field, and select the stored file by its id.
    w.workspace().showCopy(stored);
    EXPECT_TRUE(w.workspace().work().files.team.isEmpty());
    EXPECT_EQ(w.workspace().work().files.selected, stored.id());
}

TEST_F(LibraryWindow, OutputsByProjectThenATasksFiles)
{
    Nembra::FileBrowser* browser = show(QStringLiteral("outputs"));
    // The demo's finished tasks with outputs, of the library's two projects and the board's three.
    EXPECT_EQ(browser->buckets()->rowCount(), 5);
    w.screenshot(QStringLiteral("library-outputs-projects"));
    // The same index opens two different levels: the first call enters the first project, the
    // second the first task within it. That gives three crumbs, for root, project and task, and
    // the rows are now files.
    browser->openBucket(0);
    browser->openBucket(0);
    ASSERT_FALSE(browser->showBuckets());
    EXPECT_EQ(browser->crumbs().size(), 3);
    EXPECT_EQ(browser->rows()->rowCount(), 3);
    w.screenshot(QStringLiteral("library-outputs-task"));
}

TEST_F(LibraryWindow, AFailedListingShowsOneLineAndRetry)
{
    // Must be set before show(), which starts the listing. The status is 200, so it is the
    // unreadable body, not the status, that has to count as a failure.
    server.reply("GET", "/api/v1/humans/林晓/files", NBFixture::Reply::text(200, "<html>不是 JSON</html>"));
    Nembra::FileBrowser* browser = show(QStringLiteral("files"));
    QQuickItem* retry = item(QStringLiteral("libraryRetry"));
    EXPECT_FALSE(browser->failure().isEmpty());
    w.screenshot(QStringLiteral("library-failure"));
    // Counted just before the click, so the exact "+ 1" shows that one retry sends one request,
    // however many came earlier.
    const qsizetype before = requestsTo(server, "/api/v1/humans/林晓/files");
    w.click(retry);
    EXPECT_TRUE(waitUntil([&] { return requestsTo(server, "/api/v1/humans/林晓/files") == before + 1; }));
}

} // namespace

namespace {

// The rows the list view shows, as (index, name) of its visible delegates, against the model's rows.
void expectRowsShowTheirFiles(const QQuickItem* list, const QList<Nembra::FileRowEntry>& rows)
{
    // A Qt Quick list or grid keeps its delegates as children of its contentItem, beside other
    // items such as a highlight, which is why the loop has to filter.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content);
    int shown = 0;
    for (const QQuickItem* row : content->childItems()) {
        // Delegates only, and of them only those in the view: reused ones wait in the pool without a row.
        const int index = row->property("index").toInt();
        // A missing property reads as index 0, so the index alone would let a foreign item pass
        // for row 0. Requiring a valid "directory" property keeps such items out.
        if (!row->isVisible() || !row->property("directory").isValid() || index < 0)
            continue;
        // Guards the subscripts below. A fatal failure here leaves only this helper, not the test
        // that called it.
        ASSERT_LT(index, rows.size());
        EXPECT_EQ(row->property("name").toString(), rows[index].name) << index;
        EXPECT_EQ(row->property("path").toString(), rows[index].path) << index;
        EXPECT_EQ(row->property("label").toString(), rows[index].label) << index;
        ++shown;
    }
    // Every row must have a visible delegate, so this helper suits only lists short enough to be
    // shown whole. A row left without a delegate makes the count too small.
    EXPECT_EQ(shown, rows.size());
}

TEST_F(LibraryWindow, TheTreeShowsTheRowsOfItsModelAfterAFolderWasOpened)
{
    Nembra::FileBrowser* browser = show(QStringLiteral("files"));
    const QList<Nembra::FileRowEntry>& rows = browser->rows()->entries();
    const auto rowOf = [&](const QString& path) {
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].path == path)
                return i;
        return -1;
    };
    const QQuickItem* list = item(QStringLiteral("libraryRows"));
    // The frame lets the view create and place its delegates for the changed model before they are
    // compared.
    const auto check = [&] {
        w.nextFrame();
        expectRowsShowTheirFiles(list, rows);
    };
    // Opens a closed folder or closes an open one, then checks all rows. The row is looked up by
    // path because its index moves when folders above it open or close. The assertion leaves only
    // the lambda.
    const auto toggle = [&](const QString& folder) {
        w.click(item(QStringLiteral("libraryDisclosure%1").arg(rowOf(folder))));
        ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }));
        check();
    };
    // A folder opened in the list, then the root again in the tree.
    w.click(item(QStringLiteral("libraryRow%1").arg(rowOf(QStringLiteral("脚本/")))));
    // In the list a click on a folder's row enters it; two crumbs mean the step is done.
    EXPECT_TRUE(waitUntil([&] { return browser->crumbs().size() == 2; }));
    check();
    w.click(item(QStringLiteral("libraryCrumb0")));
    EXPECT_TRUE(waitUntil([&] { return browser->crumbs().size() == 1; }));
    w.click(item(QStringLiteral("libraryLayout1")));
    check();
    // Opened, then closed again: rows are inserted and removed, with the delegates compared after
    // each step.
    toggle(QStringLiteral("脚本/"));
    toggle(QStringLiteral("脚本/"));
    // Inside a folder in the tree, deeper, back at the root, in the other order.
    w.click(item(QStringLiteral("libraryLayout0")));
    w.click(item(QStringLiteral("libraryRow%1").arg(rowOf(QStringLiteral("报告/")))));
    EXPECT_TRUE(waitUntil([&] { return browser->crumbs().size() == 2; }));
    // The layout changes while the page stands inside 报告/, so the tree starts from that folder,
    // and 2024/ is one of its top rows.
    w.click(item(QStringLiteral("libraryLayout1")));
    check();
    toggle(QStringLiteral("报告/2024/"));
    w.click(item(QStringLiteral("libraryCrumb0")));
    EXPECT_TRUE(waitUntil([&] { return browser->crumbs().size() == 1; }));
    check();
    w.click(item(QStringLiteral("libraryDisclosure%1").arg(rowOf(QStringLiteral("设计/")))));
    // The order changes while 设计/ may be open, so delegates have to follow rows that move as well
    // as rows that come and go.
    browser->setByName(false);
    check();
    browser->setByName(true);
    check();
    w.screenshot(QStringLiteral("library-files-tree-after-folder"));

    // The same in a team's files, whose folders are listed one by one.
    w.click(item(QStringLiteral("libraryLayout0")));
    browser->chooseScope(1);
    // Waits for a folder that belongs to the team. A mere "has rows" could be met by the personal
    // rows still in the model.
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && rowOf(QStringLiteral("产品文档/")) >= 0; }));
    w.click(item(QStringLiteral("libraryRow%1").arg(rowOf(QStringLiteral("产品文档/")))));
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && browser->crumbs().size() == 2; }));
    check();
    w.click(item(QStringLiteral("libraryCrumb0")));
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && browser->crumbs().size() == 1; }));
    w.click(item(QStringLiteral("libraryLayout1")));
    ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }));
    check();
    toggle(QStringLiteral("产品文档/"));
    // This row exists only once the parent's own listing has arrived, which toggle() waited for.
    // Without it rowOf would give -1 and the click would look for an item that cannot exist.
    ASSERT_GE(rowOf(QStringLiteral("产品文档/原型/")), 0);
    toggle(QStringLiteral("产品文档/原型/"));
    ASSERT_GE(rowOf(QStringLiteral("产品文档/原型/引导页.png")), 0);
    w.screenshot(QStringLiteral("library-team-tree"));
    // A click on a row opens that row's file.
    const int guide = rowOf(QStringLiteral("产品文档/原型/引导页.png"));
    w.click(item(QStringLiteral("libraryRow%1").arg(guide)));
    ASSERT_TRUE(waitUntil([&] { return w.workspace().preview().has_value(); }));
    EXPECT_EQ(w.workspace().preview()->path, QStringLiteral("产品文档/原型/引导页.png"));
}

TEST_F(LibraryWindow, TheGridFitsColumnsOf192ShowsPathsWhileSearchingAndScrollsToTheSelectedFile)
{
    Nembra::FileBrowser* browser = show(QStringLiteral("files"));
    w.click(item(QStringLiteral("libraryLayout2")));
    QQuickItem* grid = item(QStringLiteral("libraryGrid"));
    // 580 points of grid (the page's 20-point margins aside) hold three columns of at least 192, 575 two.
    page->setSize(QSizeF(620, 330));
    w.nextFrame();
    // 620 less a margin of 20 on both sides is 580, and three columns need 3 × 192 = 576, so they
    // fit.
    EXPECT_EQ(grid->width(), 580);
    EXPECT_EQ(grid->property("columnCount").toInt(), 3);
    EXPECT_GE(grid->property("cellWidth").toDouble(), 192);
    // 615 leaves 575, one point short of the 576 that three columns need, so the count falls to
    // two.
    page->setSize(QSizeF(615, 330));
    w.nextFrame();
    EXPECT_EQ(grid->property("columnCount").toInt(), 2);

    // While searching, a file in a folder shows its whole path above its cell.
    browser->setSearch(QStringLiteral("csv"));
    ASSERT_TRUE(waitUntil([&] { return browser->rows()->rowCount() == 2; }));
    w.nextFrame();
    const QQuickItem* path = item(QStringLiteral("libraryCellPath0"));
    EXPECT_TRUE(path->property("text").toString().startsWith(QStringLiteral("报告/2024/"))) << path->property("text").toString().toStdString();
    w.screenshot(QStringLiteral("library-grid-search"));
    browser->setSearch(QString());
    // More than eight entries in two columns make at least five lines of cells. In a page 330 high
    // the last one then lies out of view, as the scrolling check below needs.
    ASSERT_TRUE(waitUntil([&] { return browser->rows()->rowCount() > 8; }));

    // After a reload the grid scrolls to the selected file, the last one.
    const Nembra::FileRowEntry last = browser->rows()->entries().last();
    // The selection is written into the work state, past any click. It must not move the grid by
    // itself, as the unchanged contentY shows; only the reload does.
    w.workspace().editWork([&](Nembra::WorkSelection& work) { work.files.selected = last.key; });
    EXPECT_EQ(grid->property("contentY").toDouble(), 0);
    browser->retry();
    ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }));
    // The scroll may come after loading has ended, hence a second wait. The last cell can be
    // missing until the grid gets near it, and it counts only when its whole rectangle lies within
    // the grid's.
    EXPECT_TRUE(waitUntil([&] {
        const QQuickItem* cell = w.find(QStringLiteral("libraryCell%1").arg(browser->rows()->rowCount() - 1));
        if (!cell || !Window::shown(cell))
            return false;
        const QRectF shown = w.bounds(cell);
        const QRectF view = w.bounds(grid);
        return view.contains(shown);
    }));
    EXPECT_GT(grid->property("contentY").toDouble(), 0);
    w.screenshot(QStringLiteral("library-grid-selected"));
}

} // namespace

// Every navigation makes the crumbs afresh while they are shown: into two folders by their rows and
// back by the crumbs, several times, with the crumbs of each place drawn.
TEST_F(LibraryWindow, TheCrumbsFollowEveryStepInAndOut)
{
    // Crumbs are read from two sides in this test: the browser's list and the items drawn for it.
    Nembra::FileBrowser* browser = show(QStringLiteral("files"));
    const auto rowOf = [&](const QString& path) {
        const QList<Nembra::FileRowEntry>& rows = browser->rows()->entries();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].path == path)
                return i;
        return -1;
    };
    // True once the model and the drawn crumbs both match the titles. The lookup one past the end
    // catches a crumb left over from a deeper place: for the root alone, libraryCrumb1 must not
    // exist.
    const auto crumbs = [&](const QStringList& titles) {
        return waitUntil([&] {
            if (browser->loading() || browser->crumbs().size() != titles.size() || w.find(QStringLiteral("libraryCrumb%1").arg(titles.size())))
                return false;
            for (int i = 0; i < titles.size(); ++i) {
                QQuickItem* crumb = w.find(QStringLiteral("libraryCrumb%1").arg(i));
                if (!Window::shown(crumb) || crumb->property("text").toString() != titles[i])
                    return false;
            }
            return true;
        });
    };
    // The root's title is taken from the model, so the test does not depend on its wording.
    const QString root = browser->crumbs().first().toMap().value("title").toString();
    ASSERT_TRUE(crumbs({root}));
    for (int round = 0; round < 4; ++round) {
        // The index is asked for only when the row is there; -1 would lead to an item name that
        // matches nothing.
        ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("报告/")) >= 0; })) << round;
        w.click(item(QStringLiteral("libraryRow%1").arg(rowOf(QStringLiteral("报告/")))));
        ASSERT_TRUE(crumbs({root, QStringLiteral("报告")})) << round;
        ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("报告/2024/")) >= 0; })) << round;
        w.click(item(QStringLiteral("libraryRow%1").arg(rowOf(QStringLiteral("报告/2024/")))));
        ASSERT_TRUE(crumbs({root, QStringLiteral("报告"), QStringLiteral("2024")})) << round;
        if (round == 0)
            w.screenshot(QStringLiteral("library-crumbs-deep"));
        // Crumb 1 goes up one level from 2024 to 报告, and crumb 0 then goes to the root, so each
        // round ends where the next one starts.
        w.click(item(QStringLiteral("libraryCrumb1")));
        ASSERT_TRUE(crumbs({root, QStringLiteral("报告")})) << round;
        w.click(item(QStringLiteral("libraryCrumb0")));
        ASSERT_TRUE(crumbs({root})) << round;
    }
    EXPECT_EQ(w.workspace().work().files.prefix(), QString());
}

namespace {

// Does not call show(): the page here is the one the application opens itself, reached through the
// preview's buttons.
TEST_F(LibraryWindow, AfterACopyIsShownEveryScopeAndViewShowsItsOwnRows)
{
    // A team file is copied into personal files and shown there, as the preview sheet offers.
    w.workspace().setPreview(Nembra::WorkFile{.source = Nembra::WorkFile::Team{QStringLiteral("product")},
                                              .path = QStringLiteral("产品文档/需求说明.md"), .size = 9123});
    w.click(item(QStringLiteral("previewSave")));
    // This button is waited for like any other item, which gives the upload time to finish.
    w.click(item(QStringLiteral("previewShowCopy")));
    QQuickItem* scope = item(QStringLiteral("libraryScope"));
    Nembra::FileBrowser* browser = nullptr;
    // Climbs from the scope control to the nearest ancestor that has a FileBrowser in its
    // "browser" property. An item without that property yields null, so the climb goes on.
    for (QQuickItem* up = scope; up && !browser; up = up->parentItem())
        browser = up->property("browser").value<Nembra::FileBrowser*>();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && browser->rows()->rowCount() > 0; }));
    const QList<Nembra::FileRowEntry>& rows = browser->rows()->entries();
    // Checks whichever view is showing: the grid has an item of its own, while list and tree share
    // libraryRows. The trace adds the view's name to failures reported from inside the helper.
    const auto shows = [&](const QString& view) {
        SCOPED_TRACE(view.toStdString());
        ASSERT_TRUE(waitUntil([&] { return !browser->loading(); }));
        w.nextFrame();
        expectRowsShowTheirFiles(item(browser->grid() ? QStringLiteral("libraryGrid") : QStringLiteral("libraryRows")), rows);
    };
    // The scope is found by its label, so the test holds wherever the team stands among the
    // scopes.
    const int product = [&] {
        const QVariantList scopes = browser->scopes();
        for (int i = 0; i < scopes.size(); ++i)
            if (scopes[i].toMap().value(QStringLiteral("label")).toString() == QStringLiteral("产品研发"))
                return i;
        return -1;
    }();
    ASSERT_GE(product, 0);
    shows(QStringLiteral("personal list"));
    w.click(item(QStringLiteral("libraryLayout2")));
    shows(QStringLiteral("personal grid"));
    w.click(item(QStringLiteral("libraryLayout1")));
    shows(QStringLiteral("personal tree"));
    browser->chooseScope(product);
    // One crumb means the team's root, the place each of the three team views is compared at.
    ASSERT_TRUE(waitUntil([&] { return !browser->loading() && browser->crumbs().size() == 1; }));
    shows(QStringLiteral("team tree"));
    w.screenshot(QStringLiteral("library-team-tree-after-copy"));
    w.click(item(QStringLiteral("libraryLayout2")));
    shows(QStringLiteral("team grid"));
    w.click(item(QStringLiteral("libraryLayout0")));
    shows(QStringLiteral("team list"));
    // A click opens the file its row shows.
    int file = -1;
    // Stops at the first row that is not a folder, since a click on a folder would enter it and
    // open no preview.
    for (int i = 0; i < rows.size() && file < 0; ++i)
        if (!rows[i].directory)
            file = i;
    ASSERT_GE(file, 0);
    // Copied before the click, because rows refers to the model's live list.
    const QString expected = rows[file].path;
    w.click(item(QStringLiteral("libraryRow%1").arg(file)));
    ASSERT_TRUE(waitUntil([&] { return w.workspace().preview().has_value(); }));
    EXPECT_EQ(w.workspace().preview()->path, expected);
}

} // namespace
