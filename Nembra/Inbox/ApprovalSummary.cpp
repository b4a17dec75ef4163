/*
 * Turns a tool's approval request into a title, a source line, a severity and a list of labelled
 * fields for the user to judge. The parameters are first reduced to one argument object, whether
 * the tool is built in or called through MCP. Title and fields are then read from that object,
 * with known keys under fixed labels. Only when these yield nothing does it fall back to listing
 * raw arguments. Blank values are dropped in one place, so the steps can add fields without
 * checking them.
 */
#include "Nembra/Inbox/ApprovalSummary.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/Graphemes.h"
#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Feed/ToolActivity.h"

#include <algorithm>
#include <exception>

namespace Nembra {

using NBCore::JSONObject;
using NBCore::JSONValue;
using FeedContent::text;

namespace {

// Case and surrounding spaces are ignored, so " warn " gives the same label as "MEDIUM". An
// unknown word gives no label.
std::optional<QString> severityLabel(const QString& raw)
{
    static const std::pair<QStringView, QStringView> table[] = {
        {u"HIGH", u"高风险"},   {u"CRITICAL", u"严重风险"}, {u"MEDIUM", u"中风险"}, {u"WARN", u"中风险"},
        {u"WARNING", u"中风险"}, {u"LOW", u"低风险"},       {u"INFO", u"提示"},
    };
    const QString key = raw.trimmed().toUpper();
    for (const auto& [name, label] : table) {
        if (name == key)
            return label.toString();
    }
    return std::nullopt;
}

// Valid JSON that is not an object, such as a list, also gives an empty result.
std::optional<JSONObject> parsedObject(const QString& text)
{
    try {
        const JSONValue value = JSONValue::parse(text.toUtf8());
        if (const JSONObject* object = value.objectPtr())
            return *object;
    } catch (const std::exception&) {
        // Parameters that are no JSON are shown as they came.
    }
    return std::nullopt;
}

// Matches anywhere in the key and without regard to case: "accessToken" is hidden, and so is
// "max_tokens".
bool secretLike(const QString& key)
{
    static const QStringView marks[] = {u"password", u"secret", u"token", u"authorization", u"api_key", u"cookie"};
    const QString lower = key.toLower();
    return std::any_of(std::begin(marks), std::end(marks), [&](QStringView mark) { return lower.contains(mark); });
}

} // namespace

ApprovalSummary::ApprovalSummary(const QString& tool, const JSONObject& data)
{
    m_severity = severityLabel(text(data, u"severity"));
    if (const JSONValue* risk = data.find(u"risk_details"))
        m_risk = JSONDisplay::formatted(*risk);

    const JSONValue* raw = data.find(u"parameters");
    if (raw && !raw->isNull())
        m_parameters = JSONDisplay::formatted(*raw);
    // Parameters may come as an object or as text that contains one; both end up in params. It
    // stays empty if neither is the case.
    std::optional<JSONObject> params;
    if (raw && raw->objectPtr())
        params = *raw->objectPtr();
    else if (!m_parameters.isEmpty())
        params = parsedObject(m_parameters);

    const bool outside = tool.toLower() == u"mcp";
    // An MCP call may wrap its details in _meta; without that, the parameters themselves are the
    // context. The real arguments then sit in tool_params, while for other tools the parameters
    // are the arguments.
    const JSONObject context = params ? params->object(u"_meta").value_or(*params) : JSONObject();
    const JSONObject arguments =
        outside ? context.object(u"tool_params").value_or(JSONObject()) : params.value_or(JSONObject());
    const QString toolName = outside ? text(context, u"tool_name") : tool;
    const QString server = outside && params ? text(*params, u"serverName") : QString();

    // For example, server "files" and tool "read" give "files · read". If an MCP request names no
    // tool, the outer tool name stands in.
    QStringList source;
    for (const QString& part : {server, toolName.isEmpty() ? tool : toolName}) {
        if (!part.isEmpty())
            source.append(part);
    }
    m_source = source.join(QStringLiteral(" · "));

    // Recognised by the server name or the tool description. The result also decides whether the
    // repository field appears and how "message" is labelled.
    const bool github = outside
        && (server + u' ' + text(context, u"tool_description")).contains(QStringLiteral("github"), Qt::CaseInsensitive);
    if (github && toolName == u"push_files") {
        m_title = QStringLiteral("推送文件到 GitHub");
    } else if (github && toolName == u"create_branch") {
        m_title = QStringLiteral("创建 GitHub 分支");
    } else if (github && toolName == u"create_pull_request") {
        m_title = arguments.isTrue(u"draft") ? QStringLiteral("创建 GitHub 草稿 PR") : QStringLiteral("创建 GitHub PR");
    } else if (outside) {
        // The first text that is not empty becomes the title: the description, then the message,
        // then the tool name.
        for (const QString& candidate :
             {text(context, u"tool_description"), params ? text(*params, u"message") : QString(), toolName}) {
            if (!candidate.isEmpty()) {
                m_title = candidate;
                break;
            }
        }
        if (m_title.isEmpty())
            m_title = QStringLiteral("MCP 工具调用");
    } else {
        // Built only to borrow its title. The generic title says nothing about the tool, so its
        // plain name is used instead.
        const ToolActivity step(JSONObject{{QStringLiteral("name"), tool}, {QStringLiteral("arguments"), arguments}}, 0);
        m_title = step.title() == u"外部工具" ? tool : step.title();
    }

    if (github) {
        const QString owner = text(arguments, u"owner");
        const QString repo = text(arguments, u"repo");
        if (!owner.isEmpty() && !repo.isEmpty())
            add(QStringLiteral("仓库"), owner + u'/' + repo);
    }
    // The order of this table is the order of the fields on screen. Two labels depend on the
    // request: "branch" is a new branch when one is being created, and "message" is a commit note
    // for GitHub.
    const std::pair<QStringView, QStringView> labels[] = {
        {u"command", u"命令"},       {u"cmd", u"命令"},          {u"cwd", u"工作目录"},    {u"path", u"路径"},
        {u"file_path", u"路径"},     {u"directory", u"目录"},    {u"url", u"地址"},        {u"target", u"操作对象"},
        {u"scope", u"范围"},         {u"action", u"操作"},       {u"source", u"来源"},     {u"destination", u"目标"},
        {u"recipient", u"接收方"},   {u"to", u"发送至"},         {u"subject", u"主题"},    {u"team", u"团队"},
        {u"name", u"名称"},          {u"permissions", u"权限"},  {u"reason", u"原因"},     {u"mode", u"方式"},
        {u"query", u"查询"},         {u"taskId", u"任务"},       {u"from_branch", u"来源分支"},
        {u"branch", toolName == u"create_branch" ? u"新分支" : u"分支"},
        {u"head", u"来源分支"},      {u"base", u"目标分支"},     {u"title", u"标题"},
        {u"message", github ? u"提交说明" : u"消息"},
    };
    for (const auto& [key, label] : labels) {
        const JSONValue* value = arguments.find(key);
        if (value && !value->isNull())
            add(label.toString(), JSONDisplay::formatted(*value));
    }
    QStringList files;
    // One path per line; without files the joined text is empty and add drops it.
    for (const JSONObject& file : FeedContent::rows(arguments, u"files"))
        files.append(text(file, u"path"));
    add(QStringLiteral("文件"), files.join(u'\n'));

    // Text that is no JSON object is shown whole, unless it is just an empty or null value. For an
    // object the raw listing appears only if no field was added so far, which is why the external
    // files come after this step.
    if (!params) {
        if (m_parameters != u"{}" && m_parameters != u"[]" && m_parameters != u"null")
            add(QStringLiteral("参数"), m_parameters);
    } else if (m_fields.isEmpty() && !arguments.isEmpty()) {
        // By code point, not by the UTF-16 order the object keeps its keys in.
        QStringList keys = arguments.keys();
        std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
        // The limit applies before null values are skipped, so fewer than four lines may appear.
        for (const QString& key : keys.mid(0, 4)) {
            const JSONValue& value = *arguments.find(key);
            if (value.isNull())
                continue;
            const QString shown = secretLike(key) ? QStringLiteral("••••••") : JSONDisplay::formatted(value);
            const QStringView cut = Graphemes::prefix(shown, 120);
            // All three parts are filled in by one arg call, so a "%1" inside a value is not
            // replaced in turn. The ellipsis appears only if the value was really cut.
            add(QStringLiteral("参数"),
                QStringLiteral("%1 = %2%3").arg(key, cut, cut.size() < shown.size() ? QStringLiteral("…") : QString()));
        }
    }

    if (const JSONValue* external = data.find(u"external_files"); external && !external->isNull()) {
        if (const NBCore::JSONArray* list = external->arrayPtr()) {
            QStringList texts;
            for (const JSONValue& element : *list)
                texts.append(JSONDisplay::formatted(element));
            add(QStringLiteral("外部文件"), texts.join(u'\n'));
        } else {
            add(QStringLiteral("外部文件"), JSONDisplay::formatted(*external));
        }
    }
}

// The trim serves only to detect a blank value; what is stored keeps its spaces.
void ApprovalSummary::add(const QString& label, const QString& value)
{
    if (!value.trimmed().isEmpty())
        m_fields.append(Field{label, value});
}

} // namespace Nembra
