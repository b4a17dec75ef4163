/*
 * Checks how the timing of a tool call is read, shown and, where it is missing, recovered from
 * other versions of the same message. A `ToolActivity` is built from a JSON block; `elapsed` then
 * gives the short label and `elapsedHelp` the tooltip, and both are empty when the block has no
 * usable duration. The recovery tests hand a block to `recoverTiming`, which fills it in place
 * from a list of timestamped versions. The default locale belongs to the whole process, so the
 * test that changes it sets the C locale before it ends.
 */
#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Feed/ToolActivity.h"
#include "tests/Support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::JSONObject;
using NBCore::JSONValue;

namespace {

// Locale and zone are passed to `elapsedHelp` explicitly, so the expected tooltips do not depend
// on the machine that runs the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);
const QTimeZone utc = QTimeZone::utc();

ToolActivity timed(double start, double end, bool estimated = false)
{
    JSONObject block{{"type", "tool_call"}, {"started_at", start}, {"finished_at", end}};
    // Without an estimate the key is left out altogether instead of being set to false.
    if (estimated)
        block.insert(QStringLiteral("timing_estimated"), true);
    return ToolActivity(block, 0);
}

} // namespace

TEST(ToolStepTiming, Labels)
{
    struct Case {
        double duration;
        bool estimated;
        const char* label;
    };
    // Below 1 ms the label is "<1ms". Below 100 ms it is whole milliseconds, cut and not rounded
    // (99.9 gives "99ms"). From 100 ms on it is seconds rounded to one decimal, so 59999 gives
    // "60.0s", and there is no step up to minutes. An estimate only adds the "≈" in front.
    const Case cases[] = {
        {0.5, false, "<1ms"},   {1, false, "1ms"},      {42, false, "42ms"},        {99.9, false, "99ms"},
        {100, false, "0.1s"},   {420, false, "0.4s"},   {12345, false, "12.3s"},    {59999, false, "60.0s"},
        {7, true, "≈7ms"},      {0.2, true, "≈<1ms"},   {1500, true, "≈1.5s"},      {1e12, false, "1000000000.0s"},
    };
    // At this size a double still resolves about 0.0002 ms, so adding 0.2 or 99.9 and subtracting
    // the start again cannot move a case into another label.
    const double start = 1700000000000;
    for (const Case& c : cases)
        EXPECT_EQ(timed(start, start + c.duration, c.estimated).elapsed(), QString::fromUtf8(c.label)) << c.duration;

    // The POSIX form whatever the user's locale.
    QLocale::setDefault(german);
    // A label that followed the default locale would read "1,5s" here.
    EXPECT_EQ(timed(0.5, 1500.5).elapsed(), QStringLiteral("1.5s"));
    QLocale::setDefault(QLocale::c());
}

TEST(ToolStepTiming, TimingSources)
{
    using NBTest::jsonObject;
    // The interval wins over the times: 5 - 1 would have given "4ms". The tooltip is then one line
    // that counts from the end of the previous step, with no start or end time.
    const ToolActivity interval(jsonObject(R"({"step_interval_ms": 420, "started_at": 1, "finished_at": 5})"), 0);
    EXPECT_EQ(interval.elapsed(), QStringLiteral("0.4s"));
    EXPECT_EQ(interval.elapsedHelp(english, utc), QStringLiteral("距上一步结束 420 ms"));

    // A zero interval gives way to the times, but its presence still picks the one-line form.
    const ToolActivity zero(jsonObject(R"({"step_interval_ms": 0, "started_at": 100, "finished_at": 142})"), 0);
    EXPECT_EQ(zero.elapsed(), QStringLiteral("42ms"));
    EXPECT_EQ(zero.elapsedHelp(english, utc), QStringLiteral("距上一步结束 42 ms"));

    // A duration must be finite and above zero. Equal times therefore give no label, not "<1ms",
    // and numbers written as strings are not converted.
    const char* untimed[] = {
        R"({"started_at": 100, "finished_at": 100})",
        R"({"started_at": 100, "finished_at": 99})",
        R"({"started_at": 100})",
        R"({"started_at": "100", "finished_at": 200})",
        R"({"step_interval_ms": -5})",
        R"({"step_interval_ms": "5"})",
        R"({"started_at": -1.7e308, "finished_at": 1.7e308})", // the duration overflows
        R"({})",
    };
    for (const char* block : untimed) {
        const ToolActivity activity(jsonObject(block), 0);
        EXPECT_FALSE(activity.elapsed()) << block;
        EXPECT_FALSE(activity.elapsedHelp(english, utc)) << block;
    }
}

// The first tooltip line gives the milliseconds in the given locale, the next two the clock times
// in the given zone. A start of -1.5 ms lands on -2 ms, which is why it reads 23:59:59.998 and not
// .999.
TEST(ToolStepTiming, Tooltips)
{
    // 14:03:07.250 UTC on 2026-03-02.
    const double start = 1772460187250;
    EXPECT_EQ(timed(start, start + 520).elapsedHelp(english, utc),
              QStringLiteral("耗时 520 ms\n开始 14:03:07.250\n结束 14:03:07.770"));
    // Shanghai is eight hours ahead of UTC, so 14:03 shows as 22:03. The estimate changes only the
    // wording of the first line.
    EXPECT_EQ(timed(start, start + 1500, true).elapsedHelp(english, QTimeZone("Asia/Shanghai")),
              QStringLiteral("估算耗时 1500 ms\n开始 22:03:07.250\n结束 22:03:08.750"));
    // At most three decimals are kept, and the ones not needed are dropped: 12.3456 gives 12.346,
    // 12.5 stays as it is and 2000 has no decimal part.
    EXPECT_EQ(timed(start, start + 12.3456).elapsedHelp(english, utc)->section(u'\n', 0, 0),
              QStringLiteral("耗时 12.346 ms"));
    EXPECT_EQ(timed(start, start + 12.5).elapsedHelp(german, utc)->section(u'\n', 0, 0),
              QStringLiteral("耗时 12,5 ms"));
    EXPECT_EQ(timed(start, start + 2000).elapsedHelp(english, utc)->section(u'\n', 0, 0),
              QStringLiteral("耗时 2000 ms"));
    // The locale chooses the decimal sign but adds no grouping, which in German would give
    // 1.234.567.
    EXPECT_EQ(timed(start, start + 1234567).elapsedHelp(german, utc)->section(u'\n', 0, 0),
              QStringLiteral("耗时 1234567 ms"));

    // Times before 1970 and far outside any calendar still give a deterministic text.
    EXPECT_EQ(timed(-1.5, 250).elapsedHelp(english, utc), QStringLiteral("耗时 251.5 ms\n开始 23:59:59.998\n结束 00:00:00.250"));
    // The difference of 1e300 is finite, so there is a tooltip, but neither end can be shown as a
    // clock time and both stay blank after their labels.
    const std::optional<QString> huge = timed(1e300, 2e300).elapsedHelp(english, utc);
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->endsWith(QStringLiteral("\n开始 \n结束 "))) << huge->toStdString();
}

namespace {

// A version of run "r1" at the given time, holding one block of tool call "t1".
NBCore::MatrixEvent version(double timestamp, const char* block, bool edit = true, const char* run = "r1")
{
    // The block stands second in the list, behind another tool call, so it has to be found by its
    // ID and not by its position.
    const JSONObject content = NBTest::jsonObject(
        QStringLiteral(R"({"dir.iruzud.run": {"run_id": "%1", "blocks": [{"tool_call_id": "other"}, %2]}})")
            .arg(QString::fromUtf8(run), QString::fromUtf8(block))
            .toUtf8()
            .constData());
    // An edit carries the run inside `m.new_content` and only a fallback body outside it, while a
    // first version has the run directly in its content.
    return NBCore::MatrixEvent({.type = QStringLiteral("m.room.message"),
                                .origin_server_ts = timestamp,
                                .content = edit ? JSONObject{{"m.new_content", content}, {"body", "* edit"}} : content});
}

// `extra` continues the open JSON object, so it must be empty or begin with a comma.
JSONObject ended(const char* extra = "")
{
    return NBTest::jsonObject(
        (QStringLiteral(R"({"tool_call_id": "t1", "status": "succeeded")") + QString::fromUtf8(extra) + u'}')
            .toUtf8()
            .constData());
}

} // namespace

TEST(ToolStepTiming, RecoveryEstimatesFromTheLatestRunningVersion)
{
    // 10:00:05 and 10:00:09 UTC on 2026-03-02.
    const double seen = 1772445605000;
    const double shown = 1772445609000;
    // This version is 4 s older than the running one. Taking the start from it would give 8 s
    // instead of 4 s.
    const NBCore::MatrixEvent original = version(seen - 4000, R"({"tool_call_id": "t1", "status": "pending"})", false);
    const QList<NBCore::MatrixEvent> edits = {
        version(seen, R"({"tool_call_id": "t1", "status": "in_progress"})"),
        version(shown, R"({"tool_call_id": "t1", "status": "succeeded"})"),
    };
    JSONObject block = ended();
    // The start is the server time of the latest older version that shows the step running, here
    // "in_progress". The end is the server time of the version on display, passed last.
    ToolActivity::recoverTiming(block, "r1", original, edits, edits.last());
    EXPECT_EQ(block.number(u"started_at"), seen);
    EXPECT_EQ(block.number(u"finished_at"), shown);
    EXPECT_TRUE(block.isTrue(u"timing_estimated"));
    EXPECT_EQ(ToolActivity(block, 0).elapsed(), QStringLiteral("≈4.0s"));
    EXPECT_EQ(ToolActivity(block, 0).elapsedHelp(english, utc),
              QStringLiteral("估算耗时 4000 ms\n开始 10:00:05.000\n结束 10:00:09.000"));
}

TEST(ToolStepTiming, RecoverySkipsUnfitVersions)
{
    const NBCore::MatrixEvent winning = version(5000, R"({"tool_call_id": "t1", "status": "succeeded"})");
    const NBCore::MatrixEvent original = version(1000, R"({"tool_call_id": "t1", "status": "running"})", false);
    // Each edit is unfit for one reason: its status, its run, its tool call or its age. Since
    // their times differ, a wrong `started_at` tells which one was taken.
    const QList<NBCore::MatrixEvent> edits = {
        version(2000, R"({"tool_call_id": "t1", "status": "queued"})"),
        version(3000, R"({"tool_call_id": "t1", "status": "running"})", true, "another run"),
        version(4000, R"({"tool_call_id": "t2", "status": "running"})"),
        version(5000, R"({"tool_call_id": "t1", "status": "running"})"), // not older than the shown one
        winning,
    };
    JSONObject block = ended();
    ToolActivity::recoverTiming(block, "r1", original, edits, winning);
    EXPECT_EQ(block.number(u"started_at"), 1000.0);
    EXPECT_EQ(block.number(u"finished_at"), 5000.0);

    // A first version without a server time never gives an estimated start.
    NBCore::MatrixEvent untimed = original;
    untimed.edit().origin_server_ts.reset();
    JSONObject unchanged = ended();
    ToolActivity::recoverTiming(unchanged, "r1", untimed, {winning}, winning);
    // The block is compared as a whole, so neither an end time nor the flag may be added when no
    // start was found.
    EXPECT_EQ(unchanged, ended());
}

TEST(ToolStepTiming, RecoveryCopiesExactTimesWithTheirFlag)
{
    const NBCore::MatrixEvent winning = version(9000, R"({"tool_call_id": "t1", "status": "succeeded"})");
    const NBCore::MatrixEvent exact =
        version(8000, R"({"tool_call_id": "t1", "status": "running", "started_at": 10, "finished_at": 20})");
    const NBCore::MatrixEvent flagged = version(
        8000, R"({"tool_call_id": "t1", "started_at": 10, "finished_at": 20, "timing_estimated": "maybe"})");

    // The block begins with a flag that the exact version lacks. Copying the times must also
    // remove it, or exact times would be shown as an estimate.
    JSONObject block = ended(R"(, "timing_estimated": true)");
    ToolActivity::recoverTiming(block, "r1", version(1, "{}", false), {exact, winning}, winning);
    EXPECT_EQ(block, ended(R"(, "started_at": 10, "finished_at": 20)"));

    block = ended();
    // Times are copied here from the first version, which has no status at all. The flag is taken
    // over as it stands, even though "maybe" is not a boolean.
    ToolActivity::recoverTiming(block, "r1", flagged, {winning}, winning);
    EXPECT_EQ(block, ended(R"(, "started_at": 10, "finished_at": 20, "timing_estimated": "maybe")"));
}

TEST(ToolStepTiming, RecoveryLeavesOtherBlocksAlone)
{
    const NBCore::MatrixEvent winning = version(9000, R"({"tool_call_id": "t1", "status": "succeeded"})");
    const NBCore::MatrixEvent running = version(1000, R"({"tool_call_id": "t1", "status": "running"})", false);
    // Recovery needs a block that has ended and has no usable times. The first two have not ended,
    // and the third already has a duration of 1 ms.
    const JSONObject cases[] = {
        NBTest::jsonObject(R"({"tool_call_id": "t1", "status": "running"})"),
        NBTest::jsonObject(R"({"tool_call_id": "t1"})"),
        ended(R"(, "started_at": 1, "finished_at": 2)"),
    };
    for (const JSONObject& original : cases) {
        JSONObject block = original;
        ToolActivity::recoverTiming(block, "r1", running, {winning}, winning);
        EXPECT_EQ(block, original);
    }
    // Without a run ID nothing is recovered, although a running version of the same tool call is
    // at hand.
    JSONObject block = ended();
    ToolActivity::recoverTiming(block, QString(), running, {winning}, winning);
    EXPECT_EQ(block, ended());

    // Every ended word counts, and a step whose times are unusable gets new ones.
    for (const char* status : {"failed", "success", "completed", "error"}) {
        // Start and end are both 5, a zero duration, so the old start is replaced by the running
        // version's 1000.
        JSONObject other = NBTest::jsonObject(
            QStringLiteral(R"({"tool_call_id": "t1", "status": "%1", "started_at": 5, "finished_at": 5})")
                .arg(QString::fromUtf8(status))
                .toUtf8()
                .constData());
        ToolActivity::recoverTiming(other, "r1", running, {winning}, winning);
        EXPECT_EQ(other.number(u"started_at"), 1000.0) << status;
    }
}
