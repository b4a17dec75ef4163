/*
 * Checks how a team file derives its name, key, id and display name from a prefix and a list of
 * path components, and which strings may be such a component. Everything here is plain value code,
 * with no server or event loop.
 */
#include "NBCore/APIClient/TeamFile.h"

#include <gtest/gtest.h>

using namespace NBCore;

TEST(TeamFile, DerivedNames)
{
    const TeamFile file{"t1", "teams/T/shared/", {"a", "b.txt"}, false, 3};
    EXPECT_EQ(file.name(), QStringLiteral("b.txt"));
    EXPECT_EQ(file.key(), QStringLiteral("a/b.txt"));
    EXPECT_EQ(file.id(), QStringLiteral("teams/T/shared/a/b.txt"));
    const TeamFile folder{"t1", "teams/T/shared/", {"a"}, true, std::nullopt};
    // The slash at the end keeps a folder's id apart from that of a file with the same components.
    EXPECT_EQ(folder.id(), QStringLiteral("teams/T/shared/a/"));
    EXPECT_EQ(TeamFile{}.name(), QString());
    EXPECT_NE(file, (TeamFile{"t1", "teams/T/shared/", {"a", "b.txt"}, false, std::nullopt}));
    EXPECT_NE(qHash(file), qHash(TeamFile{"t1", "teams/T/shared/", {"a", "b.txt"}, false, 4}));
}

TEST(TeamFile, SavedNames)
{
    const QString uuid = QStringLiteral("3F2A0B1C-0000-4000-8000-00000000ABCD");
    struct Case {
        QStringList components;
        bool directory;
        QString display;
    };
    // The UUID and its hyphen are cut only for a file directly inside one of the two save folders,
    // and only if a name remains. The UUID may be in either case. The braced value also fills 36
    // characters, so length alone is not enough.
    const Case cases[] = {
        {{"聊天附件", uuid + "-report.pdf"}, false, "report.pdf"},
        {{"任务文件", uuid.toLower() + "-报告 v2.pdf"}, false, "报告 v2.pdf"},
        {{"任务文件", "00000000-0000-0000-0000-000000000000-x"}, false, "x"},
        {{"聊天附件", uuid + "-report.pdf"}, true, uuid + "-report.pdf"},
        {{"聊天附件", uuid + "-report.pdf", "x"}, false, "x"},
        {{"其他", uuid + "-report.pdf"}, false, uuid + "-report.pdf"},
        {{"聊天附件/", uuid + "-report.pdf"}, false, uuid + "-report.pdf"},
        {{"聊天附件", uuid + "-"}, false, uuid + "-"},
        {{"聊天附件", uuid + "_report.pdf"}, false, uuid + "_report.pdf"},
        {{"聊天附件", "3F2A0B1C-0000-4000-8000-00000000ABCG-r"}, false, "3F2A0B1C-0000-4000-8000-00000000ABCG-r"},
        {{"聊天附件", "{3F2A0B1C-0000-4000-8000-0000000ABC}-r"}, false, "{3F2A0B1C-0000-4000-8000-0000000ABC}-r"},
        // A combining mark on the separator makes it another character.
        {{"聊天附件", uuid + "-\u0301report"}, false, uuid + "-\u0301report"},
    };
    for (const Case& c : cases) {
        const TeamFile file{"t", "teams/t/shared/", c.components, c.directory, std::nullopt};
        EXPECT_EQ(file.displayName(), c.display) << c.components.join('|').toStdString();
    }
    EXPECT_EQ(saveDirectory("聊天附件"), SaveDirectory::Chat);
    EXPECT_EQ(saveDirectory("任务文件"), SaveDirectory::Task);
    EXPECT_FALSE(saveDirectory("任务文件 "));
    EXPECT_FALSE(saveDirectory("任务文件/"));
}

TEST(TeamFile, SegmentRule)
{
    for (const char* good : {"a", "...", "报告 1.pdf", "a b", "#%?&"})
        EXPECT_TRUE(TeamFile::valid(QString::fromUtf8(good))) << good;
    // The low control characters end at 0x1F, so the space (0x20) in "a b" passes, and 0x7F is
    // refused as well. The zero is appended as a QChar because it would end a string literal.
    const QString bad[] = {"", ".", "..", "a/b", "a\\b", QString("a") + QChar(0), "a\tb", "a\nb", QString("a") + QChar(0x7F),
                           QString(QChar(0x1F))};
    for (const QString& segment : bad)
        EXPECT_FALSE(TeamFile::valid(segment)) << segment.toStdString();
}
