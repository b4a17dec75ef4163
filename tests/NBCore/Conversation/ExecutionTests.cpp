/*
 * Checks how execution updates in a room become the current run of each agent, and how such runs
 * are then controlled. latestExecutions() reads the updates, executions() leaves out a run that
 * has completed, and the resulting Execution values are matched to messages, chosen as targets, or
 * asked for their stop state. Single runs and group runs obey different rules throughout: they
 * need different capabilities, build different control contents and recognise different stop
 * events. The last test covers QueueRelease, which keeps state between calls so that a completed
 * run is consumed once.
 */
#include "NBCore/Conversation/Execution.h"

#include "Messages.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBTest::jsonObject;
using NBTest::message;
using NBTest::room;
using NBTest::roomEvent;

namespace {

const QString user = QStringLiteral("@user:srv");
const QString agent = QStringLiteral("@agent:srv");
const QString other = QStringLiteral("@zed:srv");

// The defaults describe a usable single run with both capabilities. The capabilities argument is
// raw JSON including its brackets, and extra continues the execution object, so it must start with
// a comma.
MatrixEvent update(const QString& id, const QString& sender, double ts, const QString& status, const QString& run = "r1",
                   const QString& capabilities = R"(["stop","steer"])", const QString& extra = QString())
{
    return roomEvent(id, sender, ts,
                     QStringLiteral(R"({"msgtype":"m.notice","body":"run","dez.udizir.execution":{"run_id":"%1","status":"%2","capabilities":%3%4}})")
                         .arg(run, status, capabilities, extra));
}

const QString groupCapabilities = QStringLiteral(R"(["group_stop","group_steer"])");
// Together with the group capabilities above, this makes an update count as a group run for the
// user: it names a message run and lists the user as controller. The ignored cases below show that
// leaving either out is enough to drop the update.
const QString groupExtra = QStringLiteral(R"(,"message_run_id":"m1","controllers":["@user:srv"])");

} // namespace

TEST(Execution, PhasesOnlyMoveForward)
{
    // Once "completed" is seen at 200, neither the "running" at 300 nor the "failed" at 400 may
    // change it. The start time stays 100, from the first running update.
    const ChatRoom chat = room({user, agent}, {update("$1", agent, 100, "running"), update("$2", agent, 200, "completed"),
                                               update("$3", agent, 300, "running"), update("$4", agent, 400, "failed")});
    const QList<Execution> runs = latestExecutions(chat, user, {agent});
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].status, u"completed");
    EXPECT_EQ(runs[0].startedAt, 100);
    // The id combines agent and run, so equal run ids of two agents do not collide.
    EXPECT_EQ(runs[0].id(), u"@agent:srv/r1");
    // The completed run is still the agent's latest one but is no longer listed here, whereas the
    // room in the next check, holding just the running update, yields one entry.
    EXPECT_TRUE(executions(chat, user, {agent}).isEmpty());
    EXPECT_EQ(executions(room({user, agent}, {update("$1", agent, 100, "running")}), user, {agent}).size(), 1);
}

TEST(Execution, IgnoredUpdates)
{
    // Each inner list is a room of its own. An unknown status, content with neither msgtype nor
    // capabilities, and a single run lacking "steer" are all dropped. So are updates sent by the
    // user or by someone who is not a member.
    const QList<QList<MatrixEvent>> ignored = {
        {update("$1", agent, 100, "paused")},
        {update("$1", agent, 100, "running", "")},
        {roomEvent("$1", agent, 100, R"({"body":"x","dez.udizir.execution":{"run_id":"r1","status":"running"}})")},
        {update("$1", agent, 100, "running", "r1", R"(["stop"])")},
        {update("$1", user, 100, "running")},
        {update("$1", "@stranger:srv", 100, "running")},
        // A group run that does not name the user as controller is a single run without single capabilities.
        {update("$1", agent, 100, "running", "r1", groupCapabilities, R"(,"message_run_id":"m1","controllers":["@x:srv"])")},
        {update("$1", agent, 100, "running", "r1", groupCapabilities, R"(,"controllers":["@user:srv"])")},
    };
    // The user and the stranger are deliberately passed as agents too, so their updates are turned
    // down by another rule and not merely because they are absent from the agent set.
    for (const QList<MatrixEvent>& events : ignored)
        EXPECT_TRUE(latestExecutions(room({user, agent}, events), user, {agent, user, "@stranger:srv"}).isEmpty())
            << events.first().content().find(u"dez.udizir.execution")->serialize().toStdString();
    // Three members: a single run is never listed, a group run is.
    EXPECT_TRUE(latestExecutions(room({user, agent, other}, {update("$1", agent, 100, "running")}), user, {agent}).isEmpty());
    // The same three members as above, but now with group capabilities, a message run and the user
    // as controller, which makes the run visible.
    const QList<Execution> group =
        latestExecutions(room({user, agent, other}, {update("$1", agent, 100, "running", "r1", groupCapabilities, groupExtra)}),
                         user, {agent});
    ASSERT_EQ(group.size(), 1);
    EXPECT_TRUE(group[0].group);
    EXPECT_EQ(group[0].messageRunID, u"m1");
    // A user who is not a member sees nothing.
    EXPECT_TRUE(latestExecutions(room({agent, other}, {update("$1", agent, 100, "running")}), user, {agent}).isEmpty());
}

TEST(Execution, OneRunPerAgentInAgentOrder)
{
    // The update of @zed is the earliest, yet @agent is expected first, so the result does not
    // follow event time. For @agent, a2 was reported later but only as completed; without a
    // running update it does not displace a1.
    const ChatRoom chat = room({user, agent, other},
                               {update("$1", other, 100, "running", "z1", groupCapabilities, groupExtra),
                                update("$2", agent, 110, "running", "a1", groupCapabilities, groupExtra),
                                update("$3", agent, 120, "completed", "a2", groupCapabilities, groupExtra)});
    const QList<Execution> runs = latestExecutions(chat, user, {agent, other});
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].agent, agent);
    EXPECT_EQ(runs[0].run, u"a1"); // its last reported run never ran
    EXPECT_EQ(runs[1].agent, other);
}

TEST(Execution, Controls)
{
    // The first flag after the status makes a run a group run. It decides the shape of the control
    // content: a single run gets one nested object, a group run gets a version and a list of
    // targets.
    Execution single(agent, "r1", "running", false, true, true, false);
    EXPECT_EQ(single.control(true, "ABC-def"), jsonObject(R"({"dez.udizir.control":{"agent_id":"@agent:srv","run_id":"r1","action":"stop"}})"));
    Execution group(agent, "r1", "running", true, true, true, false);
    // The transaction id is the given UUID in lower case with its hyphens removed. The single
    // run's content above carries no transaction id.
    EXPECT_EQ(group.control(false, "6F9619FF-8B86-D011-B42D-00C04FC964FF"), jsonObject(R"({"version":1,"action":"steer",
        "targets":[{"agent_id":"@agent:srv","run_id":"r1"}],"transaction_id":"6f9619ff8b86d011b42d00c04fc964ff"})"));
}

TEST(Execution, MatchesMessages)
{
    Execution run(agent, "r1", "running", false, true, true, false);
    run.messageRunID = QStringLiteral("m1");
    struct Case {
        const char* content;
        bool matches;
    };
    // An execution object settles the question by itself: in the second case its run_id is a
    // number, and the matching run id beside it is not used as a fallback. Otherwise the plain id
    // may equal the run, the message run, or the codex form containing the room id.
    const Case cases[] = {
        {R"({"dez.udizir.execution":{"run_id":"r1"}})", true},
        {R"({"dez.udizir.execution":{"run_id":1},"dir.iruzud.run_id":"r1"})", false},
        {R"({"dir.iruzud.run_id":"r1"})", true},
        {R"({"dir.iruzud.run_id":"m1"})", true},
        {R"({"dir.iruzud.run_id":"codex:message:!room:srv:r1"})", true},
        {R"({"dir.iruzud.run_id":""})", false},
        {R"({"dir.iruzud.run_id":"r2"})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run.matches(message("$m", agent, 1, c.content), "!room:srv"), c.matches) << c.content;
    // The run id alone is not enough, since the same content sent by anyone but the run's agent
    // does not match.
    EXPECT_FALSE(run.matches(message("$m", other, 1, R"({"dir.iruzud.run_id":"r1"})"), "!room:srv"));
}

TEST(Execution, ControlTargets)
{
    const MatrixEvent answer = roomEvent("$ans", agent, 50, R"({"body":"a","dir.iruzud.run_id":"m1"})");
    const ChatRoom chat = room({user, agent}, {answer});
    Execution single(agent, "r1", "running", false, true, true, false);
    Execution group(other, "g1", "running", true, true, true, false);
    group.messageRunID = QStringLiteral("m1");
    Execution agentGroup = group;
    agentGroup.agent = agent;

    // Naming an agent is binding: with no run of that agent the answer is empty, and no other run
    // is offered instead.
    EXPECT_EQ(controlTarget(chat, {single, group}, QString("@nobody:srv"), std::nullopt, false), std::nullopt);
    EXPECT_EQ(controlTarget(chat, {single, group}, other, std::nullopt, false), group);
    // $ans was sent by @agent and names m1, which is also the message run of the group run. That
    // run belongs to @zed, however, so the sender decides and the single run of @agent is chosen.
    EXPECT_EQ(controlTarget(chat, {group, single}, std::nullopt, QString("$ans"), false), single);
    // Both group runs share the message run m1, so only the sender of $ans tells them apart.
    EXPECT_EQ(controlTarget(chat, {group, agentGroup}, std::nullopt, QString("$ans"), false), agentGroup);
    // A reply to a message the room does not hold gives no target, even though the last argument
    // is true and just one run exists.
    EXPECT_EQ(controlTarget(chat, {group}, std::nullopt, QString("$missing"), true), std::nullopt);
    EXPECT_EQ(controlTarget(chat, {group}, std::nullopt, std::nullopt, false), group); // two members
    // With three members, the only run is not chosen automatically unless the last argument is
    // true, as the next check shows.
    EXPECT_EQ(controlTarget(room({user, agent, other}, {}), {group}, std::nullopt, std::nullopt, false), std::nullopt);
    EXPECT_EQ(controlTarget(room({user, agent, other}, {}), {group}, std::nullopt, std::nullopt, true), group);
}

TEST(Execution, StopRequestsOfSingleRuns)
{
    Execution run(agent, "r1", "running", false, true, true, false);
    // The start time gives the stop events below something to be compared with: a stop at 200
    // counts, one at 50 belongs to the time before this run.
    run.startedAt = 100;
    const QString stop = QStringLiteral(R"({"body":"停止","dez.udizir.control":{"agent_id":"@agent:srv","run_id":"r1","action":"stop"}})");
    EXPECT_EQ(stopRequest(room({user, agent}, {}), run, user), StopRequest::None);
    // A pending id is enough for Waiting although the room holds no stop event yet, so the state
    // can show before the request arrives in the room.
    EXPECT_EQ(stopRequest(room({user, agent}, {}), run, user, QString("$pending")), StopRequest::Waiting);
    EXPECT_EQ(stopRequest(room({user, agent}, {roomEvent("$s", user, 200, stop)}), run, user), StopRequest::Waiting);
    // Before the run started, from someone else, redacted, or an edit: not a stop.
    EXPECT_EQ(stopRequest(room({user, agent}, {roomEvent("$s", user, 50, stop)}), run, user), StopRequest::None);
    EXPECT_EQ(stopRequest(room({user, agent}, {roomEvent("$s", other, 200, stop)}), run, user), StopRequest::None);
    EXPECT_EQ(stopRequest(room({user, agent},
                               {roomEvent("$s", user, 200, stop),
                                roomEvent("$x", user, 300, R"({"redacts":"$s"})", "m.room.redaction")}),
                          run, user),
              StopRequest::None);
    QString edited = stop;
    // The relation goes in right after the opening brace. The control object stays the same, so
    // the edit relation is all that stops it from counting.
    edited.insert(1, QStringLiteral(R"("m.relates_to":{"rel_type":"m.replace","event_id":"$orig"},)"));
    EXPECT_EQ(stopRequest(room({user, agent}, {roomEvent("$s", user, 200, edited)}), run, user), StopRequest::None);

    Execution stopping = run;
    stopping.status = QStringLiteral("stopping");
    // The run's own status also means Waiting, without any request in the room. In the reverse
    // case below, a completed run ignores a stop that would otherwise count.
    EXPECT_EQ(stopRequest(room({user, agent}, {}), stopping, user), StopRequest::Waiting);
    Execution ended = run;
    ended.status = QStringLiteral("completed");
    EXPECT_EQ(stopRequest(room({user, agent}, {roomEvent("$s", user, 200, stop)}), ended, user), StopRequest::None);
}

TEST(Execution, StopRequestsOfGroupRuns)
{
    Execution run(agent, "r1", "running", true, true, true, false);
    // A group stop is its own event type and not a message with a control object. Each one built
    // here has the timestamp 200, whatever its id.
    const auto groupStop = [](const QString& id, const QString& targets) {
        return roomEvent(id, user, 200, QStringLiteral(R"({"version":1,"action":"stop","targets":%1})").arg(targets),
                         "dez.udizir.group_control");
    };
    const QString oneTarget = QStringLiteral(R"([{"agent_id":"@agent:srv","run_id":"r1"}])");
    // The rejection comes from the agent and names both the request event and the run it answers.
    const auto rejection = [](const QString& id, const QString& request) {
        return roomEvent(id, agent, 300,
                         QStringLiteral(R"({"version":1,"status":"rejected","request_event_id":"%1","run_id":"r1"})").arg(request),
                         "dez.udizir.group_control_ack");
    };
    EXPECT_EQ(stopRequest(room({user, agent}, {groupStop("$s", oneTarget)}), run, user), StopRequest::Waiting);
    // The group-control version is the number 1; the text "1" is no stop.
    EXPECT_EQ(stopRequest(room({user, agent},
                               {roomEvent("$s", user, 200,
                                          QStringLiteral(R"({"version":"1","action":"stop","targets":%1})").arg(oneTarget),
                                          "dez.udizir.group_control")}),
                          run, user),
              StopRequest::None);
    EXPECT_EQ(stopRequest(room({user, agent}, {groupStop("$s", oneTarget), rejection("$ack", "$s")}), run, user),
              StopRequest::Rejected);
    // $t has the same timestamp as $s and is older than the rejection at 300, yet the state
    // returns to Waiting. The rejection names only $s, so it is tied to a request by id and does
    // not answer another one.
    EXPECT_EQ(stopRequest(room({user, agent}, {groupStop("$s", oneTarget), rejection("$ack", "$s"), groupStop("$t", oneTarget)}),
                          run, user),
              StopRequest::Waiting);
    // A newly pending request outweighs the earlier rejection, so a second attempt shows as
    // Waiting at once.
    EXPECT_EQ(stopRequest(room({user, agent}, {groupStop("$s", oneTarget), rejection("$ack", "$s")}), run, user,
                          QString("$pending")),
              StopRequest::Waiting);
    // Redacting the acknowledgement takes the rejection away, and the still unanswered $s leads
    // back to Waiting.
    EXPECT_EQ(stopRequest(room({user, agent},
                               {groupStop("$s", oneTarget), rejection("$ack", "$s"),
                                roomEvent("$x", agent, 400, R"({"redacts":"$ack"})", "m.room.redaction")}),
                          run, user),
              StopRequest::Waiting);
    // The run is among the targets, but a stop naming two runs is not taken as a stop request for
    // this one.
    EXPECT_EQ(stopRequest(room({user, agent},
                               {groupStop("$s", R"([{"agent_id":"@agent:srv","run_id":"r1"},{"agent_id":"@zed:srv","run_id":"z"}])")}),
                          run, user),
              StopRequest::None);
}

TEST(Execution, QueueRelease)
{
    Execution done(agent, "r1", "completed", false, true, true, false);
    done.startedAt = 100;
    QueueRelease release;
    EXPECT_FALSE(release.consume(std::nullopt, agent));
    EXPECT_FALSE(release.consume(done, other));
    // The refusals before this must not use up the run, or this call would fail. The next one
    // returns false because the same instance remembers what it has consumed.
    EXPECT_TRUE(release.consume(done, agent));
    EXPECT_FALSE(release.consume(done, agent));
    Execution groupDone = done;
    groupDone.group = true;
    groupDone.run = QStringLiteral("r2");
    // A fresh instance has consumed nothing, so the refusal here comes from the run being a group
    // run and not from memory.
    EXPECT_FALSE(QueueRelease().consume(groupDone, agent));

    const ChatRoom chat = room({user, agent}, {});
    Execution awaited(agent, "r2", "running", false, true, true, false);
    awaited.startedAt = 200;
    Execution older = done; // started before the awaited run
    // The completed run started at 100, before the awaited one at 200, so its end says nothing
    // about the awaited run. A run started at 300 does release the queue, again only once per
    // instance.
    EXPECT_FALSE(QueueRelease().consume(older, awaited, chat, user, agent));
    Execution newer = done;
    newer.run = QStringLiteral("r3");
    newer.startedAt = 300;
    QueueRelease waiting;
    EXPECT_TRUE(waiting.consume(newer, awaited, chat, user, agent));
    EXPECT_FALSE(waiting.consume(newer, awaited, chat, user, agent));
    // The awaited run itself completes before anything was consumed, even without start times.
    Execution self(agent, "r2", "completed", false, true, true, false);
    Execution selfAwaited(agent, "r2", "running", false, true, true, false);
    EXPECT_TRUE(QueueRelease().consume(self, selfAwaited, chat, user, agent));

    ChatRoom encrypted = chat;
    encrypted.encrypted = true;
    // The same pair of runs was accepted above, so the encrypted room is the only thing that
    // changes the answer. The next check does the same with a third member.
    EXPECT_FALSE(QueueRelease().consume(newer, awaited, encrypted, user, agent));
    EXPECT_FALSE(QueueRelease().consume(newer, awaited, room({user, agent, other}, {}), user, agent));
    Execution groupNoSteer(agent, "r3", "completed", true, false, true, false);
    groupNoSteer.startedAt = 300;
    // Unlike the two-argument form, this one can accept a completed group run, but only with steer
    // set, as the copy below shows. Asking for a different agent still refuses it.
    EXPECT_FALSE(QueueRelease().consume(groupNoSteer, awaited, chat, user, agent));
    Execution groupSteer = groupNoSteer;
    groupSteer.steer = true;
    EXPECT_TRUE(QueueRelease().consume(groupSteer, awaited, chat, user, agent));
    EXPECT_FALSE(QueueRelease().consume(groupSteer, awaited, chat, user, other));
}
