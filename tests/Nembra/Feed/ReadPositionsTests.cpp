#include "Nembra/Feed/ReadPositions.h"

#include <gtest/gtest.h>

using namespace Nembra;

namespace {

ReaderKey reader(int n, bool threaded = false)
{
    return ReaderKey{QStringLiteral("@u%1:x").arg(n), threaded ? std::optional<QString>(QStringLiteral("t")) : std::nullopt};
}

} // namespace

// A table grows from its short list into a hash; merging, lookups and equality hold across the change.
TEST(ReadPositionsTest, ManyReadersMergeAsFewDo)
{
    for (const int readers : {1, 8, 9, 40}) {
        SCOPED_TRACE(readers);
        ReadPositions forward;
        ReadPositions backward;
        for (int n = 0; n < readers; ++n) {
            forward.merge(reader(n), ReadPosition{QStringLiteral("$a"), double(n)});
            forward.merge(reader(n, true), ReadPosition{QStringLiteral("$t"), 1});
            backward.merge(reader(readers - 1 - n, true), ReadPosition{QStringLiteral("$t"), 1});
            backward.merge(reader(readers - 1 - n), ReadPosition{QStringLiteral("$a"), double(readers - 1 - n)});
        }
        EXPECT_EQ(forward.size(), 2 * readers);
        EXPECT_EQ(forward, backward);
        // An older position does not move a reader back; a newer one and an equal time do.
        for (int n = 0; n < readers; ++n) {
            forward.merge(reader(n), ReadPosition{QStringLiteral("$old"), double(n) - 1});
            forward.merge(reader(n, true), ReadPosition{QStringLiteral("$tie"), 1});
        }
        EXPECT_EQ(forward.size(), 2 * readers);
        EXPECT_EQ(forward.value(reader(readers - 1)).event, QStringLiteral("$a"));
        EXPECT_EQ(forward.value(reader(readers - 1, true)).event, QStringLiteral("$tie"));
        EXPECT_FALSE(forward == backward);
        EXPECT_EQ(forward.value(reader(readers)), ReadPosition());

        ReadPositions merged{{reader(0), ReadPosition{QStringLiteral("$z"), 1000}}};
        merged.merge(backward);
        EXPECT_EQ(merged.size(), 2 * readers);
        EXPECT_EQ(merged.value(reader(0)).event, QStringLiteral("$z"));
    }
}
