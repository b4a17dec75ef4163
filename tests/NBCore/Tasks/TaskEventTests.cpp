/*
 * Feeds single JSON values to TaskEvent::date and checks the seconds since the epoch that come
 * back. A table pairs each value with the expected number, or with nothing where the value must be
 * refused, and one loop runs through it. Texts need a full date, time and zone; numbers count as
 * milliseconds and come back divided by 1000.
 */
#include "NBCore/Tasks/TaskEvent.h"

#include <gtest/gtest.h>

#include <limits>

using namespace NBCore;

namespace {

// 2024-03-01T08:30:00Z
constexpr double marchFirst = 1709281800.0;

// A missing `value` stands for a field that is not there, which is a separate case from a JSON
// null. Missing `seconds` means the value must be refused.
struct DateCase {
    const char* name;
    std::optional<JSONValue> value;
    std::optional<double> seconds;
};

TEST(TaskEventDate, ReadsTextsAndMillisecondsAfterTheEpochOnly)
{
    const std::optional<double> none;
    // An offset is taken off the clock time: 08:30 at +08:00 is 28800 seconds before 08:30Z, and
    // at -0130 it is 5400 seconds after.
    const DateCase cases[] = {
        {"UTC text", JSONValue(QStringLiteral("2024-03-01T08:30:00Z")), marchFirst},
        {"offset text", JSONValue(QStringLiteral("2024-03-01T08:30:00+08:00")), marchFirst - 8 * 3600},
        {"negative offset", JSONValue(QStringLiteral("2024-03-01T08:30:00-0130")), marchFirst + 5400},
        {"fractional seconds", JSONValue(QStringLiteral("2024-03-01T08:30:00.250Z")), marchFirst + 0.25},
        {"space and lower case", JSONValue(QStringLiteral("2024-03-01 08:30:00z")), marchFirst},
        {"the epoch itself", JSONValue(QStringLiteral("1970-01-01T00:00:00Z")), none},
        {"before the epoch", JSONValue(QStringLiteral("1969-12-31T23:59:59Z")), none},
        {"bare date", JSONValue(QStringLiteral("2024-03-01")), none},
        {"no zone", JSONValue(QStringLiteral("2024-03-01T08:30:00")), none},
        {"impossible day", JSONValue(QStringLiteral("2024-02-30T08:30:00Z")), none},
        {"hour 24", JSONValue(QStringLiteral("2024-03-01T24:00:00Z")), none},
        {"a long fraction", JSONValue(QStringLiteral("2024-03-01T08:30:00.123456789+00:00")), marchFirst + 0.123456789},
        {"a point without digits", JSONValue(QStringLiteral("2024-03-01T08:30:00.Z")), none},
        {"text after the zone", JSONValue(QStringLiteral("2024-03-01T08:30:00Zx")), none},
        {"a zone cut short", JSONValue(QStringLiteral("2024-03-01T08:30:00+08:0")), none},
        {"a zone past a day", JSONValue(QStringLiteral("2024-03-01T08:30:00+24:00")), none},
        {"digits that are not ASCII", JSONValue(QStringLiteral("٢٠٢٤-03-01T08:30:00Z")), none},
        {"a slash for a dash", JSONValue(QStringLiteral("2024/03/01T08:30:00Z")), none},
        {"empty text", JSONValue(QString()), none},
        {"free text", JSONValue(QStringLiteral("yesterday")), none},
        {"digits as text", JSONValue(QStringLiteral("1709281800000")), none},
        {"milliseconds", JSONValue(marchFirst * 1000), marchFirst},
        {"half a millisecond kept", JSONValue(marchFirst * 1000 + 0.5), marchFirst + 0.0005},
        {"seconds read as milliseconds", JSONValue(1.7e9), 1.7e6},
        {"zero", JSONValue(0.0), none},
        {"negative", JSONValue(-5.0), none},
        {"infinite", JSONValue(std::numeric_limits<double>::infinity()), none},
        {"true", JSONValue(true), none},
        {"null", JSONValue(), none},
        {"object", JSONValue(JSONObject()), none},
        {"absent", std::nullopt, none},
    };
    for (const DateCase& c : cases) {
        const std::optional<double> got = TaskEvent::date(c.value);
        // Presence is compared first and a mismatch ends the test, so c.seconds is never
        // dereferenced empty below.
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.name;
        if (got) {
            // Doubles near 1.7e9 lie about 2.4e-7 apart, so the tolerance sits above rounding but
            // well below the half millisecond one case checks.
            EXPECT_NEAR(*got, *c.seconds, 1e-6) << c.name;
        }
    }
}

} // namespace
