#include "NBCore/Matrix/SmallMap.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace NBCore;

namespace {

// The map's entries as iteration visits them, each key once.
std::map<QString, QString> contents(const SmallMap<QString, QString>& map)
{
    std::map<QString, QString> result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        EXPECT_TRUE(result.emplace(it.key(), it.value()).second) << it.key().toStdString();
    return result;
}

} // namespace

// Keys range over more than a small map searches in place, so that the map grows its index, loses
// entries again and keeps both forms consistent.
TEST(SmallMap, BehavesAsAMapUnderRandomChanges)
{
    QRandomGenerator random(7);
    SmallMap<QString, QString> map;
    std::map<QString, QString> reference;
    for (int step = 0; step < 4000; ++step) {
        const QString key = QString::number(random.bounded(40));
        const QString value = QString::number(step);
        // Runs of removals shrink the map back below the indexed size now and then.
        switch (step % 1000 < 200 ? 2 : random.bounded(4)) {
        case 0:
            map.insert(key, value);
            reference[key] = value;
            break;
        case 1:
            map[key] = value;
            reference[key] = value;
            break;
        case 2:
            EXPECT_EQ(map.remove(key), reference.erase(key) == 1);
            break;
        default:
            if (auto it = map.find(key); it != map.end())
                *it = value;
            if (auto it = reference.find(key); it != reference.end())
                it->second = value;
            break;
        }
        ASSERT_EQ(map.size(), qsizetype(reference.size()));
        const auto held = reference.find(key);
        EXPECT_EQ(map.contains(key), held != reference.end());
        EXPECT_EQ(map.value(key, QStringLiteral("none")), held != reference.end() ? held->second : QStringLiteral("none"));
        if (step % 97 == 0) {
            ASSERT_EQ(contents(map), reference) << step;
        }
    }
    EXPECT_EQ(contents(map), reference);
}

TEST(SmallMap, CopiesAreIndependentAndEqualityIgnoresInsertionOrder)
{
    SmallMap<QString, QString> map{{"b", "2"}, {"a", "1"}};
    const SmallMap<QString, QString> copy = map;
    map.insert("c", "3");
    map["a"] = "changed";
    EXPECT_EQ(copy, (SmallMap<QString, QString>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(copy, (QHash<QString, QString>{{"b", "2"}, {"a", "1"}}));
    EXPECT_EQ(contents(map), (std::map<QString, QString>{{"a", "changed"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_NE(map, copy);
    QList<QString> keys = copy.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (QList<QString>{"a", "b"}));
}
