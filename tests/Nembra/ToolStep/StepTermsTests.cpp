/*
 * Turns single JSON blocks into ToolActivity values and checks what presentStep() puts on the
 * step's line and what detailsOf() leaves for the opened view. Two table suites cover the state
 * symbol, tone and status word, and the rule that details add only what is not already visible.
 * The copy test goes through a whole RunProcess instead, where update() has to create the rows
 * before one can be toggled, read or copied.
 */
#include "Nembra/ToolStep/RunProcess.h"
#include "Nembra/ToolStep/StepTerms.h"

#include "Nembra/Content/JSONDisplay.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::jsonObject;

struct StateCase {
    const char* block;
    const char* symbol;
    RunTone tone;
    const char* status;
};

class StepStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(StepStates, PickSymbolColourAndStatusWord)
{
    const StepLine line = presentStep(ToolActivity(jsonObject(GetParam().block), 0));
    // This suite has no name generator, so the block is printed to tell which row failed.
    EXPECT_EQ(line.stateSymbol, QString::fromUtf8(GetParam().symbol)) << GetParam().block;
    EXPECT_EQ(line.stateTone, GetParam().tone) << GetParam().block;
    EXPECT_EQ(line.status, QString::fromUtf8(GetParam().status)) << GetParam().block;
}

// Symbol, tone and word are chosen separately: cancelled shares the clock with the waiting states
// but keeps the Primary tone. The block type can outweigh the status, as a thinking block marked
// running still gets the check mark. Success and error blocks need no word, while a tool call
// without a status says 结果未确认.
INSTANTIATE_TEST_SUITE_P(
    ToolStep, StepStates,
    ::testing::Values(
        StateCase{R"({"type":"tool_call","tool_call_id":"a","status":"failed"})", "exclamationmark.circle", RunTone::Danger, "失败"},
        StateCase{R"({"type":"tool_call","tool_call_id":"a","status":"succeeded"})", "checkmark.circle", RunTone::Primary, ""},
        StateCase{R"({"type":"thinking","content":"plan","status":"running"})", "checkmark.circle", RunTone::Primary, ""},
        StateCase{R"({"type":"error","message":"超时"})", "exclamationmark.circle", RunTone::Danger, ""},
        StateCase{R"({"type":"tool_call","tool_call_id":"a","status":"waiting_user"})", "clock", RunTone::Pending, "等待确认"},
        StateCase{R"({"type":"tool_call","tool_call_id":"a","status":"cancelled"})", "clock", RunTone::Primary, "已取消"},
        StateCase{R"({"type":"tool_call","tool_call_id":"a","status":"running"})", "circle.dotted", RunTone::Running, "进行中"},
        StateCase{R"({"type":"tool_call","tool_call_id":"a","status":"waiting_approval"})", "clock", RunTone::Pending, "等待审批"},
        StateCase{R"({"type":"tool_call","tool_call_id":"a"})", "clock", RunTone::Primary, "结果未确认"}));

struct DetailCase {
    const char* name;
    const char* block;
    bool expandable;
    bool summaryLine;
    bool rawName;
};

class StepDetailRules : public ::testing::TestWithParam<DetailCase> {};

TEST_P(StepDetailRules, ShowWhatTheLineDoesNot)
{
    const ToolActivity step(jsonObject(GetParam().block), 0);
    // The line's flag and the details come from separate calls, so they have to agree: a row that
    // offers to open must have something to show.
    EXPECT_EQ(presentStep(step).hasDetails, GetParam().expandable);
    const StepDetails details = detailsOf(step);
    EXPECT_EQ(!details.summary.isEmpty(), GetParam().summaryLine);
    EXPECT_EQ(!details.rawName.isEmpty(), GetParam().rawName);
}

// A summary is listed only when nothing else says it. The failed call has its message on the line,
// and the text 42 行 is itself a field, so both leave the summary empty. In the last row the
// summary sits inside a result object, so it gets a line of its own.
INSTANTIATE_TEST_SUITE_P(
    ToolStep, StepDetailRules,
    ::testing::Values(
        DetailCase{"Bare", R"({"type":"card"})", false, false, false},
        DetailCase{"RawName", R"({"type":"tool_call","tool_call_id":"a","tool_name":"mcp.query"})", true, false, true},
        DetailCase{"FailedSummaryOnTheLine", R"({"type":"tool_call","tool_call_id":"a","tool_name":"bash",
            "status":"failed","result":{"error":{"message":"boom"}}})", true, false, true},
        DetailCase{"SummarySaidByAField", R"({"type":"tool_call","tool_call_id":"a","tool_name":"bash",
            "status":"succeeded","text":"42 行"})", true, false, true},
        DetailCase{"SummaryOfANonStringField", R"({"type":"tool_call","tool_call_id":"a","tool_name":"bash",
            "status":"succeeded","result":{"summary":"read 3 lines"}})", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolStep, CopyTakesTheWholeFormattedValue)
{
    // Ten characters past the cap, so the shown and the copied value must differ.
    const QString huge(shownFieldLength + 10, u'x');
    const NBCore::JSONObject block = jsonObject(QStringLiteral(
        R"({"type":"tool_call","tool_call_id":"a","tool_name":"bash","status":"succeeded",
            "arguments":{"b":[1,2],"a":"x/y"},"output":"%1"})").arg(huge).toUtf8().constData());
    RunProcess process(QStringLiteral("m"));
    ProcessInputs in;
    in.phase = RunPhase::Completed;
    // A completed run is closed by default, and a closed block has no rows; without this, row 0
    // would not exist.
    in.expanded = true;
    process.update({block}, in);
    process.toggleRow(0);
    const StepRows& rows = *process.steps();
    const QVariantList fields = rows.data(rows.index(0), StepRows::FieldsRole).toList();
    // The arguments and the output are the two fields; tool name and status are not among them.
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].toMap().value("title").toString(), u"参数");
    // The lookup is dereferenced directly, which relies on the literal above containing arguments.
    const QString pretty = JSONDisplay::formatted(*block.find(u"arguments"));
    EXPECT_EQ(fields[0].toMap().value("shown").toString(), pretty);
    EXPECT_EQ(process.copyText(0, 0), pretty);
    // A value beyond the cap is cut for display only.
    EXPECT_EQ(fields[1].toMap().value("shown").toString(), QString(shownFieldLength, u'x') + u'…');
    // The second number picks the field, and copying goes back to the full value, not the
    // shortened one on display.
    EXPECT_EQ(process.copyText(0, 1), huge);
    // One past the last field gives empty text instead of failing.
    EXPECT_EQ(process.copyText(0, 2), QString());
}

TEST(ToolStep, ShellCommandIsItsOwnLabelAndCompactionDrawsTheWand)
{
    const StepLine shell = presentStep(ToolActivity(jsonObject(
        R"({"type":"tool_call","tool_call_id":"a","tool_name":"bash","arguments":{"command":"make test"}})"), 0));
    EXPECT_EQ(shell.label, u"make test");
    // The command already serves as label, so it is not repeated as target. Null and empty
    // QStrings compare equal here.
    EXPECT_EQ(shell.target, QString());
    EXPECT_EQ(shell.tooltip, u"make test");
    const StepLine wand = presentStep(ToolActivity(jsonObject(
        R"({"type":"tool_call","tool_call_id":"a","tool_name":"context_compaction","status":"succeeded"})"), 0));
    EXPECT_TRUE(wand.wand);
    EXPECT_FALSE(shell.wand);
}
