#include "Nembra/Feed/ParallelWork.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using Nembra::forEachRange;

TEST(ParallelWork, EveryIndexIsWorkedExactlyOnce)
{
    struct Case {
        qsizetype count;
        qsizetype grain;
    };
    for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{3, 4}, Case{4, 4}, Case{5, 4}, Case{10007, 7}, Case{5000, 0}}) {
        std::vector<std::atomic<int>> visits(std::size_t(c.count));
        std::atomic<qsizetype> longest{0};
        forEachRange(c.count, c.grain, [&](qsizetype begin, qsizetype end) {
            ASSERT_LT(begin, end);
            ASSERT_EQ(begin % std::max<qsizetype>(c.grain, 1), 0);
            qsizetype seen = longest.load();
            while (end - begin > seen && !longest.compare_exchange_weak(seen, end - begin)) {
            }
            for (qsizetype i = begin; i < end; ++i)
                ++visits[std::size_t(i)];
        });
        for (qsizetype i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[std::size_t(i)], 1) << "count " << c.count << " index " << i;
        EXPECT_LE(longest.load(), std::max<qsizetype>(c.grain, 1)) << "count " << c.count;
    }
}

// Counts on both sides of a single sorted run and of one more merge round, with many equal keys, and
// payloads that only survive being moved, never copied.
TEST(ParallelWork, SortingInRangesKeepsEveryItemAndOrdersThemAsStdSort)
{
    struct Item {
        int key = 0;
        std::shared_ptr<const int> serial;
    };
    std::mt19937 rng(7);
    for (const int count : {0, 1, 2, 1023, 1024, 1025, 2049, 3000, 16 * 1024 + 17, 100003}) {
        std::vector<Item> items;
        for (int i = 0; i < count; ++i)
            items.push_back({int(rng() % unsigned(count / 3 + 1)), std::make_shared<const int>(i)});
        std::vector<std::pair<int, int>> expected;
        for (const Item& item : items)
            expected.emplace_back(item.key, *item.serial);
        std::sort(expected.begin(), expected.end());

        Nembra::sortInRanges(items, [](const Item& a, const Item& b) { return a.key < b.key; });
        ASSERT_EQ(items.size(), std::size_t(count));
        ASSERT_TRUE(std::is_sorted(items.cbegin(), items.cend(), [](const Item& a, const Item& b) { return a.key < b.key; }))
            << "count " << count;
        std::vector<std::pair<int, int>> sorted;
        for (const Item& item : items) {
            ASSERT_TRUE(item.serial) << "count " << count;
            sorted.emplace_back(item.key, *item.serial);
        }
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected) << "count " << count;
    }
}

TEST(ParallelWork, AFailingRangeIsThrownAgainOnceEveryRangeIsDone)
{
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    EXPECT_THROW(forEachRange(4000, 10,
                              [&](qsizetype begin, qsizetype) {
                                  ++started;
                                  ++running;
                                  if (begin == 1000)
                                      throw std::runtime_error("range failed");
                                  --running;
                              }),
                 std::runtime_error);
    EXPECT_EQ(started.load(), 400);
    // Only the failed range is left counted: no range is still at work after the call returned.
    EXPECT_EQ(running.load(), 1);
}

// Work started from the pool's own threads, with every thread of the pool taken, still finishes: the
// calling thread does what no free thread takes.
TEST(ParallelWork, NestedWorkOnABusyPoolFinishes)
{
    std::atomic<qsizetype> total{0};
    const qsizetype outer = QThreadPool::globalInstance()->maxThreadCount() * 4;
    forEachRange(outer, 1, [&](qsizetype, qsizetype) {
        forEachRange(1000, 10, [&](qsizetype begin, qsizetype end) { total += end - begin; });
    });
    EXPECT_EQ(total.load(), outer * 1000);
}

TEST(ParallelWork, SideWorkIsDoneOnceWaitedForAndThrowsWhatItThrew)
{
    std::atomic<int> runs{0};
    {
        Nembra::SideWork work([&] { ++runs; });
        work.wait();
        EXPECT_EQ(runs.load(), 1);
    }
    {
        // Left without a wait, the work is still done before it is gone.
        Nembra::SideWork work([&] {
            QThread::msleep(20);
            ++runs;
        });
    }
    EXPECT_EQ(runs.load(), 2);
    Nembra::SideWork failing([] { throw std::runtime_error("side work failed"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
}
