/*
 * Pins down how a step's state, receipt and failure reason are read out of its raw JSON data, and
 * how a process derives counts, a current step and thinking time from its steps. The step checks
 * run tables of JSON texts through one small helper and print the text that failed. State, receipt
 * and reason lean on each other: a receipt with ok false makes a step failed, and a step has to be
 * failed to yield a reason. Tests share no state, since steps are built afresh from literals.
 */
#include "NBCore/Conversation/RunProcess.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <ranges>

using namespace NBCore;
using NBTest::jsonObject;

namespace {

// Gives the fixed id s, since the step checks depend on the data alone.
RunProcess::Step step(const char* data)
{
    return RunProcess::Step(QStringLiteral("s"), jsonObject(data));
}

} // namespace

TEST(RunProcessStep, StatesFollowStatusResultAndReceipt)
{
    struct Case {
        const char* data;
        bool running;
        bool failed;
    };
    // A string result is parsed for vortig.task but not for a step without a tool name: the text
    // {"isError":true} leaves the latter unfailed, while {"ok":false} fails the former despite its
    // succeeded status. The ok key has to be there and false; {"done":1} is no failure. A numeric
    // status counts as neither running nor failed, and pending is not running.
    const Case cases[] = {
        {R"({"status":"failed","result":{"isError":false}})", false, true},
        {R"({"status":"error"})", false, true},
        {R"({"status":"succeeded","result":{"isError":true}})", false, true},
        {R"({"status":7})", false, false},
        {R"({"status":"running"})", true, false},
        {R"({"status":"in_progress"})", true, false},
        {R"({"status":"pending"})", false, false},
        {R"({"status":"succeeded","result":"{\"isError\":true}"})", false, false},
        {R"({"tool_name":"VORTIG.Task","status":"succeeded","result":"{\"ok\":false}"})", false, true},
        {R"({"tool_name":"vortig.task","status":"succeeded","result":"{\"ok\":true}"})", false, false},
        {R"({"tool_name":"vortig.task","status":"succeeded","result":"{\"done\":1}"})", false, false},
    };
    for (const Case& c : cases) {
        const RunProcess::Step s = step(c.data);
        EXPECT_EQ(s.running(), c.running) << c.data;
        EXPECT_EQ(s.failed(), c.failed) << c.data;
    }
    // Thinking follows from the type key; no status is needed.
    EXPECT_TRUE(step(R"({"type":"thinking"})").thinking());
    EXPECT_FALSE(step(R"({"type":"tool_call"})").thinking());
}

TEST(RunProcessStep, HarnessReceipts)
{
    struct Case {
        const char* data;
        const char* receipt; // nullptr: none
        // Whether the lowercased tool name is vortig.task. If so, taskReceipt() must equal
        // harnessReceipt(), otherwise it must be empty.
        bool task;
    };
    // An envelope is opened when truncated is false and its preview parses as JSON; otherwise the
    // envelope itself is the receipt. Content items are searched for a text that parses, so the
    // image before {"t":1} is passed over, and if none does, the whole result comes back. Text
    // that holds no object, such as [1,2], and the number 5 give no receipt.
    const Case cases[] = {
        // Name compared after lowercasing; JSON text of an object.
        {R"({"tool_name":"Vortig.Task","result":"{\"ok\":false,\"message\":\"x\"}"})", R"({"ok":false,"message":"x"})",
         true},
        {R"({"tool_name":"vortig.artifact","result":"{\"ok\":false}"})", R"({"ok":false})", false},
        {R"({"tool_name":"mcp__vortig__message","result":{"a":1}})", R"({"a":1})", false},
        {R"({"tool_name":"other.task","result":{"a":1}})", nullptr, false},
        {R"({"tool_name":"vortig.task","result":"not json"})", nullptr, true},
        {R"({"tool_name":"vortig.task","result":"[1,2]"})", nullptr, true},
        {R"({"tool_name":"vortig.task","result":5})", nullptr, true},
        // Truncation envelope.
        {R"({"tool_name":"vortig.task","result":{"truncated":false,"preview":"{\"ok\":true}"}})", R"({"ok":true})", true},
        {R"({"tool_name":"vortig.task","result":{"truncated":true,"preview":"{\"ok\":true}"}})",
         R"({"truncated":true,"preview":"{\"ok\":true}"})", true},
        {R"({"tool_name":"vortig.task","result":{"truncated":false,"preview":"cut..."}})",
         R"({"truncated":false,"preview":"cut..."})", true},
        // Errors win and mark the receipt.
        {R"({"tool_name":"vortig.task","result":{"isError":true,"ok":true}})", R"({"isError":true,"ok":false})", true},
        // Structured content wins over content items.
        {R"({"tool_name":"vortig.task","result":{"structuredContent":{"s":1},"content":[{"type":"text","text":"{\"t\":1}"}]}})",
         R"({"s":1})", true},
        {R"({"tool_name":"vortig.task","result":{"content":[{"type":"image"},{"type":"text","text":"{\"t\":1}"}]}})",
         R"({"t":1})", true},
        {R"({"tool_name":"vortig.task","result":{"content":[{"type":"text","text":"plain"}]}})",
         R"({"content":[{"type":"text","text":"plain"}]})", true},
        {R"({"tool_name":"vortig.task","result":{"content":[{"type":"text"}]}})", R"({"content":[{"type":"text"}]})",
         true},
        {R"({"tool_name":"vortig.task","result":{"content":"x"}})", R"({"content":"x"})", true},
    };
    for (const Case& c : cases) {
        const RunProcess::Step s = step(c.data);
        // A null pointer becomes nullopt, so those rows demand that there is no receipt at all,
        // not an empty one.
        const std::optional<JSONObject> expected = c.receipt ? std::optional(jsonObject(c.receipt)) : std::nullopt;
        EXPECT_EQ(s.harnessReceipt(), expected) << c.data;
        EXPECT_EQ(s.taskReceipt(), c.task ? expected : std::nullopt) << c.data;
    }
    // The error flag outweighs the succeeded status for a harness tool too.
    EXPECT_TRUE(step(R"({"tool_name":"vortig.task","status":"succeeded","result":{"isError":true}})").failed());
}

TEST(RunProcessStep, FailureReasons)
{
    struct Case {
        const char* data;
        // Null where no reason may be given.
        const char* reason;
    };
    // A reason needs a failed step, so the succeeded one with error boom gives none. Text in the
    // result wins over the step's own error (first over boom). Within an error object an empty
    // message yields to the code E42, whereas the number 42 is not taken. A plain string under the
    // result's error is passed over in favour of reason. The last row has no status: ok false in
    // its receipt makes it failed, and the message beside it becomes the reason.
    const Case cases[] = {
        {R"({"status":"succeeded","error":"boom"})", nullptr},
        {R"({"status":"failed","error":{"message":"","code":"E42"}})", "E42"},
        {R"({"status":"failed","error":{"code":42}})", nullptr},
        {R"({"status":"failed","error":"boom"})", "boom"},
        {R"({"status":"failed","error":"boom","result":{"message":"first"}})", "first"},
        {R"({"status":"failed","result":{"error":{"message":"inner"}}})", "inner"},
        {R"({"status":"failed","error":null,"result":{"error":"hidden","reason":"why"}})", "why"},
        {R"({"status":"failed","result":{"reason":""}})", nullptr},
        {R"({"tool_name":"vortig.task","result":"{\"ok\":false,\"message\":\"denied\"}"})", "denied"},
    };
    for (const Case& c : cases) {
        const std::optional<QString> expected = c.reason ? std::optional(QString::fromUtf8(c.reason)) : std::nullopt;
        EXPECT_EQ(step(c.data).failureReason(), expected) << c.data;
    }
}

TEST(RunProcess, CountsAndCurrentStep)
{
    // A process without steps answers with zeros and an empty object instead of failing.
    const RunProcess empty;
    EXPECT_EQ(empty.calls(), 0);
    EXPECT_EQ(empty.failures(), 0);
    EXPECT_TRUE(empty.current().isEmpty());

    // The n key is a marker that tells whose data current() returned.
    RunProcess process({RunProcess::Step("a", jsonObject(R"({"type":"tool_call","status":"running","n":"A"})")),
                        RunProcess::Step("b", jsonObject(R"({"type":"card","status":"failed","n":"B"})")),
                        RunProcess::Step("t", jsonObject(R"({"type":"thinking","status":"failed"})")),
                        RunProcess::Step("c", jsonObject(R"({"type":"tool_call","status":"running","n":"C"})"))});
    // The card counts as a call beside the two tool calls; the thinking step does not.
    EXPECT_EQ(process.calls(), 3);
    // Failures do include the thinking step, so b and t make 2.
    EXPECT_EQ(process.failures(), 2);
    // Both a and c are running, and the later one wins.
    EXPECT_EQ(process.current().string(u"n"), u"C");
    process.steps[3].data.insert(QStringLiteral("status"), QStringLiteral("succeeded"));
    EXPECT_EQ(process.current().string(u"n"), u"A");
    process.steps[0].data.insert(QStringLiteral("status"), QStringLiteral("succeeded"));
    // With nothing running any more, the answer falls back to the last step, c, although a changed
    // more recently.
    EXPECT_EQ(process.current().string(u"n"), u"C");
}

TEST(RunProcess, ThoughtInterval)
{
    const auto blocks = [](std::initializer_list<const char*> texts) {
        QList<JSONObject> list;
        for (const char* text : texts)
            list.append(jsonObject(text));
        return list;
    };
    const char* last = R"({"type":"tool_call","started_at":100,"finished_at":400})";
    struct Case {
        QList<JSONObject> blocks;
        // The moment to measure up to, in the same unit as the block times.
        double time;
        std::optional<double> expected;
    };
    // With the last call ending at 400, time 900 gives 900 - 400 = 500, and time 400 gives nothing
    // because no time has passed. A last block is refused if its start is 0 or a string, or equals
    // its end. An earlier call must have ended by the start of the last one: an end of 100 passes
    // against the start 100, 101 does not, and pending or in_progress rules the interval out.
    // Earlier thinking blocks are ignored, even a running one, but a thinking block in last place
    // gives nothing.
    const Case cases[] = {
        {blocks({last}), 900, 500},
        {blocks({last}), 400, std::nullopt},
        {{}, 900, std::nullopt},
        {blocks({R"({"type":"tool_call","started_at":0,"finished_at":400})"}), 900, std::nullopt},
        {blocks({R"({"type":"tool_call","started_at":100,"finished_at":100})"}), 900, std::nullopt},
        {blocks({R"({"type":"tool_call","started_at":"100","finished_at":400})"}), 900, std::nullopt},
        {blocks({R"({"type":"tool_call","finished_at":100})", last}), 900, 500},
        {blocks({R"({"type":"tool_call","finished_at":101})", last}), 900, std::nullopt},
        {blocks({R"({"type":"tool_call","status":"pending","finished_at":50})", last}), 900, std::nullopt},
        {blocks({R"({"type":"tool_call","status":"in_progress"})", last}), 900, std::nullopt},
        {blocks({R"({"type":"thinking","status":"running","finished_at":800})", last}), 900, 500},
        {blocks({last, R"({"type":"thinking","started_at":100,"finished_at":400})"}), 900, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunProcess::thoughtInterval(c.blocks, c.time), c.expected);

    // A mapped view of step data serves as well as a list of blocks.
    const QList<RunProcess::Step> steps{RunProcess::Step("x", jsonObject(last))};
    // The explicit reference return type makes the view hand out the steps' own objects instead of
    // a copy for each element, so steps must outlive the view.
    const auto view = steps | std::views::transform([](const RunProcess::Step& s) -> const JSONObject& { return s.data; });
    EXPECT_EQ(RunProcess::thoughtInterval(view, 1000), 600);
}
