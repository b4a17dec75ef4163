// Reading a room against the fixture deployment's request log: the read marker's one request after the
// wait, older history's taps and failures, and jumps whose lookups finish after the reader moved on.
#include "tests/Nembra/History/HistoryFixture.h"

#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"
#include "tests/Support/FakeClock.h"

#include <QSignalSpy>

namespace {

using namespace NBTest;
using namespace std::chrono_literals;
using Nembra::RoomReading;
using Nembra::RoomTimeline;

const QByteArray markers = historyRoomPath + "/read_markers";
const QByteArray pages = historyRoomPath + "/messages";
// Ends in a slash because the id of the event looked up is appended to it.
const QByteArray contexts = historyRoomPath + "/context/";
const QString otherRoom = QStringLiteral("!other:nembra.test");

// Sets up a loaded room of twelve messages on a test server. Two kinds of time are in play: waits
// inside the program run on the fake clock and move only with advance(), while requests and
// replies travel in real time and have to be awaited with waitUntil(). Tests count the requests in
// the server's log per path, so the order is to act, advance the clock, and then wait for the log.
class ReadingRequests : public HistoryTest {
protected:
    ReadingRequests()
    {
        // Clock and focus are in place before any timeline is opened.
        workspace->setClock(clock);
        workspace->setFocusState(focus);
        server.reply("POST", markers, ok("{}"));
        QList<QByteArray> events;
        // Gives $m0 to $m11 with timestamps 1000 to 12000. The last row is therefore index 11 and
        // the newest event $m11, which the read marker has to name.
        for (int i = 0; i < 12; ++i)
            events.append(message(QStringLiteral("$m%1").arg(i), QStringLiteral("第 %1 条").arg(i), 1000 * (i + 1)));
        receive(events);
        // Leaves something unread, so that reaching the end gives the read marker a reason to go
        // out.
        workspace->editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[historyRoom].unread = 2; });
        // Older pages are not asked for in a room that is not yet loaded; one case below empties
        // this set to show it.
        Nembra::WorkspaceProbe::setHydrated(*workspace, QSet<QString>{historyRoom});
        workspace->setSelected(historyRoom);
    }

    std::unique_ptr<RoomTimeline> open()
    {
        auto timeline = std::make_unique<RoomTimeline>(workspace.get(), Nembra::Conversation{historyRoom, "房间", "", false});
        // No view exists in these tests, so the layout is reported by hand, as the calls to
        // viewport() report the scroll position.
        timeline->reading()->laidOut();
        return timeline;
    }

    // Counts from the start of the test, not from the last check. Loops that send in each pass
    // must take the number beforehand and compare with it.
    qsizetype sent(const QByteArray& path) const { return requestsTo(path).size(); }

    // Whether a request to the path arrives within a while: for what must not be sent.
    bool anotherRequest(const QByteArray& path, qsizetype before)
    {
        // Waits in real time, 300 ms, since a request may reach the log a little after the call
        // that caused it. A check that passes costs this whole wait.
        return waitUntil([&] { return sent(path) > before; }, 300ms);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<TestFocus> focus = std::make_shared<TestFocus>();
};

TEST_F(ReadingRequests, OneReadMarkerGoesOutThreeHundredMillisecondsAfterReachingTheEnd)
{
    auto timeline = open();
    // Puts the reader at the end: 0 in first place and the last row, 11. The cases of the next
    // test use 400 and row 3 for a reader who has left it.
    timeline->reading()->viewport(0, 11, 0, 40, 500, false);
    // Stops one millisecond short of the wait, so together with the step below it pins the delay
    // to exactly 300.
    clock->advance(299);
    EXPECT_FALSE(anotherRequest(markers, 0));
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return sent(markers) == 1; }));
    EXPECT_EQ(NBTest::jsonObject(requestsTo(markers).constFirst().body.constData()).string(u"m.fully_read"),
              QStringLiteral("$m11"));
    // Waits until the marker is back in the workspace as well, so that the check below starts
    // after the first request is complete.
    ASSERT_TRUE(waitUntil([&] { return workspace->markers().value(historyRoom) == QStringLiteral("$m11"); }));

    // Staying at the end sends nothing more.
    timeline->reading()->viewport(0, 11, 0, 40, 500, false);
    clock->advance(1000);
    EXPECT_FALSE(anotherRequest(markers, 1));
}

TEST_F(ReadingRequests, TheReadMarkerWaitIsCancelledByWhatTakesTheEndAway)
{
    struct Case {
        const char* name;
        std::function<void(RoomTimeline&)> cover;
    };
    // Each case takes the end away by another route: scrolling off, or covering the messages with
    // a thread, the panel, a preview or the search.
    const QList<Case> cases{
        {"leaving the end", [](RoomTimeline& t) { t.reading()->viewport(400, 3, 0, 40, 500, false); }},
        {"opening a thread", [this](RoomTimeline&) { workspace->switchThread(historyRoom, QStringLiteral("$m4")); }},
        {"opening the panel", [](RoomTimeline& t) { t.setMembers(true); }},
        {"opening a preview",
         [this](RoomTimeline&) {
             workspace->setPreview(Nembra::WorkFile{.source = Nembra::WorkFile::Media{QStringLiteral("mxc://hs/x")},
                                                    .path = QStringLiteral("a.png")});
         }},
        {"opening the search", [](RoomTimeline& t) { t.openSearch(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread and the preview are held by the workspace and outlast a timeline, so they are
        // closed before each pass.
        workspace->switchThread(historyRoom, std::nullopt);
        workspace->setPreview(std::nullopt);
        auto timeline = open();
        timeline->reading()->viewport(0, 11, 0, 40, 500, false);
        // 200 of the 300 ms have gone by: the wait is running but not over when the case steps in.
        clock->advance(200);
        c.cover(*timeline);
        // Tells a case that had no effect apart from a wait that was not cancelled; otherwise both
        // would show up as the same stray request.
        const bool covered = workspace->preview() || timeline->members() || timeline->searching()
                             || workspace->drafts().value(historyRoom).thread || !timeline->reading()->atEnd();
        ASSERT_TRUE(covered) << "the case takes the end away";
        clock->advance(1000);
        // Zero serves for all passes, because none of them may send a marker.
        EXPECT_FALSE(anotherRequest(markers, 0));
    }
}

TEST_F(ReadingRequests, TwoQuickTapsSendOnePageRequestAndAfterAFailureOnlyATapLoadsAgain)
{
    // The reply is held back, so the second tap meets a load that is still running.
    server.reply("GET", pages, held(page({message("$old", "旧", 500)}, "p2")));
    auto timeline = open();
    RoomReading* reading = timeline->reading();
    EXPECT_EQ(reading->historyLabel(), QStringLiteral("加载更早消息"));
    reading->tapHistory();
    reading->tapHistory();
    ASSERT_TRUE(awaitRequest(pages));
    EXPECT_EQ(reading->historyLabel(), QStringLiteral("加载中…"));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !reading->historyLoading(); }));
    EXPECT_EQ(sent(pages), 1) << "two quick taps, one request";
    EXPECT_TRUE(room().events().contains(QStringLiteral("$old")));

    server.reply("GET", pages, failure(400));
    // Reaching the top loads by itself as long as nothing has failed; this is the second request,
    // and it fails.
    reading->reachedTop();
    ASSERT_TRUE(waitUntil([&] { return reading->historyFailed(); }));
    EXPECT_EQ(reading->historyLabel(), QStringLiteral("加载历史失败，点按重试"));
    // Resting at the top, or stopping a scroll there, does not try again by itself.
    reading->viewport(400, 0, 0, 40, 500, true);
    reading->reachedTop();
    reading->setMoving(true);
    reading->setMoving(false);
    // Two requests so far, the page and the failed one. The position at the top, a further
    // reachedTop() and the end of a movement must each leave it at that.
    EXPECT_FALSE(anotherRequest(pages, 2));
    server.reply("GET", pages, ok(page({message("$older", "更旧", 400)}, "p3")));
    reading->tapHistory();
    // The tap makes the third request, and its success also clears the failure and restores the
    // first label.
    ASSERT_TRUE(awaitRequest(pages, 3));
    ASSERT_TRUE(waitUntil([&] { return !reading->historyLoading(); }));
    EXPECT_FALSE(reading->historyFailed());
    EXPECT_EQ(reading->historyLabel(), QStringLiteral("加载更早消息"));
}

TEST_F(ReadingRequests, ATapPassesOverPagesThatShowNothingAndAFailedPageRaisesNoAlert)
{
    // Two pages of membership changes only, then one with a message.
    server.replies("GET", pages,
                   {ok(page({member(101)}, "p2")), ok(page({member(102)}, "p3")), ok(page({message("$old", "旧", 500)}, "p4"))});
    auto timeline = open();
    RoomReading* reading = timeline->reading();
    reading->tapHistory();
    ASSERT_TRUE(waitUntil([&] { return !reading->historyLoading(); }));
    EXPECT_EQ(sent(pages), 3) << "one tap goes on until a page shows something";
    EXPECT_TRUE(room().events().contains(QStringLiteral("$old")));
    // The last request started from p3, so the load carried on from each page's end and did not
    // ask for the same one again.
    EXPECT_EQ(fromOf(requestsTo(pages).constLast()), QStringLiteral("p3"));

    // The fourth request. It uses a server error where the test above used 400; the label is the
    // same.
    server.replies("GET", pages, {failure(500)});
    reading->tapHistory();
    ASSERT_TRUE(waitUntil([&] { return reading->historyFailed(); }));
    EXPECT_EQ(reading->historyLabel(), QStringLiteral("加载历史失败，点按重试"));
    EXPECT_FALSE(workspace->error()) << "the header says it; no alert";

    // The next tap clears the failure as it starts.
    server.replies("GET", pages, {held(page({message("$older", "更旧", 400)}, "p5"))});
    reading->tapHistory();
    ASSERT_TRUE(awaitRequest(pages, 5));
    EXPECT_FALSE(reading->historyFailed());
    EXPECT_EQ(reading->historyLabel(), QStringLiteral("加载中…"));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !reading->historyLoading(); }));
}

TEST_F(ReadingRequests, NoPageIsAskedForDuringASearchInARoomNotYetLoadedOrWithAGap)
{
    // A good reply is ready, so a page asked for by mistake would be served and counted.
    server.reply("GET", pages, ok(page({message("$old", "旧", 500)}, "p2")));
    struct Case {
        const char* name;
        std::function<void(RoomTimeline&)> hold;
        bool headerShown;
    };
    // The search removes the header altogether, and setting a term does so even without
    // openSearch(). A room not yet loaded or with a gap keeps the header, but a tap on it has no
    // effect.
    const QList<Case> cases{
        {"a search", [](RoomTimeline& t) { t.openSearch(); }, false},
        {"a search term", [](RoomTimeline& t) { t.setSearch(QStringLiteral("条")); }, false},
        {"not yet loaded", [this](RoomTimeline&) { Nembra::WorkspaceProbe::setHydrated(*workspace, {}); }, true},
        {"a gap",
         [this](RoomTimeline&) {
             Nembra::WorkspaceProbe::setGaps(*workspace, {{historyRoom, Nembra::Workspace::HistoryGap{}}});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading state and gaps are kept in the workspace, so the previous case is undone before
        // the timeline opens.
        Nembra::WorkspaceProbe::setHydrated(*workspace, QSet<QString>{historyRoom});
        Nembra::WorkspaceProbe::setGaps(*workspace, {});
        auto timeline = open();
        RoomReading* reading = timeline->reading();
        // The header has to be there first; otherwise its absence after a search would prove
        // nothing.
        ASSERT_TRUE(reading->historyShown());
        c.hold(*timeline);
        EXPECT_EQ(reading->historyShown(), c.headerShown);
        // Tries all the ways to a page: the tap, a viewport at the top and reaching the top.
        reading->tapHistory();
        reading->viewport(400, 0, 0, 40, 500, true);
        reading->reachedTop();
        EXPECT_FALSE(reading->historyLoading());
        EXPECT_FALSE(anotherRequest(pages, 0));
    }
}

TEST_F(ReadingRequests, APageThatFailsAfterTheReaderMovedOnLeavesTheFailureFlagAlone)
{
    struct Case {
        const char* name;
        std::function<void(RoomTimeline&)> moveOn;
    };
    const QList<Case> cases{
        {"another room", [this](RoomTimeline&) { workspace->setSelected(otherRoom); }},
        {"a thread", [this](RoomTimeline&) { workspace->switchThread(historyRoom, QStringLiteral("$m4")); }},
        {"the search", [](RoomTimeline& t) { t.openSearch(); }},
        {"a jump", [](RoomTimeline& t) { t.reading()->jump(QStringLiteral("$m3")); }},
    };
    // A failure that waits for releaseHeld(). It is set once and serves the page request of each
    // pass.
    NBFixture::Reply failing = failure(400);
    failing.held = true;
    server.reply("GET", pages, failing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the reader back from the other room or the thread of the pass before.
        workspace->setSelected(historyRoom);
        workspace->switchThread(historyRoom, std::nullopt);
        auto timeline = open();
        RoomReading* reading = timeline->reading();
        QSignalSpy toRow(reading, &RoomReading::scrollToRow);
        QSignalSpy toEnd(reading, &RoomReading::scrollToEnd);
        QSignalSpy centred(reading, &RoomReading::centreRow);
        // The log keeps the requests of earlier passes, so the next one is awaited relative to
        // this number.
        const qsizetype before = sent(pages);
        reading->tapHistory();
        ASSERT_TRUE(awaitRequest(pages, before + 1));
        c.moveOn(*timeline);
        // Moving on may scroll by itself (a thread opens at its root); the page must add nothing.
        for (QSignalSpy* spy : {&toRow, &toEnd, &centred})
            spy->clear();
        // The failure arrives only now, after the reader has moved on and the spies are empty.
        // Whatever they record from here comes from the page.
        server.releaseHeld();
        // The load has to end in spite of the move; only its failure and its scrolling are
        // dropped.
        ASSERT_TRUE(waitUntil([&] { return !reading->historyLoading(); }));
        EXPECT_FALSE(reading->historyFailed());
        EXPECT_EQ(toRow.size() + toEnd.size() + centred.size(), 0) << "no scroll";
    }
}

TEST_F(ReadingRequests, AJumpWhoseLookupFinishesAfterTheReaderMovedOnChangesNothing)
{
    struct Case {
        const char* name;
        bool found;
        std::function<void(RoomReading&)> moveOn;
        QString anchor;
    };
    // $m3 is already in the room, so this jump lands at once and needs no lookup of its own.
    const auto newerJump = [](RoomReading& reading) { reading.jump(QStringLiteral("$m3")); };
    // Nothing replaces the jump here, so no row is centred and the anchor stays empty.
    const auto leaving = [this](RoomReading&) { workspace->setSelected(otherRoom); };
    const QList<Case> cases{
        {"a newer jump, then the message is found", true, newerJump, QStringLiteral("$m3")},
        {"a newer jump, then the lookup fails", false, newerJump, QStringLiteral("$m3")},
        {"leaving the room, then the message is found", true, leaving, QString()},
        {"leaving the room, then the lookup fails", false, leaving, QString()},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(c.name);
        // Each case looks for a message of its own, which the room does not hold yet.
        const QString far = QStringLiteral("$far%1").arg(i);
        const QByteArray path = contexts + far.toUtf8();
        NBFixture::Reply lookup = c.found ? ok(context(message(far, "远处", 100))) : failure(404);
        // Keeps the lookup open until the reader has moved on, whichever way it ends.
        lookup.held = true;
        server.reply("GET", path, lookup);
        workspace->setSelected(historyRoom);
        auto timeline = open();
        RoomReading* reading = timeline->reading();
        QSignalSpy centred(reading, &RoomReading::centreRow);
        reading->jump(far);
        ASSERT_TRUE(awaitRequest(path));
        c.moveOn(*reading);
        // Taken before the release: 1 for the newer jump, 0 after leaving the room. Anything
        // beyond it would come from the late lookup.
        const qsizetype landed = centred.size();
        server.releaseHeld();
        // The server has given out the reply, but that does not yet mean it was handled; the next
        // line allows for that.
        ASSERT_TRUE(waitUntil([&] { return server.waiting(path) == 0; }));
        // Passes when the 300 ms run out with neither another centring nor a failure shown.
        EXPECT_FALSE(waitUntil([&] { return centred.size() > landed || reading->jumpFailed(); }, 300ms));
        // Found, the message is added to the room even though the jump is void, which proves that
        // the reply was handled and not merely lost. After a 404 the room must not contain it.
        EXPECT_EQ(room().events().contains(far), c.found) << "the lookup did finish";
        timeline->flush();
        EXPECT_EQ(timeline->anchor(), c.anchor);
        EXPECT_EQ(landed, c.anchor.isEmpty() ? 0 : 1);
    }
}

TEST_F(ReadingRequests, TheServerIsAskedForTheTermExactlyAsTyped)
{
    // No results: the test is about the request, and the hint still has to report that zero were
    // found.
    server.reply("POST", "/_matrix/client/v3/search", ok(R"({"search_categories":{"room_events":{"results":[]}}})"));
    auto timeline = open();
    timeline->openSearch();
    // Three terms that tend to get altered on the way: spaces that trimming would empty,
    // characters with a meaning in regular expressions, and 10,000 letters that a length limit
    // would cut.
    for (const QString& term : {QStringLiteral("   "), QStringLiteral("(c)[d]?+^$\\.*"), QString(10'000, QLatin1Char('x'))}) {
        SCOPED_TRACE(term.left(20).toStdString());
        const qsizetype before = sent("/_matrix/client/v3/search");
        timeline->setSearch(term);
        // The request goes out after a wait on the fake clock. Taking the constant from
        // RoomReading keeps the test in step if the wait changes.
        clock->advance(RoomReading::searchWaitMilliseconds);
        ASSERT_TRUE(awaitRequest("/_matrix/client/v3/search", before + 1));
        const NBCore::JSONObject body = NBTest::jsonObject(requestsTo("/_matrix/client/v3/search").constLast().body.constData());
        EXPECT_EQ(body.objectPtr(u"search_categories")->objectPtr(u"room_events")->string(u"search_term"), term);
        // The hint appears once the answer has been handled, later than the request seen in the
        // log.
        ASSERT_TRUE(waitUntil([&] { return !timeline->reading()->searchHint().isEmpty(); }));
        EXPECT_EQ(timeline->reading()->searchHint(), QStringLiteral("服务端最近 0 条 · 下方为已加载消息"));
        // Empties the search so that the next term is typed into a fresh one.
        timeline->setSearch(QString());
    }
}

} // namespace
