/*
 * Checks which JSON blocks become a review report and what the accepted ones hold. A table of
 * blocks, most of them built by one helper that varies a single field, runs through a
 * parameterized test comparing acceptance and round number. Two further tests parse whole reports
 * and compare labels, texts and the issues that remain. Together they show a split: a bad type,
 * round or verdict rejects the block, while a bad text just reads as empty.
 */
#include "Nembra/ReviewCard/ReviewReport.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::jsonObject;

namespace {

// The arguments are pasted in as raw JSON, so a string must bring its own quotes: "3" gives a
// number and "\"2\"" a string. The one issue is usable, so a rejection comes from the field being
// varied.
NBCore::JSONObject report(const QString& round, const QString& verdict = QStringLiteral("\"pass\""),
                          const QString& type = QStringLiteral("\"review.report\""))
{
    const QString text = QStringLiteral(R"({"type":%1,"round":%2,"verdict":%3,"title":"第二轮",
        "issues":[{"id":"a","severity":"blocker"}]})")
                             .arg(type, round, verdict);
    return jsonObject(text.toUtf8().constData());
}

} // namespace

// An empty round means that the block must be rejected.
struct BlockCase {
    const char* name;
    NBCore::JSONObject block;
    std::optional<qint64> round;
};

class ReportBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ReportBlocks, AcceptOnlyUsableReports)
{
    const std::optional<ReviewReport> parsed = ReviewReport::parse(GetParam().block);
    // Stops here on a mismatch, so inside the branch below the expected round is known to exist.
    ASSERT_EQ(parsed.has_value(), GetParam().round.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->round, *GetParam().round);
    }
}

// The round must be a whole number above zero: 3.0 passes as 3, while 2.5, 0, true and "2" fail.
// Type and verdict are matched with their case. In the last block an empty id, an unknown severity
// and a bare string leave no issue, which rejects the report. The lambda supplies the test names,
// which gtest wants unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    ReviewReport, ReportBlocks,
    ::testing::Values(BlockCase{"Round3", report("3"), 3}, BlockCase{"Round3Point0", report("3.0"), 3},
                      BlockCase{"Round0", report("0"), std::nullopt},
                      BlockCase{"RoundNegative", report("-1"), std::nullopt},
                      BlockCase{"RoundFraction", report("2.5"), std::nullopt},
                      BlockCase{"RoundString", report("\"2\""), std::nullopt},
                      BlockCase{"RoundBool", report("true"), std::nullopt},
                      BlockCase{"OtherType", report("3", "\"pass\"", "\"review\""), std::nullopt},
                      BlockCase{"TypeNotText", report("3", "\"pass\"", "1"), std::nullopt},
                      BlockCase{"TypeCase", report("3", "\"pass\"", "\"Review.report\""), std::nullopt},
                      BlockCase{"RoundNull", report("null"), std::nullopt},
                      BlockCase{"UnknownVerdict", report("3", "\"Pass\""), std::nullopt},
                      BlockCase{"NoRound", jsonObject(R"({"type":"review.report","verdict":"pass",
                                    "issues":[{"id":"a","severity":"blocker"}]})"), std::nullopt},
                      BlockCase{"NoUsableIssue", jsonObject(R"({"type":"review.report","round":1,"verdict":"pass",
                                    "issues":[{"id":"","severity":"blocker"},{"id":"b","severity":"major"},"x"]})"),
                                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Six entries leave two issues. The "a" with the unknown severity is dropped without claiming its
// id, so the next "a" is kept and the one after it falls out as a duplicate.
TEST(ReviewReport, KeepsVerdictLabelsAndUsableIssues)
{
    const std::optional<ReviewReport> parsed = ReviewReport::parse(jsonObject(R"({
        "type":"review.report","round":2,"verdict":"revision_needed","title":"第二轮审查","summary":7,
        "issues":[
            {"id":"","severity":"blocker"},
            {"id":"a","severity":"major"},
            {"id":"a","severity":"suggestion","anchor":"src/x.cpp:3","repro":"运行一次","owner_node":"dev"},
            {"id":"a","severity":"blocker"},
            {"id":"b","severity":"blocker"},
            "not an object"
        ]})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->verdict, u"需修订");
    EXPECT_EQ(parsed->title, u"第二轮审查");
    // The summary was the number 7.
    EXPECT_EQ(parsed->summary, QString());
    // The flag after the id is true for a blocker. Fields missing from "b" compare as empty texts.
    const QList<ReviewReport::Issue> expected{
        {"a", false, "src/x.cpp:3", QStringLiteral("运行一次"), "dev"},
        {"b", true, "", "", ""},
    };
    EXPECT_EQ(parsed->issues, expected);
    EXPECT_EQ(parsed->issues[0].label(), u"建议");
    // The title is the anchor where there is one, otherwise the id, as for "b" below.
    EXPECT_EQ(parsed->issues[0].title(), u"src/x.cpp:3");
    EXPECT_EQ(parsed->issues[1].label(), u"阻断");
    EXPECT_EQ(parsed->issues[1].title(), u"b");
    // The wire values keep their quotes because report() pastes them in unchanged.
    for (const auto& [wire, label] : {std::pair{"\"pass\"", "通过"}, std::pair{"\"blocked\"", "受阻"}})
        EXPECT_EQ(ReviewReport::parse(report("1", wire))->verdict, QString::fromUtf8(label));
}

TEST(ReviewReport, TextsThatAreNoStringsReadAsEmpty)
{
    const std::optional<ReviewReport> parsed = ReviewReport::parse(jsonObject(R"({
        "type":"review.report","round":1,"verdict":"blocked","title":5,"summary":{"a":1},
        "issues":[{"id":"i1","severity":"blocker","anchor":3,"repro":["x"],"owner_node":{"n":1}}]})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->title, QString());
    EXPECT_EQ(parsed->summary, QString());
    const QList<ReviewReport::Issue> expected{{"i1", true, "", "", ""}};
    EXPECT_EQ(parsed->issues, expected);
    // The anchor was the number 3, which reads as empty, so the title falls back to the id.
    EXPECT_EQ(parsed->issues[0].title(), u"i1");
}
