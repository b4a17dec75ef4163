// The room view in the real window over the demo deployment: the header, the bubbles and their status
// lines, the run row with its stop control, the bottom bar and the encrypted-room placeholder.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QDateTime>
#include <QLocale>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace NBAppTest;
using Nembra::RoomTimeline;
using Nembra::SectionID;
using Nembra::TimelineRows;

namespace {

// Room ids as the demo deployment knows them. The tests use them to open rooms and also as keys
// into the workspace's drafts and Matrix rooms, so an id that matched no room would make
// `matrix.rooms[...]` add an empty one instead of failing.
const QString productGroup = QStringLiteral("!product-group:nembra.local");
const QString growthGroup = QStringLiteral("!growth-group:nembra.local");
const QString assistantRoom = QStringLiteral("!assistant:nembra.local");


// Asks the root model afresh and gives nullptr when it has no timeline. Use it after a step that
// may have put another timeline in place, such as a rebuild or the choice of another room, instead
// of keeping the pointer from `openRoom`.
RoomTimeline* timelineOf(Window& w)
{
    return qobject_cast<RoomTimeline*>(w.app().root()->timeline());
}

// Counts PUT requests below the rooms path, whatever the room or the kind of event. The total
// therefore means little alone: take it before an action and compare it afterwards.
qsizetype sentToRoom(const NBFixture::FixtureServer& server)
{
    qsizetype count = 0;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.method == "PUT" && request.path.startsWith("/_matrix/client/v3/rooms/"))
            ++count;
    return count;
}

// How many syncs the client asked for after it moved a read marker; none before it did.
qsizetype syncsAfterReadMarker(const NBFixture::FixtureServer& server)
{
    // -1 stands for "no read marker yet", so syncs before the first marker are skipped. A further
    // marker starts the count again: sync, marker, sync, sync gives 2, while marker, sync, marker
    // gives 0.
    qsizetype count = -1;
    for (const NBFixture::RecordedRequest& request : server.requests()) {
        if (request.method == "POST" && request.path.endsWith("/read_markers"))
            count = 0;
        else if (count >= 0 && request.path == "/_matrix/client/v3/sync")
            ++count;
    }
    // Turns the -1 into 0, so a caller can't tell "no marker" from "marker, but no sync since".
    return std::max<qsizetype>(count, 0);
}

// Compares the whole text and gives the first matching row, or -1 when there is none. Callers
// assert that the result is at least 0 before they read other roles of that row.
int rowOf(const TimelineRows& rows, const QString& text, int role = TimelineRows::TextRole)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), role).toString() == text)
            return i;
    return -1;
}

QVariant roleOf(const TimelineRows& rows, int row, int role)
{
    return rows.data(rows.index(row), role);
}

// The first item under `root` that shows a row of that title.
QQuickItem* rowTitled(QQuickItem* root, const QString& title)
{
    // Lets a caller pass a list that isn't there yet, as the popover test does while it waits.
    if (!root)
        return nullptr;
    // An item without a `row` property yields a null pointer here and is passed over, but its
    // children are still searched. A parent is tested before its children, so the outermost item
    // carrying the row is returned.
    if (const auto* row = root->property("row").value<QObject*>(); row && row->property("title").toString() == title)
        return root;
    // Follows the visual tree, not QObject ownership, because the delegates of a list view hang
    // below its content item as visual children.
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = rowTitled(child, title))
            return found;
    return nullptr;
}

// The new-task notice has slid in and faded in completely. Its label arrives with its titles, so its
// width grows once more after it first reaches its size: it must keep that size for a moment.
bool slidIn(const QQuickItem* notice)
{
    // While the notice slides in, its width is still below its implicit width; opacity must have
    // reached exactly 1 as well.
    const auto full = [&] {
        return Window::shown(notice) && notice->opacity() == 1 && notice->width() >= notice->implicitWidth();
    };
    if (!full())
        return false;
    // The wait runs the event loop, so a late change of the label can take effect and start the
    // width growing again. The second look then gives false, and the caller's `waitUntil` tries
    // once more.
    QTest::qWait(100);
    return full();
}

// The default locale belongs to the whole process and applies to QLocale objects constructed
// later, so it is set before a test builds its window. TearDown goes back to the C locale, not to
// whatever was set before, which keeps the Chinese locale from leaking into tests that run
// afterwards.
class TimelineWindow : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(TimelineWindow, AGroupChatShowsItsBubblesStatusLinesRunRowAndBottomBar)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    // Runs can arrive after the room has opened. Without this wait the run row, expected below as
    // the last row, might not exist yet.
    ASSERT_TRUE(waitUntil([&] { return !timeline->runs().isEmpty(); }));
    QCoreApplication::processEvents();
    TimelineRows& rows = *timeline->rows();
    // Checks the model's consistency for as long as the test lives. In Warning mode a violation is
    // logged and doesn't itself fail the test.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Warning);

    // The header: title, subtitle and tools of a team's group chat.
    QQuickItem* title = w.find(QStringLiteral("timelineTitle"));
    ASSERT_TRUE(title && Window::shown(title));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("产品研发"));
    for (const char* tool : {"searchButton", "detailsButton", "roomAvatar", "sidebarToggle"})
        EXPECT_TRUE(Window::shown(w.find(QString::fromLatin1(tool)))) << tool;
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("taskButton"))));

    // The own message on the right with its read line; the agent's group of three under one avatar.
    const int own = rowOf(rows, QStringLiteral("@产品负责人 这周的新用户引导能上线吗？"));
    ASSERT_GE(own, 0);
    EXPECT_TRUE(roleOf(rows, own, TimelineRows::OwnRole).toBool());
    EXPECT_TRUE(roleOf(rows, own, TimelineRows::ReadLineRole).toBool());
    EXPECT_FALSE(roleOf(rows, own, TimelineRows::SenderLineRole).toBool());
    const int first = rowOf(rows, QStringLiteral("我先检查迁移脚本的依赖。"));
    ASSERT_GE(first, 0);
    EXPECT_EQ(roleOf(rows, first, TimelineRows::LeadRole).toInt(), int(TimelineRows::Lead::Avatar));
    EXPECT_TRUE(roleOf(rows, first, TimelineRows::SenderLineRole).toBool());
    EXPECT_EQ(roleOf(rows, first, TimelineRows::SenderNameRole).toString(), QStringLiteral("代码助手"));
    // Checks the length alone, which fits a time such as 09:05 and rules out a longer text with a
    // date.
    EXPECT_EQ(roleOf(rows, first, TimelineRows::TimeRole).toString().size(), 5);
    // The three messages must be adjacent rows: if the first is row 4, rows 5 and 6 are checked.
    // They keep the avatar's space through a placeholder and don't repeat the sender line.
    for (int follower : {first + 1, first + 2}) {
        EXPECT_EQ(roleOf(rows, follower, TimelineRows::LeadRole).toInt(), int(TimelineRows::Lead::Placeholder));
        EXPECT_FALSE(roleOf(rows, follower, TimelineRows::SenderLineRole).toBool());
        EXPECT_EQ(roleOf(rows, follower, TimelineRows::TopPaddingRole).toInt(), 5);
    }

    const int stopped = rowOf(rows, QStringLiteral("正在起草回滚方案…"));
    ASSERT_GE(stopped, 0);
    EXPECT_EQ(roleOf(rows, stopped, TimelineRows::RunStateRole).toString(), QStringLiteral("已停止"));
    EXPECT_GE(rowOf(rows, QStringLiteral("↪ 原消息暂不可用"), TimelineRows::QuoteRole), 0);
    bool file = false;
    // A row without a file gives an empty map, whose missing name matches nothing, so the loop can
    // ask every row without checking its kind.
    for (int i = 0; i < rows.rowCount(); ++i)
        file = file || roleOf(rows, i, TimelineRows::FileRole).toMap().value(QStringLiteral("name")) ==
                           QStringLiteral("引导页改版方案.pdf");
    EXPECT_TRUE(file);

    // The group run without a message of its own: the last row, with its agent's name and stop control.
    const int run = rows.rowCount() - 1;
    EXPECT_EQ(roleOf(rows, run, TimelineRows::KindRole).toInt(), int(TimelineRows::Kind::Run));
    EXPECT_EQ(roleOf(rows, run, TimelineRows::RunNameRole).toString(), QStringLiteral("代码助手"));
    EXPECT_TRUE(roleOf(rows, run, TimelineRows::StoppableRole).toBool());

    EXPECT_EQ(timeline->bottomBar(), QStringLiteral("composer"));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("bottomBar"))));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("composerSlot"))));

    // The newest end is shown: the run row with "执行中" and "停止".
    QQuickItem* runRow = w.find(QStringLiteral("runRow"));
    ASSERT_TRUE(runRow && Window::shown(runRow));
    // Searched for below the run row, so that a control of the same name elsewhere in the window
    // can't be taken for it.
    auto* stop = runRow->findChild<QQuickItem*>(QStringLiteral("stopButton"));
    ASSERT_TRUE(stop && Window::shown(stop));
    w.screenshot(QStringLiteral("timeline-group"));

    // Pressing "停止" sends the stop control of the run to the room.
    const qsizetype before = sentToRoom(demo.server);
    w.click(stop);
    // The request reaches the fixture server through the event loop, so its arrival is waited for.
    // The count was taken before the click; messages sent earlier don't satisfy the condition.
    EXPECT_TRUE(waitUntil([&] { return sentToRoom(demo.server) > before; }));
    EXPECT_FALSE(w.workspace().error().has_value());

    // Scrolled to the top: the own bubble on the right and the agent's answer.
    auto* list = qobject_cast<QQuickItem*>(w.find(QStringLiteral("timelineList")));
    ASSERT_TRUE(list);
    // The method belongs to the QML list view and has no C++ declaration to call, hence the call
    // by name.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("timeline-group-top"));
}

TEST_F(TimelineWindow, TypingADraftCausesNoRecomputeAndNoRowSignal)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    // Opening the room moves its read marker, and the server hands the room back with the marker in a
    // later sync, which rebuilds its feed: counting starts once that has been applied, that is once the
    // client asked for the sync after it. On a loaded machine it would otherwise land among the keys.
    ASSERT_TRUE(waitUntil([&] { return syncsAfterReadMarker(demo.server) >= 2; }));
    QCoreApplication::processEvents();
    // Applies what is still pending before the baseline is read. Otherwise a recompute left over
    // from opening the room would be counted against the typing.
    timeline->flush();
    const int recomputes = timeline->recomputes();
    QSignalSpy changed(timeline->rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(timeline->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(timeline->rows(), &QAbstractItemModel::rowsRemoved);
    QString text;
    // The letters run from a to z and start again, so key 26 is an "a" once more. Events are
    // processed after each key; otherwise work queued by many keys could merge into one and the
    // test would measure less than it claims.
    for (int i = 0; i < 200; ++i) {
        text.append(QChar(u'a' + i % 26));
        w.workspace().editDrafts([&](QHash<QString, Nembra::Draft>& drafts) { drafts[productGroup].text = text; });
        QCoreApplication::processEvents();
    }
    // Brings out a recompute that was scheduled but hasn't run, so that it shows in the count
    // compared next.
    timeline->flush();
    EXPECT_EQ(timeline->recomputes(), recomputes);
    EXPECT_EQ(changed.size() + inserted.size() + removed.size(), 0);
}

TEST_F(TimelineWindow, AnEncryptedRoomShowsThePlaceholderAndNoComposer)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    // Turns encryption on while the room is open, so the view has to switch over from its normal
    // state, not just start out encrypted.
    w.workspace().editMatrix([](NBCore::MatrixState& matrix) { matrix.rooms[productGroup].encrypted = true; });
    ASSERT_TRUE(waitUntil([&] { return timeline->encrypted(); }));
    QCoreApplication::processEvents();
    QQuickItem* placeholder = w.find(QStringLiteral("encryptedPlaceholder"));
    ASSERT_TRUE(placeholder && Window::shown(placeholder));
    EXPECT_EQ(placeholder->property("title").toString(), QStringLiteral("加密房间"));
    EXPECT_EQ(placeholder->property("description").toString(), QStringLiteral("当前版本无法读取或发送加密消息。"));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("bottomBar"))));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("timelineList"))));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("searchButton"))));
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("detailsButton"))));
    // Qt treats a null and an empty QString as equal, so either one passes as "no bottom bar".
    EXPECT_EQ(timeline->bottomBar(), QString());
    w.screenshot(QStringLiteral("timeline-encrypted"));
}

TEST_F(TimelineWindow, HostileContentShowsAsPlainTextAndRequestsNothing)
{
    // Acts as the host of the image in the hostile markup. It listens on a free port picked by the
    // system, and an attempt to load the image would show up as a connection.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        ++connections;
        delete listener.nextPendingConnection();
    });
    const QString image = QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\">").arg(listener.serverPort());
    const QString html = QStringLiteral("<b>粗体</b>") + image;

    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    const QString stranger = QStringLiteral("@stranger:nembra.local");
    // Combines a right-to-left override, a line break and markup. The model is expected to hand
    // the name out unchanged, so showing it as plain text is left to the view.
    const QString name = QStringLiteral("伪装\u202E者\n第二行") + html;
    // Builds an event from Qt JSON by writing it out and parsing it with the application's own
    // parser, so values of the wrong type arrive as they would from JSON text. The dereference
    // relies on the parse giving an object, which a serialised QJsonObject does.
    const auto hostile = [&](const QString& id, double ts, const QJsonObject& content) {
        return NBCore::MatrixEvent({.event_id = id,
                                    .sender = stranger,
                                    .type = QStringLiteral("m.room.message"),
                                    .origin_server_ts = ts,
                                    .state_key = std::nullopt,
                                    .redacts = std::nullopt,
                                    .content = *NBCore::JSONValue::parse(QJsonDocument(content).toJson()).object()});
    };
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const QList<NBCore::MatrixEvent> events{
        hostile("$html", now + 1, {{"msgtype", "m.text"}, {"body", html}}),
        hostile("$long", now + 2, {{"msgtype", "m.text"}, {"body", QString(100'000, u'长')}}),
        // Keys of the wrong JSON type: a numeric body, an array reply, an object url.
        hostile("$types", now + 3,
                {{"msgtype", 7}, {"body", 12}, {"m.relates_to", QJsonArray{1, 2}}, {"url", QJsonObject{{"a", 1}}}}),
        hostile("$reply", now + 4,
                {{"msgtype", "m.text"}, {"body", "回复"}, {"m.relates_to", QJsonObject{{"m.in_reply_to", "$x"}}}}),
    };
    // Puts the content straight into the client's state, without the server. The markup is also
    // the room's name, so the header is covered along with the bubbles.
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
        NBCore::ChatRoom& room = matrix.rooms[productGroup];
        room.members.insert(stranger, name);
        room.name = html;
        room.ingest(events);
    });
    w.workspace().rebuild(productGroup);
    ASSERT_TRUE(waitUntil([&] { return timelineOf(w) && timelineOf(w)->rows()->indexOf(QStringLiteral("$long")) >= 0; }));
    // The rebuild may have left another timeline in place, so the earlier pointer isn't used
    // again.
    timeline = timelineOf(w);
    const TimelineRows& rows = *timeline->rows();
    const int shown = rows.indexOf(QStringLiteral("$html"));
    ASSERT_GE(shown, 0);
    EXPECT_EQ(roleOf(rows, shown, TimelineRows::TextRole).toString(), html);
    EXPECT_EQ(roleOf(rows, shown, TimelineRows::SenderNameRole).toString(), name);
    // The full length must survive: the model may not shorten a long message.
    EXPECT_EQ(roleOf(rows, rows.indexOf(QStringLiteral("$long")), TimelineRows::TextRole).toString().size(), 100'000);
    QCoreApplication::processEvents();
    auto* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    // A list view creates items just for rows in or near the visible part. The new messages are at
    // the end, so the scan below would miss their bubbles without this.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    // Every text item of the view reads its text as plain text.
    for (QQuickItem* item : w.window()->contentItem()->findChildren<QQuickItem*>()) {
        // Items without a `textFormat` property give an invalid QVariant and are skipped. For the
        // others that show the markup, 0 is Qt's value for plain text; rich text is 1 and
        // automatic detection 2.
        const QVariant format = item->property("textFormat");
        if (format.isValid() && item->property("text").toString().contains(u"<img")) {
            EXPECT_EQ(format.toInt(), 0) << item->objectName().toStdString();
        }
    }
    // The listener reports connections through this thread's event loop, so the loop has to run
    // for a while before zero connections proves something.
    QTest::qWait(300);
    EXPECT_EQ(connections, 0);
    w.screenshot(QStringLiteral("timeline-hostile"));
}

TEST_F(TimelineWindow, TheCompactHeadersRoomListOffersRoomsOfTheSameKindAndClosesOnAChoice)
{
    Demo demo;
    Window w;
    // Made narrow before the room opens; the `compact()` assertion below confirms that this width
    // is small enough for the compact header.
    w.resize(880, 780);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup);
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(timeline->compact());
    QQuickItem* button = w.find(QStringLiteral("roomsButton"));
    ASSERT_TRUE(button && Window::shown(button));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("sidebarToggle"))));
    // Looks the list up on each call and gives nullptr both when it is missing and when it is
    // hidden. Choosing another room replaces the view, so a stored pointer couldn't be used to see
    // whether the popover has closed.
    const auto popover = [&]() -> QQuickItem* {
        QQuickItem* list = w.find(QStringLiteral("roomsPopoverList"));
        return list && Window::shown(list) ? list : nullptr;
    };

    w.click(button);
    ASSERT_TRUE(waitUntil([&] { return popover(); }));
    QQuickItem* list = popover();
    EXPECT_NEAR(list->width(), 285, 0.5);
    EXPECT_NEAR(list->height(), 395, 0.5);
    // The group chats are offered, the assistant chats are not.
    ASSERT_TRUE(waitUntil([&] { return rowTitled(list, QStringLiteral("市场增长")) != nullptr; }));
    EXPECT_TRUE(rowTitled(list, QStringLiteral("产品研发")));
    // Comes after the wait for a group chat's row on purpose: a list that hadn't been filled yet
    // would pass this check for absence.
    for (const Nembra::Conversation& entry : w.workspace().conversations()) {
        if (entry.assistant) {
            EXPECT_FALSE(rowTitled(list, entry.title)) << entry.title.toStdString();
        }
    }
    w.screenshot(QStringLiteral("timeline-room-popover"));

    // Choosing a room shows it, and the popover is gone with the old room's view.
    w.click(rowTitled(list, QStringLiteral("市场增长")));
    // The title is found anew on each try, because the item from the old room's view goes away
    // with it.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* title = w.find(QStringLiteral("timelineTitle"));
        return title && title->property("text").toString() == QStringLiteral("市场增长");
    }));
    EXPECT_EQ(w.workspace().selected(), std::optional(growthGroup));
    EXPECT_FALSE(popover());
    ASSERT_TRUE(timelineOf(w));

    // Choosing the room already shown closes the popover too.
    w.click(w.find(QStringLiteral("roomsButton")));
    ASSERT_TRUE(waitUntil([&] { return popover(); }));
    QQuickItem* same = nullptr;
    // The popover can be visible before its rows exist. The condition stores the row it finds, and
    // a null popover or a missing row just means another try.
    ASSERT_TRUE(waitUntil([&] { return (same = rowTitled(popover(), QStringLiteral("市场增长"))) != nullptr; }));
    w.click(same);
    // Here no new room replaces the view, so the popover has to close by itself, and this is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return !popover(); }));
}

TEST_F(TimelineWindow, ATaskCreatedFromTheAssistantChatIsAnnouncedAndAPressOpensTheTaskTab)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(assistantRoom);
    ASSERT_TRUE(timeline);
    // The index must be complete first, so that the tasks already there are settled and the two
    // added below count as new.
    ASSERT_TRUE(waitUntil([&] { return w.workspace().taskIndexComplete(); }));
    QCoreApplication::processEvents();
    QQuickItem* notice = w.find(QStringLiteral("newTaskNotice"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(Window::shown(notice));

    // Starts from the current list so that the existing tasks stay in the one passed to
    // `setTasks`.
    QList<NBCore::JSONObject> tasks = w.workspace().tasks();
    // `source_room_id` ties a task to the chat that announces it, while `room_id` is the task's
    // own room: "weekly-report" becomes "!weekly-report:nembra.local". The comparison with a
    // string_view looks at the characters, where comparing two `const char*` would compare
    // addresses.
    for (const char* id : {"weekly-report", "ledger-check"})
        tasks.append(NBCore::JSONObject{{"task_id", id},
                                        {"title", id == std::string_view("weekly-report") ? "整理本周周报" : "核对账目"},
                                        {"task_kind", "main"},
                                        {"room_id", QStringLiteral("!%1:nembra.local").arg(QString::fromLatin1(id))},
                                        {"source_room_id", assistantRoom},
                                        {"created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
    Nembra::WorkspaceProbe::setTasks(w.workspace(), tasks);
    ASSERT_TRUE(waitUntil([&] { return slidIn(notice); }));
    // With two tasks the label gives their number, but the tooltip names just the first. A single
    // task, as in the next test, gets a label without a number.
    EXPECT_EQ(notice->property("label").toString(), QStringLiteral("2 个任务已创建"));
    EXPECT_EQ(notice->property("tooltip").toString(), QStringLiteral("整理本周周报"));
    w.screenshot(QStringLiteral("timeline-new-tasks"));

    w.click(notice);
    // The press changes the timeline's state at once, so this is checked without waiting; the
    // notice may take longer to disappear and is waited for below.
    EXPECT_TRUE(timeline->newTasks()->titles().isEmpty());
    EXPECT_TRUE(timeline->members());
    EXPECT_EQ(timeline->infoTab(), QStringLiteral("任务"));
    EXPECT_TRUE(waitUntil([&] { return !Window::shown(notice); }));
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("timeline-new-tasks-opened"));
}

TEST_F(TimelineWindow, TheDemosAssistantCreatesATaskFromItsChatSecondsAfterItOpensAndTheChatAnnouncesIt)
{
    Demo demo;
    Window w;
    w.resize(1160, 780);
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(assistantRoom);
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().taskIndexComplete(); }));
    QQuickItem* notice = w.find(QStringLiteral("newTaskNotice"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(Window::shown(notice));
    // Opening the chat loaded its state; the assistant's task exists a few seconds later.
    const QByteArray state = "/_matrix/client/v3/rooms/" + assistantRoom.toUtf8() + "/state";
    ASSERT_EQ(requestsTo(demo.server, state), 1);
    // Uses the demo's own delay, so the two stay in step if it changes, plus 200 ms of margin.
    QTest::qWait(int(NBFixture::DemoDeployment::assistantTaskDelay) + 200);

    // The user's refresh brings the task list at once instead of the periodic one, 30 s apart.
    const qsizetype listed = requestsTo(demo.server, "/api/v1/tasks");
    w.key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(demo.server, "/api/v1/tasks") > listed; }));
    // A recorded request doesn't mean that its reply has been applied, so the notice needs a wait
    // of its own.
    ASSERT_TRUE(waitUntil([&] { return slidIn(notice); }));
    EXPECT_EQ(notice->property("label").toString(), QStringLiteral("任务已创建"));
    EXPECT_EQ(notice->property("tooltip").toString(), QStringLiteral("分析本周注册数据"));
    w.screenshot(QStringLiteral("timeline-demo-new-task"));

    // One task, on the board too, with the chat as its source.
    QList<QString> titles;
    for (const Nembra::WorkItemRecord& record : w.workspace().records())
        if (record.sourceRoom() == assistantRoom)
            titles.append(record.title());
    EXPECT_EQ(titles, QList<QString>{QStringLiteral("分析本周注册数据")});
}
