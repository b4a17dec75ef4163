// Drafts queued behind an agent's run, and stop requests until the run answers them.
#include "tests/Nembra/Sending/SendingFixture.h"

using namespace Nembra;
using NBFixture::Reply;
using NBTest::jsonObject;

namespace {

// Checks when a Workspace lets queued drafts go out and when a requested stop counts as settled,
// judged by the PUTs the scripted deployment records, the entries left in the queue, the error
// text and the composer's draft. Most tests feed agent reports in through arrive(), which stores
// the events and rebuilds the feed, and then call drain() themselves. Order matters: a run has to
// be reported before activeRun() can find it, and a draft is enqueued before the run ends or the
// room changes. The last test replaces these manual steps with a started workspace and scripted
// sync replies.
const char* groupCapabilities = R"(["group_stop","group_steer"])";

// Every test starts with run r1 reported as running in the group room, so whatever it queues waits
// behind that run.
class QueueTest : public ::testing::Test, protected NBTest::SendingFixture {
protected:
    QueueTest()
    {
        // The capabilities are spliced unquoted into the report's JSON, so they must be a valid
        // JSON array. The report comes first because activeRun() expects exactly one active run.
        arrive(room, {report("$g1", 10, "running", groupCapabilities)});
        run = activeRun(room);
    }

    // Queues a draft of the given text behind the run; its transaction.
    QString queue(const QString& body)
    {
        setDraft(room, text(body));
        // Read before enqueue(), which moves the draft into the queue and leaves a blank one with
        // another transaction in the composer.
        const QString transaction = draft(room).transaction();
        workspace->enqueue(room, run);
        return transaction;
    }
    QList<QueuedDraft> entries() const { return workspace->queues().value(room); }
    void drain() { NBTest::waitFor(workspace->drain(room)); }
    QStringList sentBodies() const
    {
        QStringList bodies;
        // A request without a body yields an empty string instead of being skipped, so positions
        // here match those in puts().
        for (const NBFixture::RecordedRequest& request : puts())
            bodies.append(bodyOf(request).string(u"body").value_or(QString()));
        return bodies;
    }

    // Taken while r1 was running. Later reports do not change this copy.
    Execution run;
};

TEST_F(QueueTest, OnlyAFreshMessageDraftIsQueued)
{
    struct Case {
        const char* name;
        // Runs after the workspace has been replaced, and reaches it through the fixture, so it
        // acts on the new one.
        std::function<void()> setup;
    };
    const QList<Case> cases{
        {"no draft", [&] { workspace->setDrafts({}); }},
        {"an edit", [&] { setDraft(room, text(QStringLiteral("x")).editing(NBCore::ChatMessage({.id = "$m", .sender = me, .body = {}, .content = {}}))); }},
        {"already tried", [&] {
             Draft tried = text(QStringLiteral("x"));
             tried.setAttempt(Draft::Attempt(Draft::MessageAttempt{}));
             setDraft(room, tried);
         }},
        {"archived", [&] {
             // The draft itself could be queued, which leaves the archived room as the only ground
             // for refusal.
             setDraft(room, text(QStringLiteral("x")));
             WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{{{"room_id", room}}});
         }},
        {"no access", [&] {
             setDraft(room, text(QStringLiteral("x")));
             WorkspaceProbe::setKnownPrivateRooms(*workspace, QSet<QString>{room});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new workspace has no report of r1, but that cannot cause the refusals: the threaded
        // draft below is queued under the same condition.
        makeWorkspace();
        c.setup();
        const QHash<QString, Draft> before = workspace->drafts();
        workspace->enqueue(room, run);
        EXPECT_TRUE(workspace->queues().isEmpty());
        EXPECT_EQ(workspace->drafts().keys(), before.keys());
        // Without a stored draft, draft(room) returns a default one, whose transaction says
        // nothing about enqueue().
        if (before.contains(room)) {
            EXPECT_EQ(draft(room).transaction(), before.value(room).transaction());
        }
    }

    // In a thread: the entry keeps its thread and the blank draft left behind is of the same thread.
    makeWorkspace();
    Draft threaded = text(QStringLiteral("稍后再说"));
    threaded.thread = QStringLiteral("$root");
    setDraft(room, threaded);
    workspace->enqueue(room, run);
    ASSERT_EQ(workspace->queues().value(room).size(), 1);
    const QueuedDraft entry = workspace->queues().value(room).first();
    EXPECT_EQ(entry.id(), threaded.transaction());
    EXPECT_EQ(entry.draft.thread, QStringLiteral("$root"));
    EXPECT_FALSE(entry.failed);
    EXPECT_TRUE(entry.run() == run);
    EXPECT_TRUE(draft(room).text.isEmpty());
    EXPECT_EQ(draft(room).thread, QStringLiteral("$root"));
    // A homeserver takes a repeated transaction id for a retry of the same message, so the next
    // message needs an id of its own.
    EXPECT_NE(draft(room).transaction(), threaded.transaction());
    // Queueing alone sends nothing; that is left to a drain or a manual send.
    EXPECT_TRUE(puts().isEmpty());
}

TEST_F(QueueTest, TheQueueDrainsInOrderOnlyOnceTheRunEndedAndItsAgentIsIdle)
{
    const QString first = queue(QStringLiteral("一"));
    const QString second = queue(QStringLiteral("二"));
    // Drained twice while r1 runs: repeating the call must not push an entry out either.
    drain();
    drain();
    EXPECT_TRUE(puts().isEmpty());

    // Ended, but the agent already runs another run in the room.
    arrive(room, {report("$g2", 20, "completed", groupCapabilities),
                  report("$g3", 30, "running", groupCapabilities, "r2")});
    drain();
    EXPECT_TRUE(puts().isEmpty());
    // The entries are held, not dropped, although r1, the run they were queued behind, has
    // completed.
    EXPECT_EQ(entries().size(), 2);

    // Stopping counts as idle.
    arrive(room, {report("$g4", 40, "stopping", groupCapabilities, "r2")});
    const Draft typed = text(QStringLiteral("正在写"));
    // Put in the composer before the drain, so that a queued send that touched the composer's
    // draft would show up below.
    setDraft(room, typed);
    // One drain empties the whole queue, head first.
    drain();
    EXPECT_EQ(sentBodies(), QStringList({QStringLiteral("一"), QStringLiteral("二")}));
    ASSERT_EQ(puts().size(), 2);
    // route() splits the path at slashes and drops seven parts: the empty one before the first
    // slash, "_matrix", "client", "v3", "rooms", the room id and "send". The event type and the
    // transaction remain.
    EXPECT_EQ(route(puts().at(0)), QStringList({QStringLiteral("m.room.message"), first}));
    EXPECT_EQ(route(puts().at(1)), QStringList({QStringLiteral("m.room.message"), second}));
    EXPECT_TRUE(entries().isEmpty());
    // The composer's draft is not the queue's.
    EXPECT_EQ(draft(room).text, typed.text);
    EXPECT_EQ(draft(room).transaction(), typed.transaction());
    EXPECT_FALSE(draft(room).attempt());
}

TEST_F(QueueTest, AnUnavailableRunFailsTheHeadAndStopsTheQueue)
{
    queue(QStringLiteral("一"));
    queue(QStringLiteral("二"));
    arrive(room, {report("$g2", 20, "unavailable", groupCapabilities)});
    drain();
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(workspace->error(), QStringLiteral("运行已不可用，排队消息尚未发送。"));
    ASSERT_EQ(entries().size(), 2);
    EXPECT_TRUE(entries().at(0).failed);
    // Only the head is marked; the entry behind it was not tried and stays eligible once the head
    // is dealt with.
    EXPECT_FALSE(entries().at(1).failed);
    // A failed head blocks the queue.
    workspace->setError(std::nullopt);
    drain();
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(QueueTest, ARoomWhereTheUserMayNoLongerPostFailsEveryEntry)
{
    queue(QStringLiteral("一"));
    queue(QStringLiteral("二"));
    arrive(room, {report("$g2", 20, "completed", groupCapabilities)});
    // Archived only after queueing, since enqueue() refuses a draft in an archived room.
    WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{{{"room_id", room}}});
    drain();
    EXPECT_TRUE(puts().isEmpty());
    ASSERT_EQ(entries().size(), 2);
    EXPECT_TRUE(entries().at(0).failed);
    // Here the obstacle is the room and not the head, so the entries behind it fail too.
    EXPECT_TRUE(entries().at(1).failed);
}

TEST_F(QueueTest, AQueueBehindAnAgentOutsideTheDeploymentNeverDrains)
{
    queue(QStringLiteral("一"));
    arrive(room, {report("$g2", 20, "completed", groupCapabilities)});
    WorkspaceProbe::setWorkers(*workspace, QList<NBCore::JSONObject>());
    drain();
    EXPECT_TRUE(puts().isEmpty());
    // The entry waits without being marked failed. A failed head would block later drains even
    // after the agent is back.
    EXPECT_FALSE(entries().first().failed);
    // A history gap holds it as well.
    WorkspaceProbe::setWorkers(*workspace, QList<NBCore::JSONObject>{{{"matrixUserID", agent}}});
    WorkspaceProbe::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>{{room, {"c", "e"}}});
    drain();
    EXPECT_TRUE(puts().isEmpty());
    WorkspaceProbe::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>());
    drain();
    // The same entry now goes out by a plain drain, which shows that neither hold had marked it
    // failed.
    EXPECT_EQ(puts().size(), 1);
}

TEST_F(QueueTest, ADrainAndAManualSendOfTheSameEntryGiveOnePut)
{
    queue(QStringLiteral("一"));
    arrive(room, {report("$g2", 20, "completed", groupCapabilities)});
    Reply slow = accepted("$q1");
    // The delay keeps the drain's PUT unanswered while the manual send of the same entry is made.
    slow.delay = std::chrono::milliseconds(300);
    // A single scripted reply repeats, so a duplicate PUT would be accepted as well and show up in
    // the count.
    putReplies({slow});
    // A QCoro task starts running when it is called, so the drain is already under way before it
    // is awaited below.
    QCoro::Task<> draining = workspace->drain(room);
    // Copied while the entry is still queued; the copy is used again after the entry has gone.
    const QueuedDraft head = entries().first();
    send(room, std::nullopt, false, head);
    NBTest::waitFor(std::move(draining));
    EXPECT_EQ(puts().size(), 1);
    EXPECT_TRUE(entries().isEmpty());
    // Once it left the queue, the row's send does nothing.
    send(room, std::nullopt, false, head);
    EXPECT_EQ(puts().size(), 1);
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(QueueTest, AFailedQueuedSendMarksItsEntryAndLeavesTheDraft)
{
    const QString first = queue(QStringLiteral("一"));
    queue(QStringLiteral("二"));
    arrive(room, {report("$g2", 20, "completed", groupCapabilities)});
    // The status is a success but the body has no event_id, so the send counts as failed.
    putReplies({Reply::json(200, R"({})")});
    const Draft typed = draft(room);
    drain();
    // The drain stops at the failed head. Going on to the second entry would break the order of
    // the messages.
    EXPECT_EQ(puts().size(), 1);
    EXPECT_EQ(workspace->error(), QStringLiteral("服务返回了无法识别的响应。"));
    ASSERT_EQ(entries().size(), 2);
    EXPECT_EQ(entries().at(0).id(), first);
    EXPECT_TRUE(entries().at(0).failed);
    EXPECT_FALSE(entries().at(1).failed);
    EXPECT_EQ(draft(room).transaction(), typed.transaction());

    // Sent from its queue row, the failed entry goes out with its own transaction and leaves the queue.
    putReplies({});
    send(room, std::nullopt, false, entries().at(0));
    ASSERT_EQ(puts().size(), 2);
    // Reusing the transaction lets the homeserver recognise a retry, so the message cannot appear
    // twice if the first PUT did take effect.
    EXPECT_EQ(route(puts().at(1)).at(1), first);
    // A manual send covers just the entry it was given; the second one stays queued.
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(bodyOf(puts().at(1)).string(u"body"), QStringLiteral("一"));
}

TEST_F(QueueTest, AQueuedDraftWhoseTargetLeftIsRefusedOnceAndMarkedFailed)
{
    setDraft(room, text(QStringLiteral("给 Bob")));
    workspace->editDrafts([&](QHash<QString, Draft>& drafts) { drafts[room].target = bob; });
    workspace->enqueue(room, run);
    queue(QStringLiteral("二"));
    // Bob leaves while the draft is waiting. editRoom() changes only the room's state; the feed is
    // rebuilt by the arrive() that follows.
    editRoom(room, [&](NBCore::ChatRoom& current) { current.members.remove(bob); });
    arrive(room, {report("$g2", 20, "completed", groupCapabilities)});
    drain();
    // The missing target is noticed before any request is made.
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(workspace->error(), QStringLiteral("提及的成员已离开。"));
    ASSERT_EQ(entries().size(), 2);
    EXPECT_TRUE(entries().at(0).failed);
    EXPECT_FALSE(entries().at(1).failed);

    // The next sync's drain stops at the failed head without telling it again.
    workspace->setError(std::nullopt);
    arrive(room, {report("$g3", 30, "completed", groupCapabilities)});
    drain();
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(QueueTest, AQueuedFileKeepsItsUploadInTheQueue)
{
    Draft attached = text(QStringLiteral("附件"));
    attached.file = Attachment{QStringLiteral("a.txt"), "a", std::nullopt};
    setDraft(room, attached);
    workspace->enqueue(room, run);
    arrive(room, {report("$g2", 20, "completed", groupCapabilities)});
    putReplies({Reply::json(500, R"({"error":"boom"})")});
    drain();
    ASSERT_EQ(entries().size(), 1);
    EXPECT_TRUE(entries().first().failed);
    ASSERT_TRUE(entries().first().draft.file);
    // The upload's address is written back to the queued entry, which is what lets a retry skip
    // the upload.
    EXPECT_EQ(entries().first().draft.file->uri, QStringLiteral("mxc://t/up1"));
    // The composer's blank draft carries no file.
    EXPECT_FALSE(draft(room).file);

    putReplies({});
    // The entry is read again after the drain, so the copy passed in carries the uploaded address.
    send(room, std::nullopt, false, entries().first());
    // One upload serves both PUTs, the failed one and the retry.
    EXPECT_EQ(uploads().size(), 1);
    EXPECT_EQ(puts().size(), 2);
    EXPECT_TRUE(entries().isEmpty());
}

// No run is set up here; each test reports its own. Runs in the private room offer "stop" and
// "steer", those in the group room the "group_" forms.
class StopTest : public ::testing::Test, protected NBTest::SendingFixture {};

TEST_F(StopTest, AStopStaysInProgressUntilTheRunEnds)
{
    arrive(dm, {report("$d1", 10, "running", R"(["stop","steer"])")});
    const Execution single = activeRun(dm);
    const Draft written = text(QStringLiteral("别动我的草稿"));
    setDraft(dm, written);
    // A fixed event id, because the pending request is stored with the id of the stop event and
    // compared below.
    putReplies({accepted("$stop1")});
    send(dm, single, true);
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(workspace->stopping().value(dm),
              QList<Workspace::StopRequest>({Workspace::StopRequest{single, QStringLiteral("$stop1")}}));
    Execution copy = single;
    // A run whose capabilities differ still counts as the one being stopped, so a later report
    // with another list does not lose the pending stop.
    copy.capabilities.append(QStringLiteral("steer_media"));
    EXPECT_TRUE(workspace->isStopping(copy, dm));
    EXPECT_FALSE(workspace->isStopping(single, room));
    EXPECT_EQ(draft(dm).text, written.text);
    EXPECT_EQ(draft(dm).transaction(), written.transaction());
    EXPECT_FALSE(draft(dm).attempt());

    // A second stop while the first is pending, and a steer, go nowhere.
    send(dm, single, true);
    // Without the stop flag, a send that names a run is a steer. The draft has text, so it is the
    // pending stop that holds it back.
    send(dm, single);
    EXPECT_EQ(puts().size(), 1);

    // The agent is stopping: still in progress.
    arrive(dm, {report("$d2", 20, "stopping", R"(["stop","steer"])")});
    EXPECT_TRUE(workspace->isStopping(single, dm));
    // A history gap keeps it until the gap is closed.
    arrive(dm, {report("$d3", 30, "stopped", R"(["stop","steer"])")});
    EXPECT_FALSE(workspace->isStopping(single, dm));
    // The room's key goes with its last request; no empty list is left behind.
    EXPECT_FALSE(workspace->stopping().contains(dm));
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(StopTest, AGapHoldsPendingStops)
{
    arrive(dm, {report("$d1", 10, "running", R"(["stop","steer"])")});
    const Execution single = activeRun(dm);
    // No draft is set: a stop request does not need one.
    send(dm, single, true);
    WorkspaceProbe::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>{{dm, {"c", "e"}}});
    arrive(dm, {report("$d3", 30, "stopped", R"(["stop","steer"])")});
    EXPECT_TRUE(workspace->isStopping(single, dm));
    WorkspaceProbe::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>());
    // The "stopped" report is already stored, so a rebuild with no new events settles the stop
    // once the gap is gone.
    workspace->rebuild(dm);
    EXPECT_FALSE(workspace->isStopping(single, dm));
}

TEST_F(StopTest, AnUnavailableRunEndsTheStopWithItsText)
{
    arrive(dm, {report("$d1", 10, "running", R"(["stop","steer"])")});
    const Execution single = activeRun(dm);
    send(dm, single, true);
    arrive(dm, {report("$d2", 20, "unavailable", R"(["stop","steer"])")});
    EXPECT_FALSE(workspace->stopping().contains(dm));
    // The stop is given up rather than confirmed: an unavailable run does not tell whether it
    // stopped, so the user is told.
    EXPECT_EQ(workspace->error(), QStringLiteral("运行已不可用，无法确认是否停止。"));
}

TEST_F(StopTest, ARejectedGroupStopNamesTheAgent)
{
    arrive(room, {report("$g1", 10, "running", groupCapabilities)});
    const Execution group = activeRun(room);
    putReplies({accepted("$stop1")});
    send(room, group, true);
    ASSERT_TRUE(workspace->isStopping(group, room));
    // Builds the agent's answer to a group stop. The request id is fixed to $stop1, so an answer
    // to another request has to overwrite it.
    const auto acknowledgement = [](const char* id, const char* status, const char* run) {
        return NBCore::MatrixEvent({
            .event_id = QString::fromLatin1(id),
            .sender = agent,
            .type = QStringLiteral("dez.udizir.group_control_ack"),
            .origin_server_ts = 50.0,
            .state_key = std::nullopt,
            .redacts = std::nullopt,
            .content = jsonObject(qPrintable(QStringLiteral(R"({"version":1,"status":"%1","run_id":"%2","request_event_id":"$stop1"})")
                                                 .arg(QString::fromLatin1(status), QString::fromLatin1(run)))),
        });
    };
    // An acceptance, or a rejection about another run, leaves it pending.
    arrive(room, {acknowledgement("$a1", "accepted", "r1"), acknowledgement("$a2", "rejected", "r7")});
    EXPECT_TRUE(workspace->isStopping(group, room));
    EXPECT_EQ(workspace->error(), std::nullopt);
    arrive(room, {acknowledgement("$a3", "rejected", "r1")});
    EXPECT_FALSE(workspace->isStopping(group, room));
    EXPECT_EQ(workspace->error(), QStringLiteral("助手 未接受停止请求，请查看当前运行状态。"));

    // An agent that left the room meanwhile is named by its id.
    workspace->setError(std::nullopt);
    arrive(room, {report("$g5", 60, "running", groupCapabilities, "r5")});
    // r1 never got a final report, yet activeRun() expects one run: the agent's later report about
    // r5 takes its place.
    const Execution next = activeRun(room);
    putReplies({accepted("$stop2")});
    send(room, next, true);
    ASSERT_TRUE(workspace->isStopping(next, room));
    // Removed only after the stop was accepted, so the name is missing just when the rejection has
    // to be worded.
    editRoom(room, [](NBCore::ChatRoom& r) { r.members.remove(agent); });
    NBCore::MatrixEvent rejected = acknowledgement("$a4", "rejected", "r5");
    // Replaces the helper's $stop1 with the id the second stop was accepted under.
    rejected.edit().content.insert(QStringLiteral("request_event_id"), QStringLiteral("$stop2"));
    arrive(room, {rejected});
    EXPECT_FALSE(workspace->isStopping(next, room));
    EXPECT_EQ(workspace->error(), QStringLiteral("@agent:t 未接受停止请求，请查看当前运行状态。"));
}

} // namespace

namespace {

// Here the workspace is started and takes its reports from sync replies, so the drain is set off
// by the sync itself.
class SyncedQueueTest : public ::testing::Test, protected NBTest::SendingFixture {};

TEST_F(SyncedQueueTest, TheSyncReplyThatEndsTheRunSendsTheQueueAndTheSentEventComesBackThroughSync)
{
    // The started workspace needs the agent among its workers; a queue behind an agent outside the
    // deployment would be held.
    server.reply("GET", "/api/v1/workers",
                 Reply::json(200, R"({"workers":[{"name":"助手","matrixUserID":"@agent:t"}]})"));
    arrive(room, {report("$g1", 10, "running", groupCapabilities)});
    setDraft(room, text(QStringLiteral("等你忙完")));
    const QString transaction = draft(room).transaction();
    workspace->enqueue(room, activeRun(room));
    // Each arg() call fills the lowest marker left, so the values go in as id, time, status,
    // unlike the parameter order. For ("completed", "$g2", 20), %1 becomes $g2, %2 becomes 20 and
    // %3 becomes completed.
    const auto ending = [&](const char* status, const char* id, int time) {
        return QStringLiteral(R"({"event_id":"%1","sender":"@agent:t","type":"m.room.message","origin_server_ts":%2,
            "content":{"msgtype":"m.notice","body":"s","dez.udizir.execution":{"status":"%3","run_id":"r1",
            "capabilities":["group_stop","group_steer"],"message_run_id":"m1","controllers":["@alice:nembra.test"]}}})")
            .arg(QString::fromLatin1(id))
            .arg(time)
            .arg(QString::fromLatin1(status));
    };
    // The events are joined with commas into the timeline array, so an empty list gives a valid
    // reply with no events. Both values are filled in one arg() call, so a percent sign in an
    // event is not taken for a marker.
    const auto reply = [](const QString& batch, const QStringList& events) {
        return QStringLiteral(R"({"next_batch":"%1","rooms":{"join":{"!r:t":{"timeline":{"events":[%2]}}}}})")
            .arg(batch, events.join(u','))
            .toUtf8();
    };
    sync.push(reply(QStringLiteral("s1"), {}));
    start(*workspace);
    // The first reply comes while the rooms' access is still being determined: the queue only waits.
    ASSERT_TRUE(NBTest::waitUntil([&] { return sync.requests().size() >= 2 && !workspace->checkingRoomAccess(); }));
    ASSERT_EQ(workspace->queues().value(room).size(), 1);
    EXPECT_FALSE(workspace->queues().value(room).first().failed);
    sync.push(reply(QStringLiteral("s2"), {ending("completed", "$g2", 20)}));
    sync.release();
    ASSERT_TRUE(NBTest::waitUntil([&] { return puts().size() == 1; }));
    EXPECT_EQ(route(puts().first()).at(1), transaction);
    // A separate wait, since the deployment records the PUT before the workspace has handled its
    // answer and removed the entry.
    ASSERT_TRUE(NBTest::waitUntil([&] { return workspace->queues().value(room).isEmpty(); }));
    // No local echo: the message is in the room only once sync brings it back.
    EXPECT_FALSE(workspace->matrix().rooms.value(room).events().contains(QStringLiteral("$sent1")));
    // With no script set, the first accepted send gets the id $sent1, so this event is the queued
    // message coming back.
    sync.push(reply(QStringLiteral("s3"),
                    {QStringLiteral(R"({"event_id":"$sent1","sender":"@alice:nembra.test","type":"m.room.message",
                        "origin_server_ts":30,"content":{"msgtype":"m.text","body":"等你忙完"}})")}));
    sync.release();
    ASSERT_TRUE(NBTest::waitUntil([&] {
        // Kept in a local because feeds().value() returns a temporary; both iterators must come
        // from the same list.
        const QList<NBCore::ChatMessage> shown = workspace->feeds().value(room).messages;
        return std::any_of(shown.cbegin(), shown.cend(), [](const NBCore::ChatMessage& m) { return m.id() == u"$sent1"; });
    }));
    // Neither the message's return nor the further sync reply makes the queue send it again.
    EXPECT_EQ(puts().size(), 1);
    stop();
}

} // namespace
