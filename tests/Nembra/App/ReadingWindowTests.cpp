// Reading a room in the real window over the demo deployment: the latest button once the reader has
// scrolled away and a message arrived, a jump that lands tinted in the middle, a jump that fails, and the
// pages and ends of the list by keys.
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Support/ItemTree.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;

namespace {

// Events made here are put into the demo's Matrix state with editMatrix and ingestMac; rebuild
// then refreshes the room's feed, from which the timeline's rows and the QML list follow. The
// tests then read the list's contentY, originY and delegates to check where it rests after drags,
// jumps, searches, arrivals and edits. A drag is imitated by changing contentY between two
// setMoving calls on the RoomReading. Layout and requests finish on later turns of the event loop,
// so most positions are read after a wait. Each test has its own demo and window.
const QString productGroup = QStringLiteral("!product-group:nembra.local");


// A plain text message of Bob's. The ID becomes the key by which the tests find its row, so it has
// to be unique in the room; the time is in milliseconds since the epoch. Without a state key it is
// an ordinary message and not room state.
NBCore::MatrixEvent said(const QString& id, double time, const QString& body)
{
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = QStringLiteral("@bob:nembra.local"),
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = time,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = NBCore::JSONObject{{"msgtype", "m.text"}, {"body", body}}});
}

// A message of Bob's with a relation to another event.
NBCore::MatrixEvent relating(const QString& id, double time, const QString& body, const NBCore::JSONObject& relation)
{
    // The event is built twice: said() supplies the common fields, then the relation is added to a
    // copy of its content and a new event is made around that copy.
    NBCore::MatrixEvent reply = said(id, time, body);
    NBCore::JSONObject content = reply.content();
    content.insert(QStringLiteral("m.relates_to"), relation);
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = reply.sender(),
                                .type = reply.type(),
                                .origin_server_ts = time,
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = content});
}

// The relation names the root of the thread, not the message before it, so all replies of a thread
// carry the same ID.
NBCore::MatrixEvent inThread(const QString& id, double time, const QString& body, const QString& root)
{
    return relating(id, time, body, NBCore::JSONObject{{"rel_type", "m.thread"}, {"event_id", root}});
}

// Only the quoted message is named and no thread, so the reply belongs to the main conversation.
NBCore::MatrixEvent replying(const QString& id, double time, const QString& body, const QString& to)
{
    return relating(id, time, body, NBCore::JSONObject{{"m.in_reply_to", NBCore::JSONObject{{"event_id", to}}}});
}

// A ListView keeps delegates only for rows in and near its viewport, so a valid row far away gives
// null as well as an index of -1 does. The pointer may become stale once the list scrolls or its
// rows change; look it up again after either.
QQuickItem* rowItem(QQuickItem* list, int row)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
}

// The first and last rows that show in the list's viewport, in the rows' order; {-1, -1} when none does.
std::pair<int, int> shownRows(QQuickItem* list, int rows)
{
    std::pair<int, int> shown{-1, -1};
    for (int row = 0; row < rows; ++row) {
        const QQuickItem* item = rowItem(list, row);
        // Rows without a delegate, hidden ones and those without height are skipped instead of
        // ending the loop, since rows that show may follow them.
        if (!item || !item->isVisible() || item->height() <= 0)
            continue;
        const double top = item->mapToItem(list, QPointF(0, 0)).y();
        // A row that is partly in view counts. In a list 600 high, a 40 high row with its top at
        // -30 ends at 10 and shows; with its top at -40 it ends at 0 and does not.
        if (top >= list->height() || top + item->height() <= 0)
            continue;
        // The first hit fixes the start of the range, while the end below is overwritten by each
        // later hit.
        if (shown.first < 0)
            shown.first = row;
        shown.second = row;
    }
    return shown;
}

// How far the row's middle lies from the list's middle, or nothing when the row has no delegate.
std::optional<double> offCentre(QQuickItem* list, int row)
{
    QQuickItem* item = rowItem(list, row);
    if (!item)
        return std::nullopt;
    // Measured in the viewport, not in the content, so scrolling changes the result; it is
    // negative above the middle and positive below. In a list 600 high, a 40 high row with its top
    // at 280 has its middle at 300 and gives 0.
    return item->mapToItem(list, QPointF(0, item->height() / 2)).y() - list->height() / 2;
}

// Whether rows reach both edges of the viewport: no stretch of it is left without delegates.
bool covered(QQuickItem* list)
{
    const double top = list->property("contentY").toDouble();
    // indexAt expects content coordinates, so contentY is part of both values passed in. It yields
    // -1 where no delegate lies.
    const auto rowAt = [&](double y) {
        int row = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2), Q_ARG(qreal, y));
        return row;
    };
    // Probed one pixel inside each edge, because a point on the edge itself may belong to a row
    // just out of view.
    return rowAt(top + 1) >= 0 && rowAt(top + list->height() - 1) >= 0;
}

// The list's contentY at its end, and at its start.
double endOf(QQuickItem* list)
{
    const double origin = list->property("originY").toDouble();
    // With an origin of -200, a content height of 3000, a bottom margin of 10 and a list 600 high,
    // the end is at 2210. Content of only 300 would give -490, before the start, so the origin is
    // the lower bound. The origin itself need not be 0, as a ListView moves it when it estimates
    // rows it has not laid out.
    return std::max(origin, origin + list->property("contentHeight").toDouble() +
                                list->property("bottomMargin").toDouble() - list->height());
}

// The value is the new contentY itself, not a distance to move by. The change lies between the
// start and the end of a movement, so the reading takes it for the reader's own scrolling and
// decides at the end whether the list is still at its end.
void scrollBy(Nembra::RoomReading* reading, QQuickItem* list, double y)
{
    reading->setMoving(true);
    list->setProperty("contentY", y);
    reading->setMoving(false);
}

// Clicks the quote line of the bubble, once it is in the list's view.
void clickQuoteOf(Window& w, QQuickItem* list, const QString& bubble)
{
    QQuickItem* quote = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* row = w.find(QStringLiteral("bubble:") + bubble);
        quote = row ? NBTest::findShownItem(row, QStringLiteral("quote")) : nullptr;
        // The whole quote line has to lie inside the list, because a click goes to a point in the
        // window and could otherwise hit whatever covers or borders the list.
        return quote && w.bounds(list).contains(w.bounds(quote));
    })) << bubble.toStdString();
    // After a timeout the quote may be null. The failure is already recorded by then, and the
    // guard keeps the test from crashing on the click.
    if (quote)
        w.click(quote);
}

// Holds what the tests have in common: the locale and the ways to open the group chat with known
// messages. It keeps no objects, so demo and window live in the body of each test.
class ReadingWindow : public ::testing::Test {
protected:
    // The default locale belongs to the whole process, not to the window, so it is set before each
    // test and put back to the C locale after it; tests that run later in the same process would
    // otherwise inherit the Chinese one.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Opens the group chat with enough messages to scroll, laid out at its end.
    RoomTimeline* open(Window& w)
    {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        QList<NBCore::MatrixEvent> events;
        // Forty messages one second apart, beginning an hour ago: $read0 is at now - 3,600,000 and
        // $read39 at now - 3,561,000. They are in order of time, and messages that a test adds at
        // the current time come after them.
        for (int i = 0; i < 40; ++i)
            events.append(said(QStringLiteral("$read%1").arg(i), now - 3'600'000 + i * 1000,
                               QStringLiteral("第 %1 条讨论：迁移脚本的依赖与回滚方案").arg(i)));
        return openWith(w, events);
    }

    // Opens the group chat holding `events` besides the demo's own.
    RoomTimeline* openWith(Window& w, const QList<NBCore::MatrixEvent>& events)
    {
        // Ingesting alone changes the Matrix state; the rebuild that follows brings the new events
        // into the room's feed. The tests repeat this pair for each later arrival.
        w.workspace().editMatrix([&](NBCore::MatrixState& matrix) { Nembra::ingestMac(matrix.rooms[productGroup], events); });
        w.workspace().rebuild(productGroup);
        RoomTimeline* timeline =
            w.openRoom(productGroup, [&](RoomTimeline&) { return w.find(QStringLiteral("timelineList")) != nullptr; });
        // The list exists at this point, but its delegates may still change height. The wait gives
        // the layout time to settle, so that the positions a test reads first do not move under
        // it.
        QTest::qWait(100);
        return timeline;
    }
};

} // namespace

TEST_F(ReadingWindow, AReaderWhoScrolledAwayIsToldOfNewMessages)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* button = w.find(QStringLiteral("latestButton"));
    ASSERT_TRUE(list && button);
    EXPECT_FALSE(Window::shown(button)) << "the room opens at its end";

    // The user drags the list up; the reading stops following.
    reading->setMoving(true);
    // Close to the start and, with forty messages loaded, well away from the end.
    list->setProperty("contentY", list->property("originY").toDouble() + 200);
    reading->setMoving(false);
    // The button appears for the scrolled-up position alone, with the text for going back to the
    // latest; the text for a new message comes only with the arrival below.
    ASSERT_TRUE(waitUntil([&] { return Window::shown(button); }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("回到最新"));

    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        Nembra::ingestMac(matrix.rooms[productGroup],
                          {said("$fresh", double(QDateTime::currentMSecsSinceEpoch()), QStringLiteral("刚到的消息"))});
    });
    w.workspace().rebuild(productGroup);
    ASSERT_TRUE(waitUntil([&] { return button->property("text").toString() == QStringLiteral("新消息"); }));
    // Read once the button has announced the message, then compared after a pause, so a scroll
    // that comes late with the layout is caught too.
    const double contentY = list->property("contentY").toDouble();
    QTest::qWait(50);
    EXPECT_EQ(list->property("contentY").toDouble(), contentY) << "the list stays where the reader is";

    // 16 inside the right edge of the centred column, 10 above the list's bottom.
    const QRectF area = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    // The messages' column is at most 960 wide, and as wide as the list when that is narrower.
    const double column = std::min(area.width(), 960.0);
    const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    // In an area from 0 to 1200 the centred column ends at (1200 + 960) / 2 = 1080, so the
    // button's right edge is expected at 1064. At a width of 800 the column fills the area and the
    // button ends at 784.
    EXPECT_NEAR(area.left() + (area.width() + column) / 2 - at.right(), 16, 0.5);
    EXPECT_NEAR(area.bottom() - at.bottom(), 10, 0.5);
    EXPECT_GE(at.height(), 34);
    w.screenshot(QStringLiteral("reading-new-messages"));

    QTest::mouseClick(w.window(), Qt::LeftButton, {}, at.center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return !Window::shown(button); }));
    // The button does more than scroll: the list follows later arrivals again.
    EXPECT_TRUE(reading->following());
}

TEST_F(ReadingWindow, SendingFromAScrolledUpListBringsItBackToTheEnd)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* button = w.find(QStringLiteral("latestButton"));
    QQuickItem* editor = w.find(QStringLiteral("composerEditor"));
    ASSERT_TRUE(list && button && editor);
    // The list is moved away from its end first, since otherwise it would already be where sending
    // is expected to take it.
    reading->setMoving(true);
    list->setProperty("contentY", list->property("originY").toDouble() + 200);
    reading->setMoving(false);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(button); }));

    // Key events go to the item with the focus, so the editor needs it before the first character
    // is sent.
    editor->forceActiveFocus();
    QCoreApplication::processEvents();
    // The text of the event is what gets typed; the key code is the same for all the characters
    // and carries no meaning here.
    for (const QChar c : QStringLiteral("刚发出的消息"))
        QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_A, QString(c), Qt::NoModifier);
    w.key(Qt::Key_Return);
    // Looked up by text, because the test does not know the key of the row that sending makes.
    // Searching from the bottom finds the newest match, and -1 means that there is none yet.
    const auto sentRow = [&] {
        const Nembra::TimelineRows& rows = *timeline->rows();
        for (int i = rows.rowCount() - 1; i >= 0; --i)
            if (rows.data(rows.index(i), Nembra::TimelineRows::TextRole).toString() == QStringLiteral("刚发出的消息"))
                return i;
        return -1;
    };
    // The request is awaited before the echo is ingested, so that the message has really been sent
    // when the server's version of it arrives.
    ASSERT_TRUE(waitUntil([&] {
        const auto requests = demo.server.requests();
        return std::any_of(requests.cbegin(), requests.cend(), [](const auto& r) { return r.path.contains("/send/m.room.message/"); });
    }));
    // The server's echo of it, as the next sync brings it.
    NBCore::MatrixEvent echo = said(QStringLiteral("$sent"), double(QDateTime::currentMSecsSinceEpoch()), QStringLiteral("刚发出的消息"));
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) { Nembra::ingestMac(matrix.rooms[productGroup], {echo}); });
    w.workspace().rebuild(productGroup);
    ASSERT_TRUE(waitUntil([&] { return sentRow() >= 0; }));
    ASSERT_TRUE(waitUntil([&] {
        const auto off = offCentre(list, sentRow());
        // Half the height is the distance from the middle to the lower edge, so the row's middle
        // has to lie above the bottom of the viewport. In a list 600 high that is any offset below
        // 300.
        return reading->atEnd() && !Window::shown(button) && off && *off < list->height() / 2;
    })) << "the sent message shows at the end";
    EXPECT_TRUE(reading->following());
    w.screenshot(QStringLiteral("reading-sent-at-end"));
}

TEST_F(ReadingWindow, ClickingAReplysQuoteGoesToTheQuotedMessageOrSaysItCannot)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        // One reply quotes a loaded message. The other quotes an ID that neither the room nor the
        // server knows, so following it has to fail.
        Nembra::ingestMac(matrix.rooms[productGroup],
                          {replying("$answer", now, QStringLiteral("同意这个回滚方案"), QStringLiteral("$read3")),
                           replying("$lost", now + 1, QStringLiteral("那条早就找不到了"), QStringLiteral("$long-gone:nembra.local"))});
    });
    w.workspace().rebuild(productGroup);
    const auto clickQuote = [&](const QString& bubble) { clickQuoteOf(w, list, bubble); };
    clickQuote(QStringLiteral("$answer"));
    // The anchor is the key of the message that was jumped to. It is awaited before the row is
    // measured, since the jump runs after the click.
    ASSERT_TRUE(waitUntil([&] { return timeline->anchor() == QStringLiteral("$read3"); }));
    const int row = timeline->rows()->indexOf(QStringLiteral("$read3"));
    // The row may have no delegate while the list is moving, so the optional is tested before it
    // is dereferenced. Less than 2 pixels from the middle counts as centred.
    ASSERT_TRUE(waitUntil([&] { return offCentre(list, row) && std::abs(*offCentre(list, row)) < 2; })) << "centred";
    w.screenshot(QStringLiteral("reading-quote-followed"));

    // The first jump left the list at $read3. The second reply stands at the end, and its quote
    // can be clicked only when it is in view again.
    timeline->reading()->toLatest();
    clickQuote(QStringLiteral("$lost"));
    QQuickItem* banner = w.find(QStringLiteral("jumpFailureBanner"));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(banner); })) << "a quote whose message cannot be found says so";
}

// A right click near the end of the bubble's text, once it is in view, and the menu's entry.
bool choose(Window& w, QQuickItem* list, const QString& key, const QString& action)
{
    QQuickItem* text = nullptr;
    // The function reports a timeout by returning false and leaves the assertion to the caller, so
    // the failure is shown at the line that wanted the menu entry.
    if (!waitUntil([&] {
            QQuickItem* bubble = w.find(QStringLiteral("bubble:") + key);
            text = bubble ? NBTest::findShownItem(bubble, QStringLiteral("messageText")) : nullptr;
            // Only the middle of the text has to be in view, not all of it, so a text taller than
            // the viewport can be chosen as well.
            return text && w.bounds(list).contains(w.bounds(text).center());
        }))
        return false;
    QTest::mouseClick(w.window(), Qt::RightButton, {}, text->mapToScene(QPointF(text->width() - 8, text->height() / 2)).toPoint());
    QQuickItem* entry = nullptr;
    // The menu's entries are named after their action, as in "menu:copy"; they can be found only
    // once the right click has opened the menu.
    if (!waitUntil([&] { return (entry = w.find(QStringLiteral("menu:") + action)) && Window::shown(entry); }))
        return false;
    w.click(entry);
    return true;
}

TEST_F(ReadingWindow, LocatingASearchHitCentresItAmongAllMessagesAndCopyReachesTheClipboard)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);

    // "复制" works before any link was followed.
    QGuiApplication::clipboard()->setText(QStringLiteral("旧的内容"));
    timeline->reading()->jump(QStringLiteral("$read39"));
    ASSERT_TRUE(choose(w, list, QStringLiteral("$read39"), QStringLiteral("copy")));
    // The system's clipboard may answer a turn later.
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("第 39 条讨论：迁移脚本的依赖与回滚方案"); }))
        << QGuiApplication::clipboard()->text().toStdString();

    timeline->openSearch();
    timeline->setSearch(QStringLiteral("第 12 条"));
    // The term holds the spaces and the character after the number, so of the forty messages it
    // matches $read12 alone.
    ASSERT_TRUE(waitUntil([&] { return timeline->rows()->rowCount() == 1; }));
    // The menu is used on the filtered list, where the hit is the only row.
    ASSERT_TRUE(choose(w, list, QStringLiteral("$read12"), QStringLiteral("locate")));
    ASSERT_TRUE(waitUntil([&] { return !timeline->searching() && timeline->anchor() == QStringLiteral("$read12"); }))
        << "the search closes and the message is highlighted";
    // More than 30 rows show that the filter is gone and the message stands among its neighbours
    // again.
    EXPECT_GT(timeline->rows()->rowCount(), 30);
    // The index is taken after the search has closed, because the row's place in the filtered list
    // says nothing about its place among all messages.
    const int row = timeline->rows()->indexOf(QStringLiteral("$read12"));
    ASSERT_TRUE(waitUntil([&] { return offCentre(list, row) && std::abs(*offCentre(list, row)) < 2; })) << "centred";
    EXPECT_FALSE(w.find(QStringLiteral("composerEditor"))->hasActiveFocus()) << "the jump hands the composer nothing";
    w.screenshot(QStringLiteral("reading-located"));

    // A thread whose root the server cannot find: the failure banner offers to try again.
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        // The reply itself is loaded while the root it names is not, so opening its thread needs a
        // lookup, and that fails.
        Nembra::ingestMac(matrix.rooms[productGroup], {inThread(QStringLiteral("$orphan"), double(QDateTime::currentMSecsSinceEpoch()),
                                                                QStringLiteral("话题里的回复"), QStringLiteral("$no-root:nembra.local"))});
    });
    w.workspace().rebuild(productGroup);
    // The list still rests at $read12 from the jump; the new reply is at the end and has to come
    // into view for the right click.
    timeline->reading()->toLatest();
    ASSERT_TRUE(choose(w, list, QStringLiteral("$orphan"), QStringLiteral("thread")));
    QQuickItem* banner = w.find(QStringLiteral("jumpFailureBanner"));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(banner); }));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("retryJump"))));
}

TEST_F(ReadingWindow, AJumpLandsTintedInTheMiddleAndAFailedOneOffersARetry)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);

    // Counts the requests for the surroundings of an event, which is how a message that is not
    // loaded is looked up. Each matching path adds one, as the bool converts to 1.
    const auto contexts = [&] {
        qsizetype count = 0;
        for (const NBFixture::RecordedRequest& request : demo.server.requests())
            count += request.path.contains("/context/");
        return count;
    };
    // The demo's cards and rich text around the rows settle after the jump's layout: it stays centred.
    reading->jump(QStringLiteral("$read12"));
    QTest::qWait(50);
    EXPECT_EQ(contexts(), 0) << "a loaded message needs no request";
    EXPECT_EQ(timeline->anchor(), QStringLiteral("$read12"));
    const int row = timeline->rows()->indexOf(QStringLiteral("$read12"));
    // A jump far from the old position could leave part of the viewport without delegates even
    // though the target is centred, so both edges are probed too.
    EXPECT_TRUE(waitUntil([&] { return covered(list); }, std::chrono::seconds(1))) << "the rows around it are made";
    ASSERT_TRUE(offCentre(list, row));
    EXPECT_NEAR(*offCentre(list, row), 0, 2) << "centred";
    w.screenshot(QStringLiteral("reading-jump-landed"));
    // A row far up, whose neighbours have never been laid out.
    const int first = timeline->rows()->indexOf(QStringLiteral("$read0"));
    // With 40 loaded messages this one stands far above the last position, so the heights of the
    // rows around it are estimates until they are laid out.
    reading->jump(QStringLiteral("$read0"));
    QTest::qWait(50);
    ASSERT_TRUE(offCentre(list, first));
    EXPECT_NEAR(*offCentre(list, first), 0, 2) << "centred far up";

    reading->jump(QStringLiteral("$gone:nembra.local"));
    // The count was 0 before, so the one request belongs to this jump; the jumps to loaded
    // messages sent none.
    ASSERT_TRUE(waitUntil([&] { return contexts() == 1; })) << "an unknown message is looked up";
    QQuickItem* banner = w.find(QStringLiteral("jumpFailureBanner"));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(banner); }));
    for (const char* action : {"retryJump", "closeJump"})
        EXPECT_TRUE(Window::shown(w.find(QString::fromLatin1(action)))) << action;
    w.screenshot(QStringLiteral("reading-jump-failed"));
    QQuickItem* close = w.find(QStringLiteral("closeJump"));
    QTest::mouseClick(w.window(), Qt::LeftButton, {},
                      close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    // Closing takes the banner away without another attempt being made first.
    ASSERT_TRUE(waitUntil([&] { return !Window::shown(banner); }));
}

TEST_F(ReadingWindow, TheSearchAsksTheServerOnceForTheWholeTermAndCancelReturnsToTheEnd)
{
    Demo demo;
    // Three hits, each for a different case: one that is also loaded, one that is older than the
    // loaded messages and has markup in its text, and one from another room, which must not be
    // shown.
    demo.server.route("POST", "/_matrix/client/v3/search", [](const NBFixture::RecordedRequest&) {
        return NBFixture::Reply::json(200, R"({"search_categories":{"room_events":{"results":[
            {"result":{"type":"m.room.message","event_id":"$read30","sender":"@bob:nembra.local",
             "room_id":"!product-group:nembra.local","origin_server_ts":1766800000000,
             "content":{"msgtype":"m.text","body":"第 30 条讨论：迁移脚本\n的依赖与回滚方案"}}},
            {"result":{"type":"m.room.message","event_id":"$old","sender":"@bob:nembra.local",
             "room_id":"!product-group:nembra.local","origin_server_ts":1766700000000,
             "content":{"msgtype":"m.text","body":"<b>上个月</b>的迁移脚本复盘"}}},
            {"result":{"type":"m.room.message","event_id":"$elsewhere","sender":"@bob:nembra.local",
             "room_id":"!other:nembra.local","content":{"msgtype":"m.text","body":"别的房间"}}}]}}})");
    });
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();

    timeline->openSearch();
    QQuickItem* field = w.find(QStringLiteral("searchField"));
    // The field gets the focus some time after the search has opened. Characters sent earlier
    // would go to another item.
    ASSERT_TRUE(field && waitUntil([&] { return field->hasActiveFocus(); }));
    // Counts the search requests alone; the demo server records the sign-in and the other traffic
    // in the same list.
    const auto searches = [&] {
        qsizetype count = 0;
        for (const NBFixture::RecordedRequest& request : demo.server.requests())
            count += request.path == "/_matrix/client/v3/search";
        return count;
    };
    // Three characters typed in quick succession, as an input method commits them.
    for (const QChar character : QStringLiteral("迁移脚")) {
        // The event carries a character and no known key, as text from an input method does.
        // sendEvent delivers it at once, so no timer can fire between the three characters and the
        // search is not started for a part of the term.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(w.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(w.window(), &release);
    }
    EXPECT_EQ(timeline->search(), QStringLiteral("迁移脚"));
    // The hint is empty until the server's answer has been handled, so waiting for it also covers
    // the delay before the request.
    ASSERT_TRUE(waitUntil([&] { return !reading->searchHint().isEmpty(); }));
    EXPECT_EQ(searches(), 1) << "one request for the whole term";
    for (const NBFixture::RecordedRequest& request : demo.server.requests()) {
        if (request.path == "/_matrix/client/v3/search") {
            EXPECT_TRUE(request.body.contains("迁移脚"));
        }
    }
    // Two and not three: the hint counts what is left after the hit from the other room has been
    // dropped.
    EXPECT_EQ(reading->searchHint(), QStringLiteral("服务端最近 2 条 · 下方为已加载消息"));
    ASSERT_EQ(reading->searchHits().size(), 2) << "another room's hit is left out";
    // The line break in the body of the hit has become a space, so that the hit fits on one line.
    EXPECT_EQ(reading->searchHits().first().toMap().value("text").toString(),
              QStringLiteral("第 30 条讨论：迁移脚本 的依赖与回滚方案"));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("searchHint"))));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("searchHits"))));
    // Changes to the rows may be held back for a moment; flush applies the filter now, so that the
    // rows can be counted right away.
    timeline->flush();
    EXPECT_EQ(timeline->rows()->rowCount(), 41) << "the loaded bubbles filter as well: ours and the agent's note";
    w.screenshot(QStringLiteral("reading-search"));

    // A new term takes the hits of the one before away at once: none of them may be chosen for it.
    timeline->setSearch(QStringLiteral("迁移脚本"));
    // Checked without a turn of the event loop in between: the hits have to be gone when setSearch
    // returns, not only when the new answer arrives.
    EXPECT_TRUE(reading->searchHits().isEmpty());
    EXPECT_EQ(NBTest::findShownItem(w.window()->contentItem(), QStringLiteral("searchHit")), nullptr);
    // The server gives the same answer to the new term, so the two hits return, which proves that
    // the longer term was searched for too.
    ASSERT_TRUE(waitUntil([&] { return reading->searchHits().size() == 2; }));

    // Erasing the term clears the hint and the hits at once.
    timeline->setSearch(QString());
    EXPECT_TRUE(reading->searchHint().isEmpty());
    EXPECT_TRUE(reading->searchHits().isEmpty());

    QQuickItem* cancel = w.find(QStringLiteral("cancelSearch"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(w.window(), Qt::LeftButton, {},
                      cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !timeline->searching(); }));
    QTest::qWait(50);
    // The search was opened while the list was at its end, and this is where cancelling takes it.
    // A search begun higher up goes back to its top row instead, as a later test shows.
    EXPECT_TRUE(reading->atEnd()) << "a search that began at the end returns there";
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("latestButton"))));
}

TEST_F(ReadingWindow, AFailingServerSearchStillFiltersTheLoadedBubbles)
{
    Demo demo;
    // The status is 200, but the body lacks the search results. An answer that cannot be read is
    // treated like a failed request and must not pass for one with no hits.
    demo.server.reply("POST", "/_matrix/client/v3/search", NBFixture::Reply::json(200, R"({"count":3})"));
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    timeline->openSearch();
    timeline->setSearch(QStringLiteral("第 1"));
    ASSERT_TRUE(waitUntil([&] { return !timeline->reading()->searchHint().isEmpty(); }));
    EXPECT_EQ(timeline->reading()->searchHint(), QStringLiteral("服务端检索不可用，仅搜索已加载消息"));
    timeline->flush();
    // The term has no character after the number, so it matches 1 itself and the ten numbers from
    // 10 to 19: eleven rows.
    EXPECT_EQ(timeline->rows()->rowCount(), 11) << "第 1 and 第 10 to 第 19";
}

TEST_F(ReadingWindow, AnOverriddenSearchClosesItsRequestAndOnlyTheLatestTermIsShown)
{
    Demo demo;
    NBFixture::Reply late = NBFixture::Reply::json(200, R"({"search_categories":{"room_events":{"results":[
        {"result":{"type":"m.room.message","event_id":"$late","sender":"@bob:nembra.local",
         "room_id":"!product-group:nembra.local","origin_server_ts":1,"content":{"msgtype":"m.text","body":"旧"}}}]}}})");
    // A held reply stays with the server until releaseHeld, which keeps the first search open for
    // as long as the test needs. The flag is set before the route copies the reply.
    late.held = true;
    demo.server.route("POST", "/_matrix/client/v3/search", [late](const NBFixture::RecordedRequest& request) {
        // Only the first term gets the held answer. The second is answered at once with no hits,
        // so the two answers can be told apart by the hint.
        if (request.body.contains("旧"))
            return late;
        return NBFixture::Reply::json(200, R"({"search_categories":{"room_events":{"results":[]}}})");
    });
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    timeline->openSearch();
    timeline->setSearch(QStringLiteral("旧"));
    // The first request must have reached the server before the term changes; otherwise it might
    // never be sent, and there would be nothing to abandon.
    ASSERT_TRUE(waitUntil([&] { return demo.server.waiting("/_matrix/client/v3/search") == 1; }));
    timeline->setSearch(QStringLiteral("新"));
    // The client closes the connection of the search that was replaced, instead of merely ignoring
    // its answer.
    ASSERT_TRUE(waitUntil([&] { return demo.server.abandoned().size() == 1; }));
    EXPECT_EQ(demo.server.abandoned().constFirst().path, "/_matrix/client/v3/search");
    ASSERT_TRUE(waitUntil([&] { return !reading->searchHint().isEmpty(); }));
    // Released only after the new term's answer is shown, so an old answer that still came through
    // would overwrite it during the pause and fail the checks below.
    demo.server.releaseHeld();
    QTest::qWait(100);
    EXPECT_EQ(reading->searchHint(), QStringLiteral("服务端最近 0 条 · 下方为已加载消息"));
    EXPECT_TRUE(reading->searchHits().isEmpty());
}

TEST_F(ReadingWindow, AThreadShowsItsBannerAJumpInsideStaysAndReturningGoesBackToTheEnd)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        QList<NBCore::MatrixEvent> replies;
        // Forty replies to $read5, one second apart from 50 minutes ago, so they are newer than
        // all the messages that open() made.
        for (int i = 0; i < 40; ++i)
            replies.append(inThread(QStringLiteral("$reply%1").arg(i), now - 3'000'000 + i * 1000,
                                    QStringLiteral("话题回复 %1：回滚脚本需要先在预发环境演练").arg(i), QStringLiteral("$read5")));
        Nembra::ingestMac(matrix.rooms[productGroup], replies);
    });
    w.workspace().rebuild(productGroup);
    timeline->flush();
    QTest::qWait(50);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* banner = w.find(QStringLiteral("threadBanner"));
    ASSERT_TRUE(list && banner);
    EXPECT_FALSE(Window::shown(banner));
    // The position before the thread opens matters: closing it goes back there, and the last check
    // of the test relies on that being the end.
    ASSERT_TRUE(reading->atEnd());

    w.workspace().switchThread(productGroup, QStringLiteral("$read5"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(banner); }));
    // 41 is the root and its 40 replies.
    EXPECT_EQ(w.find(QStringLiteral("threadCount"))->property("text").toString(), QStringLiteral("话题 · 41 条消息"));
    reading->jump(QStringLiteral("$reply20"));
    QTest::qWait(50);
    // The draft of the room holds the open thread. Had the jump gone through the main
    // conversation, this would be empty.
    EXPECT_EQ(w.workspace().drafts().value(productGroup).thread, std::optional<QString>(QStringLiteral("$read5")))
        << "a jump into the open thread stays in it";
    const int row = timeline->rows()->indexOf(QStringLiteral("$reply20"));
    EXPECT_TRUE(waitUntil([&] { return covered(list); }, std::chrono::seconds(1)));
    ASSERT_TRUE(offCentre(list, row));
    EXPECT_NEAR(*offCentre(list, row), 0, 2) << "centred";
    EXPECT_TRUE(rowItem(list, row)->property("highlighted").toBool()) << "tinted";
    w.screenshot(QStringLiteral("reading-thread"));

    w.click(w.find(QStringLiteral("closeThread")));
    ASSERT_TRUE(waitUntil([&] { return !Window::shown(banner); }));
    EXPECT_EQ(w.workspace().drafts().value(productGroup).thread, std::nullopt);
    // The jump to $reply20 moved the list within the thread, yet closing restores the position
    // that the main conversation had before.
    EXPECT_TRUE(waitUntil([&] { return reading->atEnd(); })) << "a thread opened at the end returns to the end";
}

// A search inside a thread hides most of it; a quote followed from a hit lands in the thread, not in the
// main conversation.
TEST_F(ReadingWindow, AJumpInsideASearchedThreadStaysInTheThread)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    const QString root = QStringLiteral("$read5");
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // Within a thread a quote needs both relations: the root keeps the message in the thread, and
    // m.in_reply_to names the message it quotes, which may be the root or another reply.
    const auto quotingInThread = [&](const QString& id, double time, const QString& body, const QString& quoted) {
        return relating(id, time, body,
                        NBCore::JSONObject{{"rel_type", "m.thread"},
                                           {"event_id", root},
                                           {"m.in_reply_to", NBCore::JSONObject{{"event_id", quoted}}}});
    };
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        QList<NBCore::MatrixEvent> replies;
        for (int i = 0; i < 12; ++i)
            replies.append(inThread(QStringLiteral("$reply%1").arg(i), now - 3'000'000 + i * 1000,
                                    QStringLiteral("话题回复 %1：回滚脚本需要先在预发环境演练").arg(i), root));
        // The word that both of these bodies begin with is in none of the twelve plain replies, so
        // searching for it leaves just the two rows whose quotes are followed.
        replies.append(quotingInThread(QStringLiteral("$quotesRoot"), now - 2'000'000, QStringLiteral("引用：就按这个方案"), root));
        replies.append(quotingInThread(QStringLiteral("$quotesReply"), now - 1'999'000, QStringLiteral("引用：演练排在周三"),
                                       QStringLiteral("$reply3")));
        Nembra::ingestMac(matrix.rooms[productGroup], replies);
    });
    w.workspace().rebuild(productGroup);
    w.workspace().switchThread(productGroup, root);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("threadBanner"))); }));

    // One case: the bubble whose quote is clicked, and the message where the jump has to land. The
    // name appears in the trace of a failure.
    struct Row {
        const char* name;
        QString from;
        QString to;
    };
    const std::vector<Row> table{{"the thread's root", QStringLiteral("$quotesRoot"), root},
                                 {"a reply the term does not match", QStringLiteral("$quotesReply"), QStringLiteral("$reply3")}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Opened anew for each case, because the jump of the case before has closed the search.
        w.click(w.find(QStringLiteral("searchButton")));
        QQuickItem* field = w.find(QStringLiteral("searchField"));
        ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
        for (const QChar c : QStringLiteral("引用"))
            QTest::sendKeyEvent(QTest::Click, w.window(), Qt::Key_A, QString(c), Qt::NoModifier);
        ASSERT_TRUE(waitUntil([&] { return timeline->rows()->rowCount() == 2; })) << "only the two quoting replies match";
        // The target must be missing from the filtered rows. Otherwise the jump could succeed
        // without ending the search, and the case would prove nothing.
        ASSERT_LT(timeline->rows()->indexOf(row.to), 0);
        w.screenshot(QStringLiteral("reading-thread-searched"));

        clickQuoteOf(w, list, row.from);
        ASSERT_TRUE(waitUntil([&] { return timeline->anchor() == row.to; }));
        // A jump that did not find its target among the filtered rows and took it for one outside
        // the thread would have cleared this.
        EXPECT_EQ(w.workspace().drafts().value(productGroup).thread, std::optional<QString>(root)) << "still in the thread";
        EXPECT_FALSE(timeline->searching());
        EXPECT_TRUE(Window::shown(w.find(QStringLiteral("threadBanner"))));
        const int at = timeline->rows()->indexOf(row.to);
        ASSERT_GE(at, 0);
        EXPECT_TRUE(waitUntil([&] {
            // Only being in view is asked for, not being centred: the root is the first row of the
            // thread, and with nothing above it the list cannot put it in the middle.
            QQuickItem* item = rowItem(list, at);
            return item && item->property("highlighted").toBool() && w.bounds(list).contains(w.bounds(item).center());
        })) << "in view, tinted";
        // The table is contiguous, so the distance of the row from its start is the index of the
        // case, 0 or 1, and each case gets its own screenshot.
        w.screenshot(QStringLiteral("reading-thread-quote-followed-%1").arg(&row - table.data()));
    }
}

// A run that adds steps to the last bubble, with the same text, is new content: the reader at the end
// keeps the end in view, a reader above is told.
TEST_F(ReadingWindow, StepsGrowingInTheLastBubbleAreNewContent)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    ASSERT_FALSE(w.workspace().agentIDs().isEmpty());
    // The run has to come from an agent the workspace knows, so the sender is taken from there;
    // whichever comes first will do.
    const QString agent = *w.workspace().agentIDs().cbegin();
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* button = w.find(QStringLiteral("latestButton"));
    ASSERT_TRUE(list && button);
    const QString body = QStringLiteral("正在排查迁移脚本…");
    // Each step has its own call ID, derived from its index. An edit thus repeats the earlier
    // steps unchanged and adds new ones after them.
    const auto step = [](int i) {
        return NBCore::JSONValue(NBCore::JSONObject{{"type", "tool_call"},
                                                    {"tool_call_id", QStringLiteral("step-%1").arg(i)},
                                                    {"tool_name", "bash"},
                                                    {"status", "running"},
                                                    {"arguments", NBCore::JSONObject{{"command", QStringLiteral("make check-%1").arg(i)}}}});
    };
    // The run's message, then edits of it that carry more steps under the same text.
    int edits = 0;
    // Without an ID to replace, the content is posted as the first message of the run. With one,
    // it becomes an edit: the full new content goes into m.new_content, and the outer body is the
    // marked fallback text.
    const auto post = [&](const QString& id, int steps, const std::optional<QString>& replaces) {
        NBCore::JSONArray blocks;
        for (int i = 0; i < steps; ++i)
            blocks.append(step(i));
        const NBCore::JSONObject content{{"msgtype", "m.text"},
                                         {"body", body},
                                         {"dir.iruzud.run_id", "run-migration"},
                                         {"dir.iruzud.run", NBCore::JSONObject{{"id", "run-migration"}, {"blocks", blocks}}}};
        NBCore::JSONObject sent = content;
        if (replaces) {
            sent = NBCore::JSONObject{{"msgtype", "m.text"}, {"body", QStringLiteral("* ") + body}, {"m.new_content", content},
                                      {"m.relates_to", NBCore::JSONObject{{"rel_type", "m.replace"}, {"event_id", *replaces}}}};
        }
        w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
            Nembra::ingestMac(matrix.rooms[productGroup],
                              {NBCore::MatrixEvent({.event_id = id,
                                                    .sender = agent,
                                                    .type = QStringLiteral("m.room.message"),
                                                    .origin_server_ts = double(QDateTime::currentMSecsSinceEpoch()),
                                                    .state_key = std::nullopt,
                                                    .redacts = std::nullopt,
                                                    .content = sent})});
        });
        w.workspace().rebuild(productGroup);
    };
    // The end is measured before the edit, so the wait notices the bubble growing whatever its
    // height was. The edits get the IDs $steps1 and $steps2, and both replace $run itself, not one
    // another.
    const auto grow = [&](int steps) {
        const double before = endOf(list);
        post(QStringLiteral("$steps%1").arg(++edits), steps, QStringLiteral("$run"));
        EXPECT_TRUE(waitUntil([&] { return endOf(list) > before + 20; })) << "the bubble grew";
        QTest::qWait(100);
    };
    post(QStringLiteral("$run"), 1, std::nullopt);
    // Before the row has been made its index is -1, for which rowItem gives null, so the wait
    // covers both the row and its delegate.
    ASSERT_TRUE(waitUntil([&] { return rowItem(list, timeline->rows()->indexOf(QStringLiteral("$run"))); }));
    scrollBy(reading, list, endOf(list));
    // Being at the end and following it are separate states. Scrolling there by hand gives the
    // first without the second, and the growth below has to be followed even so.
    ASSERT_TRUE(waitUntil([&] { return reading->atEnd() && !reading->following(); })) << "resting at the end";

    // At the end: the end stays in view.
    grow(2);
    // Both values are read anew on each poll, since the end moves on for as long as the layout is
    // settling.
    EXPECT_TRUE(waitUntil([&] { return std::abs(list->property("contentY").toDouble() - endOf(list)) <= 1; }))
        << "the end followed";
    EXPECT_TRUE(reading->following()) << "and is followed from now on";
    EXPECT_FALSE(Window::shown(button));
    w.screenshot(QStringLiteral("reading-steps-at-end"));

    // Above: the list stays, the button says there is more.
    scrollBy(reading, list, endOf(list) - 400);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(button); }));
    ASSERT_EQ(button->property("text").toString(), QStringLiteral("回到最新"));
    const double y = list->property("contentY").toDouble();
    // One more step than the last edit had, so the text is the same and only the steps tell that
    // there is something new.
    grow(3);
    // Compared exactly: content that grows below the viewport must not move it by even a fraction.
    EXPECT_EQ(list->property("contentY").toDouble(), y);
    EXPECT_TRUE(waitUntil([&] { return button->property("text").toString() == QStringLiteral("新消息"); }));
    w.screenshot(QStringLiteral("reading-steps-above"));
}

// The history row loads older messages from a tap anywhere on it; a failed jump's banner stays out of a
// room that turned encrypted, which shows nothing of its messages.
TEST_F(ReadingWindow, TheHistoryRowTakesATapAnywhereAndAJumpFailureLeavesAnEncryptedRoom)
{
    Demo demo;
    const QByteArray older = "/_matrix/client/v3/rooms/!product-group:nembra.local/messages";
    demo.server.reply("GET", older, NBFixture::Reply::json(500, "{}"));
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(timeline->reading()->historyShown());
    // Resting at the top loads once; after its failure only a tap loads again.
    scrollBy(timeline->reading(), list, list->property("originY").toDouble());
    ASSERT_TRUE(waitUntil([&] { return timeline->reading()->historyFailed(); }));
    QQuickItem* history = w.find(QStringLiteral("historyButton"));
    ASSERT_TRUE(history && Window::shown(history));
    // Back to the start once more, so that the whole row can be seen and tapped after its failure.
    scrollBy(timeline->reading(), list, list->property("originY").toDouble());
    ASSERT_TRUE(waitUntil([&] { return w.bounds(list).contains(w.bounds(history)); })) << "the row is in view";
    w.screenshot(QStringLiteral("reading-history-failed"));
    demo.server.reply("GET", older, NBFixture::Reply::json(200, R"({"chunk":[],"end":"demo-older"})"));
    // Taken after the failure and before the tap, so a higher count can only come from the tap.
    const qsizetype pages = requestsTo(demo.server, older);
    // Near the left end of the list's first row, far from its label.
    const QRectF row = w.bounds(history->parentItem());
    // The row has to be this wide for a tap 30 from its left edge to be well clear of the label.
    ASSERT_GT(row.width(), 600);
    QTest::mouseClick(w.window(), Qt::LeftButton, {}, QPoint(int(row.left() + 30), int(row.center().y())));
    EXPECT_TRUE(waitUntil([&] { return requestsTo(demo.server, older) > pages; }));
    w.screenshot(QStringLiteral("reading-history-row"));

    const double now = double(QDateTime::currentMSecsSinceEpoch());
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        Nembra::ingestMac(matrix.rooms[productGroup],
                          {replying("$lost", now, QStringLiteral("那条早就找不到了"), QStringLiteral("$long-gone:nembra.local"))});
    });
    w.workspace().rebuild(productGroup);
    // The list still rests at its start; the reply to be clicked is at the other end.
    timeline->reading()->toLatest();
    clickQuoteOf(w, list, QStringLiteral("$lost"));
    QQuickItem* banner = w.find(QStringLiteral("jumpFailureBanner"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(banner); }));
    // No rebuild follows here: the change of the Matrix state alone has to bring up the
    // placeholder and take the banner away.
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[productGroup].encrypted = true; });
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("encryptedPlaceholder"))); }));
    EXPECT_FALSE(Window::shown(banner));
    w.screenshot(QStringLiteral("reading-encrypted-without-jump-failure"));
}

TEST_F(ReadingWindow, AnOlderPageKeepsTheTopRowWhereItWas)
{
    Demo demo;
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // The page before the loaded history: 50 messages, older than everything the room holds.
    QList<QByteArray> page;
    // The page begins 720,000,000 ms, or 200 hours, before now, while the loaded messages begin
    // 80,000,000 ms, about 22 hours, before. The bodies get 0, 30, 60, 90 or 120 extra characters,
    // so the new rows differ in height and one estimated height for all of them would be wrong.
    for (int i = 0; i < 50; ++i)
        page.append(QStringLiteral(R"({"event_id":"$older%1","sender":"@bob:nembra.local","type":"m.room.message",)"
                                   R"("origin_server_ts":%2,"content":{"msgtype":"m.text","body":"更早的第 %1 条：%3"}})")
                        .arg(i)
                        .arg(qint64(now) - 720'000'000 + i * 1000)
                        .arg(QString(i % 5 * 30, QChar(u'长')))
                        .toUtf8());
    demo.server.reply("GET", "/_matrix/client/v3/rooms/!product-group:nembra.local/messages",
                      NBFixture::Reply::json(200, "{\"chunk\":[" + page.join(',') + "],\"end\":\"demo-older\"}"));
    Window w;
    w.signIn(demo.server);
    QList<NBCore::MatrixEvent> events;
    // Two thousand messages with 0 to 120 extra characters in steps of 20, again so that the rows
    // differ in height. With so many, most rows have no delegate, and the list knows its length
    // only as an estimate.
    for (int i = 0; i < 2000; ++i)
        events.append(said(QStringLiteral("$many%1").arg(i), now - 80'000'000 + i * 1000,
                           QStringLiteral("第 %1 条：%2").arg(i).arg(QString(i % 7 * 20, QChar(u'字')))));
    RoomTimeline* timeline = openWith(w, events);
    ASSERT_TRUE(timeline);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    Nembra::RoomReading* reading = timeline->reading();
    const int rows = timeline->rows()->rowCount();

    // The reader drags the list to its top; resting there loads the page before it.
    reading->setMoving(true);
    // The movement has begun but not ended, so the list is at its top while the older page has not
    // been asked for yet. This leaves time to note the top row and its place.
    list->setProperty("contentY", list->property("originY").toDouble());
    QTest::qWait(50);
    const QString top = timeline->rows()->rows().first().key;
    QQuickItem* item = rowItem(list, 0);
    ASSERT_TRUE(item);
    // The distance from the top of the viewport to the row. The row's own y changes when rows are
    // put in above it, so only the difference to contentY can be compared before and after.
    const double before = item->y() - list->property("contentY").toDouble();
    w.screenshot(QStringLiteral("reading-older-before"));
    reading->setMoving(false);
    // The page adds a row for each of its 50 messages.
    ASSERT_TRUE(waitUntil([&] { return timeline->rows()->rowCount() == rows + 50; }));
    QTest::qWait(100);
    // Looked up again by key: the row that had index 0 now comes after the older ones, and its
    // former delegate may have been destroyed or given to another row.
    item = rowItem(list, timeline->rows()->indexOf(top));
    ASSERT_TRUE(item) << "the former top row is still in view";
    // At most one pixel of movement is allowed, though the rows above it are new and were first
    // placed by estimate.
    EXPECT_NEAR(item->y() - list->property("contentY").toDouble(), before, 1);
    w.screenshot(QStringLiteral("reading-older-after"));
}

TEST_F(ReadingWindow, TheDemoThreadOpensFromItsRootsMenuAndClosesBackToTheEnd)
{
    const QString growthLead = QStringLiteral("!growth-lead:nembra.local");
    Demo demo;
    Window w;
    w.signIn(demo.server);
    w.workspace().openRoom(growthLead);
    RoomTimeline* timeline = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        timeline = qobject_cast<RoomTimeline*>(w.app().root()->timeline());
        return timeline && timeline->roomID() == growthLead && w.find(QStringLiteral("timelineList"));
    }));
    // The root is what the demo's replies name as their thread.
    std::optional<QString> root;
    // A message that names itself as its thread is passed over. If several replies name a root the
    // last one decides, which makes no difference while the room has one thread.
    for (const NBCore::ChatMessage& message : w.workspace().matrix().rooms.value(growthLead).messages())
        if (const std::optional<QString> thread = Nembra::FeedContent::thread(message.content()); thread && *thread != message.id())
            root = thread;
    ASSERT_TRUE(root);
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (bubble = w.find(QStringLiteral("bubble:") + *root)) && Window::shown(bubble); }));
    QTest::qWait(100);
    // The number of rows before the thread opens; the thread has to show fewer, and closing it has
    // to bring back exactly these.
    const int mainRows = timeline->rows()->rowCount();

    QTest::mouseClick(w.window(), Qt::RightButton, Qt::NoModifier, w.bounds(bubble).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("menu:thread"))); }));
    w.click(w.find(QStringLiteral("menu:thread")));
    QQuickItem* banner = w.find(QStringLiteral("threadBanner"));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(banner); }));
    EXPECT_EQ(w.workspace().drafts().value(growthLead).thread, root);
    // The count includes the root, so these are the root and four replies.
    EXPECT_EQ(w.find(QStringLiteral("threadCount"))->property("text").toString(), QStringLiteral("话题 · 5 条消息"));
    EXPECT_EQ(timeline->rows()->indexOf(*root), 0) << "the thread shows its root first";
    EXPECT_LT(timeline->rows()->rowCount(), mainRows) << "the chat's other message is not in the thread";
    QTest::qWait(100);
    w.screenshot(QStringLiteral("reading-demo-thread"));

    w.click(w.find(QStringLiteral("closeThread")));
    ASSERT_TRUE(waitUntil([&] { return !Window::shown(banner); }));
    EXPECT_EQ(timeline->rows()->rowCount(), mainRows);
    QTest::qWait(100);
    EXPECT_TRUE(timeline->reading()->atEnd()) << "opened at the end, the chat goes back to its end";
    w.screenshot(QStringLiteral("reading-demo-thread-closed"));
}

TEST_F(ReadingWindow, CancellingASearchPutsTheTopRowItBeganAtAtTheTopOfTheList)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    // Half of a row above the viewport's top.
    const int row = timeline->rows()->indexOf(QStringLiteral("$read20"));
    // Scrolled as the reader would, so that the list no longer follows its end when the row is
    // positioned below.
    scrollBy(reading, list, list->property("originY").toDouble() + 200);
    // Mode 1 is ListView.Center. It makes the list create the row's delegate, without which the
    // next lines could not read its position and height.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
    ASSERT_TRUE(waitUntil([&] { return rowItem(list, row); }));
    // For a row at 500 that is 60 high, contentY becomes 530, so the top of the viewport cuts the
    // row in half.
    scrollBy(reading, list, rowItem(list, row)->y() + rowItem(list, row)->height() / 2);
    QTest::qWait(50);
    ASSERT_FALSE(reading->atEnd());

    timeline->openSearch();
    timeline->setSearch(QStringLiteral("第 3"));
    // Of the forty messages the term matches 3 and 30 to 39, eleven in all. $read20 is not among
    // them, so its delegate does not outlast the search.
    ASSERT_TRUE(waitUntil([&] { return timeline->rows()->rowCount() < 20; }));
    QQuickItem* cancel = w.find(QStringLiteral("cancelSearch"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(w.window(), Qt::LeftButton, {},
                      cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !timeline->searching(); }));
    const int back = timeline->rows()->indexOf(QStringLiteral("$read20"));
    // The row began with half of it above the viewport and comes back with its top at the upper
    // edge: the search remembers the row and not the offset within it.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* item = rowItem(list, back);
        return item && std::abs(item->y() - list->property("contentY").toDouble()) < 1;
    })) << "the row it began at, with its top at the list's top";
    w.screenshot(QStringLiteral("reading-search-cancelled"));
}

TEST_F(ReadingWindow, AJumpToEitherEndOfTheRoomLeavesNoEmptyBand)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    scrollBy(reading, list, list->property("originY").toDouble() + 200);
    // From the search, which closes as the jump lands and leaves the list taller.
    const auto search = [&] {
        // The term is in all forty messages, so the target of the jump stays loaded and listed.
        // The hint that is awaited adds to what stands above the list, which grows again when the
        // jump closes the search.
        timeline->openSearch();
        timeline->setSearch(QStringLiteral("第"));
        return waitUntil([&] { return Window::shown(w.find(QStringLiteral("searchHint"))); });
    };

    // The last bubble is not the last row, as a run may have a row below it. The key is kept
    // instead of the index, since the search changes the rows.
    const QString last = timeline->rows()->rows().at(reading->lastBubble()).key;
    ASSERT_TRUE(search());
    reading->jump(last);
    // The loaded message lands at once, and no frame shows the list past its end.
    EXPECT_LE(list->property("contentY").toDouble(), endOf(list) + 0.5) << "as it lands";
    ASSERT_TRUE(waitUntil([&] { return timeline->anchor() == last && rowItem(list, timeline->rows()->indexOf(last)); }));
    QTest::qWait(100);
    // The last message cannot be centred without empty space below it, so the jump stops at the
    // end of the list.
    EXPECT_NEAR(list->property("contentY").toDouble(), endOf(list), 0.5) << "at the end, not past it";
    w.screenshot(QStringLiteral("reading-jump-last"));

    const QString first = timeline->rows()->rows().constFirst().key;
    ASSERT_TRUE(search());
    reading->jump(first);
    // Read directly after the jump, with no turn of the event loop in between, so even a first
    // position before the start would be noticed.
    EXPECT_GE(list->property("contentY").toDouble(), list->property("originY").toDouble() - 0.5) << "as it lands";
    ASSERT_TRUE(waitUntil([&] { return timeline->anchor() == first && rowItem(list, 0); }));
    QTest::qWait(100);
    EXPECT_NEAR(list->property("contentY").toDouble(), list->property("originY").toDouble(), 0.5) << "at the start, not before it";
}

TEST_F(ReadingWindow, ArrivalsAndAGrowingLastBubbleLeaveTheListWhereItIsWhileTheSearchBarOrAPreviewIsOpen)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* button = w.find(QStringLiteral("latestButton"));
    ASSERT_TRUE(list && button);
    ASSERT_TRUE(reading->atEnd()) << "the room opens at its end";
    int n = 0;
    // Each arrival has a new ID and sixteen lines of text. A list that followed it would move by
    // far more than rounding could explain.
    const auto arrive = [&] {
        const QString id = QStringLiteral("$arrived%1").arg(++n);
        w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
            Nembra::ingestMac(matrix.rooms[productGroup],
                              {said(id, double(QDateTime::currentMSecsSinceEpoch()),
                                    QStringLiteral("刚到的消息，很长\n").repeated(16))});
        });
        w.workspace().rebuild(productGroup);
        EXPECT_TRUE(waitUntil([&] { return rowItem(list, timeline->rows()->indexOf(id)); }));
        QTest::qWait(100);
    };

    // Each right after the list was taken to its end: a search closed where it began.
    const auto toEnd = [&] {
        // Opening and closing the search puts the list back where it was, here at the end, by the
        // program and not by a drag. The arrivals below must not be followed on the strength of
        // that.
        timeline->openSearch();
        QTest::qWait(50);
        timeline->closeSearch();
        QCoreApplication::processEvents();
    };
    toEnd();
    timeline->openSearch();
    QCoreApplication::processEvents();
    // Noted after the search bar has opened, because the bar changes the height of the list and
    // may move it.
    double y = list->property("contentY").toDouble();
    arrive();
    EXPECT_EQ(list->property("contentY").toDouble(), y) << "the search bar open";
    timeline->closeSearch();
    // The message arrived while the bar was open and is now the end, so closing leads to the new
    // end and not to the old position.
    ASSERT_TRUE(waitUntil([&] { return reading->atEnd(); })) << "the search began at the end";

    toEnd();
    w.workspace().setPreview(Nembra::WorkFile{.source = Nembra::WorkFile::Media{QStringLiteral("mxc://nembra.local/x")},
                                              .path = QStringLiteral("a.png")});
    QCoreApplication::processEvents();
    y = list->property("contentY").toDouble();
    arrive();
    EXPECT_EQ(list->property("contentY").toDouble(), y) << "a preview open";
    w.screenshot(QStringLiteral("reading-arrival-preview"));
    w.workspace().setPreview(std::nullopt);
    // Closing a preview does not scroll, unlike closing the search: the reader stays where they
    // were, and the button tells of the arrival.
    ASSERT_TRUE(waitUntil([&] { return Window::shown(button); }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("新消息"));

    // The last bubble grows, edited, while a preview is open.
    const QString last = QStringLiteral("$arrived%1").arg(n);
    // Two messages have arrived by now, so the one to be edited is $arrived2, and the list is
    // brought to its end to have it in view.
    scrollBy(reading, list, endOf(list));
    ASSERT_TRUE(waitUntil([&] { return reading->atEnd(); }));
    toEnd();
    w.workspace().setPreview(Nembra::WorkFile{.source = Nembra::WorkFile::Media{QStringLiteral("mxc://nembra.local/x")},
                                              .path = QStringLiteral("a.png")});
    QCoreApplication::processEvents();
    y = list->property("contentY").toDouble();
    const double before = endOf(list);
    const QString longer = QStringLiteral("改得更长\n").repeated(30);
    // Only the content of this event is used, so its time of 0 does not matter; the event ingested
    // below gets the current time.
    NBCore::JSONObject content = relating(QStringLiteral("$longer"), 0, QStringLiteral("* ") + longer,
                                          NBCore::JSONObject{{"rel_type", "m.replace"}, {"event_id", last}})
                                     .content();
    // relating() supplies the fallback body and the relation. The text that replaces the old one
    // has to be in m.new_content, and its thirty lines against sixteen make the bubble taller.
    content.insert(QStringLiteral("m.new_content"), NBCore::JSONObject{{"msgtype", "m.text"}, {"body", longer}});
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        Nembra::ingestMac(matrix.rooms[productGroup],
                          {NBCore::MatrixEvent({.event_id = QStringLiteral("$longer"),
                                                .sender = QStringLiteral("@bob:nembra.local"),
                                                .type = QStringLiteral("m.room.message"),
                                                .origin_server_ts = double(QDateTime::currentMSecsSinceEpoch()),
                                                .state_key = std::nullopt,
                                                .redacts = std::nullopt,
                                                .content = content})});
    });
    w.workspace().rebuild(productGroup);
    // The growth is confirmed first; an unchanged contentY would prove nothing if the edit had not
    // been applied.
    ASSERT_TRUE(waitUntil([&] { return endOf(list) > before + 100; })) << "the bubble grew";
    QTest::qWait(100);
    EXPECT_EQ(list->property("contentY").toDouble(), y) << "a preview open as the last bubble grew";
    w.workspace().setPreview(std::nullopt);
}

TEST_F(ReadingWindow, AReaderAtTheLastBubbleWithARunsRowBelowIsAtTheEnd)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    Nembra::RoomReading* reading = timeline->reading();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* button = w.find(QStringLiteral("latestButton"));
    ASSERT_TRUE(list && button);
    const int last = reading->lastBubble();
    // The case needs a row below the last bubble; without one, the last bubble's bottom and the
    // end of the list would be the same place.
    ASSERT_LT(last, timeline->rows()->rowCount() - 1) << "the demo's run shows below its last message";
    QQuickItem* item = rowItem(list, last);
    ASSERT_TRUE(item);
    // The viewport's bottom at the last bubble's bottom; the run's row below it out of view.
    const double atBubble = item->y() + item->height() - list->height();
    // The rest of the way to the true end exceeds the slack within which a position counts as the
    // end. So when atEnd() holds below, it is because of the bubble and not because of that slack.
    ASSERT_GT(endOf(list) - atBubble, Nembra::TailFollower::endSlack);
    scrollBy(reading, list, atBubble);
    QTest::qWait(100);
    EXPECT_TRUE(reading->atEnd());
    EXPECT_FALSE(Window::shown(button));
    w.screenshot(QStringLiteral("reading-at-last-bubble"));

    // Forty pixels higher, part of the last bubble is out of view, and the reader is no longer at
    // the end.
    scrollBy(reading, list, atBubble - 40);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(button); })) << "above the last bubble's bottom";
    EXPECT_FALSE(reading->atEnd());
}

// The timeline by keys: Shift+Tab from the editor reaches a message; PageUp shows the page before, keeping
// a line of the last, PageDown goes back, Ctrl+Home shows the first loaded message and Ctrl+End the newest,
// with the keys on a message in view all along.
TEST_F(ReadingWindow, ThePagesAndEndsOfTheTimelineByKeys)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = open(w);
    ASSERT_TRUE(timeline);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QQuickItem* latest = w.find(QStringLiteral("latestButton"));
    QQuickItem* editor = w.find(QStringLiteral("composerEditor"));
    ASSERT_TRUE(list && latest && editor);
    editor->forceActiveFocus();
    // The focused item has to be a bubble and also visible, since a delegate can keep the focus
    // after it has been scrolled out of view.
    const auto onMessage = [&] {
        QQuickItem* focused = w.window()->activeFocusItem();
        return focused && focused->objectName().startsWith(u"bubble:") && Window::shown(focused);
    };
    // The number of stops between the editor and the messages is not fixed here. The loop ends at
    // the first message, and the limit of 40 keeps it from running on when none is reached.
    for (int presses = 0; presses < 40 && !onMessage(); ++presses)
        w.key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(onMessage()) << "Shift+Tab reaches a message";
    const int rows = timeline->rows()->rowCount();
    const auto atEnd = shownRows(list, rows);
    EXPECT_EQ(atEnd.second, rows - 1);
    EXPECT_FALSE(Window::shown(latest));

    w.key(Qt::Key_PageUp);
    ASSERT_TRUE(waitUntil([&] { return shownRows(list, rows).second < atEnd.second; })) << "PageUp moves the list";
    const auto before = shownRows(list, rows);
    EXPECT_LT(before.first, atEnd.first);
    // The last row of the new page must not lie above the first row of the old one. If rows 30 to
    // 40 showed before, the page above has to reach at least row 30.
    EXPECT_GE(before.second, atEnd.first) << "a line of the last page stays in view";
    EXPECT_TRUE(waitUntil([&] { return Window::shown(latest); }));
    EXPECT_TRUE(onMessage());
    w.screenshot(QStringLiteral("reading-keys-page-up"));

    w.key(Qt::Key_PageDown);
    ASSERT_TRUE(waitUntil([&] { return shownRows(list, rows).first > before.first; })) << "PageDown moves it back";
    EXPECT_TRUE(onMessage());

    const QString first = timeline->rows()->rows().first().key;
    w.key(Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        const int at = timeline->rows()->indexOf(first);
        const auto shown = shownRows(list, timeline->rows()->rowCount());
        // Without the first condition, a missing row at -1 would lie within {-1, -1}, the range
        // that stands for no rows in view, and the check would pass. The index is looked up on
        // each poll, as older messages may load at the top and push the row down.
        return shown.first >= 0 && shown.first <= at && at <= shown.second;
    })) << "Ctrl+Home shows the first message";
    EXPECT_TRUE(onMessage());
    w.screenshot(QStringLiteral("reading-keys-first"));

    w.key(Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        // Counted anew, because the number of rows may have changed since the test began.
        const int count = timeline->rows()->rowCount();
        return shownRows(list, count).second == count - 1 && !Window::shown(latest);
    })) << "Ctrl+End shows the newest message";
    EXPECT_TRUE(onMessage());
    w.screenshot(QStringLiteral("reading-keys-latest"));
}
