#include "tests/Nembra/History/HistoryFixture.h"

namespace {

using namespace NBTest;
using P = Nembra::WorkspaceProbe;

// Presses that come while an archived room's history loads start no second load; once it has ended, the
// room is held and opens without a request.
TEST_F(HistoryTest, RepeatedOpeningOfAnArchivedRoomLoadsItOnce)
{
    const QString archivedRoom = QStringLiteral("!archived:nembra.test");
    const QByteArray archivedPath = "/_matrix/client/v3/rooms/!archived:nembra.test";
    P::setArchived(*workspace, QList<NBCore::JSONObject>{
                                   NBCore::JSONObject{{QStringLiteral("room_id"), NBCore::JSONValue(archivedRoom)}}});
    server.reply("GET", archivedPath + "/state", ok("[]"));
    server.reply("GET", archivedPath + "/messages", held(page({message("$a", "a", 10)}, std::nullopt)));
    QCoro::Task<> first = workspace->openHistory(archivedRoom);
    ASSERT_TRUE(awaitRequest(archivedPath + "/messages"));
    NBTest::waitFor(workspace->openHistory(archivedRoom));
    NBTest::waitFor(workspace->openHistory(archivedRoom));
    server.releaseHeld();
    NBTest::waitFor(std::move(first));
    EXPECT_EQ(requestsTo(archivedPath + "/state").size(), 1);
    EXPECT_EQ(requestsTo(archivedPath + "/messages").size(), 1);
    EXPECT_EQ(workspace->selected(), archivedRoom);
}

} // namespace
