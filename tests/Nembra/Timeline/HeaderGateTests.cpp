// The header's tools and the bottom bar over assistant, team group and other rooms, in the narrow and
// regular layouts, and in encrypted rooms.
#include "tests/Nembra/Timeline/TimelineFixture.h"

#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

using Nembra::RoomTimeline;

namespace {

// Used both as the room's ID and as the `teamRoomID` of a team, since it is this match that makes
// the room a team group.
const QString group = QStringLiteral("!group:hs");

// The flags before the expectations are the inputs. No row sets both `assistant` and `team`.
struct Gate {
    const char* name;
    bool assistant;
    bool team;
    bool compact;
    bool encrypted;
    // Expected:
    const char* navigation;
    bool roomTools;
    bool teamTasks;
    bool assistantTools;
};

// The fixture is a base class and so is built before the members, which lets `workspace` be
// created by `make(false)` in its initializer.
class HeaderGate : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    std::unique_ptr<Nembra::Workspace> workspace = make(false);

    // Puts the room into the Matrix state before the timeline is built on it. Inserting under the
    // same ID replaces the room of an earlier call, so encryption can change from row to row. The
    // timeline gets a plain pointer, so it must be gone before the fixture's workspace is; the
    // tests keep it in a local variable.
    std::unique_ptr<RoomTimeline> open(bool assistant, bool encrypted)
    {
        NBCore::ChatRoom room(group);
        room.members.insert(NBTimelineTest::user, NBTimelineTest::user);
        room.encrypted = encrypted;
        workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(group, room); });
        return std::make_unique<RoomTimeline>(workspace.get(), Nembra::Conversation{group, "房间", "", assistant});
    }
};

} // namespace

TEST_F(HeaderGate, ToolsFollowTheKindOfRoomTheLayoutAndEncryption)
{
    // The compact layout changes just the navigation, from the sidebar to the room list, and an
    // assistant room has neither. Encryption turns off the three kinds of tools whatever the room
    // is, but leaves the navigation as it was.
    const QList<Gate> gates{
        {"assistant, regular", true, false, false, false, "", true, false, true},
        {"assistant, compact", true, false, true, false, "", true, false, true},
        {"team group, regular", false, true, false, false, "sidebar", true, true, false},
        {"team group, compact", false, true, true, false, "rooms", true, true, false},
        {"other room, regular", false, false, false, false, "sidebar", true, false, false},
        {"encrypted team group", false, true, false, true, "sidebar", false, false, false},
        {"encrypted assistant", true, false, false, true, "", false, false, false},
    };
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.name);
        // Set before the timeline is opened. The empty list matters too: it removes the team left
        // by an earlier row, which would otherwise turn the next room into a team group.
        Nembra::WorkspaceProbe::setTeams(
            *workspace, gate.team ? QList<NBCore::JSONObject>{NBCore::JSONObject{{"name", "t"}, {"teamRoomID", group}}}
                                  : QList<NBCore::JSONObject>{});
        auto timeline = open(gate.assistant, gate.encrypted);
        timeline->setCompact(gate.compact);
        EXPECT_EQ(timeline->navigation(), QString::fromUtf8(gate.navigation));
        EXPECT_EQ(timeline->roomTools(), gate.roomTools);
        EXPECT_EQ(timeline->teamTasks(), gate.teamTasks);
        EXPECT_EQ(timeline->assistantTools(), gate.assistantTools);
        // The bottom bar is gone with the list in an encrypted room.
        EXPECT_EQ(timeline->bottomBar().isEmpty(), gate.encrypted);
    }
}

TEST_F(HeaderGate, TheSidebarToggleNamesWhatItWillDo)
{
    auto timeline = open(false, false);
    EXPECT_EQ(timeline->sidebarTooltip(), QStringLiteral("隐藏会话列表"));
    timeline->setListHidden(true);
    EXPECT_EQ(timeline->sidebarTooltip(), QStringLiteral("显示会话列表"));
}

TEST_F(HeaderGate, TheTaskBadgeFollowsTheRoomsEntryWhateverItsSize)
{
    auto timeline = open(true, false);
    EXPECT_FALSE(timeline->taskBadge());
    EXPECT_EQ(timeline->taskLabel(), QStringLiteral("会话任务"));
    // The first round uses an empty set: the room's entry in `pending` raises the badge, not the
    // number of tasks in it. A check for emptiness would fail here.
    for (const QSet<QString>& tasks : {QSet<QString>{}, QSet<QString>{"a", "b"}}) {
        workspace->editTaskUpdates([&](Nembra::RoomTaskUpdates& updates) { updates.pending.insert(group, tasks); });
        // The edit is made in the workspace, so the timeline is flushed before its badge is read.
        timeline->flush();
        EXPECT_TRUE(timeline->taskBadge());
        EXPECT_EQ(timeline->taskLabel(), QStringLiteral("会话任务有更新"));
    }
    // Taking the entry out is what clears the badge, as an empty set would keep it.
    workspace->editTaskUpdates([&](Nembra::RoomTaskUpdates& updates) { updates.pending.remove(group); });
    timeline->flush();
    EXPECT_FALSE(timeline->taskBadge());
}

TEST_F(HeaderGate, TheBottomBarShowsArchivedBeforeTheComposerAndReadOnlyWithoutTheRight)
{
    auto timeline = open(false, false);
    EXPECT_EQ(timeline->bottomBar(), QStringLiteral("composer"));
    // A room the Matrix state does not hold may not be written in.
    workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.remove(group); });
    timeline->flush();
    EXPECT_EQ(timeline->bottomBar(), QStringLiteral("readOnly"));
    EXPECT_EQ(timeline->bottomText(), QStringLiteral("只读会话 · 当前账号没有发送权限"));
    // Archived rooms are matched by `room_id`, a different key from the `teamRoomID` of a team.
    Nembra::WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{NBCore::JSONObject{{"room_id", group}}});
    // The room is put back so that its absence can no longer decide the bar. What is left to
    // choose between is the archive and the composer, and the archive comes first.
    workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(group, NBCore::ChatRoom(group)); });
    timeline->flush();
    EXPECT_EQ(timeline->bottomBar(), QStringLiteral("archived"));
    EXPECT_EQ(timeline->bottomText(), QStringLiteral("已归档 · 恢复后可继续协作"));
}

TEST_F(HeaderGate, SearchOpensOnceAndALaterPressOnlyRefocusesTheField)
{
    auto timeline = open(false, false);
    int focus = 0;
    QObject::connect(timeline.get(), &RoomTimeline::searchFocusRequested, [&] { ++focus; });
    timeline->openSearch();
    EXPECT_TRUE(timeline->searching());
    timeline->setSearch(QStringLiteral("词"));
    // The second press must keep the typed text and the open search, yet ask for the focus again,
    // which brings the count to 2.
    timeline->openSearch();
    EXPECT_TRUE(timeline->searching());
    EXPECT_EQ(timeline->search(), QStringLiteral("词"));
    EXPECT_EQ(focus, 2);
}

TEST_F(HeaderGate, TheLastReadJumpHidesWhileSearchTextIsTyped)
{
    auto timeline = open(false, false);
    timeline->setBoundary(QStringLiteral("$read"));
    EXPECT_TRUE(timeline->lastReadShown());
    // Typing hides the jump without dropping the boundary: once the text is cleared,
    // `jumpToBoundary()` still has its target.
    timeline->setSearch(QStringLiteral("词"));
    EXPECT_FALSE(timeline->lastReadShown());
    timeline->setSearch(QString());
    timeline->jumpToBoundary();
    // The search is empty again at this point, so it is the jump itself that hides the offer now.
    EXPECT_FALSE(timeline->lastReadShown());
    EXPECT_EQ(timeline->reading()->jumps(), 1) << "a jump to the last read message starts";
}
