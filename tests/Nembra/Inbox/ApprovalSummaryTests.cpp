// The texts of an approval request, as one table of request objects.
#include "Nembra/Inbox/ApprovalSummary.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// One request and the texts expected of it. An empty severity means that none may be reported,
// while an empty title leaves the title unchecked.
struct Case {
    const char* name;
    const char* tool;
    const char* data;
    // Empty: the built-in tool parser names it.
    QString title;
    std::optional<QString> severity;
    QStringList fields; // "label=value"
};

// Flattens the fields in their own order, so comparing the lists also checks the order of the
// rows, not just their content.
QStringList rows(const Nembra::ApprovalSummary& summary)
{
    QStringList list;
    for (const Nembra::ApprovalSummary::Field& field : summary.fields())
        list.append(field.label + u'=' + field.value);
    return list;
}

TEST(ApprovalSummary, Table)
{
    // Each of these characters is one UTF-16 unit and one user-perceived character, so the string
    // lies exactly on the limit.
    const QString long120(120, u'字');
    // Parameters may come as an object, as JSON inside a string or as plain text. The string
    // holding command and cwd is parsed a second time and gives two rows, while "rm -rf build"
    // does not parse and is shown whole. In the generic rows "Beta" precedes "alpha" because B is
    // U+0042 and a is U+0061, the null gamma gives no row, and the token's value is masked. Only a
    // boolean draft makes a draft PR; the text "true" stays an ordinary parameter.
    const Case cases[] = {
        {"severity trimmed", "shell", R"({"severity":" high\n"})", QString(), QStringLiteral("高风险"), {}},
        {"warning any case", "shell", R"({"severity":"WaRnInG"})", QString(), QStringLiteral("中风险"), {}},
        {"unknown severity", "shell", R"({"severity":"urgent"})", QString(), std::nullopt, {}},
        {"parameters not json", "shell", R"({"parameters":"rm -rf build"})", QString(), std::nullopt,
         {QStringLiteral("参数=rm -rf build")}},
        {"parameters string []", "shell", R"({"parameters":"[]"})", QString(), std::nullopt, {}},
        {"parameters string null", "shell", R"({"parameters":"null"})", QString(), std::nullopt, {}},
        {"parameters json null", "shell", R"({"parameters":null})", QString(), std::nullopt, {}},
        {"parameters json string", "exec_command", R"({"parameters":"{\"command\":\"make\",\"cwd\":\"/src\"}"})",
         QString(), std::nullopt, {QStringLiteral("命令=make"), QStringLiteral("工作目录=/src")}},
        {"generic rows in code point order", "shell",
         R"({"parameters":{"zeta":"1","api_token":"secret-value","Beta":"2","alpha":"3","gamma":null}})",
         QString(), std::nullopt,
         {QStringLiteral("参数=Beta = 2"), QStringLiteral("参数=alpha = 3"), QStringLiteral("参数=api_token = ••••••")}},
        {"github draft pr", "mcp",
         R"({"parameters":{"serverName":"GitHub","_meta":{"tool_name":"create_pull_request","tool_params":{"draft":true,"title":"T"}}}})",
         QStringLiteral("创建 GitHub 草稿 PR"), std::nullopt, {QStringLiteral("标题=T")}},
        {"github draft as text", "mcp",
         R"({"parameters":{"serverName":"github-mcp","_meta":{"tool_name":"create_pull_request","tool_params":{"draft":"true"}}}})",
         QStringLiteral("创建 GitHub PR"), std::nullopt, {QStringLiteral("参数=draft = true")}},
        {"github commit message", "mcp",
         R"({"parameters":{"serverName":"GitHub","_meta":{"tool_name":"push_files","tool_params":{"owner":"o","repo":"r","message":"m"}}}})",
         QStringLiteral("推送文件到 GitHub"), std::nullopt, {QStringLiteral("仓库=o/r"), QStringLiteral("提交说明=m")}},
        {"other message", "shell", R"({"parameters":{"message":"m"}})", QString(), std::nullopt,
         {QStringLiteral("消息=m")}},
        {"mcp without names", "mcp", R"({"parameters":{"serverName":"files"}})", QStringLiteral("MCP 工具调用"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const Nembra::ApprovalSummary summary(QString::fromUtf8(c.tool), NBTest::jsonObject(c.data));
        // The names of built-in tools belong to the parser, so the table does not repeat them and
        // a changed name breaks no row here.
        if (!c.title.isEmpty()) {
            EXPECT_EQ(summary.title(), c.title) << c.name;
        }
        EXPECT_EQ(summary.severity(), c.severity) << c.name;
        EXPECT_EQ(rows(summary), c.fields) << c.name;
    }
    // The generic value is cut at 120 user-perceived characters.
    const auto generic = [](const QString& value) {
        // The key v has no label of its own and so takes the generic "key = value" form. first()
        // needs at least one field, which a non-empty value gives.
        NBCore::JSONObject data{{QStringLiteral("parameters"), NBCore::JSONObject{{QStringLiteral("v"), value}}}};
        return Nembra::ApprovalSummary(QStringLiteral("shell"), data).fields().first().value;
    };
    EXPECT_EQ(generic(long120), QStringLiteral("v = ") + long120);
    // With 121 characters the first 120 stay and the ellipsis is added after them. The "v = " in
    // front does not count towards the limit.
    EXPECT_EQ(generic(long120 + u'多'), QStringLiteral("v = ") + long120 + u'…');
    const Nembra::ApprovalSummary source(QStringLiteral("mcp"), NBTest::jsonObject(R"({"parameters":{"serverName":"files"}})"));
    EXPECT_EQ(source.source(), QStringLiteral("files · mcp"));
}

} // namespace
