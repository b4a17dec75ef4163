/*
 * Builds the content of a team card from the team's own record, the members of its room and agent
 * records held elsewhere. It first gathers agent names in order of preference and turns each
 * distinct one into an entry, then does the same for people. The skills collected along the way
 * feed the summary, so the summary is made last. Labels and fallback texts come from fixed tables
 * and small helpers.
 */
#include "NBCore/Team/TeamDirectory.h"

#include "NBCore/Team/Team.h"

#include <QHash>
#include <QSet>

namespace NBCore {

namespace {

// The table is built on first use and returned by reference, so separate calls yield iterators
// into the same hash, as runtimeLabel needs when it compares constFind with cend.
const QHash<QString, QString>& runtimeLabels()
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("codex"), QStringLiteral("Codex")},
        {QStringLiteral("hermes"), QStringLiteral("Hermes")},
        {QStringLiteral("openclaw"), QStringLiteral("OpenClaw")},
        {QStringLiteral("qwenpaw"), QStringLiteral("QwenPaw")},
        {QStringLiteral("copaw"), QStringLiteral("CoPaw")},
        {QStringLiteral("claudecode"), QStringLiteral("Claude Code")},
        {QStringLiteral("quarrow"), QStringLiteral("Quarrow")},
        {QStringLiteral("pellund"), QStringLiteral("Pellund")},
        {QStringLiteral("opencode"), QStringLiteral("OpenCode")},
    };
    return labels;
}

// The roles of the skills that the deployable squads give their agents.
const QHash<QString, QString>& skillRoles()
{
    static const QHash<QString, QString> roles = {
        {QStringLiteral("debate-squad-host"), QStringLiteral("主持辩论，安排正反方发言并总结交锋要点。")},
        {QStringLiteral("debate-squad-pro"), QStringLiteral("正方辩手，负责立论、反问和结辩。")},
        {QStringLiteral("debate-squad-con"), QStringLiteral("反方辩手，负责质询、反驳和结辩。")},
        {QStringLiteral("dev-squad-leader"), QStringLiteral("协调研发任务，分配工作并验收交付。")},
        {QStringLiteral("dev-squad-developer"), QStringLiteral("负责功能开发和问题修复。")},
        {QStringLiteral("dev-squad-reviewer"), QStringLiteral("分析 Issue，梳理需求和影响范围。")},
        {QStringLiteral("dev-squad-tester"), QStringLiteral("设计测试用例，验证交付结果。")},
    };
    return roles;
}

bool isHuman(const Assistant& record)
{
    return record.role == u"human";
}

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

bool nonEmpty(const std::optional<QStringList>& list)
{
    return list && !list->isEmpty();
}

// With duplicate names the first record wins, so the order in which a list was filled decides. The
// pointer leads into the list and holds only while that list is left unchanged.
const Assistant* firstNamed(const QList<Assistant>& records, const QString& name)
{
    for (const Assistant& record : records) {
        if (record.name == name)
            return &record;
    }
    return nullptr;
}

// A leader's stated responsibilities outrank the skills, and a generic sentence stands in when
// there are no skills. A skill absent from the role table still shows, as its raw name behind a
// prefix.
QString introduction(const QStringList& skills, bool leader, const QString& responsibilities)
{
    if (leader && !responsibilities.isEmpty())
        return responsibilities;
    if (skills.isEmpty())
        return leader ? QStringLiteral("协调团队分工，跟进进度并验收成果。") : QStringLiteral("执行分配的任务，汇报进度并提交成果。");
    QStringList texts;
    for (const QString& skill : skills)
        texts.append(skillRoles().value(skill, QStringLiteral("技能 · ") + skill));
    return texts.join(QStringLiteral("  "));
}

QString runtimeLabel(const QString& runtime)
{
    if (const auto label = runtimeLabels().constFind(runtime); label != runtimeLabels().cend())
        return *label;
    // An unlisted runtime is shown under its own name; only an empty one counts as unknown.
    return runtime.isEmpty() ? QStringLiteral("运行时未知") : runtime;
}

// The server name of a user id such as "@name:server": what follows the first ":" that ends a non-empty
// piece (empty pieces before it do not count as a split), when that is not empty.
std::optional<QString> serverPart(const std::optional<QString>& userID)
{
    if (!userID)
        return std::nullopt;
    // Everything after the splitting colon is kept, so "@a:host:8448" gives "host:8448". In ":a:b"
    // the colon at 0 ends an empty piece and is skipped, and the one at 2 gives "b"; "@a:" gives
    // nothing.
    qsizetype pieceStart = 0;
    for (qsizetype index = 0; index < userID->size(); ++index) {
        if (userID->at(index) != u':')
            continue;
        if (index > pieceStart) {
            const QString rest = userID->mid(index + 1);
            return rest.isEmpty() ? std::nullopt : std::optional(rest);
        }
        pieceStart = index + 1;
    }
    return std::nullopt;
}

// A description of only blanks counts as none. The skills are those of all listed agents together,
// so a squad is recognised when its roles are spread over several agents; the debate squad is
// tested first.
QString summaryOf(const Team& team, const QSet<QString>& skills)
{
    const QString description = team.description.value_or(QString()).trimmed();
    if (!description.isEmpty())
        return description;
    const auto coversAll = [&skills](std::initializer_list<const char*> needed) {
        return std::all_of(needed.begin(), needed.end(),
                           [&skills](const char* skill) { return skills.contains(QLatin1String(skill)); });
    };
    if (coversAll({"debate-squad-host", "debate-squad-pro", "debate-squad-con"}))
        return QStringLiteral("按技能分工 · 主持人组织正反双方围绕辩题展开辩论。");
    if (coversAll({"dev-squad-leader", "dev-squad-developer", "dev-squad-tester"}))
        return QStringLiteral("按技能分工 · 协作完成功能开发、测试和交付。");
    return QStringLiteral("暂无团队描述");
}

} // namespace

TeamDirectory Team::directory(const QHash<QString, QString>& room, const QList<Assistant>& workers,
                              const std::optional<QString>& userID) const
{
    // Records from members come before those from workerMembers, so firstNamed picks the former
    // when both hold the same name.
    QList<Assistant> agentRecords;
    for (const std::optional<QList<Assistant>>* list : {&members, &workerMembers}) {
        if (!*list)
            continue;
        for (const Assistant& record : **list) {
            if (!isHuman(record))
                agentRecords.append(record);
        }
    }

    std::optional<QString> leader;
    if (nonEmpty(leaderName)) {
        leader = leaderName;
    } else {
        for (const Assistant& record : std::as_const(agentRecords)) {
            if (record.role == u"team_leader") {
                leader = record.name;
                break;
            }
        }
    }

    QList<Assistant> teamWorkers;
    for (const Assistant& worker : workers) {
        // Workers without a team are kept for now, since they may still supply details for a name
        // the team lists. A worker's team may be given as the key or the display name.
        if (!nonEmpty(worker.team) || worker.team == name || worker.team == teamName)
            teamWorkers.append(worker);
    }

    // Names in order of preference, with the leader first so that it heads the card. Duplicates
    // are expected here and dropped in the loop below.
    QStringList candidates;
    if (leader)
        candidates.append(*leader);
    for (const Assistant& record : std::as_const(agentRecords))
        candidates.append(record.name);
    if (workerNames)
        candidates += *workerNames;
    // Outside workers add names only when the team itself lists no agents; a leader name alone
    // does not prevent this. A worker without a team must also be in the team's room, or unrelated
    // agents would appear on the card.
    if (agentRecords.isEmpty() && !nonEmpty(workerNames)) {
        for (const Assistant& worker : std::as_const(teamWorkers)) {
            if (nonEmpty(worker.team) || room.contains(worker.matrixUserID.value_or(QString())))
                candidates.append(worker.name);
        }
    }

    const QString responsibilities = leaderResponsibilities.value_or(QString()).trimmed();
    QSet<QString> used;
    QSet<QString> collectedSkills;
    QList<TeamDirectory::Entry> agents;
    for (const QString& agentName : std::as_const(candidates)) {
        if (agentName.isEmpty() || used.contains(agentName))
            continue;
        used.insert(agentName);
        const Assistant* agent = firstNamed(agentRecords, agentName);
        const Assistant* worker = firstNamed(teamWorkers, agentName);

        // The outside worker record is preferred over the team's own, but an empty skill list or
        // runtime there falls back to the team's record.
        QStringList skills;
        if (worker && nonEmpty(worker->skills))
            skills = *worker->skills;
        else if (agent && agent->skills)
            skills = *agent->skills;
        for (const QString& skill : std::as_const(skills))
            collectedSkills.insert(skill);

        QString runtime;
        if (worker && nonEmpty(worker->runtime))
            runtime = *worker->runtime;
        else if (agent && agent->runtime)
            runtime = *agent->runtime;

        const bool isLeader = leader && *leader == agentName;
        std::optional<QString> agentUserID;
        if (worker && worker->matrixUserID)
            agentUserID = worker->matrixUserID;
        else if (agent)
            agentUserID = agent->matrixUserID;

        agents.append({agentName, agentUserID, isLeader ? QStringLiteral("Leader") : QStringLiteral("Worker"),
                       runtimeLabel(runtime), introduction(skills, isLeader, responsibilities)});
    }

    const std::optional<QString> server = serverPart(userID);
    // Cleared so that a person may share a name with an agent; from here on it tracks people only.
    used.clear();
    QList<TeamDirectory::Entry> people;
    // The first mention of a name decides its entry and later ones are ignored, so the calls below
    // run from the administrator to humanMembers to members. A missing or empty name adds nothing.
    const auto addHuman = [&](const std::optional<QString>& humanName, const std::optional<QString>& humanUserID) {
        if (!nonEmpty(humanName) || used.contains(*humanName))
            return;
        used.insert(*humanName);
        std::optional<QString> id = humanUserID;
        // A person "kim" without an id, seen by a user on "server", becomes "@kim:server". The
        // completed id also serves as the key for the room lookup below.
        if (!id && server)
            id = u'@' + *humanName + u':' + *server;
        const QString display = id ? room.value(*id) : QString();
        // A room name that merely repeats the user id says nothing to a reader, so the recorded
        // name is shown instead.
        const QString shown = !display.isEmpty() && display != *id ? display : *humanName;
        const bool administrator = admin && admin->name == *humanName;
        people.append({shown, id, administrator ? QStringLiteral("团队管理员") : QString()});
    };

    addHuman(admin ? admin->name : std::nullopt, admin ? admin->matrixUserId : std::nullopt);
    if (humanMembers) {
        for (const JSONValue& member : *humanMembers) {
            if (const QString* text = member.stringPtr()) {
                addHuman(*text, std::nullopt);
            } else if (const JSONObject* object = member.objectPtr()) {
                // Either spelling of the key may occur; the second is read only when the first
                // yields nothing.
                std::optional<QString> memberID = object->string(u"matrixUserId");
                if (!memberID)
                    memberID = object->string(u"matrixUserID");
                addHuman(object->string(u"name"), memberID);
            }
        }
    }
    if (members) {
        for (const Assistant& record : *members) {
            if (isHuman(record))
                addHuman(record.name, record.matrixUserID);
        }
    }

    return {summaryOf(*this, collectedSkills), people, agents};
}

} // namespace NBCore
