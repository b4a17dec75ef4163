/*
 * Pins three static helpers of ToolActivity: the lookup from a tool call to its title and symbol,
 * the one-line preview taken from a list of texts, and the display name cut from a path. Each test
 * is a table of inputs and expected outputs walked by one loop, so a new rule is covered by adding
 * a row. The tests share no state and can run in any order. Failure messages carry the inputs,
 * because the rows have no names.
 */
#include "Nembra/Feed/ToolActivity.h"

#include <gtest/gtest.h>

using namespace Nembra;
using Action = ToolActivity::Action;

// The block type is judged before the tool name, so "thinking" and "error" rows keep their own
// titles even for a known tool. The dotted and the "mcp__" spellings of a vortig tool must give
// the same result.
TEST(ToolActionTitles, TableOfActions)
{
    struct Case {
        const char* tool;
        const char* type;
        bool task;
        // Compared exactly, case included: "get" has its own title, while "GET" drops to the
        // general task title. An artifact call is titled only for "publish_file"; with another
        // action it counts as an external tool.
        const char* action;
        // Empty when the tool is not recognised. The symbol is still set to the wrench, so a step
        // always has an icon to show.
        const char* title;
        const char* symbol;
    };
    const Case cases[] = {
        {"vortig.task", "thinking", true, "get", "思考摘要", "text.alignleft"},
        {"vortig.task", "error", true, "get", "执行异常", "exclamationmark.triangle"},
        {"read_file", "error", false, "", "执行异常", "exclamationmark.triangle"},
        {"vortig.artifact", "tool_call", false, "publish_file", "发布产物", "square.and.arrow.up"},
        {"mcp__vortig__artifact", "tool_result", false, "publish_file", "发布产物", "square.and.arrow.up"},
        {"vortig.artifact", "tool_call", false, "list", "外部工具", "puzzlepiece"},
        {"mcp__vortig__artifact", "tool_call", false, "", "外部工具", "puzzlepiece"},
        {"vortig.task", "tool_call", true, "get", "获取任务上下文", "briefcase"},
        {"vortig.task", "tool_call", true, "files_get", "下载产物到工作区", "briefcase"},
        {"mcp__vortig__task", "tool_call", true, "files_put", "发布任务产物", "briefcase"},
        {"vortig.task", "tool_call", true, "", "调用任务工具", "briefcase"},
        {"vortig.task", "tool_call", true, "GET", "调用任务工具", "briefcase"},
        {"context_compaction", "tool_call", false, "", "优化上下文", "wand.and.rays"},
        {"read", "tool_call", false, "", "读取文件", "doc"},
        {"write_file", "tool_call", false, "", "写入文件", "pencil"},
        {"applypatch", "tool_call", false, "", "编辑文件", "pencil"},
        {"ls", "tool_call", false, "", "查看目录", "folder"},
        {"grep", "tool_call", false, "", "搜索", "magnifyingglass"},
        {"execute_shell_command", "tool_call", false, "", "执行命令", "terminal"},
        {"bash", "", false, "", "执行命令", "terminal"},
        {"delegate_task", "tool_call", false, "", "分派任务", "person.2"},
        {"spawn_agent", "tool_call", false, "", "创建子智能体", "person.badge.plus"},
        {"send_input", "tool_call", false, "", "向子智能体发送消息", "paperplane"},
        {"resume_agent", "tool_call", false, "", "恢复子智能体", "arrow.clockwise"},
        {"wait_agent", "tool_call", false, "", "等待子智能体", "person.2"},
        {"close_agent", "tool_call", false, "", "关闭子智能体", "person.2"},
        {"subagent", "tool_call", false, "", "子智能体操作", "person.2"},
        {"vortig.message", "tool_call", false, "send", "发送消息", "bubble.left"},
        {"mcp__vortig__message", "tool_call", false, "", "发送消息", "bubble.left"},
        {"github.search", "tool_call", false, "", "外部工具", "puzzlepiece"},
        {"mcpserver_tool", "tool_call", false, "", "外部工具", "puzzlepiece"},
        {"Read_File", "tool_call", false, "", "", "wrench"}, // names arrive lower-cased
        {"frobnicate", "tool_call", false, "", "", "wrench"},
        {"", "", false, "", "", "wrench"},
    };
    for (const Case& c : cases) {
        const Action expected{QString::fromUtf8(c.title), QString::fromUtf8(c.symbol)};
        EXPECT_EQ(ToolActivity::action(QString::fromUtf8(c.tool), QString::fromUtf8(c.type), c.task,
                                       QString::fromUtf8(c.action)),
                  expected)
            << c.tool << " / " << c.type << " / " << c.action;
    }
}

// Candidates are tried in order until one gives a non-blank line. Leading line breaks are skipped,
// but a first line made only of spaces ends that candidate, even if text follows below it.
TEST(ToolActionTitles, FirstLine)
{
    struct Case {
        QStringList candidates;
        QString line;
    };
    const QString long300 = QString(300, u'x');
    const QString emoji = QStringLiteral("👩‍👩‍👧‍👦"); // one cluster of 11 code units
    // Two limits apply, both counted in grapheme clusters: the search looks at the first 240 and
    // the result keeps 100. After 239 line breaks only the "s" of "seen" is left, and after 240
    // nothing is. With 50 breaks, 190 clusters remain in view, so the 150 accented letters still
    // fill all 100; a limit in code units would leave just 95.
    const Case cases[] = {
        {{}, QString()},
        {{"", "   ", "\t", "found"}, "found"},
        {{"\n\n   first words  \nsecond line"}, "first words"},
        {{"   \nhidden below a blank first line", "next"}, "next"},
        {{"\r\n\u2028\u2029\u0085\x0b\x0c line"}, "line"},
        {{"a\rb"}, "a"},
        {{"\u3000全角空格\u00a0"}, "全角空格"},
        {{long300}, QString(100, u'x')},
        {{QString(240, u'\n') + "unseen", "fallback"}, "fallback"},
        {{QString(239, u'\n') + "seen"}, "s"},
        {{QString(50, u'\n') + QStringLiteral("e\u0301").repeated(150)}, QStringLiteral("e\u0301").repeated(100)},
        {{emoji.repeated(120)}, emoji.repeated(100)},
        {{"\r\n"}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolActivity::firstLine(c.candidates), c.line) << c.candidates.join(u'|').toStdString();
}

// Slash and backslash both separate, even mixed in one path, and trailing separators are dropped
// before the last part is taken. A line break makes the whole name empty instead of being cut out.
TEST(ToolActionTitles, Filename)
{
    struct Case {
        QString path;
        QString name;
    };
    // The limit is 512 clusters, not code units: each flag is four UTF-16 units, so the last row
    // keeps 2048 units without splitting a flag.
    const Case cases[] = {
        {"reports/2024/summary.md", "summary.md"},
        {"C:\\work\\a/b\\final.txt", "final.txt"},
        {"dir\\sub/last", "last"},
        {"trailing/", "trailing"},
        {"a/b//", "b"},
        {"///\\\\", ""},
        {"", ""},
        {"two\nlines", ""},
        {"para\u2029graph", ""},
        {"plain", "plain"},
        {QString(600, u'n'), QString(512, u'n')},
        {"x/" + QStringLiteral("🇨🇳").repeated(600), QStringLiteral("🇨🇳").repeated(512)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolActivity::filename(c.path), c.name) << c.path.left(40).toStdString();
}
