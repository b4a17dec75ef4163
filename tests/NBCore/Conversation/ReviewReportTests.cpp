/*
 * Checks how a JSON object is read as a report with a round, a verdict and issues, and how chosen
 * issues become a repair order. Reading is strict about the round and verdict but skips single bad
 * issues, as long as one usable issue remains. The repair text is then built from the issues kept,
 * so its tests depend on the same reading step.
 */
#include "NBCore/Conversation/ReviewReport.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;

TEST(ReviewReport, ReadsRoundVerdictAndIssues)
{
    // Of the seven entries only two survive. The others lack a usable id, have an unknown
    // severity, are no object or repeat an id already taken.
    const std::optional<ReviewReport> report = ReviewReport::read(jsonObject(R"({
        "round": 2, "verdict": "revision_needed", "summary": "", "project_id": "p1", "type": "ignored",
        "issues": [
            {"id": "a", "severity": "blocker", "anchor": "src/x.cpp:3", "repro": "run it", "owner_node": "dev"},
            {"severity": "blocker"},
            {"id": "", "severity": "blocker"},
            {"id": "b", "severity": "major"},
            "not an object",
            {"id": "a", "severity": "suggestion"},
            {"id": "b", "severity": "suggestion", "anchor": ""}
        ]})"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->round, 2);
    EXPECT_EQ(report->verdict, u"需修订");
    // A missing title gets a default, while an empty summary counts as absent.
    EXPECT_EQ(report->title, u"审查报告");
    EXPECT_EQ(report->summary, std::nullopt);
    EXPECT_EQ(report->projectID, u"p1");
    // The first valid entry for an id wins, so "a" stays a blocker. The "major" entry is invalid
    // and does not claim "b", which leaves room for the later suggestion. Its empty anchor falls
    // back to the id.
    const QList<ReviewReport::Issue> expected{
        {"a", QStringLiteral("阻断"), "src/x.cpp:3", QStringLiteral("run it"), QStringLiteral("dev")},
        {"b", QStringLiteral("建议"), "b", std::nullopt, std::nullopt},
    };
    EXPECT_EQ(report->issues, expected);
    EXPECT_EQ(report->blockers(), 1);
    EXPECT_EQ(report->roundLabel(), u"第 2 轮");
}

TEST(ReviewReport, RejectsContentThatIsNoReport)
{
    const char* issues = R"([{"id":"a","severity":"blocker"}])";
    // The round must be a number of at least 1, and the verdict is case-sensitive. A list whose
    // sole issue has an unknown severity is refused just like an empty list.
    const QString rejected[] = {
        QStringLiteral(R"({"round":0.5,"verdict":"pass","issues":%1})").arg(issues),
        QStringLiteral(R"({"round":"2","verdict":"pass","issues":%1})").arg(issues),
        QStringLiteral(R"({"verdict":"pass","issues":%1})").arg(issues),
        QStringLiteral(R"({"round":1,"verdict":"PASS","issues":%1})").arg(issues),
        QStringLiteral(R"({"round":1,"verdict":"pass","issues":{}})"),
        QStringLiteral(R"({"round":1,"verdict":"pass","issues":[{"id":"a","severity":"minor"}]})"),
        QStringLiteral(R"({"round":1,"verdict":"pass","issues":[]})"),
    };
    for (const QString& text : rejected)
        EXPECT_FALSE(ReviewReport::read(jsonObject(text.toUtf8().constData()))) << text.toStdString();

    const std::optional<ReviewReport> fractional =
        ReviewReport::read(jsonObject(R"({"round":1.5,"verdict":"blocked","title":"T","issues":[{"id":"a","severity":"blocker"}]})"));
    ASSERT_TRUE(fractional);
    // A fractional round from 1 up is accepted and shown unrounded.
    EXPECT_EQ(fractional->roundLabel(), u"第 1.5 轮");
    EXPECT_EQ(fractional->verdict, u"阻塞");
    EXPECT_EQ(fractional->title, u"T");
    // The verdict is taken as given: "pass" stands even beside a blocker.
    EXPECT_EQ(ReviewReport::read(jsonObject(R"({"round":1,"verdict":"pass","issues":[{"id":"a","severity":"blocker"}]})"))->verdict,
              u"审查通过");
}

TEST(ReviewReport, RepairText)
{
    const ReviewReport report = *ReviewReport::read(jsonObject(R"({
        "round": 3, "verdict": "blocked",
        "issues": [
            {"id": "a", "severity": "blocker", "anchor": "login.cpp", "repro": "sign in twice", "owner_node": "backend"},
            {"id": "b", "severity": "suggestion"}
        ]})"));
    // With no ids, or none that match, there is nothing to repair, so no text is produced.
    EXPECT_EQ(report.repairText({}, "$e"), std::nullopt);
    EXPECT_EQ(report.repairText({"zz"}, "$e"), std::nullopt);
    EXPECT_EQ(report.repairText({"a"}, "$report"),
              QStringLiteral("【修复派单 · 第 3 轮】\n"
                             "请处理以下 1 个审查问题（原报告事件 $report）：\n"
                             "\n"
                             "1. [阻断] login.cpp\n"
                             "   复现：sign in twice\n"
                             "   责任节点：backend"));
    // Issues follow the report's order, not the order of the ids, and "zz" is left out of the
    // count of 2. The event id "%1" must appear literally, which fails if a later arg() call
    // treats it as a placeholder. Issue "b" has no anchor, steps or owner, so just its id is
    // shown.
    EXPECT_EQ(report.repairText({"b", "a", "zz"}, "%1"),
              QStringLiteral("【修复派单 · 第 3 轮】\n"
                             "请处理以下 2 个审查问题（原报告事件 %1）：\n"
                             "\n"
                             "1. [阻断] login.cpp\n"
                             "   复现：sign in twice\n"
                             "   责任节点：backend\n"
                             "2. [建议] b"));
}
