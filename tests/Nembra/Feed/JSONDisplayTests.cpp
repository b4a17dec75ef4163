/*
 * Checks how JSON values are turned into text for display and how a byte count is read from one.
 * Strings are expected as they stand and other values as indented JSON, while a value that is no
 * exact qint64 counts as 0 bytes.
 */
#include "Nembra/Content/JSONDisplay.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nembra;
using NBCore::JSONValue;
using NBTest::json;

TEST(JSONDisplay, FormattedStringsAreThemselves)
{
    EXPECT_EQ(JSONDisplay::formatted(JSONValue("a \"quoted\"\nline")), QStringLiteral("a \"quoted\"\nline"));
    // QString() equals any empty text in this comparison, so a null and an empty result both pass.
    EXPECT_EQ(JSONDisplay::formatted(JSONValue("")), QString());
}

TEST(JSONDisplay, FormattedOtherValuesArePrettySortedJSON)
{
    EXPECT_EQ(JSONDisplay::formatted(json("true")), QStringLiteral("true"));
    EXPECT_EQ(JSONDisplay::formatted(json("null")), QStringLiteral("null"));
    EXPECT_EQ(JSONDisplay::formatted(json("42")), QStringLiteral("42"));
    EXPECT_EQ(JSONDisplay::formatted(json("2.5")), QStringLiteral("2.5"));
    // The keys go in as b, a and come out as a, b at both levels; the empty array stays on one
    // line.
    EXPECT_EQ(JSONDisplay::formatted(json(R"({"b": 1, "a": {"d": [], "c": "x"}})")),
              QStringLiteral("{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": []\n  },\n  \"b\": 1\n}"));
    EXPECT_EQ(JSONDisplay::formatted(json(R"(["a/b", "中文"])")), QStringLiteral("[\n  \"a/b\",\n  \"中文\"\n]"));

    // The text is valid JSON that reads back as the same value.
    const JSONValue nested = json(R"({"k": ["\"q\"", "\\", "\u0001", {"z": null}]})");
    EXPECT_EQ(JSONValue::parse(JSONDisplay::formatted(nested).toUtf8()), nested);
}

TEST(JSONDisplay, BytesTakesOnlyIntegralNumbersInRange)
{
    struct Case {
        JSONValue value;
        qint64 bytes;
    };
    // 2^63 is one past the largest qint64 and gives 0, while -2^63 is exactly the smallest and is
    // kept. 1024.5 gives 0, not a truncated 1024.
    const Case cases[] = {
        {JSONValue(1024.0), 1024},
        {JSONValue(1024.5), 0},
        {JSONValue(-1.0), -1},
        {JSONValue(0.0), 0},
        {JSONValue(9223372036854775808.0), 0},           // 2^63
        {JSONValue(-9223372036854775808.0), std::numeric_limits<qint64>::min()},
        {JSONValue(1e300), 0},
        {JSONValue(std::nan("")), 0},
        {JSONValue(std::numeric_limits<double>::infinity()), 0},
        {JSONValue("1024"), 0},
        {JSONValue(true), 0},
        {json("null"), 0},
        {json("[1]"), 0},
        {json(R"({"size": 1})"), 0},
    };
    // The value is formatted only when the check fails, to name the case.
    for (const Case& c : cases)
        EXPECT_EQ(JSONDisplay::bytes(c.value), c.bytes) << JSONDisplay::formatted(c.value).toStdString();
}
