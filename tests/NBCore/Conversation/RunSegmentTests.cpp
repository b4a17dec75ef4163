/*
 * Checks how the blocks of a run are cut into segments: content blocks stand alone, while
 * neighbouring tool calls, thinking blocks and tool cards gather in one process. A helper wraps a
 * list of blocks in a message, segments() splits it, and the checks compare segment ids, step ids
 * and merged step data. Updates to one call fold into a single step, and end blocks set the status
 * of the process before them.
 */
#include "NBCore/Conversation/RunSegment.h"

#include "Messages.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;
using NBTest::message;

namespace {

// Takes the blocks as bare JSON objects with commas between them and puts them into a run of
// message $m, whose id shows up again in step ids such as event:$m:0. The keys of timing are block
// positions.
ChatMessage run(const QString& blocks, QMap<int, JSONObject> timing = {})
{
    ChatMessage m = message("$m", "@agent:srv", 1000,
                            QStringLiteral(R"({"body":"","dir.iruzud.run":{"version":"1","run_id":"r","blocks":[%1]}})")
                                .arg(blocks)
                                .toUtf8()
                                .constData());
    // Recovered timing sits beside the content, not in it, so it is set once the message is built.
    m.edit().recoveredTiming = std::move(timing);
    return m;
}

// Keeps the order of the steps, so comparing the list checks the order as well.
QStringList stepIDs(const RunProcess& process)
{
    QStringList result;
    for (const RunProcess::Step& step : process.steps)
        result.append(step.id);
    return result;
}

} // namespace

TEST(RunSegments, ContentAndProcessSegments)
{
    const QList<RunSegment> parts = segments(run(R"({"type":"text","text":"a"},
        {"type":"tool_call","tool_call_id":"A","status":"running","started_at":1},
        {"type":"tool_call","tool_call_id":"A","status":"succeeded"},
        {"type":"text","text":"b"},
        {"type":"tool_call","tool_call_id":"B","status":"running"})"));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0].id, 0);
    EXPECT_EQ(parts[0].block, jsonObject(R"({"type":"text","text":"a"})"));
    EXPECT_FALSE(parts[0].process);
    EXPECT_EQ(parts[1].id, 1);
    // A process segment leaves block empty, just as a content segment has no process.
    EXPECT_TRUE(parts[1].block.isEmpty());
    ASSERT_TRUE(parts[1].process);
    EXPECT_EQ(stepIDs(*parts[1].process), QStringList({"call:A"}));
    // The later block overrides the status but leaves started_at, which it does not carry.
    EXPECT_EQ(parts[1].process->steps[0].data,
              jsonObject(R"({"type":"tool_call","tool_call_id":"A","status":"succeeded","started_at":1})"));
    // A segment's id is the position of its first block. Blocks 1 and 2 went into one process, so
    // the next text has id 3, not 2.
    EXPECT_EQ(parts[2].id, 3);
    EXPECT_EQ(parts[3].id, 4);
    EXPECT_EQ(stepIDs(*parts[3].process), QStringList({"call:B"}));
}

TEST(RunSegments, RunEnds)
{
    // A completed end yields no segment and does not close the process, so B joins A.
    const QList<RunSegment> completed = segments(run(R"({"type":"tool_call","tool_call_id":"A"},{"type":"end","kind":"completed"},{"type":"tool_call","tool_call_id":"B"})"));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(stepIDs(*completed[0].process), QStringList({"call:A", "call:B"}));
    EXPECT_EQ(completed[0].process->status, u"completed");

    // A cancelled end stays as a segment of its own, and the process before it is marked stopped.
    const QList<RunSegment> cancelled = segments(run(R"({"type":"tool_call","tool_call_id":"A"},{"type":"end","kind":"cancelled"})"));
    ASSERT_EQ(cancelled.size(), 2);
    EXPECT_EQ(cancelled[0].process->status, u"stopped");
    EXPECT_EQ(cancelled[1].block, jsonObject(R"({"type":"end","kind":"cancelled"})"));

    // A failed end closes the process: the same call after it is a new process of its own.
    const QList<RunSegment> failed = segments(run(R"({"type":"tool_call","tool_call_id":"A"},{"type":"error","kind":"failed"},{"type":"tool_call","tool_call_id":"A"})"));
    ASSERT_EQ(failed.size(), 3);
    EXPECT_EQ(failed[0].process->status, u"failed");
    // The process after the error starts without a status.
    EXPECT_FALSE(failed[2].process->status);
}

TEST(RunSegments, StepIdentitiesAndCards)
{
    // A tool call with an id is keyed by it, whether it stands alone or inside a card's payload.
    // The thinking block is keyed by message and block position in spite of its tool_call_id, and
    // so is the tool call that has none.
    const QList<RunSegment> parts = segments(run(R"({"type":"thinking","tool_call_id":"T"},{"type":"tool_call"},
        {"type":"card","payload":{"tool_name":"search"}},{"type":"card","payload":{"type":"tool_call","tool_call_id":"C"}},
        {"type":"card","payload":{"title":"x"}})"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(stepIDs(*parts[0].process), QStringList({"event:$m:0", "event:$m:1", "event:$m:2", "call:C"}));
    // A payload that names a tool makes the card a step but keeps the type card; a payload that is
    // itself a tool call takes the card's place.
    EXPECT_EQ(parts[0].process->steps[2].data.string(u"type"), u"card");
    EXPECT_EQ(parts[0].process->steps[3].data.string(u"type"), u"tool_call");
    // A card whose payload has just a title is content, so it ends the process and gets its own
    // segment.
    EXPECT_FALSE(parts[1].process);
    EXPECT_EQ(parts[1].id, 4);
}

TEST(RunSegments, StepMergeRules)
{
    // A late running update neither reopens an ended step nor adds its keys; a step without status takes it.
    const QList<RunSegment> parts = segments(run(R"({"type":"tool_call","tool_call_id":"A","status":"succeeded"},
        {"type":"tool_call","tool_call_id":"A","status":"running","extra":1},
        {"type":"tool_call","tool_call_id":"P","status":"pending"},
        {"type":"tool_call","tool_call_id":"P","status":"running"},
        {"type":"tool_call","tool_call_id":"N"},
        {"type":"tool_call","tool_call_id":"N","status":"running","extra":2})"));
    ASSERT_EQ(parts.size(), 1);
    const QList<RunProcess::Step>& steps = parts[0].process->steps;
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0].data, jsonObject(R"({"type":"tool_call","tool_call_id":"A","status":"succeeded"})"));
    // Pending holds against a running update too, just as succeeded does.
    EXPECT_EQ(steps[1].data.string(u"status"), u"pending");
    EXPECT_EQ(steps[2].data, jsonObject(R"({"type":"tool_call","tool_call_id":"N","status":"running","extra":2})"));
}

TEST(RunSegments, RecoveredTimingWins)
{
    // Key 1 addresses the second block: 100 and 900 replace its own 5 and 6, and timing_estimated
    // is added.
    const QList<RunSegment> parts = segments(run(R"({"type":"text"},{"type":"tool_call","tool_call_id":"A","started_at":5,"finished_at":6})",
                                                 {{1, jsonObject(R"({"started_at":100,"finished_at":900,"timing_estimated":true})")}}));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].process->steps[0].data,
              jsonObject(R"({"type":"tool_call","tool_call_id":"A","started_at":100,"finished_at":900,"timing_estimated":true})"));
    // The version has to be the string 1; with the number 1 the run gives no segments.
    EXPECT_TRUE(segments(message("$m", "@a:srv", 1, R"({"dir.iruzud.run":{"version":1,"run_id":"r","blocks":[{"type":"tool_call"}]}})")).isEmpty());
}
