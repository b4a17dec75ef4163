#include "NBCore/Matrix/SmallMap.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <map>

using namespace NBCore;

namespace {

// The map's entries in iteration order, which is ascending by key.
std::map<QString, QString> contents(const SmallMap<QString, QString>& map)
{
    std::map<QString, QString> result;
    QString previous;
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        EXPECT_TRUE(first || previous < it.key());
        previous = it.key();
        first = false;
        result.emplace(it.key(), it.value());
    }
    return result;
}

} // namespace

TEST(SmallMap, BehavesAsAMapUnderRandomChanges)
{
    QRandomGenerator random(7);
    SmallMap<QString, QString> map;
    std::map<QString, QString> reference;
    for (int step = 0; step < 4000; ++step) {
        const QString key = QString::number(random.bounded(40));
        const QString value = QString::number(step);
        switch (random.bounded(4)) {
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
    EXPECT_EQ(copy.keys(), (QList<QString>{"a", "b"}));
}
