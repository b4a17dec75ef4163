// Message text in the real window over the demo deployment: headings, list rows, mentions and code as
// rich text; the member card; links through the router; the context menu, copying and retraction.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/Pictures.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/ChatWebPreview/ChatWebPreview.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Links/DesktopServices.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/FakeClock.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMutex>
#include <QDateTime>
#include <QLocale>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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
    bool openExternally(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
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

// The rows of a text laid out line by line, in their order, scrolled into view.
QList<QQuickItem*> lineRows(Window& w, const QString& key)
{
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    auto* rows = list ? qobject_cast<TimelineRows*>(list->property("model").value<QObject*>()) : nullptr;
    if (!rows)
        return {};
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, rows->indexOf(key)), Q_ARG(int, 0));
    QCoreApplication::processEvents();
    QQuickItem* bubble = w.find(QStringLiteral("bubble:") + key);
    QQuickItem* lines = bubble ? child(bubble, QStringLiteral("messageLines")) : nullptr;
    QList<QQuickItem*> found;
    for (QQuickItem* item : lines ? lines->childItems() : QList<QQuickItem*>())
        if (item->objectName().startsWith(QStringLiteral("messageLine:")))
            found.append(item);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return found;
}

// A list row's marker and its content text.
std::pair<QQuickItem*, QQuickItem*> markerAndContent(QQuickItem* row)
{
    auto* shown = row->property("item").value<QQuickItem*>();
    const QList<QQuickItem*> parts = shown ? shown->childItems() : QList<QQuickItem*>();
    return parts.size() == 2 ? std::pair{parts[0], parts[1]} : std::pair<QQuickItem*, QQuickItem*>{};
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
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const TimelineRows& rows = *timeline->rows();
    const QString heading = keyOf(rows, QStringLiteral("## 投放复盘要点"));
    const QString fence = keyOf(rows, QStringLiteral("统计口径如下"));
    const QString addressed = keyOf(rows, QStringLiteral("这版结论需要你过目"));
    ASSERT_FALSE(heading.isEmpty());
    const auto rich = [&](const QString& key, int role) { return rows.data(rows.index(rows.indexOf(key)), role).toString(); };
    // Headings and list rows are laid out line by line; a fence keeps its text one block.
    const QVariantList lines = rows.data(rows.index(rows.indexOf(heading)), TimelineRows::TextLinesRole).toList();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].toMap()[QStringLiteral("kind")].toString(), QStringLiteral("heading"));
    EXPECT_EQ(lines[0].toMap()[QStringLiteral("size")].toInt(), 16);
    EXPECT_TRUE(lines[1].toMap()[QStringLiteral("text")].toString().contains(QStringLiteral("nembra-mention://member?id=%40demo%3Anembra.local")));
    EXPECT_TRUE(rich(heading, TimelineRows::RichTextRole).isEmpty());
    EXPECT_TRUE(rich(fence, TimelineRows::RichTextRole).contains(QStringLiteral("<code><br>SELECT channel, sum(cost)")));
    EXPECT_TRUE(rows.data(rows.index(rows.indexOf(fence)), TimelineRows::TextLinesRole).toList().isEmpty());
    EXPECT_TRUE(rich(addressed, TimelineRows::AddresseesRole).contains(QStringLiteral("@林晓")));

    // Rows 4 points apart; a heading reads as a heading; a list row is one element, its marker and its
    // content on one baseline 6 points apart.
    QList<QQuickItem*> shown = lineRows(w, heading);
    ASSERT_EQ(shown.size(), 5);
    const auto face = [](QQuickItem* item) { return QAccessible::queryAccessibleInterface(item); };
    EXPECT_EQ(face(shown[0])->role(), QAccessible::Heading);
    EXPECT_EQ(face(shown[0])->text(QAccessible::Name), QStringLiteral("投放复盘要点"));
    const struct {
        int row;
        const char* name;
    } items[] = {
        {1, "• 渠道 A 的转化率最高，@林晓 可以直接沿用"},
        {2, "• 渠道 B 需要修正 utm_source 参数"},
        {3, "1. 先确认预算"},
        {4, "2) 再排期上线"},
    };
    for (const auto& item : items) {
        QQuickItem* row = shown[item.row];
        EXPECT_EQ(face(row)->role(), QAccessible::ListItem) << item.name;
        EXPECT_EQ(face(row)->text(QAccessible::Name), QString::fromUtf8(item.name));
        const auto [marker, content] = markerAndContent(row);
        ASSERT_TRUE(marker && content) << item.name;
        EXPECT_EQ(content->property("textFormat").toInt(), 1) << item.name; // RichText, never AutoText
        EXPECT_NEAR(marker->mapToScene({0, marker->baselineOffset()}).y(),
                    content->mapToScene({0, content->baselineOffset()}).y(), 0.5) << item.name;
        EXPECT_NEAR(w.bounds(content).left() - w.bounds(marker).right(), 6, 0.5) << item.name;
    }
    for (int i = 1; i < shown.size(); ++i)
        EXPECT_NEAR(w.bounds(shown[i]).top() - w.bounds(shown[i - 1]).bottom(), 4, 0.5) << i;
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTest::qWait(100);
    w.screenshot(QStringLiteral("message-text"));

    // A mention opens the member's card with the full id; an ordinary link does not.
    shown = lineRows(w, heading);
    ASSERT_EQ(shown.size(), 5);
    pointOf(w, markerAndContent(shown[1]).second, QStringLiteral("@林晓"));
    ASSERT_TRUE(waitUntil([&] { return w.find(QStringLiteral("memberID")) && Window::shown(w.find(QStringLiteral("memberID"))); }));
    EXPECT_EQ(w.find(QStringLiteral("memberName"))->property("text").toString(), QStringLiteral("林晓"));
    EXPECT_EQ(w.find(QStringLiteral("memberID"))->property("text").toString(), QStringLiteral("@demo:nembra.local"));
    w.screenshot(QStringLiteral("message-member-card"));
    EXPECT_TRUE(desktop.opened.isEmpty());
}

// An answer laid out line by line that is edited as it grows: each row shows its line, and the rows whose
// line did not change keep their items instead of being made again.
TEST_F(MessageContentWindow, AGrowingTextKeepsTheRowsOfItsUnchangedLines)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const QString heading = keyOf(*timeline->rows(), QStringLiteral("## 投放复盘要点"));
    ASSERT_FALSE(heading.isEmpty());
    QString sender;
    QString text;
    for (const Nembra::ChatBubble& bubble : timeline->feed().bubbles)
        if (bubble.message.id() == heading) {
            sender = bubble.message.sender();
            text = bubble.text;
        }
    QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 5);
    const QList<QQuickItem*> before = lineRows(w, heading);
    ASSERT_EQ(before.size(), 5);
    const QList<QPointer<QQuickItem>> kept(before.cbegin(), before.cend());

    const auto edit = [&](int serial, const QStringList& body) {
        const QString joined = body.join(u'\n');
        w.workspace().editMatrix([&](NBCore::MatrixState& matrix) {
            Nembra::ingestMac(matrix.rooms[growthGroup],
                              {NBCore::MatrixEvent({.event_id = QStringLiteral("$grown%1").arg(serial),
                                                    .sender = sender,
                                                    .type = QStringLiteral("m.room.message"),
                                                    .origin_server_ts = double(QDateTime::currentMSecsSinceEpoch()),
                                                    .state_key = std::nullopt,
                                                    .redacts = std::nullopt,
                                                    .content = NBCore::JSONObject{
                                                        {"msgtype", "m.text"},
                                                        {"body", "* " + joined},
                                                        {"m.new_content", NBCore::JSONObject{{"msgtype", "m.text"}, {"body", joined}}},
                                                        {"m.relates_to", NBCore::JSONObject{{"rel_type", "m.replace"}, {"event_id", heading}}}}})});
        });
        w.workspace().rebuild(growthGroup);
    };
    const auto names = [&] {
        QStringList shown;
        for (QQuickItem* row : lineRows(w, heading))
            shown.append(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name));
        return shown;
    };

    // The last row grows and two rows follow it, one a heading.
    lines[4] += QStringLiteral("，下周一");
    lines << QStringLiteral("### 后续") << QStringLiteral("- 复查渠道 C");
    edit(1, lines);
    const QStringList grown{QStringLiteral("投放复盘要点"), QStringLiteral("• 渠道 A 的转化率最高，@林晓 可以直接沿用"),
                            QStringLiteral("• 渠道 B 需要修正 utm_source 参数"), QStringLiteral("1. 先确认预算"),
                            QStringLiteral("2) 再排期上线，下周一"), QStringLiteral("后续"), QStringLiteral("• 复查渠道 C")};
    ASSERT_TRUE(waitUntil([&] { return names() == grown; })) << names().join(u'|').toStdString();
    QList<QQuickItem*> after = lineRows(w, heading);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(kept[i].data(), after[i]) << "row " << i << " was made again";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(after[5])->role(), QAccessible::Heading);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(after[6])->role(), QAccessible::ListItem);
    for (int i = 1; i < after.size(); ++i)
        EXPECT_NEAR(w.bounds(after[i]).top() - w.bounds(after[i - 1]).bottom(), 4, 0.5) << i;

    // A row in the middle goes and a list row becomes a paragraph: the rows before it stay.
    lines.removeAt(2);
    lines[2] = QStringLiteral("先确认预算");
    edit(2, lines);
    const QStringList edited{QStringLiteral("投放复盘要点"), QStringLiteral("• 渠道 A 的转化率最高，@林晓 可以直接沿用"),
                             QStringLiteral("先确认预算"), QStringLiteral("2) 再排期上线，下周一"), QStringLiteral("后续"),
                             QStringLiteral("• 复查渠道 C")};
    ASSERT_TRUE(waitUntil([&] { return names() == edited; })) << names().join(u'|').toStdString();
    after = lineRows(w, heading);
    EXPECT_EQ(kept[0].data(), after[0]);
    EXPECT_EQ(kept[1].data(), after[1]);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(after[2])->role(), QAccessible::Paragraph);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(after[3])->role(), QAccessible::ListItem);
}

TEST_F(MessageContentWindow, StruckTextIsDrawnStruck)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    QQuickItem* text = messageText(w, keyOf(*timeline->rows(), QStringLiteral("收到")));
    ASSERT_TRUE(text);
    auto* shown = text->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_TRUE(shown);
    const QTextDocument* document = shown->textDocument();
    const QTextCursor struck = document->find(QStringLiteral("明天"));
    ASSERT_FALSE(struck.isNull());
    // Struck, with room between the glyphs for the line where CJK middle strokes would hide it.
    EXPECT_TRUE(struck.charFormat().fontStrikeOut());
    EXPECT_GT(struck.charFormat().fontLetterSpacing(), 0);
    EXPECT_FALSE(document->find(QStringLiteral("下午")).charFormat().fontStrikeOut());
    w.screenshot(QStringLiteral("message-strikethrough"));
}

TEST_F(MessageContentWindow, LinksGoThroughTheRouter)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const QString links = keyOf(*timeline->rows(), QStringLiteral("参考"));
    QQuickItem* text = messageText(w, links);
    ASSERT_TRUE(text);

    // A web link opens the side panel; with Ctrl it goes to the system browser.
    pointOf(w, text, QStringLiteral("投放看板"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("webLinkPanel"))); }));
    EXPECT_EQ(timeline->webLink(), QStringLiteral("https://example.org/dashboard"));
    EXPECT_EQ(w.find(QStringLiteral("webHost"))->property("text").toString(), QStringLiteral("example.org"));
    // Beside the conversation, not over it: the list and the composer end where the panel begins.
    const QRectF panel = w.bounds(w.find(QStringLiteral("webLinkPanel")));
    EXPECT_GE(panel.width(), 300);
    EXPECT_LE(panel.width(), 520);
    for (const char* beside : {"timelineList", "bottomBar"})
        EXPECT_LE(w.bounds(w.find(QString::fromLatin1(beside))).right(), panel.left()) << beside;
    EXPECT_NEAR(panel.right(), w.bounds(w.find(QStringLiteral("timelineView"))).right(), 1);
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
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const QString own = keyOf(*timeline->rows(), QStringLiteral("收到"));
    ASSERT_FALSE(own.isEmpty());
    // Redactions are accepted but not sent back in a sync: the message stays, to be retracted again.
    server.route("PUT", "/_matrix/client/v3/rooms/" + growthGroup.toUtf8() + "/redact/*",
                 [](const NBFixture::RecordedRequest&) { return NBFixture::Reply::json(200, R"({"event_id":"$redaction"})"); });

    const auto openMenu = [&] {
        QQuickItem* text = messageText(w, own);
        EXPECT_TRUE(text);
        if (text)
            pointOf(w, text, QStringLiteral("收到"), {}, Qt::RightButton);
        // The entries are made anew for each opening: all of them, not one left from the last.
        return waitUntil([&] {
            return Window::shown(w.find(QStringLiteral("menu:copy"))) && Window::shown(w.find(QStringLiteral("menu:retract")));
        });
    };
    ASSERT_TRUE(openMenu());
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
    RoomTimeline* timeline = w.openRoom(growthGroup);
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

namespace {

// The key of the row whose attachment has that name.
QString keyOfFile(const TimelineRows& rows, const QString& name)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), TimelineRows::FileRole).toMap().value(QStringLiteral("name")) == name)
            return rows.data(rows.index(i), TimelineRows::KeyRole).toString();
    return {};
}

// The picture item of an image message, scrolled into view.
QQuickItem* pictureOf(Window& w, const QString& key)
{
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    auto* rows = list ? qobject_cast<TimelineRows*>(list->property("model").value<QObject*>()) : nullptr;
    if (!rows)
        return nullptr;
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, rows->indexOf(key)), Q_ARG(int, 1));
    QCoreApplication::processEvents();
    QQuickItem* bubble = w.find(QStringLiteral("bubble:") + key);
    return bubble ? child(bubble, QStringLiteral("chatImagePicture")) : nullptr;
}

enum PictureStatus { Loading, Shown, Unavailable };

} // namespace

TEST_F(MessageContentWindow, ImagesShowTheirThumbnailsAtTheirBoxesAndOpenTheWholeFile)
{
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const TimelineRows& rows = *timeline->rows();
    const QString chart = keyOfFile(rows, QStringLiteral("渠道转化对比.png"));
    const QString photo = keyOfFile(rows, QStringLiteral("活动现场.png"));
    const QString missing = keyOfFile(rows, QStringLiteral("旧版海报.png"));
    ASSERT_FALSE(chart.isEmpty());
    ASSERT_FALSE(photo.isEmpty());
    ASSERT_FALSE(missing.isEmpty());

    struct Case {
        QString key;
        QByteArray media;
        int status;
        QSizeF size;
        bool nameShown;
    };
    const Case cases[] = {
        {chart, "demo-chart", Shown, QSizeF(300, 220), true},
        {photo, "demo-photo", Shown, QSizeF(88, 66), false},
        {missing, "demo-missing", Unavailable, QSizeF(), true},
    };
    for (const Case& c : cases) {
        QQuickItem* picture = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            picture = pictureOf(w, c.key);
            return picture && picture->property("status").toInt() != Loading;
        })) << c.media.constData();
        EXPECT_EQ(picture->property("status").toInt(), c.status) << c.media.constData();
        if (c.status == Shown) {
            EXPECT_EQ(QSizeF(picture->width(), picture->height()), c.size) << c.media.constData();
            EXPECT_TRUE(Window::shown(picture));
        }
        QQuickItem* view = picture->parentItem()->parentItem();
        EXPECT_EQ(Window::shown(child(view, QStringLiteral("chatImageName"))), c.nameShown) << c.media.constData();
        EXPECT_EQ(Window::shown(child(view, QStringLiteral("chatImageUnavailable"))), c.status == Unavailable);
        // A picture that came is asked for once; a failure is not kept, so a delegate made again asks again.
        const qsizetype asked = requestsTo(server, "/_matrix/client/v1/media/thumbnail/nembra.local/" + c.media);
        if (c.status == Shown)
            EXPECT_EQ(asked, 1) << c.media.constData();
        else
            EXPECT_GE(asked, 1) << c.media.constData();
        // No whole file is read for a picture: the missing one states no size.
        EXPECT_EQ(requestsTo(server, "/_matrix/client/v1/media/download/nembra.local/" + c.media), 0) << c.media.constData();
    }
    pictureOf(w, chart);
    w.screenshot(QStringLiteral("chat-image-other-and-own"));
    pictureOf(w, missing);
    w.screenshot(QStringLiteral("chat-image-unavailable"));

    // Scrolled away and back, the pictures come from the cache.
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QCoreApplication::processEvents();
    QQuickItem* again = pictureOf(w, chart);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->property("status").toInt(), Shown);
    EXPECT_EQ(requestsTo(server, "/_matrix/client/v1/media/thumbnail/nembra.local/demo-chart"), 1);

    // A click shows the whole file in the preview; so does the label of a picture that is not there.
    w.click(again);
    ASSERT_TRUE(w.workspace().preview().has_value());
    EXPECT_EQ(w.workspace().preview()->id(), QStringLiteral("mxc://nembra.local/demo-chart"));
    EXPECT_TRUE(w.workspace().preview()->imageMessage);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("previewSheet"))); }));
    w.screenshot(QStringLiteral("chat-image-preview"));
    w.workspace().setPreview(std::nullopt);
    QQuickItem* label = pictureOf(w, missing)->parentItem()->parentItem();
    w.click(child(label, QStringLiteral("chatImageUnavailable")));
    ASSERT_TRUE(w.workspace().preview().has_value());
    EXPECT_EQ(w.workspace().preview()->id(), QStringLiteral("mxc://nembra.local/demo-missing"));
    w.workspace().setPreview(std::nullopt);

    // The two pictures that came are held; the missing one is not.
    EXPECT_EQ(w.workspace().messageImages().size(), 2);
}

namespace {

// The page in the side panel, once it has finished loading.
QQuickItem* loadedPage(Window& w)
{
    QQuickItem* page = nullptr;
    const bool loaded = waitUntil([&] {
        page = w.find(QStringLiteral("webPage"));
        return page && !page->property("loading").toBool() && page->property("loadProgress").toInt() == 100;
    }, std::chrono::seconds(30));
    EXPECT_TRUE(loaded);
    return loaded ? page : nullptr;
}

} // namespace

TEST_F(MessageContentWindow, TheWebPageRunsOffTheRecordAndGoesOnlyWhereALinkMay)
{
    // The site a member linked to, on a listener of its own, linked with its host written in capitals.
    NBFixture::FixtureServer site;
    const QByteArray origin = site.origin().toUtf8();
    const QString link = QStringLiteral("http://LocalHost:%1/page").arg(site.port());
    site.reply("GET", "/page",
               NBFixture::Reply::text(200,
                                      "<html><body style=\"font:16px sans-serif\"><h1>投放看板</h1><p>本周转化 3.2%</p>"
                                      "<img src=\"/picture.png\" width=40 height=40>"
                                      "<script>new Image().src = '/stored-' + (localStorage.getItem('k') || 'none');"
                                      "localStorage.setItem('k', 'kept'); window.open('/popup');"
                                      "location = 'file:///etc/hostname';</script>"
                                      "<iframe src=\"file:///etc/hostname\"></iframe>"
                                      "<iframe src=\"https://matrix.to/#/@a:b\"></iframe>"
                                      "<iframe src=\"" + origin.mid(0, 7) + "user@" + origin.mid(7) + "/framed\"></iframe>"
                                      "</body></html>",
                                      "text/html; charset=utf-8"));
    site.reply("GET", "/picture.png", NBFixture::Reply::text(200, NBFixture::Pictures::png(QSize(40, 40), Qt::blue), "image/png"));
    site.reply("GET", "/moving",
               NBFixture::Reply::text(200, "<meta http-equiv=\"refresh\" content=\"0;url=" + origin + "/arrived\">", "text/html"));
    site.reply("GET", "/arrived", NBFixture::Reply::text(200, "<p>另一个站点</p>", "text/html"));
    site.reply("GET", "/download", NBFixture::Reply::text(200, "data", "application/octet-stream")
                                       .withHeader("Content-Disposition", "attachment; filename=x.bin"));

    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    timeline->openLink(link, false);
    QQuickItem* page = loadedPage(w);
    ASSERT_TRUE(page);
    QTest::qWait(300);
    const auto paths = [&] {
        QList<QByteArray> list;
        for (const NBFixture::RecordedRequest& request : site.requests())
            list.append(request.path);
        return list;
    };
    // The page, its picture and its script, which found an empty store and could neither open a window
    // nor leave for an address a link could not have; nothing a refused frame would have asked for.
    EXPECT_TRUE(paths().contains("/page"));
    EXPECT_TRUE(paths().contains("/picture.png"));
    EXPECT_TRUE(paths().contains("/stored-none"));
    EXPECT_FALSE(paths().contains("/popup"));
    EXPECT_FALSE(paths().contains("/framed"));
    EXPECT_EQ(page->property("url").toUrl(), QUrl(link));
    EXPECT_EQ(w.find(QStringLiteral("webHost"))->property("text").toString(), QStringLiteral("LocalHost"));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("webFailure"))));
    w.screenshot(QStringLiteral("web-panel-page"));

    // Addresses a link of the panel could not have are refused, and handed nowhere else.
    for (const QString& target : {QStringLiteral("mailto:a@example.org"), QStringLiteral("https://matrix.to/#/@a:b"),
                                  site.origin().insert(7, QStringLiteral("user@")) + QStringLiteral("/secret"),
                                  QStringLiteral("file:///etc/hostname")}) {
        page->setProperty("url", QUrl(target));
        QTest::qWait(300);
        EXPECT_EQ(page->property("url").toUrl(), QUrl(link)) << target.toStdString();
    }
    EXPECT_FALSE(paths().contains("/secret"));
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("webFailure"))));

    // A download is refused: nothing is written and the page stays.
    page->setProperty("url", QUrl(site.origin() + QStringLiteral("/download")));
    QTest::qWait(500);
    EXPECT_EQ(page->property("url").toUrl(), QUrl(link));

    // Inside the page the user may go on to another site; the toolbar keeps naming the link.
    page->setProperty("url", QUrl(site.origin() + QStringLiteral("/moving")));
    ASSERT_TRUE(waitUntil([&] { return paths().contains("/arrived"); }, std::chrono::seconds(20)));
    EXPECT_EQ(w.find(QStringLiteral("webHost"))->property("text").toString(), QStringLiteral("LocalHost"));
    w.screenshot(QStringLiteral("web-panel-moved"));

    // Reload starts a new page at the link; "打开原文" hands the link to the system browser.
    // The new page has a new store: what the last one kept is gone.
    w.click(w.find(QStringLiteral("webReload")));
    page = loadedPage(w);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->property("url").toUrl(), QUrl(link));
    ASSERT_TRUE(waitUntil([&] { return paths().count("/stored-none") == 2; }));
    EXPECT_FALSE(paths().contains("/stored-kept"));
    EXPECT_EQ(w.find(QStringLiteral("webHost"))->property("text").toString(), QStringLiteral("LocalHost"));
    w.click(w.find(QStringLiteral("webOpenOutside")));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(link)});
}

namespace {

// The popups, dialogs and menus shown at or below `item`. Qt WebEngine's own items come from a library built
// without run-time type information, whose objects the sanitiser's check of member calls cannot tell from
// broken ones.
__attribute__((no_sanitize("vptr"))) int shownPopupsBelow(QQuickItem* item)
{
    const QByteArray type = item->metaObject()->className();
    int shown = item->isVisible() && (type.contains("Popup") || type.contains("Dialog") || type.contains("Menu"));
    for (QQuickItem* child : item->childItems())
        shown += shownPopupsBelow(child);
    return shown;
}

// The popups, dialogs and menus shown anywhere in the window, and the other windows shown.
int shownPopups(Window& w)
{
    int shown = shownPopupsBelow(w.window()->contentItem());
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        shown += window != w.window() && window->isVisible();
    return shown;
}

// The messages logged while it lives.
class LoggedMessages {
public:
    LoggedMessages() { s_previous = qInstallMessageHandler(&LoggedMessages::take); }
    ~LoggedMessages() { qInstallMessageHandler(s_previous); }
    bool contain(const QString& text) const
    {
        const QMutexLocker lock(&s_lock);
        return std::any_of(s_messages.begin(), s_messages.end(), [&](const QString& m) { return m.contains(text); });
    }

private:
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            const QMutexLocker lock(&s_lock);
            s_messages.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_lock;
    static inline QStringList s_messages;
};

} // namespace

// A page that any member links to asks for a password as if it were the app, keeps the user from
// leaving, and writes to its console: none of it reaches the window or the log.
TEST_F(MessageContentWindow, APageCannotSpeakAsTheApp)
{
    NBFixture::FixtureServer site;
    site.reply("GET", "/page",
               NBFixture::Reply::text(200,
                                      "<html><body style=\"font:16px sans-serif\"><h1>登录提醒</h1>"
                                      "<script>"
                                      "console.error('页面控制台的内容');"
                                      "window.onbeforeunload = function (e) { e.preventDefault(); return '别走'; };"
                                      "var typed = prompt('请输入登录密码');"
                                      "new Image().src = '/typed-' + typed;"
                                      "alert('系统通知');"
                                      "new Image().src = '/alerted';"
                                      "new Image().src = '/confirmed-' + confirm('确认吗？');"
                                      "</script></body></html>",
                                      "text/html; charset=utf-8"));
    site.reply("GET", "/elsewhere", NBFixture::Reply::text(200, "<p>别处</p>", "text/html; charset=utf-8"));
    const auto paths = [&] {
        QList<QByteArray> list;
        for (const NBFixture::RecordedRequest& request : site.requests())
            list.append(request.path);
        return list;
    };
    const LoggedMessages logged;
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const int popupsBefore = shownPopups(w);
    timeline->openLink(site.origin() + QStringLiteral("/page"), false);
    QQuickItem* page = loadedPage(w);
    ASSERT_TRUE(page);
    // Each dialog answered at once as refused, so the script ran on past it.
    ASSERT_TRUE(waitUntil([&] { return paths().contains("/confirmed-false"); }, std::chrono::seconds(20)));
    EXPECT_TRUE(paths().contains("/typed-null"));
    EXPECT_TRUE(paths().contains("/alerted"));
    EXPECT_EQ(shownPopups(w), popupsBefore);

    // A right click on the page opens no menu of the page's.
    QTest::mouseClick(w.window(), Qt::RightButton, {}, w.bounds(page).center().toPoint());
    QTest::qWait(500);
    EXPECT_EQ(shownPopups(w), popupsBefore);
    w.screenshot(QStringLiteral("web-panel-no-dialog"));

    // The page does not keep the user from going on.
    page->setProperty("url", QUrl(site.origin() + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(waitUntil([&] { return paths().contains("/elsewhere"); }, std::chrono::seconds(20)));
    EXPECT_EQ(shownPopups(w), popupsBefore);
    EXPECT_FALSE(logged.contain(QStringLiteral("页面控制台的内容")));
    // What Qt WebEngine logs when it would show a dialog of its own, where Qt Quick Dialogs are missing.
    EXPECT_FALSE(logged.contain(QStringLiteral("Failed to load dialog")));
}

TEST_F(MessageContentWindow, APageThatCannotLoadShowsTheFailure)
{
    int closedPort = 0;
    {
        NBFixture::FixtureServer gone;
        closedPort = gone.port();
    }
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    timeline->openLink(QStringLiteral("http://127.0.0.1:%1/page").arg(closedPort), false);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("webFailure"))); }, std::chrono::seconds(30)));
    EXPECT_FALSE(w.find(QStringLiteral("webPage")));
    w.screenshot(QStringLiteral("web-panel-failed"));
    w.click(w.find(QStringLiteral("webClose")));
    EXPECT_TRUE(timeline->webLink().isEmpty());
}

TEST_F(MessageContentWindow, ADOILinkShowsThePaperCardFromTheWorksService)
{
    Nembra::ChatWebPreview::setPaperService(server.origin().toUtf8() + "/crossref/");
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const QString links = keyOf(*timeline->rows(), QStringLiteral("参考"));
    QQuickItem* text = messageText(w, links);
    ASSERT_TRUE(text);
    pointOf(w, text, QStringLiteral("doi.org"));
    ASSERT_EQ(timeline->webLink(), QStringLiteral("https://doi.org/10.1000/demo"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("paperCard"))); }));
    const auto shown = [&](const char* name) { return w.find(QString::fromLatin1(name))->property("text").toString(); };
    EXPECT_EQ(shown("paperPublication"), QStringLiteral("论文 · J · 2021"));
    EXPECT_EQ(shown("paperTitle"), QStringLiteral("多渠道投放中的归因偏差"));
    EXPECT_EQ(shown("paperAuthors"), QStringLiteral("晓 林, Ada Lovelace, 增长研究组"));
    EXPECT_EQ(shown("paperDOI"), QStringLiteral("DOI 10.1000/demo"));
    EXPECT_EQ(shown("paperSummary"), QStringLiteral("我们比较了四个渠道的转化口径， 发现末次点击会高估搜索渠道约 18%。"));
    EXPECT_EQ(shown("paperSource"), QStringLiteral("来源 · Crossref"));
    EXPECT_EQ(shown("webHost"), QStringLiteral("doi.org"));
    // No web page is made for a paper.
    EXPECT_FALSE(w.find(QStringLiteral("webPage")));
    const auto asked = [&] {
        QList<NBFixture::RecordedRequest> list;
        for (const NBFixture::RecordedRequest& request : server.requests())
            if (request.path.startsWith("/crossref/"))
                list.append(request);
        return list;
    };
    ASSERT_EQ(asked().size(), 1);
    EXPECT_EQ(asked().constFirst().target, "/crossref/works/10.1000/demo");
    for (const char* header : {"Authorization", "Cookie", "Referer"})
        EXPECT_FALSE(asked().constFirst().header(header)) << header;
    w.screenshot(QStringLiteral("doi-card-paper"));

    // The service fails the reload: the failure view, with the way to the resolver.
    server.reply("GET", "/crossref/works/10.1000/demo", NBFixture::Reply::json(404, R"({"status":"error"})"));
    w.click(w.find(QStringLiteral("webReload")));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("webFailure"))); }));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("paperCard"))));
    w.screenshot(QStringLiteral("doi-card-failed"));
    w.click(w.find(QStringLiteral("webOpenOutside")));
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://doi.org/10.1000/demo"))});
    Nembra::ChatWebPreview::setPaperService("https://api.crossref.org/");
}

TEST_F(MessageContentWindow, APageStillLoadingAMinuteOnTheWorkspaceClockIsStoppedAndFails)
{
    NBFixture::FixtureServer site;
    NBFixture::Reply late = NBFixture::Reply::text(200, "<p>迟到的页面</p>", "text/html");
    late.held = true;
    site.reply("GET", "/slow", late);
    site.reply("GET", "/quick", NBFixture::Reply::text(200, "<p>很快</p>", "text/html"));
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    const auto clock = std::make_shared<NBTest::FakeClock>(QDateTime::currentDateTimeUtc());
    w.workspace().setClock(clock);

    // A page that has loaded is left alone however long it stays.
    timeline->openLink(site.origin() + QStringLiteral("/quick"), false);
    ASSERT_TRUE(loadedPage(w));
    clock->advance(61'000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("webFailure"))));
    w.click(w.find(QStringLiteral("webClose")));

    timeline->openLink(site.origin() + QStringLiteral("/slow"), false);
    ASSERT_TRUE(waitUntil([&] { return site.waiting("/slow") == 1; }, std::chrono::seconds(30)));
    QQuickItem* page = w.find(QStringLiteral("webPage"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->property("loading").toBool());
    clock->advance(59'999);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.find(QStringLiteral("webPage")));
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("webFailure"))));
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("webFailure"))); }));
    EXPECT_FALSE(w.find(QStringLiteral("webPage")));
    // The page is gone with its request: the late reply never reaches it.
    EXPECT_TRUE(waitUntil([&] { return !site.abandoned().isEmpty(); }, std::chrono::seconds(30)));
    w.screenshot(QStringLiteral("web-panel-timed-out"));
}

TEST_F(MessageContentWindow, WhatAPagesScriptAsksForIsDenied)
{
    // The page's script runs and asks at once.
    NBFixture::FixtureServer site;
    site.reply("GET", "/asking",
               NBFixture::Reply::text(200,
                                      "<title>asking</title><p>请求权限</p>"
                                      "<script>Notification.requestPermission().then(p => document.title = p)</script>",
                                      "text/html; charset=utf-8"));
    Window w;
    w.signIn(server);
    RoomTimeline* timeline = w.openRoom(growthGroup);
    ASSERT_TRUE(timeline);
    timeline->openLink(site.origin() + QStringLiteral("/asking"), false);
    QQuickItem* page = loadedPage(w);
    ASSERT_TRUE(page);
    // What it asked for is refused.
    ASSERT_TRUE(waitUntil([&] { return page->property("title").toString() == QStringLiteral("denied"); },
                          std::chrono::seconds(20)))
        << page->property("title").toString().toStdString();
    QMetaMethod requested;
    for (int i = 0; i < page->metaObject()->methodCount(); ++i)
        if (page->metaObject()->method(i).name() == "featurePermissionRequested")
            requested = page->metaObject()->method(i);
    ASSERT_TRUE(requested.isValid());
    QSignalSpy asks(page, requested);

    // A later ask, here for the position, is refused as well.
    QMetaObject::invokeMethod(page, "runJavaScript",
                              Q_ARG(QString, QStringLiteral("navigator.geolocation.getCurrentPosition("
                                                            "() => document.title = 'granted', e => document.title = 'refused')")),
                              Q_ARG(quint32, 1));
    ASSERT_TRUE(waitUntil([&] { return page->property("title").toString() != QStringLiteral("denied"); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(page->property("title").toString(), QStringLiteral("refused"));
    EXPECT_EQ(asks.size(), 1);
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("webFailure"))));
}
