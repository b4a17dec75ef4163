/*
 * Drives ContextControl over real HTTP against a local server that answers from a script per
 * agent, and checks both the requests it sends and the rows it shows. A test scripts replies,
 * builds a Gauge, and calls setRuns, which starts the first read; replies then fill values() and
 * the rows. Optimising goes through act, confirm and a compact request, followed by polling reads.
 * Network answers arrive in real time and are awaited with waitUntil, while poll delays run on a
 * fake clock that moves only when a test advances it. A test therefore waits for a pending timer
 * before advancing, or the step would be spent before the delay began.
 */
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/ContextMeter/ContextControl.h"
#include "Nembra/ContextMeter/ContextMeter.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <mutex>

using namespace Nembra;
using NBTest::waitUntil;
using NBCore::ChatContextUsage;
using NBCore::ContextAction;
using NBFixture::RecordedRequest;
using NBFixture::Reply;
using Phase = ContextControl::Phase;
using Action = ContextRows::Action;

namespace {

const QString user = QStringLiteral("@alice:hs");
const QString ada = QStringLiteral("@ada:hs");
const QString bob = QStringLiteral("@bob:hs");

// Finds the agent a request is about, whichever way it is carried: the compact and cancel POSTs
// name it in a JSON body, the GET in its query string. An empty body is what tells them apart.
QString agentOf(const RecordedRequest& request)
{
    if (!request.body.isEmpty())
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("agent_id")).toString();
    // FullyDecoded turns percent escapes back into characters, so that an id sent as %40ada%3Ahs
    // still equals "@ada:hs" when used as a script key.
    return QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue(QStringLiteral("agent_id"), QUrl::FullyDecoded);
}

// The controller's chat-context endpoint with a script of replies per agent; each agent's last reply repeats.
class ContextServer {
    // Declared before the server, which serves from them on its own threads until it is gone.
    mutable std::mutex m_mutex;
    // Keyed by agent id. The server's threads consume it while the test thread replaces scripts,
    // so each access holds m_mutex.
    QHash<QString, QList<Reply>> m_scripts;

public:
    ContextServer()
    {
        NBTest::ensureCoreApplication();
        for (const QByteArray& path : {QByteArray("/api/v1/chat/context"), QByteArray("/api/v1/chat/context/compact"),
                                       QByteArray("/api/v1/chat/context/cancel")}) {
            // All three endpoints draw from the same script, so a script lists an agent's replies
            // in the order of its requests of any kind. With {ready, queued}, a GET takes "ready"
            // and a following compact gets "queued".
            server.route(path == "/api/v1/chat/context" ? "GET" : "POST", path, [this](const RecordedRequest& request) {
                std::lock_guard lock(m_mutex);
                QList<Reply>& script = m_scripts[agentOf(request)];
                // An agent without a script is ready at 1000 of 100000 tokens, which lets a test
                // script only the agents it cares about.
                if (script.isEmpty())
                    return Reply::json(200, R"({"status":"ready","used_tokens":1000,"window_tokens":100000})");
                // Taking the first reply only while more than one is left makes the last one
                // permanent: {queued, ready} answers queued once and ready from then on.
                return script.size() > 1 ? script.takeFirst() : script.first();
            });
        }
    }

    // Replaces what is left of the agent's earlier script, so a test can begin a new sequence
    // midway. Requests already answered are unaffected.
    void script(const QString& agent, QList<Reply> replies)
    {
        std::lock_guard lock(m_mutex);
        m_scripts[agent] = std::move(replies);
    }

    // The requests for one agent: "GET", "compact" or "cancel".
    QStringList asked(const QString& agent) const
    {
        // Kinds come out in the order the server recorded the requests, so a test can compare the
        // whole conversation with one list.
        QStringList kinds;
        for (const RecordedRequest& request : server.requests()) {
            if (!request.path.startsWith("/api/v1/chat/context") || agentOf(request) != agent)
                continue;
            // A POST is named by the last segment of its path, so "/api/v1/chat/context/compact"
            // becomes "compact".
            kinds.append(request.method == "GET" ? QStringLiteral("GET") : QString::fromUtf8(request.path.split('/').last()));
        }
        return kinds;
    }

    // Public so that tests can hold replies, count requests and override a route directly. As the
    // last member it is destroyed first, while the mutex and the scripts its handlers use still
    // exist.
    NBFixture::FixtureServer server;
};

// The window is fixed at 100000 tokens, so used divided by 1000 is the percentage: the default
// 64'000 reads as 64%.
Reply usage(const char* status, qint64 used = 64'000, bool readOnly = false)
{
    return Reply::json(200, QStringLiteral(R"({"status":"%1","used_tokens":%2,"window_tokens":100000,"read_only":%3})")
                                .arg(QLatin1String(status))
                                .arg(used)
                                .arg(readOnly ? QStringLiteral("true") : QStringLiteral("false"))
                                .toUtf8());
}

// One control with its client, session and fake clock, in a room of the user, Ada and Bob. The
// control starts in the active phase but has no usage until a test calls setRuns.
struct Gauge {
    // Replies still held come back before the client goes, so that no request outlives it.
    ~Gauge()
    {
        // The control goes first, so that replies released below find no control left to update.
        control.reset();
        context.server.releaseHeld();
        // The condition never holds, so this simply waits out the 100 ms, time for the released
        // replies to arrive while the client still exists.
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
    }

    // The ids choose which agents are covered and need not name every agent in the room. The
    // context is kept by reference and must outlive the gauge, which declaring it first in each
    // test ensures.
    explicit Gauge(ContextServer& context, QStringList ids = {ada}, bool group = false)
        : context(context), session(NBCore::ServerAddress(context.server.origin()), NBCore::ServerAddress(context.server.origin()),
                         QStringLiteral("tok"), user)
    {
        NBCore::ChatRoom room(QStringLiteral("!r:hs"));
        room.members = {{user, QStringLiteral("Alice")}, {ada, QStringLiteral("Ada")}, {bob, QStringLiteral("Bob")}};
        control = std::make_unique<ContextControl>(api, session, room, ids, group, clock, Phase::Active);
        // The tester checks the model's signals and indexes through every later change, and Fatal
        // stops the run at the first inconsistency instead of logging it.
        tester = std::make_unique<QAbstractItemModelTester>(control->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // The agent must be one of the ids given to the constructor, because the search result is
    // dereferenced without a check for the end.
    const ContextRows::Row& row(const QString& agent) const
    {
        const auto& rows = static_cast<ContextRows*>(control->rows())->rows();
        return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.key == agent; });
    }
    // An agent is not idle while its job waits on the clock for the next poll, so a queued agent
    // becomes idle only once the clock is moved far enough.
    bool idle(const QString& agent) const { return !control->running(agent); }

    ContextServer& context;
    NBCore::APIClient api;
    NBCore::AccountSession session;
    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
    std::unique_ptr<ContextControl> control;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// The covered agents are the room members that are also known agents, minus the user. When nothing
// qualifies, the answer is nullopt and not an empty list.
TEST(ContextMeter, CoveredAgents)
{
    NBCore::ChatRoom room(QStringLiteral("!r:hs"));
    room.members = {{user, QStringLiteral("Alice")}, {ada, QStringLiteral("Ada")}, {bob, QStringLiteral("Bob")},
                    {QStringLiteral("@carol:hs"), QStringLiteral("Carol")}};
    // Each way of dropping out is present: Carol is a member but no agent, "@elsewhere:hs" is an
    // agent but no member, and the user is both. That leaves Ada and Bob.
    const QSet<QString> agents{bob, ada, user, QStringLiteral("@elsewhere:hs")};
    EXPECT_EQ(ContextMeter::covered(room, user, agents), (QStringList{ada, bob})) << "sorted, without the user";
    EXPECT_EQ(ContextMeter::covered(room, user, {QStringLiteral("@elsewhere:hs")}), std::nullopt) << "no agent member";
    EXPECT_EQ(ContextMeter::covered(room, user, {}), std::nullopt);
    EXPECT_EQ(ContextMeter::covered(room, QStringLiteral("@stranger:hs"), agents), std::nullopt) << "the user is no member";
    EXPECT_EQ(ContextMeter::covered(room, user, {user}), std::nullopt) << "the user's own id is never covered";
    // Same members and agents as in the first check, so encryption alone turns the answer into
    // nullopt.
    NBCore::ChatRoom encrypted = room;
    encrypted.encrypted = true;
    EXPECT_EQ(ContextMeter::covered(encrypted, user, agents), std::nullopt);
    // The same answer from either side of the intersection.
    QSet<QString> many = agents;
    // The agent set now far outnumbers the four members, whereas before the two were of equal
    // size. None of the added ids is a member, so the result must stay the same.
    for (int i = 0; i < 100; ++i)
        many.insert(QStringLiteral("@agent%1:hs").arg(i));
    EXPECT_EQ(ContextMeter::covered(room, user, many), (QStringList{ada, bob}));
    // The identity is the account, then the room id, then the covered agents, so a change in any
    // of them gives a different list.
    EXPECT_EQ(ContextMeter::identity(QStringLiteral("acc"), room.id(), {ada}), (QStringList{QStringLiteral("acc"), room.id(), ada}));
}

// Checks which agent the summary speaks for and how agents are named. The fullest agent leads: Bob
// at 64% comes before Ada at 30%, although Ada is given first.
TEST(ContextControl, NamesHintAndOrder)
{
    ContextServer context;
    context.script(ada, {usage("ready", 30'000)});
    context.script(bob, {usage("ready", 64'000)});
    Gauge gauge(context, {ada, bob});
    EXPECT_TRUE(gauge.control->group()) << "two agents make a group even outside a group room";
    EXPECT_EQ(gauge.control->hint(), QStringLiteral("上下文用量暂不可用"));
    // -1 stands for "no usage known", which keeps it apart from a real fraction of 0.
    EXPECT_EQ(gauge.control->fraction(), -1.0);
    gauge.control->setRuns({});
    // The two replies may arrive in either order, so the ordering is checked only once both are
    // in.
    ASSERT_TRUE(waitUntil([&] { return gauge.control->values().size() == 2; }));
    EXPECT_EQ(gauge.control->ordered(), (QStringList{bob, ada}));
    EXPECT_EQ(gauge.control->hint(), QStringLiteral("Bob · 上下文用量 64K / 100K · 64%"));
    EXPECT_DOUBLE_EQ(gauge.control->fraction(), 0.64);
    EXPECT_EQ(gauge.control->band(), int(NBCore::ContextBand::Yellow));

    NBCore::ChatRoom twins(QStringLiteral("!t:hs"));
    // Two members share a display name and a third has an empty one. In both situations a name
    // could not identify the agent, so the full id is expected instead.
    twins.members = {{user, QStringLiteral("Alice")}, {ada, QStringLiteral("助手")}, {bob, QStringLiteral("助手")},
                     {QStringLiteral("@c:hs"), QString()}};
    // This control is only asked for names; setRuns is never called on it, and it starts inactive.
    ContextControl named(gauge.api, gauge.session, twins, {ada, bob, QStringLiteral("@c:hs")}, false, gauge.clock, Phase::Inactive);
    EXPECT_EQ(named.name(ada), ada);
    EXPECT_EQ(named.name(bob), bob);
    EXPECT_EQ(named.name(QStringLiteral("@c:hs")), QStringLiteral("@c:hs"));
}

// The faces follow the room's pictures; a change of one agent's picture touches only that row's faces.
TEST(ContextControl, RowsCarryEachAgentsPicture)
{
    ContextServer context;
    Gauge gauge(context, {ada, bob}, true);
    auto* rows = static_cast<ContextRows*>(gauge.control->rows());
    EXPECT_TRUE(gauge.row(ada).pictures.isEmpty()) << "no face before the room's pictures are known";

    const Portrait adaFace{QStringLiteral("agent"), QStringLiteral("Ada"), std::nullopt, false};
    const Portrait bobFace{QStringLiteral("human"), QStringLiteral("Bob"), QStringLiteral("mxc://hs/bob"), false};
    gauge.control->setPictures({{ada, adaFace}, {bob, bobFace}});
    EXPECT_EQ(gauge.row(ada).pictures, QList<Portrait>{adaFace});
    EXPECT_EQ(gauge.row(bob).pictures, QList<Portrait>{bobFace});

    // The spy is attached after the first pictures are set, so it counts only what the later calls
    // change.
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    gauge.control->setPictures({{ada, adaFace}, {bob, bobFace}});
    EXPECT_EQ(changed.size(), 0) << "the same pictures change nothing";
    const Portrait newer{QStringLiteral("human"), QStringLiteral("Bob"), QStringLiteral("mxc://hs/bob2"), false};
    gauge.control->setPictures({{ada, adaFace}, {bob, newer}});
    // Exactly one signal is expected although the call passes both faces: Ada's is equal to the
    // one already held.
    ASSERT_EQ(changed.size(), 1);
    const QModelIndex bobRow = changed.first().at(0).toModelIndex();
    EXPECT_EQ(rows->data(bobRow, ContextRows::AgentRole).toString(), bob);
    // The third argument lists the changed roles. Naming only PicturesRole tells views that the
    // row's other content can stay as it is.
    EXPECT_EQ(changed.first().at(2).value<QList<int>>(), QList<int>{ContextRows::PicturesRole});
    EXPECT_EQ(rows->data(bobRow, ContextRows::PicturesRole).toList().value(0).value<Portrait>(), newer);

    // The confirmation shows the face of the agent it is for.
    gauge.control->setRuns({});
    // Neither agent has a script, so both come back ready. Bob needs that usage before act can
    // open a confirmation for him.
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) && gauge.idle(bob); }));
    gauge.control->act(bob);
    ASSERT_TRUE(gauge.control->confirming());
    EXPECT_EQ(gauge.control->confirmPictures().value(0).value<Portrait>(), newer);
}

// Follows one optimisation from start to end. The script is used up in this order: first read
// ready, compact request queued, then polls answering queued, compacting and ready at 9'000.
TEST(ContextControl, CompactionIsPolledUntilReady)
{
    ContextServer context;
    context.script(ada, {usage("ready"), usage("queued"), usage("queued"), usage("compacting"), usage("ready", 9'000)});
    Gauge gauge(context);
    gauge.control->setRuns({});
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) && gauge.control->values().contains(ada); }));
    EXPECT_EQ(gauge.row(ada).action, Action::Wand);

    // On a ready row, act only opens the confirmation; the compact request is sent by confirm.
    gauge.control->act(ada);
    ASSERT_TRUE(gauge.control->confirming());
    EXPECT_EQ(gauge.control->confirmTitle(), QStringLiteral("优化上下文？"));
    EXPECT_EQ(gauge.control->confirmLabel(), QStringLiteral("确认优化"));
    gauge.control->confirm();
    EXPECT_FALSE(gauge.control->confirming());
    EXPECT_EQ(gauge.row(ada).action, Action::Progress) << "the row waits for the compact request at once";
    ASSERT_TRUE(waitUntil([&] { return gauge.control->values().value(ada).status == QLatin1String("queued"); }));
    EXPECT_EQ(gauge.row(ada).action, Action::CancelQueue);
    EXPECT_EQ(gauge.control->footnote(), QStringLiteral("本轮结束后开始。") + QString::fromUtf8(ContextControl::estimate));
    // The compact request is the latest one because the next poll waits on the clock, which has
    // not moved yet.
    const RecordedRequest compact = context.server.requests().last();
    EXPECT_EQ(compact.path, "/api/v1/chat/context/compact");
    EXPECT_EQ(QJsonDocument::fromJson(compact.body).object(),
              (QJsonObject{{"room_id", "!r:hs"}, {"agent_id", ada}}));

    // One millisecond short of the 5 s delay, so the count is still the first read plus the
    // compact request. The next advance of 1 completes the delay.
    gauge.clock->advance(4'999);
    EXPECT_EQ(context.asked(ada).size(), 2) << "queued is read again after 5 s, not before";
    gauge.clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return context.asked(ada).size() == 3; }));
    // The next delay starts only after the reply has been handled. Advancing before its timer is
    // pending would leave the new timer with its full delay to run.
    ASSERT_TRUE(waitUntil([&] { return gauge.clock->pending() == 1; }));
    gauge.clock->advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return gauge.control->values().value(ada).status == QLatin1String("compacting"); }));
    EXPECT_EQ(gauge.row(ada).action, Action::Compacting);
    EXPECT_EQ(gauge.control->footnote(), QString::fromUtf8(ContextControl::estimate));
    ASSERT_TRUE(waitUntil([&] { return gauge.clock->pending() == 1; }));
    // While compacting, the next read comes after 2 s and not 5 s.
    gauge.clock->advance(2'000);
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada); }));
    EXPECT_EQ(context.asked(ada), (QStringList{"GET", "compact", "GET", "GET", "GET"}));
    // The job counts as completed because it saw compacting before ready; a later test covers the
    // sequences that do not count.
    EXPECT_TRUE(gauge.control->completed(ada));
    EXPECT_EQ(gauge.row(ada).status, QStringLiteral("已优化"));
    EXPECT_EQ(gauge.row(ada).tone, ContextRows::Tone::Success);
    EXPECT_TRUE(gauge.control->footnote().isEmpty());
}

// Ready alone does not prove that an optimisation took place. Only a job that saw compacting first
// may report completion, and not one started by a cancel.
TEST(ContextControl, CompletionNeedsACompactingStateBeforeReady)
{
    const struct {
        const char* name;
        // Without an action the case consists of the first read and its polls.
        std::optional<ContextAction> action;
        // The first reply answers the opening read and, where there is an action, the second
        // answers that request. In the cancel case the GET and the cancel both get queued, then
        // the polls see compacting and ready, yet nothing is reported as completed.
        QList<Reply> replies;
        bool completed;
    } cases[] = {
        {"queued straight to ready", ContextAction::Compact, {usage("ready"), usage("queued"), usage("ready")}, false},
        {"cancel seeing compacting then ready", ContextAction::Cancel, {usage("queued"), usage("queued"), usage("compacting"), usage("ready")}, false},
        {"a plain read after compacting", std::nullopt, {usage("compacting"), usage("ready")}, true},
    };
    for (const auto& c : cases) {
        ContextServer context;
        context.script(ada, c.replies);
        Gauge gauge(context);
        gauge.control->setRuns({});
        // The first read either ends the job, as ready does, or leaves it waiting for a poll, as
        // queued and compacting do. Both count as settled here.
        ASSERT_TRUE(waitUntil([&] { return gauge.control->values().contains(ada) && (gauge.idle(ada) || gauge.clock->pending() == 1); }));
        if (c.action) {
            // Calls request directly and so skips the confirmation. Waiting for writing to end
            // ensures that the action has taken its reply before polls take theirs.
            gauge.control->request(ada, c.action);
            ASSERT_TRUE(waitUntil([&] { return !gauge.control->writing(ada); })) << c.name;
        }
        while (!gauge.idle(ada)) {
            ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) || gauge.clock->pending() == 1; })) << c.name;
            // 5 s covers the longer of the two poll delays, so the same step works whether the
            // agent is queued or compacting.
            gauge.clock->advance(5'000);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(gauge.control->completed(ada), c.completed) << c.name;
    }
}

// Polling has a limit: the first read plus 60 polls gives 61 requests, or 300 s on the clock at 5
// s each. After that the job ends although the agent is still queued.
TEST(ContextControl, ALastingQueueIsAskedSixtyOneTimes)
{
    ContextServer context;
    // The single reply repeats for ever, so only the limit on polls can end the loop below.
    context.script(ada, {usage("queued")});
    Gauge gauge(context);
    gauge.control->setRuns({});
    while (!gauge.idle(ada)) {
        ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) || gauge.clock->pending() == 1; }));
        gauge.clock->advance(5'000);
    }
    EXPECT_EQ(context.asked(ada).size(), 61);
    EXPECT_EQ(gauge.row(ada).action, Action::CancelQueue) << "the queued state stays shown";
}

// Checks what starts a read and what suppresses one: a run ending, a write in flight, opening the
// panel, and moves between the active, inactive and background phases.
TEST(ContextControl, RunChangesAndTheApplicationState)
{
    ContextServer context;
    // The replies serve, in order, the first look, the read after the run ends and its one
    // repetition; ready then answers everything later. Bob has no script and is ready throughout.
    context.script(ada, {usage("ready"), usage("unavailable", 0), usage("unavailable", 0), usage("ready")});
    Gauge gauge(context, {ada, bob});
    const Execution run{QStringLiteral("run1"), ada, false, {}, QString()};
    gauge.control->setRuns({run});
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) && gauge.idle(bob) && gauge.control->values().size() == 2; }));
    EXPECT_EQ(context.asked(ada).size(), 1) << "the first look refreshes every agent once";
    EXPECT_EQ(context.asked(bob).size(), 1);

    // The run ends: an "unavailable" first reply is read once more, 1 s later; the second ends the job.
    gauge.control->setRuns({});
    ASSERT_TRUE(waitUntil([&] { return gauge.clock->pending() == 1; }));
    EXPECT_EQ(context.asked(ada).size(), 2);
    gauge.clock->advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada); }));
    EXPECT_EQ(context.asked(ada).size(), 3);
    EXPECT_EQ(context.asked(bob).size(), 1) << "bob's running state did not change";

    // An unanswered compact request blocks every other request for that agent.
    context.server.reply("POST", "/api/v1/chat/context/compact", [] {
        Reply held = usage("queued");
        held.held = true;
        return held;
    }());
    gauge.control->request(bob, ContextAction::Compact);
    ASSERT_TRUE(context.server.waitForRequests(context.server.requestCount(), std::chrono::seconds(5)));
    // Two requests for Bob, his first read and the compact, show that the server has the held
    // request before the checks on blocking begin.
    ASSERT_TRUE(waitUntil([&] { return context.asked(bob).size() == 2; }));
    gauge.control->refresh();
    // Bob's running state changes here, which would normally cause a read, as it did for Ada
    // above. The write in flight must hold it back.
    gauge.control->setRuns({Execution{QStringLiteral("run2"), bob, false, {}, QString()}});
    ASSERT_TRUE(waitUntil([&] { return context.asked(ada).size() == 4; })) << "the refresh still reads the agent without a write in flight";
    EXPECT_EQ(context.asked(bob).size(), 2);

    // The background cancels everything, closes the panel and keeps the values; inactive asks nothing.
    gauge.control->press();
    EXPECT_TRUE(gauge.control->opened());
    ASSERT_TRUE(waitUntil([&] { return context.asked(ada).size() == 5; })) << "opening the panel reads again";
    gauge.control->setPhase(Phase::Background);
    EXPECT_FALSE(gauge.control->opened());
    // The compact reply is still held at this point, so the write ended because the phase changed
    // and not because an answer came.
    EXPECT_FALSE(gauge.control->writing(bob));
    EXPECT_TRUE(gauge.control->values().contains(ada));
    context.server.releaseHeld();
    // Taken after the release, as the baseline for two checks: inactive must add nothing, and
    // becoming active again must add one read per agent, so 2.
    const qsizetype before = context.server.requestCount();
    gauge.control->setPhase(Phase::Inactive);
    gauge.control->refresh();
    gauge.control->request(ada, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(context.server.requestCount(), before);
    gauge.control->setPhase(Phase::Active);
    ASSERT_TRUE(waitUntil([&] { return context.server.requestCount() == before + 2; }));
    EXPECT_FALSE(gauge.control->opened()) << "coming back does not reopen the panel";
}

// A failed or outdated answer must not leave misleading state behind: no old usage after a
// failure, no open confirmation that no longer applies, and no late reply overwriting a newer one.
TEST(ContextControl, FailuresAndStaleReplies)
{
    ContextServer context;
    context.script(ada, {usage("ready"), Reply::json(500, R"({"error":"x"})"), usage("ready")});
    Gauge gauge(context);
    gauge.control->setRuns({});
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) && gauge.control->values().contains(ada); }));
    gauge.control->act(ada);
    ASSERT_TRUE(gauge.control->confirming());
    // The refresh runs while the confirmation is open and takes the scripted 500.
    gauge.control->refresh();
    ASSERT_TRUE(waitUntil([&] { return gauge.control->failed(ada); }));
    EXPECT_FALSE(gauge.control->values().contains(ada)) << "a failure forgets the usage";
    EXPECT_FALSE(gauge.control->confirming()) << "and closes the agent's confirmation";
    EXPECT_FALSE(gauge.control->target());
    EXPECT_EQ(gauge.row(ada).action, Action::RetryFailed);
    EXPECT_EQ(gauge.row(ada).fraction, -1.0);
    // On a failed row, act reads again and does not open a confirmation. The third scripted reply
    // makes this attempt succeed.
    gauge.control->act(ada);
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) && gauge.control->values().contains(ada); }));
    EXPECT_FALSE(gauge.control->failed(ada));

    // A reply that says the agent can no longer be optimised closes its confirmation.
    context.script(ada, {usage("compacting"), usage("ready")});
    // The row is ready again, so act opens the confirmation; the refresh below then finds the
    // agent already compacting.
    gauge.control->act(ada);
    ASSERT_TRUE(gauge.control->confirming());
    gauge.control->refresh();
    ASSERT_TRUE(waitUntil([&] { return gauge.control->values().value(ada).status == QLatin1String("compacting"); }));
    EXPECT_FALSE(gauge.control->target());

    // A first job's reply held until a newer job has answered changes nothing.
    Reply held = usage("failed", 99'000);
    // The held reply differs from the newer one in both status and count, failed at 99'000 against
    // ready at 10'000, so its effect would show in either check below.
    held.held = true;
    context.script(ada, {held, usage("ready", 10'000)});
    // The held reply must go to the first job: the second is sent only once the server has the first.
    const qsizetype asked = context.asked(ada).size();
    gauge.control->refresh();
    ASSERT_TRUE(waitUntil([&] { return context.asked(ada).size() > asked; }));
    QCoreApplication::processEvents();
    // Starts the newer job while the first is still unanswered. It takes the second scripted reply
    // and finishes first.
    gauge.control->refresh();
    ASSERT_TRUE(waitUntil([&] { return gauge.control->values().value(ada).status == QLatin1String("ready"); }));
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada); }));
    context.server.releaseHeld();
    QElapsedTimer settle;
    settle.start();
    // Nothing observable marks a reply that is ignored, so the loop gives the released one 300 ms
    // of real time to do harm before the values are compared.
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(gauge.control->values().value(ada).status, QStringLiteral("ready"));
    EXPECT_EQ(gauge.control->values().value(ada).used_tokens, 10'000);
    EXPECT_TRUE(gauge.idle(ada));
}

// Maps each kind of reply to the row's button and texts. Token counts matter as well as status: an
// unknown status offers a retry without counts but no action with them, and read only takes away
// both the wand and the cancel.
TEST(ContextControl, PanelActionTable)
{
    const struct {
        const char* name;
        // This one reply answers every request of its case, so polls or repeated reads cannot move
        // the row on to another state.
        Reply reply;
        Action action;
        const char* text;
        const char* tooltip;
        const char* status;
    } cases[] = {
        {"queued, read only", usage("queued", 5'000, true), Action::QueuedReadOnly, "已排队", "", ""},
        {"queued", usage("queued"), Action::CancelQueue, "取消排队", "", ""},
        {"compacting", usage("compacting"), Action::Compacting, "优化中…", "", ""},
        {"ready", usage("ready"), Action::Wand, "优化", "优化上下文", ""},
        {"busy", usage("busy"), Action::Wand, "优化", "排队优化", "执行中"},
        {"failed", usage("failed"), Action::Wand, "重试", "重试优化", "优化失败"},
        {"unsupported", Reply::json(200, R"({"status":"unsupported"})"), Action::Unsupported, "不支持优化", "", ""},
        {"unavailable without counts", Reply::json(200, R"({"status":"unavailable"})"), Action::NoUsage, "暂无用量", "", ""},
        {"ready but read only", usage("ready", 5'000, true), Action::ReadOnly, "只读", "", ""},
        {"unknown status without counts", Reply::json(200, R"({"status":"odd"})"), Action::RetryUnavailable, "暂不可用，重试", "", ""},
        {"unknown status with counts", usage("odd"), Action::None, "", "", ""},
        {"unavailable with counts", usage("unavailable"), Action::None, "", "", ""},
        {"not decodable", Reply::json(200, R"({"status":5})"), Action::RetryFailed, "请求失败，重试", "", ""},
    };
    for (const auto& c : cases) {
        // A new server and control for each case, so that no usage or script carries over.
        ContextServer context;
        context.script(ada, {c.reply});
        Gauge gauge(context);
        EXPECT_EQ(gauge.row(ada).action, Action::Progress) << "no usage yet: " << c.name;
        gauge.control->setRuns({});
        // Replies such as queued and compacting leave a poll waiting on the clock, so their rows
        // do not go idle here. A pending timer therefore also counts as settled.
        ASSERT_TRUE(waitUntil([&] { return gauge.row(ada).action != Action::Progress && (gauge.idle(ada) || gauge.clock->pending()); })) << c.name;
        const ContextRows::Row& row = gauge.row(ada);
        EXPECT_EQ(row.action, c.action) << c.name;
        EXPECT_EQ(row.actionText, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(row.tooltip, QString::fromUtf8(c.tooltip)) << c.name;
        EXPECT_EQ(row.status, QString::fromUtf8(c.status)) << c.name;
        // The wand's accessible name joins the agent's name and the tooltip, as in "Ada · 优化上下文",
        // so that the same button on several rows can be told apart.
        if (c.action == Action::Wand) {
            EXPECT_EQ(row.accessibleName, QStringLiteral("Ada · ") + QString::fromUtf8(c.tooltip)) << c.name;
        }
    }

    // A busy agent's confirmation, and a target that cannot be optimised shows the list.
    ContextServer context;
    context.script(ada, {usage("busy")});
    Gauge gauge(context);
    gauge.control->setRuns({});
    ASSERT_TRUE(waitUntil([&] { return gauge.idle(ada) && gauge.control->values().contains(ada); }));
    // A busy agent can be optimised too, but its confirmation speaks of queuing, since the work
    // starts only after the current turn.
    gauge.control->act(ada);
    EXPECT_EQ(gauge.control->confirmTitle(), QStringLiteral("排队优化上下文？"));
    EXPECT_TRUE(gauge.control->confirmTiming().startsWith(QStringLiteral("本轮结束后开始。")));
    EXPECT_EQ(gauge.control->confirmLabel(), QStringLiteral("确认排队"));
    // The count is taken with the confirmation already open, so it would reveal a request sent by
    // dismissing it.
    const qsizetype before = context.server.requestCount();
    gauge.control->dismissConfirmation();
    QCoreApplication::processEvents();
    EXPECT_EQ(context.server.requestCount(), before) << "cancelling the confirmation sends nothing";
    EXPECT_FALSE(gauge.control->confirming());
}
