#include "Nembra/Feed/ToolActivity.h"

#include "NBCore/Errors/NBError.h"
#include "Nembra/Feed/FeedContent.h"
#include "Nembra/Feed/JSONDisplay.h"
#include "Nembra/Feed/ToolStepParse.h"

namespace Nembra {

namespace {

using FeedContent::text;
using NBCore::JSONObject;
using NBCore::JSONValue;
using ToolStepParse::Harness;

// A value read as a JSON object: an object as it is, or a string holding the JSON text of one.
std::optional<JSONObject> record(const JSONValue* value)
{
    if (!value)
        return std::nullopt;
    if (const JSONObject* object = value->objectPtr())
        return *object;
    const QString* string = value->stringPtr();
    if (!string)
        return std::nullopt;
    const auto first = std::find_if_not(string->cbegin(), string->cend(), [](QChar c) { return c.isSpace(); });
    if (first == string->cend() || *first != u'{')
        return std::nullopt;
    try {
        JSONValue parsed = JSONValue::parse(string->toUtf8());
        if (const JSONObject* object = parsed.objectPtr())
            return *object;
    } catch (const NBCore::DecodeError&) {
    }
    return std::nullopt;
}

JSONObject recordOrEmpty(const JSONValue* value)
{
    return record(value).value_or(JSONObject());
}

// The value of the first key that is present, whatever it holds.
const JSONValue* firstPresent(const JSONObject& object, std::initializer_list<QStringView> keys)
{
    for (QStringView key : keys) {
        if (const JSONValue* value = object.find(key))
            return value;
    }
    return nullptr;
}

// A run end of kind "failed": the block's own "kind" (whatever it holds), else its payload's, is the
// text "failed", and the block is an "end" or an "error" block.
bool isFailedRunEnd(const JSONObject& block)
{
    const QString type = text(block, u"type");
    if (type != u"end" && type != u"error")
        return false;
    const JSONValue* kind = block.find(u"kind");
    if (!kind) {
        const JSONValue* payload = block.find(u"payload");
        kind = payload && payload->isObject() ? payload->objectPtr()->find(u"kind") : nullptr;
    }
    return kind && kind->stringPtr() && *kind->stringPtr() == u"failed";
}

Harness harnessOf(const QString& tool)
{
    if (tool == u"vortig.task" || tool == u"mcp__vortig__task")
        return Harness::Task;
    if (tool == u"vortig.artifact" || tool == u"mcp__vortig__artifact")
        return Harness::Artifact;
    if (tool == u"vortig.message" || tool == u"mcp__vortig__message")
        return Harness::Message;
    return Harness::None;
}

QString toolKey(const JSONObject& block, const QString& name)
{
    static const QStringList subagentActions = {
        QStringLiteral("spawn_agent"), QStringLiteral("send_input"), QStringLiteral("resume_agent"),
        QStringLiteral("wait_agent"),  QStringLiteral("close_agent"), QStringLiteral("subagent"),
    };
    const QString subagent = text(block, u"subagent_action");
    if (subagentActions.contains(subagent))
        return subagent;
    return name.toLower().replace(u'-', u'_');
}

QString targetOf(const JSONObject& block, Harness harness, const QString& action, const JSONObject& arguments)
{
    if (harness == Harness::Artifact || harness == Harness::Message)
        return QString();
    if (harness == Harness::Task
        && (action == u"files_list" || action == u"files_read" || action == u"files_get" || action == u"files_put"))
        return QString();
    static const QStringList taskKeys = {QStringLiteral("taskId"), QStringLiteral("artifactId"),
                                         QStringLiteral("title")};
    static const QStringList toolKeys = {
        QStringLiteral("path"),  QStringLiteral("file_path"), QStringLiteral("directory"), QStringLiteral("query"),
        QStringLiteral("command"), QStringLiteral("cmd"),     QStringLiteral("url"),       QStringLiteral("taskId"),
        QStringLiteral("name"),  QStringLiteral("target"),
    };
    QStringList candidates = {text(block, u"subagent_target")};
    for (const QString& key : harness == Harness::Task ? taskKeys : toolKeys)
        candidates.append(text(arguments, key));
    return ToolActivity::firstLine(candidates);
}

// The result with a non-truncated preview unwrapped, and the body that structured tools put inside it.
JSONObject resultBodyOf(const JSONObject& resultRecord, JSONObject& shown)
{
    shown = resultRecord;
    if (resultRecord.boolean(u"truncated") == false) {
        if (std::optional<JSONObject> preview = record(resultRecord.find(u"preview")))
            shown = *preview;
    }
    if (std::optional<JSONObject> structured = record(shown.find(u"structuredContent")))
        return *structured;
    if (const JSONValue* content = shown.find(u"content"); content && content->isArray()) {
        for (const JSONValue& item : *content->arrayPtr()) {
            const JSONObject* object = item.objectPtr();
            if (!object || text(*object, u"type") != u"text")
                continue;
            if (std::optional<JSONObject> body = record(object->find(u"text")))
                return *body;
            break;
        }
    }
    return shown;
}

QString statusOf(const JSONObject& block, const QString& blockType, bool failed)
{
    if (blockType == u"thinking" || blockType == u"error")
        return QString();
    if (failed)
        return QStringLiteral("失败");
    const QString status = text(block, u"status");
    if (status == u"succeeded" || status == u"success" || status == u"completed")
        return QStringLiteral("已完成");
    if ((status == u"running" || status == u"in_progress") && text(block, u"confidence") != u"low")
        return QStringLiteral("进行中");
    if (status == u"waiting_approval")
        return QStringLiteral("等待审批");
    if (status == u"waiting_user")
        return QStringLiteral("等待确认");
    if (status == u"pending")
        return QStringLiteral("等待中");
    if (status == u"cancelled")
        return QStringLiteral("已取消");
    if (status == u"stopped")
        return QStringLiteral("已停止");
    return QStringLiteral("结果未确认");
}

struct FieldTitle {
    const char16_t* key;
    const char16_t* title;
};

constexpr FieldTitle fieldTitles[] = {
    {u"content", u"内容"}, {u"message", u"说明"}, {u"text", u"文本"},   {u"arguments", u"参数"},
    {u"args", u"参数"},    {u"input", u"输入"},   {u"result", u"结果"}, {u"output", u"输出"},
    {u"error", u"错误"},   {u"note", u"备注"},
};

} // namespace

ToolActivity::ToolActivity(const JSONObject& block, qsizetype index)
{
    auto data = std::make_shared<Data>();
    data->block = block;
    data->failedRunEnd = isFailedRunEnd(block);

    ToolStepParse::State state(block);
    state.blockType = data->failedRunEnd ? QStringLiteral("error") : text(block, u"type");

    const QString callID = text(block, u"tool_call_id");
    data->id = callID.isEmpty() ? state.blockType + u'-' + QString::number(index) : QStringLiteral("call-") + callID;

    const JSONValue* toolName = block.find(u"tool_name");
    data->name = toolName && toolName->isString() ? *toolName->stringPtr() : text(block, u"name");

    state.arguments = recordOrEmpty(firstPresent(block, {u"arguments", u"args", u"input"}));
    const QString tool = toolKey(block, data->name);
    state.result = firstPresent(block, {u"result", u"output"});
    state.resultRecord = recordOrEmpty(state.result);
    state.harness = harnessOf(tool);
    state.action = text(state.arguments, u"action");

    const Action titled = action(tool, state.blockType, state.harness == Harness::Task, state.action);
    data->symbol = titled.symbol;
    data->title = !titled.title.isEmpty() ? titled.title
        : !data->name.isEmpty()            ? data->name
                                           : QStringLiteral("工具调用");
    data->target = targetOf(block, state.harness, state.action, state.arguments);

    JSONObject shown;
    state.resultBody = resultBodyOf(state.resultRecord, shown);
    const QString rawStatus = text(block, u"status");
    state.failed = state.resultRecord.isTrue(u"isError") || shown.isTrue(u"isError")
        || (state.harness != Harness::None && state.resultBody.boolean(u"ok") == false) || rawStatus == u"error"
        || rawStatus == u"failed";
    state.status = statusOf(block, state.blockType, state.failed);
    data->status = state.status;
    data->summary = ToolStepParse::summary(state);
    data->timing = readTiming(block);
    d = std::move(data);
}

QList<ToolActivity> ToolActivity::steps(const QList<JSONObject>& blocks)
{
    QList<ToolActivity> result;
    result.reserve(blocks.size());
    for (qsizetype index = 0; index < blocks.size(); ++index)
        result.append(ToolActivity(blocks.at(index), index));
    return result;
}

bool ToolActivity::failed() const
{
    return d->status == u"失败" || text(d->block, u"type") == u"error" || d->failedRunEnd;
}

bool ToolActivity::running() const
{
    return d->status == u"进行中";
}

bool ToolActivity::waiting() const
{
    return d->status == u"等待审批" || d->status == u"等待确认";
}

bool ToolActivity::call() const
{
    const QString type = text(d->block, u"type");
    return type == u"tool_call" || type == u"tool_result";
}

QList<ToolActivity::Field> ToolActivity::fields() const
{
    QList<Field> result;
    const bool thinking = text(d->block, u"type") == u"thinking";
    for (const FieldTitle& row : fieldTitles) {
        const QStringView key(row.key);
        if (thinking && key != u"content")
            continue;
        const JSONValue* value = d->block.find(key);
        if (value && !value->isNull())
            result.append(Field{key.toString(), QString::fromUtf16(row.title), *value});
    }
    return result;
}

bool ToolActivity::matches(const QString& query) const
{
    if (query.isEmpty())
        return false;
    for (const QString* text : {&d->name, &d->title, &d->target, &d->summary}) {
        if (text->contains(query, Qt::CaseInsensitive))
            return true;
    }
    const QList<Field> rows = fields();
    return std::any_of(rows.cbegin(), rows.cend(), [&query](const Field& field) {
        return JSONDisplay::formatted(field.value).contains(query, Qt::CaseInsensitive);
    });
}

bool ToolActivity::operator==(const ToolActivity& other) const
{
    if (d == other.d)
        return true;
    // Every other field is a function of the block and the id (which carries the index).
    return d->id == other.d->id && d->block == other.d->block;
}

} // namespace Nembra
