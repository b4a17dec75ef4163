// Bubbles in the real window over the demo deployment: a task's output as its file row with the task link,
// the send date over the text, the own read status in the time row, the search results under the thread
// banner with bubbles that hold their text, and the room list's one-line preview.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Timeline/RoomReading.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/ItemTree.h"
#include "tests/Support/TestSupport.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;
using Nembra::TimelineRows;

namespace {

// These ids have to match the demo deployment's own: the tests open its rooms by them and send
// events in the name of its user.
const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString growthLeadRoom = QStringLiteral("!growth-lead:nembra.local");
const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");
const QString coder = QStringLiteral("@coder:nembra.local");

// Every test gets a fresh server and demo deployment and makes its window locally, so the window
// closes while the server still answers.
class BubbleWindow : public ::testing::Test {
protected:
    // The tests expect dates such as 2024/3/1 10:55 in the Chinese format, so the locale is fixed
    // before any window is made.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    // The default locale is shared by the whole program; the C locale is put back for the tests
    // that follow.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
};

// Builds a message event stamped with the current time, so it comes after the demo's earlier
// messages. The content is parsed from JSON, which leaves each test free to add its own fields.
NBCore::MatrixEvent event(const QString& id, const QString& sender, const char* content)
{
    return NBCore::MatrixEvent({.event_id = id,
                                .sender = sender,
                                .type = QStringLiteral("m.room.message"),
                                .origin_server_ts = double(QDateTime::currentMSecsSinceEpoch()),
                                .state_key = std::nullopt,
                                .redacts = std::nullopt,
                                .content = NBTest::jsonObject(content)});
}

// Opens the room with its rows flushed and drawn.
RoomTimeline* open(Window& w, const QString& room)
{
    // Waits until the room's list item exists. On a timeout the result is null, which the callers
    // assert on.
    RoomTimeline* timeline = w.openRoom(room, [&](RoomTimeline&) { return w.find(QStringLiteral("timelineList")) != nullptr; });
    if (timeline)
        timeline->flush();
    w.nextFrame();
    return timeline;
}

// Returns the key of the first row whose text begins this way, or an empty string. A key stays
// valid when rows are inserted or filtered, which a row number does not.
QString keyOf(const TimelineRows& rows, const QString& start)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), TimelineRows::TextRole).toString().startsWith(start))
            return rows.data(rows.index(i), TimelineRows::KeyRole).toString();
    return {};
}

// The bubble of that message drawn in the list's viewport, after bringing it there; a pooled delegate of
// the same name may wait outside.
QQuickItem* bubbleOf(Window& w, RoomTimeline& timeline, const QString& key)
{
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    const int row = timeline.rows()->indexOf(key);
    // A null result covers a missing list, an unknown key and a bubble that does not appear in
    // time, so callers need a single assertion.
    if (!list || row < 0)
        return nullptr;
    // Moved as by the user, so that the list stops holding its end.
    timeline.reading()->setMoving(true);
    // Mode 0 is ListView.Beginning: the row is placed at the top of the viewport as far as the
    // content allows.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
    timeline.reading()->setMoving(false);
    QQuickItem* bubble = nullptr;
    waitUntil([&] {
        // The name alone is not enough. The item must also be shown and overlap the list's visible
        // area, which rules out a reused item parked elsewhere.
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(list))
            if (item->objectName() == QStringLiteral("bubble:") + key && Window::shown(item) &&
                w.bounds(item).intersects(w.bounds(list)))
                bubble = item;
        return bubble != nullptr;
    });
    w.nextFrame();
    return bubble;
}

// The texts of the items below `from`, as the user reads them.
QStringList texts(QQuickItem* from)
{
    QStringList found;
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(from))
        if (Window::shown(item) && item->metaObject()->indexOfProperty("text") >= 0 && item->property("text").canConvert<QString>())
            if (const QString text = item->property("text").toString(); !text.isEmpty())
                found.append(text);
    return found;
}

} // namespace

TEST_F(BubbleWindow, ATaskOutputShowsItsFileRowAndTaskLinkAndOpensAsTheOutput)
{
    Window w;
    w.resize(1200, 820);
    w.signIn(server);
    // A published output and a sensitive team output of the task of this room, as the service sends them.
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        Nembra::ingestMac(matrix.rooms[taskRoom],
                          {event(QStringLiteral("$audit"), coder, R"({"msgtype": "m.file", "body": "onboarding-audit.md",
                                 "url": "mxc://nembra.local/audit", "info": {"size": 2048},
                                 "dir.iruzud.task_artifact": {"taskId": "onboarding", "name": "docs/onboarding-audit.md",
                                     "kind": "output", "size": 2048,
                                     "artifactId": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                     "version": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}})"),
                           event(QStringLiteral("$keys"), coder, R"({"msgtype": "m.text", "body": "密钥已交付团队。",
                                 "dir.iruzud.task_artifact": {"taskId": "onboarding", "name": "keys.env",
                                     "sensitive": true, "team": "product",
                                     "artifactId": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
                                     "version": "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"}})")});
    });
    w.workspace().rebuild(taskRoom);
    RoomTimeline* timeline = open(w, taskRoom);
    ASSERT_TRUE(timeline);
    // $keys is the second of the two events; once it has a row, $audit is there too.
    ASSERT_TRUE(waitUntil([&] { return timeline->rows()->indexOf(QStringLiteral("$keys")) >= 0; }));

    QQuickItem* audit = bubbleOf(w, *timeline, QStringLiteral("$audit"));
    ASSERT_TRUE(audit);
    QQuickItem* file = NBTest::findShownItem(audit, QStringLiteral("fileRow"));
    QQuickItem* link = NBTest::findShownItem(audit, QStringLiteral("taskLink"));
    ASSERT_TRUE(file && link);
    const QStringList shownFile = texts(file);
    EXPECT_TRUE(shownFile.contains(QStringLiteral("onboarding-audit.md"))) << shownFile.join(u'|').toStdString();
    // Exactly two texts: a separate line for the task inside the file row would be a third. The
    // origin is therefore checked through the accessible name.
    EXPECT_EQ(shownFile.size(), 2) << "the name and the detail: " << shownFile.join(u'|').toStdString();
    // The origin joins the task's title and a short version: "v" and the first four characters of
    // the version, here bbbb.
    EXPECT_TRUE(Window::accessibleName(file).contains(QStringLiteral("新用户引导 · vbbbb")))
        << "the origin is the task and version: " << Window::accessibleName(file).toStdString();
    EXPECT_TRUE(texts(link).contains(QStringLiteral("新用户引导")));
    // The message body repeats the file's name, so no text is drawn for it. The sensitive event
    // below has a real sentence as its body and keeps its text.
    EXPECT_FALSE(NBTest::findShownItem(audit, QStringLiteral("messageText"))) << "the body is the file's name";
    w.screenshot(QStringLiteral("bubble-task-output"));

    // The file opens as the task's output, the link as the task.
    w.click(file);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().preview().has_value(); }));
    EXPECT_TRUE(w.workspace().preview()->task().has_value());
    // The path is the artifact's own name with its folder, not the shorter body of the message.
    EXPECT_EQ(w.workspace().preview()->path, QStringLiteral("docs/onboarding-audit.md"));
    // The preview is closed before the link is clicked, so that what follows can only come from
    // the link.
    w.workspace().setPreview(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !w.workspace().preview().has_value(); }));
    w.click(link);
    // The key of the open task may have team and project in front of the id, so only its end is
    // compared.
    ASSERT_TRUE(waitUntil([&] { return w.workspace().work().task.value_or(QString()).endsWith(QStringLiteral("onboarding")); }))
        << w.workspace().work().task.value_or(QString()).toStdString();

    // The sensitive output has no media of its own and still shows its file, with the shield, above its text.
    open(w, taskRoom);
    // The link led away from the room, so it is opened again; the timeline and the bubbles are
    // fetched anew, as the earlier pointers may no longer be valid.
    timeline = qobject_cast<RoomTimeline*>(w.app().root()->timeline());
    ASSERT_TRUE(timeline);
    QQuickItem* keys = bubbleOf(w, *timeline, QStringLiteral("$keys"));
    ASSERT_TRUE(keys);
    QQuickItem* keyFile = NBTest::findShownItem(keys, QStringLiteral("fileRow"));
    ASSERT_TRUE(keyFile);
    EXPECT_TRUE(texts(keyFile).contains(QStringLiteral("keys.env")));
    // The shield symbol follows from the event's "sensitive" field; the file row needs no media
    // address to appear.
    EXPECT_EQ(keyFile->property("symbol").toString(), QStringLiteral("exclamationmark.shield"));
    EXPECT_TRUE(NBTest::findShownItem(keys, QStringLiteral("taskLink")));
    EXPECT_TRUE(NBTest::findShownItem(keys, QStringLiteral("messageText")));
    w.screenshot(QStringLiteral("bubble-sensitive-output"));
}

// The time of a sender line shows the send date once hovered a moment, and hides again; the tooltip is made
// only when the time is first hovered.
TEST_F(BubbleWindow, TheSenderLinesTimeShowsTheSendDateOnHover)
{
    Window w;
    w.resize(1200, 820);
    w.signIn(server);
    RoomTimeline* timeline = open(w, productGroup);
    ASSERT_TRUE(timeline);
    const TimelineRows& rows = *timeline->rows();
    QString key;
    // Searched from the newest row upwards for one that has a sender line and a date to show,
    // since not every row has both.
    for (int i = rows.rowCount() - 1; i >= 0 && key.isEmpty(); --i)
        if (rows.data(rows.index(i), TimelineRows::SenderLineRole).toBool() &&
            !rows.data(rows.index(i), TimelineRows::TimeTooltipRole).toString().isEmpty())
            key = rows.data(rows.index(i), TimelineRows::KeyRole).toString();
    ASSERT_FALSE(key.isEmpty());
    QQuickItem* bubble = bubbleOf(w, *timeline, key);
    ASSERT_TRUE(bubble);
    QQuickItem* line = NBTest::findShownItem(bubble, QStringLiteral("senderLine"));
    ASSERT_TRUE(line && line->childItems().size() >= 2);
    // The time has no name to look it up by here, so it is taken as the second child of the sender
    // line; changing the order of its children breaks this.
    QQuickItem* time = line->childItems()[1];
    // Collects tooltips by class and by the row's expected text. The bubble's own "textTip" can
    // carry the same date and is left out by name, so an empty list really means that this tooltip
    // does not exist yet.
    const auto tips = [&] {
        QList<QObject*> found;
        for (QObject* object : bubble->findChildren<QObject*>())
            if (object->inherits("QQuickToolTip") && object->objectName() != u"textTip" && object->property("text").toString() ==
                                                         rows.data(rows.index(rows.indexOf(key)), TimelineRows::TimeTooltipRole).toString())
                found.append(object);
        return found;
    };
    EXPECT_TRUE(tips().isEmpty()) << "made before the time was hovered";
    // The pointer first goes to a corner, so that the next move enters the time and starts the
    // hover.
    QTest::mouseMove(w.window(), QPoint(1, 1));
    QTest::mouseMove(w.window(), w.bounds(time).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return tips().size() == 1 && tips().first()->property("visible").toBool(); }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{1,2}/\\d{1,2} \\d{2}:\\d{2}$"))
                    .match(tips().first()->property("text").toString()).hasMatch());
    // A tooltip is a popup and not an item, so its place is measured by its content item.
    const QRectF tipAt = w.bounds(tips().first()->property("contentItem").value<QQuickItem*>());
    EXPECT_LT(tipAt.bottom(), w.bounds(time).top() + 1) << "above the time";
    EXPECT_TRUE(tipAt.left() < w.bounds(time).right() && tipAt.right() > w.bounds(time).left()) << "over the time";
    w.screenshot(QStringLiteral("bubble-time-tooltip"));
    QTest::mouseMove(w.window(), QPoint(1, 1));
    // Only the visibility ends: the tooltip made on the first hover stays in the bubble, and the
    // list keeps its entry.
    ASSERT_TRUE(waitUntil([&] { return !tips().first()->property("visible").toBool(); }));
}

TEST_F(BubbleWindow, TheTextShowsItsSendDateOnHoverAndTheOwnReadStatusSitsInTheTimeRow)
{
    Window w;
    w.resize(1200, 820);
    w.signIn(server);
    RoomTimeline* timeline = open(w, productGroup);
    ASSERT_TRUE(timeline);
    const TimelineRows& rows = *timeline->rows();
    const QString ownKey = keyOf(rows, QStringLiteral("@产品负责人 这周的新用户引导能上线吗？"));
    ASSERT_FALSE(ownKey.isEmpty());
    QQuickItem* own = bubbleOf(w, *timeline, ownKey);
    ASSERT_TRUE(own);

    QQuickItem* time = NBTest::findShownItem(own, QStringLiteral("readTime"));
    QQuickItem* status = NBTest::findShownItem(own, QStringLiteral("readStatus"));
    ASSERT_TRUE(time && status);
    const QRectF timeAt = w.bounds(time);
    const QRectF statusAt = w.bounds(status);
    // Equal vertical centres, to within 1, show one line even if the text and the status icon
    // differ in height.
    EXPECT_NEAR(timeAt.center().y(), statusAt.center().y(), 1) << "one line";
    EXPECT_GT(statusAt.left(), timeAt.right()) << "after the time";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{2}:\\d{2}$")).match(time->property("text").toString()).hasMatch())
        << time->property("text").toString().toStdString();

    // Hovering the text shows the send date: numeric date and hour and minute.
    QQuickItem* text = NBTest::findShownItem(own, QStringLiteral("messageText"));
    // This tooltip is looked up among the QObject children, since popups are not part of the item
    // tree. Unlike the one of a sender line it exists before the first hover, only hidden.
    auto* tip = own->findChild<QObject*>(QStringLiteral("textTip"));
    ASSERT_TRUE(text && tip);
    EXPECT_FALSE(tip->property("visible").toBool());
    QTest::mouseMove(w.window(), w.bounds(NBTest::findShownItem(own, QStringLiteral("bubbleText"))).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }));
    const QString date = tip->property("text").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{1,2}/\\d{1,2} \\d{2}:\\d{2}$")).match(date).hasMatch())
        << date.toStdString();
    // The date and the time row describe the same moment: with "10:55" in the row, a date such as
    // "2024/3/1 10:55" ends in it.
    EXPECT_TRUE(date.endsWith(time->property("text").toString())) << "the minute of the time row";
    w.screenshot(QStringLiteral("bubble-send-date"));
}

TEST_F(BubbleWindow, SearchResultsSitBelowTheThreadBannerAndTheirBubblesHoldTheirText)
{
    // The route is set before sign-in. Its single hit, $far, is not a message of the loaded
    // timeline, so it has to appear among the hits above the list.
    server.route("POST", "/_matrix/client/v3/search", [](const NBFixture::RecordedRequest&) {
        return NBFixture::Reply::json(200, R"({"search_categories":{"room_events":{"results":[
            {"result":{"type":"m.room.message","event_id":"$far","sender":"@growth-lead:nembra.local",
             "room_id":"!growth-lead:nembra.local","origin_server_ts":1766700000000,
             "content":{"msgtype":"m.text","body":"上个月也跑过一周的实验"}}}]}}})");
    });
    Window w;
    w.resize(1200, 820);
    w.signIn(server);
    RoomTimeline* timeline = open(w, growthLeadRoom);
    ASSERT_TRUE(timeline);
    const QString root = keyOf(*timeline->rows(), QStringLiteral("首页注册按钮的 A/B 实验方案"));
    ASSERT_FALSE(root.isEmpty());
    // The root's key is also its event id, which is what opens the thread.
    w.workspace().switchThread(growthLeadRoom, root);
    QQuickItem* banner = w.find(QStringLiteral("threadBanner"));
    ASSERT_TRUE(banner && waitUntil([&] { return Window::shown(banner); }));

    timeline->openSearch();
    QQuickItem* field = w.find(QStringLiteral("searchField"));
    // The keys below are sent to the window and reach the field only once it has active focus.
    ASSERT_TRUE(field && waitUntil([&] { return field->hasActiveFocus(); }));
    for (const QChar character : QStringLiteral("一周")) {
        // QTest's key functions take Latin characters, so the Chinese text is sent as key events
        // that carry the character as their text and no known key code.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(w.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(w.window(), &release);
    }
    QQuickItem* hits = w.find(QStringLiteral("searchHits"));
    ASSERT_TRUE(hits && waitUntil([&] { return Window::shown(hits); }));
    timeline->flush();
    w.nextFrame();

    // Field, hint, thread banner, divider, then the hits above the list.
    QQuickItem* divider = w.find(QStringLiteral("listDivider"));
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(divider && list && Window::shown(divider));
    // The bottom of each part may touch but not pass the top of the next one; together these lines
    // fix the whole order from the field down to the list.
    EXPECT_LE(w.bounds(w.find(QStringLiteral("searchField"))).bottom(), w.bounds(banner).top());
    EXPECT_LE(w.bounds(banner).bottom(), w.bounds(divider).top());
    EXPECT_LE(w.bounds(divider).bottom(), w.bounds(hits).top());
    EXPECT_LE(w.bounds(hits).bottom(), w.bounds(list).top());
    EXPECT_GE(w.bounds(hits).height(), 28);
    EXPECT_LE(w.bounds(hits).height(), 110);

    // Each matching bubble holds its text: no line runs out of it, and a text that fits on one line keeps to one.
    const TimelineRows& rows = *timeline->rows();
    // At least two matches are needed, so that the loop below moves the list and compares more
    // than one bubble.
    ASSERT_GE(rows.rowCount(), 2);
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QString key = rows.data(rows.index(i), TimelineRows::KeyRole).toString();
        SCOPED_TRACE(rows.data(rows.index(i), TimelineRows::TextRole).toString().toStdString());
        QQuickItem* bubble = bubbleOf(w, *timeline, key);
        ASSERT_TRUE(bubble);
        QQuickItem* box = NBTest::findShownItem(bubble, QStringLiteral("bubbleText"));
        QQuickItem* text = NBTest::findShownItem(bubble, QStringLiteral("messageText"));
        ASSERT_TRUE(box && text);
        const QRectF boxAt = w.bounds(box);
        const QRectF textAt = w.bounds(text);
        // The drawn extent is the text's top left corner plus its content size. Half a pixel is
        // allowed for rounding.
        EXPECT_GE(boxAt.bottom() + 0.5, textAt.top() + text->property("contentHeight").toDouble());
        EXPECT_GE(boxAt.right() + 0.5, textAt.left() + text->property("contentWidth").toDouble());
        EXPECT_EQ(text->property("lineCount").toInt(), 1) << "short texts of a wide window";
    }
    w.screenshot(QStringLiteral("bubble-search-results"));
}

TEST_F(BubbleWindow, TheRoomListPreviewsAMessageWithLineBreaksOnOneLine)
{
    Window w;
    w.resize(1400, 820);
    w.signIn(server);
    QQuickItem* preview = nullptr;
    // All items of the window are searched, as each row of the room list has a preview by the same
    // name; the beginning of the text picks the right one.
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(w.window()->contentItem()))
            if (item->objectName() == u"roomPreview" && Window::shown(item) &&
                item->property("text").toString().startsWith(QStringLiteral("为“代码助手”")))
                preview = item;
        return preview != nullptr;
    }));
    w.nextFrame();
    const QString text = preview->property("text").toString();
    EXPECT_FALSE(text.contains(u'\n'));
    // The line break has become a single space, and the "[" that opens the message's next line
    // follows it.
    EXPECT_TRUE(text.startsWith(QStringLiteral("为“代码助手”配置模型连接需要 OpenAI API Key，请在下方卡片中填写。 [")))
        << text.toStdString();
    EXPECT_EQ(preview->property("lineCount").toInt(), 1);
    // Elided only where the row ends.
    EXPECT_GE(preview->property("contentWidth").toDouble(), preview->width() - 16);
    w.screenshot(QStringLiteral("bubble-room-list-preview"));
}

// Each term of a search reuses the rows of the one before for other bubbles: each still fits its text.
TEST_F(BubbleWindow, BubblesFitTheirTextAsTheSearchTermChanges)
{
    Window w;
    w.resize(1000, 700);
    w.signIn(server);
    RoomTimeline* timeline = open(w, productGroup);
    ASSERT_TRUE(timeline);
    timeline->openSearch();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    int checked = 0;
    // The terms go from many matches to few and back, and an empty term brings all rows back.
    // Items are thus handed over between long and short texts, where a size left over from the
    // earlier text would show.
    for (const char* term : {"的", "引", "引导", "", "依赖", "的", "一", "", "配置", "上", "", "e"}) {
        SCOPED_TRACE(term);
        timeline->setSearch(QString::fromUtf8(term));
        timeline->flush();
        // Two frames, since a new width may change the wrapping and with it the height only in the
        // following layout pass.
        w.nextFrame();
        w.nextFrame();
        for (QQuickItem* box : NBTest::itemsOf<QQuickItem>(list)) {
            // Also the rows of the cache beyond the viewport, which come into view as they are.
            QQuickItem* text = box->objectName() == u"bubbleText" && Window::shown(box)
                                   ? NBTest::findShownItem(box, QStringLiteral("messageText"))
                                   : nullptr;
            // Boxes without a message text, and texts not laid out yet, have no size to compare.
            if (!text || text->width() <= 0)
                continue;
            ++checked;
            const QString shown = text->property("text").toString().left(40);
            EXPECT_GE(box->height() + 0.5, text->property("contentHeight").toDouble()) << shown.toStdString();
            EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << shown.toStdString();
            EXPECT_GE(w.bounds(box).right() + 0.5, w.bounds(text).left() + text->property("contentWidth").toDouble())
                << "the bubble holds its widest line: " << shown.toStdString();
            // More lines than the message's own: wrapped, which only a text wider than the bubble may be.
            const QQuickItem* bubble = box;
            // The box itself does not know its message; the ancestor's name does. "bubble:" has 7
            // characters, so mid(7) leaves the row's key.
            while (bubble && !bubble->objectName().startsWith(u"bubble:"))
                bubble = bubble->parentItem();
            ASSERT_TRUE(bubble);
            const TimelineRows& rows = *timeline->rows();
            const QModelIndex row = rows.index(rows.indexOf(bubble->objectName().mid(7)));
            // A message with one line break has two lines of its own, so a line count of 3 means
            // that it was wrapped.
            if (text->property("lineCount").toInt() > rows.data(row, TimelineRows::TextRole).toString().count(u'\n') + 1) {
                // The implicit width is what the text would take unwrapped. It must reach the
                // width it got; otherwise the text was broken although it would have fitted.
                EXPECT_GE(text->implicitWidth(), text->width() - 1) << "wrapped before its width: " << shown.toStdString();
            }
        }
        // The comparison through string_view is by content; two char pointers would be compared by
        // address.
        if (std::string_view(term) == "上")
            w.screenshot(QStringLiteral("bubble-search-terms"));
    }
    // Without this lower limit the test would also pass if the loop had skipped every box.
    EXPECT_GT(checked, 20);
}

TEST_F(BubbleWindow, ATooltipStillWaitingWhenItsPageLeavesOnSignOutNeverOpens)
{
    // Warnings are counted for the whole program, so the test compares before and after and is not
    // disturbed by those of earlier tests.
    const int warningsBefore = qmlWarnings();
    {
        // The block ends the window's life before the warnings are counted, so those raised during
        // the teardown are included.
        Window w;
        w.resize(1200, 820);
        w.signIn(server);
        // The page's site goes before the window: the web view's teardown then holds the signed-in page a
        // while after it has left the window.
        NBFixture::FixtureServer site;
        site.reply("GET", "/page", NBFixture::Reply::text(200, "<title>页面</title><p>正文</p>", "text/html; charset=utf-8"));
        RoomTimeline* timeline = open(w, productGroup);
        ASSERT_TRUE(timeline);
        timeline->openLink(site.origin() + QStringLiteral("/page"), false);
        ASSERT_TRUE(waitUntil([&] {
            const QQuickItem* page = w.find(QStringLiteral("webPage"));
            // The test goes on only after the page has loaded fully. The longer limit leaves room
            // for the web view to start.
            return page && page->property("loadProgress").toInt() == 100;
        }, std::chrono::seconds(30)));
        QQuickItem* own = bubbleOf(w, *timeline, keyOf(*timeline->rows(), QStringLiteral("@产品负责人 这周的新用户引导能上线吗？")));
        ASSERT_TRUE(own);
        QTest::mouseMove(w.window(), QPoint(1, 1));
        // Events are processed once without waiting: the hover registers, but the tooltip's delay
        // has not run out when the block ends.
        QCoreApplication::processEvents();
        QTest::mouseMove(w.window(), w.bounds(NBTest::findShownItem(own, QStringLiteral("bubbleText"))).center().toPoint());
        QCoreApplication::processEvents();
        EXPECT_FALSE(own->findChild<QObject*>(QStringLiteral("textTip"))->property("visible").toBool()) << "still waiting";
        // The window signs out as it closes, within the tooltip's pause.
    }
    // A tooltip that opened after its page had left the window would log a QML warning and raise
    // the count.
    EXPECT_EQ(qmlWarnings(), warningsBefore);
}
