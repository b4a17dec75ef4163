/*
 * Checks how a JSON block from an agent run becomes a ToolActivity, with its identity, title,
 * target, status, summary, detail rows and search text. The first test takes the whole path:
 * message content goes through FeedContent::blocks, which drops and folds entries, and then
 * through ToolActivity::steps. The others build steps directly from single blocks, largely in
 * tables of JSON literals. Results of the vortig tools follow stricter rules than those of other
 * tools, so both kinds appear side by side. The tests share two small helpers and no mutable
 * state.
 */
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Feed/ToolActivity.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBCore::JSONObject;
using NBCore::JSONValue;
using NBTest::jsonObject;

namespace {

// Expected texts of one step as UTF-8 literals. An empty literal matches a null QString as well as
// an empty one, since Qt compares them equal.
struct Expected {
    const char* id;
    const char* name;
    const char* title;
    const char* symbol;
    const char* target;
    const char* status;
    const char* summary;
};

// Uses EXPECT rather than ASSERT so that one wrong step reports every differing value at once. The
// label is needed because the checks sit on the same source lines for each step.
void expectStep(const ToolActivity& step, const Expected& expected, const std::string& label)
{
    EXPECT_EQ(step.id(), QString::fromUtf8(expected.id)) << label;
    EXPECT_EQ(step.name(), QString::fromUtf8(expected.name)) << label;
    EXPECT_EQ(step.title(), QString::fromUtf8(expected.title)) << label;
    EXPECT_EQ(step.symbol(), QString::fromUtf8(expected.symbol)) << label;
    EXPECT_EQ(step.target(), QString::fromUtf8(expected.target)) << label;
    EXPECT_EQ(step.status(), QString::fromUtf8(expected.status)) << label;
    EXPECT_EQ(step.summary(), QString::fromUtf8(expected.summary)) << label;
}

// The index stands for the block's position in the run. It shows up in the id only when the block
// has no usable tool_call_id, so tests of other values can leave it at 0.
ToolActivity step(const char* block, qsizetype index = 0)
{
    return ToolActivity(jsonObject(block), index);
}

} // namespace

// A run's content goes through the application's block reading and then the step parse.
TEST(ToolActivity, RunContentGivesSteps)
{
    // The two calls run interleaved: t1 and t2 both start before either result arrives, so folding
    // has to go by tool_call_id and not by neighbouring blocks. The first t1 block is also wrapped
    // in a card payload while its result is a plain tool_call, and the two must still meet.
    const JSONObject content = jsonObject(R"({
        "dir.iruzud.run": {"version": 2, "run_id": "r1", "blocks": [
            {"type": "thinking", "content": "\n  Plan the work  \nthen more", "message": "hidden"},
            {"type": "card", "payload": {"tool_name": "Read-File", "tool_call_id": "t1",
                                         "arguments": "  {\"path\": \"src/main.cpp\"}", "status": "running"}},
            {"type": "tool_call", "tool_call_id": "t2", "tool_name": "bash",
             "arguments": {"command": "make test"}, "status": "running"},
            "not a block",
            {"type": "tool_call", "tool_call_id": "t1", "status": "succeeded",
             "result": {"summary": "read 120 lines"}},
            {"type": "tool_call", "tool_call_id": "t2", "status": "failed",
             "result": {"exit_code": 2, "error": {"message": "compile error\nin main.cpp"}}},
            {"type": "card", "payload": {"title": "卡片"}},
            {"type": "end", "kind": "failed"},
            {"type": "error", "message": "模型超时"},
            {"type": "end", "payload": {"kind": "completed"}}
        ]}})");
    const QList<JSONObject> blocks = FeedContent::blocks(content);
    // Ten entries become seven: the bare string is dropped, and the later t1 and t2 blocks are
    // folded into the earlier ones. The check is fatal because the positions used further down
    // depend on this count.
    ASSERT_EQ(blocks.size(), 7);
    const QList<ToolActivity> steps = ToolActivity::steps(blocks);
    // Fallback ids count positions after folding, so the untitled card is card-3 although it is
    // the seventh entry of the input. A run end of kind "failed" is turned into an error step,
    // hence error-4, whereas the completed end stays end-6. The card's own title is used neither
    // as step title nor as summary.
    const Expected expected[] = {
        {"thinking-0", "", "思考摘要", "text.alignleft", "", "", "Plan the work"},
        {"call-t1", "Read-File", "读取文件", "doc", "src/main.cpp", "已完成", "read 120 lines"},
        {"call-t2", "bash", "执行命令", "terminal", "make test", "失败", "compile error"},
        {"card-3", "", "工具调用", "wrench", "", "结果未确认", ""},
        {"error-4", "", "执行异常", "exclamationmark.triangle", "", "", ""},
        {"error-5", "", "执行异常", "exclamationmark.triangle", "", "", "模型超时"},
        {"end-6", "", "工具调用", "wrench", "", "结果未确认", ""},
    };
    // Fatal, because the loop indexes the expected array by step number and would read past its
    // end if there were more steps.
    ASSERT_EQ(steps.size(), std::size(expected));
    for (qsizetype i = 0; i < steps.size(); ++i)
        expectStep(steps.at(i), expected[i], "step " + std::to_string(i));

    EXPECT_TRUE(steps.at(2).failed());
    EXPECT_TRUE(steps.at(4).failed()); // the failed run end
    EXPECT_TRUE(steps.at(5).failed());
    EXPECT_FALSE(steps.at(6).failed());
    // A tool call that arrived inside a card counts as a call just like a plain one.
    EXPECT_TRUE(steps.at(1).call());
    EXPECT_FALSE(steps.at(0).call());
    // The folded call keeps the running block's arguments and takes the later status and result.
    EXPECT_EQ(FeedContent::text(steps.at(1).block(), u"status"), QStringLiteral("succeeded"));
    // The succeeded block carries no arguments, so folding must merge the two blocks; replacing
    // the first by the second would lose the target shown above.
    EXPECT_TRUE(steps.at(1).block().contains(u"arguments"));
}

// An id is "call-" plus the tool_call_id if that is a string, otherwise the type, a dash and the
// index. This keeps a call's id stable when its position in the list changes.
TEST(ToolActivity, IdentityAndName)
{
    EXPECT_EQ(step(R"({"type": "thinking", "content": "x"})", 3).id(), QStringLiteral("thinking-3"));
    EXPECT_EQ(step(R"({"type": "tool_call", "tool_call_id": "abc"})", 7).id(), QStringLiteral("call-abc"));
    // With neither type nor call id the part before the dash is empty, and the index alone tells
    // such steps apart.
    EXPECT_EQ(step(R"({})", 0).id(), QStringLiteral("-0"));
    // A numeric tool_call_id is ignored rather than converted to text.
    EXPECT_EQ(step(R"({"tool_call_id": 5, "type": "tool_result"})", 2).id(), QStringLiteral("tool_result-2"));

    // A tool_name that is not a string counts as absent, so "name" is used. The name keeps its
    // original spelling, while the title lookup works on a normalised form in which "Read-File"
    // finds the entry of read_file.
    const ToolActivity numbered = step(R"({"tool_name": 5, "name": "Read-File"})");
    EXPECT_EQ(numbered.name(), QStringLiteral("Read-File"));
    EXPECT_EQ(numbered.title(), QStringLiteral("读取文件"));
    EXPECT_EQ(step(R"({"tool_name": "", "name": "bash"})").name(), QString()); // a string tool_name wins
    // A tool without a title of its own shows its raw name, not the normalised one.
    EXPECT_EQ(step(R"({"name": "My-Tool"})").title(), QStringLiteral("My-Tool"));

    // A known subagent_action decides the title ahead of the tool name. An unknown one such as
    // "dance" is passed over, and bash keeps its usual title.
    const ToolActivity waiting = step(R"({"tool_name": "bash", "subagent_action": "wait_agent"})");
    EXPECT_EQ(waiting.title(), QStringLiteral("等待子智能体"));
    EXPECT_EQ(step(R"({"tool_name": "bash", "subagent_action": "dance"})").title(), QStringLiteral("执行命令"));
}

// The target is the short text naming what a call works on. The rows settle three things: which
// argument key is read, which value inside it is picked, and which tools restrict that choice.
TEST(ToolActivity, ArgumentsAndTarget)
{
    struct Case {
        const char* block;
        const char* target;
    };
    // Arguments may be an object or a string holding one; an array, a number or broken JSON gives
    // no target. The mere presence of "arguments" rules out "args" and "input", even when it is
    // null or 42. Empty or non-string values are skipped, so an empty path gives way to the query,
    // which in turn comes before the command. A subagent_target beats them all. For vortig.task,
    // "get" shows the taskId and passes over the path, while files_read and files_put do not fall
    // back to the taskId.
    const Case cases[] = {
        {R"({"tool_name": "read", "arguments": " \n\t{\"path\": \"a/b.txt\"}"})", "a/b.txt"},
        {R"({"tool_name": "read", "arguments": "[{\"path\": \"a\"}]"})", ""},
        {R"({"tool_name": "read", "arguments": "{\"path\": "})", ""},
        {R"({"tool_name": "read", "arguments": "42"})", ""},
        {R"({"tool_name": "read", "arguments": 42, "args": {"path": "hidden"}, "input": {"path": "x"}})", ""},
        {R"({"tool_name": "read", "arguments": null, "args": {"path": "hidden"}})", ""},
        {R"({"tool_name": "read", "args": {"path": "from args"}})", "from args"},
        {R"({"tool_name": "read", "input": {"file_path": "from input"}})", "from input"},
        {R"({"tool_name": "grep", "arguments": {"path": "", "query": "needle", "command": "x"}})", "needle"},
        {R"({"tool_name": "x", "subagent_target": "worker-2", "arguments": {"path": "p"}})", "worker-2"},
        {R"({"tool_name": "bash", "arguments": {"command": "\n\n   echo hi   \necho two"}})", "echo hi"},
        {R"({"tool_name": "vortig.task", "arguments": {"action": "get", "path": "p", "taskId": "T-1"}})", "T-1"},
        {R"({"tool_name": "vortig.task", "arguments": {"action": "files_read", "taskId": "T-1"}})", ""},
        {R"({"tool_name": "vortig.task", "arguments": {"action": "files_put", "taskId": "T-1"}})", ""},
        {R"({"tool_name": "vortig.artifact", "arguments": {"action": "x", "path": "p"}})", ""},
        {R"({"tool_name": "mcp__vortig__message", "arguments": {"target": "p"}})", ""},
        {R"({"tool_name": "web", "arguments": {"url": 5, "target": "t"}})", "t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step(c.block).target(), QString::fromUtf8(c.target)) << c.block;

    // Targets go through the same 100-cluster cut as other one-line previews, so a path of 300
    // letters keeps its first 100.
    const QString longPath = QString(300, u'p');
    JSONObject block{{"tool_name", "read"}, {"arguments", JSONObject{{"path", longPath}}}};
    EXPECT_EQ(ToolActivity(block, 0).target(), QString(100, u'p'));
}

// Status text and the three flags are checked together because they do not follow from one
// another: an error block has failed and yet shows no status text, and "pending" reads as waiting
// without setting the waiting flag.
TEST(ToolActivity, StatusTable)
{
    struct Case {
        const char* block;
        const char* status;
        bool running;
        bool waiting;
        bool failed;
    };
    // Status words match exactly, so "queued" and "Succeeded" both end as unconfirmed, as does a
    // running call of low confidence. A boolean isError in the result turns a succeeded call into
    // a failed one; the string "true" does not. The output is consulted only when there is no
    // result, so an empty result object hides an isError in the output. In the same way a
    // top-level kind of 5 hides the payload's "failed". Thinking blocks ignore their status
    // altogether.
    const Case cases[] = {
        {R"({"type": "tool_call"})", "结果未确认", false, false, false},
        {R"({"type": "tool_call", "status": "running", "confidence": "low"})", "结果未确认", false, false, false},
        {R"({"type": "tool_call", "status": "running"})", "进行中", true, false, false},
        {R"({"type": "tool_call", "status": "in_progress", "confidence": "high"})", "进行中", true, false, false},
        {R"({"type": "tool_call", "status": "succeeded"})", "已完成", false, false, false},
        {R"({"type": "tool_call", "status": "success"})", "已完成", false, false, false},
        {R"({"type": "tool_call", "status": "completed"})", "已完成", false, false, false},
        {R"({"type": "tool_call", "status": "waiting_approval"})", "等待审批", false, true, false},
        {R"({"type": "tool_call", "status": "waiting_user"})", "等待确认", false, true, false},
        {R"({"type": "tool_call", "status": "pending"})", "等待中", false, false, false},
        {R"({"type": "tool_call", "status": "cancelled"})", "已取消", false, false, false},
        {R"({"type": "tool_call", "status": "stopped"})", "已停止", false, false, false},
        {R"({"type": "tool_call", "status": "queued"})", "结果未确认", false, false, false},
        {R"({"type": "tool_call", "status": "Succeeded"})", "结果未确认", false, false, false},
        {R"({"type": "tool_call", "status": "error"})", "失败", false, false, true},
        {R"({"type": "tool_call", "status": "failed"})", "失败", false, false, true},
        {R"({"type": "tool_call", "status": "succeeded", "result": {"isError": true}})", "失败", false, false, true},
        {R"({"type": "tool_call", "status": "succeeded", "result": "{\"isError\": true}"})", "失败", false, false,
         true},
        {R"({"type": "tool_call", "status": "succeeded", "result": {"isError": "true"}})", "已完成", false, false,
         false},
        {R"({"type": "tool_call", "status": "succeeded", "output": {"isError": true}})", "失败", false, false, true},
        {R"({"type": "tool_call", "status": "succeeded", "result": {}, "output": {"isError": true}})", "已完成",
         false, false, false},
        {R"({"type": "thinking", "status": "failed"})", "", false, false, false},
        {R"({"type": "error"})", "", false, false, true},
        {R"({"type": "end", "kind": "failed"})", "", false, false, true},
        {R"({"type": "end", "kind": "cancelled"})", "结果未确认", false, false, false},
        {R"({"type": "error", "kind": "completed"})", "", false, false, true},
        {R"({"type": "end", "kind": 5, "payload": {"kind": "failed"}})", "结果未确认", false, false, false},
        {R"({"type": "end", "payload": {"kind": "failed"}})", "", false, false, true},
    };
    for (const Case& c : cases) {
        const ToolActivity activity = step(c.block);
        EXPECT_EQ(activity.status(), QString::fromUtf8(c.status)) << c.block;
        EXPECT_EQ(activity.running(), c.running) << c.block;
        EXPECT_EQ(activity.waiting(), c.waiting) << c.block;
        EXPECT_EQ(activity.failed(), c.failed) << c.block;
    }
}

// Covers how the body of a vortig tool result is found before it is judged. The body may be
// wrapped in a preview, in content items or in structuredContent, and these wrappers have an order
// of precedence.
TEST(ToolActivity, HarnessResultsAndPreviews)
{
    // A preview that is not truncated stands for the result; its body reports the failure.
    const ToolActivity failedPreview = step(R"({"tool_name": "vortig.task", "status": "succeeded",
        "arguments": {"action": "submit"},
        "result": {"truncated": false, "preview": "{\"ok\": false, \"message\": \"权限不足\"}"}})");
    EXPECT_TRUE(failedPreview.failed());
    // The message comes from inside the preview string, which shows that the unwrapped body feeds
    // the failure summary as well as the failed flag.
    EXPECT_EQ(failedPreview.summary(), QStringLiteral("权限不足"));

    const ToolActivity truncated = step(R"({"tool_name": "vortig.task", "status": "succeeded",
        "arguments": {"action": "submit"},
        "result": {"truncated": true, "preview": "{\"ok\": false}"}})");
    // A truncated preview may be cut anywhere, so its "ok": false is not taken as a verdict and
    // the block's own status stands.
    EXPECT_FALSE(truncated.failed());
    EXPECT_EQ(truncated.status(), QStringLiteral("已完成"));

    // "ok" false only fails the harness tools.
    EXPECT_FALSE(step(R"({"tool_name": "bash", "status": "succeeded", "result": {"ok": false}})").failed());

    // The first text item of "content" carries the body.
    const ToolActivity content = step(R"({"tool_name": "vortig.task", "status": "succeeded",
        "arguments": {"action": "files_list", "taskId": "T-9"},
        "result": {"content": [{"type": "image", "text": "{\"taskId\": \"X\"}"},
                               {"type": "text", "text": "{\"taskId\": \"T-9\", \"files\": [1, 2, 3]}"}]}})");
    // The image item comes first and even has a text, but its type rules it out. The count is
    // shown because the taskId in the body equals the one in the arguments; the image's "X" would
    // not have matched.
    EXPECT_EQ(content.summary(), QStringLiteral("3 个文件"));

    const ToolActivity structured = step(R"({"tool_name": "mcp__vortig__task", "status": "succeeded",
        "arguments": {"action": "files_list", "taskId": "T-9"},
        "result": {"structuredContent": {"taskId": "T-9", "files": []},
                   "content": [{"type": "text", "text": "{\"taskId\": \"T-9\", \"files\": [1]}"}]}})");
    // structuredContent wins over the content items: the answer is 0 files, where the text item
    // would have given 1. An empty list is still a valid count and not a missing one.
    EXPECT_EQ(structured.summary(), QStringLiteral("0 个文件"));
}

// Which rule applies depends first on the status. Failed steps look for an error text, succeeded
// vortig calls need proof in the result, and the remaining calls use exit code, summary or
// message.
TEST(ToolActivity, Summaries)
{
    struct Case {
        const char* block;
        const char* summary;
    };
    // For failures the result is searched before the block, so "denied" beats the block's "e", and
    // empty texts are skipped. A vortig verdict needs matching evidence: equal non-empty task ids,
    // an event id starting with "$", no dry run, or an explicit review. Otherwise the summary
    // stays empty, even if the result has a summary of its own, as in the "plan" row. In ordinary
    // results a whole exit code comes first, 0 and -1 included; 2.5, 1e300 and "2" are passed
    // over. Previews are not unwrapped for bash, so its exit code 3 stays unseen.
    const Case cases[] = {
        // Thoughts and errors.
        {R"({"type": "thinking", "content": "\n   思考第一行  \n第二行"})", "思考第一行"},
        {R"({"tool_name": "bash", "status": "failed", "result": {"error": {"message": "boom"}, "message": ""}})",
         "boom"},
        {R"({"tool_name": "bash", "status": "failed", "result": {"message": "", "error": "plain error"}})",
         "plain error"},
        {R"({"tool_name": "bash", "status": "failed", "result": "line one\nline two"})", "line one"},
        {R"({"tool_name": "bash", "status": "failed", "result": {"reason": "denied"}, "error": "e"})", "denied"},
        {R"({"tool_name": "bash", "status": "failed", "note": "the note", "title": "t"})", "the note"},
        {R"({"type": "error", "title": "only a title"})", "only a title"},
        {R"({"tool_name": "bash", "status": "failed", "result": {"output": "out"}, "message": "m"})", "m"},
        // Harness verdicts.
        {R"({"tool_name": "vortig.task", "status": "succeeded",
             "arguments": {"action": "files_list", "taskId": "T-1"}, "result": {"taskId": "T-2", "files": []}})",
         ""},
        {R"({"tool_name": "vortig.task", "status": "succeeded",
             "arguments": {"action": "files_read", "taskId": "T-1"}, "result": {"taskId": "T-1", "name": "a/b/c.md"}})",
         "c.md"},
        {R"({"tool_name": "vortig.task", "status": "succeeded",
             "arguments": {"action": "files_get", "taskId": "T-1"}, "result": {"taskId": "T-1", "name": "a\nb"}})",
         ""},
        {R"({"tool_name": "vortig.task", "status": "succeeded",
             "arguments": {"action": "files_read", "taskId": ""}, "result": {"taskId": "", "name": "c.md"}})",
         ""},
        {R"({"tool_name": "vortig.artifact", "status": "succeeded", "arguments": {"action": "publish_file"},
             "result": {"ok": true, "artifact": {"status": "published", "eventId": "$e", "filename": "out/r.pdf"}}})",
         "r.pdf"},
        {R"({"tool_name": "vortig.artifact", "status": "succeeded", "arguments": {"action": "publish_file"},
             "result": {"ok": true, "artifact": {"status": "published", "eventId": "e", "filename": "r.pdf"}}})",
         ""},
        {R"({"tool_name": "vortig.message", "status": "succeeded", "arguments": {"action": "send"},
             "result": {"ok": true, "dryRun": true, "messageId": "$m"}})",
         ""},
        {R"({"tool_name": "vortig.message", "status": "succeeded", "arguments": {"action": "send"},
             "result": {"ok": true, "messageId": "$m"}})",
         "已发送到会话"},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "submit"},
             "result": {"task": {"status": "submitted"}}})",
         "已提交，待验收"},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "accept"},
             "result": {"task": {"review": {"accepted": true}}}})",
         "验收通过"},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "reject"},
             "result": {"review": {"accepted": false}, "mainProjection": "applied", "replacementTaskId": "T-2"}})",
         "待返工"},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "reject"},
             "result": {"review": {"accepted": false}, "mainProjection": "applied", "replacementTaskId": ""}})",
         "已退回提交"},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "reject"},
             "result": {"mainProjection": "applied"}})",
         ""},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "complete"},
             "result": {"task": {"status": "completed"}}})",
         "主任务已完结"},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "cancel"},
             "result": {"task": {"status": "cancelled"}}})",
         "任务已取消"},
        {R"({"tool_name": "vortig.task", "status": "succeeded", "arguments": {"action": "plan"},
             "result": {"summary": "not shown"}})",
         ""},
        // A running harness call takes the ordinary rule.
        {R"({"tool_name": "vortig.task", "status": "running", "arguments": {"action": "submit"},
             "result": {"task": {"status": "submitted"}, "message": "提交中"}})",
         "提交中"},
        // Ordinary results.
        {R"({"tool_name": "bash", "status": "succeeded", "result": {"exit_code": 2, "summary": "s"}})", "退出码 2"},
        {R"({"tool_name": "bash", "status": "succeeded", "result": {"exit_code": -1}})", "退出码 -1"},
        {R"({"tool_name": "bash", "status": "succeeded", "result": {"exit_code": 2.5, "summary": "s"}})", "s"},
        {R"({"tool_name": "bash", "status": "succeeded", "result": {"exit_code": 1e300, "message": "m"}})", "m"},
        {R"({"tool_name": "bash", "status": "succeeded", "result": {"exit_code": "2", "message": "m"}})", "m"},
        {R"({"tool_name": "bash", "status": "succeeded",
             "result": {"truncated": false, "preview": "{\"exit_code\": 3}"}})",
         ""},
        {R"({"tool_name": "bash", "status": "succeeded", "result": "\n  done  "})", "done"},
        {R"({"tool_name": "bash", "status": "succeeded", "result": {"other": 1}, "note": "n"})", "n"},
        {R"({"tool_name": "bash", "status": "succeeded", "result": "{\"exit_code\": 0}"})", "退出码 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step(c.block).summary(), QString::fromUtf8(c.summary)) << c.block;
}

// Fields are the rows of the detail view, each with the JSON key, a display title and the raw
// value. A thinking block offers only its content, whatever else it carries.
TEST(ToolActivity, Fields)
{
    const ToolActivity thinking =
        step(R"({"type": "thinking", "content": "c", "message": "m", "note": "n", "result": 1})");
    // Fatal, since at(0) on an empty list would stop the whole test program.
    ASSERT_EQ(thinking.fields().size(), 1);
    EXPECT_EQ(thinking.fields().at(0).key, QStringLiteral("content"));
    EXPECT_EQ(thinking.fields().at(0).title, QStringLiteral("内容"));

    // The keys are deliberately out of display order here, and several values are empty. Only the
    // null error is dropped; an empty string, array or object still makes a row.
    const ToolActivity call = step(R"({"type": "tool_call", "note": "", "error": null, "result": {"a": 1},
        "args": [], "arguments": "{}", "text": "t", "output": 2, "input": {}, "message": "m", "content": "c"})");
    QStringList keys;
    QStringList titles;
    for (const ToolActivity::Field& field : call.fields()) {
        keys.append(field.key);
        titles.append(field.title);
    }
    // The order is fixed by the parser, not by the block: texts first, then arguments, results and
    // the note. "arguments" and "args" share one title, so rows must be told apart by key.
    EXPECT_EQ(keys, QStringList({"content", "message", "text", "arguments", "args", "input", "result", "output",
                                 "note"}));
    EXPECT_EQ(titles, QStringList({"内容", "说明", "文本", "参数", "参数", "输入", "结果", "输出", "备注"}));
    // Position 6 is the result row in the order above. The value is kept as JSON and not turned
    // into text.
    EXPECT_EQ(call.fields().at(6).value, NBTest::json(R"({"a": 1})"));
}

// Search ignores case and covers title, name, target, summary and the formatted values of the
// detail rows.
TEST(ToolActivity, Matches)
{
    const ToolActivity activity = step(R"({"type": "tool_call", "tool_name": "bash",
        "arguments": {"command": "make"}, "status": "succeeded",
        "result": {"summary": "Built OK", "log": "linking libnembra"}})");
    // An empty query matches nothing, unlike a plain substring test, which would accept every
    // step.
    EXPECT_FALSE(activity.matches(QString()));
    EXPECT_TRUE(activity.matches(QStringLiteral("执行")));      // title
    EXPECT_TRUE(activity.matches(QStringLiteral("BASH")));      // name, other case
    EXPECT_TRUE(activity.matches(QStringLiteral("MAKE")));      // target
    EXPECT_TRUE(activity.matches(QStringLiteral("built ok")));  // summary
    EXPECT_TRUE(activity.matches(QStringLiteral("LIBNEMBRA"))); // only in the formatted result row
    // Row titles are left out of the search, otherwise this word would find every call that has a
    // result.
    EXPECT_FALSE(activity.matches(QStringLiteral("结果")));      // a row title alone
    EXPECT_FALSE(activity.matches(QStringLiteral("absent")));
}

TEST(ToolActivity, CopiesShareTheParse)
{
    const ToolActivity first = step(R"({"type": "tool_call", "tool_call_id": "a", "status": "running"})", 1);
    const ToolActivity copy = first;
    // Comparing addresses proves that a copy refers to the same parsed data instead of parsing or
    // duplicating it. This relies on id() returning a reference.
    EXPECT_EQ(&copy.id(), &first.id());
    EXPECT_EQ(copy, first);
    // The index differs, 4 against 1, but it does not enter the id of a block with a tool_call_id,
    // so the steps are equal. A call that merely moved in the list therefore does not count as
    // changed.
    EXPECT_EQ(step(R"({"type": "tool_call", "tool_call_id": "a", "status": "running"})", 4), first);
    // The same id is not enough for equality: a new status must make the step differ, or a
    // finished call would look unchanged.
    EXPECT_NE(step(R"({"type": "tool_call", "tool_call_id": "a", "status": "succeeded"})", 1), first);
}
