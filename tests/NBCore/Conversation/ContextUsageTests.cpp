/*
 * Checks a report on how much of a chat's context window is used: decoding it from JSON, turning
 * the token counts into a fraction, a colour band and a short text, and deciding whether
 * compaction may be offered. Decoding is strict about types but not about ranges, so the later
 * steps must cope with zero or negative counts by giving no result. The action names are checked
 * as exact texts.
 */
#include "NBCore/Conversation/ContextUsage.h"
#include "NBCore/JSON/Decoding.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;

namespace {

ChatContextUsage usage(const char* status, std::optional<qint64> used, std::optional<qint64> window,
                       std::optional<bool> readOnly = std::nullopt)
{
    return ChatContextUsage{QString::fromUtf8(status), used, window, readOnly};
}

} // namespace

TEST(ContextUsage, Decoding)
{
    const ChatContextUsage ready = Decoding::decode<ChatContextUsage>(NBTest::json(R"({"status":"ready"})"));
    // Only the status is required. Without token counts the report is valid, but it has no
    // fraction, band or summary.
    EXPECT_EQ(ready, usage("ready", std::nullopt, std::nullopt));
    EXPECT_FALSE(ready.pending());
    EXPECT_TRUE(ready.canOptimize());
    EXPECT_FALSE(ready.fraction());
    EXPECT_FALSE(ready.band());
    EXPECT_FALSE(ready.summary());

    // Negative and zero counts decode as they are, a null `read_only` reads as missing, and the
    // unknown key is ignored.
    EXPECT_EQ(Decoding::decode<ChatContextUsage>(NBTest::json(
                  R"({"status":"busy","used_tokens":-5,"window_tokens":0,"read_only":null,"extra":[1]})")),
              usage("busy", -5, 0));
    EXPECT_EQ(Decoding::decode<ChatContextUsage>(NBTest::json(R"({"status":"x","used_tokens":12345.0})")),
              usage("x", 12345, std::nullopt));

    // The status must be a text. Counts must be whole numbers within 64 bits, which rules out 1.5
    // and 1e300 while 12345.0 above passes. A flag given as text or as 1 is refused, not
    // converted.
    const char* refused[] = {
        R"({})",
        R"({"status":null})",
        R"({"status":1})",
        R"({"status":"ready","used_tokens":"12"})",
        R"({"status":"ready","used_tokens":1.5})",
        R"({"status":"ready","window_tokens":200000.25})",
        R"({"status":"ready","used_tokens":1e300})",
        R"({"status":"ready","read_only":"true"})",
        R"({"status":"ready","read_only":1})",
    };
    for (const char* text : refused)
        EXPECT_THROW(Decoding::decode<ChatContextUsage>(NBTest::json(text)), DecodeError) << text;
}

TEST(ContextUsage, FractionBandAndSummary)
{
    struct Case {
        qint64 used;
        qint64 window;
        double fraction;
        ContextBand band;
        const char* summary;
    };
    // The band follows the exact fraction, not the rounded text: 129999 of 200000 is 0.649995 and
    // stays yellow, though the text says 65%. Thousands keep one decimal and millions two, without
    // trailing zeros. The unit is chosen before rounding, so 999999 gives 1,000K rather than 1M. A
    // share above zero but below 0.1% reads `<0.1%`, and nothing is capped at 100%.
    const Case cases[] = {
        {12345, 200000, 0.061725, ContextBand::Green, "12.3K / 200K · 6.2%"},
        {150000, 200000, 0.75, ContextBand::Orange, "150K / 200K · 75%"},
        {160000, 200000, 0.8, ContextBand::Red, "160K / 200K · 80%"},
        {100000, 200000, 0.5, ContextBand::Yellow, "100K / 200K · 50%"},
        {129999, 200000, 0.649995, ContextBand::Yellow, "130K / 200K · 65%"},
        {100, 200000, 0.0005, ContextBand::Green, "100 / 200K · <0.1%"},
        {200, 200000, 0.001, ContextBand::Green, "200 / 200K · 0.1%"},
        {0, 128000, 0, ContextBand::Green, "0 / 128K · 0%"},
        {1234567, 2000000, 0.6172835, ContextBand::Yellow, "1.23M / 2M · 61.7%"},
        {999999, 1000000, 0.999999, ContextBand::Red, "1,000K / 1M · 100%"},
        {300000, 200000, 1.5, ContextBand::Red, "300K / 200K · 150%"},
        // Ties are resolved away from zero: 12.35K, 1.005M and 0.25%.
        {12350, 1000000000, 0.00001235, ContextBand::Green, "12.4K / 1,000M · <0.1%"},
        {1005000, 2000000000, 0.0005025, ContextBand::Green, "1.01M / 2,000M · <0.1%"},
        {5, 2000, 0.0025, ContextBand::Green, "5 / 2K · 0.3%"},
        {999, 1000, 0.999, ContextBand::Red, "999 / 1K · 99.9%"},
        {2000000, 1000, 2000, ContextBand::Red, "2M / 1K · 200,000%"},
    };
    for (const Case& c : cases) {
        const ChatContextUsage report = usage("ready", c.used, c.window);
        ASSERT_TRUE(report.fraction()) << c.summary;
        EXPECT_DOUBLE_EQ(*report.fraction(), c.fraction) << c.summary;
        EXPECT_EQ(report.band(), c.band) << c.summary;
        EXPECT_EQ(report.summary(), QString::fromUtf8(c.summary));
    }

    // The three results are missing together: when a count is absent, when the window is not
    // positive, when the use is negative, or when the status is `unsupported` even with good
    // numbers.
    const ChatContextUsage none[] = {
        usage("ready", 10, 0),
        usage("ready", 10, -1),
        usage("ready", -1, 100),
        usage("ready", std::nullopt, 100),
        usage("ready", 10, std::nullopt),
        usage("unsupported", 10, 100),
    };
    for (const ChatContextUsage& report : none) {
        EXPECT_FALSE(report.fraction());
        EXPECT_FALSE(report.band());
        EXPECT_FALSE(report.summary());
    }
    // The status "unavailable" has no rule of its own here.
    EXPECT_TRUE(usage("unavailable", 10, 100).summary());
}

TEST(ContextUsage, PendingAndCompaction)
{
    struct Case {
        const char* status;
        std::optional<bool> readOnly;
        bool pending;
        bool canOptimize;
    };
    // Compaction needs one of the statuses ready, busy or failed, and a read-only flag that is not
    // true; an unset flag counts like false. Queued and compacting mean work under way, so they
    // are pending and block another start. An unknown status such as `Ready` allows neither.
    const Case cases[] = {
        {"ready", std::nullopt, false, true},
        {"ready", true, false, false},
        {"ready", false, false, true},
        {"busy", std::nullopt, false, true},
        {"failed", std::nullopt, false, true},
        {"failed", true, false, false},
        {"queued", std::nullopt, true, false},
        {"compacting", std::nullopt, true, false},
        {"unsupported", std::nullopt, false, false},
        {"unavailable", std::nullopt, false, false},
        {"Ready", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const ChatContextUsage report = usage(c.status, 1, 2, c.readOnly);
        EXPECT_EQ(report.pending(), c.pending) << c.status;
        EXPECT_EQ(report.canOptimize(), c.canOptimize) << c.status;
    }
}

TEST(ContextUsage, Actions)
{
    EXPECT_EQ(contextAction("compact"), ContextAction::Compact);
    EXPECT_EQ(contextAction("cancel"), ContextAction::Cancel);
    // Case and spaces count, so near matches give no action instead of a guessed one.
    EXPECT_FALSE(contextAction("Compact"));
    EXPECT_FALSE(contextAction(" cancel"));
    EXPECT_EQ(rawValue(ContextAction::Compact), QStringLiteral("compact"));
    EXPECT_EQ(rawValue(ContextAction::Cancel), QStringLiteral("cancel"));
}
