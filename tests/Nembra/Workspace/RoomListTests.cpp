/*
 * Fills a fixture with JSON rows for teams, managers, workers and tasks plus joined rooms, then
 * reads back what the workspace derives from them: the conversation list, invites, id sets, room
 * tasks, assistant peers and reminder scopes. The conversation list gets the closest look: its
 * sections, their order with and without activity, its titles, and the reuse of one built list
 * until an input changes. Expected lists are written as literals and compared whole, so both order
 * and content count. The tests build their own fixtures, and no state passes from one test to
 * another except the constant label for manager rooms.
 */
#include "tests/Nembra/Workspace/RoomFixture.h"

#include "Nembra/Workspace/RoomRules.h"

#include <algorithm>

using namespace Nembra;

namespace {

using Fixture = NBTest::RoomFixture;

// A flat copy of the conversation fields under test, so that expected lists can be written as
// brace literals. The defaulted equality compares all four fields; group() is left out and checked
// separately.
struct Entry {
    QString id;
    QString title;
    QString subtitle;
    bool assistant;
    bool operator==(const Entry&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Entry. Without it a failed comparison would print the raw bytes of each entry instead of its
// text.
void PrintTo(const Entry& entry, std::ostream* out)
{
    *out << entry.id.toStdString() << " | " << entry.title.toStdString() << " | " << entry.subtitle.toStdString()
         << (entry.assistant ? " | assistant" : "");
}

QList<Entry> entries(const QList<Conversation>& list)
{
    QList<Entry> result;
    for (const Conversation& c : list)
        result.append({c.id, c.title, c.subtitle, c.assistant});
    return result;
}

// A deployment with three teams (one administered by id, one by another user, one by name), one manager
// whose leader chat is also a team's, tasks and other rooms.
void directory(Fixture& f, bool reversed = false)
{
    // The profile name matters: gamma names its administrator as "Me", not by Matrix id. Level 1
    // is what lets the manager's rooms appear; the first test later raises it to 2 and expects
    // them gone.
    f.profile(QStringLiteral("Me"), 1);
    // The three teams differ in how titles come about. Alpha shows its teamName, beta has none and
    // falls back to its name, and gamma's teamName is taken as given, so the name "gamma" appears
    // in no title. Beta belongs to another administrator, so its leader chat is missing from the
    // list although it is joined, while its group chat stays.
    f.teams({
        R"({"name": "alpha", "teamName": "Alpha 团队", "leaderDMRoomID": "!alphaLead", "teamRoomID": "!alphaGroup",
            "leaderName": "alpha-lead", "admin": {"matrixUserId": "@me:hs"}})",
        R"({"name": "beta", "leaderDMRoomID": "!betaLead", "teamRoomID": "!betaGroup", "leaderName": "beta-lead",
            "admin": {"matrixUserId": "@you:hs"}})",
        R"({"name": "gamma", "teamName": "", "leaderDMRoomID": "!gammaLead", "teamRoomID": "!gammaGroup",
            "admin": {"name": "Me"}})",
    });
    f.w.editMatrix([](NBCore::MatrixState& m) {
        // The first candidate is not joined, so the manager's direct chat becomes !mgrDM, the
        // first joined one. The next, !mgrDM2, is expected as an ordinary room under its own name.
        m.directRooms.insert(QStringLiteral("@mgr:hs"),
                             {QStringLiteral("!notJoined"), QStringLiteral("!mgrDM"), QStringLiteral("!mgrDM2")});
    });
    // Sharing !alphaLead with team alpha must give one entry, not two, and the team's title and
    // subtitle win.
    f.managers({R"({"name": "platform", "roomID": "!mgr", "leaderDMRoomID": "!alphaLead", "matrixUserID": "@mgr:hs"})"});
    // Of these four tasks only the first makes a task entry. The second has a parent, so !task2 is
    // listed as an ordinary room; the third sits in a group chat, which stays a group chat; the
    // room of the fourth is not joined and gives no entry.
    f.tasks({
        R"({"task_id": "1", "title": "写报告", "room_id": "!task1"})",
        R"({"task_id": "2", "parent_task_id": "1", "title": "子任务", "room_id": "!task2"})",
        R"({"task_id": "3", "title": "群里的任务", "room_id": "!alphaGroup"})",
        R"({"task_id": "4", "title": "未加入", "room_id": "!taskElsewhere"})",
    });
    // The joins are kept as closures so that the same set can run forwards or backwards, which
    // shows whether the list depends on the order of joining.
    QList<std::function<void()>> joins{
        [&] { f.join(QStringLiteral("!alphaLead"), QStringLiteral("ignored")); },
        [&] { f.join(QStringLiteral("!betaLead")); },
        [&] { f.join(QStringLiteral("!gammaLead")); },
        [&] { f.join(QStringLiteral("!mgr")); },
        [&] { f.join(QStringLiteral("!mgrDM")); },
        [&] { f.join(QStringLiteral("!mgrDM2"), QStringLiteral("经理私聊")); },
        [&] { f.join(QStringLiteral("!alphaGroup")); },
        [&] { f.join(QStringLiteral("!betaGroup")); },
        [&] { f.join(QStringLiteral("!gammaGroup")); },
        [&] { f.join(QStringLiteral("!task1")); },
        [&] { f.join(QStringLiteral("!task2"), QStringLiteral("子任务房间")); },
        [&] { f.join(QStringLiteral("!named"), QStringLiteral("设计讨论")); },
        [&] { f.join(QStringLiteral("!solo"), std::nullopt, {{Fixture::me, QStringLiteral("我")}}); },
        [&] {
            // An unnamed room takes its title from the other members. Without the own user, code
            // point order gives Alice, Eve, bob, Ünal, 张三, capitals before small letters, and the
            // first three form the title "Alice、Eve、bob".
            f.join(QStringLiteral("!crowd"), std::nullopt,
                   {{Fixture::me, QStringLiteral("我")}, {QStringLiteral("@e:hs"), QStringLiteral("Eve")},
                    {QStringLiteral("@b:hs"), QStringLiteral("bob")}, {QStringLiteral("@u:hs"), QStringLiteral("Ünal")},
                    {QStringLiteral("@a:hs"), QStringLiteral("Alice")}, {QStringLiteral("@z:hs"), QStringLiteral("张三")}});
        },
    };
    if (reversed)
        std::reverse(joins.begin(), joins.end());
    for (const auto& join : joins)
        join();
}

// Serves both as the subtitle of manager rooms and as their group() label.
const QString platform = QStringLiteral("平台助手");

TEST(RoomListTest, EachSectionHasItsExactConversationsInAStableOrder)
{
    Fixture f;
    directory(f);
    // Sections follow one another: leader chats, manager rooms, group chats, task rooms, other
    // rooms. Within the last one the rooms stand in order of id, from !crowd to !task2, not of
    // title. The leader chat of alpha also shows that the joined room's own name, "ignored", is
    // not used.
    const QList<Entry> expected{
        {"!alphaLead", "Alpha 团队助手", "团队助手 · Alpha 团队", true},
        {"!gammaLead", "助手", "团队助手 · ", true},
        {"!mgr", "Nembra 助手", platform, true},
        {"!mgrDM", "Nembra 助手", platform, true},
        {"!alphaGroup", "Alpha 团队", "团队群聊", false},
        {"!betaGroup", "beta", "团队群聊", false},
        {"!gammaGroup", "", "团队群聊", false},
        {"!task1", "写报告", "任务协作", false},
        {"!crowd", "Alice、Eve、bob", "协作房间", false},
        {"!mgrDM2", "经理私聊", "协作房间", false},
        {"!named", "设计讨论", "协作房间", false},
        {"!solo", "未命名会话", "协作房间", false},
        {"!task2", "子任务房间", "协作房间", false},
    };
    EXPECT_EQ(entries(f.w.conversations()), expected);

    // Rooms joined in another order give the same list.
    Fixture other;
    directory(other, true);
    EXPECT_EQ(entries(other.w.conversations()), expected);

    EXPECT_EQ(f.ids(f.w.listedRooms(f.w.conversations())),
              (QStringList{"!alphaLead", "!gammaLead", "!mgr", "!mgrDM", "!alphaGroup", "!betaGroup", "!gammaGroup"}));
    // Task rooms and other rooms alone list nothing.
    QList<Conversation> unlisted = f.w.conversations();
    // Taking the four assistant rooms and three group chats from thirteen conversations leaves
    // six: !task1 and five other rooms.
    unlisted.removeIf([](const Conversation& c) { return c.assistant || c.subtitle == u"团队群聊"; });
    EXPECT_EQ(unlisted.size(), 6);
    EXPECT_TRUE(f.w.listedRooms(unlisted).isEmpty());
    // For a team the group is the part of the subtitle before the separator, so teams share one
    // heading; for a manager it is the whole subtitle.
    EXPECT_EQ(f.w.conversations().first().group(), QStringLiteral("团队助手"));
    EXPECT_EQ(f.w.conversations().at(2).group(), platform);

    // Newer activity first; equal activity keeps the order of the sources.
    f.activity({{"!named", 300}, {"!task1", 200}, {"!alphaGroup", 200}, {"!solo", -1}});
    // Both 200s tie, and !alphaGroup wins because group chats come before task rooms in the
    // sources. Rooms without a given activity rank below 200 but above -1, so !solo falls to the
    // very end.
    EXPECT_EQ(f.ids(f.w.conversations()),
              (QStringList{"!named", "!alphaGroup", "!task1", "!alphaLead", "!gammaLead", "!mgr", "!mgrDM", "!betaGroup",
                           "!gammaGroup", "!crowd", "!mgrDM2", "!task2", "!solo"}));
    // The filter keeps the order it is handed. !named is the newest conversation and is still
    // dropped, since it is neither an assistant nor a group chat.
    EXPECT_EQ(f.ids(f.w.listedRooms(f.w.conversations())),
              (QStringList{"!alphaGroup", "!alphaLead", "!gammaLead", "!mgr", "!mgrDM", "!betaGroup", "!gammaGroup"}));

    // At permission level 2 the manager's rooms are gone from every source.
    f.profile(QStringLiteral("Me"), 2);
    const QStringList level2 = f.ids(f.w.conversations());
    for (const char* room : {"!mgr", "!mgrDM", "!mgrDM2"})
        EXPECT_FALSE(level2.contains(QString::fromLatin1(room))) << room;
}

TEST(RoomListTest, ManyRoomsOfEqualActivityKeepTheOrderOfTheSources)
{
    // Enough rooms that an unstable sort no longer orders equal keys by insertion.
    Fixture f;
    f.profile(QStringLiteral("Me"), 1);
    QHash<QString, RoomFeed> feeds;
    QStringList busy;
    QStringList quiet;
    for (int n = 0; n < 48; ++n) {
        // The number is padded to two digits so that order by id equals order by number: "!r02"
        // comes before "!r10", as "!r2" would not.
        const QString id = QStringLiteral("!r%1").arg(n, 2, 10, QLatin1Char('0'));
        f.join(id, QStringLiteral("房间 %1").arg(n));
        RoomFeed feed;
        // Every third room gets the higher value, which interleaves 16 busy rooms with 32 quiet
        // ones. The sort therefore has to move entries past each other while keeping each of the
        // two runs in order.
        feed.lastActivity = n % 3 == 0 ? 100 : 50;
        feeds.insert(id, feed);
        (n % 3 == 0 ? busy : quiet).append(id);
    }
    WorkspaceProbe::setFeeds(f.w, feeds);
    EXPECT_EQ(f.ids(f.w.conversations()), busy + quiet);
}

TEST(RoomListTest, ManagerTitlesAndSkippedManagers)
{
    struct Case {
        const char* name;
        QList<const char*> managers;
        QList<const char*> teams;
        QList<Entry> expected;
    };
    // A lone manager is titled "Nembra 助手", as in the directory above; with two, each title
    // carries the manager's name. In the second case "lead" heads team t and loses its own entry,
    // yet m1 keeps the suffix because both managers are counted. A manager without a name gets no
    // assistant entry.
    const QList<Case> cases{
        {"two managers", {R"({"name": "m1", "roomID": "!m1"})", R"({"name": "m2", "roomID": "!m2"})"}, {},
         {{"!m1", "平台助手 · m1", platform, true}, {"!m2", "平台助手 · m2", platform, true}}},
        {"a manager that leads a team still counts for the title",
         {R"({"name": "m1", "roomID": "!m1"})", R"({"name": "lead", "roomID": "!m2"})"}, {R"({"name": "t", "leaderName": "lead"})"},
         {{"!m1", "平台助手 · m1", platform, true}}},
        {"a nameless manager and a team without leader",
         {R"({"roomID": "!m1"})"}, {R"({"name": "t"})"}, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.profile(QStringLiteral("Me"), 1);
        f.join(QStringLiteral("!m1"));
        f.join(QStringLiteral("!m2"));
        f.teams(c.teams);
        f.managers(c.managers);
        // Only assistants are compared, so these cases say nothing about how the room of a skipped
        // manager is listed otherwise.
        QList<Entry> assistants;
        for (const Entry& entry : entries(f.w.conversations())) {
            if (entry.assistant)
                assistants.append(entry);
        }
        EXPECT_EQ(assistants, c.expected) << c.name;
    }
}

TEST(RoomListTest, NamesOfUnnamedRoomsSortByCodePoint)
{
    Fixture f;
    // U+FF21 comes before U+1F600, though its UTF-16 unit is the greater.
    f.join(QStringLiteral("!r"), std::nullopt,
           {{QStringLiteral("@1:hs"), QString::fromUtf8("\xF0\x9F\x98\x80")}, {QStringLiteral("@2:hs"), QString::fromUtf8("\xEF\xBC\xA1")},
            {QStringLiteral("@3:hs"), QStringLiteral("z")}, {QStringLiteral("@4:hs"), QStringLiteral("zz")}});
    // The three lowest of four names are shown and the emoji is cut. Comparing UTF-16 units would
    // put its lead surrogate 0xD83D before 0xFF21 and show the emoji in place of the fullwidth
    // letter.
    EXPECT_EQ(f.w.conversations().first().title, QString::fromUtf8("z、zz、\xEF\xBC\xA1"));
    EXPECT_TRUE(codePointLess(QString::fromUtf8("\xEF\xBC\xA1"), QString::fromUtf8("\xF0\x9F\x98\x80")));
    EXPECT_FALSE(codePointLess(QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xEF\xBC\xA1")));
    // A prefix sorts before the longer string, and equal strings are not less than each other,
    // which std::sort and its relatives require of a comparison.
    EXPECT_TRUE(codePointLess(u"a", u"ab"));
    EXPECT_FALSE(codePointLess(u"ab", u"ab"));
}

TEST(RoomListTest, TheListIsBuiltOncePerChangeAndEmptyWhileAccessIsChecked)
{
    Fixture f;
    directory(f);
    // Counting starts after the directory is filled, so the signals of the setup are not included.
    NBTest::SignalCount changed(f.w, &Workspace::conversationsChanged);
    // An unchanged data pointer shows that the list was not rebuilt between reads; comparing
    // contents would not tell a reused list from an equal new one.
    const Conversation* first = f.w.conversations().constData();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(f.w.conversations().constData(), first);
    EXPECT_EQ(changed.count, 0);

    // Every input of the list signals, and the next read sees the change.
    f.activity({{"!solo", 5}});
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(f.w.conversations().first().id, QStringLiteral("!solo"));
    f.editRoom(QStringLiteral("!solo"), [](NBCore::ChatRoom& room) { room.name = QStringLiteral("有名字了"); });
    EXPECT_EQ(f.w.conversations().first().title, QStringLiteral("有名字了"));
    // With its task gone, !task1 is not dropped from the list but becomes an ordinary room.
    f.tasks({});
    // Both iterators below must come from one list, hence the named reference instead of two
    // separate calls.
    const QList<Conversation>& list = f.w.conversations();
    const auto task = std::find_if(list.cbegin(), list.cend(), [](const Conversation& c) { return c.id == u"!task1"; });
    ASSERT_NE(task, list.cend());
    EXPECT_EQ(task->subtitle, QStringLiteral("协作房间"));
    // One signal each for the activity, the room edit and the tasks; the reads in between add
    // none.
    EXPECT_EQ(changed.count, 3);

    // While access is being checked, the derived views answer as if there were nothing. The invite
    // is added during the check, so the empty result comes from the check and not from a lack of
    // invites.
    WorkspaceProbe::setCheckingRoomAccess(f.w, true);
    EXPECT_TRUE(f.w.conversations().isEmpty());
    f.w.editMatrix([](NBCore::MatrixState& m) { m.invites.insert(QStringLiteral("!inv"), QStringLiteral("邀请")); });
    EXPECT_TRUE(f.w.visibleInvites().isEmpty());
    EXPECT_FALSE(f.w.room().has_value());
    EXPECT_FALSE(f.w.reminderScope(QStringLiteral("!alphaLead")).has_value());
}

TEST(RoomListTest, InvitesHumansAndAgents)
{
    Fixture f;
    f.w.editMatrix([](NBCore::MatrixState& m) {
        for (const char* room : {"!b", "!private", "!a"})
            m.invites.insert(QString::fromLatin1(room), QStringLiteral("x"));
    });
    // !private is the leader chat of a team that the user does not administer, so its invite is
    // hidden. The remaining ones come back sorted by id, not in the order of insertion.
    f.teams({R"({"name": "t", "leaderDMRoomID": "!private"})"});
    EXPECT_EQ(f.w.visibleInvites(), (QStringList{"!a", "!b"}));

    EXPECT_EQ(f.w.humanIDs(), QSet<QString>{Fixture::me});
    // Rows whose id is missing or not a string, such as the number 3, add nothing. The signed-in
    // user counts as human without having a row.
    WorkspaceProbe::setHumans(f.w, Fixture::rows({R"({"matrixUserID": "@h:hs"})", R"({"matrixUserID": 3})", R"({"name": "x"})"}));
    EXPECT_EQ(f.w.humanIDs(), (QSet<QString>{Fixture::me, "@h:hs"}));
    WorkspaceProbe::setSignedSession(f.w, std::optional<LoginSession>());
    EXPECT_EQ(f.w.humanIDs(), (QSet<QString>{QString(), "@h:hs"}));

    // Agents are managers and workers merged into one set; an id that is not a string, such as
    // false, is left out.
    f.managers({R"({"matrixUserID": "@m:hs"})", R"({"matrixUserID": ""})"});
    f.workers({R"({"matrixUserID": "@w:hs"})", R"({"matrixUserID": false})"});
    EXPECT_EQ(f.w.agentIDs(), (QSet<QString>{"@m:hs", "", "@w:hs"}));
}

TEST(RoomListTest, RoomTasksOfGroupChatsAndTaskRooms)
{
    Fixture f;
    f.teams({R"({"name": "alpha", "teamRoomID": "!group"})", R"({"name": "", "teamRoomID": "!nameless"})"});
    // The rows reach their rooms by different fields: room_id with or without the "room:" prefix,
    // a Matrix reply_route, or workflow_source_room. Task 4 names !group as its source but belongs
    // to team beta, so alpha's group chat must not show it.
    f.tasks({
        R"({"task_id": "1", "team_id": "alpha", "status": "completed", "room_id": "!t1"})",
        R"({"task_id": "2", "team_id": "alpha", "status": "running", "room_id": "room:!t2"})",
        R"({"task_id": "3", "team_id": "alpha", "status": "running", "room_id": "!archived"})",
        R"({"task_id": "4", "team_id": "beta", "source_room_id": "!group"})",
        R"({"task_id": "5", "team_id": "alpha", "status": "failed", "reply_route": {"channel": "matrix", "target_session": "room:!t2"}})",
        R"({"task_id": "6", "team_id": "beta", "status": "waiting", "workflow_source_room": "!nameless"})",
    });
    f.archived({R"({"room_id": "!archived"})"});
    const auto keys = [](const QList<WorkItemRecord>& records) {
        QStringList result;
        for (const WorkItemRecord& record : records)
            result.append(record.key());
        return result;
    };
    EXPECT_EQ(f.w.teamForGroup(QStringLiteral("!group")), QStringLiteral("alpha"));
    EXPECT_FALSE(f.w.teamForGroup(QStringLiteral("!nameless")).has_value());
    // By team for a group chat, unfinished first.
    EXPECT_EQ(keys(f.w.roomTasks(QStringLiteral("!group"))), (QStringList{"2", "1", "5"}));
    // By task room otherwise.
    EXPECT_EQ(keys(f.w.roomTasks(QStringLiteral("!t2"))), (QStringList{"2", "5"}));
    // A team without a name does not make its room a group chat, so the lookup goes by room and
    // finds task 6.
    EXPECT_EQ(keys(f.w.roomTasks(QStringLiteral("!nameless"))), (QStringList{"6"}));
    // Archiving hides task 3 both here and in the group chat above, but its record remains, as the
    // count of six shows.
    EXPECT_TRUE(f.w.roomTasks(QStringLiteral("!archived")).isEmpty());
    EXPECT_EQ(f.w.records().size(), 6);
}

TEST(RoomListTest, AssistantPeerAndReminderScope)
{
    const auto setup = [](Fixture& f) {
        f.profile(QStringLiteral("Me"), 1);
        // The nameless team claims the same room as manager mgr below. The cases expect the
        // manager as both peer and scope there, so the team without a name has to be passed over.
        f.teams({R"({"name": "alpha", "leaderDMRoomID": "!lead", "leaderName": "leader", "admin": {"matrixUserId": "@me:hs"}})",
                 R"({"name": "", "leaderDMRoomID": "!nameless", "admin": {"matrixUserId": "@me:hs"}})"});
        f.managers({R"({"name": "mgr", "roomID": "!nameless", "leaderDMRoomID": "!mgrLead", "matrixUserID": "@mgr:hs"})",
                    R"({"name": "plain", "roomID": "!plain", "matrixUserID": 5})"});
        f.workers({R"({"name": "leader", "matrixUserID": "@leader:hs"})", R"({"name": "helper", "matrixUserID": "@helper:hs"})"});
    };
    struct PeerCase {
        const char* room;
        QList<const char*> members;
        std::optional<QString> peer;
    };
    // In a team's leader chat the worker with the leader's name wins if present; otherwise a
    // single agent member is taken, and two agents give no answer. A manager's room yields the
    // manager's id even when that user is not a member, and !plain, whose manager has no usable
    // id, does not fall back to the helper. Humans such as @human:hs are not counted as agents.
    for (const PeerCase& c : std::initializer_list<PeerCase>{
             {"!lead", {"@me:hs", "@leader:hs", "@helper:hs"}, QStringLiteral("@leader:hs")},
             {"!lead", {"@me:hs", "@helper:hs"}, QStringLiteral("@helper:hs")},
             {"!lead", {"@me:hs", "@helper:hs", "@mgr:hs"}, std::nullopt},
             {"!nameless", {"@me:hs", "@helper:hs"}, QStringLiteral("@mgr:hs")},
             {"!mgrLead", {}, QStringLiteral("@mgr:hs")},
             {"!plain", {"@helper:hs"}, std::nullopt},
             {"!other", {"@me:hs", "@helper:hs", "@human:hs"}, QStringLiteral("@helper:hs")},
             {"!other", {"@me:hs"}, std::nullopt},
         }) {
        Fixture f;
        setup(f);
        NBCore::ChatRoom room(QString::fromLatin1(c.room));
        for (const char* member : c.members)
            room.members.insert(QString::fromLatin1(member), QStringLiteral("x"));
        EXPECT_EQ(f.w.assistantPeer(room), c.peer) << c.room << " with " << c.members.size() << " members";
    }
    {
        // Two workers under the leader's name fall through to the single agent member.
        Fixture f;
        setup(f);
        // The shared name is ambiguous, and since both workers are members and agents, the
        // single-agent rule fails as well.
        f.workers({R"({"name": "leader", "matrixUserID": "@leader:hs"})", R"({"name": "leader", "matrixUserID": "@twin:hs"})"});
        NBCore::ChatRoom room(QStringLiteral("!lead"));
        room.members = {{QStringLiteral("@leader:hs"), QStringLiteral("a")}, {QStringLiteral("@twin:hs"), QStringLiteral("b")}};
        EXPECT_FALSE(f.w.assistantPeer(room).has_value());
    }

    // An empty change leaves the setup as it is; scope is the expected answer, with no value
    // meaning that reminders have no scope in that room.
    struct ScopeCase {
        const char* room;
        std::function<void(Fixture&)> change;
        std::optional<ReminderScope> scope;
    };
    // !mgrLead has a peer but no scope, so the two lookups do not cover the same rooms. For !lead,
    // encryption, archiving or signing in as someone other than the team's administrator is each
    // enough to take the scope away.
    for (const ScopeCase& c : std::initializer_list<ScopeCase>{
             {"!lead", {}, ReminderScope{ReminderScope::Kind::Team, QStringLiteral("alpha")}},
             {"!nameless", {}, ReminderScope{ReminderScope::Kind::Manager, QStringLiteral("mgr")}},
             {"!mgrLead", {}, std::nullopt},
             {"!lead", [](Fixture& f) { f.editRoom(QStringLiteral("!lead"), [](NBCore::ChatRoom& r) { r.encrypted = true; }); }, std::nullopt},
             {"!lead", [](Fixture& f) { f.archived({R"({"room_id": "!lead"})"}); }, std::nullopt},
             {"!lead", [](Fixture& f) { f.signIn(QStringLiteral("@else:hs")); }, std::nullopt},
             {"!unjoined", {}, std::nullopt},
         }) {
        Fixture f;
        setup(f);
        // The joins come before the change because one of the changes edits the joined room !lead.
        for (const char* room : {"!lead", "!nameless", "!mgrLead"})
            f.join(QString::fromLatin1(room));
        // Calling an empty std::function would throw std::bad_function_call.
        if (c.change)
            c.change(f);
        EXPECT_EQ(f.w.reminderScope(QString::fromLatin1(c.room)), c.scope) << c.room;
    }
}

} // namespace
