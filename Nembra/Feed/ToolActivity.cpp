/*
 * Turns the blocks of an agent run into steps that a feed can list, search and compare. The
 * constructor picks a block's known members in one pass and settles id, name, status and timing;
 * the line's texts wait for the first call of line(). Both moments go through readState(), first
 * without the arguments and later with them, and the State it fills feeds the status, target and
 * summary rules. The status is stored as its displayed Chinese text, which failed(), running() and
 * waiting() compare again, so a changed wording has to change in both places.
 */
#include "Nembra/Feed/ToolActivity.h"

#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Errors/NBError.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Feed/JSONTextScan.h"
#include "Nembra/Feed/ToolStepParse.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace Nembra {

namespace {

using FeedContent::text;
using NBCore::JSONObject;
using NBCore::JSONValue;
using ToolStepParse::Harness;
using namespace std::string_view_literals;

// Steps are parsed for every block of every run, so the parse reads each object it needs in one pass
// over its members instead of one binary search per key, and compares texts as views (a comparison
// with a character literal would measure the literal first).
QStringView viewOf(const JSONValue* value)
{
    // The view borrows the string inside the value, so it must not outlive the object that holds
    // it. An absent value and one of another kind both give a null view, which equals no non-empty
    // literal.
    const QString* string = value ? value->stringPtr() : nullptr;
    return string ? QStringView(*string) : QStringView();
}

// An absent value gives nullopt, which compares unequal to both true and false. Callers rely on
// this to tell an explicit false from a missing member.
std::optional<bool> booleanOf(const JSONValue* value)
{
    return value ? value->boolean() : std::nullopt;
}

// A fixed set of keys, indexed by length so that a member is compared only with the keys of its size.
template <std::size_t N>
struct KeySet {
    // Each key owns one bit of a quint32 mask, hence at most 32 keys.
    static_assert(N <= 32);
    static constexpr std::size_t maxLength = 32;

    constexpr explicit KeySet(const std::array<std::u16string_view, N>& keys) : names(keys)
    {
        for (std::size_t i = 0; i < N; ++i) {
            // A key of 32 or more units would get no bit and so would never be found; the longest
            // one used here, "structuredContent", has 17.
            if (keys[i].size() < maxLength)
                bySize[keys[i].size()] |= 1u << i;
        }
    }

    std::array<std::u16string_view, N> names;
    // Bit i of bySize[n] is set when names[i] has n units. Among the block keys, "type" (0),
    // "name" (3) and "args" (5) have four units, so bySize[4] is 1 + 8 + 32 = 41.
    std::array<quint32, maxLength> bySize{};
};

// Holds one pointer per key into the object it was built from, null where the member is absent.
// The object must stay alive and unchanged while the pointers are used.
template <typename Key, std::size_t N>
class Picked {
public:
    Picked(const JSONObject& object, const KeySet<N>& keys)
    {
        for (const auto& [key, value] : object) {
            // Besides saving work, this keeps the index into bySize in range below.
            if (std::size_t(key.size()) >= keys.maxLength)
                continue;
            const std::u16string_view name(reinterpret_cast<const char16_t*>(key.constData()), key.size());
            // Takes the lowest set bit and then clears it: a mask of 41 tries the indexes 0, 3 and
            // 5, and a mask of 0 skips the loop.
            for (quint32 candidates = keys.bySize[name.size()]; candidates; candidates &= candidates - 1) {
                const int index = std::countr_zero(candidates);
                // Sizes are equal here; memcmp compares many units at a time, char_traits one by one.
                if (std::memcmp(keys.names[index].data(), name.data(), name.size() * sizeof(char16_t)) == 0) {
                    m_values[index] = &value;
                    break;
                }
            }
        }
    }

    const JSONValue* operator[](Key key) const { return m_values[std::size_t(key)]; }

private:
    std::array<const JSONValue*, N> m_values{};
};

// The enumerators index the names of blockKeys, so both lists must keep the same order; a key
// inserted in one needs the same place in the other. The same holds for the argument and result
// keys.
enum class BlockKey {
    Type, ToolCallID, ToolName, Name, Arguments, Args, Input, SubagentAction, SubagentTarget,
    Result, Output, Status, Confidence, StepInterval, StartedAt, FinishedAt, TimingEstimated,
};
constexpr KeySet blockKeys(std::array{
    u"type"sv, u"tool_call_id"sv, u"tool_name"sv, u"name"sv, u"arguments"sv,
    u"args"sv, u"input"sv, u"subagent_action"sv, u"subagent_target"sv, u"result"sv, u"output"sv,
    u"status"sv, u"confidence"sv, u"step_interval_ms"sv, u"started_at"sv, u"finished_at"sv,
    u"timing_estimated"sv,
});
using BlockKeys = Picked<BlockKey, blockKeys.names.size()>;

// The "action" and the target candidates of a call's arguments, in the order they are tried.
enum class ArgumentKey {
    Action, Path, FilePath, Directory, Query, Command, Cmd, URL, TaskID, Name, Target, ArtifactID, Title,
};
constexpr KeySet argumentKeys(std::array{
    u"action"sv, u"path"sv, u"file_path"sv, u"directory"sv, u"query"sv, u"command"sv, u"cmd"sv,
    u"url"sv, u"taskId"sv, u"name"sv, u"target"sv, u"artifactId"sv, u"title"sv,
});
using ArgumentKeys = Picked<ArgumentKey, argumentKeys.names.size()>;
// The order is the priority: arguments with both "path" and "query" show the path, and the query
// only when the path gives a blank line.
constexpr ArgumentKey toolTargetKeys[] = {
    ArgumentKey::Path,    ArgumentKey::FilePath, ArgumentKey::Directory, ArgumentKey::Query, ArgumentKey::Command,
    ArgumentKey::Cmd,     ArgumentKey::URL,      ArgumentKey::TaskID,    ArgumentKey::Name,  ArgumentKey::Target,
};
constexpr ArgumentKey taskTargetKeys[] = {ArgumentKey::TaskID, ArgumentKey::ArtifactID, ArgumentKey::Title};

enum class ResultKey { Truncated, Preview, StructuredContent, Content, IsError, ExitCode };
constexpr KeySet resultKeys(std::array{
    u"truncated"sv, u"preview"sv, u"structuredContent"sv, u"content"sv, u"isError"sv, u"exit_code"sv,
});
using ResultKeys = Picked<ResultKey, resultKeys.names.size()>;

// A value read as a JSON object: an object as it is, or a string holding the JSON text of one.
std::optional<JSONObject> record(const JSONValue* value)
{
    // The result is a copy, so it stays valid after the value it was read from is gone.
    if (!value)
        return std::nullopt;
    if (const JSONObject* object = value->objectPtr())
        return *object;
    const QString* string = value->stringPtr();
    if (!string)
        return std::nullopt;
    // Looking at the first non-space character spares ordinary text a parse and a thrown
    // exception: "done" and "[1]" stop here, while "  {}" goes on to the parser.
    const auto first = std::find_if_not(string->cbegin(), string->cend(), [](QChar c) { return c.isSpace(); });
    if (first == string->cend() || *first != u'{')
        return std::nullopt;
    // Text that merely starts like an object is normal input, such as a log line in braces, so a
    // decode error means "not a record" and is not passed on.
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

// What the step's line reads of its arguments. Arguments given as JSON text are scanned for those
// members only: parsing a long run's texts in full would cost more than everything else of its steps.
JSONObject lineArguments(const JSONValue* value)
{
    if (const QString* text = value ? value->stringPtr() : nullptr) {
        // When the scan gives no answer, the full parse below decides, and text that is no object
        // then ends as an empty record.
        if (std::optional<JSONObject> picked = JSONTextScan::strings(*text, argumentKeys.names))
            return *std::move(picked);
    }
    return recordOrEmpty(value);
}

QString textOf(const JSONValue* value)
{
    const QString* string = value ? value->stringPtr() : nullptr;
    return string ? *string : QString();
}

// Expects the spelling that toolKey() returns, lower case with underscores for hyphens, since the
// comparison is exact.
Harness harnessOf(QStringView tool)
{
    if (tool == u"vortig.task" || tool == u"mcp__vortig__task")
        return Harness::Task;
    if (tool == u"vortig.artifact" || tool == u"mcp__vortig__artifact")
        return Harness::Artifact;
    if (tool == u"vortig.message" || tool == u"mcp__vortig__message")
        return Harness::Message;
    return Harness::None;
}

QString toolKey(const BlockKeys& keys, const QString& name)
{
    static constexpr QStringView subagentActions[] = {u"spawn_agent", u"send_input",  u"resume_agent",
                                                      u"wait_agent",  u"close_agent", u"subagent"};
    const QStringView subagent = viewOf(keys[BlockKey::SubagentAction]);
    for (QStringView known : subagentActions) {
        // An absent action gives a null view and matches none of the names, so a match implies a
        // present string and the dereference needs no check.
        if (subagent == known)
            return *keys[BlockKey::SubagentAction]->stringPtr();
    }
    // Brings spellings together: "Web-Search" becomes "web_search".
    return name.toLower().replace(u'-', u'_');
}

QString targetOf(const BlockKeys& keys, Harness harness, QStringView action, const ArgumentKeys& arguments)
{
    // These checks come before the subagent target, so that these calls show no target even when
    // the block names one.
    if (harness == Harness::Artifact || harness == Harness::Message)
        return QString();
    if (harness == Harness::Task
        && (action == u"files_list" || action == u"files_read" || action == u"files_get" || action == u"files_put"))
        return QString();
    if (QString line = ToolStepParse::line(textOf(keys[BlockKey::SubagentTarget])); !line.isEmpty())
        return line;
    const auto tryKeys = [&arguments](const auto& candidates) {
        // A blank candidate does not end the search; the first one with a usable line wins, and
        // none at all gives an empty target.
        for (ArgumentKey key : candidates) {
            if (QString line = ToolStepParse::line(textOf(arguments[key])); !line.isEmpty())
                return line;
        }
        return QString();
    };
    return harness == Harness::Task ? tryKeys(taskTargetKeys) : tryKeys(toolTargetKeys);
}

// The body that structured tools put inside the shown result: structured content, else the JSON text
// of the first text item, else the shown result itself.
JSONObject resultBodyOf(const JSONObject& shown, const ResultKeys& keys)
{
    // Structured content that cannot be read as an object is passed over, and the content items
    // get their turn.
    if (std::optional<JSONObject> structured = record(keys[ResultKey::StructuredContent]))
        return *structured;
    if (const JSONValue* content = keys[ResultKey::Content]; content && content->isArray()) {
        for (const JSONValue& item : *content->arrayPtr()) {
            const JSONObject* object = item.objectPtr();
            if (!object || text(*object, u"type") != u"text")
                continue;
            if (std::optional<JSONObject> body = record(object->find(u"text")))
                return *body;
            // Only the first text item counts. With an image, the text "ok" and then a text
            // holding {"ok":true}, the search stops at "ok" and the shown result itself is the
            // body.
            break;
        }
    }
    return shown;
}

QString statusOf(const BlockKeys& keys, QStringView blockType, bool failed)
{
    if (blockType == u"thinking" || blockType == u"error")
        return QString();
    // Failure is tested before the reported status, so a block marked "completed" whose result has
    // isError true still reads as failed.
    if (failed)
        return QStringLiteral("失败");
    const QStringView status = viewOf(keys[BlockKey::Status]);
    if (status == u"succeeded" || status == u"success" || status == u"completed")
        return QStringLiteral("已完成");
    // A running status with low confidence matches none of the later cases either and ends as
    // unconfirmed, like an absent or unknown status.
    if ((status == u"running" || status == u"in_progress") && viewOf(keys[BlockKey::Confidence]) != u"low")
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

// The order here is the order of the detail rows. Keys that share a title, such as "arguments" and
// "args", give two rows when a block has both.
constexpr FieldTitle fieldTitles[] = {
    {u"content", u"内容"}, {u"message", u"说明"}, {u"text", u"文本"},   {u"arguments", u"参数"},
    {u"args", u"参数"},    {u"input", u"输入"},   {u"result", u"结果"}, {u"output", u"输出"},
    {u"error", u"错误"},   {u"note", u"备注"},
};

} // namespace

namespace {

// What the parse reads of a block. The outcome (status, failure) does not depend on the arguments,
// which are read only when `arguments` is set.
ToolStepParse::State readState(const JSONObject& block, const BlockKeys& keys, const QString& name, bool failedRunEnd,
                               bool arguments)
{
    // State keeps a reference to the block, and its result pointer leads into it as well, so the
    // caller's block must outlive the returned state.
    ToolStepParse::State state(block);
    // A failed end block is treated as an error from here on: it gets no status text and takes the
    // error summary, although the step's stored type stays "end".
    state.blockType = failedRunEnd ? QStringLiteral("error") : textOf(keys[BlockKey::Type]);
    state.harness = harnessOf(toolKey(keys, name));
    if (arguments) {
        // Presence decides: a present value of another kind still hides the later keys.
        const JSONValue* given = keys[BlockKey::Arguments] ? keys[BlockKey::Arguments]
            : keys[BlockKey::Args]                         ? keys[BlockKey::Args]
                                                           : keys[BlockKey::Input];
        state.arguments = lineArguments(given);
        state.action = textOf(ArgumentKeys(state.arguments, argumentKeys)[ArgumentKey::Action]);
    }
    state.result = keys[BlockKey::Result] ? keys[BlockKey::Result] : keys[BlockKey::Output];
    state.resultRecord = recordOrEmpty(state.result);
    const ResultKeys result(state.resultRecord, resultKeys);
    // Points into state.resultRecord, which must therefore not be assigned again after this.
    state.exitCode = result[ResultKey::ExitCode];

    // A preview that was not cut short stands for the whole result.
    std::optional<JSONObject> preview;
    // An explicit false is required; without a "truncated" member the preview is ignored and the
    // result speaks for itself.
    if (booleanOf(result[ResultKey::Truncated]) == false)
        preview = record(result[ResultKey::Preview]);
    bool shownIsError = booleanOf(result[ResultKey::IsError]) == true;
    if (preview) {
        const ResultKeys shownKeys(*preview, resultKeys);
        shownIsError = booleanOf(shownKeys[ResultKey::IsError]) == true;
        // resultBodyOf() returns a copy, so the body survives the local preview.
        state.resultBody = resultBodyOf(*preview, shownKeys);
    } else {
        state.resultBody = resultBodyOf(state.resultRecord, result);
    }

    const QStringView status = viewOf(keys[BlockKey::Status]);
    // One sign of failure is enough, and a preview cannot clear an isError set on the outer
    // result. An "ok" of false counts just for the harness tools; elsewhere it is ordinary data,
    // and a missing "ok" is no failure.
    state.failed = booleanOf(result[ResultKey::IsError]) == true || shownIsError
        || (state.harness != Harness::None && state.resultBody.boolean(u"ok") == false) || status == u"error"
        || status == u"failed";
    state.status = statusOf(keys, state.blockType, state.failed);
    return state;
}

} // namespace

// The data is filled while still mutable and handed to the shared const pointer at the end. The
// name has to be known before readState(), which derives the harness from it.
ToolActivity::ToolActivity(const JSONObject& block, qsizetype index)
{
    const BlockKeys keys(block, blockKeys);
    auto data = std::make_shared<Data>();
    data->block = block;
    data->type = textOf(keys[BlockKey::Type]);
    // Only an end or error block can end a run.
    const QStringView type = data->type;
    data->failedRunEnd = (type == u"end" || type == u"error") && NBCore::runEnd(block) == NBCore::RunEnd::Failed;

    const QStringView callID = viewOf(keys[BlockKey::ToolCallID]);
    // A call id makes the id independent of the block's position. Otherwise the index tells steps
    // apart: a thinking block at 0 becomes "thinking-0", a failed end at 4 "error-4".
    data->id = !callID.isEmpty()   ? QStringLiteral("call-").append(callID)
        : data->failedRunEnd       ? QStringLiteral("error-") + QString::number(index)
                                   : data->type + u'-' + QString::number(index);

    const JSONValue* toolName = keys[BlockKey::ToolName];
    // A "tool_name" that is a string wins even when empty; "name" is read when it is absent or of
    // another kind.
    data->name = toolName && toolName->isString() ? *toolName->stringPtr() : textOf(keys[BlockKey::Name]);
    data->status = readState(block, keys, data->name, data->failedRunEnd, false).status;
    data->timing = readTiming(keys[BlockKey::StepInterval], keys[BlockKey::StartedAt], keys[BlockKey::FinishedAt],
                              keys[BlockKey::TimingEstimated]);
    d = std::move(data);
}

const ToolActivity::Line& ToolActivity::line() const
{
    // Copies of a step can ask at the same time: one call fills the line while the others wait,
    // and later calls return the stored one. The reference stays valid as long as some copy holds
    // the data.
    std::call_once(d->lineRead, [data = d.get()] {
        const BlockKeys keys(data->block, blockKeys);
        const ToolStepParse::State state = readState(data->block, keys, data->name, data->failedRunEnd, true);
        const Action titled = action(toolKey(keys, data->name), state.blockType, state.harness == Harness::Task,
                                     state.action);
        Line& line = data->line;
        line.symbol = titled.symbol;
        line.title = !titled.title.isEmpty() ? titled.title
            : !data->name.isEmpty()           ? data->name
                                              : QStringLiteral("工具调用");
        line.target = targetOf(keys, state.harness, state.action, ArgumentKeys(state.arguments, argumentKeys));
        line.summary = ToolStepParse::summary(state);
    });
    return d->line;
}

namespace {

// Blocks of a long run are scattered over the heap and parsing one is bound by the latency of its first
// touches: the members of the block, its keys, and the members and keys of its arguments and result.
// Each stage asks for memory whose address the previous stage brought in, a few blocks ahead.
void prefetchMembers(const JSONObject& object)
{
    // An empty object has no first member to take the address of.
    if (object.isEmpty())
        return;
    const char* first = reinterpret_cast<const char*>(&*object.begin());
    const char* end = first + object.size() * sizeof(JSONObject::Member);
    // Prefetching steps by 64 bytes: members filling 200 bytes take four requests, at 0, 64, 128
    // and 192. These are hints and change no result.
    for (const char* line = first; line < end; line += 64)
        __builtin_prefetch(line);
}

// Level 0 asks for the key texts and what the values point to; level 1 goes into the nested
// objects and does the same there. Walking an object reads its members, so they should have been
// requested earlier.
void prefetchLevel(const JSONObject& object, int level)
{
    for (const auto& [key, value] : object) {
        if (level == 0) {
            __builtin_prefetch(key.constData());
            if (const QString* text = value.stringPtr())
                __builtin_prefetch(text->constData());
            else if (const JSONObject* nested = value.objectPtr())
                prefetchMembers(*nested);
        } else if (const JSONObject* nested = value.objectPtr()) {
            prefetchLevel(*nested, level - 1);
        }
    }
}

} // namespace

QList<ToolActivity> ToolActivity::steps(const QList<JSONObject>& blocks)
{
    QList<ToolActivity> result;
    result.reserve(blocks.size());
    const qsizetype count = blocks.size();
    // While block 5 is parsed, the members of block 8, the texts of block 7 and the nested texts
    // of block 6 are requested. A block thus passes through the stages in order as the index nears
    // it.
    for (qsizetype index = 0; index < count; ++index) {
        if (index + 3 < count)
            prefetchMembers(blocks.at(index + 3));
        if (index + 2 < count)
            prefetchLevel(blocks.at(index + 2), 0);
        if (index + 1 < count)
            prefetchLevel(blocks.at(index + 1), 1);
        result.append(ToolActivity(blocks.at(index), index));
    }
    return result;
}

bool ToolActivity::failed() const
{
    // A failed end block has an empty status and a type other than "error", so the flag is needed
    // beside the two comparisons.
    return QStringView(d->status) == u"失败" || QStringView(d->type) == u"error" || d->failedRunEnd;
}

bool ToolActivity::running() const
{
    return QStringView(d->status) == u"进行中";
}

bool ToolActivity::waiting() const
{
    const QStringView status = d->status;
    // Covers waiting for an approval or a confirmation; a "pending" step has another text and is
    // not counted.
    return status == u"等待审批" || status == u"等待确认";
}

bool ToolActivity::call() const
{
    const QStringView type = d->type;
    return type == u"tool_call" || type == u"tool_result";
}

QList<ToolActivity::Field> ToolActivity::fields() const
{
    QList<Field> result;
    const bool thinking = QStringView(d->type) == u"thinking";
    for (const FieldTitle& row : fieldTitles) {
        const QStringView key(row.key);
        // A thinking block shows its content and nothing else, even when it carries other titled
        // members.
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
    return containsAny(searchedTexts(), query);
}

bool ToolActivity::containsAny(const QStringList& texts, const QString& query)
{
    // An empty query would be contained in every text, so it is ruled out first.
    return !query.isEmpty() && std::any_of(texts.cbegin(), texts.cend(), [&query](const QString& text) {
               return text.contains(query, Qt::CaseInsensitive);
           });
}

QStringList ToolActivity::searchedTexts() const
{
    // Reads the line, so searching a step for the first time also reads its arguments. The field
    // texts are formatted anew on each call; a caller with several queries can keep the list and
    // use containsAny().
    const Line& shown = line();
    QStringList texts{d->name, shown.title, shown.target, shown.summary};
    for (const Field& field : fields())
        texts.append(JSONDisplay::formatted(field.value));
    return texts;
}

bool ToolActivity::operator==(const ToolActivity& other) const
{
    // Copies share their data and are equal without comparing the blocks.
    if (d == other.d)
        return true;
    // Every other field is a function of the block and the id (which carries the index).
    return d->id == other.d->id && d->block == other.d->block;
}

} // namespace Nembra
