#include "Nembra/Library/FileBrowser.h"
#include "tests/Nembra/Workspace/SyncFixture.h"
#include "tests/Support/FakeClock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

const QByteArray sharedPath = "/dashboard/api/nembra/collaboration-files/";

QByteArray folderReply(const QByteArray& objects)
{
    return R"({"root": "teams/Beta Team/shared/", "objects": [)" + objects + "]}";
}

class FileBrowserTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    FileBrowserTest() : workspace(signedIn(account(), false))
    {
        WorkspaceProbe::setProfile(*workspace, std::optional(NBCore::Profile{QStringLiteral("Alice"), 1, std::nullopt}));
        WorkspaceProbe::setTeams(*workspace, QList<NBCore::JSONObject>{
                                                 NBTest::jsonObject(R"({"name": "beta", "teamName": "Beta Team"})")});
        server.route("GET", sharedPath, [](const NBFixture::RecordedRequest& request) {
            const QString prefix = NBTest::queryOf(request.target).value(QStringLiteral("prefix"));
            if (prefix.isEmpty())
                return Reply::json(200, folderReply(R"({"key": "docs/", "isPrefix": true}, {"key": "top.txt", "size": 3})"));
            return Reply::json(200, folderReply(R"({"key": ")" + prefix.toUtf8() + R"(inner.txt", "size": 5})"));
        });
        server.reply("GET", "/api/v1/humans/Alice/files",
                     Reply::json(200, R"({"entries": [{"path": "files/a/b.txt", "size": 2}, {"path": "files/c.txt"}]})"));
    }

    qsizetype folderRequests() const
    {
        qsizetype count = 0;
        for (const NBFixture::RecordedRequest& request : server.requests())
            count += request.path == sharedPath;
        return count;
    }

    // A browser on the workspace's page, once its first load has ended.
    std::unique_ptr<FileBrowser> browser(const QString& page)
    {
        auto made = std::make_unique<FileBrowser>();
        made->setPage(page);
        made->setWorkspace(workspace.get());
        tester.emplace(made->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_TRUE(waitUntil([&] { return !made->loading(); }));
        return made;
    }

    QStringList names(FileBrowser& shown) const
    {
        QStringList result;
        for (const FileRowEntry& row : shown.rows()->entries())
            result.append(row.path);
        return result;
    }

    std::unique_ptr<Workspace> workspace;
    std::optional<QAbstractItemModelTester> tester;
};

TEST_F(FileBrowserTest, PersonalFilesLoadOnceAndSearchingMakesNoRequest)
{
    const auto shown = browser(QStringLiteral("files"));
    EXPECT_EQ(names(*shown), (QStringList{"a/", "c.txt"}));
    EXPECT_EQ(shown->emptyText(), QString());
    server.clearRequests();
    shown->setSearch(QStringLiteral("B"));
    EXPECT_EQ(names(*shown), QStringList{"a/b.txt"});
    shown->setSearch(QStringLiteral("nothing"));
    EXPECT_EQ(shown->emptyText(), QStringLiteral("未找到匹配文件"));
    shown->setSearch(QString());
    shown->setLayout(QStringLiteral("网格"));
    shown->setByName(false);
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FileBrowserTest, ATeamSearchWaitsThenAsksOnceAndFurtherLettersAskNothing)
{
    const auto shown = browser(QStringLiteral("files"));
    shown->chooseScope(1);
    ASSERT_TRUE(waitUntil([&] { return folderRequests() == 1 && !shown->loading(); }));
    EXPECT_EQ(names(*shown), (QStringList{"docs/", "top.txt"}));
    EXPECT_EQ(shown->crumbs().size(), 1);

    // The wait runs on the workspace's clock: nothing goes out before 300 ms of it have passed.
    const auto clock = std::make_shared<NBTest::FakeClock>();
    workspace->setClock(clock);
    shown->setSearch(QStringLiteral("i"));
    QTest::qWait(50);
    clock->advance(299);
    QTest::qWait(50);
    EXPECT_EQ(folderRequests(), 1);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return folderRequests() == 2 && !shown->loading(); }));
    // The search lists the whole tree once; a further letter filters what it holds.
    shown->setSearch(QStringLiteral("in"));
    clock->advance(300);
    QTest::qWait(50);
    EXPECT_EQ(folderRequests(), 2);
    EXPECT_EQ(clock->pending(), 0);
    EXPECT_EQ(names(*shown), QStringList{"docs/inner.txt"});

    // Every folder the search listed is kept: browsing into it and back asks nothing.
    shown->setSearch(QString());
    ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
    shown->activate(0);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading() && names(*shown) == QStringList{"docs/inner.txt"}; }));
    EXPECT_EQ(shown->crumbs().size(), 2);
    shown->openCrumb(0);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading() && names(*shown).size() == 2; }));
    EXPECT_EQ(folderRequests(), 2);
}

TEST_F(FileBrowserTest, AForbiddenFolderEmptiesTheListAndTheCache)
{
    const auto shown = browser(QStringLiteral("files"));
    shown->chooseScope(1);
    ASSERT_TRUE(waitUntil([&] { return folderRequests() == 1 && !shown->loading(); }));
    EXPECT_FALSE(shown->pages().isEmpty());
    server.reply("GET", sharedPath, Reply::json(403, R"({"error": "no"})"));
    shown->activate(0);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
    EXPECT_FALSE(shown->failure().isEmpty());
    EXPECT_TRUE(shown->files().isEmpty());
    EXPECT_TRUE(shown->pages().isEmpty());
    EXPECT_EQ(shown->emptyText(), QString());
}

TEST_F(FileBrowserTest, AFailedListingKeepsThePreviousOneAndOffersARetry)
{
    const auto shown = browser(QStringLiteral("files"));
    shown->chooseScope(1);
    ASSERT_TRUE(waitUntil([&] { return folderRequests() == 1 && !shown->loading(); }));
    server.reply("GET", sharedPath, Reply::json(200, R"({"root": "teams/other/shared/", "objects": []})"));
    shown->activate(0);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
    EXPECT_EQ(shown->failure(), QStringLiteral("服务返回了无法识别的响应。"));
    EXPECT_EQ(names(*shown), (QStringList{}));
    EXPECT_EQ(shown->files().size(), 2);
    EXPECT_EQ(shown->pages().size(), 1);

    // Personal pages that are no JSON: the previous listing stays too.
    shown->chooseScope(0);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading() && shown->files().size() == 2; }));
    server.reply("GET", "/api/v1/humans/Alice/files", Reply::text(200, "<html>"));
    shown->retry();
    ASSERT_TRUE(waitUntil([&] { return !shown->loading() && !shown->failure().isEmpty(); }));
    EXPECT_EQ(names(*shown), (QStringList{"a/", "c.txt"}));
}

TEST_F(FileBrowserTest, AReplyOvertakenByAnotherFolderOrAccountIsDropped)
{
    const auto shown = browser(QStringLiteral("files"));
    shown->chooseScope(1);
    ASSERT_TRUE(waitUntil([&] { return folderRequests() == 1 && !shown->loading(); }));
    Reply slow = Reply::json(200, folderReply(R"({"key": "docs/late.txt", "size": 1})"));
    slow.delay = std::chrono::milliseconds(300);
    server.reply("GET", sharedPath, slow);
    // Counted before the request goes out: the server may record it before the wait is asked.
    qsizetype before = server.requestCount();
    shown->activate(0);
    ASSERT_TRUE(server.waitForRequests(before + 1, std::chrono::seconds(20)));
    shown->openCrumb(0);
    QTest::qWait(500);
    EXPECT_FALSE(shown->pages().contains(QStringLiteral("docs/")));
    EXPECT_EQ(names(*shown), (QStringList{"docs/", "top.txt"}));

    before = server.requestCount();
    shown->activate(0);
    ASSERT_TRUE(server.waitForRequests(before + 1, std::chrono::seconds(20)));
    WorkspaceProbe::setSignedSession(*workspace, std::optional<LoginSession>());
    QTest::qWait(500);
    EXPECT_FALSE(shown->pages().contains(QStringLiteral("docs/")));
    for (const WorkFile& file : shown->files())
        EXPECT_NE(file.path, QStringLiteral("docs/late.txt"));
}

TEST_F(FileBrowserTest, OutputsCountFailedTasksAndAskEveryTaskOnEachLoad)
{
    QList<NBCore::JSONObject> tasks;
    for (int i = 1; i <= 5; ++i) {
        tasks.append(NBTest::jsonObject(QStringLiteral(R"({"task_id": "t%1", "team_id": "alpha", "project_id": "p", "status": "running"})")
                                            .arg(i).toUtf8().constData()));
        const QByteArray key = "t" + QByteArray::number(i);
        server.reply("GET", "/api/v1/tasks/" + key + "/files",
                     Reply::json(200, R"({"taskId": ")" + key + R"(", "files": [{"name": ")" + key + R"(.txt"}]})"));
    }
    server.reply("GET", "/api/v1/tasks/t2/files", Reply::json(500, R"({"error": "down"})"));
    server.reply("GET", "/api/v1/tasks/t4/files", Reply::json(200, R"({"taskId": "other", "files": [{"name": "x"}]})"));
    WorkspaceProbe::setTasks(*workspace, tasks);
    const auto shown = browser(QStringLiteral("outputs"));
    EXPECT_EQ(shown->failure(), QStringLiteral("2 个任务的产物未能加载"));
    EXPECT_EQ(shown->files().size(), 3);
    ASSERT_EQ(shown->buckets()->entries().size(), 1);
    EXPECT_EQ(shown->buckets()->entries().first().count, QStringLiteral("3 个文件"));

    // A running task's new output shows on the next load although its status stayed.
    server.clearRequests();
    tasks[0].insert(QStringLiteral("status"), QStringLiteral("completed"));
    server.reply("GET", "/api/v1/tasks/t2/files", Reply::json(200, R"({"taskId": "t2", "files": []})"));
    server.reply("GET", "/api/v1/tasks/t4/files", Reply::json(200, R"({"taskId": "t4", "files": []})"));
    server.reply("GET", "/api/v1/tasks/t3/files",
                 Reply::json(200, R"({"taskId": "t3", "files": [{"name": "t3.txt"}, {"name": "new.txt"}]})"));
    WorkspaceProbe::setTasks(*workspace, tasks);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading() && shown->failure().isEmpty() && server.requestCount() == 5; }));
    QStringList asked;
    for (const NBFixture::RecordedRequest& request : server.requests())
        asked.append(QString::fromUtf8(request.path));
    EXPECT_EQ(asked, (QStringList{"/api/v1/tasks/t1/files", "/api/v1/tasks/t2/files", "/api/v1/tasks/t3/files",
                                  "/api/v1/tasks/t4/files", "/api/v1/tasks/t5/files"}));
    EXPECT_EQ(shown->files().size(), 4);

    // Buckets, then a task's files, then back.
    shown->openBucket(0);
    EXPECT_EQ(shown->crumbs().size(), 2);
    shown->openBucket(0);
    EXPECT_FALSE(shown->showBuckets());
    EXPECT_EQ(shown->crumbs().size(), 3);
    EXPECT_EQ(shown->crumbs().last().toMap().value(QStringLiteral("tooltip")).toString(), QStringLiteral("打开任务详情"));
    shown->openCrumb(0);
    EXPECT_TRUE(shown->showBuckets());
}

TEST_F(FileBrowserTest, ARowOpensAFolderHandsAFileToTheChooserOrPreviewsIt)
{
    struct Case {
        const char* page;
        QString layout;
        bool previewed;
        bool chosen;
    };
    for (const Case& c : {Case{"files", QStringLiteral("列表"), true, false}, Case{"files", QStringLiteral("网格"), true, false},
                          Case{"files", QStringLiteral("树形"), true, false}, Case{"chooser", QStringLiteral("列表"), false, true}}) {
        SCOPED_TRACE(std::string(c.page) + ' ' + c.layout.toStdString());
        workspace->setPreview(std::nullopt);
        workspace->editWork([](WorkSelection& work) { work.files = FileLocation(); });
        const auto shown = browser(QString::fromUtf8(c.page));
        shown->setLayout(c.layout);
        QSignalSpy chosen(shown.get(), &FileBrowser::chosen);
        shown->activate(1);
        EXPECT_EQ(workspace->preview().has_value(), c.previewed);
        EXPECT_EQ(chosen.size(), c.chosen ? 1 : 0);
        EXPECT_EQ(shown->location().selected.has_value(), c.previewed);
        shown->activate(0);
        EXPECT_EQ(shown->location().prefix(), QStringLiteral("a/"));
        // The chooser never moves the work area's page.
        EXPECT_EQ(workspace->work().files.prefix(), c.chosen ? QString() : QStringLiteral("a/"));
    }
}

TEST_F(FileBrowserTest, TheChooserStartsAtPersonalFilesEachTime)
{
    {
        const auto chooser = browser(QStringLiteral("chooser"));
        chooser->chooseScope(1);
        chooser->activate(0);
        EXPECT_EQ(chooser->location().team, QStringLiteral("beta"));
    }
    const auto again = browser(QStringLiteral("chooser"));
    EXPECT_TRUE(again->location().team.isEmpty());
    EXPECT_TRUE(workspace->work().files.team.isEmpty());
}

TEST_F(FileBrowserTest, ARememberedTeamThatIsGoneOpensPersonalFiles)
{
    WorkspaceProbe::setTeams(*workspace, QList<NBCore::JSONObject>{});
    workspace->editWork([](WorkSelection& work) {
        work.files.switchTeam(QStringLiteral("beta"));
        work.files.enter(QStringLiteral("docs/"));
        work.outputs.switchTeam(QStringLiteral("beta"));
    });
    const auto files = browser(QStringLiteral("files"));
    EXPECT_TRUE(workspace->work().files.team.isEmpty());
    EXPECT_FALSE(workspace->work().files.directories.contains(QStringLiteral("beta")));
    EXPECT_EQ(folderRequests(), 0);
    const auto outputs = browser(QStringLiteral("outputs"));
    EXPECT_TRUE(workspace->work().outputs.team.isEmpty());
    EXPECT_EQ(outputs->scopes().first().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("全部团队"));
}

TEST_F(FileBrowserTest, ARememberedTeamListsItsFolderAndChoosingItAgainKeepsTheListing)
{
    {
        const auto earlier = browser(QStringLiteral("files"));
        earlier->chooseScope(1);
        ASSERT_TRUE(waitUntil([&] { return folderRequests() == 1 && !earlier->loading(); }));
    }
    const auto shown = browser(QStringLiteral("files"));
    EXPECT_EQ(shown->scope(), 1);
    EXPECT_EQ(names(*shown), (QStringList{"docs/", "top.txt"}));
    const qsizetype asked = folderRequests();
    shown->chooseScope(1);
    QTest::qWait(50);
    EXPECT_FALSE(shown->loading());
    EXPECT_EQ(names(*shown), (QStringList{"docs/", "top.txt"}));
    EXPECT_EQ(shown->emptyText(), QString());
    EXPECT_EQ(folderRequests(), asked);
}

TEST_F(FileBrowserTest, ColumnsNeedAWideBrowserAndAShallowRow)
{
    const auto shown = browser(QStringLiteral("files"));
    shown->setWidth(680);
    EXPECT_TRUE(shown->wide());
    EXPECT_TRUE(shown->rows()->entries().first().columns);
    shown->setWidth(679.5);
    EXPECT_FALSE(shown->wide());
    EXPECT_FALSE(shown->rows()->entries().first().columns);

    QString deep;
    for (int i = 0; i < 10; ++i)
        deep += QStringLiteral("d%1/").arg(i);
    server.reply("GET", "/api/v1/humans/Alice/files",
                 Reply::json(200, R"({"entries": [{"path": "files/)" + deep.toUtf8() + R"(f.txt"}]})"));
    shown->setLayout(QStringLiteral("树形"));
    shown->setWidth(900);
    shown->retry();
    ASSERT_TRUE(waitUntil([&] { return !shown->loading() && shown->files().size() == 1; }));
    for (int depth = 0; depth < 10; ++depth)
        shown->toggle(depth);
    const QList<FileRowEntry>& rows = shown->rows()->entries();
    ASSERT_EQ(rows.size(), 11);
    for (const FileRowEntry& row : rows)
        EXPECT_EQ(row.columns, row.depth < 9) << row.path.toStdString();
}

TEST_F(FileBrowserTest, BreadcrumbsSkipEmptyFolderNames)
{
    const auto shown = browser(QStringLiteral("files"));
    struct Case {
        QString prefix;
        QStringList titles;
    };
    for (const Case& c : {Case{QStringLiteral("docs/2024/"), {"我的文件", "docs", "2024"}}, Case{QStringLiteral("a//b/"), {"我的文件", "a", "b"}}}) {
        workspace->editWork([&](WorkSelection& work) { work.files.enter(c.prefix); });
        QStringList titles;
        for (const QVariant& crumb : shown->crumbs())
            titles.append(crumb.toMap().value(QStringLiteral("title")).toString());
        EXPECT_EQ(titles, c.titles);
    }
    shown->openCrumb(2);
    EXPECT_EQ(workspace->work().files.prefix(), QStringLiteral("a/b/"));
    // A team's root crumb names the team, as the scope's value does.
    shown->chooseScope(1);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
    ASSERT_EQ(shown->crumbs().size(), 1);
    EXPECT_EQ(shown->crumbs().first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("beta"));
}

TEST_F(FileBrowserTest, RowsTellTheirOriginAndWhatAScreenReaderSays)
{
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const WorkItemRecord task(NBTest::jsonObject(R"({"task_id": "t1", "title": "写报告"})"));
    struct Case {
        WorkFile file;
        QString origin;
        QString label;
    };
    const Case cases[] = {
        {{.source = WorkFile::Task{task, NBTest::jsonObject(R"({"version": "3"})")}, .path = QStringLiteral("r.md"), .date = QStringLiteral("2024-05-01")},
         QStringLiteral("写报告 · v3"), QStringLiteral("r.md，写报告 · v3，2024-05-01，MD")},
        {{.source = WorkFile::Task{task, NBTest::jsonObject(R"({"version": 3})")}, .path = QStringLiteral("r.md")},
         QStringLiteral("写报告"), QStringLiteral("r.md，写报告，MD")},
        {{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = QStringLiteral("reports/2024/q1.pdf"), .size = 2000},
         QStringLiteral("reports/2024"), QStringLiteral("reports/2024/q1.pdf，reports/2024，PDF · 2.0 kB")},
        {{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = QStringLiteral("top.txt")}, QString(), QStringLiteral("top.txt，TXT")},
        {{.source = WorkFile::Team{QStringLiteral("b")}, .path = QStringLiteral("reports/"), .directory = true}, QString(),
         QStringLiteral("reports/，文件夹")},
        {{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = QStringLiteral("聊天附件/") + uuid + QStringLiteral("-a.txt")},
         QStringLiteral("0f8fad5b"), QStringLiteral("聊天附件/") + uuid + QStringLiteral("-a.txt，0f8fad5b，TXT")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowOrigin(c.file), c.origin) << c.file.path.toStdString();
        EXPECT_EQ(rowLabel(c.file), c.label) << c.file.path.toStdString();
    }
}

} // namespace

namespace {

TEST_F(FileBrowserTest, ARemovedTaskTakesItsOutputsLocationPreviewAndBackStepsWithIt)
{
    server.reply("GET", "/api/v1/tasks", Reply::json(200, R"({"complete": true, "tasks": [
        {"task_id": "t1", "team_id": "alpha", "project_id": "p", "status": "running"}]})"));
    NBTest::waitFor(workspace->refresh(*workspace->session()));
    ASSERT_EQ(workspace->records().size(), 1);
    const WorkItemRecord record = workspace->records().first();
    workspace->editWork([&](WorkSelection& work) {
        work.outputs.task = record.id();
        work.outputs.search = QStringLiteral("kept only while the task is");
        work.files.search = QStringLiteral("untouched");
    });
    workspace->setPreview(WorkFile{.source = WorkFile::Task{record, {}}, .path = QStringLiteral("r.md")});
    Workspace::HistoryEntry step;
    step.work.outputs.task = record.id();
    Workspace::HistoryEntry other;
    other.work.outputs.task = QStringLiteral("x/y/z");
    WorkspaceProbe::setHistory(*workspace, QList<Workspace::HistoryEntry>{step, other});

    server.reply("GET", "/api/v1/tasks", Reply::json(200, R"({"complete": true, "tasks": []})"));
    NBTest::waitFor(workspace->refresh(*workspace->session()));
    EXPECT_TRUE(workspace->records().isEmpty());
    EXPECT_TRUE(workspace->work().outputs.task.isEmpty());
    EXPECT_TRUE(workspace->work().outputs.search.isEmpty());
    EXPECT_EQ(workspace->work().files.search, QStringLiteral("untouched"));
    EXPECT_FALSE(workspace->preview().has_value());
    ASSERT_EQ(workspace->history().size(), 1);
    EXPECT_EQ(workspace->history().first().work.outputs.task, QStringLiteral("x/y/z"));
}

} // namespace

TEST_F(FileBrowserTest, ASupersededListingOrSearchClosesItsRequestAndAppliesNothing)
{
    // Folder "docs/" never answers on its own, nor does a personal listing once a case holds it.
    Reply lateFolder = Reply::json(200, folderReply(R"({"key": "docs/late.txt", "size": 1})"));
    lateFolder.held = true;
    server.route("GET", sharedPath, [lateFolder](const NBFixture::RecordedRequest& request) {
        const QString prefix = NBTest::queryOf(request.target).value(QStringLiteral("prefix"));
        if (prefix == u"docs/")
            return lateFolder;
        return Reply::json(200, folderReply(R"({"key": "docs/", "isPrefix": true}, {"key": "top.txt", "size": 3})"));
    });
    Reply latePersonal = Reply::json(200, R"({"entries": [{"path": "files/late.txt", "size": 1}]})");
    latePersonal.held = true;
    const QByteArray personalPath = "/api/v1/humans/Alice/files";

    struct Case {
        const char* name;
        bool team;
        QByteArray heldPath;
        std::function<void(FileBrowser&)> ask;
        std::function<void(FileBrowser&)> supersede;
    };
    const QList<Case> cases{
        {"a team search whose term is erased", true, sharedPath,
         [](FileBrowser& shown) { shown.setSearch(QStringLiteral("late")); },
         [](FileBrowser& shown) { shown.setSearch(QString()); }},
        {"a folder left for its parent", true, sharedPath, [](FileBrowser& shown) { shown.activate(0); },
         [](FileBrowser& shown) { shown.openCrumb(0); }},
        {"personal files left for the team's", false, personalPath,
         [&](FileBrowser& shown) {
             server.reply("GET", personalPath, latePersonal);
             shown.retry();
         },
         [](FileBrowser& shown) { shown.chooseScope(1); }},
    };
    const Reply personalFiles =
        Reply::json(200, R"({"entries": [{"path": "files/a/b.txt", "size": 2}, {"path": "files/c.txt"}]})");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto shown = browser(QStringLiteral("files"));
        if (test.team) {
            shown->chooseScope(1);
            ASSERT_TRUE(waitUntil([&] { return !shown->loading() && names(*shown).size() == 2; }));
        }
        const qsizetype abandoned = server.abandoned().size();
        test.ask(*shown);
        ASSERT_TRUE(waitUntil([&] { return server.waiting(test.heldPath) == 1; }));
        test.supersede(*shown);
        ASSERT_TRUE(waitUntil([&] { return server.abandoned().size() == abandoned + 1; }))
            << "the superseded request is closed, not left to run to its end";
        EXPECT_EQ(server.abandoned().constLast().path, test.heldPath);
        ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
        server.releaseHeld();
        QTest::qWait(100);
        EXPECT_FALSE(shown->pages().contains(QStringLiteral("docs/")));
        for (const WorkFile& file : shown->files())
            EXPECT_FALSE(file.path.endsWith(u"late.txt")) << file.path.toStdString();
        EXPECT_TRUE(shown->failure().isEmpty()) << "a cancelled request is no failure";
        // The next case starts from personal files again.
        server.reply("GET", personalPath, personalFiles);
        shown->chooseScope(0);
        ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
    }
}
