// Room completion: the state once, the gap to its end, the missing messages, then the deferred work.
#include "tests/Nembra/History/HistoryFixture.h"

namespace {

using namespace NBTest;
using Nembra::Workspace;
using P = Nembra::WorkspaceProbe;

// Replaces the whole gap table with one entry for historyRoom. The cursor is where the next page
// starts, and the end is the token at which the gap counts as filled.
void setGap(Workspace& workspace, const QString& cursor, const QString& end)
{
    P::setGaps(workspace, QHash<QString, Workspace::HistoryGap>{{historyRoom, {cursor, end}}});
}

TEST_F(HistoryTest, CompletionFetchesTheStateOnceAndFollowsTheGapToItsEnd)
{
    setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
    server.reply("GET", historyRoomPath + "/state", ok("[" + member(1) + "]"));
    // Served in order: the page from c1 ends at c2, and the page from c2 ends at e, which is the
    // end of the gap.
    server.replies("GET", historyRoomPath + "/messages",
                   {ok(page({message("$a", "a", 10)}, "c2")), ok(page({message("$b", "b", 20)}, "e"))});
    // A QCoro task runs at once up to its first suspension, so the room is already marked as
    // hydrating when loadState returns.
    QCoro::Task<> first = workspace->loadState(historyRoom);
    ASSERT_TRUE(workspace->hydrating().contains(historyRoom));
    // Taken while the first run is under way, so that any request of the second call would show as
    // a difference.
    const qsizetype sent = server.requestCount();
    // A second call while the first runs returns at once and asks for nothing.
    QCoro::Task<> second = workspace->loadState(historyRoom);
    // Ready without being awaited: the second call saw the hydrating mark and finished without
    // suspending.
    EXPECT_TRUE(second.isReady());
    NBTest::waitFor(std::move(second));
    EXPECT_EQ(server.requestCount(), sent);
    NBTest::waitFor(std::move(first));

    EXPECT_EQ(requestsTo(historyRoomPath + "/state").size(), 1);
    const QList<NBFixture::RecordedRequest> pages = requestsTo(historyRoomPath + "/messages");
    ASSERT_EQ(pages.size(), 2);
    const QMap<QString, QString> last = queryOf(pages[1].target);
    // The start moves from c1 to c2 with each page, while the "to" token stays at the gap's end.
    // The direction is forward, from older to newer events.
    EXPECT_EQ(fromOf(pages[0]), QStringLiteral("c1"));
    EXPECT_EQ(last.value("from"), QStringLiteral("c2"));
    EXPECT_EQ(last.value("to"), QStringLiteral("e"));
    EXPECT_EQ(last.value("dir"), QStringLiteral("f"));
    EXPECT_EQ(last.value("limit"), QStringLiteral("50"));
    EXPECT_FALSE(workspace->gaps().contains(historyRoom));
    EXPECT_TRUE(workspace->hydrated().contains(historyRoom));
    EXPECT_FALSE(workspace->hydrating().contains(historyRoom));
    // This member comes from the state reply, and the two messages below come from the two pages.
    EXPECT_TRUE(room().members.contains(QStringLiteral("@u1:nembra.test")));
    EXPECT_EQ(room().messages().size(), 2);
    EXPECT_EQ(workspace->feeds().value(historyRoom).messages.size(), 2);

    // Hydrated and complete: nothing more to ask, and the room stays hydrated.
    server.clearRequests();
    NBTest::waitFor(workspace->loadState(historyRoom));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(workspace->hydrated().contains(historyRoom));
}

// A page closes the gap when it has no end token, when the token is empty, or when it equals the
// end of the gap. In each of these cases one page must be enough.
TEST_F(HistoryTest, ThePagesEndOfTheGapFillsIt)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> end;
    };
    for (const Case& c : {Case{"absent", std::nullopt}, Case{"empty", QByteArray()}, Case{"the gap's end", QByteArray("e")}}) {
        SCOPED_TRACE(c.name);
        // A hydrated room skips the state request, so only the gap is left to do. Both marks are
        // set again for every case because the previous one closed the gap.
        P::setHydrated(*workspace, QSet<QString>{historyRoom});
        setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
        server.reply("GET", historyRoomPath + "/messages", ok(page({message("$a", "a", 10)}, c.end)));
        server.clearRequests();
        NBTest::waitFor(workspace->loadState(historyRoom));
        EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 1);
        EXPECT_FALSE(workspace->gaps().contains(historyRoom));
        EXPECT_TRUE(workspace->hydrated().contains(historyRoom));
    }
}

TEST_F(HistoryTest, AGapCursorThatDoesNotMoveIsAnErrorNotALoop)
{
    server.reply("GET", historyRoomPath + "/state", ok("[]"));
    setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
    // The page was asked for from c1 and names c1 as its end, so following it would ask for the
    // same page for ever.
    server.reply("GET", historyRoomPath + "/messages", ok(page({message("$a", "a", 10)}, "c1")));
    NBTest::waitFor(workspace->loadState(historyRoom));
    EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), 1);
    // The text is kept under the room, and the workspace's general error stays empty.
    EXPECT_EQ(workspace->roomLoadErrors().value(historyRoom), QStringLiteral("服务返回了无法识别的响应。"));
    // The gap remains open at the cursor it had, so another load can start again from c1.
    EXPECT_EQ(workspace->gaps().value(historyRoom).cursor, QStringLiteral("c1"));
    EXPECT_FALSE(workspace->hydrated().contains(historyRoom));
    EXPECT_FALSE(workspace->hydrating().contains(historyRoom));
    // The page came before the verdict and stays.
    EXPECT_EQ(room().messages().size(), 1);
    EXPECT_FALSE(workspace->error());
}

TEST_F(HistoryTest, AGapRunStopsAtItsPageCapOrOnAnyRepeatedCursorAndLeavesTheGapOpen)
{
    struct Case {
        const char* name;
        // The end cursor of each page, in the order the pages are asked for; the last repeats.
        QList<QByteArray> ends;
        // The number of requests that the run may make before it stops.
        int pages;
        // The cursor from which a later run would go on. It is the start of the last page when
        // that page names a repeated cursor.
        QString cursorLeft;
        std::optional<QString> error;
    };
    QList<QByteArray> moving;
    // Builds the 19 ends c2 to c20, more than one run will follow, so the page cap is what stops
    // it.
    for (int n = 2; n <= 20; ++n)
        moving.append("c" + QByteArray::number(n));
    // In the first case page n ends at c(n+1), so the eighth leaves c9; the run did move forward,
    // hence no error. In the second, c1 leads to c2 and c2 back to c1, which was already used: two
    // pages, and c2 stays. In the third the fourth page, from c4, returns to c2, so c4 stays. A
    // check against the previous cursor alone would miss both circles.
    const QList<Case> cases{
        {"a cursor that keeps moving", moving, 8, QStringLiteral("c9"), std::nullopt},
        {"two cursors taking turns", {"c2", "c1"}, 2, QStringLiteral("c2"),
         QStringLiteral("服务返回了无法识别的响应。")},
        {"a longer circle", {"c2", "c3", "c4", "c2"}, 4, QStringLiteral("c4"),
         QStringLiteral("服务返回了无法识别的响应。")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        P::setHydrated(*workspace, QSet<QString>{historyRoom});
        // Removes the error of the previous case, so that the comparison below sees only what this
        // run reported.
        P::setRoomLoadErrors(*workspace, QHash<QString, QString>());
        setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
        QList<NBFixture::Reply> replies;
        int serial = 0;
        for (const QByteArray& end : test.ends) {
            ++serial;
            // The serial number keeps the event IDs apart even where an end comes twice: the
            // longer circle gives $g1c2 and $g4c2.
            replies.append(ok(page({message("$g" + QByteArray::number(serial) + end, "g", 10 + serial)}, end)));
        }
        server.replies("GET", historyRoomPath + "/messages", replies);
        server.clearRequests();
        NBTest::waitFor(workspace->loadState(historyRoom));
        EXPECT_EQ(requestsTo(historyRoomPath + "/messages").size(), test.pages);
        // value() would return an empty gap for a missing entry, so its presence is checked before
        // the cursor is read.
        ASSERT_TRUE(workspace->gaps().contains(historyRoom));
        EXPECT_EQ(workspace->gaps().value(historyRoom).cursor, test.cursorLeft);
        // A missing entry reads as an empty string, which is what value_or gives for the case
        // without an error.
        EXPECT_EQ(workspace->roomLoadErrors().value(historyRoom), test.error.value_or(QString()));
        EXPECT_FALSE(workspace->hydrating().contains(historyRoom));
    }
}

TEST_F(HistoryTest, APageInFlightIsDroppedWhenTheGapChanges)
{
    P::setHydrated(*workspace, QSet<QString>{historyRoom});
    setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
    // Chooses by the start token: the old gap's page is held, and a request from any other cursor
    // gets the fresh page at once.
    server.route("GET", historyRoomPath + "/messages", [](const NBFixture::RecordedRequest& request) {
        if (queryOf(request.target).value("from") == u"c1")
            return held(page({message("$stale", "stale", 10)}, "e"));
        return ok(page({message("$fresh", "fresh", 20)}, "e2"));
    });
    QCoro::Task<> running = workspace->loadState(historyRoom);
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/messages"));
    // A cut-short sync reply records a new gap meanwhile.
    setGap(*workspace, QStringLiteral("n1"), QStringLiteral("e2"));
    // The stale page ends at e, the old end. It must neither be stored nor close the new gap,
    // which ends at e2.
    server.releaseHeld();
    NBTest::waitFor(std::move(running));

    const QList<NBFixture::RecordedRequest> pages = requestsTo(historyRoomPath + "/messages");
    // The same run carries on with the new gap: after the dropped page it asks again, from n1 to
    // e2, and then finishes as usual.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(fromOf(pages[1]), QStringLiteral("n1"));
    EXPECT_EQ(queryOf(pages[1].target).value("to"), QStringLiteral("e2"));
    EXPECT_FALSE(room().events().contains(QStringLiteral("$stale")));
    EXPECT_TRUE(room().events().contains(QStringLiteral("$fresh")));
    EXPECT_FALSE(workspace->gaps().contains(historyRoom));
    EXPECT_TRUE(workspace->hydrated().contains(historyRoom));
}

TEST_F(HistoryTest, TheMissingEventPassAsksInOrderAppliesOnlyMatchingMessagesAndRebuildsOnce)
{
    P::setHydrated(*workspace, QSet<QString>{historyRoom});
    // Edits whose messages the room does not hold.
    receive({edit("$e1", "$c", "c2", 40), edit("$e2", "$a", "a2", 41), edit("$e3", "$b", "b2", 42),
             edit("$e4", "$d", "d2", 43)});
    // The feed lists the messages that its edits refer to and the room does not hold. This list is
    // what the missing event pass works through.
    ASSERT_EQ(workspace->feeds().value(historyRoom).missing,
              (QSet<QString>{QStringLiteral("$a"), QStringLiteral("$b"), QStringLiteral("$c"), QStringLiteral("$d")}));
    const QByteArray events = historyRoomPath + "/event/";
    server.reply("GET", events + "$a", ok(message("$a", "a", 1)));
    // A failed lookup in the middle: $c and $d must still be asked for after it.
    server.reply("GET", events + "$b", failure(404));
    // Not a message, and a reply that names another event: fetched, never applied.
    server.reply("GET", events + "$c",
                 ok(R"({"event_id":"$c","sender":"@bob:nembra.test","type":"m.room.redaction","redacts":"$x","content":{}})"));
    server.reply("GET", events + "$d", ok(message("$other", "other", 4)));
    int rebuilds = 0;
    QObject::connect(workspace.get(), &Workspace::feedsChanged, [&] { ++rebuilds; });

    NBTest::waitFor(workspace->loadState(historyRoom));

    QList<QByteArray> asked;
    for (const NBFixture::RecordedRequest& request : server.requests())
        asked.append(request.path);
    // The edits came in the order c, a, b, d, but the requests go out sorted by event ID. The full
    // list also shows that no state and no page of messages was asked for.
    EXPECT_EQ(asked, (QList<QByteArray>{events + "$a", events + "$b", events + "$c", events + "$d"}));
    // Four lookups with one usable result lead to one rebuild at the end of the pass, not to one
    // for each reply.
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(room().events().contains(QStringLiteral("$a")));
    EXPECT_FALSE(room().events().contains(QStringLiteral("$c")));
    EXPECT_FALSE(room().events().contains(QStringLiteral("$other")));
    // The three that could not be applied are still listed as missing; only $a has left the list.
    EXPECT_EQ(workspace->feeds().value(historyRoom).missing,
              (QSet<QString>{QStringLiteral("$b"), QStringLiteral("$c"), QStringLiteral("$d")}));
    // $a is shown with the text of its edit. The other three edits stay out of sight, because
    // their messages are not there.
    ASSERT_EQ(workspace->feeds().value(historyRoom).messages.size(), 1);
    EXPECT_EQ(workspace->feeds().value(historyRoom).messages[0].body(), QStringLiteral("a2"));
    // Failures of the pass are not the room's load errors.
    EXPECT_TRUE(workspace->hydrated().contains(historyRoom));
    EXPECT_FALSE(workspace->roomLoadErrors().contains(historyRoom));
}

TEST_F(HistoryTest, ANewGapDuringTheMissingEventPassKeepsTheRoomUnhydrated)
{
    P::setHydrated(*workspace, QSet<QString>{historyRoom});
    receive({edit("$e1", "$a", "a2", 40)});
    server.reply("GET", historyRoomPath + "/event/$a", held(message("$a", "a", 1)));
    QCoro::Task<> running = workspace->loadState(historyRoom);
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/event/$a"));
    // Together with the next line this puts the room into the state that a new gap leaves: no
    // longer hydrated, and with history missing again.
    P::setHydrated(*workspace, QSet<QString>());
    setGap(*workspace, QStringLiteral("n1"), QStringLiteral("e2"));
    server.releaseHeld();
    NBTest::waitFor(std::move(running));
    // When the pass ends it must not mark the room as hydrated on the strength of what was true at
    // its start, because the new gap has not been filled.
    EXPECT_FALSE(workspace->hydrated().contains(historyRoom));
    EXPECT_TRUE(workspace->gaps().contains(historyRoom));
    EXPECT_FALSE(workspace->hydrating().contains(historyRoom));
}

TEST_F(HistoryTest, AFailedStateRequestBecomesTheRoomsLoadErrorAndADeniedRoomIsLeftAlone)
{
    server.reply("GET", historyRoomPath + "/state", failure(500));
    NBTest::waitFor(workspace->loadState(historyRoom));
    EXPECT_TRUE(workspace->roomLoadErrors().contains(historyRoom));
    EXPECT_FALSE(workspace->hydrated().contains(historyRoom));
    EXPECT_FALSE(workspace->error());

    // Clears the error of the first half, so that the empty table at the end shows that the second
    // call reported nothing.
    P::setRoomLoadErrors(*workspace, QHash<QString, QString>());
    // While access is being checked, loadState returns before it sends a request or records an
    // error, although the room is still unhydrated.
    P::setCheckingRoomAccess(*workspace, true);
    server.clearRequests();
    NBTest::waitFor(workspace->loadState(historyRoom));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(workspace->roomLoadErrors().isEmpty());
}

TEST_F(HistoryTest, ASignOutWhileAPageIsInFlightAppliesAndReportsNothing)
{
    P::setHydrated(*workspace, QSet<QString>{historyRoom});
    setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
    // The page ends at the gap's end, so it would fill the gap if it were still applied after the
    // sign-out.
    server.reply("GET", historyRoomPath + "/messages", held(page({message("$a", "a", 10)}, "e")));
    QCoro::Task<> running = workspace->loadState(historyRoom);
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/messages"));
    NBTest::waitFor(workspace->logout(false));
    server.releaseHeld();
    NBTest::waitFor(std::move(running));
    // The late page must not bring the room back into a state that the sign-out has emptied.
    EXPECT_TRUE(workspace->matrix().rooms.isEmpty());
    EXPECT_TRUE(workspace->roomLoadErrors().isEmpty());
    // The run cleans up after itself even though its session has ended, so no room stays marked as
    // loading.
    EXPECT_TRUE(workspace->hydrating().isEmpty());
    EXPECT_FALSE(workspace->error());
}

// A cleared cache ends the completions of the old state: one still waiting for its page neither fills the
// new state nor ends the completion that the new state started for the same room.
TEST_F(HistoryTest, ACompletionFromBeforeAClearedCacheLeavesTheNextOneRunning)
{
    // Puts the same room with the same gap back after the cache is cleared. As the cursor and end
    // are identical, the old completion cannot tell from the gap that it is out of date.
    const auto restore = [&] {
        NBCore::MatrixState matrix = workspace->matrix();
        matrix.rooms.insert(historyRoom, NBCore::ChatRoom(historyRoom));
        workspace->setMatrix(matrix);
        setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
    };
    P::setHydrated(*workspace, QSet<QString>{historyRoom});
    setGap(*workspace, QStringLiteral("c1"), QStringLiteral("e"));
    server.reply("GET", historyRoomPath + "/messages", held(page({message("$old", "old", 10)}, "e")));
    QCoro::Task<> old = workspace->loadState(historyRoom);
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/messages"));

    // Clears the cache while the old page is still held. This also takes the hydrated mark away,
    // so the next completion begins with the state request.
    NBTest::waitFor(workspace->clearMessageCache());
    restore();
    // The old page goes out now; the new completion's first request waits.
    server.releaseHeld();
    server.reply("GET", historyRoomPath + "/state", held("[" + member(2) + "]"));
    QCoro::Task<> next = workspace->loadState(historyRoom);
    // The old completion runs to its end while the new one is still waiting for its state reply.
    NBTest::waitFor(std::move(old));
    // This mark now belongs to the new completion. If the old one removed it on its way out,
    // another load could start beside the running one.
    EXPECT_TRUE(workspace->hydrating().contains(historyRoom));
    EXPECT_TRUE(room().messages().isEmpty());
    EXPECT_EQ(workspace->gaps().value(historyRoom).cursor, QStringLiteral("c1"));

    // Scripted before the state reply is released, so the new completion finds $new here and not
    // the old page.
    server.reply("GET", historyRoomPath + "/messages", ok(page({message("$new", "new", 20)}, "e")));
    server.releaseHeld();
    NBTest::waitFor(std::move(next));
    EXPECT_FALSE(workspace->hydrating().contains(historyRoom));
    EXPECT_TRUE(workspace->hydrated().contains(historyRoom));
    // Only the new page has reached the room; $old was dropped with the state it was requested
    // for.
    ASSERT_EQ(room().messages().size(), 1);
    EXPECT_EQ(room().messages().first().id(), QStringLiteral("$new"));
}

} // namespace

namespace {

using namespace NBTest;
using P = Nembra::WorkspaceProbe;

TEST_F(HistoryTest, ACompleteRoomAsksNothingAndClearsItsLoadError)
{
    P::setHydrated(*workspace, QSet<QString>{historyRoom});
    // An error left from an earlier load. The call finds nothing to fetch, and ending well is
    // enough to remove it.
    P::setRoomLoadErrors(*workspace, QHash<QString, QString>{{historyRoom, QStringLiteral("旧错误")}});
    NBTest::waitFor(workspace->loadState(historyRoom));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(workspace->hydrated().contains(historyRoom));
    EXPECT_FALSE(workspace->roomLoadErrors().contains(historyRoom));
}

TEST_F(HistoryTest, ACancelledMissingEventPassAsksNoFurtherAndDoesNotRebuild)
{
    P::setHydrated(*workspace, QSet<QString>{historyRoom});
    receive({edit("$e1", "$a", "a2", 40), edit("$e2", "$b", "b2", 41)});
    // The first lookup is held and the second would be answered at once, so a pass that went on
    // after the cancellation would show up as a request for $b.
    server.reply("GET", historyRoomPath + "/event/$a", held(message("$a", "a", 1)));
    server.reply("GET", historyRoomPath + "/event/$b", ok(message("$b", "b", 2)));
    auto cancel = std::make_shared<Nembra::ConnectionToken>(*workspace->connectionKey());
    int rebuilds = 0;
    // Connected after receive, so the rebuild caused by the edits themselves is not counted.
    QObject::connect(workspace.get(), &Nembra::Workspace::feedsChanged, [&] { ++rebuilds; });
    QCoro::Task<> running = workspace->loadState(historyRoom, cancel);
    ASSERT_TRUE(awaitRequest(historyRoomPath + "/event/$a"));
    cancel->cancel();
    server.releaseHeld();
    NBTest::waitFor(std::move(running));
    EXPECT_TRUE(requestsTo(historyRoomPath + "/event/$b").isEmpty());
    // The cancelled pass leaves the feeds as they were, even though the reply for $a did arrive.
    EXPECT_EQ(rebuilds, 0);
    // A cancelled run still gives up its hydrating mark; otherwise later calls for this room would
    // return at once and load nothing.
    EXPECT_FALSE(workspace->hydrating().contains(historyRoom));
    EXPECT_FALSE(workspace->roomLoadErrors().contains(historyRoom));
}

} // namespace
