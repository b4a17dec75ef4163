// A real homeserver's initial sync reply, as outside evidence that the decoders read what servers send.
#include "NBCore/Matrix/MatrixState.h"
#include "NBCore/Matrix/SyncResponse.h"
#include "tests/NBCore/Matrix/MatrixTestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;

TEST(RealSync, DecodesAndApplies)
{
    // Reads the shared fixture as bytes and goes through parse, the entry for reply text, so the
    // text reader is tested here and not only the records.
    const SyncResponse response =
        SyncResponse::parse(NBTest::readFile(NBTest::sharedFixturePath(QStringLiteral("matrix/real-initial-sync.json"))));
    // Stops the test here, since the lines below dereference these optionals.
    ASSERT_TRUE(response.rooms && response.rooms->join && response.rooms->leave);
    EXPECT_EQ(response.rooms->join->size(), 5);
    EXPECT_EQ(response.rooms->leave->size(), 1);

    MatrixState state;
    state.apply(response);
    EXPECT_TRUE(state.nextBatch->startsWith(QStringLiteral("s333358558_")));
    EXPECT_TRUE(state.invites.isEmpty());

    struct Room {
        const char* id;
        const char* name;
        qsizetype members;
    };
    // One row for each joined room. The third room's expected name is its own id, and the last
    // one's is an alias, so the table also covers rooms that show something other than a plain
    // title.
    const Room rooms[] = {
        {"!BPvgRcBVHzyFSlYkrg:matrix.org", "nheko", 83},
        {"!FArEnfvrFQccPhuaHa:thebeckmeyers.xyz", "Eventually Matrix", 23},
        {"!FyQrGcOoVamcLcvdob:matrix.org", "!FyQrGcOoVamcLcvdob:matrix.org", 139},
        {"!OYyXUbcTKVsDBUniNn:matrix.eclabs.de", "Riot-Web Translations", 155},
        {"!XqBunHwQIXUiqCaoxq:matrix.org", "#matrix-dev:matrix.org", 1610},
    };
    // Five rooms and five rows with different ids: once each row is found, no extra room can be in
    // the state.
    ASSERT_EQ(state.rooms.size(), 5);
    for (const Room& expected : rooms) {
        const ChatRoom room = state.rooms.value(QString::fromUtf8(expected.id));
        EXPECT_EQ(room.name, QString::fromUtf8(expected.name)) << expected.id;
        EXPECT_EQ(room.members.size(), expected.members) << expected.id;
        EXPECT_TRUE(room.previousBatch && room.previousBatch->startsWith(QLatin1Char('t'))) << expected.id;
        EXPECT_TRUE(room.messageRevision()) << expected.id;
    }
    const ChatRoom nheko = state.rooms.value(QStringLiteral("!BPvgRcBVHzyFSlYkrg:matrix.org"));
    EXPECT_EQ(nheko.members.value(QStringLiteral("@PizzicatoWolf:matrix.org")), "Pizzicato Wolf");
    EXPECT_FALSE(nheko.messages().isEmpty());
    // An id outside the table must not have become a room when the reply was applied.
    EXPECT_FALSE(state.rooms.contains(QStringLiteral("!fILrmqIZQfJcrUiBRk:matrix.org")));
}
