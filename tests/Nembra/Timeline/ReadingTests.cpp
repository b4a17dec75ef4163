// Reading a room: scroll detection, following the end, reading spots, the read marker's wait, older
// history's labels, jumps to a message and the history banner.
#include "tests/Nembra/Timeline/TimelineFixture.h"

#include "Nembra/Timeline/MarkReadScheduler.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/ScrollDebouncer.h"
#include "Nembra/Timeline/TailFollower.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"
#include "tests/Support/FakeClock.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBTimelineTest;
using Nembra::MarkReadScheduler;
using Nembra::ScrollDebouncer;
using Nembra::TailFollower;

namespace {

// Drives the debouncer with a hand-moved clock and records each report with the milliseconds since
// the start, so both the count and the timing of the reports are checked.
TEST(ScrollDebouncer, WheelEventsMakeOneScrollThatEndsAfterTheLastOne)
{
    auto clock = std::make_shared<NBTest::FakeClock>();
    const QDateTime start = clock->now();
    QList<std::pair<bool, qint64>> reports;
    ScrollDebouncer debouncer(clock, [&](bool scrolling) { reports.append({scrolling, start.msecsTo(clock->now())}); });
    // Wheel events land at 0, 50, 100, 150 and 200 ms. The first one reports the start, and the
    // rest must not report again but push the end back.
    for (int i = 0; i < 5; ++i) {
        debouncer.wheel();
        clock->advance(50);
    }
    // Time goes on in 10 ms steps because the callback reads the clock itself: one big jump could
    // stamp the report with the time of the jump's end instead of the moment the wait ran out.
    for (int step = 0; step < 100; ++step)
        clock->advance(10);
    // The last wheel event came at 200 ms and the stop is reported at 400, so the quiet wait is
    // 200 ms counted from the last event. Counted from the first event, it would have ended at
    // 200.
    const QList<std::pair<bool, qint64>> expected{{true, 0}, {false, 400}};
    EXPECT_EQ(reports, expected);
}

// Two sources feed one scrolling state: the list's own movement and the wheel. A start is reported
// when the first becomes active and a stop when neither is left.
TEST(ScrollDebouncer, MovingAndWheelCountAsOneScroll)
{
    auto clock = std::make_shared<NBTest::FakeClock>();
    QList<bool> reports;
    ScrollDebouncer debouncer(clock, [&](bool scrolling) { reports.append(scrolling); });
    debouncer.setMoving(true);
    debouncer.wheel();
    // 300 ms is longer than the 200 ms wheel wait, so the wheel's share is over here and the
    // movement alone keeps the scroll going.
    clock->advance(300);
    EXPECT_TRUE(debouncer.scrolling()) << "a drag still in progress";
    // With no wheel wait left, the end of the movement reports the stop straight away, without the
    // clock advancing.
    debouncer.setMoving(false);
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

TEST(ScrollDebouncer, LeavingTheWindowEndsAStartedScrollAtOnce)
{
    auto clock = std::make_shared<NBTest::FakeClock>();
    QList<bool> reports;
    ScrollDebouncer debouncer(clock, [&](bool scrolling) { reports.append(scrolling); });
    debouncer.wheel();
    // Detaching in the middle of the wait must report the stop itself, since the pending wait is
    // dropped with it. Otherwise whoever heard the start would be left scrolling.
    debouncer.detach();
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    clock->advance(1000);
    EXPECT_EQ(reports.size(), 2) << "the dropped wait reports nothing more";
    // A second detach finds no scroll under way and must stay silent, so starts and stops remain
    // paired.
    debouncer.detach();
    EXPECT_EQ(reports.size(), 2) << "no scroll, no stop";
}

// Checks the filter that decides whether a wheel event concerns the list: the position must lie
// inside the list's rectangle and either the angle or the pixel delta must have a vertical part.
TEST(ScrollDebouncer, OnlyVerticalEventsInsideTheListScrollIt)
{
    // The rectangle covers x from 100 to 1060 and y from 50 to 650, so x = 20 falls to its left
    // and y = 700 below it.
    const QRectF list(100, 50, 960, 600);
    struct Case {
        const char* name;
        QPointF at;
        QPoint angle;
        QPoint pixel;
        bool scrolls;
    };
    const QList<Case> cases{
        {"wheel inside", {500, 300}, {0, -120}, {}, true},
        {"touchpad inside", {500, 300}, {}, {0, 7}, true},
        {"horizontal only", {500, 300}, {120, 0}, {9, 0}, false},
        {"outside the list", {20, 300}, {0, -120}, {}, false},
        {"below the list", {500, 700}, {0, -120}, {0, -5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Nembra::wheelScrollsList(c.at, list, c.angle, c.pixel), c.scrolls) << c.name;
}

// An anchor is the share of the difference between row and viewport height by which the viewport's
// top lies below the row's top. viewportTopAt is the inverse, which is how a saved place turns
// back into a scroll position.
TEST(ReadingAnchor, PlacesTheRowWhereTheViewportFoundIt)
{
    struct Case {
        double viewport, row, below, anchor;
    };
    // First case: the viewport starts 150 below the top of a 900 high row, and 150 / (900 - 600) =
    // 0.5. Third case: the row is shorter than the viewport, so 50 / (100 - 500) = -0.125. In the
    // last case the heights differ by just 0.5, where the division would blow up to 160, and the
    // anchor falls back to 0.
    const QList<Case> cases{{600, 900, 150, 0.5}, {600, 900, 400, 4.0 / 3}, {500, 100, 50, -0.125}, {600, 600.5, 80, 0}};
    for (const Case& c : cases) {
        const double anchor = Nembra::readingAnchor(1000, c.row, 1000 + c.below, c.viewport);
        EXPECT_DOUBLE_EQ(anchor, c.anchor) << c.viewport << " " << c.row << " " << c.below;
        // The fallback anchor 0 has lost the offset: it would give 1000 back, not 1080. The round
        // trip is therefore checked for the other cases, such as 1000 + 0.5 * (900 - 600) = 1150.
        if (c.anchor != 0) {
            EXPECT_DOUBLE_EQ(Nembra::viewportTopAt(1000, c.row, c.viewport, anchor), 1000 + c.below);
        }
    }
}

// The course a reader typically takes: open at the end, a message follows, scrolling up, a message
// that waits, the button, back at the end.
TEST(TailFollower, TheTypicalCourse)
{
    int scrolls = 0;
    // The callback stands in for the list. The follower just asks for a scroll to the end, and the
    // test answers by reporting the new distance through observe.
    TailFollower follower([&] { ++scrolls; });
    follower.observe(0);
    EXPECT_FALSE(follower.latestShown());
    // A fresh follower already follows, so the first arrival asks for a scroll without toLatest
    // having been called.
    follower.arrived();
    EXPECT_EQ(scrolls, 1);
    EXPECT_TRUE(follower.following());
    follower.observe(0);

    follower.setScrolling(true);
    EXPECT_FALSE(follower.following()) << "scrolling takes the list at once, even at the end";
    // The reader is now 800 pixels above the end. When the scrolling stops there, following must
    // not come back, and the button offers the way down.
    follower.observe(800);
    follower.setScrolling(false);
    EXPECT_FALSE(follower.following());
    EXPECT_TRUE(follower.latestShown());
    EXPECT_EQ(follower.latestLabel(), QStringLiteral("回到最新"));

    // While the follower isn't following, an arrival asks for no scroll. It is remembered as new
    // messages instead, which changes the button's label.
    follower.arrived();
    follower.observe(900);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(follower.latestLabel(), QStringLiteral("新消息"));

    follower.toLatest();
    EXPECT_EQ(scrolls, 2);
    // Reaching the end takes the button away and clears the new-messages mark, so the next scroll
    // upwards starts with the plain label again.
    follower.observe(0);
    EXPECT_FALSE(follower.latestShown());
    EXPECT_FALSE(follower.newMessages());
    EXPECT_TRUE(follower.following());
}

// Small distances come from rounding in the layout. Asking for a scroll on those could keep the
// list and the follower answering each other, so the slack below is tolerated.
TEST(TailFollower, FollowsOnlyWhenMoreThanAPixelLiesBelow)
{
    int scrolls = 0;
    TailFollower follower([&] { ++scrolls; });
    follower.toLatest();
    // toLatest asks for a scroll itself, so the count is reset to leave the requests caused by
    // observe.
    scrolls = 0;
    for (double distance : {0.0, 0.4, 1.0, 1.49})
        follower.observe(distance);
    EXPECT_EQ(scrolls, 0);
    // 1.49 was still ignored and 1.5 is followed, which pins the limit between them. Each report
    // beyond it asks again, hence two requests for 1.5 and 40.
    follower.observe(1.5);
    follower.observe(40);
    EXPECT_EQ(scrolls, 2) << "a growing answer and a resize are followed alike";
}

// Each case starts at the end and following, then applies one hold before the content arrives. No
// hold may lose the arrival: newMessages is set in every case, even where the button stays hidden.
TEST(TailFollower, NewContentThatMayNotBeFollowedSetsNewMessages)
{
    struct Case {
        const char* name;
        std::function<void(TailFollower&)> hold;
        bool buttonShown;
    };
    // An open search or thread hides the button altogether, while a preview, a scroll or an
    // unselected room holds the list but leaves the button visible.
    const QList<Case> cases{
        {"search open", [](TailFollower& f) { f.setSearching(true); }, false},
        {"thread open", [](TailFollower& f) { f.setThread(true); }, false},
        {"preview open", [](TailFollower& f) { f.setPreview(true); }, true},
        {"user scrolling", [](TailFollower& f) { f.setScrolling(true); }, true},
        {"room not selected", [](TailFollower& f) { f.setSelected(false); }, true},
    };
    for (const Case& c : cases) {
        int scrolls = 0;
        TailFollower follower([&] { ++scrolls; });
        follower.toLatest();
        follower.observe(0);
        // Reset after the setup because toLatest has already asked for one scroll.
        scrolls = 0;
        c.hold(follower);
        follower.arrived();
        // The arrival has made the content 120 pixels longer. That is far over the following
        // limit, so a scroll missing here is due to the hold.
        follower.observe(120);
        EXPECT_EQ(scrolls, 0) << c.name;
        EXPECT_TRUE(follower.newMessages()) << c.name;
        EXPECT_EQ(follower.latestShown(), c.buttonShown) << c.name;
    }
}

// Three parts: a change that breaks a running wait, a condition that keeps the wait from starting,
// and the plain run that sends once. A fresh clock and scheduler per case keep a wait from leaking
// into the next.
TEST(MarkReadScheduler, SendsOnceAfterTheWaitAndIsCancelledByWhatCoversTheEnd)
{
    using Conditions = MarkReadScheduler::Conditions;
    // The fields left out keep their defaults. These three suffice for sending, as the last part
    // of the test shows, so each case below differs from a sending state by one field.
    const Conditions ready{.atEnd = true, .focused = true, .receipt = QStringLiteral("$last")};
    struct Case {
        const char* name;
        std::function<void(Conditions&)> change;
    };
    const QList<Case> breaks{
        {"leaving the end", [](Conditions& c) { c.atEnd = false; }},
        {"opening a thread", [](Conditions& c) { c.thread = true; }},
        {"opening the panel", [](Conditions& c) { c.panel = true; }},
        {"opening a preview", [](Conditions& c) { c.preview = true; }},
        {"opening the search", [](Conditions& c) { c.searching = true; }},
        {"losing focus", [](Conditions& c) { c.focused = false; }},
    };
    for (const Case& c : breaks) {
        auto clock = std::make_shared<NBTest::FakeClock>();
        QStringList sent;
        MarkReadScheduler scheduler(clock, [&](const QString& event) { sent.append(event); });
        scheduler.update(ready);
        // One millisecond before the 300 ms wait ends, the latest moment at which a change must
        // still cancel it.
        clock->advance(299);
        Conditions broken = ready;
        c.change(broken);
        scheduler.update(broken);
        // Advancing well past the wait shows that it was cancelled, not merely held up until the
        // original deadline.
        clock->advance(1000);
        EXPECT_TRUE(sent.isEmpty()) << c.name;
    }
    // Here the condition holds from the first update, so no wait may lead to a request. Without a
    // receipt there is no event to name in one either.
    const QList<Case> never{
        {"in a thread", [](Conditions& c) { c.thread = true; }},
        {"in an encrypted room", [](Conditions& c) { c.encrypted = true; }},
        {"with a history gap", [](Conditions& c) { c.gap = true; }},
        {"without a receipt", [](Conditions& c) { c.receipt.reset(); }},
    };
    for (const Case& c : never) {
        auto clock = std::make_shared<NBTest::FakeClock>();
        QStringList sent;
        MarkReadScheduler scheduler(clock, [&](const QString& event) { sent.append(event); });
        Conditions held = ready;
        c.change(held);
        scheduler.update(held);
        clock->advance(1000);
        EXPECT_TRUE(sent.isEmpty()) << c.name;
    }
    auto clock = std::make_shared<NBTest::FakeClock>();
    QStringList sent;
    MarkReadScheduler scheduler(clock, [&](const QString& event) { sent.append(event); });
    scheduler.update(ready);
    clock->advance(299);
    // Repeating the same conditions must not restart the wait. If it did, the request would be due
    // at 599 ms and the one millisecond added below would send nothing.
    scheduler.update(ready);
    EXPECT_TRUE(sent.isEmpty());
    clock->advance(1);
    // The same receipt is offered again after it was sent. The list compared at the end holds one
    // entry, so a receipt already sent is not sent twice.
    scheduler.update(ready);
    clock->advance(1000);
    EXPECT_EQ(sent, QStringList{"$last"}) << "one request, 300 ms after reaching the end";
}

// ---- the room's reading over a workspace

class Reading : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    // Base classes are built before members, so the WorkspaceFixture is ready when make runs here.
    // The workspace outlives the timelines, which the tests hold as locals.
    std::unique_ptr<Nembra::Workspace> workspace = make(false);
    QString roomID = QStringLiteral("!room:hs");

    // Fills the room with twenty messages, $m0 to $m19, sent by the two users in turn, plus one
    // edit. It can be run again within a test to put the room back, since it inserts the whole
    // room under the same ID; drafts, previews and saved spots are not reset by it.
    void SetUp() override
    {
        QList<NBCore::MatrixEvent> events;
        for (int i = 0; i < 20; ++i)
            events.append(event(QStringLiteral("$m%1").arg(i), i % 2 ? bob : user, 1000.0 * (i + 1),
                                qPrintable(QStringLiteral(R"({"msgtype":"m.text","body":"第 %1 条"})").arg(i))));
        // The edit is later than every message but replaces $m3, so it makes no bubble of its own:
        // $m19 stays the last bubble and row 5 is $m5, on which the tests below rely.
        events.append(event("$edit", bob, 30000,
                            R"({"msgtype":"m.text","body":"* 改过","m.new_content":{"msgtype":"m.text","body":"改过"},)"
                            R"("m.relates_to":{"rel_type":"m.replace","event_id":"$m3"}})"));
        NBCore::ChatRoom held = room(events, {user, bob});
        held.unread = 4;
        workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(roomID, held); });
        // Events put into the matrix state are followed by a rebuild of the room here and in the
        // tests, so that the timeline works from the new content.
        workspace->rebuild(roomID);
        workspace->setSelected(roomID);
    }

    // Returns an owning pointer so a test can end a timeline by closing a block, which is how the
    // tests leave the room. The timeline gets a plain pointer to the workspace and must be gone
    // before it.
    std::unique_ptr<Nembra::RoomTimeline> open()
    {
        return std::make_unique<Nembra::RoomTimeline>(workspace.get(), Nembra::Conversation{roomID, "房间", "", false});
    }

    // The room's spots, keyed by the thread's root ID, with the empty string for the main
    // timeline. A room without spots gives an empty hash.
    QHash<QString, Nembra::ReadingSpot> spots() const { return workspace->reading().value(roomID); }
};

// Leaves and reopens the room several times over one workspace, so each block finds the spots the
// previous one left.
TEST_F(Reading, SpotsAreSavedPerThreadAndDroppedAtTheEnd)
{
    {
        auto timeline = open();
        Nembra::RoomReading* reading = timeline->reading();
        QSignalSpy toEnd(reading, &Nembra::RoomReading::scrollToEnd);
        reading->laidOut();
        EXPECT_EQ(toEnd.size(), 1) << "without a spot the room opens at its end";
        // Row 5 is the topmost one and starts 40 above the viewport, in a list 600 from its end.
        // The row is 80 high and the viewport 500, so the anchor is 40 / (80 - 500), about -0.095.
        reading->viewport(600, 5, -40, 80, 500, false);
    }
    ASSERT_TRUE(spots().contains(QString()));
    EXPECT_EQ(spots().value(QString()).id, QStringLiteral("$m5"));
    EXPECT_DOUBLE_EQ(spots().value(QString()).anchor, 40.0 / (80 - 500));

    {
        auto timeline = open();
        QSignalSpy toRow(timeline->reading(), &Nembra::RoomReading::scrollToRow);
        timeline->reading()->laidOut();
        ASSERT_EQ(toRow.size(), 1) << "the spot is restored once the rows are laid out";
        EXPECT_EQ(toRow.first().at(0).toInt(), timeline->rows()->indexOf("$m5"));
        // Leaving during a search keeps the spot from before it.
        timeline->openSearch();
        timeline->setSearch(QStringLiteral("条"));
        // A distance of 0 would drop the spot in normal reading. During a search the rows are just
        // the matches, so this report must leave the spot alone.
        timeline->reading()->viewport(0, 1, 0, 80, 500, false);
    }
    EXPECT_EQ(spots().value(QString()).id, QStringLiteral("$m5"));

    {
        auto timeline = open();
        timeline->reading()->laidOut();
        workspace->switchThread(roomID, QStringLiteral("$m2"));
        timeline->flush();
        // Row 0 of the thread is its root, so the spot is saved under the key $m2 and also names
        // $m2 as its row.
        timeline->reading()->viewport(300, 0, -10, 80, 500, false);
    }
    EXPECT_EQ(spots().value(QString()).id, QStringLiteral("$m5")) << "the main timeline's spot is untouched";
    EXPECT_EQ(spots().value(QStringLiteral("$m2")).id, QStringLiteral("$m2"));

    // The open thread is kept in the workspace's draft, not in the timeline. Without this, the
    // next timeline would open in the thread and the main spot would not be the one dropped.
    workspace->switchThread(roomID, std::nullopt);
    {
        auto timeline = open();
        timeline->reading()->laidOut();
        timeline->reading()->viewport(0, 10, 0, 80, 500, false);
    }
    EXPECT_FALSE(spots().contains(QString())) << "leaving at the end drops the spot";
}

// Opening a preview remembers the reader's place and closing it asks for that place again, unless
// something in between has moved the reader on purpose. Each course varies what comes before and
// during the preview.
TEST_F(Reading, APreviewPutsTheReaderBackUnlessTheyMovedOnOrHadNothingToKeep)
{
    const auto preview = [this](const char* path) {
        workspace->setPreview(Nembra::WorkFile{.source = Nembra::WorkFile::Media{QStringLiteral("mxc://hs/x")},
                                               .path = QString::fromLatin1(path)});
    };
    struct Course {
        const char* name;
        // Where the reader is when the preview opens.
        std::function<void(Nembra::RoomTimeline&)> before;
        // What happens while it is open.
        std::function<void(Nembra::RoomTimeline&)> during;
        bool restored;
    };
    // The same place as in the spots test: $m5 at the top, 40 above the viewport's edge. A
    // restoring course must ask for exactly this row and anchor.
    const auto middle = [](Nembra::RoomTimeline& t) { t.reading()->viewport(600, 5, -40, 80, 500, false); };
    const auto nothing = [](Nembra::RoomTimeline&) {};
    const QList<Course> courses{
        {"opened in the middle", middle, nothing, true},
        {"another file shown meanwhile", middle, [&](Nembra::RoomTimeline&) { preview("b.png"); }, true},
        {"a jump meanwhile", middle, [](Nembra::RoomTimeline& t) { t.reading()->jump(QStringLiteral("$m9")); }, false},
        {"a thread opened meanwhile", middle,
         [this](Nembra::RoomTimeline& t) {
             workspace->switchThread(roomID, QStringLiteral("$m2"));
             t.flush();
         },
         false},
        {"the room left meanwhile", middle, [this](Nembra::RoomTimeline&) { workspace->setSelected(QStringLiteral("!other:hs")); }, false},
        {"opened at the end", [](Nembra::RoomTimeline& t) { t.reading()->viewport(0, 15, 0, 80, 500, false); }, nothing, false},
        {"opened during the search",
         [&](Nembra::RoomTimeline& t) {
             middle(t);
             t.openSearch();
         },
         nothing, false},
    };
    for (const Course& course : courses) {
        SCOPED_TRACE(course.name);
        // Earlier courses may leave a thread open or another room selected in the shared
        // workspace, so both are put back before the timeline is built.
        workspace->switchThread(roomID, std::nullopt);
        workspace->setSelected(roomID);
        auto timeline = open();
        Nembra::RoomReading* reading = timeline->reading();
        reading->laidOut();
        course.before(*timeline);
        preview("a.png");
        // The reader looks elsewhere behind the preview, as the list may move under it.
        reading->viewport(600, 9, 0, 80, 500, false);
        course.during(*timeline);
        // The spy starts after the course has run, so scroll requests made while opening the room
        // or a thread are not mistaken for the restoring one.
        QSignalSpy toRow(reading, &Nembra::RoomReading::scrollToRow);
        workspace->setPreview(std::nullopt);
        if (!course.restored) {
            EXPECT_TRUE(toRow.isEmpty());
            continue;
        }
        ASSERT_EQ(toRow.size(), 1);
        EXPECT_EQ(toRow.first().at(0).toInt(), timeline->rows()->indexOf("$m5"));
        EXPECT_DOUBLE_EQ(toRow.first().at(1).toDouble(), 40.0 / (80 - 500));
    }
}

// A file in the composer changes the height left for the list. The list is asked to keep its
// place: the last bubble at the bottom for a reader at the end, the top row otherwise, and nothing
// during a search.
TEST_F(Reading, AnAttachmentChangeKeepsTheLastBubbleAtTheBottomOrTheTopRowInPlace)
{
    const auto attach = [this](std::optional<QString> name) {
        workspace->editDrafts([&](QHash<QString, Nembra::Draft>& drafts) {
            drafts[roomID].file = name ? std::optional(Nembra::Attachment{.name = *name, .bytes = "x", .uri = std::nullopt})
                                       : std::nullopt;
        });
    };
    struct Course {
        const char* name;
        std::function<void(Nembra::RoomTimeline&)> place;
        // The row and anchor the list is asked for; no row when it is asked for nothing.
        const char* row;
        double anchor;
    };
    const QList<Course> courses{
        {"at the end", [](Nembra::RoomTimeline& t) { t.reading()->viewport(0, 15, 0, 80, 500, false); }, "$m19", 1},
        {"in the middle", [](Nembra::RoomTimeline& t) { t.reading()->viewport(600, 5, -40, 80, 500, false); }, "$m5",
         40.0 / (80 - 500)},
        {"during the search",
         [](Nembra::RoomTimeline& t) {
             t.reading()->viewport(600, 5, -40, 80, 500, false);
             t.openSearch();
         },
         nullptr, 0},
    };
    for (const Course& course : courses) {
        SCOPED_TRACE(course.name);
        attach(std::nullopt);
        auto timeline = open();
        Nembra::RoomReading* reading = timeline->reading();
        reading->laidOut();
        course.place(*timeline);
        QSignalSpy toRow(reading, &Nembra::RoomReading::scrollToRow);
        // Adding, replacing and removing the file each keep the place, once the composer is laid out.
        for (const std::optional<QString>& name : {std::optional<QString>(QStringLiteral("a.txt")),
                                                   std::optional<QString>(QStringLiteral("b.txt")), std::optional<QString>()}) {
            const qsizetype asked = toRow.size();
            attach(name);
            // The request must wait for the event loop. Made at once, it would be worked out
            // against the list's height from before the composer changed.
            EXPECT_EQ(toRow.size(), asked) << "not before the layout";
            QCoreApplication::processEvents();
        }
        if (!course.row) {
            EXPECT_TRUE(toRow.isEmpty());
            continue;
        }
        // One request for each of the three changes: adding, replacing and removing.
        ASSERT_EQ(toRow.size(), 3);
        for (const QList<QVariant>& request : toRow) {
            EXPECT_EQ(request.at(0).toInt(), timeline->rows()->indexOf(course.row));
            EXPECT_DOUBLE_EQ(request.at(1).toDouble(), course.anchor);
        }
    }
}

// A jump to a message that is already loaded is answered within the call, so the spy can be
// checked right after it without waiting.
TEST_F(Reading, AJumpToALoadedMessageHighlightsAndCentresIt)
{
    auto timeline = open();
    Nembra::RoomReading* reading = timeline->reading();
    reading->laidOut();
    QSignalSpy centred(reading, &Nembra::RoomReading::centreRow);
    reading->jump(QStringLiteral("$m7"));
    ASSERT_EQ(centred.size(), 1);
    EXPECT_EQ(centred.first().at(0).toInt(), timeline->rows()->indexOf("$m7"));
    EXPECT_EQ(timeline->anchor(), QStringLiteral("$m7"));
    // A jump must stop following, or the next arrival would pull the reader away from the message
    // just found.
    EXPECT_FALSE(reading->following());

    reading->jump(QStringLiteral("$edit"));
    EXPECT_EQ(timeline->anchor(), QStringLiteral("$m3")) << "an edit lands on the message it replaces";
    EXPECT_EQ(centred.last().at(0).toInt(), timeline->rows()->indexOf("$m3"));
}

TEST_F(Reading, AnUnknownMessageOffersARetry)
{
    auto timeline = open();
    Nembra::RoomReading* reading = timeline->reading();
    reading->laidOut();
    QSignalSpy centred(reading, &Nembra::RoomReading::centreRow);
    reading->jump(QStringLiteral("$nowhere"));
    // The failure is not known when jump returns, so the event loop runs until it shows, for at
    // most two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(reading->jumpFailed(), 2000);
    EXPECT_TRUE(centred.isEmpty());
    EXPECT_TRUE(timeline->anchor().isEmpty());
    // While the sync fails, the shell's banner speaks instead.
    Nembra::WorkspaceProbe::setSyncError(*workspace, std::optional<QString>(QStringLiteral("连接中断")));
    EXPECT_FALSE(reading->jumpFailed());
    // The failed jump was merely covered by the sync error, not forgotten, so it shows again once
    // the error is gone. Closing it is what clears it.
    Nembra::WorkspaceProbe::setSyncError(*workspace, std::nullopt);
    EXPECT_TRUE(reading->jumpFailed());
    reading->closeJumpFailure();
    EXPECT_FALSE(reading->jumpFailed());
}

// The thread's root belongs to the thread, so jumping to it changes nothing around it. $m9 lies
// outside, so the jump first has to close the thread to reach its row.
TEST_F(Reading, AThreadJumpStaysInsideAndLeavesForElsewhere)
{
    auto timeline = open();
    timeline->reading()->laidOut();
    workspace->switchThread(roomID, QStringLiteral("$m2"));
    timeline->flush();
    timeline->reading()->jump(QStringLiteral("$m2"));
    EXPECT_EQ(workspace->drafts().value(roomID).thread, std::optional<QString>("$m2")) << "the root stays in the thread";
    timeline->reading()->jump(QStringLiteral("$m9"));
    EXPECT_EQ(workspace->drafts().value(roomID).thread, std::nullopt);
    EXPECT_EQ(timeline->anchor(), QStringLiteral("$m9"));
}

// Opening and closing a thread replaces the rows, so the place in the main timeline has to be
// remembered beforehand. Both kinds of place are tried: a top row and the end.
TEST_F(Reading, AThreadOpensAtItsRootAndClosesWhereTheReaderWas)
{
    workspace->editMatrix([&](NBCore::MatrixState& matrix) {
        matrix.rooms[roomID].ingest(
            {event("$t1", bob, 40000, R"({"msgtype":"m.text","body":"回复一","m.relates_to":{"rel_type":"m.thread","event_id":"$m2"}})"),
             event("$t2", user, 41000, R"({"msgtype":"m.text","body":"回复二","m.relates_to":{"rel_type":"m.thread","event_id":"$m2"}})")});
    });
    workspace->rebuild(roomID);
    struct Case {
        const char* name;
        bool fromEnd;
    };
    for (const Case& c : {Case{"opened from the middle", false}, Case{"opened from the end", true}}) {
        SCOPED_TRACE(c.name);
        auto timeline = open();
        Nembra::RoomReading* reading = timeline->reading();
        reading->laidOut();
        // Looked up while the main timeline is shown. Row numbers mean something else inside the
        // thread, but this one is valid again after closing.
        const int middle = timeline->rows()->indexOf("$m5");
        if (c.fromEnd)
            reading->viewport(0, timeline->rows()->rowCount() - 1, 0, 80, 500, false);
        else
            reading->viewport(600, middle, -40, 80, 500, false);
        EXPECT_TRUE(reading->threadBanner().isEmpty());
        QSignalSpy toRow(reading, &Nembra::RoomReading::scrollToRow);
        QSignalSpy toEnd(reading, &Nembra::RoomReading::scrollToEnd);

        workspace->switchThread(roomID, QStringLiteral("$m2"));
        ASSERT_EQ(toRow.size(), 1) << "a thread opens at its root";
        EXPECT_EQ(toRow.first().at(0).toInt(), timeline->rows()->indexOf("$m2"));
        EXPECT_EQ(toRow.first().at(1).toDouble(), 0);
        // Three counts the root $m2 and its two replies. The search below matches the text of the
        // replies but not that of the root, which leaves two.
        EXPECT_EQ(reading->threadBanner(), QStringLiteral("话题 · 3 条消息"));
        // While searching the banner counts only the matches.
        timeline->openSearch();
        timeline->setSearch(QStringLiteral("回复"));
        timeline->flush();
        EXPECT_EQ(reading->threadBanner(), QStringLiteral("话题 · 2 条消息"));
        timeline->closeSearch();
        timeline->flush();
        EXPECT_EQ(reading->threadBanner(), QStringLiteral("话题 · 3 条消息"));

        // Opening the thread has asked for a scroll to its root already, so both spies are emptied
        // to see what closing alone asks for.
        toRow.clear();
        toEnd.clear();
        reading->closeThread();
        EXPECT_EQ(workspace->drafts().value(roomID).thread, std::nullopt);
        EXPECT_TRUE(reading->threadBanner().isEmpty());
        if (c.fromEnd) {
            EXPECT_EQ(toEnd.size(), 1) << "back to the end";
            EXPECT_TRUE(toRow.isEmpty());
        } else {
            ASSERT_EQ(toRow.size(), 1) << "back to the bubble that was at the top";
            EXPECT_EQ(toRow.first().at(0).toInt(), middle);
            // The viewport reported an offset of -40, but the anchor is 0: closing a thread puts
            // the row's top at the viewport's top and does not restore the finer offset.
            EXPECT_EQ(toRow.first().at(1).toDouble(), 0);
            EXPECT_TRUE(toEnd.isEmpty());
        }
    }
}

// New content at the end: a new message or a longer last bubble (streamed text, an edit). It is followed
// from the end unless the search bar, a preview or a thread is open; then the list holds its top row
// instead of its end, and the button says "新消息".
TEST_F(Reading, ArrivalsAreFollowedFromTheEndUnlessTheSearchAPreviewOrAThreadIsOpen)
{
    // The time 50000 is later than that of every event in the room, so a new message lands at the
    // end.
    const auto arrive = [this](const QString& id, const char* content) {
        workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[roomID].ingest({event(id, bob, 50000, content)}); });
        workspace->rebuild(roomID);
    };
    struct Gate {
        const char* name;
        std::function<void(Nembra::RoomTimeline&)> open;
        std::function<void(Nembra::RoomTimeline&)> close;
    };
    // Each gate comes with its own way of closing. The preview and the thread live in the
    // workspace, so one left open would carry over into the next round.
    const QList<Gate> gates{
        {"nothing open", [](Nembra::RoomTimeline&) {}, [](Nembra::RoomTimeline&) {}},
        {"the search bar", [](Nembra::RoomTimeline& t) { t.openSearch(); }, [](Nembra::RoomTimeline& t) { t.closeSearch(); }},
        {"a preview",
         [this](Nembra::RoomTimeline&) {
             workspace->setPreview(Nembra::WorkFile{.source = Nembra::WorkFile::Media{QStringLiteral("mxc://hs/x")},
                                                    .path = QStringLiteral("a.png")});
         },
         [this](Nembra::RoomTimeline&) { workspace->setPreview(std::nullopt); }},
        {"a thread", [this](Nembra::RoomTimeline&) { workspace->switchThread(roomID, QStringLiteral("$m19")); },
         [this](Nembra::RoomTimeline&) { workspace->switchThread(roomID, std::nullopt); }},
    };
    struct Content {
        const char* name;
        QString id;
        const char* content;
    };
    // The new message is a reply in the thread of $m19, so it also appears when that thread is the
    // open gate. A message outside the thread would not be new content there.
    const QList<Content> contents{
        {"a new message", "$new", R"({"msgtype":"m.text","body":"新的","m.relates_to":{"rel_type":"m.thread","event_id":"$m19"}})"},
        {"an edit of the last bubble", "$longer",
         R"({"msgtype":"m.text","body":"* 第 19 条，后来又写长了","m.new_content":{"msgtype":"m.text","body":"第 19 条，后来又写长了"},)"
         R"("m.relates_to":{"rel_type":"m.replace","event_id":"$m19"}})"},
    };
    for (const Content& c : contents) {
        for (const Gate& gate : gates) {
            SCOPED_TRACE(std::string(c.name) + ", " + gate.name);
            // Run again for each pair because the same event IDs are ingested every time: the room
            // must be back to its first twenty messages for the arrival to be new.
            SetUp();
            auto timeline = open();
            Nembra::RoomReading* reading = timeline->reading();
            reading->laidOut();
            gate.open(*timeline);
            timeline->flush();
            reading->viewport(0, timeline->rows()->rowCount() - 1, 0, 80, 500, false);
            // The reader is at the end but the list isn't following yet, so if it follows
            // afterwards, the arrival has brought that about.
            ASSERT_FALSE(reading->following());
            QSignalSpy toEnd(reading, &Nembra::RoomReading::scrollToEnd);
            QSignalSpy held(reading, &Nembra::RoomReading::holdTop);
            arrive(c.id, c.content);
            timeline->flush();
            // The string_view compares the text; comparing the two const char pointers would
            // compare addresses.
            const bool free = std::string_view(gate.name) == "nothing open";
            EXPECT_EQ(toEnd.size(), free ? 1 : 0);
            EXPECT_EQ(reading->following(), free);
            EXPECT_EQ(held.size(), free ? 0 : 1) << "the list lets go of its end";
            gate.close(*timeline);
            timeline->flush();
            // The report moves the reader 300 away from the end, where the button has a label to
            // check. An arrival that was held back is still remembered after its gate has closed.
            reading->viewport(300, 0, 0, 80, 500, false);
            EXPECT_EQ(reading->latestLabel(), free ? QStringLiteral("回到最新") : QStringLiteral("新消息"));
        }
    }
}

// Rows of runs may follow the last bubble: a reader whose viewport reaches that bubble's bottom is at
// the end although the content goes on below.
TEST_F(Reading, TheLastBubbleInViewCountsAsTheEnd)
{
    auto timeline = open();
    Nembra::RoomReading* reading = timeline->reading();
    reading->laidOut();
    EXPECT_EQ(reading->lastBubble(), timeline->rows()->indexOf("$m19"));
    // The content ends 120 below the viewport, but the last argument says that the last bubble's
    // bottom is in view, and that decides.
    reading->viewport(120, 18, 0, 80, 500, false, true);
    EXPECT_TRUE(reading->atEnd());
    EXPECT_FALSE(reading->latestShown());
    QSignalSpy toEnd(reading, &Nembra::RoomReading::scrollToEnd);
    workspace->editMatrix([&](NBCore::MatrixState& matrix) {
        matrix.rooms[roomID].ingest({event("$new", bob, 50000, R"({"msgtype":"m.text","body":"新的"})")});
    });
    workspace->rebuild(roomID);
    timeline->flush();
    EXPECT_EQ(toEnd.size(), 1) << "followed from the last bubble";
    // The same numbers with the flag turned off: a distance of 120 then counts as away from the
    // end, so the flag alone made the difference above.
    reading->viewport(120, 18, 0, 80, 500, false, false);
    EXPECT_FALSE(reading->atEnd());
    EXPECT_TRUE(reading->latestShown());
}

// The keys scroll as the hand does: each page, the top and a row brought into view stop following the end
// and count as the user's scrolling until they rest; a row that is not there moves nothing; the end by keys
// ends such a scroll at once and follows again.
TEST_F(Reading, KeysScrollAsTheHandDoesAndTheEndFollowsAgain)
{
    auto timeline = open();
    Nembra::RoomReading* reading = timeline->reading();
    reading->laidOut();
    const int rows = timeline->rows()->rowCount();
    QSignalSpy pages(reading, &Nembra::RoomReading::scrollByPages);
    QSignalSpy top(reading, &Nembra::RoomReading::scrollToStart);
    QSignalSpy row(reading, &Nembra::RoomReading::scrollToRow);
    struct Key {
        const char* name;
        std::function<void()> press;
        QSignalSpy* intent;
        QVariantList arguments;
    };
    const QList<Key> keys{
        {"PageUp", [&] { reading->page(-1); }, &pages, {-1}},
        {"PageDown", [&] { reading->page(1); }, &pages, {1}},
        {"Ctrl+Home", [&] { reading->toFirst(); }, &top, {}},
        {"Up to a row out of view", [&] { reading->reveal(3, 0); }, &row, {3, 0.0}},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        // Every key starts from a following list, so the loss of following further down is due to
        // the key itself.
        reading->toLatest();
        ASSERT_TRUE(reading->following());
        key.intent->clear();
        key.press();
        ASSERT_EQ(key.intent->size(), 1);
        EXPECT_EQ(key.intent->first(), key.arguments);
        EXPECT_FALSE(reading->following());
        EXPECT_TRUE(reading->userScrolling());
        // No one reports the end of a scroll by keys, so the state has to run out by itself; the
        // test waits up to two seconds for it.
        QTRY_VERIFY_WITH_TIMEOUT(!reading->userScrolling(), 2000);
    }
    // The first indexes outside the valid range on either side, 0 to rows - 1. Such a request must
    // leave following as it was, not just emit nothing.
    for (const int missing : {-1, rows}) {
        row.clear();
        reading->toLatest();
        reading->reveal(missing, 1);
        EXPECT_TRUE(row.isEmpty()) << missing;
        EXPECT_TRUE(reading->following()) << missing;
    }
    reading->page(-1);
    ASSERT_TRUE(reading->userScrolling());
    reading->toLatest();
    // Checked without waiting: toLatest has to end the scroll itself, since a scroll still running
    // would keep the list from following.
    EXPECT_FALSE(reading->userScrolling()) << "Ctrl+End ends the scroll";
    EXPECT_TRUE(reading->following());
}

// The search term is taken letter by letter: characters with a meaning in patterns stand for
// themselves, blanks are not trimmed and case is ignored.
TEST_F(Reading, AnyTermIsPlainCaseInsensitiveContainment)
{
    workspace->editMatrix([&](NBCore::MatrixState& matrix) {
        // In this raw string the two backslashes are JSON's escape for one, so the body holds a
        // single backslash, which the term of one backslash finds.
        matrix.rooms[roomID].ingest({event("$regex", bob, 50000, R"({"msgtype":"m.text","body":"规则 A.b*(c)[d]?+^$\\ 结束"})"),
                                     event("$spaces", bob, 51000, R"({"msgtype":"m.text","body":"两个  空格"})")});
    });
    workspace->rebuild(roomID);
    struct Case {
        QString term;
        QStringList rows;
    };
    // As a pattern, ".*" would match every message; as plain text it matches none, since the dot
    // in "A.b*" is followed by b. Two blanks find just $spaces because the other bodies have
    // single ones. The terms of 10,000 characters are longer than any body here.
    const QList<Case> cases{
        {QStringLiteral("(c)[d]?+^$"), {"$regex"}},
        {QStringLiteral("a.B*"), {"$regex"}},
        {QStringLiteral("\\"), {"$regex"}},
        {QStringLiteral(".*"), {}},
        {QStringLiteral("[^a]"), {}},
        {QStringLiteral("  "), {"$spaces"}},
        {QString(10'000, QLatin1Char('x')), {}},
        {QString(10'000, QLatin1Char('.')), {}},
    };
    auto timeline = open();
    timeline->openSearch();
    for (const Case& c : cases) {
        timeline->setSearch(c.term);
        timeline->flush();
        QStringList shown;
        for (const Nembra::TimelineRow& row : timeline->rows()->rows())
            shown.append(row.key);
        // The comparison is exact, so a row too many fails as well as a missing one. The term is
        // cut to 20 characters to keep the message of a failing long case readable.
        EXPECT_EQ(shown, c.rows) << c.term.left(20).toStdString();
    }
}

TEST_F(Reading, TheUnreadBoundaryComesFromTheKnownMarker)
{
    // A marker is set after this first timeline is gone, and the next one finds it on opening,
    // before any layout.
    EXPECT_FALSE(open()->hasBoundary()) << "no marker known";
    Nembra::WorkspaceProbe::setMarkers(*workspace, QHash<QString, QString>{{roomID, QStringLiteral("$m12")}});
    auto timeline = open();
    EXPECT_TRUE(timeline->hasBoundary());
    timeline->reading()->toLatest();
    EXPECT_FALSE(timeline->hasBoundary()) << "going to the end clears it";
}

// A jump from the inbox waits in the workspace until a timeline of its room is laid out. That
// timeline takes it out, so it is carried out once and not again at the next opening.
TEST_F(Reading, InboxJumpsAreTakenByTheirRoomAtFirstShow)
{
    workspace->setInboxJump(Nembra::InboxJump{QStringLiteral("!other:hs"), QStringLiteral("$x")});
    {
        auto timeline = open();
        timeline->reading()->laidOut();
        EXPECT_TRUE(workspace->inboxJump().has_value()) << "one for another room stays pending";
    }
    workspace->setInboxJump(Nembra::InboxJump{roomID, QStringLiteral("$m4")});
    auto timeline = open();
    timeline->reading()->laidOut();
    EXPECT_FALSE(workspace->inboxJump().has_value());
    EXPECT_EQ(timeline->anchor(), QStringLiteral("$m4"));
}

// The states are added one after another and mostly left in place, so each new text also shows
// which state outranks the others: a sync error hides the banner, then come a running load, a load
// error and a gap.
TEST_F(Reading, TheHistoryBannerTellsWhatIsMissing)
{
    auto timeline = open();
    Nembra::RoomReading* reading = timeline->reading();
    EXPECT_TRUE(reading->bannerText().isEmpty());
    EXPECT_EQ(reading->historyLabel(), QStringLiteral("加载更早消息"));
    // Every room loads its state as it opens: that alone shows nothing.
    Nembra::WorkspaceProbe::setHydrating(*workspace, QSet<QString>{roomID});
    EXPECT_TRUE(reading->bannerText().isEmpty());
    // The load is ended before the gap is set; while it ran, the banner would tell of the load and
    // not of the gap.
    Nembra::WorkspaceProbe::setHydrating(*workspace, {});
    Nembra::WorkspaceProbe::setGaps(*workspace, QHash<QString, Nembra::Workspace::HistoryGap>{{roomID, {"c", "e"}}});
    EXPECT_EQ(reading->bannerText(), QStringLiteral("有一段消息尚未同步"));
    EXPECT_TRUE(reading->bannerResync());
    // The gap is still set here, so the load error takes its place in the banner, with the details
    // moved to the tooltip.
    Nembra::WorkspaceProbe::setRoomLoadErrors(*workspace, QHash<QString, QString>{{roomID, QStringLiteral("服务返回了无法识别的响应。")}});
    EXPECT_EQ(reading->bannerText(), QStringLiteral("会话加载失败"));
    EXPECT_EQ(reading->bannerTooltip(), QStringLiteral("服务返回了无法识别的响应。"));
    Nembra::WorkspaceProbe::setHydrating(*workspace, QSet<QString>{roomID});
    EXPECT_EQ(reading->bannerText(), QStringLiteral("正在补齐历史消息…")) << "the running load outranks the error";
    EXPECT_TRUE(reading->bannerBusy());
    EXPECT_FALSE(reading->bannerResync()) << "no second load while one runs";
    // Gap, load error and running load are all still set, and the sync error alone silences the
    // banner.
    Nembra::WorkspaceProbe::setSyncError(*workspace, std::optional<QString>(QStringLiteral("连接中断")));
    EXPECT_TRUE(reading->bannerText().isEmpty()) << "the sync error already shows";
}

} // namespace
