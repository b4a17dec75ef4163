// The runs the room view lets the user control, their rows and their stop control, and the spinner
// under a question an assistant has read.
#include "tests/Nembra/Sending/SendingFixture.h"

#include "Nembra/Timeline/RoomTimeline.h"
#include "tests/Support/FakeClock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Nembra::RoomTimeline;
using Nembra::TimelineRows;
using Nembra::WorkspaceProbe;

namespace {

// Sets up a workspace through the sending fixture, lets a run report or a message arrive, and
// reads back the rows a RoomTimeline makes of them. The table tests alter rights or workspace
// state before the view opens, so they check its first build. The bubble and spinner tests change
// something afterwards and call flush() before reading. Rows are looked up by key, since a run's
// own row goes away once an answer carries the run.
class RunRows : public ::testing::Test, protected NBTest::SendingFixture {
protected:
    // The model tester watches the rows only while it lives, so the fixture keeps it until the
    // next open() replaces it. The conversation's last field stays false even for dm.
    std::unique_ptr<RoomTimeline> open(const QString& in = room)
    {
        auto timeline = std::make_unique<RoomTimeline>(workspace.get(), Nembra::Conversation{in, "房间", "", false});
        tester = std::make_unique<QAbstractItemModelTester>(timeline->rows());
        return timeline;
    }

    // content must be a JSON object. The event goes in under the fixed id $pl, so a second call
    // for the same room replaces the earlier levels instead of adding to them.
    void powerLevels(const char* content)
    {
        editRoom(room, [content](NBCore::ChatRoom& r) {
            QHash<QString, NBCore::MatrixEvent> events = r.events();
            events.insert(QStringLiteral("$pl"), NBCore::MatrixEvent({.event_id = QStringLiteral("$pl"),
                                                                      .sender = bob,
                                                                      .type = QStringLiteral("m.room.power_levels"),
                                                                      .origin_server_ts = 1.0,
                                                                      .state_key = QString(),
                                                                      .redacts = std::nullopt,
                                                                      .content = NBTest::jsonObject(content)}));
            r.setEvents(events);
        });
    }

    // The keys of the rows, and a role of the row with that key.
    static QStringList keys(const RoomTimeline& timeline)
    {
        QStringList keys;
        for (const Nembra::TimelineRow& row : timeline.rows()->rows())
            keys.append(row.key);
        return keys;
    }
    // An unknown key yields an invalid QVariant, which reads as false, 0 or an empty string. Check
    // the keys first, or a missing row passes for one whose role is off.
    static QVariant role(const RoomTimeline& timeline, const QString& key, int role)
    {
        const int row = timeline.rows()->indexOf(key);
        return row < 0 ? QVariant() : timeline.rows()->data(timeline.rows()->index(row), role);
    }

    // The run id is put into the JSON unescaped, so it must hold no quote or backslash. The time
    // 20 places the answer after the reports, which the tests send at 10.
    static NBCore::MatrixEvent answer(const QString& id, const char* run)
    {
        return NBCore::MatrixEvent({.event_id = id,
                                    .sender = agent,
                                    .type = QStringLiteral("m.room.message"),
                                    .origin_server_ts = 20,
                                    .state_key = std::nullopt,
                                    .redacts = std::nullopt,
                                    .content = NBTest::jsonObject(qPrintable(
                                        QStringLiteral(R"({"msgtype":"m.text","body":"好的","dir.iruzud.run_id":"%1"})")
                                            .arg(QString::fromLatin1(run))))});
    }

    static inline const QString runRow = QStringLiteral("run:") + agent;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(RunRows, ARunGetsARowOnlyWhereTheUserMayControlIt)
{
    struct Case {
        const char* name;
        QString in;
        // Runs after the report has arrived and before the view opens. It captures by reference
        // and so acts on the workspace made for the current case.
        std::function<void()> given;
        QStringList rows;
        QString runName;
    };
    const auto none = [] {};
    // The two power level cases list no users, so the user has Matrix's default level 0, below the
    // 50 then asked for the group control or for an ordinary message.
    const QList<Case> cases{
        {"group run with the group-control right", room, none, {runRow}, "助手"},
        {"group run without the group-control right", room,
         [&] { powerLevels(R"({"events":{"dez.udizir.group_control":50}})"); }, {}, ""},
        {"room not hydrated", room, [&] { WorkspaceProbe::setHydrated(*workspace, QSet<QString>{dm}); }, {}, ""},
        {"room not writable", room, [&] { powerLevels(R"({"events_default":50})"); }, {}, ""},
        {"group run of an agent without a member name", room,
         [&] { editRoom(room, [](NBCore::ChatRoom& r) { r.members.insert(agent, QString()); }); }, {runRow}, agent},
        {"single run", dm, none, {runRow}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWorkspace();
        // Each room gets the stop capability of its own kind, stop in dm and group_stop in the
        // group, so a missing row comes from the case's change and not from the report.
        arrive(c.in, {report("$r", 10, "running", c.in == dm ? R"(["stop","steer"])" : R"(["group_stop"])")});
        c.given();
        const auto timeline = open(c.in);
        EXPECT_EQ(keys(*timeline), c.rows);
        if (c.rows.isEmpty())
            continue;
        EXPECT_EQ(role(*timeline, runRow, TimelineRows::RunNameRole).toString(), c.runName);
        EXPECT_TRUE(role(*timeline, runRow, TimelineRows::ProcessRole).toBool());
        EXPECT_TRUE(role(*timeline, runRow, TimelineRows::StoppableRole).toBool());
    }
}

TEST_F(RunRows, TheStopControlIsWithheldWhileAStopCannotGoOut)
{
    struct Case {
        const char* name;
        const char* capabilities;
        std::function<void()> given;
        // The two flags are separate answers: a pending stop gives false and true, while a send
        // under way or an open gap gives false and false.
        bool stoppable;
        bool stopping;
    };
    const auto none = [] {};
    const QList<Case> cases{
        {"free to stop", R"(["group_stop"])", none, true, false},
        {"sending", R"(["group_stop"])", [&] { WorkspaceProbe::setSending(*workspace, QSet<QString>{room}); }, false,
         false},
        {"stop pending", R"(["group_stop"])",
         [&] {
             WorkspaceProbe::setStopping(*workspace, QHash<QString, QList<Nembra::Workspace::StopRequest>>{
                                                         {room, {{activeRun(room), QStringLiteral("$stop")}}}});
         },
         false, true},
        {"history gap open", R"(["group_stop"])",
         [&] {
             WorkspaceProbe::setGaps(*workspace,
                                     QHash<QString, Nembra::Workspace::HistoryGap>{{room, {"cursor", "end"}}});
         },
         false, false},
        {"run without the stop capability", R"(["group_steer"])", none, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWorkspace();
        arrive(room, {report("$r", 10, "running", c.capabilities)});
        c.given();
        const auto timeline = open();
        // The row stays in each case and only its control changes. This has to be an assertion,
        // because the role reads below would give false for a missing row.
        ASSERT_EQ(keys(*timeline), QStringList{runRow});
        EXPECT_EQ(role(*timeline, runRow, TimelineRows::StoppableRole).toBool(), c.stoppable);
        EXPECT_EQ(role(*timeline, runRow, TimelineRows::StoppingRole).toBool(), c.stopping);
    }
}

TEST_F(RunRows, ARunThatGainsABubbleLosesItsRowAndTheBubbleCarriesIt)
{
    arrive(room, {report("$r", 10, "running", R"(["group_stop"])")});
    const auto timeline = open();
    ASSERT_EQ(keys(*timeline), QStringList{runRow});

    arrive(room, {answer("$answer", "m1")});
    timeline->flush();
    EXPECT_EQ(keys(*timeline), QStringList{"$answer"});
    ASSERT_EQ(timeline->runs().size(), 1);
    // The run is still listed after its row has gone. The second part of its entry names the
    // bubble that shows it, and the bubble's live run must match the first part.
    EXPECT_EQ(timeline->runs().first().second, std::optional<QString>("$answer"));
    const Nembra::TimelineRowData& bubble = *timeline->rows()->rows().first().data;
    ASSERT_TRUE(bubble.place.live.has_value());
    EXPECT_TRUE(bubble.place.live->matches(timeline->runs().first().first));
    EXPECT_TRUE(role(*timeline, "$answer", TimelineRows::StoppableRole).toBool());
}

namespace {

// Adds a question whose age is measured on a fake clock. A test hands the clock to the workspace
// itself, after makeWorkspace() and before it builds the view, so that the wait runs on it.
class AssistantWait : public RunRows {
protected:
    // The user's question, sent 10 seconds ago and read by the agent.
    void ask(const QString& in)
    {
        // Counted back from the fake clock, so 20 of the 30 seconds are left wherever the clock
        // stands.
        const double sent = double(clock->now().addSecs(-10).toMSecsSinceEpoch());
        arrive(in, {NBCore::MatrixEvent({.event_id = QStringLiteral("$ask"),
                                         .sender = me,
                                         .type = QStringLiteral("m.room.message"),
                                         .origin_server_ts = sent,
                                         .state_key = std::nullopt,
                                         .redacts = std::nullopt,
                                         .content = NBTest::jsonObject(R"({"msgtype":"m.text","body":"在吗"})")})});
        editRoom(in, [](NBCore::ChatRoom& r) {
            r.messageReceipts.evidence[QStringLiteral("$ask")].insert(QStringLiteral("$receipt"), {agent, true, {}});
        });
    }

    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
};

} // namespace

TEST_F(AssistantWait, TheSpinnerShowsUntilThirtySecondsAfterTheSendAndThenGoesAlone)
{
    for (const auto& [in, assistant, inset] : {std::tuple{room, false, 38}, std::tuple{dm, true, 0}}) {
        SCOPED_TRACE(in.toStdString());
        makeWorkspace();
        workspace->setClock(clock);
        ask(in);
        auto timeline = std::make_unique<RoomTimeline>(workspace.get(), Nembra::Conversation{in, "房间", "", assistant});
        QAbstractItemModelTester modelTester(timeline->rows());
        ASSERT_EQ(keys(*timeline), QStringList{"$ask"});
        EXPECT_TRUE(role(*timeline, "$ask", TimelineRows::WaitingRole).toBool());
        EXPECT_EQ(role(*timeline, "$ask", TimelineRows::WaitInsetRole).toInt(), inset);

        QSignalSpy changed(timeline->rows(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(timeline->rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(timeline->rows(), &QAbstractItemModel::rowsRemoved);
        // 10 s plus 19.999 s is 29.999 s, one millisecond short of the limit, so no change may be
        // announced yet.
        clock->advance(19'999);
        timeline->flush();
        EXPECT_TRUE(role(*timeline, "$ask", TimelineRows::WaitingRole).toBool());
        EXPECT_EQ(changed.count(), 0);
        // The age is now exactly 30 s, and reaching the limit already ends the wait.
        clock->advance(1);
        timeline->flush();
        EXPECT_FALSE(role(*timeline, "$ask", TimelineRows::WaitingRole).toBool());
        ASSERT_EQ(changed.count(), 1);
        // The third argument of dataChanged lists the roles; naming this one alone lets a view
        // leave the rest of the row as it is.
        EXPECT_EQ(changed.first().at(2).value<QList<int>>(), QList<int>{TimelineRows::WaitingRole});
        EXPECT_EQ(inserted.count() + removed.count(), 0);
        // Once the wait is over, no timer may be left behind on the clock.
        EXPECT_EQ(clock->pending(), 0);
    }
}
