// When the room view offers the manager tools: the administrator's chat with the default Manager, and
// the predicate by which later work learns that the chat is still that.
#include "tests/Nembra/Sending/SendingFixture.h"

#include "Nembra/Timeline/RoomTimeline.h"

#include <gtest/gtest.h>

using Nembra::RoomTimeline;
using Nembra::WorkspaceProbe;

namespace {

// Starts each test from the one state in which the tools are offered: an administrator signed in,
// the room `dm` selected and one usable default Manager row. The tests then disturb that state and
// read managerInput(), or active() on a context taken earlier. Their cases share one fixture
// object, so each loop pass calls prepare() again before it opens its timeline. The case lambdas
// capture the fixture rather than a workspace, so they act on the one set up in the same pass.
class ManagerContext : public ::testing::Test, protected NBTest::SendingFixture {
protected:
    void SetUp() override { prepare(); }

    // The administrator signed in, in the chat with the default Manager.
    void prepare()
    {
        makeWorkspace();
        // Level 1 is what makes Alice an administrator here; the cases that take the right away
        // differ from this profile only in level 2.
        WorkspaceProbe::setProfile(*workspace, std::optional(NBCore::Profile{
                                                   .name = "Alice", .permissionLevel = 1, .accessibleTeams = std::nullopt}));
        managers({manager(agent)});
        workspace->setSelected(dm);
    }

    // The defaults give the usable row. `user` is a JSON value instead of a string so that a case
    // can also pass a number, as manager(7) does.
    static NBCore::JSONObject manager(NBCore::JSONValue user, const char* name = "default", const QString& in = dm)
    {
        return NBCore::JSONObject{{"name", name}, {"roomID", in}, {"matrixUserID", std::move(user)}};
    }
    // Takes the complete list: a case that passes one row thereby drops the row from prepare().
    void managers(QList<NBCore::JSONObject> rows) { WorkspaceProbe::setManagers(*workspace, std::move(rows)); }

    // The timeline is built on a plain pointer to the workspace. Both loops keep it in a local of
    // the loop body, so it is gone before prepare() runs for the next case.
    std::unique_ptr<RoomTimeline> open()
    {
        return std::make_unique<RoomTimeline>(workspace.get(), Nembra::Conversation{dm, "Manager", "", true});
    }
};

} // namespace

TEST_F(ManagerContext, TheToolsNeedEveryConditionOfTheManagerChat)
{
    struct Case {
        const char* name;
        std::function<void(RoomTimeline&)> given;
        bool offered;
    };
    // Each refused case breaks a single condition of the first one, so a failure points at that
    // condition. The last two fix the choice among several default rows: the first decides alone.
    // {agent, @other:t} gives agent, while {me, agent} gives no tools, because the search does not
    // go on to the usable second row.
    const QList<Case> cases{
        {"the administrator in the Manager chat", [](RoomTimeline&) {}, true},
        {"the search open", [](RoomTimeline& timeline) { timeline.setSearching(true); }, false},
        {"a thread open",
         [&](RoomTimeline&) {
             // An open thread is part of the room's draft in the workspace, not of the timeline;
             // drafts[dm] creates the draft if there is none yet.
             workspace->editDrafts([](QHash<QString, Nembra::Draft>& drafts) { drafts[dm].thread = "$root"; });
         },
         false},
        {"an encrypted room", [&](RoomTimeline&) { editRoom(dm, [](NBCore::ChatRoom& r) { r.encrypted = true; }); },
         false},
        {"another room selected", [&](RoomTimeline&) { workspace->setSelected(room); }, false},
        {"signed out",
         [&](RoomTimeline&) { WorkspaceProbe::setSignedSession(*workspace, std::optional<Nembra::LoginSession>()); },
         false},
        {"no profile yet",
         [&](RoomTimeline&) { WorkspaceProbe::setProfile(*workspace, std::optional<NBCore::Profile>()); }, false},
        {"not an administrator",
         [&](RoomTimeline&) {
             WorkspaceProbe::setProfile(*workspace, std::optional(NBCore::Profile{
                                                        .name = "Alice", .permissionLevel = 2, .accessibleTeams = std::nullopt}));
         },
         false},
        {"the default Manager of another room", [&](RoomTimeline&) { managers({manager(agent, "default", room)}); },
         false},
        {"a Manager not named default", [&](RoomTimeline&) { managers({manager(agent, "ops")}); }, false},
        {"a user id without @", [&](RoomTimeline&) { managers({manager("agent:t")}); }, false},
        {"a user id without a server", [&](RoomTimeline&) { managers({manager("@agent")}); }, false},
        {"the user's own id", [&](RoomTimeline&) { managers({manager(me)}); }, false},
        {"a user id that is no text", [&](RoomTimeline&) { managers({manager(7)}); }, false},
        {"a second default row after a usable one",
         [&](RoomTimeline&) { managers({manager(agent), manager("@other:t")}); }, true},
        {"a usable default row after an unusable one", [&](RoomTimeline&) { managers({manager(me), manager(agent)}); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        const auto timeline = open();
        // The change comes after open(), so the timeline has to notice a condition lost or
        // replaced while it is showing. flush() stands between the change and the reads.
        c.given(*timeline);
        timeline->flush();
        EXPECT_EQ(timeline->managerInput(), c.offered);
        // manager() is dereferenced only in the offered cases, since elsewhere it may hold
        // nothing.
        if (c.offered) {
            EXPECT_EQ(timeline->manager()->manager, agent) << "the first default row counts";
            EXPECT_EQ(timeline->manager()->room, dm);
            EXPECT_TRUE(timeline->manager()->active());
        }
    }
}

TEST_F(ManagerContext, ItStaysActiveOnlyWhileTheSameAdministratorIsInTheSameManagerChat)
{
    // `change` takes no timeline, unlike `given` above, because everything that ends a context
    // here happens in the workspace.
    struct Case {
        const char* name;
        std::function<void()> change;
        bool active;
    };
    // A row with another name beside the Manager's leaves the context active, so it is the
    // Manager's own row that counts and not the list as a whole. Removing the room ends the
    // context although `dm` is still the selected id.
    const QList<Case> cases{
        {"nothing changed", [] {}, true},
        {"another row beside the Manager's", [&] { managers({manager(agent), manager("@ops:t", "ops")}); }, true},
        {"another session signed in",
         // Of the same account: every sign-in is a session of its own.
         [&] { WorkspaceProbe::setSignedSession(*workspace, Nembra::LoginSession{account(), std::nullopt}); },
         false},
        {"the administrator level lost",
         [&] {
             WorkspaceProbe::setProfile(*workspace, std::optional(NBCore::Profile{
                                                        .name = "Alice", .permissionLevel = 2, .accessibleTeams = std::nullopt}));
         },
         false},
        {"another room selected", [&] { workspace->setSelected(room); }, false},
        {"the room encrypted", [&] { editRoom(dm, [](NBCore::ChatRoom& r) { r.encrypted = true; }); }, false},
        {"the room gone",
         [&] { workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms.remove(dm); }); }, false},
        {"the Manager row changed", [&] { managers({manager("@other:t")}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        const auto timeline = open();
        // Stops here if no context was offered, as the next line dereferences it.
        ASSERT_TRUE(timeline->manager());
        // A copy, as later work would keep it. What is tested is the context of that moment,
        // whatever the timeline offers after the change.
        const Nembra::ManagerChatContext context = *timeline->manager();
        c.change();
        // Asked without a flush(): the answer has to follow the workspace at once, not the
        // timeline's next update.
        EXPECT_EQ(context.active(), c.active);
    }
}
