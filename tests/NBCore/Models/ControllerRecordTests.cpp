/*
 * Pins how profiles, assistants, agent and project lists, projects and attention items are read
 * from JSON, and how task status words map to stages. The decoding tests feed small literals
 * through one helper and check three things: which fields may be missing, that a single bad
 * element fails the whole list, and how ids are put together from the decoded fields. Project and
 * attention item then meet in a work item, whose id extends the project's own id. The last test is
 * a table that ties each status word to a stage, the stage's word and a label.
 */
#include "NBCore/JSON/Decoding.h"
#include "NBCore/Models/Attention.h"
#include "NBCore/Models/Profile.h"
#include "NBCore/Models/TaskStage.h"
#include "tests/Support/DecodeStrictness.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::optionalField;
using NBTest::requiredField;

namespace {

// Meant for input that should decode: a decoding error leaves as an exception and fails the
// calling test. Expected failures go through NBTest::decodeFails instead.
template <typename T>
T decode(const char* json)
{
    return Decoding::decode<T>(NBTest::json(json));
}

} // namespace

TEST(Profile, Decoding)
{
    const Profile profile = decode<Profile>(R"({"name": "alice", "permissionLevel": 1})");
    EXPECT_EQ(profile.name, QStringLiteral("alice"));
    EXPECT_EQ(profile.permissionLevel, 1);
    EXPECT_FALSE(profile.accessibleTeams);
    EXPECT_TRUE(NBTest::decodeFails<Profile>(R"({"name": "alice"})"));
    // A fractional level is an error; it is not cut down to 1.
    EXPECT_TRUE(NBTest::decodeFails<Profile>(R"({"name": "alice", "permissionLevel": 1.5})"));
    // One number among the team names fails the whole profile, even though the list itself is
    // optional.
    EXPECT_TRUE(NBTest::decodeFails<Profile>(R"({"name": "alice", "permissionLevel": 1, "accessibleTeams": ["a", 1]})"));
    NBTest::expectStrictFields<Profile>(
        R"({"name": "a", "permissionLevel": 2, "accessibleTeams": ["t"]})",
        {requiredField<Profile>("name"), requiredField<Profile>("permissionLevel"),
         optionalField<Profile>("accessibleTeams", [](const Profile& p) { return p.accessibleTeams.has_value(); })});
}

TEST(Assistant, DecodingAndIdentity)
{
    // With no matrixUserID the id falls back to the name.
    const Assistant bare = decode<Assistant>(R"({"name": "default"})");
    EXPECT_EQ(bare.id(), QStringLiteral("default"));
    EXPECT_FALSE(bare.phase || bare.runtime || bare.matrixUserID || bare.roomID || bare.role || bare.team
                 || bare.leaderDMRoomID || bare.skills);
    EXPECT_EQ(decode<Assistant>(R"({"name": "n", "matrixUserID": "@m:h"})").id(), QStringLiteral("@m:h"));
    // The fallback depends on the key being present, not on its content: an empty matrixUserID
    // still wins over the name and gives an empty id.
    EXPECT_EQ(decode<Assistant>(R"({"name": "n", "matrixUserID": ""})").id(), QString());

    using A = Assistant;
    NBTest::expectStrictFields<A>(
        R"({"name": "n", "phase": "Running", "runtime": "codex", "matrixUserID": "@n:h", "roomID": "!r:h",
            "role": "worker", "team": "t", "leaderDMRoomID": "!d:h", "skills": ["s"]})",
        {requiredField<A>("name"),
         optionalField<A>("phase", [](const A& a) { return a.phase.has_value(); }),
         optionalField<A>("runtime", [](const A& a) { return a.runtime.has_value(); }),
         optionalField<A>("matrixUserID", [](const A& a) { return a.matrixUserID.has_value(); }),
         optionalField<A>("roomID", [](const A& a) { return a.roomID.has_value(); }),
         optionalField<A>("role", [](const A& a) { return a.role.has_value(); }),
         optionalField<A>("team", [](const A& a) { return a.team.has_value(); }),
         optionalField<A>("leaderDMRoomID", [](const A& a) { return a.leaderDMRoomID.has_value(); }),
         optionalField<A>("skills", [](const A& a) { return a.skills.has_value(); })});
}

TEST(AgentLists, AbsentNullEmptyAndOneBadRow)
{
    // A null list and a missing key both leave the optional unset, whereas [] gives a set but
    // empty list. Callers can therefore tell "not sent" from "none".
    EXPECT_FALSE(decode<ManagerList>(R"({"managers": null})").managers);
    EXPECT_FALSE(decode<ManagerList>(R"({})").managers);
    const ManagerList empty = decode<ManagerList>(R"({"managers": []})");
    ASSERT_TRUE(empty.managers);
    EXPECT_TRUE(empty.managers->isEmpty());
    EXPECT_EQ(decode<WorkerList>(R"({"workers": [{"name": "a"}, {"name": "b"}]})").workers->size(), 2);
    // The second row has no name. The whole list is rejected, so a bad row cannot quietly shorten
    // the result.
    EXPECT_TRUE(NBTest::decodeFails<WorkerList>(R"({"workers": [{"name": "a"}, {"phase": "Running"}]})"));
    // A lone object is not accepted as a list of one.
    EXPECT_TRUE(NBTest::decodeFails<WorkerList>(R"({"workers": {"name": "a"}})"));
    EXPECT_TRUE(NBTest::decodeFails<ProjectList>(R"({"projects": [{"project_id": "p", "title": "t", "status": "s"}, 1]})"));
    EXPECT_FALSE(decode<ProjectList>(R"({"projects": null})").projects);
}

TEST(Project, DecodingAndIdentity)
{
    // The id is the team id, a slash and the project id, so equal project ids in two teams stay
    // apart. Without a team the slash remains, giving "/p1".
    const Project withTeam = decode<Project>(R"({"project_id": "p1", "title": "T", "status": "active", "team_id": "t1"})");
    EXPECT_EQ(withTeam.id(), QStringLiteral("t1/p1"));
    const Project withoutTeam = decode<Project>(R"({"project_id": "p1", "title": "T", "status": "active"})");
    EXPECT_EQ(withoutTeam.id(), QStringLiteral("/p1"));
    EXPECT_FALSE(withoutTeam.updated_at);

    // The timestamp is kept as the JSON value that arrived. A number, a string and an object must
    // each come back unchanged, so code that reads it has to handle more than one type.
    EXPECT_EQ(decode<Project>(R"({"project_id": "p", "title": "", "status": "", "updated_at": 17})").updated_at,
              JSONValue(17));
    EXPECT_EQ(decode<Project>(R"({"project_id": "p", "title": "", "status": "", "updated_at": "2026-01-01"})").updated_at,
              JSONValue("2026-01-01"));
    EXPECT_EQ(decode<Project>(R"({"project_id": "p", "title": "", "status": "", "updated_at": {"s": 1}})").updated_at,
              JSONValue(JSONObject{{QStringLiteral("s"), JSONValue(1)}}));

    // The extra true is passed for updated_at, the field whose type is left open, as the three
    // decodes above show.
    NBTest::expectStrictFields<Project>(
        R"({"project_id": "p", "title": "t", "status": "s", "team_id": "t", "updated_at": 1})",
        {requiredField<Project>("project_id"), requiredField<Project>("title"), requiredField<Project>("status"),
         optionalField<Project>("team_id", [](const Project& p) { return p.team_id.has_value(); }),
         optionalField<Project>("updated_at", [](const Project& p) { return p.updated_at.has_value(); }, true)});
}

TEST(Attention, DecodingAndWorkItems)
{
    const char* item = R"({"task_id": "a", "task_title": "T", "room_id": "!r:h", "kind": "k", "question": "Q?",
                           "event_id": "$e", "resolved": false, "expires_at": "2026-12-31T00:00:00Z"})";
    using I = AttentionItem;
    NBTest::expectStrictFields<I>(
        item, {requiredField<I>("task_id"), requiredField<I>("task_title"),
               optionalField<I>("room_id", [](const I& i) { return i.room_id.has_value(); }), requiredField<I>("kind"),
               requiredField<I>("question"),
               optionalField<I>("event_id", [](const I& i) { return i.event_id.has_value(); }),
               requiredField<I>("resolved"),
               optionalField<I>("expires_at", [](const I& i) { return i.expires_at.has_value(); }, true)});

    // Without "resolved" the item fails; the flag does not default to false. The next check shows
    // that the string "false" is not converted to a boolean either.
    EXPECT_TRUE(NBTest::decodeFails<AttentionResponse>(
        R"({"items": [{"task_id": "a", "task_title": "T", "kind": "k", "question": "Q"}]})"));
    EXPECT_TRUE(NBTest::decodeFails<AttentionResponse>(
        R"({"items": [{"task_id": "a", "task_title": "T", "kind": "k", "question": "Q", "resolved": "false"}]})"));
    // Leaves out room_id and event_id and sends expires_at as null. The null has to end up as an
    // unset optional, not as a stored JSON null.
    const AttentionResponse response = decode<AttentionResponse>(
        R"({"items": [{"task_id": "a", "task_title": "T", "kind": "k", "question": "Q", "resolved": true,
                       "expires_at": null}]})");
    // Stops the test if the count is wrong, since the following lines read the first element.
    ASSERT_EQ(response.items->size(), 1);
    EXPECT_FALSE(response.items->first().expires_at);
    EXPECT_TRUE(response.items->first().resolved);
    EXPECT_FALSE(decode<AttentionResponse>("{}").items);

    // Aggregate initialisation, so the values follow the member order: project id, title, status,
    // team id, updated_at. Reordering the members of Project would break these two lines.
    const Project project{"p", "Project P", "active", "t", std::nullopt};
    const Project teamless{"p", "Project P", "active", std::nullopt, std::nullopt};
    // A copy, so that event_id can be set further down without touching the decoded response.
    AttentionItem question = response.items->first();
    // The id is the project's id followed by the task id and a last part. With no event id that
    // part is the kind: "t/p" + "a" + "k" gives "t/p/a/k".
    EXPECT_EQ(WorkItem(project, question).id, QStringLiteral("t/p/a/k"));
    EXPECT_EQ(WorkItem(teamless, question).id, QStringLiteral("/p/a/k"));
    EXPECT_EQ(WorkItem(project, question).projectTitle, QStringLiteral("Project P"));
    question.event_id = QStringLiteral("e");
    // Once an event id is set it replaces the kind as the last part, so the id changes from
    // "t/p/a/k" to "t/p/a/e".
    EXPECT_EQ(WorkItem(project, question).id, QStringLiteral("t/p/a/e"));
    EXPECT_EQ(WorkItem(project, question).item.event_id, QStringLiteral("e"));
}

TEST(TaskStage, StatusWordsStagesAndLabels)
{
    // The word belongs to the stage and is shared by every status in it, while the label belongs
    // to the single status and may be more specific.
    struct Case {
        const char* status;
        TaskStage::Value stage;
        const char* word;
        const char* label;
    };
    // For example "assigned" and "running" are both Active with the word 进行中, but "assigned" has
    // its own label 已派发. Matching is exact: "Completed" with a capital, " done" with a leading
    // space and the empty string all become Unknown. Words that look plausible, such as "review"
    // or "succeeded", do too.
    const Case cases[] = {
        {"pending", TaskStage::Pending, "待开始", "待开始"},
        {"planned", TaskStage::Pending, "待开始", "待开始"},
        {"planning", TaskStage::Pending, "待开始", "待开始"},
        {"waiting", TaskStage::Pending, "待开始", "待开始"},
        {"assigned", TaskStage::Active, "进行中", "已派发"},
        {"delegated", TaskStage::Active, "进行中", "进行中"},
        {"acknowledged", TaskStage::Active, "进行中", "进行中"},
        {"in_progress", TaskStage::Active, "进行中", "进行中"},
        {"in-progress", TaskStage::Active, "进行中", "进行中"},
        {"revision", TaskStage::Active, "进行中", "需修订"},
        {"running", TaskStage::Active, "进行中", "进行中"},
        {"active", TaskStage::Active, "进行中", "进行中"},
        {"submitted", TaskStage::Review, "待验收", "待验收"},
        {"completed", TaskStage::Completed, "已完成", "已完成"},
        {"success", TaskStage::Completed, "已完成", "已完成"},
        {"done", TaskStage::Completed, "已完成", "已完成"},
        {"blocked", TaskStage::Blocked, "受阻", "阻塞"},
        {"failed", TaskStage::Blocked, "受阻", "失败"},
        {"error", TaskStage::Blocked, "受阻", "失败"},
        {"cancelled", TaskStage::Cancelled, "已取消", "已取消"},
        {"canceled", TaskStage::Cancelled, "已取消", "已取消"},
        {"Completed", TaskStage::Unknown, "未知状态", "未知状态"},
        {" done", TaskStage::Unknown, "未知状态", "未知状态"},
        {"", TaskStage::Unknown, "未知状态", "未知状态"},
        {"review", TaskStage::Unknown, "未知状态", "未知状态"},
        {"prepared", TaskStage::Unknown, "未知状态", "未知状态"},
        {"rejected", TaskStage::Unknown, "未知状态", "未知状态"},
        {"succeeded", TaskStage::Unknown, "未知状态", "未知状态"},
        {"paused", TaskStage::Unknown, "未知状态", "未知状态"},
        {"Failed", TaskStage::Unknown, "未知状态", "未知状态"},
    };
    for (const Case& c : cases) {
        const QString status = QString::fromUtf8(c.status);
        // The left side is built from the status text and the right side from the enum value, so
        // both constructors must lead to the same stage.
        EXPECT_EQ(TaskStage(status), TaskStage(c.stage)) << c.status;
        EXPECT_EQ(TaskStage(status).rawValue(), QString::fromUtf8(c.word)) << c.status;
        EXPECT_EQ(TaskStage::label(status), QString::fromUtf8(c.label)) << c.status;
    }

    QStringList words;
    // Every stage must be recoverable from its own word, and must hash like that word.
    for (TaskStage stage : TaskStage::allCases()) {
        words.append(stage.rawValue());
        EXPECT_EQ(TaskStage::fromRawValue(stage.rawValue()), stage);
        EXPECT_EQ(qHash(stage), qHash(stage.rawValue()));
    }
    // Fixes the number of stages and their order, with Unknown last.
    EXPECT_EQ(words.join(u','), QStringLiteral("待开始,进行中,待验收,已完成,受阻,已取消,未知状态"));
    EXPECT_EQ(TaskStage::fromRawValue(u"受阻"), TaskStage(TaskStage::Blocked));
    // The lookup takes stage words, not labels or statuses: 阻塞 is the label of "blocked", whose
    // stage word is 受阻, and "pending" is a status. Both give no stage, not Unknown.
    EXPECT_FALSE(TaskStage::fromRawValue(u"阻塞"));
    EXPECT_FALSE(TaskStage::fromRawValue(u"pending"));
}
