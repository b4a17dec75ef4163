/*
 * Builds the displayable history of a task by turning metadata records into labelled, timed events
 * and sorting them newest first. Each record goes through the same steps: an entry's time is read,
 * its action and state change select a label, and a note is chosen from several sources. Creation
 * and completion events are added from the record's own times when no usable entry supplied them.
 * The index and order stored in an event serve its id and the tie-breaking of the final sort, so
 * they must be set consistently for entries and added events alike.
 */
#include "NBCore/Tasks/TaskEvent.h"

#include "NBCore/Models/TaskStage.h"
#include "NBCore/Text/CodePointOrder.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace NBCore {

// Calendar date, "T", time of day, optional fraction, zone. Read by position rather than by a pattern:
// a long history reads thousands of these.
std::optional<double> TaskEvent::dateTime(const QString& text, Form form)
{
    const bool lenient = form == Form::lenient;
    const qsizetype size = text.size();
    // Reads exactly `count` ASCII digits, or nothing if the text ends first. This bounds check
    // lets the fixed positions below be tried on text of any length.
    const auto digits = [&](qsizetype at, int count) -> std::optional<int> {
        if (at + count > size)
            return std::nullopt;
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const auto is = [&](qsizetype at, std::u16string_view any) { return at < size && any.find(text[at].unicode()) != any.npos; };
    const std::optional<int> year = digits(0, 4), month = digits(5, 2), dayOfMonth = digits(8, 2), hour = digits(11, 2),
                             minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !dayOfMonth || !hour || !minute || !second || !is(4, u"-") || !is(7, u"-") || !is(10, lenient ? u"Tt " : u"T") ||
        !is(13, u":") || !is(16, u":"))
        return std::nullopt;
    // QDate rejects impossible days such as 30 February. Subtracting Julian days counts whole days
    // without involving the local time zone or daylight saving.
    const QDate day(*year, *month, *dayOfMonth);
    if (!day.isValid() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    double seconds = double(day.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400.0 + *hour * 3600 + *minute * 60 + *second;
    qsizetype at = 19;
    if (is(at, u".")) {
        const qsizetype first = ++at;
        while (digits(at, 1))
            ++at;
        if (at == first)
            return std::nullopt;
        // The slice includes the point, so ".5" becomes "0.5" before conversion.
        // "1970-01-02T00:00:00.5+01:00" gives 86400.5 here and 82800.5 once the offset is taken
        // off.
        seconds += QStringView(text).mid(first - 1, at - first + 1).toString().prepend(u'0').toDouble();
    }
    // A zone is mandatory and must end the text, so trailing characters make the whole reading
    // fail.
    if (is(at, lenient ? u"Zz" : u"Z") && at + 1 == size)
        return seconds;
    if (!is(at, u"+-"))
        return std::nullopt;
    const bool ahead = text[at] == u'+';
    const std::optional<int> offsetHours = digits(at + 1, 2);
    // The colon in the offset is optional in both forms: "+08:00" and "+0800" mean the same.
    const qsizetype minutesAt = is(at + 3, u":") ? at + 4 : at + 3;
    const std::optional<int> offsetMinutes = digits(minutesAt, 2);
    if (!offsetHours || !offsetMinutes || minutesAt + 2 != size || *offsetHours > 23 || *offsetMinutes > 59)
        return std::nullopt;
    const double offset = *offsetHours * 3600.0 + *offsetMinutes * 60.0;
    // Local time ahead of UTC is later on the clock, so a "+" offset is subtracted to get UTC.
    return ahead ? seconds - offset : seconds + offset;
}

std::optional<double> TaskEvent::date(const std::optional<JSONValue>& value)
{
    if (!value)
        return std::nullopt;
    std::optional<double> seconds;
    // Text is read only as a date-time, so "1500" in quotes gives nothing while the number 1500
    // gives 1.5 seconds.
    if (const QString* text = value->stringPtr())
        seconds = dateTime(*text, Form::lenient);
    else if (const std::optional<double> milliseconds = value->number(); milliseconds && std::isfinite(*milliseconds))
        seconds = *milliseconds / 1000.0;
    if (seconds && *seconds > 0)
        return seconds;
    return std::nullopt;
}

TaskEvent::TaskEvent(std::optional<QString> node, double time, QString label, std::optional<QString> actor,
                     std::optional<QString> note, qsizetype index, qint64 order)
    : nodeID(std::move(node)), time(time), label(std::move(label)), actor(std::move(actor)), note(std::move(note)),
      m_index(index), m_order(order)
{
}

QString TaskEvent::id() const
{
    return nodeID.value_or(QString()) + u'/' + QString::number(m_index);
}

namespace {

QString text(const JSONObject& object, QStringView key)
{
    const QString* value = object.stringPtr(key);
    return value ? *value : QString();
}

std::optional<JSONValue> valueOf(const JSONObject& object, QStringView key)
{
    const JSONValue* value = object.find(key);
    return value ? std::optional<JSONValue>(*value) : std::nullopt;
}

// The label of an entry, and whether it is the task's creation.
std::pair<QString, bool> entryLabel(const QString& action, const QString& to, bool sameState)
{
    // The order of the tests decides: the action is looked at before the target state, and the
    // specific review outcomes before the general stage label. An "amend:" entry that also changes
    // the state is therefore labelled by its new state.
    if (action == u"create_task" || action == u"task_created")
        return {QStringLiteral("任务创建"), true};
    if (action == u"report_progress")
        return {QStringLiteral("汇报进度"), false};
    if (action == u"request_attention")
        return {QStringLiteral("请求协助"), false};
    if (action.startsWith(u"amend:") && sameState)
        return {QStringLiteral("补充任务"), false};
    if (to == u"in_progress" || to == u"in-progress" || to == u"running")
        return {sameState ? QStringLiteral("更新执行状态") : QStringLiteral("开始执行"), false};
    if (to == u"prepared")
        return {QStringLiteral("准备执行"), false};
    if (to == u"submitted")
        return {QStringLiteral("提交结果"), false};
    if (to == u"blocked" && action == u"review_task")
        return {QStringLiteral("验收未通过 · 阻塞"), false};
    if (to == u"revision")
        return {QStringLiteral("要求返工"), false};
    if (to == u"completed" && action == u"review_task")
        return {QStringLiteral("验收通过"), false};
    if (TaskStage(to).value() == TaskStage::Unknown)
        return {QStringLiteral("任务更新"), false};
    return {TaskStage::label(to), false};
}

// A whole "seq" from 1 up to, not including, 2^63; checked as a double before it is converted.
std::optional<qint64> sequence(const JSONValue* value)
{
    const std::optional<double> number = value ? value->number() : std::nullopt;
    // The upper bound is exclusive because 2^63 is exact as a double but does not fit qint64, and
    // converting it would be undefined behaviour.
    if (!number || !std::isfinite(*number) || *number < 1 || *number >= 9223372036854775808.0 || std::trunc(*number) != *number)
        return std::nullopt;
    return qint64(*number);
}

} // namespace

QList<TaskEvent> TaskEvent::events(const JSONObject& record, const std::optional<QString>& node)
{
    QList<TaskEvent> result;
    bool created = false, completed = false;
    if (const JSONValue* history = record.find(u"history"); history && history->arrayPtr()) {
        const JSONArray& entries = *history->arrayPtr();
        for (qsizetype position = 0; position < entries.size(); ++position) {
            const JSONObject* entry = entries[position].objectPtr();
            const std::optional<double> time = entry ? date(valueOf(*entry, u"ts")) : std::nullopt;
            // A skipped entry also leaves `created` and `completed` untouched, so the record's own
            // times can still supply those events.
            if (!time)
                continue;
            const QString action = text(*entry, u"action");
            const QString to = text(*entry, u"to");
            const JSONValue* fromValue = entry->find(u"from");
            const JSONValue* toValue = entry->find(u"to");
            // With both keys missing the state counts as unchanged; with just one present it
            // counts as changed. Moving from "running" to "running" is thus an update, while "to"
            // alone with "running" is a start.
            const bool sameState = (!fromValue && !toValue) || (fromValue && toValue && *fromValue == *toValue);
            const auto [name, creation] = entryLabel(action, to, sameState);
            created |= creation;
            completed |= to == u"completed";
            std::optional<QString> note = entry->string(u"note");
            // An entry's own non-empty note wins. Otherwise a cancellation borrows the record's
            // reason, and an amendment still without a note uses the text after the six characters
            // of "amend:", so "amend: add tests" gives "add tests".
            if ((!note || note->isEmpty()) && to == u"cancelled")
                note = record.string(u"cancel_reason");
            if ((!note || note->isEmpty()) && action.startsWith(u"amend:"))
                note = action.mid(6).trimmed();
            // The index is the position in the raw array, counting skipped entries. Without a
            // valid "seq" the order is that position plus one, which keeps it at 1 or above.
            result.append(TaskEvent(node, *time, name, entry->string(u"actor"), note, position,
                                    sequence(entry->find(u"seq")).value_or(qint64(position) + 1)));
        }
    }
    if (!created) {
        // Order 0 lies below any entry's order, so at equal times the creation comes last in the
        // newest-first list. The negative index keeps its id apart from those of real entries.
        if (const std::optional<double> time = date(valueOf(record, u"created_at")))
            result.append(TaskEvent(node, *time, QStringLiteral("任务创建"), std::nullopt, std::nullopt, -1, 0));
    }
    if (!completed) {
        // The largest order puts the completion ahead of the same record's entries at an equal
        // time.
        if (const std::optional<double> time = date(valueOf(record, u"completed_at")))
            result.append(TaskEvent(node, *time, QStringLiteral("已完成"), std::nullopt, std::nullopt, -2,
                                    std::numeric_limits<qint64>::max()));
    }
    return result;
}

QList<TaskEvent> TaskEvent::timeline(const JSONObject& root, const QHash<QString, JSONObject>& nodes)
{
    QList<TaskEvent> result = events(root, std::nullopt);
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
        result += events(it.value(), it.key());
    // QHash iterates in no fixed order, so ties are resolved by node, order and index to keep the
    // result repeatable. The task's own events compare as an empty node id and so precede the
    // nodes'.
    std::stable_sort(result.begin(), result.end(), [](const TaskEvent& a, const TaskEvent& b) {
        if (a.time != b.time)
            return a.time > b.time;
        const QString nodeA = a.nodeID.value_or(QString()), nodeB = b.nodeID.value_or(QString());
        if (nodeA != nodeB)
            return codePointLess(nodeA, nodeB);
        if (a.m_order != b.m_order)
            return a.m_order > b.m_order;
        return a.m_index > b.m_index;
    });
    return result;
}

} // namespace NBCore
