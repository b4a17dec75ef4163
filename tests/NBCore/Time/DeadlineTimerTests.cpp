// Timers at wall-clock deadlines: the order they fire in, and what they hold while waiting.
#include "NBCore/Time/DeadlineTimer.h"
#include "tests/Support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using NBCore::DeadlineTimer;

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

QDateTime in(qint64 milliseconds)
{
    return QDateTime::currentDateTime().addMSecs(milliseconds);
}

TEST(DeadlineTimer, TheWaitingTimersOfAThreadHoldOneDescriptorBetweenThem)
{
    NBTest::ensureCoreApplication();
    const qsizetype before = openDescriptors();
    std::vector<std::unique_ptr<DeadlineTimer>> timers;
    for (int i = 0; i < 300; ++i)
        timers.push_back(std::make_unique<DeadlineTimer>(in(60'000 + i), [] {}));
    EXPECT_LE(openDescriptors(), before + 1);
    timers.clear();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(DeadlineTimer, FiresInDeadlineOrderWhatIsStillArmedAndWhatAFiringOneArms)
{
    NBTest::ensureCoreApplication();
    QStringList fired;
    std::unique_ptr<DeadlineTimer> dropped;
    std::unique_ptr<DeadlineTimer> armedWhileFiring;
    bool armedFiredWithinItsCall = false;
    std::vector<std::unique_ptr<DeadlineTimer>> timers;
    timers.push_back(std::make_unique<DeadlineTimer>(in(60), [&] { fired.append(QStringLiteral("late")); }));
    timers.push_back(std::make_unique<DeadlineTimer>(in(20), [&] {
        fired.append(QStringLiteral("first"));
        // Due with it, destroyed by its work: never fires.
        dropped.reset();
        // Its deadline passed: fires on a later turn, not within this call.
        armedWhileFiring = std::make_unique<DeadlineTimer>(in(-1000), [&] { fired.append(QStringLiteral("armed")); });
        armedFiredWithinItsCall = fired.contains(QStringLiteral("armed"));
    }));
    dropped = std::make_unique<DeadlineTimer>(in(20), [&] { fired.append(QStringLiteral("dropped")); });
    timers.push_back(std::make_unique<DeadlineTimer>(in(40), [&] { fired.append(QStringLiteral("second")); }));
    // Cancelled before its deadline.
    timers.push_back(std::make_unique<DeadlineTimer>(in(30), [&] { fired.append(QStringLiteral("cancelled")); }));
    timers.back().reset();

    ASSERT_TRUE(NBTest::waitUntil([&] { return fired.contains(QStringLiteral("late")); }));
    EXPECT_TRUE(NBTest::waitUntil([&] { return fired.contains(QStringLiteral("armed")); }));
    EXPECT_FALSE(armedFiredWithinItsCall);
    // When the armed one fires among the others depends on how late the turns come.
    QStringList byDeadline = fired;
    byDeadline.removeAll(QStringLiteral("armed"));
    EXPECT_EQ(byDeadline, (QStringList{"first", "second", "late"}));

    // The last timer gone, a new one still fires.
    timers.clear();
    armedWhileFiring.reset();
    bool again = false;
    const DeadlineTimer next(in(5), [&] { again = true; });
    EXPECT_TRUE(NBTest::waitUntil([&] { return again; }));
}

} // namespace
