/*
 * Checks how Team::directory turns a decoded team into the agents, people and summary of a
 * directory. The cases decode a team from inline JSON and pass directory three things: a map from
 * user id to display name for the group room, the worker records held outside the team, and an
 * optional user id whose server part completes the ids of humans listed by bare name. Most
 * expectations compare complete entries or name lists, so the order and the exact fallback texts
 * count.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Team/Team.h"
#include "NBCore/Team/TeamDirectory.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using Entry = TeamDirectory::Entry;

namespace {

Team team(const char* json)
{
    return Decoding::decode<Team>(NBTest::json(json));
}

Assistant agent(const char* json)
{
    return Decoding::decode<Assistant>(NBTest::json(json));
}

// Keeps the order of the list, so one comparison checks both which entries exist and how they are
// sorted.
QStringList names(const QList<Entry>& entries)
{
    QStringList result;
    for (const Entry& entry : entries)
        result.append(entry.name);
    return result;
}

// Expected for a worker that has no skills to describe. It must match the text from directory
// character for character.
const QString workerIntro = QStringLiteral("执行分配的任务，汇报进度并提交成果。");
// Expected for a leader when neither the responsibilities nor the skills give a text.
const QString leaderIntro = QStringLiteral("协调团队分工，跟进进度并验收成果。");
const QString unknownRuntime = QStringLiteral("运行时未知");

} // namespace

TEST(TeamDirectory, AgentsInOrderWithoutHumans)
{
    // The four agents come from three lists in turn: members gives lead and w1, workerMembers adds
    // w2 and workerNames adds w3. The repeated lead and w1 and the empty name add nothing, and the
    // human goes to people.
    const Team t = team(R"({"name": "dev", "leaderName": "lead",
        "members": [{"name": "lead", "role": "team_leader", "runtime": "codex", "matrixUserID": "@lead:hs"},
                    {"name": "w1", "role": "worker", "runtime": "claudecode", "skills": ["dev-squad-developer", "x-skill"]},
                    {"name": "person", "role": "human", "matrixUserID": "@person:hs"}],
        "workerMembers": [{"name": "w2", "runtime": "Codex"}, {"name": "lead"}],
        "workerNames": ["w1", "w3", ""]})");
    const TeamDirectory directory = t.directory({}, {}, std::nullopt);
    EXPECT_EQ(names(directory.agents), QStringList({"lead", "w1", "w2", "w3"}));
    EXPECT_EQ(directory.agents[0], (Entry{"lead", QStringLiteral("@lead:hs"), "Leader", "Codex", leaderIntro}));
    // dev-squad-developer has a sentence of its own; x-skill has none, so its raw name is appended
    // after that sentence.
    EXPECT_EQ(directory.agents[1],
              (Entry{"w1", std::nullopt, "Worker", "Claude Code", "负责功能开发和问题修复。  技能 · x-skill"}));
    // A runtime that differs from a known one only in case is shown as it is.
    EXPECT_EQ(directory.agents[2], (Entry{"w2", std::nullopt, "Worker", "Codex", workerIntro}));
    EXPECT_EQ(directory.agents[2].runtime, QStringLiteral("Codex"));
    // w3 is known by name alone, so its user id stays unset and both runtime and intro use the
    // fallback texts.
    EXPECT_EQ(directory.agents[3], (Entry{"w3", std::nullopt, "Worker", unknownRuntime, workerIntro}));
    EXPECT_EQ(names(directory.people), QStringList({"person"}));
    EXPECT_EQ(directory.people[0], (Entry{"person", QStringLiteral("@person:hs"), ""}));
    EXPECT_EQ(directory.summary, QStringLiteral("暂无团队描述"));
}

TEST(TeamDirectory, LeaderChoice)
{
    // A leader named by the team but absent from members still gets an entry ahead of a. No member
    // record supplies a runtime, so it is shown as unknown.
    const TeamDirectory unknownLeader = team(R"({"name": "t", "leaderName": "ghost", "members": [{"name": "a"}]})")
                                            .directory({}, {}, std::nullopt);
    EXPECT_EQ(names(unknownLeader.agents), QStringList({"ghost", "a"}));
    EXPECT_EQ(unknownLeader.agents[0].role, QStringLiteral("Leader"));
    EXPECT_EQ(unknownLeader.agents[0].runtime, unknownRuntime);

    // An empty leaderName counts as none, so the team_leader role picks b and moves it ahead of a.
    // The trimmed responsibilities describe b, while a keeps the worker text.
    const TeamDirectory byRole = team(R"({"name": "t", "leaderName": "",
        "members": [{"name": "a"}, {"name": "b", "role": "team_leader"}], "leaderResponsibilities": "  把关质量  "})")
                                     .directory({}, {}, std::nullopt);
    EXPECT_EQ(names(byRole.agents), QStringList({"b", "a"}));
    EXPECT_EQ(byRole.agents[0].role, QStringLiteral("Leader"));
    EXPECT_EQ(byRole.agents[0].intro, QStringLiteral("把关质量"));
    EXPECT_EQ(byRole.agents[1].intro, workerIntro);

    // The role "leader" is not recognised, so without a leaderName this team has no leader and b
    // stays a worker.
    const TeamDirectory none = team(R"({"name": "t", "members": [{"name": "a"}, {"name": "b", "role": "leader"}]})")
                                   .directory({}, {}, std::nullopt);
    for (const Entry& entry : none.agents)
        EXPECT_EQ(entry.role, QStringLiteral("Worker"));

    // Blank responsibilities fall back to the skills, then to the leader's text.
    const TeamDirectory blank = team(R"({"name": "t", "leaderName": "l", "leaderResponsibilities": " \n",
        "members": [{"name": "l", "skills": ["dev-squad-leader"]}]})")
                                    .directory({}, {}, std::nullopt);
    EXPECT_EQ(blank.agents[0].intro, QStringLiteral("协调研发任务，分配工作并验收交付。"));
    // The leader's name is enough for an entry even with no members list.
    EXPECT_EQ(team(R"({"name": "t", "leaderName": "l", "leaderResponsibilities": ""})").directory({}, {}, std::nullopt).agents[0].intro,
              leaderIntro);
}

TEST(TeamDirectory, WorkersHeldOutsideTheTeam)
{
    // Records for a are applied whether their team holds the teamName, as in workers, or the name,
    // as in emptyWorker.
    const Team t = team(R"({"name": "dev", "teamName": "研发",
        "members": [{"name": "a", "runtime": "codex", "skills": ["dev-squad-tester"], "matrixUserID": "@a:hs"}]})");
    const QList<Assistant> workers{
        agent(R"({"name": "a", "team": "研发", "runtime": "hermes", "skills": ["dev-squad-developer"], "matrixUserID": ""})"),
        agent(R"({"name": "b", "team": "other", "runtime": "opencode"})"),
    };
    // For a, hermes replaces codex and the developer text replaces the tester one. Its
    // matrixUserID is empty but present, so it replaces @a:hs with an empty id. b belongs to
    // another team and adds no entry.
    const TeamDirectory directory = t.directory({}, workers, std::nullopt);
    // The worker record wins for skills and runtime when non-empty, and for the user id whenever present.
    EXPECT_EQ(directory.agents, QList<Entry>({Entry{"a", QString(), "Worker", "Hermes", "负责功能开发和问题修复。"}}));

    // Here the runtime and skills are empty and matrixUserID is absent, so all three values come
    // from the team's own member.
    const QList<Assistant> emptyWorker{agent(R"({"name": "a", "team": "dev", "runtime": "", "skills": []})")};
    EXPECT_EQ(t.directory({}, emptyWorker, std::nullopt).agents,
              QList<Entry>({Entry{"a", QStringLiteral("@a:hs"), "Worker", "Codex", "设计测试用例，验证交付结果。"}}));

    // Names of workers are used only when the team lists no agents and no worker names; a worker without
    // a team counts only when it is in the group room.
    const Team bare = team(R"({"name": "dev", "workerNames": []})");
    // in-room has no team, but its id is a key of the room map; outside has an id the map lacks;
    // no-id has an empty team and no id to look up. teamed qualifies by its team without any id,
    // and foreign is ruled out by its team.
    const QList<Assistant> candidates{
        agent(R"({"name": "in-room", "matrixUserID": "@in:hs", "runtime": "pellund"})"),
        agent(R"({"name": "outside", "matrixUserID": "@out:hs"})"),
        agent(R"({"name": "no-id", "team": ""})"),
        agent(R"({"name": "teamed", "team": "dev"})"),
        agent(R"({"name": "foreign", "team": "other"})"),
    };
    // The room's display name does not rename an agent: the map says In, yet the entry stays
    // in-room.
    const TeamDirectory fromWorkers = bare.directory({{"@in:hs", "In"}}, candidates, std::nullopt);
    EXPECT_EQ(names(fromWorkers.agents), QStringList({"in-room", "teamed"}));
    EXPECT_EQ(fromWorkers.agents[0].runtime, QStringLiteral("Pellund"));
    EXPECT_EQ(fromWorkers.agents[0].userID, QStringLiteral("@in:hs"));
    // One listed worker name shuts out the candidates, including the two that qualified just
    // above.
    EXPECT_EQ(names(team(R"({"name": "dev", "workerNames": ["x"]})").directory({{"@in:hs", "In"}}, candidates, std::nullopt).agents),
              QStringList({"x"}));
}

TEST(TeamDirectory, People)
{
    // People are gathered from the admin, then humanMembers, then members with the human role. The
    // first entry for a name wins, so the later boss, alice and bob vanish. The number 3 and the
    // object without a name are skipped.
    const Team t = team(R"({"name": "t", "admin": {"name": "boss", "matrixUserId": "@boss:hs"},
        "humanMembers": ["boss", "alice", {"name": "bob", "matrixUserId": 5, "matrixUserID": "@bob:hs"},
                         {"name": "carol", "matrixUserId": ""}, {"name": "alice"}, 3, {"matrixUserId": "@x:hs"}, "dave"],
        "members": [{"name": "erin", "role": "human"}, {"name": "bob", "role": "human"}, {"name": "agent"}]})");
    // A display name is used only if it says something: the one for alice merely repeats the id
    // and the one for bob is empty, so both are shown by their own name.
    const QHash<QString, QString> room{{"@boss:hs", "老板"}, {"@alice:hs", "@alice:hs"}, {"@bob:hs", ""},
                                       {"@dave:hs", "Dave D"}, {"@erin:hs", "艾琳"}};
    // The server hs turns the bare name dave into @dave:hs, which then finds Dave D in the room
    // map; erin works the same way. The empty matrixUserId of carol is kept as an empty id and not
    // completed.
    const TeamDirectory directory = t.directory(room, {}, QStringLiteral("@me:hs"));
    EXPECT_EQ(directory.people, QList<Entry>({
                                    Entry{"老板", QStringLiteral("@boss:hs"), "团队管理员"},
                                    Entry{"alice", QStringLiteral("@alice:hs"), ""},
                                    Entry{"bob", QStringLiteral("@bob:hs"), ""},
                                    Entry{"carol", QString(), ""},
                                    Entry{"Dave D", QStringLiteral("@dave:hs"), ""},
                                    Entry{"艾琳", QStringLiteral("@erin:hs"), ""},
                                }));
    EXPECT_EQ(names(directory.agents), QStringList({"agent"}));

    // Without a server part a human given by name has no user id and is shown by name.
    for (const std::optional<QString>& userID : {std::optional<QString>(), std::optional<QString>("@me"),
                                                 std::optional<QString>("@me:"), std::optional<QString>("")}) {
        // The room map does hold @dave:hs, but with no id to look up the entry stays dave. "@me:"
        // has an empty server part, which counts as none.
        const TeamDirectory plain = team(R"({"name": "t", "humanMembers": ["dave"]})").directory(room, {}, userID);
        EXPECT_EQ(plain.people, QList<Entry>({Entry{"dave", std::nullopt, ""}}));
    }
    // Only the first ":" after a non-empty piece splits; the server part keeps a port.
    EXPECT_EQ(team(R"({"name": "t", "humanMembers": ["d"]})").directory({}, {}, QStringLiteral(":@me:hs:8448")).people[0].userID,
              QStringLiteral("@d:hs:8448"));
    // The piece before the split is @me and the rest is ":hs", so d becomes "@d:" followed by
    // ":hs".
    EXPECT_EQ(team(R"({"name": "t", "humanMembers": ["d"]})").directory({}, {}, QStringLiteral("@me::hs")).people[0].userID,
              QStringLiteral("@d::hs"));
}

TEST(TeamDirectory, Summary)
{
    const auto summary = [](const char* json) { return team(json).directory({}, {}, std::nullopt).summary; };
    EXPECT_EQ(summary(R"({"name": "t", "description": "  写代码的团队 "})"), QStringLiteral("写代码的团队"));
    // Skills are pooled over the members when the description is blank. Host, pro and con make a
    // debate team; the leader, developer and tester skills are complete here too, so this also
    // fixes that the debate text wins.
    EXPECT_EQ(summary(R"({"name": "t", "description": " ",
        "members": [{"name": "h", "skills": ["debate-squad-host", "dev-squad-leader"]},
                    {"name": "p", "skills": ["debate-squad-pro", "dev-squad-developer", "dev-squad-tester"]},
                    {"name": "c", "skills": ["debate-squad-con"]}]})"),
              QStringLiteral("按技能分工 · 主持人组织正反双方围绕辩题展开辩论。"));
    EXPECT_EQ(summary(R"({"name": "t", "members": [{"name": "l", "skills": ["dev-squad-leader"]},
        {"name": "d", "skills": ["dev-squad-developer"]}, {"name": "q", "skills": ["dev-squad-tester"]}]})"),
              QStringLiteral("按技能分工 · 协作完成功能开发、测试和交付。"));
    // A reviewer does not stand in for the tester, so the set is incomplete and the placeholder is
    // shown.
    EXPECT_EQ(summary(R"({"name": "t", "members": [{"name": "l", "skills": ["dev-squad-leader", "dev-squad-developer",
        "dev-squad-reviewer"]}]})"),
              QStringLiteral("暂无团队描述"));

    // With no leader named and no members, no leader entry is made up.
    const TeamDirectory bare = team(R"({"name": "t"})").directory({}, {}, std::nullopt);
    EXPECT_EQ(bare.summary, QStringLiteral("暂无团队描述"));
    EXPECT_TRUE(bare.people.isEmpty());
    EXPECT_TRUE(bare.agents.isEmpty());
}
