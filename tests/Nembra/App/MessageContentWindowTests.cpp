// Message text in the real window over the demo deployment: headings, list rows, mentions and code as
// rich text; the member card; links through the router; the context menu, copying and retraction.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Timeline/DesktopServices.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QLocale>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::RoomTimeline;
using Nembra::TimelineRows;

namespace {

const QString growthGroup = QStringLiteral("!growth-group:nembra.local");
const QString taskRoom = QStringLiteral("!task-onboarding:nembra.local");

// What would have left the application.
struct FakeDesktop : Nembra::DesktopServices {
    QList<QUrl> opened;
    QStringList copied;
    void openExternally(const QUrl& url) override { opened.append(url); }
    void copy(const QString& text) override { copied.append(text); }
};

class MessageContentWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        Nembra::DesktopServices::install(&desktop);
    }
    void TearDown() override
    {
        Nembra::DesktopServices::install(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    FakeDesktop desktop;
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
};

RoomTimeline* open(Window& w, const QString& room)
{
    w.workspace().openRoom(room);
    RoomTimeline* timeline = nullptr;
    const bool shown = waitUntil([&] {
        timeline = qobject_cast<RoomTimeline*>(w.app().root()->timeline());
        return timeline && timeline->roomID() == room && w.workspace().hydrated().contains(room) &&
               w.find(QStringLiteral("timelineView"));
    });
    EXPECT_TRUE(shown);
    QCoreApplication::processEvents();
    return shown ? timeline : nullptr;
}

// The key of the row whose shown text begins so.
QString keyOf(const TimelineRows& rows, const QString& start)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), TimelineRows::TextRole).toString().startsWith(start))
            return rows.data(rows.index(i), TimelineRows::KeyRole).toString();
    return {};
}

QQuickItem* child(QQuickItem* parent, const QString& name)
{
    for (QQuickItem* item : parent->findChildren<QQuickItem*>())
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// The message text item of a bubble, scrolled into view.
QQuickItem* messageText(Window& w, const QString& key)
{
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    auto* rows = list ? qobject_cast<TimelineRows*>(list->property("model").value<QObject*>()) : nullptr;
    if (!rows)
        return nullptr;
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, rows->indexOf(key)), Q_ARG(int, 0));
    QCoreApplication::processEvents();
    QQuickItem* bubble = w.find(QStringLiteral("bubble:") + key);
    return bubble ? child(bubble, QStringLiteral("messageText")) : nullptr;
}

// The window point over the middle of the first character of `text` in a text item.
QPoint pointOf(Window& w, QQuickItem* item, const QString& text, Qt::KeyboardModifiers modifiers = {},
               Qt::MouseButton button = Qt::LeftButton, bool press = true)
{
    QString plain;
    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                              Q_ARG(int, item->property("length").toInt()));
    const int at = int(plain.indexOf(text));
    EXPECT_GE(at, 0) << text.toStdString() << " in " << plain.toStdString();
    QRectF rect;
    QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, at + 1));
    const QPoint point = item->mapToScene(QPointF(rect.x(), rect.center().y())).toPoint();
    if (press)
        QTest::mouseClick(w.window(), button, modifiers, point);
    return point;
}

} // namespace

TEST_F(MessageContentWindow, TextShowsHeadingsListsCodeMentionsAndTheAddresseeLine)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = open(w, growthGroup);
    ASSERT_TRUE(timeline);
    const TimelineRows& rows = *timeline->rows();
    const QString heading = keyOf(rows, QStringLiteral("## 投放复盘要点"));
    const QString fence = keyOf(rows, QStringLiteral("统计口径如下"));
    const QString addressed = keyOf(rows, QStringLiteral("这版结论需要你过目"));
    ASSERT_FALSE(heading.isEmpty());
    const auto rich = [&](const QString& key, int role) { return rows.data(rows.index(rows.indexOf(key)), role).toString(); };
    EXPECT_TRUE(rich(heading, TimelineRows::RichTextRole).contains(QStringLiteral("font-size:16px;font-weight:600\">投放复盘要点")));
    EXPECT_TRUE(rich(heading, TimelineRows::RichTextRole).contains(QStringLiteral("nembra-mention://member?id=%40demo%3Anembra.local")));
    EXPECT_TRUE(rich(fence, TimelineRows::RichTextRole).contains(QStringLiteral("<code><br>SELECT channel, sum(cost)")));
    EXPECT_TRUE(rich(addressed, TimelineRows::AddresseesRole).contains(QStringLiteral("@林晓")));

    QQuickItem* text = messageText(w, heading);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("textFormat").toInt(), 1); // RichText, never AutoText
    QString plain;
    QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                              Q_ARG(int, text->property("length").toInt()));
    EXPECT_TRUE(plain.startsWith(QStringLiteral("投放复盘要点\u2028• 渠道 A 的转化率最高，@林晓"))) << plain.toStdString();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTest::qWait(100);
    w.screenshot(QStringLiteral("message-text"));

    // A mention opens the member's card with the full id; an ordinary link does not.
    text = messageText(w, heading);
    pointOf(w, text, QStringLiteral("@林晓"));
    ASSERT_TRUE(waitUntil([&] { return w.find(QStringLiteral("memberID")) && Window::shown(w.find(QStringLiteral("memberID"))); }));
    EXPECT_EQ(w.find(QStringLiteral("memberName"))->property("text").toString(), QStringLiteral("林晓"));
    EXPECT_EQ(w.find(QStringLiteral("memberID"))->property("text").toString(), QStringLiteral("@demo:nembra.local"));
    w.screenshot(QStringLiteral("message-member-card"));
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(MessageContentWindow, LinksGoThroughTheRouter)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = open(w, growthGroup);
    ASSERT_TRUE(timeline);
    const QString links = keyOf(*timeline->rows(), QStringLiteral("参考"));
    QQuickItem* text = messageText(w, links);
    ASSERT_TRUE(text);

    // A web link opens the side panel, which loads nothing; with Ctrl it goes to the system browser.
    pointOf(w, text, QStringLiteral("投放看板"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("webLinkPanel"))); }));
    EXPECT_EQ(timeline->webLink(), QStringLiteral("https://example.org/dashboard"));
    EXPECT_EQ(w.find(QStringLiteral("webHost"))->property("text").toString(), QStringLiteral("example.org"));
    w.screenshot(QStringLiteral("message-web-panel"));
    EXPECT_TRUE(desktop.opened.isEmpty());
    w.click(w.find(QStringLiteral("webOpenOutside")));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/dashboard"))});
    w.click(w.find(QStringLiteral("webClose")));
    EXPECT_TRUE(timeline->webLink().isEmpty());

    text = messageText(w, links);
    pointOf(w, text, QStringLiteral("https://doi.org"), Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 2; }));
    EXPECT_EQ(desktop.opened.last(), QUrl(QStringLiteral("https://doi.org/10.1000/demo")));
    EXPECT_TRUE(timeline->webLink().isEmpty());

    // A collaboration link opens its task's room.
    text = messageText(w, links);
    pointOf(w, text, QStringLiteral("新用户引导"));
    EXPECT_TRUE(waitUntil([&] { return w.workspace().selected() == taskRoom; }));
}

TEST_F(MessageContentWindow, TheContextMenuCopiesAndRetractsAfterConfirmation)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = open(w, growthGroup);
    ASSERT_TRUE(timeline);
    const QString own = keyOf(*timeline->rows(), QStringLiteral("收到"));
    ASSERT_FALSE(own.isEmpty());

    const auto openMenu = [&] {
        QQuickItem* text = messageText(w, own);
        EXPECT_TRUE(text);
        if (text)
            pointOf(w, text, QStringLiteral("收到"), {}, Qt::RightButton);
        return waitUntil([&] { return Window::shown(w.find(QStringLiteral("menu:copy"))); });
    };
    ASSERT_TRUE(openMenu());
    EXPECT_TRUE(Window::shown(w.find(QStringLiteral("menu:retract"))));
    EXPECT_EQ(w.find(QStringLiteral("menu:locate")), nullptr);
    w.screenshot(QStringLiteral("message-menu"));
    w.click(w.find(QStringLiteral("menu:copy")));
    ASSERT_TRUE(waitUntil([&] { return !desktop.copied.isEmpty(); }));
    EXPECT_EQ(desktop.copied, QStringList{QStringLiteral("收到，@增长负责人 我下午处理 ~~明天~~。")});

    server.clearRequests();
    ASSERT_TRUE(openMenu());
    w.click(w.find(QStringLiteral("menu:retract")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("retractConfirm"))); }));
    EXPECT_EQ(timeline->retracting(), own);
    w.screenshot(QStringLiteral("message-retract-alert"));
    w.click(w.find(QStringLiteral("retractConfirm")));
    const QByteArray prefix = "/_matrix/client/v3/rooms/" + growthGroup.toUtf8() + "/redact/" + own.toUtf8() + "/";
    const auto redactions = [&] {
        QList<NBFixture::RecordedRequest> found;
        for (const NBFixture::RecordedRequest& request : server.requests())
            if (request.method == "PUT" && request.path.startsWith(prefix))
                found.append(request);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return redactions().size() == 1; }));
    EXPECT_EQ(redactions().first().body, QByteArray("{}"));
    EXPECT_GT(redactions().first().path.size(), prefix.size());
    EXPECT_TRUE(timeline->retracting().isEmpty());

    // Every confirmation is a redaction of its own, under a new transaction.
    ASSERT_TRUE(openMenu());
    w.click(w.find(QStringLiteral("menu:retract")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("retractConfirm"))); }));
    w.click(w.find(QStringLiteral("retractConfirm")));
    ASSERT_TRUE(waitUntil([&] { return redactions().size() == 2; }));
    EXPECT_NE(redactions()[0].path, redactions()[1].path);

    // Rights lost while the alert is open: the confirmation sends nothing.
    ASSERT_TRUE(openMenu());
    w.click(w.find(QStringLiteral("menu:retract")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("retractConfirm"))); }));
    w.workspace().editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[growthGroup].encrypted = true; });
    timeline->confirmRetract();
    QTest::qWait(300);
    EXPECT_EQ(redactions().size(), 2);
}

TEST_F(MessageContentWindow, ThreadAndQuoteAndEditChangeTheRoomsDraft)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = open(w, growthGroup);
    ASSERT_TRUE(timeline);
    const QString own = keyOf(*timeline->rows(), QStringLiteral("收到"));
    timeline->act(own, QStringLiteral("quote"));
    ASSERT_TRUE(w.workspace().drafts().value(growthGroup).quote.has_value());
    EXPECT_EQ(w.workspace().drafts().value(growthGroup).quote->id(), own);
    timeline->act(own, QStringLiteral("edit"));
    EXPECT_TRUE(w.workspace().drafts().value(growthGroup).edit != nullptr);
    EXPECT_EQ(w.workspace().drafts().value(growthGroup).text, QStringLiteral("收到，@增长负责人 我下午处理 ~~明天~~。"));
    // While editing, neither quoting nor editing is offered.
    const QVariantList menu = timeline->menu(own);
    for (const QVariant& entry : menu)
        EXPECT_FALSE(QStringList({"quote", "edit"}).contains(entry.toMap().value("action").toString()));

    // A message outside any thread opens the thread rooted at itself.
    const QString other = keyOf(*timeline->rows(), QStringLiteral("参考"));
    timeline->act(other, QStringLiteral("thread"));
    EXPECT_TRUE(waitUntil([&] { return w.workspace().drafts().value(growthGroup).thread == other; }));
}
