#include "Nembra/Library/FileLocation.h"
#include "Nembra/Library/WorkFile.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using Nembra::WorkFile;

namespace {

TEST(WorkFileTest, IdsNamesAndParentDirectories)
{
    struct Case {
        WorkFile file;
        const char* id;
        const char* name;
        const char* parent;
    };
    const Nembra::WorkItemRecord task(NBTest::jsonObject(R"({"task_id": "t1", "team_id": "alpha", "project_id": "p"})"));
    const QList<Case> cases{
        {{.source = WorkFile::Personal{QStringLiteral("Me")}, .path = QStringLiteral("聊天附件/报告.pdf")},
         "personal/Me/聊天附件/报告.pdf", "报告.pdf", "聊天附件/"},
        {{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("top.txt")}, "team/beta/top.txt", "top.txt", ""},
        {{.source = WorkFile::Team{QStringLiteral("beta")}, .path = QStringLiteral("docs/drafts/"), .directory = true},
         "team/beta/docs/drafts/", "drafts", "docs/"},
        {{.source = WorkFile::Task{task, NBTest::jsonObject(R"({"artifactId": "a7", "version": "3"})")}, .path = QStringLiteral("out/result.csv")},
         "alpha/p/t1/a7/3/out/result.csv", "result.csv", "out/"},
        {{.source = WorkFile::Media{QStringLiteral("mxc://hs/abc")}, .path = QStringLiteral("photo.png")}, "mxc://hs/abc", "photo.png", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.file.id(), QString::fromUtf8(c.id));
        EXPECT_EQ(c.file.name(), QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(c.file.parentDirectory(), QString::fromUtf8(c.parent)) << c.id;
    }
    EXPECT_TRUE(cases.at(3).file.task().has_value());
    EXPECT_FALSE(cases.at(0).file.task().has_value());
}

TEST(FileLocationTest, SwitchingTeamsAndEnteringFoldersKeepTheOtherTeamsFolders)
{
    Nembra::FileLocation location;
    location.enter(QStringLiteral("mine/"));
    location.switchTeam(QStringLiteral("alpha"));
    EXPECT_EQ(location.prefix(), QString());
    location.enter(QStringLiteral("docs/"));
    location.expanded = {QStringLiteral("docs/a/")};
    location.search = QStringLiteral("找");
    location.category = QStringLiteral("image");
    location.project = QStringLiteral("alpha/p");
    location.task = QStringLiteral("t1");
    location.selected = QStringLiteral("team/alpha/docs/x");

    location.enter(QStringLiteral("docs/b/"));
    EXPECT_EQ(location.prefix(), QStringLiteral("docs/b/"));
    EXPECT_TRUE(location.expanded.isEmpty());
    EXPECT_TRUE(location.search.isEmpty());
    EXPECT_TRUE(location.category.isEmpty());
    EXPECT_FALSE(location.selected.has_value());
    // Entering a folder keeps the output filters; switching the team clears them.
    EXPECT_EQ(location.project, QStringLiteral("alpha/p"));
    location.switchTeam(QString());
    EXPECT_TRUE(location.project.isEmpty());
    EXPECT_TRUE(location.task.isEmpty());
    EXPECT_EQ(location.prefix(), QStringLiteral("mine/"));
    EXPECT_EQ(location.directories.value(QStringLiteral("alpha")), QStringLiteral("docs/b/"));
}

} // namespace
