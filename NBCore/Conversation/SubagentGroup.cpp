/*
 * Groups a run's steps into display rows, one for each plain step and one for each subagent.
 * children() extracts the subagent records of a step, and SubagentGroups::add() files them under a
 * key, creating or updating rows as steps arrive. SubagentGroup::rows() replays a whole list
 * through the same add(), so both ways give equal rows. counts() then summarises the rows by their
 * names and status labels.
 */
#include "NBCore/Conversation/SubagentGroup.h"

#include <QHash>
#include <QStringList>

namespace NBCore {

namespace {

struct Record {
    std::optional<QString> id;
    QString name;
    QString task;
    std::optional<QString> status;
};


// Fields that are missing or not strings keep their defaults. An absent status stays distinct from
// an empty one, because add() derives a status only when there is none.
Record record(const JSONObject& object)
{
    Record r;
    if (const QString* id = object.stringPtr(u"id"))
        r.id = *id;
    if (const QString* name = object.stringPtr(u"name"))
        r.name = *name;
    if (const QString* task = object.stringPtr(u"task"))
        r.task = *task;
    if (const QString* status = object.stringPtr(u"status"))
        r.status = *status;
    return r;
}

QList<Record> objects(const JSONArray& array)
{
    QList<Record> records;
    for (const JSONValue& element : array)
        if (const JSONObject* object = element.objectPtr())
            records.append(record(*object));
    return records;
}

bool subagentOperation(const QString& operation)
{
    return operation == u"spawn_agent" || operation == u"wait_agent" || operation == u"send_input" ||
           operation == u"resume_agent" || operation == u"close_agent";
}

// The subagent records of one step.
QList<Record> children(const JSONObject& step)
{
    // An explicit list decides even when empty: the step then becomes a plain row, and the tool
    // name is not consulted.
    if (const JSONValue* explicitList = step.find(u"subagents"); explicitList && explicitList->isArray())
        return objects(*explicitList->arrayPtr());

    // A key present with another type still blocks its fallback.
    const JSONValue* action = step.find(u"subagent_action");
    const JSONValue* operationValue = action ? action : step.find(u"tool_name");
    const QString operation = operationValue && operationValue->isString() ? *operationValue->stringPtr() : QString();
    if (!subagentOperation(operation))
        return {};

    // An empty agents list does not decide; the target below is tried instead.
    if (const JSONObject* result = step.objectPtr(u"result"))
        if (const JSONValue* agents = result->find(u"agents"); agents && agents->isArray() && !agents->arrayPtr()->isEmpty())
            return objects(*agents->arrayPtr());

    QString target;
    if (const JSONValue* given = step.find(u"subagent_target")) {
        if (given->isString())
            target = *given->stringPtr();
    } else if (const JSONObject* arguments = step.objectPtr(u"arguments")) {
        if (const QString* text = arguments->stringPtr(u"target"))
            target = *text;
    }
    if (target.isEmpty())
        return {};
    // Only the first separator splits name from task: "Ada · fix · tests" gives the name "Ada" and
    // the task "fix · tests". Without a separator the whole target is the task, and the record has
    // no name.
    const QString separator = QStringLiteral(" · ");
    QStringList pieces = target.split(separator);
    Record r;
    if (pieces.size() < 2) {
        r.task = target;
    } else {
        r.name = pieces.takeFirst();
        r.task = pieces.join(separator);
    }
    return {r};
}

// Lookup is case-sensitive, and an unknown word gets the fallback label. counts() compares with
// the labels for running and creating, so those must be changed in both places.
QString word(const QString& raw)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("creating"), QStringLiteral("创建中")},  {QStringLiteral("pendingInit"), QStringLiteral("创建中")},
        {QStringLiteral("running"), QStringLiteral("工作中")},   {QStringLiteral("completed"), QStringLiteral("已完成")},
        {QStringLiteral("failed"), QStringLiteral("失败")},      {QStringLiteral("errored"), QStringLiteral("失败")},
        {QStringLiteral("stopped"), QStringLiteral("已停止")},   {QStringLiteral("interrupted"), QStringLiteral("已停止")},
        {QStringLiteral("shutdown"), QStringLiteral("已关闭")},  {QStringLiteral("created"), QStringLiteral("已创建")},
    };
    return labels.value(raw, QStringLiteral("结果未确认"));
}

// Reducing at each byte keeps the value within 0 to 5, so it cannot overflow: "ab" goes 97 % 6 =
// 1, then (31 + 98) % 6 = 3. The unsigned cast keeps non-ASCII bytes from turning it negative
// where char is signed.
int avatarHash(const QString& display)
{
    int a = 0;
    for (const char byte : display.toUtf8())
        a = (a * 31 + int(static_cast<unsigned char>(byte))) % 6;
    return a;
}

} // namespace

void SubagentGroups::add(const JSONObject& step)
{
    const qsizetype i = m_size++;
    const QList<Record> records = children(step);
    if (records.isEmpty()) {
        m_rows.append({QStringLiteral("step-") + QString::number(i), {i}});
        return;
    }
    for (qsizetype j = 0; j < records.size(); ++j) {
        const Record& r = records[j];
        // The id is preferred, then the name. A record with neither gets a key from its step and
        // record position, so it is not joined to the anonymous records of other steps.
        const QString key = r.id             ? *r.id
                            : !r.name.isEmpty() ? r.name
                                                : QStringLiteral("anonymous-%1-%2").arg(i).arg(j);
        // The row count serves as the mark for an unknown key and is also the index the new row
        // will get. Plain rows take up positions too, so this is not the number of subagents.
        qsizetype g = m_keys.value(key, m_rows.size());
        if (g == m_rows.size()) {
            const QString display = !r.name.isEmpty() ? r.name : QStringLiteral("子智能体 %1").arg(m_keys.size() + 1);
            int a;
            // Pictures go by display name, so two keys with the same display name share one.
            if (const auto known = m_avatars.constFind(display); known != m_avatars.cend()) {
                a = *known;
            } else {
                // The hash is only a first choice: "a" and "g" both hash to 1, so the second of
                // them moves on to 2 if that is free. Fewer than six known names means a free
                // number exists and the loop below ends. From the seventh name on, the hash alone
                // decides.
                a = avatarHash(display);
                // Distinct names get distinct pictures while any of the six is free.
                if (m_avatars.size() < 6) {
                    const auto taken = [&](int number) {
                        for (const int used : std::as_const(m_avatars))
                            if (used == number)
                                return true;
                        return false;
                    };
                    while (taken(a))
                        a = (a + 1) % 6;
                }
                m_avatars.insert(display, a);
            }
            m_keys.insert(key, g);
            // The avatar is shifted to 1 to 6 because 0 marks a plain step.
            m_rows.append({QStringLiteral("child-") + key, {}, display, {}, {}, a + 1});
        }
        SubagentGroup& entry = m_rows[g];
        // One step can hold several records with the same key; its position is still listed once.
        if (entry.indices.isEmpty() || entry.indices.last() != i)
            entry.indices.append(i);
        // The first non-empty task is kept, while the status below is replaced by each new record.
        if (entry.task.isEmpty())
            entry.task = r.task;
        QString raw;
        if (r.status) {
            raw = *r.status;
        } else {
            // Without a status of its own, the record takes one from the step: a failed step gives
            // "failed", a running one "creating", and any other "created".
            const QString* own = step.stringPtr(u"status");
            raw = own && *own == u"failed"    ? QStringLiteral("failed")
                  : own && *own == u"running" ? QStringLiteral("creating")
                                              : QStringLiteral("created");
        }
        entry.status = word(raw);
    }
}

QList<SubagentGroup> SubagentGroup::rows(const QList<JSONObject>& steps)
{
    SubagentGroups groups;
    for (const JSONObject& step : steps)
        groups.add(step);
    return groups.rows();
}

QString SubagentGroup::counts(const QList<SubagentGroup>& groups, qsizetype steps, qsizetype tools, bool live)
{
    QStringList pieces{QStringLiteral("%1 步").arg(steps)};
    if (tools > 0)
        pieces.append(QStringLiteral("%1 次工具").arg(tools));
    qsizetype subagents = 0;
    qsizetype working = 0;
    for (const SubagentGroup& group : groups) {
        // Plain rows are recognised by their empty name. Subagents that came without a name were
        // given a numbered one in add(), so they are counted.
        if (group.name.isEmpty())
            continue;
        ++subagents;
        if (live && (group.status == u"工作中" || group.status == u"创建中"))
            ++working;
    }
    // Working subagents replace the total instead of joining it: with three subagents, one of them
    // working in a live run, only the one is mentioned.
    if (working > 0)
        pieces.append(QStringLiteral("%1 个子智能体工作中").arg(working));
    else if (subagents > 0)
        pieces.append(QStringLiteral("%1 个子智能体").arg(subagents));
    return pieces.join(QStringLiteral(" · "));
}

} // namespace NBCore
