// Agent runs the user may stop or steer, their end confirmation and their control messages.
#include "FeedTestSupport.h"
#include "Nembra/Feed/Execution.h"
#include "Nembra/Feed/RoomFeed.h"

#include <gtest/gtest.h>

using namespace Nembra;
using namespace FeedTest;
using NBCore::ChatRoom;
using NBCore::MatrixEvent;

namespace {

// Its id sorts after "@agent:hs", which the expected order of active runs relies on.
const QString other = QStringLiteral("@other:hs");

// Builds an agent's run report as a notice event. The capabilities and controllers are pasted in
// as raw JSON, so a case may pass a list or the bare word null. The defaults describe a group run
// of message run "m1" that "@user:hs" may control.
MatrixEvent report(const QString& id, const QString& sender, double time, const QString& status, const QString& run,
                   const char* capabilities = R"(["group_stop", "group_steer"])", const QString& messageRun = "m1",
                   const char* controllers = R"(["@user:hs"])")
{
    return event(id, sender, time,
                 qPrintable(QStringLiteral(R"({"msgtype": "m.notice", "body": "s", "dez.udizir.execution": {
                     "status": "%1", "run_id": "%2", "capabilities": %3, "message_run_id": "%4", "controllers": %5}})")
                                .arg(status, run, capabilities, messageRun, controllers)));
}

// Fills the member list by hand, because the reports themselves bring no membership. Leaving an id
// out of the list stands for somebody who has left or never joined.
ChatRoom roomWith(const QList<MatrixEvent>& events, const QStringList& members = {user, agent, other})
{
    ChatRoom room = roomOf(events);
    for (const QString& member : members)
        room.members.insert(member, member);
    return room;
}

// Joins agent and run id, as in "@agent:hs/r1", and keeps the order of the answer, so the
// comparisons below check the order of the runs too.
QStringList runIDs(const QList<Execution>& runs)
{
    QStringList result;
    for (const Execution& run : runs)
        result.append(run.agent + u'/' + run.id);
    return result;
}

const QSet<QString> agents{agent, other};

} // namespace

TEST(Execution, WhoseReportsCount)
{
    // This report counts as it stands. The checks after it change one condition at a time, so that
    // an empty answer can be put down to that condition.
    const MatrixEvent running = report("$1", agent, 1, "running", "r1");
    EXPECT_EQ(runIDs(Execution::active(roomWith({running}), user, agents)), QStringList({"@agent:hs/r1"}));
    // Not a member, the user's own report, a departed agent, a sender outside the agents.
    EXPECT_TRUE(Execution::active(roomWith({running}, {agent, other}), user, agents).isEmpty());
    // The user is even named as an agent here, and the report still does not count.
    EXPECT_TRUE(Execution::active(roomWith({report("$1", user, 1, "running", "r1")}), user, {user}).isEmpty());
    EXPECT_TRUE(Execution::active(roomWith({running}, {user, other}), user, agents).isEmpty());
    EXPECT_TRUE(Execution::active(roomWith({running}), user, {other}).isEmpty());
    // An edit of a report and redacted reports, by field or by content.
    MatrixEvent edited = running;
    // The relation alone makes the report an edit: its target "$0" is not in the room, and the
    // report is dropped all the same.
    edited.edit().content.insert("m.relates_to", NBCore::JSONObject{{"rel_type", "m.replace"}, {"event_id", "$0"}});
    EXPECT_TRUE(Execution::active(roomWith({edited}), user, agents).isEmpty());
    // The redaction names its target inside the content, not in the event's own field, and must
    // still remove "$1".
    MatrixEvent redaction = event("$x", user, 2, R"({"redacts": "$1"})", "m.room.redaction");
    EXPECT_TRUE(Execution::active(roomWith({running, redaction}), user, agents).isEmpty());
    // A report about the agent's own digest notice.
    const MatrixEvent digest = event("r1", agent, 0, R"({"msgtype": "m.notice", "body": "d", "dir.iruzud.coordination":
        {"channel_meta": {"sender_id": "@agent:hs", "agent_matrix_user_id": "@agent:hs",
                          "vortig_coordination": {"kind": "assistant_digest"}}}})");
    // The digest's event id is "r1", the same as the run id of the report. That match ties the two
    // together; the message run id stays "m1".
    EXPECT_TRUE(Execution::active(roomWith({running, digest}), user, agents).isEmpty());
    MatrixEvent foreignDigest = digest;
    // The content still names "@agent:hs", so with another sender the notice is no longer the
    // agent's own digest and the run counts again.
    foreignDigest.edit().sender = other;
    EXPECT_EQ(Execution::active(roomWith({running, foreignDigest}), user, agents).size(), 1);
}

// Checks how capabilities decide between a single and a group run. In a room of two, "stop" with
// "steer" gives a single run, while "stop" beside "group_stop" gives a group run.
TEST(Execution, SingleAndGroupRuns)
{
    struct Case {
        const char* capabilities;
        QStringList members;
        bool group;
    } cases[] = {
        {R"(["stop", "steer"])", {user, agent}, false},
        {R"(["stop", "group_stop"])", {user, agent}, true},
        {R"(["group_stop", "group_steer"])", {user, agent}, true},
        {R"(["stop", "steer", "group_stop"])", {user, agent, other}, true},
    };
    for (const Case& c : cases) {
        const QList<Execution> runs =
            Execution::active(roomWith({report("$1", agent, 1, "running", "r1", c.capabilities)}, c.members), user, agents);
        // Ends the test when nothing was found, since first() below needs a list that is not
        // empty.
        ASSERT_EQ(runs.size(), 1) << c.capabilities;
        EXPECT_EQ(runs.first().group, c.group) << c.capabilities;
        // Each report carries "m1", but a single run must leave it out and keep an empty message
        // run id.
        EXPECT_EQ(runs.first().messageRunID, c.group ? "m1" : "") << c.capabilities;
    }
    // A group run needs controllers naming the user, a message run id and a group capability.
    for (const MatrixEvent& e : {report("$1", agent, 1, "running", "r1", R"(["group_stop"])", "m1", "null"),
                                 report("$1", agent, 1, "running", "r1", R"(["group_stop"])", "m1", R"(["@x:hs"])"),
                                 report("$1", agent, 1, "running", "r1", R"(["group_stop"])", ""),
                                 report("$1", agent, 1, "running", "r1", R"(["stop", "group_steer_media"])")})
        EXPECT_TRUE(Execution::active(roomWith({e}), user, agents).isEmpty());
}

TEST(Execution, ActiveRuns)
{
    // Capabilities of a single run; the reports without them fall back to the group defaults of
    // report().
    const char* single = R"(["stop", "steer"])";
    struct Case {
        const char* name;
        QList<MatrixEvent> events;
        QStringList members;
        QStringList active;
    } cases[] = {
        {"stopping single hides group runs",
         {report("$1", agent, 1, "running", "r1", single), report("$2", agent, 2, "stopping", "r1", single),
          report("$3", other, 3, "running", "g1")},
         {user, agent},
         {}},
        {"completed single lets group runs through by agent id",
         {report("$1", other, 1, "running", "g2"), report("$2", agent, 2, "running", "g1")},
         {user, agent, other},
         {"@agent:hs/g1", "@other:hs/g2"}},
        {"a later group run replaces the earlier; its failure leaves none",
         {report("$1", agent, 1, "running", "g1"), report("$2", agent, 2, "running", "g2"),
          report("$3", agent, 3, "failed", "g2")},
         {user, agent, other},
         {}},
        {"running again after stopped stays inactive",
         {report("$1", agent, 1, "running", "g1"), report("$2", agent, 2, "stopped", "g1"),
          report("$3", agent, 3, "running", "g1")},
         {user, agent, other},
         {}},
    };
    // The table covers order and replacement. "@other:hs" reports first, yet "@agent:hs" is listed
    // first. When g2 has replaced g1 and then fails, g1 does not come back. A "running" at time 3
    // does not revive a run that stopped at time 2.
    for (const Case& c : cases) {
        const ChatRoom room = roomWith(c.events, c.members);
        EXPECT_EQ(runIDs(Execution::active(room, user, agents)), c.active) << c.name;
        // The feed answers the same from what it read once.
        const RoomFeed feed(room, agents);
        EXPECT_EQ(runIDs(feed.active(room, user, agents)), c.active) << c.name;
        // Asked a second time, so that whatever the feed keeps from the first call cannot change
        // its answer.
        EXPECT_EQ(runIDs(feed.active(room, user, agents)), c.active) << c.name;
    }
    // A single run completed lets group runs of the room through.
    const ChatRoom room = roomWith({report("$1", agent, 1, "running", "r1", single),
                                    report("$2", agent, 2, "completed", "r1", single)},
                                   {user, agent});
    EXPECT_TRUE(Execution::active(room, user, agents).isEmpty());
}

// Checks which end report confirms a run, asked of the room directly and through a feed built from
// it.
TEST(Execution, Confirmation)
{
    const ChatRoom room = roomWith({report("$1", agent, 1, "running", "g1"), report("$2", agent, 2, "stopped", "g1"),
                                    report("$3", agent, 3, "completed", "g1"),
                                    report("$4", agent, 4, "failed", "g2", R"(["group_stop"])", "other")});
    // The capabilities are left empty: confirming an end works without them.
    const Execution run{.id = "g1", .agent = agent, .group = true, .capabilities = {}, .messageRunID = "m1"};
    // "stopped" at time 2 stands, although "completed" follows for the same run at time 3.
    EXPECT_EQ(run.confirmation(room, user), "stopped");
    const RoomFeed feed(room, agents);
    EXPECT_EQ(feed.confirmation(run, room, user), "stopped");
    Execution otherMessage = run;
    otherMessage.id = "g2";
    // The run id g2 fits the failed report, but that report belongs to message run "other" and
    // this run still says "m1", so there is no confirmation.
    EXPECT_FALSE(otherMessage.confirmation(room, user));
    EXPECT_FALSE(feed.confirmation(otherMessage, room, user));
    otherMessage.messageRunID = "other";
    EXPECT_EQ(otherMessage.confirmation(room, user), "failed");
}

// Uses runs made by hand, without a room, to check where a control is sent and what it contains.
TEST(Execution, RouteAndControl)
{
    Execution single{.id = "r1", .agent = agent, .group = false, .capabilities = {"stop", "steer"}, .messageRunID = ""};
    Execution group{.id = "g1", .agent = agent, .group = true, .capabilities = {"group_steer_media"}, .messageRunID = "m"};
    // A single run is controlled by an ordinary message, and the given id is passed on unchanged.
    EXPECT_EQ(single.route("AB-12-cd"), QStringList({"m.room.message", "AB-12-cd"}));
    // A group run has its own event type. Its id gets a prefix, loses the dashes and turns to
    // lower case: "AB-12-cd" becomes "nembra_group_ab12cd".
    EXPECT_EQ(group.route("AB-12-cd"), QStringList({"dez.udizir.group_control", "nembra_group_ab12cd"}));
    EXPECT_EQ(single.control("stop"),
              NBTest::jsonObject(R"({"dez.udizir.control": {"agent_id": "@agent:hs", "run_id": "r1", "action": "stop"}})"));
    const NBCore::JSONObject steer = group.control("steer");
    // A group control lists its targets as pairs of agent and run, where the single control above
    // names one agent and run directly.
    EXPECT_EQ(steer, NBTest::jsonObject(R"({"action": "steer", "version": 1,
        "targets": [{"agent_id": "@agent:hs", "run_id": "g1"}]})"));
    // The version has to go out as a number, so its type is checked by itself.
    EXPECT_TRUE(steer.find(u"version")->isNumber());
    EXPECT_TRUE(single.stop() && single.steer() && !single.media());
    // "group_steer_media" allows media only; it does not imply plain steering.
    EXPECT_TRUE(!group.stop() && !group.steer() && group.media());
    Execution sameRun = group;
    sameRun.capabilities = {"group_stop"};
    // Two reports of one run may differ in capabilities. matches() still takes them for the same
    // run, while == tells them apart.
    EXPECT_TRUE(group.matches(sameRun));
    EXPECT_FALSE(group == sameRun);
}
