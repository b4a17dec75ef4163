// The conversation details of a room without a window: the members and their roles, the linked tasks
// with their progress, the files and activity of the loaded messages, and where each row leads.
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/RoomInfo/RoomInfoModel.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/RoomFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::RoomFixture;

namespace {

const QString room = QStringLiteral("!group:hs");

// Without a state key this is a timeline message rather than room state. The time decides where it
// stands in the newest-first lists.
NBCore::MatrixEvent message(const QString& id, const QString& sender, double time, const char* content)
{
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = sender,
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = time,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = NBTest::jsonObject(content)});
}

// Reads one role from top to bottom, so a comparison checks values and row order at once. A role
// without a value comes out as an empty string.
QStringList column(const RoomInfoRows& rows, RoomInfoRows::Role role)
{
    QStringList values;
    for (int i = 0; i < rows.rowCount(); ++i)
        values.append(rows.data(rows.index(i), role).toString());
    return values;
}

// Holds a workspace with one team group of six members, and opens models on it. A test owns its
// model, which is therefore gone before the workspace it points to.
class RoomInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.profile(QStringLiteral("Me"), 1);
        // "lead" is both a manager and the leader of team alpha, while "platform" is a manager
        // alone, so the two must get different roles.
        f.managers({R"({"name": "platform", "matrixUserID": "@mgr:hs", "roomID": "!mgr"})",
                    R"({"name": "lead", "matrixUserID": "@lead:hs", "roomID": "!leadmgr"})"});
        f.workers({R"({"name": "coder", "matrixUserID": "@coder:hs"})"});
        // The team's room id equals the room constant. That match is what gives the leader and the
        // admin their team roles in this room.
        f.teams({R"({"name": "alpha", "teamRoomID": "!group:hs", "leaderDMRoomID": "!alphaLead", "leaderName": "lead",
                    "admin": {"matrixUserId": "@boss:hs"}})"});
        // The members are listed out of id order to test the sorting, and "@amy:hs" has no display
        // name to test the fallback to the id.
        f.join(room, QStringLiteral("Alpha 群"),
               {{RoomFixture::me, QStringLiteral("我")}, {QStringLiteral("@mgr:hs"), QStringLiteral("平台")},
                {QStringLiteral("@lead:hs"), QStringLiteral("组长")}, {QStringLiteral("@coder:hs"), QStringLiteral("代码")},
                {QStringLiteral("@boss:hs"), QStringLiteral("老板")}, {QStringLiteral("@amy:hs"), QString()}});
    }

    // Hands back a model set up for the group room. The tab is set before workspace and room, so a
    // model opened on the tasks tab shows that tab from the moment it has a room.
    std::unique_ptr<RoomInfoModel> open(const QString& tab = QStringLiteral("成员"))
    {
        auto model = std::make_unique<RoomInfoModel>();
        model->setTab(tab);
        model->setWorkspace(&f.w);
        model->setRoomID(room);
        // Each tester checks the model's rules again whenever it signals a change, so wrong row
        // signals show up during the edits a test makes. The fixture keeps the testers for the
        // length of the test.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(model->members()));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(model->files()));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(model->activity()));
        return model;
    }

    // Adds messages to the room and rebuilds its feed. A second call adds to the earlier messages
    // rather than replacing them.
    void show(const QList<NBCore::MatrixEvent>& events)
    {
        f.editRoom(room, [&](NBCore::ChatRoom& chat) { ingestMac(chat, events); });
        f.w.rebuild(room);
    }

    // Adds or removes the room's entry in a copy of the task updates and sets the copy as a whole,
    // leaving other rooms as they are.
    void pending(bool on)
    {
        RoomTaskUpdates updates = f.w.taskUpdates();
        if (on)
            updates.pending.insert(room, {QStringLiteral("alpha/p/1")});
        else
            updates.pending.remove(room);
        f.w.setTaskUpdates(updates);
    }

    RoomFixture f;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// Checks which role wins when a person fits several. The room "!r" is alpha's team room and beta's
// leader conversation, so both teams count here, while gamma belongs to another room.
TEST(RoomInfoRules, RolesOfAgentsAndPeople)
{
    const auto rows = [](std::initializer_list<const char*> texts) { return RoomFixture::rows(texts); };
    const QList<NBCore::JSONObject> managers =
        rows({R"({"name": "platform", "matrixUserID": "@mgr:hs"})", R"({"name": "lead", "matrixUserID": "@lead:hs"})"});
    // "@mgr:hs" appears as manager and as worker, "@named:hs" administers beta through a name
    // alone, and "@numbered:hs" has a name that is not text. "@me:hs" administers just gamma,
    // which must not count in "!r".
    const RoomInfoRules::MemberDirectory directory(
        PeoplePortraits::of(
            managers,
            rows({R"({"name": "coder", "matrixUserID": "@coder:hs"})", R"({"name": "other", "matrixUserID": "@mgr:hs"})"}),
            rows({R"({"matrixUserID": "@named:hs", "name": "Named"})", R"({"matrixUserID": "@numbered:hs", "name": 7})"})),
        managers,
        rows({R"({"name": "alpha", "teamRoomID": "!r", "leaderName": "lead", "admin": {"matrixUserId": "@boss:hs"}})",
              R"({"name": "beta", "leaderDMRoomID": "!r", "admin": {"name": "Named"}})",
              R"({"name": "gamma", "teamRoomID": "!elsewhere", "admin": {"matrixUserId": "@me:hs"}})"}),
        QStringLiteral("@me:hs"), QStringLiteral("Me"), QStringLiteral("!r"));
    struct Case {
        const char* id;
        const char* role;
    };
    // The manager entry beats the worker entry for "@mgr:hs", and leading a team here beats being
    // a plain manager for "@lead:hs". An admin is found by user id (alpha) or by name (beta).
    for (const Case& c : std::initializer_list<Case>{{"@lead:hs", "团队助手"},
                                                     {"@mgr:hs", "平台助手"},
                                                     {"@coder:hs", "Worker"},
                                                     {"@boss:hs", "团队管理员"},
                                                     {"@named:hs", "团队管理员"},
                                                     {"@numbered:hs", "成员"},
                                                     {"@me:hs", "你"},
                                                     {"@stranger:hs", "成员"}})
        EXPECT_EQ(directory.role(QString::fromLatin1(c.id)), QString::fromUtf8(c.role)) << c.id;

    // The user administering this room's team by name.
    const RoomInfoRules::MemberDirectory mine(
        {}, {}, rows({R"({"name": "beta", "leaderDMRoomID": "!r", "admin": {"name": "Me"}})"}),
        QStringLiteral("@me:hs"), QStringLiteral("Me"), QStringLiteral("!r"));
    // Administering the team goes before the plain "你", and here the profile name "Me" is what
    // matches the admin.
    EXPECT_EQ(mine.role(QStringLiteral("@me:hs")), QStringLiteral("团队管理员"));
    const RoomInfoRules::MemberDirectory noProfile(
        {}, {}, rows({R"({"name": "beta", "leaderDMRoomID": "!r", "admin": {"name": "Me"}})"}),
        QStringLiteral("@me:hs"), std::nullopt, QStringLiteral("!r"));
    // Without a profile name there is nothing to match the admin's name against, so the user is
    // just "你".
    EXPECT_EQ(noProfile.role(QStringLiteral("@me:hs")), QStringLiteral("你"));
}

TEST(RoomInfoRules, TabsTextsAndPreviews)
{
    for (const char* tab : {"成员", "任务", "文件", "活动"})
        EXPECT_EQ(RoomInfoRules::shownTab(QString::fromUtf8(tab)), QString::fromUtf8(tab));
    // Tab names are matched exactly: even a trailing space leads back to the members tab.
    for (const char* tab : {"", "members", "成员 ", "设置"})
        EXPECT_EQ(RoomInfoRules::shownTab(QString::fromUtf8(tab)), QStringLiteral("成员")) << tab;

    EXPECT_EQ(RoomInfoRules::progressText(2, 5), QStringLiteral("2 / 5 个节点"));
    // Without a total there is no progress to show, not even "0".
    EXPECT_EQ(RoomInfoRules::progressText(0, std::nullopt), QString());
    // The body goes first, then the file name, then a fixed text for messages that have neither.
    EXPECT_EQ(RoomInfoRules::activityPreview(QStringLiteral("正文"), QStringLiteral("a.pdf")), QStringLiteral("正文"));
    EXPECT_EQ(RoomInfoRules::activityPreview(QString(), QStringLiteral("a.pdf")), QStringLiteral("a.pdf"));
    EXPECT_EQ(RoomInfoRules::activityPreview(QString(), std::nullopt), QStringLiteral("执行过程"));
}

TEST_F(RoomInfoTest, MembersAreSortedByIdWithTheirRoles)
{
    const auto model = open();
    // The room list's title of a team's group chat.
    EXPECT_EQ(model->title(), QStringLiteral("alpha"));
    EXPECT_EQ(model->membersHeader(), QStringLiteral("会话成员 · 6"));
    // Sorted by user id, not by the names shown: "@me:hs" comes before "@mgr:hs" because "e" sorts
    // before "g".
    EXPECT_EQ(column(*model->members(), RoomInfoRows::DetailRole),
              (QStringList{"@amy:hs", "@boss:hs", "@coder:hs", "@lead:hs", "@me:hs", "@mgr:hs"}));
    // "@amy:hs" joined with an empty name, so the id takes the title's place.
    EXPECT_EQ(column(*model->members(), RoomInfoRows::TitleRole),
              (QStringList{"@amy:hs", "老板", "代码", "组长", "我", "平台"}));
    EXPECT_EQ(column(*model->members(), RoomInfoRows::SideRole),
              (QStringList{"成员", "团队管理员", "Worker", "团队助手", "你", "平台助手"}));

    // A new member arrives as one inserted row.
    QSignalSpy inserted(model->members(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model->members(), &QAbstractItemModel::modelReset);
    // No rebuild follows: the member list must react to the room's change by itself.
    f.editRoom(room, [](NBCore::ChatRoom& chat) { chat.members.insert(QStringLiteral("@bob:hs"), QStringLiteral("Bob")); });
    EXPECT_EQ(inserted.size(), 1);
    // A reset would make a view drop its selection and scroll position for a single new member.
    EXPECT_EQ(reset.size(), 0);
    // "@bob:hs" sorts between "@amy:hs" and "@boss:hs", so the row goes in at index 1, not at the
    // end.
    EXPECT_EQ(column(*model->members(), RoomInfoRows::DetailRole).indexOf("@bob:hs"), 1);
}

TEST_F(RoomInfoTest, TheTasksTabMarksTheRoomsTaskChangesSeenWhenItShows)
{
    pending(true);
    // Opening on the members tab must leave the changes pending, as must the files tab below.
    auto model = open();
    EXPECT_TRUE(f.w.taskUpdates().pending.contains(room));
    model->setTab(QStringLiteral("文件"));
    EXPECT_TRUE(f.w.taskUpdates().pending.contains(room));
    model->setTab(QStringLiteral("任务"));
    EXPECT_FALSE(f.w.taskUpdates().pending.contains(room));
    // The tasks tab is showing at this point, yet the new change stays pending through the switch
    // away. It is entering the tab that marks changes seen.
    pending(true);
    model->setTab(QStringLiteral("活动"));
    EXPECT_TRUE(f.w.taskUpdates().pending.contains(room));
    model->setTab(QStringLiteral("任务"));
    EXPECT_FALSE(f.w.taskUpdates().pending.contains(room));

    // Opened on the tasks tab: seen at once.
    pending(true);
    model = open(QStringLiteral("任务"));
    EXPECT_FALSE(f.w.taskUpdates().pending.contains(room));
    EXPECT_EQ(model->shownTab(), QStringLiteral("任务"));
    // An unknown tab name falls back to the members tab.
    model->setTab(QStringLiteral("别的"));
    EXPECT_EQ(model->shownTab(), QStringLiteral("成员"));
}

TEST_F(RoomInfoTest, LinkedTasksShowTheirProgressAndOpenAfterClosing)
{
    auto model = open();
    EXPECT_EQ(model->tasks()->rowCount(), 0);
    WorkspaceProbe::setTaskIndexComplete(f.w, true);
    // "t1" is the parent of "t2" and "t3", one finished and one pending. "t4" belongs to team
    // beta, which has no link to this room, so it must not appear.
    f.tasks({R"({"task_id": "t1", "title": "发布", "team_id": "alpha", "project_id": "p", "status": "in_progress", "assigned_to": "lead"})",
             R"({"task_id": "t2", "parent_task_id": "t1", "title": "文档", "team_id": "alpha", "project_id": "p", "status": "completed"})",
             R"({"task_id": "t3", "parent_task_id": "t1", "title": "测试", "team_id": "alpha", "project_id": "p", "status": "pending"})",
             R"({"task_id": "t4", "title": "别的团队", "team_id": "beta", "project_id": "p"})"});
    const RoomInfoRows& tasks = *model->tasks();
    // The parent comes first with its subtasks below it. These are not in the order given, as "t3"
    // stands before "t2".
    ASSERT_EQ(column(tasks, RoomInfoRows::TitleRole), (QStringList{"发布", "测试", "文档"}));
    // One of the two subtasks is completed, hence "1 / 2". The subtasks have none of their own and
    // show no progress.
    EXPECT_EQ(column(tasks, RoomInfoRows::NoteRole), (QStringList{"1 / 2 个节点", "", ""}));
    // Without an assignee just the team is shown, with no separator left in front.
    EXPECT_EQ(column(tasks, RoomInfoRows::DetailRole), (QStringList{"lead · alpha", "alpha", "alpha"}));
    EXPECT_EQ(column(tasks, RoomInfoRows::SymbolRole), (QStringList{"briefcase", "arrow.turn.down.right", "arrow.turn.down.right"}));

    QStringList order;
    QObject::connect(model.get(), &RoomInfoModel::closeRequested, [&] { order.append("close"); });
    // Records the selected task at each signal, which tells whether the panel asked to close
    // before the task changed.
    QObject::connect(&f.w, &Workspace::workChanged, [&] { order.append("task " + f.w.work().task.value_or(QString())); });
    // The key joins team, project and task id, so the same task id in two projects stays distinct.
    const QString first = tasks.data(tasks.index(0), RoomInfoRows::KeyRole).toString();
    EXPECT_EQ(first, QStringLiteral("alpha/p/t1"));
    model->openTask(first);
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.first(), QStringLiteral("close"));
    // Opening may signal more than once, so the test fixes just the first and the last entry.
    EXPECT_EQ(order.last(), QStringLiteral("task alpha/p/t1"));
}

TEST_F(RoomInfoTest, FilesAndActivityOfTheLoadedMessagesNewestFirst)
{
    const auto model = open();
    // "$plain" is neither file nor activity and must appear in no list. A file, a mention of the
    // user, an approval request and a created task each count as activity.
    show({message("$plain", "@coder:hs", 1000, R"({"msgtype": "m.text", "body": "普通消息"})"),
          message("$file", "@lead:hs", 2000,
                  R"({"msgtype": "m.file", "body": "", "filename": "方案.pdf", "url": "mxc://hs/plan", "info": {"size": 2048}})"),
          message("$mention", "@coder:hs", 3000, R"({"msgtype": "m.text", "body": "请看", "m.mentions": {"user_ids": ["@me:hs"]}})"),
          message("$approval", "@coder:hs", 4000, R"({"msgtype": "m.text", "body": "要批准", "dir.iruzud.approval": {}})"),
          message("$task", "@lead:hs", 5000, R"({"msgtype": "m.text", "body": "任务已建", "dir.iruzud.task_artifact": {"taskId": "t9"}})")});
    EXPECT_EQ(column(*model->files(), RoomInfoRows::KeyRole), (QStringList{"$file"}));
    EXPECT_EQ(column(*model->files(), RoomInfoRows::TitleRole), (QStringList{"方案.pdf"}));
    // The note is the sender's display name in the room, not the user id.
    EXPECT_EQ(column(*model->files(), RoomInfoRows::NoteRole), (QStringList{"组长"}));
    EXPECT_EQ(model->filesHeader(), QStringLiteral("已加载的会话附件和产物 · 1"));
    EXPECT_EQ(column(*model->activity(), RoomInfoRows::KeyRole), (QStringList{"$task", "$approval", "$mention", "$file"}));
    // The file message has an empty body, so its line shows the file name.
    EXPECT_EQ(column(*model->activity(), RoomInfoRows::DetailRole), (QStringList{"任务已建", "要批准", "请看", "方案.pdf"}));
    EXPECT_EQ(model->activityHeader(), QStringLiteral("已加载的会话活动 · 4"));

    // One new message is one inserted row at the top, and no other row signal.
    QSignalSpy inserted(model->activity(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model->activity(), &QAbstractItemModel::dataChanged);
    // The body is empty, and what makes this an activity is the run it carries.
    show({message("$run", "@coder:hs", 6000,
                  R"({"msgtype": "m.text", "body": "", "dir.iruzud.run_id": "r1", "dir.iruzud.run": {"version": "1", "id": "r1", "blocks": [{"type": "tool_call", "tool_call_id": "c1", "tool_name": "bash"}]}})")});
    ASSERT_EQ(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first new row. Index 0 is the top, as the list runs from
    // newest to oldest.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(changed.size(), 0);

    // Rows close the panel and lead on; the jump is told first, since closing ends the panel's receivers.
    QStringList order;
    QObject::connect(model.get(), &RoomInfoModel::closeRequested, [&] { order.append("close"); });
    QObject::connect(model.get(), &RoomInfoModel::jumpRequested, [&](const QString& id) { order.append("jump " + id); });
    // The preview can also be cleared, so its name is read after a check that there is one.
    QObject::connect(&f.w, &Workspace::previewChanged, [&] { order.append("preview " + (f.w.preview() ? f.w.preview()->name() : QString())); });
    model->openActivity(QStringLiteral("$mention"));
    model->openFile(QStringLiteral("$file"));
    // The first two entries come from the activity row and the last two from the file row. The
    // file row closes the panel before the preview opens.
    EXPECT_EQ(order, (QStringList{"jump $mention", "close", "close", "preview 方案.pdf"}));
}

TEST_F(RoomInfoTest, AnEncryptedRoomHasNoFilesOrActivityButKeepsItsOlderHistory)
{
    // Loaded before the model opens, so the list has a row to lose when the room turns encrypted.
    show({message("$file", "@lead:hs", 2000, R"({"msgtype": "m.file", "body": "a.pdf", "url": "mxc://hs/a"})")});
    const auto model = open();
    // The room has no batch token yet, so there is no older history to offer.
    EXPECT_FALSE(model->olderOffered());
    EXPECT_EQ(model->files()->rowCount(), 1);
    f.editRoom(room, [](NBCore::ChatRoom& chat) {
        chat.encrypted = true;
        chat.previousBatch = QStringLiteral("t0");
    });
    // The message is still loaded, so the lists are empty because of the encryption, not for lack
    // of messages.
    EXPECT_EQ(model->files()->rowCount(), 0);
    EXPECT_EQ(model->activity()->rowCount(), 0);
    EXPECT_EQ(model->filesHeader(), QStringLiteral("已加载的会话附件和产物 · 0"));
    EXPECT_EQ(model->activityHeader(), QStringLiteral("已加载的会话活动 · 0"));
    // Members do not come from messages, so they stay visible.
    EXPECT_EQ(model->members()->rowCount(), 6);
    EXPECT_TRUE(model->olderOffered());
    EXPECT_TRUE(model->olderEnabled());
    // While the room is loading, the offer for older messages stays in place but cannot be used.
    WorkspaceProbe::setHydrating(f.w, QSet<QString>{room});
    EXPECT_TRUE(model->olderOffered());
    EXPECT_FALSE(model->olderEnabled());
}

TEST_F(RoomInfoTest, AnAssistantRoomWithAScopeCarriesTheReminderForm)
{
    // "!mgr" is the room id in the "platform" manager's row, and that match gives the room its
    // reminder scope.
    f.join(QStringLiteral("!mgr"), QStringLiteral("Manager"), {{RoomFixture::me, QStringLiteral("我")}, {QStringLiteral("@mgr:hs"), QStringLiteral("平台")}});
    RoomInfoModel model;
    model.setWorkspace(&f.w);
    model.setRoomID(QStringLiteral("!mgr"));
    ASSERT_TRUE(model.reminder());
    EXPECT_EQ(model.reminder()->scope(), (ReminderScope{ReminderScope::Kind::Manager, QStringLiteral("platform")}));

    // Another scope builds a fresh form; none leaves the list alone.
    QPointer<ReminderSettings> first = model.reminder();
    // The room stays the same, but the manager's name is part of the scope, so renaming him calls
    // for another form.
    f.managers({R"({"name": "renamed", "matrixUserID": "@mgr:hs", "roomID": "!mgr"})"});
    ASSERT_TRUE(model.reminder());
    // The QPointer reads null once the old form is destroyed. A raw pointer could match by chance
    // if the new form were given the same address.
    EXPECT_NE(model.reminder(), first.data());
    EXPECT_EQ(model.reminder()->scope().name, QStringLiteral("renamed"));
    // Encryption alone takes the form away, although the manager still points to this room.
    f.editRoom(QStringLiteral("!mgr"), [](NBCore::ChatRoom& chat) { chat.encrypted = true; });
    EXPECT_FALSE(model.reminder());

    // A group room is no assistant conversation.
    const auto group = open();
    EXPECT_FALSE(group->reminder());
}

} // namespace
