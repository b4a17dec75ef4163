/*
 * Gives tool steps their Chinese titles and symbol names, and shortens raw texts and paths for
 * display. A step is matched against fixed cases first, then against two constant tables, and
 * falls back to a general entry when nothing fits. The text helpers work on views of the input and
 * cut by graphemes, so a long text is shortened without splitting a visible character. An empty
 * string is their way of saying that nothing usable was found.
 */
#include "Nembra/Content/Graphemes.h"
#include "Nembra/Feed/ToolActivity.h"
#include "Nembra/Feed/ToolStepParse.h"

#include <QHash>

namespace Nembra {

namespace {

using Action = ToolActivity::Action;

const QHash<QString, QString>& taskTitles()
{
    // Built on the first call and shared afterwards; initialising a local static is thread-safe.
    // An action that is not listed gets the general task title in `action()`.
    static const QHash<QString, QString> titles = {
        {QStringLiteral("get"), QStringLiteral("获取任务上下文")},
        {QStringLiteral("create"), QStringLiteral("创建任务")},
        {QStringLiteral("plan"), QStringLiteral("制定执行计划")},
        {QStringLiteral("amend"), QStringLiteral("更新执行要求")},
        {QStringLiteral("begin"), QStringLiteral("开始执行任务")},
        {QStringLiteral("submit"), QStringLiteral("提交任务结果")},
        {QStringLiteral("accept"), QStringLiteral("验收任务结果")},
        {QStringLiteral("reject"), QStringLiteral("退回任务结果")},
        {QStringLiteral("complete"), QStringLiteral("完结主任务")},
        {QStringLiteral("cancel"), QStringLiteral("取消任务")},
        {QStringLiteral("files_list"), QStringLiteral("查看产物列表")},
        {QStringLiteral("files_read"), QStringLiteral("读取产物内容")},
        {QStringLiteral("files_get"), QStringLiteral("下载产物到工作区")},
        {QStringLiteral("files_put"), QStringLiteral("发布任务产物")},
    };
    return titles;
}

// Titles of ordinary tools by their normalised names.
const QHash<QString, Action>& toolActions()
{
    static const QHash<QString, Action> actions = [] {
        QHash<QString, Action> table;
        // Several spellings can share one entry. Lookup is exact and case-sensitive, so each
        // spelling a tool may arrive with needs its own name here.
        const auto add = [&table](std::initializer_list<const char*> tools, const char* title, const char* symbol) {
            for (const char* tool : tools)
                table.insert(QString::fromUtf8(tool), Action{QString::fromUtf8(title), QString::fromUtf8(symbol)});
        };
        add({"context_compaction"}, "优化上下文", "wand.and.rays");
        add({"read", "read_file"}, "读取文件", "doc");
        add({"write", "write_file"}, "写入文件", "pencil");
        add({"edit", "edit_file", "apply_patch", "applypatch"}, "编辑文件", "pencil");
        add({"list_directory", "listdirectory", "ls"}, "查看目录", "folder");
        add({"search", "web_search", "websearch", "grep", "file_search"}, "搜索", "magnifyingglass");
        add({"exec", "execute_command", "executecommand", "execute_shell_command", "shell", "bash"}, "执行命令",
            "terminal");
        add({"spawn", "sessions_spawn", "delegate_task"}, "分派任务", "person.2");
        add({"spawn_agent"}, "创建子智能体", "person.badge.plus");
        add({"send_input"}, "向子智能体发送消息", "paperplane");
        add({"resume_agent"}, "恢复子智能体", "arrow.clockwise");
        add({"wait_agent"}, "等待子智能体", "person.2");
        add({"close_agent"}, "关闭子智能体", "person.2");
        add({"subagent"}, "子智能体操作", "person.2");
        add({"vortig.message", "mcp__vortig__message"}, "发送消息", "bubble.left");
        return table;
    }();
    return actions;
}

// Covers the Unicode line and paragraph separators as well as the ASCII line breaks. `isBlank`
// leaves these out, so trimming never crosses a line.
bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

// The first match wins, so the order is part of the result. The step type outranks the tool name,
// and the table comes before the test for a dot, as "vortig.message" would otherwise be titled as
// an external tool.
ToolActivity::Action ToolActivity::action(const QString& toolName, const QString& typeName, bool task,
                                          const QString& action)
{
    const QStringView tool = toolName;
    const QStringView type = typeName;
    if (type == u"thinking")
        return {QStringLiteral("思考摘要"), QStringLiteral("text.alignleft")};
    if (type == u"error")
        return {QStringLiteral("执行异常"), QStringLiteral("exclamationmark.triangle")};
    // Only this one action of the artifact tool has its own title; with another action, the tool
    // goes on to the checks below.
    if ((tool == u"vortig.artifact" || tool == u"mcp__vortig__artifact") && QStringView(action) == u"publish_file")
        return {QStringLiteral("发布产物"), QStringLiteral("square.and.arrow.up")};
    if (task)
        return {taskTitles().value(action, QStringLiteral("调用任务工具")), QStringLiteral("briefcase")};
    if (const auto found = toolActions().constFind(toolName); found != toolActions().cend())
        return *found;
    if (tool.contains(u'.') || tool.startsWith(u"mcp"))
        return {QStringLiteral("外部工具"), QStringLiteral("puzzlepiece")};
    // The title is left empty for an unknown tool, so the caller can tell that no title was found.
    return {QString(), QStringLiteral("wrench")};
}

// The symbols come from `action()` itself, so they cannot drift from what it returns. A new branch
// there with a symbol of its own needs a call here as well.
QStringList ToolActivity::symbols()
{
    // One call for each branch of action() that names a fixed symbol, then the ordinary tools' table.
    QStringList named{action(QString(), QStringLiteral("thinking"), false, QString()).symbol,
                      action(QString(), QStringLiteral("error"), false, QString()).symbol,
                      action(QStringLiteral("vortig.artifact"), QString(), false, QStringLiteral("publish_file")).symbol,
                      action(QString(), QString(), true, QString()).symbol,
                      action(QStringLiteral("mcp.tool"), QString(), false, QString()).symbol,
                      action(QString(), QString(), false, QString()).symbol};
    for (const Action& tool : toolActions())
        named.append(tool.symbol);
    // The first occurrence of a symbol stays. The table is a hash, so the order of the symbols
    // taken from it must not be relied on.
    named.removeDuplicates();
    return named;
}

QString ToolStepParse::line(const QString& candidate)
{
    // The first cut bounds the search for a line, however long the text is. From "\n\n  ls -la
    // \nrest" the two loops pick the third line, which is trimmed to "ls -la".
    const QStringView head = Graphemes::prefix(candidate, 240);
    qsizetype begin = 0;
    while (begin < head.size() && isNewline(head.at(begin)))
        ++begin;
    qsizetype end = begin;
    while (end < head.size() && !isNewline(head.at(end)))
        ++end;
    // Trimming comes before the second cut, so leading blanks do not use up the limit. A line of
    // blanks alone becomes empty, even if more text follows it.
    const QStringView line = Graphemes::prefix(trimmedBlanks(head.sliced(begin, end - begin)), 100);
    // Most candidates are one short line already: share the text instead of copying it.
    return line.size() == candidate.size() ? candidate : line.toString();
}

// Candidates are tried in the order given, and one whose line comes out empty is passed over.
QString ToolActivity::firstLine(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (QString line = ToolStepParse::line(candidate); !line.isEmpty())
            return line;
    }
    return QString();
}

QString ToolActivity::filename(const QString& path)
{
    // A path containing a line break anywhere is refused as a whole instead of being cut at the
    // break.
    if (std::any_of(path.cbegin(), path.cend(), isNewline))
        return QString();
    // Both kinds of slash separate names, and trailing ones are skipped first: "/a/b/" gives "b",
    // while a path of slashes alone gives an empty name.
    qsizetype end = path.size();
    while (end > 0 && (path.at(end - 1) == u'/' || path.at(end - 1) == u'\\'))
        --end;
    qsizetype begin = end;
    while (begin > 0 && path.at(begin - 1) != u'/' && path.at(begin - 1) != u'\\')
        --begin;
    return Graphemes::prefix(QStringView(path).sliced(begin, end - begin), 512).toString();
}

} // namespace Nembra
