/*
 * Turns flat lists of files into rows or buckets through a FileLocation and compares the result
 * with literal lists. The location holds the state (scope, folder prefix, layout, open folders,
 * search, category, order), while the files are handed in anew with each query. Folder rows are
 * derived from path prefixes. Rows are flattened to indented strings, so one comparison covers
 * membership, order and nesting. Task outputs go through the same object but are grouped first by
 * project, then by task.
 */
#include "Nembra/Workspace/FileLocation.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

WorkFile mine(const char* path, const char* date = "")
{
    return WorkFile{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = QString::fromUtf8(path),
                    .date = QString::fromUtf8(date)};
}

// A path ending in a slash becomes a directory entry, so "docs/t.txt" is a plain file and "docs/"
// would be a folder.
WorkFile shared(const char* path)
{
    QString text = QString::fromUtf8(path);
    return WorkFile{.source = WorkFile::Team{QStringLiteral("beta")}, .path = text, .directory = text.endsWith(u'/')};
}

// Depth becomes two leading spaces per level: "docs/sub/b.txt" at depth 1 is drawn as "
// docs/sub/b.txt".
QStringList drawn(const QList<FileRowItem>& rows)
{
    QStringList result;
    for (const FileRowItem& row : rows)
        result.append(QString(row.depth * 2, u' ') + row.file.path);
    return result;
}

// Grouping reads ids and titles from the task record, so they are given as JSON; the output's own
// JSON, the second member, stays empty.
WorkFile output(const char* task, const char* path, const char* date)
{
    const QByteArray json = QByteArray(task);
    return WorkFile{.source = WorkFile::Task{WorkItemRecord(NBTest::jsonObject(json.constData())), {}},
                    .path = QString::fromUtf8(path), .date = QString::fromUtf8(date)};
}

TEST(FileLocationTest, ANewLocationIsPersonalListByNameAtTheRoot)
{
    const FileLocation location;
    EXPECT_TRUE(location.team.isEmpty());
    EXPECT_EQ(location.layout, QStringLiteral("列表"));
    EXPECT_TRUE(location.byName);
    EXPECT_TRUE(location.prefix().isEmpty());
    EXPECT_FALSE(location.searching());
    EXPECT_NE(location.refresh, FileLocation().refresh);
}

TEST(FileLocationTest, RowsOfEachLayoutSearchAndScope)
{
    struct Case {
        const char* what;
        FileLocation location;
        QStringList rows;
    };
    // Several entries must not add a row to the personal "docs/" listing: the second "docs/a.txt",
    // the file named "docs" like the folder, the team file and the task output.
    const QList<WorkFile> files{
        mine("docs/a.txt"), mine("docs/sub/b.txt"), mine("docs/sub/deeper/c.txt"), mine("other/c.txt"), mine("docs"),
        mine("docs/a.txt"), mine("docs/file10.txt"), mine("docs/file9.txt"), mine("docs/Sub2/x.png"), shared("docs/t.txt"),
        output(R"({"task_id": "t"})", "docs/o.txt", ""),
    };
    FileLocation list;
    list.enter(QStringLiteral("docs/"));
    FileLocation tree = list;
    tree.layout = QStringLiteral("树形");
    tree.expanded = {QStringLiteral("docs/sub/"), QStringLiteral("docs/sub/deeper/")};
    FileLocation collapsedParent = tree;
    // The inner folder is still marked open while its parent is closed. It may be drawn only when
    // its parent is open too, so the rows equal those of the plain list.
    collapsedParent.expanded = {QStringLiteral("docs/sub/deeper/")};
    FileLocation search = tree;
    search.search = QStringLiteral("B.TXT");
    FileLocation folderName = list;
    // No file name contains "deeper", only a folder in the path of c.txt, so the search has to
    // look at more than the last component.
    folderName.search = QStringLiteral("deeper");
    FileLocation images = list;
    images.category = QStringLiteral("图片");
    FileLocation team;
    team.switchTeam(QStringLiteral("beta"));
    // Folders come before files, case is ignored and digits compare as numbers. By plain character
    // codes "Sub2" would precede "sub", and "file10" would precede "file9".
    const Case cases[] = {
        {"list", list, {"docs/sub/", "docs/Sub2/", "docs/a.txt", "docs/file9.txt", "docs/file10.txt"}},
        {"tree", tree,
         {"docs/sub/", "  docs/sub/deeper/", "    docs/sub/deeper/c.txt", "  docs/sub/b.txt", "docs/Sub2/", "docs/a.txt",
          "docs/file9.txt", "docs/file10.txt"}},
        {"an open folder under a closed one", collapsedParent,
         {"docs/sub/", "docs/Sub2/", "docs/a.txt", "docs/file9.txt", "docs/file10.txt"}},
        {"search flattens", search, {"docs/sub/b.txt"}},
        {"search by folder name", folderName, {"docs/sub/deeper/c.txt"}},
        {"type filter flattens", images, {"docs/Sub2/x.png"}},
        {"team scope", team, {"docs/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawn(c.location.rows(files)), c.rows) << c.what;
    // Folder rows are made up: size 0, undated, of the scope's source.
    const FileRowItem folder = list.rows(files).first();
    EXPECT_TRUE(folder.file.directory);
    EXPECT_EQ(folder.id(), QStringLiteral("personal/Me/docs/sub/"));
}

TEST(FileLocationTest, OrderByNameOrNewestFirst)
{
    const QList<WorkFile> files{mine("b.txt", "2024-05-01"), mine("a.txt", "2024-05-02"), mine("c.txt"),
                                mine("d.txt", "2024-05-01"), mine("x/y.txt", "2099-01-01")};
    FileLocation location;
    EXPECT_EQ(drawn(location.rows(files)), (QStringList{"x/", "a.txt", "b.txt", "c.txt", "d.txt"}));
    location.byName = false;
    // Folders stay on top whatever dates they hold. Then a.txt is newest, b.txt and d.txt share a
    // day and fall back to the name, and the undated c.txt comes last.
    EXPECT_EQ(drawn(location.rows(files)), (QStringList{"x/", "a.txt", "b.txt", "d.txt", "c.txt"}));
    // While searching two files of one name are told apart by id.
    location.search = QStringLiteral(".txt");
    const QList<WorkFile> twins{mine("z/same.txt"), mine("a/same.txt")};
    EXPECT_EQ(drawn(location.rows(twins)), (QStringList{"a/same.txt", "z/same.txt"}));
    // A saved copy sorts by the name it shows, not by its hidden id.
    location.search.clear();
    location.byName = true;
    location.enter(QStringLiteral("聊天附件/"));
    const QList<WorkFile> copies{mine("聊天附件/0f8fad5b-d9cb-469f-a165-70867728950e-b.txt"), mine("聊天附件/c.txt"),
                                 mine("聊天附件/ffffffff-d9cb-469f-a165-70867728950e-a.txt")};
    // Ordering by the whole path would put the copy starting with "0f8fad5b" first; the visible
    // names a.txt, b.txt, c.txt decide instead.
    EXPECT_EQ(drawn(location.rows(copies)),
              (QStringList{"聊天附件/ffffffff-d9cb-469f-a165-70867728950e-a.txt",
                           "聊天附件/0f8fad5b-d9cb-469f-a165-70867728950e-b.txt", "聊天附件/c.txt"}));
}

TEST(FileLocationTest, ASearchFollowsTheListingItIsGivenAndKeepsTheFirstOfAPath)
{
    // One order across keystrokes and listings, as the browser keeps it.
    NameOrder order;
    FileLocation location;
    location.search = QStringLiteral("A");
    // "a2.txt" occurs twice, dated and undated. The dated one is first, so its date must survive,
    // both in the order by date and in the row itself.
    QList<WorkFile> files{mine("b/a1.txt", "2024-01-02"), mine("a2.txt", "2024-02-01"), mine("a2.txt"), mine("x.txt")};
    EXPECT_EQ(drawn(location.rows(files, order)), (QStringList{"b/a1.txt", "a2.txt"}));
    location.byName = false;
    const QList<FileRowItem> newest = location.rows(files, order);
    EXPECT_EQ(drawn(newest), (QStringList{"a2.txt", "b/a1.txt"}));
    EXPECT_EQ(newest.first().file.date, QStringLiteral("2024-02-01"));
    // A listing changed in place, or replaced, is searched as it is now.
    files.append(mine("c/a0.txt", "2025-01-01"));
    // The same NameOrder was used before the append, so anything it remembers must not hide the
    // new file.
    EXPECT_EQ(drawn(location.rows(files, order)), (QStringList{"c/a0.txt", "a2.txt", "b/a1.txt"}));
    files = {mine("x.txt"), mine("y/ya.txt")};
    EXPECT_EQ(drawn(location.rows(files, order)), QStringList{"y/ya.txt"});
}

TEST(FileLocationTest, ToggleClosesTheFoldersBelow)
{
    FileLocation location;
    // "a/b/" lies below "a/" and closes with it. "ab/" begins with the same letter but not with
    // "a/", so it must stay open.
    location.expanded = {QStringLiteral("a/"), QStringLiteral("a/b/"), QStringLiteral("ab/")};
    location.toggle(QStringLiteral("a/"));
    EXPECT_EQ(location.expanded, QSet<QString>{QStringLiteral("ab/")});
    location.toggle(QStringLiteral("c/"));
    EXPECT_EQ(location.expanded, (QSet<QString>{QStringLiteral("ab/"), QStringLiteral("c/")}));
}

TEST(FileLocationTest, OutputsGroupByProjectThenByTask)
{
    const char* report = R"({"task_id": "t1", "team_id": "alpha", "project_id": "p1", "project_title": "年报", "title": "写报告"})";
    const char* chart = R"({"task_id": "t2", "team_id": "alpha", "project_id": "p1", "project_title": "年报", "title": "画图"})";
    const char* loose = R"({"task_id": "t3", "team_id": "alpha", "title": "零散"})";
    const char* other = R"({"task_id": "t4", "team_id": "gamma", "project_id": "p9", "project_title": "Zeta"})";
    // Project p1 collects three files of two tasks and takes the newest date, 2024-01-05. The
    // output without a project goes to a bucket whose id ends after the team's slash, and the
    // personal file enters no bucket.
    const QList<WorkFile> files{output(report, "r.md", "2024-01-02"), output(chart, "c.png", "2024-01-05"),
                                output(report, "r2.md", "2024-01-01"), output(loose, "l.txt", "2024-02-01"),
                                output(other, "z.csv", ""), mine("mine.txt")};
    FileLocation location;
    QStringList seen;
    for (const OutputBucket& bucket : location.buckets(files))
        seen.append(QStringLiteral("%1|%2|%3|%4|%5").arg(bucket.id, bucket.title, bucket.team).arg(bucket.count).arg(bucket.date));
    // Han by pinyin: 独 (du) before 年 (nian).
    EXPECT_EQ(seen, (QStringList{"alpha/|独立任务|alpha|1|2024-02-01", "alpha/p1|年报|alpha|3|2024-01-05", "gamma/p9|Zeta|gamma|1|"}));
    location.byName = false;
    EXPECT_EQ(location.buckets(files).first().id, QStringLiteral("alpha/"));
    EXPECT_EQ(location.buckets(files).last().id, QStringLiteral("gamma/p9"));

    location.byName = true;
    // With a project chosen, the buckets are its tasks: one file for the chart, two for the
    // report, again ordered by pinyin (hua before xie).
    location.project = QStringLiteral("alpha/p1");
    seen.clear();
    for (const OutputBucket& bucket : location.buckets(files))
        seen.append(bucket.title + u'|' + QString::number(bucket.count));
    EXPECT_EQ(seen, (QStringList{"画图|1", "写报告|2"}));

    // A task's id extends its project's id by one segment. That leaves r.md and r2.md, of which
    // the search, ignoring case, keeps one.
    location.task = QStringLiteral("alpha/p1/t1");
    location.search = QStringLiteral("R2");
    const QList<WorkFile> results = location.results(files);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().path, QStringLiteral("r2.md"));
    location = FileLocation();
    location.switchTeam(QStringLiteral("gamma"));
    EXPECT_EQ(location.results(files).size(), 1);
}

} // namespace
