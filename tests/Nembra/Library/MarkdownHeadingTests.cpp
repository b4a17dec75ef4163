/*
 * Runs the heading parser over the shared table of lines, where a row level of zero means that the
 * line must not parse as a heading.
 */
#include "Nembra/ChatMemberText/MarkdownHeading.h"
#include "tests/Support/HeadingLines.h"

#include <gtest/gtest.h>

TEST(MarkdownHeading, FollowsTheSharedRule)
{
    for (const auto& row : NBTest::headingLines) {
        const auto heading = Nembra::MarkdownHeading::parse(QString::fromUtf8(row.line));
        ASSERT_EQ(heading.has_value(), row.level > 0) << row.line;
        if (heading) {
            EXPECT_EQ(heading->level, row.level) << row.line;
            EXPECT_EQ(heading->text, QString::fromUtf8(row.text)) << row.line;
        }
    }
}
