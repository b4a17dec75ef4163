// The header's notice of tasks created from an assistant chat, on a clock the tests move by hand.
#include "tests/Nembra/Timeline/TimelineFixture.h"

#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"
#include "tests/Support/FakeClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Nembra::RoomTimeline;
using Nembra::WorkspaceProbe;

namespace {

const QString chat = QStringLiteral("!assistant:hs");
const QString other = QStringLiteral("!other:hs");

// Drives the notice by what it depends on: the task list given to arrive(), the state of the
// workspace, and a fake clock. A timeline must be open before the rows arrive, because the notice
// reports changes of the list during a stay in the room. The clock stands at `start` unless a test
// advances it, so the `seconds` of a task are also its distance from the moment the room was
// entered.
class NewTaskNotice : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The clock goes in before any timeline is opened, so that entry time and retirement are
        // both measured on it.
        workspace->setClock(clock);
        // With an incomplete task index nothing is announced; one of the cases below takes this
        // away again.
        WorkspaceProbe::setTaskIndexComplete(*workspace, true);
        workspace->setSelected(chat);
    }

    std::unique_ptr<RoomTimeline> open(bool assistant = true)
    {
        return std::make_unique<RoomTimeline>(workspace.get(), Nembra::Conversation{chat, "助手", "", assistant});
    }

    // A main task created from the chat, `seconds` after the clock's start.
    static NBCore::JSONObject task(const QString& id, const QString& title, qint64 seconds)
    {
        // task("t1", title, 5) gets the room "!task-t1:hs" and the creation time 09:00:05 UTC. The
        // archived case relies on that room id, so the two have to change together.
        return NBCore::JSONObject{{"task_id", id},
                                  {"title", title},
                                  {"task_kind", "main"},
                                  {"room_id", "!task-" + id + ":hs"},
                                  {"source_room_id", "room:" + chat},
                                  {"created_at", start.addSecs(seconds).toString(Qt::ISODate)}};
    }
    // The row is taken by value, so `one` stays intact for the other cases. insert() replaces a
    // key that exists, such as created_at, and adds one that does not, such as parent_task_id.
    static NBCore::JSONObject with(NBCore::JSONObject row, const char* key, NBCore::JSONValue value)
    {
        row.insert(QString::fromLatin1(key), std::move(value));
        return row;
    }

    // The task list as it arrives from the controller.
    void arrive(QList<NBCore::JSONObject> rows) { WorkspaceProbe::setTasks(*workspace, std::move(rows)); }

    // Static because the static task() reads it. The clock begins at the same instant, which ties
    // creation times to the entry into the room.
    static inline const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>(start);
    std::unique_ptr<Nembra::Workspace> workspace = make(false);
};

} // namespace

TEST_F(NewTaskNotice, AnnouncesOnlyTheNewMainTasksOfThisChat)
{
    struct Case {
        const char* name;
        QList<NBCore::JSONObject> rows;
        QStringList titles;
        const char* text;
    };
    const NBCore::JSONObject one = task("t1", "整理周报", 5);
    const NBCore::JSONObject two = task("t2", "核对账目", 5);
    // The time limit includes the moment of entry: a task from 08:59:59 is old, one from 09:00:00
    // is new. A missing or unreadable date is not taken for new. Two tasks in one change share a
    // single notice whose text counts them.
    const QList<Case> cases{
        {"one task", {one}, {"整理周报"}, "任务已创建"},
        {"two tasks in one change", {one, two}, {"整理周报", "核对账目"}, "2 个任务已创建"},
        {"created before the room was entered", {task("t1", "旧任务", -1)}, {}, ""},
        {"created the moment the room was entered", {task("t1", "同时", 0)}, {"同时"}, "任务已创建"},
        {"no created_at", {with(one, "created_at", nullptr)}, {}, ""},
        {"unreadable created_at", {with(one, "created_at", "昨天")}, {}, ""},
        {"a sub-task", {with(one, "parent_task_id", "t0")}, {}, ""},
        {"not a main task", {with(one, "task_kind", "sub")}, {}, ""},
        {"from another room", {with(one, "source_room_id", other)}, {}, ""},
        {"its room archived", {one}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The archived case is told apart by its name, as the table has no column for it. The
        // string_view makes this a comparison of characters, not of pointers. The other branch
        // empties the archive again for the cases that follow.
        WorkspaceProbe::setArchived(*workspace, c.name == std::string_view("its room archived")
                                                     ? QList<NBCore::JSONObject>{{{"room_id", "!task-t1:hs"}}}
                                                     : QList<NBCore::JSONObject>{});
        // Clears the previous case's tasks before the timeline opens. The cases reuse the id t1,
        // and it has to reach the new timeline as a change of the list.
        arrive({});
        const auto timeline = open();
        arrive(c.rows);
        EXPECT_EQ(timeline->newTasks()->titles(), c.titles);
        if (!c.titles.isEmpty()) {
            EXPECT_EQ(timeline->newTasks()->text(), QString::fromUtf8(c.text));
            // With two tasks the text gives the number and the tooltip names the first.
            EXPECT_EQ(timeline->newTasks()->tooltip(), c.titles.first());
        }
    }
}

TEST_F(NewTaskNotice, ATaskWithoutADateIsNotTakenUpAndIsAnnouncedOnceItHasOne)
{
    const auto timeline = open();
    // Month 13 makes the date unreadable. The next arrival has the same id with a good date; had
    // the first one marked t1 as known, it would now pass in silence.
    arrive({with(task("t1", "整理周报", 5), "created_at", "2026-13-45")});
    EXPECT_TRUE(timeline->newTasks()->titles().isEmpty());
    arrive({task("t1", "整理周报", 5)});
    EXPECT_EQ(timeline->newTasks()->titles(), QStringList{"整理周报"});
}

TEST_F(NewTaskNotice, NothingIsAnnouncedUntilTheConditionsHoldAndTheListChangesAgain)
{
    // `hold` takes a condition away after the timeline is open, and `release` restores it without
    // touching the task list.
    struct Case {
        const char* name;
        bool assistant;
        std::function<void()> hold;
        std::function<void()> release;
    };
    const QList<Case> cases{
        {"task list incomplete", true, [&] { WorkspaceProbe::setTaskIndexComplete(*workspace, false); },
         [&] { WorkspaceProbe::setTaskIndexComplete(*workspace, true); }},
        {"another room selected", true, [&] { workspace->setSelected(other); }, [&] { workspace->setSelected(chat); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrive({});
        const auto timeline = open(c.assistant);
        c.hold();
        arrive({task("t1", "整理周报", 5)});
        EXPECT_TRUE(timeline->newTasks()->titles().isEmpty());
        c.release();
        EXPECT_TRUE(timeline->newTasks()->titles().isEmpty()) << "only a change of the task list announces";
        // The second change brings t2, and t1 is announced along with it: a task that arrived
        // while the condition was missing was not marked as known. The next test shows the
        // opposite for a thread or the search.
        arrive({task("t1", "整理周报", 5), task("t2", "核对账目", 6)});
        EXPECT_EQ(timeline->newTasks()->titles(), QStringList({"整理周报", "核对账目"}));
    }

    arrive({});
    // Here every workspace condition holds and the conversation alone differs, so the silence
    // comes from its not being an assistant chat.
    const auto group = open(false);
    arrive({task("t1", "整理周报", 5)});
    EXPECT_TRUE(group->newTasks()->titles().isEmpty()) << "not an assistant chat";
}

TEST_F(NewTaskNotice, TasksArrivingInAThreadOrTheSearchAreNoticedButNeverAnnounced)
{
    struct Case {
        const char* name;
        std::function<void(RoomTimeline&, bool)> hide;
    };
    const QList<Case> cases{
        {"search open", [](RoomTimeline& timeline, bool hidden) { timeline.setSearching(hidden); }},
        {"thread open", [&](RoomTimeline&, bool hidden) {
             workspace->editDrafts([&](QHash<QString, Nembra::Draft>& drafts) {
                 // The open thread is kept in the chat's draft; an empty optional closes it.
                 drafts[chat].thread = hidden ? std::optional<QString>("$root") : std::nullopt;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrive({});
        const auto timeline = open();
        c.hide(*timeline, true);
        arrive({task("t1", "整理周报", 5)});
        EXPECT_TRUE(timeline->newTasks()->titles().isEmpty());
        c.hide(*timeline, false);
        arrive({task("t1", "整理周报", 5), task("t2", "核对账目", 6)});
        // t1 is in this list too but stays out: it was taken as known while the chat was hidden
        // behind the thread or the search. Coming back therefore does not bring up old news.
        EXPECT_EQ(timeline->newTasks()->titles(), QStringList{"核对账目"});
    }
}

TEST_F(NewTaskNotice, RetiresSixSecondsAfterTheLastArrival)
{
    const auto timeline = open();
    // A reference, so each read below sees the notice as it is after the latest clock step.
    const Nembra::NewTaskNotice& notice = *timeline->newTasks();
    arrive({task("t1", "整理周报", 1)});
    EXPECT_EQ(notice.transition(), 520);
    // The first notice would retire at 6 s. The second arrives at 5 s, which moves the end to 11
    // s: at 10 s it still shows, at 11 s it is gone.
    clock->advance(5'000);
    // t1 is still in the list but already announced, so the new notice names t2 alone.
    arrive({task("t1", "整理周报", 1), task("t2", "核对账目", 5)});
    EXPECT_EQ(notice.titles(), QStringList{"核对账目"}) << "a newer notice replaces the one showing";
    clock->advance(5'000);
    EXPECT_EQ(notice.titles(), QStringList{"核对账目"}) << "the second arrival restarted the six seconds";
    clock->advance(1'000);
    EXPECT_TRUE(notice.titles().isEmpty());
    EXPECT_EQ(notice.transition(), 150);
    // Neither the replaced retirement nor the one that ran leaves anything waiting on the clock.
    EXPECT_EQ(clock->pending(), 0);
}

TEST_F(NewTaskNotice, APressDismissesAtOnceAndOpensTheTaskTab)
{
    const auto timeline = open();
    arrive({task("t1", "整理周报", 1)});
    // Created after the arrival, so it counts the changes from the press onwards.
    QSignalSpy changes(timeline->newTasks(), &Nembra::NewTaskNotice::titlesChanged);
    timeline->openTasks();
    EXPECT_TRUE(timeline->newTasks()->titles().isEmpty());
    // Zero in place of the 150 of a timed retirement: after a press the notice goes without a
    // transition.
    EXPECT_EQ(timeline->newTasks()->transition(), 0);
    EXPECT_TRUE(timeline->members());
    EXPECT_EQ(timeline->infoTab(), QStringLiteral("任务"));
    // Passes the moment at which the arrival's own retirement was due. A second titlesChanged here
    // would mean it had acted on a notice already dismissed.
    clock->advance(6'000);
    EXPECT_EQ(changes.count(), 1) << "the waiting retirement has no effect";
    EXPECT_EQ(clock->pending(), 0);
}
