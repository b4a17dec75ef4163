// The wall clock and its timers, the system's and the one tests move by hand.
#include "tests/Support/FakeClock.h"
#include "tests/Support/TestSupport.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Nembra::Clock;
using NBTest::FakeClock;

// Runs the event loop until `done` holds or `limit` milliseconds pass.
bool spinUntil(const std::function<bool()>& done, int limit = 2000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the time, so one that already holds returns without running
    // the loop. Otherwise each round runs a loop for about a millisecond.
    while (!done() && elapsed.elapsed() < limit) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more, so that a condition met in the very last round still counts.
    return done();
}

TEST(SystemClock, FiresAtTheDeadlineOnALaterTurnAndNotOnceCancelled)
{
    NBTest::ensureCoreApplication();
    const std::shared_ptr<Clock> clock = Clock::system();
    EXPECT_LE(std::abs(clock->now().msecsTo(QDateTime::currentDateTime())), 1000);

    const QDateTime deadline = clock->now().addMSecs(40);
    std::optional<QDateTime> firedAt;
    int fired = 0;
    // The handle has to be kept, since dropping it cancels the timer, as the last part of this
    // test shows.
    const std::unique_ptr<QObject> timer = clock->singleShot(deadline, [&] {
        firedAt = QDateTime::currentDateTime();
        ++fired;
    });
    ASSERT_TRUE(spinUntil([&] { return firedAt.has_value(); }));
    // Firing late is fine, but even a millisecond early would fail.
    EXPECT_GE(*firedAt, deadline);
    // Once only.
    spinUntil([] { return false; }, 60);
    EXPECT_EQ(fired, 1);

    // A deadline that has passed waits for the event loop, never runs inside the call.
    bool late = false;
    const std::unique_ptr<QObject> past = clock->singleShot(clock->now().addSecs(-5), [&] { late = true; });
    EXPECT_FALSE(late);
    EXPECT_TRUE(spinUntil([&] { return late; }));

    bool cancelled = false;
    std::unique_ptr<QObject> dropped = clock->singleShot(clock->now().addMSecs(20), [&] { cancelled = true; });
    dropped.reset();
    // 80 ms is four times the deadline, time enough for a timer that was not cancelled to show
    // itself.
    spinUntil([] { return false; }, 80);
    EXPECT_FALSE(cancelled);
}

TEST(FakeClock, FiresDueTimersInDeadlineOrderOnlyWhenMoved)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    QStringList fired;
    std::vector<std::unique_ptr<QObject>> timers;
    const auto at = [&](qint64 ms, const QString& name) {
        timers.push_back(clock.singleShot(start.addMSecs(ms), [&fired, name] { fired.append(name); }));
    };
    // Scheduled out of order on purpose. The two at 200 ms show that equal deadlines fire in the
    // order they were scheduled.
    at(300, QStringLiteral("c"));
    at(100, QStringLiteral("a"));
    at(200, QStringLiteral("b1"));
    at(200, QStringLiteral("b2"));
    at(0, QStringLiteral("now"));
    EXPECT_TRUE(fired.isEmpty());

    // A move of zero still fires the timer whose deadline is exactly now.
    clock.advance(0);
    EXPECT_EQ(fired, QStringList{"now"});
    // Reaches 250 ms, past 100 and both at 200 but short of "c" at 300.
    clock.advance(250);
    EXPECT_EQ(fired, (QStringList{"now", "a", "b1", "b2"}));
    EXPECT_EQ(clock.now(), start.addMSecs(250));
    // Going back fires nothing; nothing fires twice.
    clock.set(start);
    // Passes 100 and 200 a second time, and the count stays at four. The next 50 ms reach 300 and
    // fire "c".
    clock.advance(250);
    EXPECT_EQ(fired.size(), 4);
    clock.advance(50);
    EXPECT_EQ(fired.last(), QStringLiteral("c"));
    // Timers that have fired no longer count, although their handles are still in the vector.
    EXPECT_EQ(clock.pending(), 0);
}

TEST(FakeClock, CancelledTimersStayQuietAndFiringTimersMayScheduleAndCancel)
{
    FakeClock clock;
    const QDateTime start = clock.now();
    QStringList fired;
    std::unique_ptr<QObject> later = clock.singleShot(start.addSecs(10), [&] { fired.append(QStringLiteral("later")); });
    // Lives outside the callback that fills it, or the handle would die with the callback and
    // cancel the timer.
    std::unique_ptr<QObject> chained;
    std::unique_ptr<QObject> first = clock.singleShot(start.addSecs(1), [&] {
        fired.append(QStringLiteral("first"));
        // A timer made while firing, due within the same move, fires in it too.
        chained = clock.singleShot(start.addSecs(2), [&] { fired.append(QStringLiteral("chained")); });
        later.reset();
    });
    std::unique_ptr<QObject> cancelled = clock.singleShot(start.addSecs(1), [&] { fired.append(QStringLiteral("cancelled")); });
    cancelled.reset();
    // Three were scheduled and one cancelled, which leaves "later" and "first".
    EXPECT_EQ(clock.pending(), 2);

    // One move past 1, 2 and 10 seconds: "first" fires, schedules "chained" and cancels "later"
    // before its turn comes.
    clock.advance(60'000);
    EXPECT_EQ(fired, (QStringList{"first", "chained"}));

    // A handle may outlive its clock.
    auto shortLived = std::make_unique<FakeClock>();
    std::unique_ptr<QObject> orphan = shortLived->singleShot(start, [] {});
    shortLived.reset();
    orphan.reset();
}

TEST(WorkspaceClock, TheSystemClockUntilATestSetsOne)
{
    NBTest::WorkspaceFixture fixture;
    const std::unique_ptr<Nembra::Workspace> made = fixture.make(false);
    Nembra::Workspace& workspace = *made;
    // Compares pointers, so Clock::system() has to hand out the same shared clock each time.
    EXPECT_EQ(workspace.clock(), Clock::system());
    const auto fake = std::make_shared<FakeClock>();
    workspace.setClock(fake);
    EXPECT_EQ(workspace.clock()->now(), fake->now());
    // Null does not leave the workspace without a clock but returns it to the system's.
    workspace.setClock(nullptr);
    EXPECT_EQ(workspace.clock(), Clock::system());
}

} // namespace
