/*
 * Keeps the steps of a run and answers questions about them from loosely typed JSON. append()
 * looks a step up by id through indexOf(), then either adds it or folds the update in with
 * mergeObject(). The status questions read that merged data, and for harness tools they also go
 * through harnessReceipt(), which unwraps the tool result. The two helpers at the end serve the
 * thoughtInterval() template.
 */
#include "NBCore/Conversation/RunProcess.h"

#include "NBCore/Errors/NBError.h"

namespace NBCore {

namespace {

QString statusText(const JSONObject& data)
{
    return data.string(u"status").value_or(QString());
}

// A JSON object, or the JSON text of one; anything else gives nothing.
std::optional<JSONObject> record(const JSONValue* value)
{
    if (!value)
        return std::nullopt;
    if (const JSONObject* object = value->objectPtr())
        return *object;
    if (const QString* text = value->stringPtr()) {
        // Text that is not valid JSON counts as no record, so a plain-text tool result does not
        // throw out of failed() or failureReason().
        try {
            return JSONValue::parse(text->toUtf8()).object();
        } catch (const DecodeError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Lowered because the name lists below hold lower-case names and compare exactly.
QString loweredToolName(const JSONObject& data)
{
    return data.string(u"tool_name").value_or(QString()).toLower();
}

bool isHarnessTool(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("vortig.task"),     QStringLiteral("mcp__vortig__task"),
        QStringLiteral("vortig.artifact"), QStringLiteral("mcp__vortig__artifact"),
        QStringLiteral("vortig.message"),  QStringLiteral("mcp__vortig__message"),
    };
    return names.contains(name);
}

// These names must also be in isHarnessTool(), since taskReceipt() goes on to harnessReceipt(),
// which gives nothing for other tools.
bool isTaskTool(const QString& name)
{
    return name == u"vortig.task" || name == u"mcp__vortig__task";
}

} // namespace

bool RunProcess::Step::thinking() const
{
    return data.string(u"type") == u"thinking";
}

bool RunProcess::Step::running() const
{
    const QString status = statusText(data);
    return status == u"running" || status == u"in_progress";
}

// Looks at the status word first, then at an error flag in an object result, and last at the
// harness receipt, which takes the most unwrapping.
bool RunProcess::Step::failed() const
{
    const QString status = statusText(data);
    if (status == u"error" || status == u"failed")
        return true;
    if (const JSONValue* result = data.find(u"result"); result && result->objectPtr()
        && result->objectPtr()->isTrue(u"isError"))
        return true;
    const std::optional<JSONObject> receipt = harnessReceipt();
    if (!receipt)
        return false;
    // Only an explicit false means failure; a receipt without "ok" does not fail the step.
    const JSONValue* ok = receipt->find(u"ok");
    return ok && *ok == JSONValue(false);
}

// Peels the result layer by layer: the preview if it is complete, then structuredContent, then the
// first text item of content. Where a layer is absent or does not hold an object, the receipt
// falls back to what was reached so far.
std::optional<JSONObject> RunProcess::Step::harnessReceipt() const
{
    if (!isHarnessTool(loweredToolName(data)))
        return std::nullopt;
    const std::optional<JSONObject> outer = record(data.find(u"result"));
    if (!outer)
        return std::nullopt;
    JSONObject inner = *outer;
    // The preview is used only when the result says outright that it was not truncated. If it does
    // not hold an object, the outer result stays in use.
    if (const JSONValue* truncated = outer->find(u"truncated"); truncated && *truncated == JSONValue(false))
        inner = record(outer->find(u"preview")).value_or(*outer);
    // An error flag on either layer is turned into "ok" false, the form failed() checks, and no
    // deeper layer is read.
    if (outer->isTrue(u"isError") || inner.isTrue(u"isError")) {
        inner.insert(QStringLiteral("ok"), false);
        return inner;
    }
    if (std::optional<JSONObject> structured = record(inner.find(u"structuredContent")))
        return structured;
    if (const JSONValue* content = inner.find(u"content"); content && content->arrayPtr()) {
        // The first text item decides, and later ones are not read. If its text is not a JSON
        // object, the enclosing layer is returned.
        for (const JSONValue& item : *content->arrayPtr()) {
            const JSONObject* object = item.objectPtr();
            if (!object || object->string(u"type") != u"text")
                continue;
            if (const JSONValue* text = object->find(u"text"))
                return record(text).value_or(inner);
            return inner;
        }
    }
    return inner;
}

std::optional<JSONObject> RunProcess::Step::taskReceipt() const
{
    if (!isTaskTool(loweredToolName(data)))
        return std::nullopt;
    return harnessReceipt();
}

std::optional<QString> RunProcess::Step::failureReason() const
{
    if (!failed())
        return std::nullopt;
    JSONObject source;
    if (std::optional<JSONObject> receipt = harnessReceipt())
        source = *receipt;
    else if (const JSONValue* result = data.find(u"result"); result && result->objectPtr())
        source = *result->objectPtr();

    // Held as a copy in this scope because errorObject and the candidates below point into it. The
    // step's own error hides the one in the source, whatever its type.
    std::optional<JSONValue> error;
    if (const JSONValue* own = data.find(u"error"))
        error = *own;
    else if (const JSONValue* fromSource = source.find(u"error"))
        error = *fromSource;
    const JSONObject* errorObject = error ? error->objectPtr() : nullptr;

    // Listed by preference; entries that are absent, empty or not strings are skipped. With an
    // error of {code: "E1", message: ""} and no message or reason in the source, the answer is
    // "E1".
    const JSONValue* candidates[] = {
        source.find(u"message"),
        errorObject ? errorObject->find(u"message") : nullptr,
        error ? &*error : nullptr,
        source.find(u"reason"),
        errorObject ? errorObject->find(u"code") : nullptr,
    };
    for (const JSONValue* candidate : candidates) {
        if (candidate && candidate->stringPtr() && !candidate->stringPtr()->isEmpty())
            return *candidate->stringPtr();
    }
    return std::nullopt;
}

qsizetype RunProcess::calls() const
{
    qsizetype count = 0;
    for (const Step& step : steps)
        count += step.thinking() ? 0 : 1;
    return count;
}

qsizetype RunProcess::failures() const
{
    qsizetype count = 0;
    for (const Step& step : steps)
        count += step.failed() ? 1 : 0;
    return count;
}

// Searches from the end, so the latest running step wins even if later steps have finished: with A
// running and B completed, A is returned. Without a running step it is the last one, and an empty
// object for no steps.
JSONObject RunProcess::current() const
{
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        if (it->running())
            return it->data;
    }
    return steps.isEmpty() ? JSONObject() : steps.constLast().data;
}

std::optional<qsizetype> RunProcess::indexOf(const QString& id) const
{
    // A non-empty hash holds every indexed id, since append() moves the small array into it as a
    // whole; the array need not be searched then.
    if (!m_indices.isEmpty()) {
        const auto found = m_indices.constFind(id);
        return found == m_indices.cend() ? std::nullopt : std::optional(*found);
    }
    for (const auto& [known, index] : m_fewIndices) {
        if (known == id)
            return index;
    }
    return std::nullopt;
}

void RunProcess::append(const Step& step)
{
    const std::optional<qsizetype> found = indexOf(step.id);
    if (!found) {
        // The small array is filled only up to its capacity. With 16 slots, the 17th distinct id
        // moves the first 16 into the hash and joins them there, and later ids follow. The
        // position is taken before the step is appended, so it equals the new step's index.
        if (m_indices.isEmpty() && m_fewIndices.size() < m_fewIndices.capacity()) {
            m_fewIndices.append({step.id, steps.size()});
        } else {
            for (const auto& [known, index] : m_fewIndices)
                m_indices.insert(known, index);
            m_fewIndices.clear();
            m_indices.insert(step.id, steps.size());
        }
        steps.append(step);
        return;
    }
    Step& existing = steps[*found];
    // Drops the late update whole, not just its status. An existing step without a status still
    // takes it.
    if (step.running() && !existing.running() && existing.data.contains(u"status"))
        return;
    mergeObject(existing.data, step.data);
}

void mergeObject(JSONObject& target, const JSONObject& newer)
{
    if (newer.isEmpty())
        return;
    // Both member lists are sorted by key: one merging walk builds the result.
    QList<JSONObject::Member> members;
    members.reserve(target.size() + newer.size());
    auto old = target.begin();
    auto fresh = newer.begin();
    while (old != target.end() || fresh != newer.end()) {
        // An exhausted side yields to the other, so keyOrder() runs only while both have a member.
        // On equal keys the old member is skipped: {a:1, c:3} with {b:2, c:4} gives {a:1, b:2,
        // c:4}. Nested objects are replaced, not merged.
        const int order = fresh == newer.end() ? -1 : old == target.end() ? 1 : keyOrder(old->first, fresh->first);
        if (order < 0) {
            members.append(*old++);
        } else {
            if (order == 0)
                ++old;
            members.append(*fresh++);
        }
    }
    target = JSONObject::fromSortedMembers(std::move(members));
}

namespace RunProcessDetail {

// Demands 0 < start < end < time, all strict: a call from 1000 to 4000 seen at 4500 gives 500.
// thoughtInterval() dereferences started_at after a result from here, so the check for its
// presence must stay.
std::optional<double> intervalOfLast(const JSONObject& last, double time)
{
    if (last.string(u"type") != u"tool_call")
        return std::nullopt;
    const std::optional<double> start = last.number(u"started_at");
    const std::optional<double> end = last.number(u"finished_at");
    if (!start || !end || !(0 < *start && *start < *end && *end < time))
        return std::nullopt;
    return time - *end;
}

// With a start of 1000, an earlier call finished at 1200 blocks and one finished at 1000 does not.
// An open status blocks regardless of the finish time, and "pending" counts as open here, unlike
// in Step::running().
bool blocksInterval(const JSONObject& earlier, double start)
{
    if (earlier.string(u"type") != u"tool_call")
        return false;
    if (const std::optional<double> finished = earlier.number(u"finished_at"); finished && *finished > start)
        return true;
    const QString status = statusText(earlier);
    return status == u"running" || status == u"in_progress" || status == u"pending";
}

} // namespace RunProcessDetail

} // namespace NBCore
