// The read line of the user's messages and the review card, in the real window over the demo's
// platform assistant room: the readers popover with its reload, its failure and retry, and a review
// card ticked into the draft, then read-only while the draft edits a message.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/Palette.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/ReadStatusView/ReadStatusModel.h"
#include "Nembra/ReviewCard/ReviewCardModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"

#include <QDateTime>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

// Each test starts its own demo server and then a real window that signs in to it, so the window,
// declared last, is destroyed first. Items are found by object name and compared with the model
// object that hangs below the same item, so a failure shows whether the model or its display is
// wrong. Work that runs through the event loop is awaited with waitUntil, and plain property
// checks follow once the state has settled.
const QString assistantRoom = QStringLiteral("!assistant:nembra.local");
// The path names the one message, so counting requests to it leaves out receipts that are read for
// other bubbles.
const QByteArray threeReadersPage =
    "/_matrix/client/v1/rooms/!assistant:nembra.local/relations/$demo-read-three/dez.udizir.session_receipt";


// Several descendants may carry the same name, so hidden ones are passed over and the first that
// shows is returned. The result is null when none shows; the parent itself must not be null.
QQuickItem* shownChild(QQuickItem* parent, const QString& name)
{
    for (QQuickItem* item : parent->findChildren<QQuickItem*>(name))
        if (Window::shown(item))
            return item;
    return nullptr;
}

// Null stands both for an item that does not exist and for one that is hidden, so EXPECT_FALSE on
// the result accepts either.
QQuickItem* shownItem(const Window& w, const QString& name)
{
    QQuickItem* item = w.find(name);
    return item && Window::shown(item) ? item : nullptr;
}

// The bubble of a message, once the room is open and the bubble is on screen.
QQuickItem* openBubble(Window& w, const QString& key)
{
    w.workspace().openRoom(assistantRoom);
    QQuickItem* bubble = nullptr;
    // Opening a room takes a while, and until then the root may hold no timeline or that of
    // another room. The room ID is therefore checked before the bubble is looked up, and the
    // lookup runs anew on each poll.
    const bool shown = waitUntil([&] {
        auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        return timeline && timeline->roomID() == assistantRoom && (bubble = w.find(QStringLiteral("bubble:") + key)) &&
               Window::shown(bubble);
    });
    // ASSERT macros return void and cannot be used in a function with a result. The failure is
    // recorded here, and the null result lets the caller's ASSERT_TRUE stop the test.
    EXPECT_TRUE(shown);
    QCoreApplication::processEvents();
    return shown ? bubble : nullptr;
}

} // namespace

TEST(ReadStatusWindow, ThePopoverListsTheExpectedReadersReloadsAndRetries)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    QQuickItem* bubble = openBubble(w, QStringLiteral("$demo-read-three"));
    ASSERT_TRUE(bubble);
    auto* model = bubble->findChild<Nembra::ReadStatusModel*>();
    ASSERT_TRUE(model);
    QQuickItem* label = shownChild(bubble, QStringLiteral("readStatusLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), u"已读 1/3");
    EXPECT_TRUE(model->interactive());
    EXPECT_EQ(model->accessibleName(), u"阅读详情，已读 1/3");

    w.click(label);
    EXPECT_TRUE(model->open());
    // Not loading is also true before the request has gone out, so the request count is awaited
    // together with it.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(demo.server, threeReadersPage) == 1 && !model->loading(); }));
    QQuickItem* list = w.find(QStringLiteral("readersList"));
    ASSERT_TRUE(list && Window::shown(list));
    // Three readers give 96, or 32 apiece. At that rate twelve would need 384, while the test with
    // twelve readers expects the list to stop at 256 and scroll.
    EXPECT_EQ(list->height(), 96);
    const QVariantList readers = model->readers();
    ASSERT_EQ(readers.size(), 3);
    EXPECT_EQ(readers[0].toMap()[QStringLiteral("name")].toString(), u"Nembra");
    EXPECT_TRUE(readers[0].toMap()[QStringLiteral("read")].toBool());
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("readersEmpty"))));
    EXPECT_EQ(label->property("text").toString(), u"已读 1/3");
    w.screenshot(QStringLiteral("readstatus-popover"));

    // Escape closes it.
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !model->open(); }));

    // The homeserver fails: the popover says so and offers a retry, which asks again.
    demo.server.reply("GET", "/_matrix/client/v1/rooms/*", NBFixture::Reply::json(500, R"({"errcode":"M_UNKNOWN"})"));
    // The failing reply was set after the first load had succeeded, so it is seen only because
    // opening the popover again sends a second request.
    w.click(label);
    ASSERT_TRUE(waitUntil([&] { return model->unavailable(); }));
    QCoreApplication::processEvents();
    QQuickItem* retry = w.find(QStringLiteral("readersRetry"));
    ASSERT_TRUE(retry && Window::shown(retry));
    // A failed load leaves the count on the label as it was.
    EXPECT_EQ(label->property("text").toString(), u"已读 1/3");
    w.screenshot(QStringLiteral("readstatus-unavailable"));
    w.click(retry);
    // Three requests: the first opening, the second opening and the retry. The model was already
    // unavailable before the click, so the count is what proves that the retry asked again.
    EXPECT_TRUE(waitUntil([&] { return requestsTo(demo.server, threeReadersPage) == 3 && model->unavailable(); }));

    // A press outside closes it too.
    QTest::mouseClick(w.window(), Qt::LeftButton, {}, QPoint(500, 60));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->open());
}

TEST(ReadStatusWindow, TwelveReadersScroll)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    QQuickItem* bubble = openBubble(w, QStringLiteral("$demo-read-twelve"));
    ASSERT_TRUE(bubble);
    QQuickItem* label = shownChild(bubble, QStringLiteral("readStatusLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), u"已读 1/12");
    w.click(label);
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (list = w.find(QStringLiteral("readersList"))) && Window::shown(list); }));
    EXPECT_EQ(list->height(), 256);
    // The content is taller than the 256 of the list, which is why this list has to be
    // interactive.
    EXPECT_GT(list->property("contentHeight").toDouble(), 256);
    EXPECT_TRUE(list->property("interactive").toBool());
    w.screenshot(QStringLiteral("readstatus-twelve"));
}

TEST(ReadStatusWindow, SupplementsToTheAssistantsRunShowTheirStates)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(openBubble(w, QStringLiteral("$demo-read-three")));
    auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
    ASSERT_TRUE(timeline);
    // The supplements need not be near the end where the room opens, and a list makes delegates
    // only around its viewport, so the first one is jumped to before its bubble is awaited.
    timeline->jumpTo(QStringLiteral("$demo-supplement-accepted"));
    // The flag selects the label's expected colour and nothing else: it is set for the rejected
    // and the ended supplement, not for the one whose label says it still waits.
    struct Case {
        const char* id;
        const char* label;
        bool pending;
    };
    for (const Case& c : {Case{"$demo-supplement-accepted", "补充已接受", false},
                          Case{"$demo-supplement-rejected", "补充未被接受", true},
                          Case{"$demo-supplement-ended", "运行已结束，补充未被接受", true},
                          Case{"$demo-supplement-waiting", "补充待确认", false}}) {
        QQuickItem* bubble = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (bubble = w.find(QStringLiteral("bubble:") + QString::fromUtf8(c.id))) && Window::shown(bubble);
        })) << c.id;
        QQuickItem* label = shownChild(bubble, QStringLiteral("readStatusLabel"));
        ASSERT_TRUE(label) << c.id;
        EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(c.label));
        // With the flag set the label must have the pendingTool colour, otherwise the muted one.
        EXPECT_EQ(label->property("color").value<QColor>(),
                  (c.pending ? Nembra::Colors::pendingTool : Nembra::Colors::muted).resolve(false))
            << c.id;
    }
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("readstatus-supplements"));
}

TEST(ReviewCardWindow, TickedIssuesGoIntoTheDraftAndAnEditingDraftMakesTheCardReadOnly)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    w.workspace().openRoom(assistantRoom);
    QQuickItem* card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = w.find(QStringLiteral("reviewCard"))) && Window::shown(card); }));
    QCoreApplication::processEvents();
    auto* model = card->findChild<Nembra::ReviewCardModel*>();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->controls());
    EXPECT_EQ(model->title(), u"注册流程审查");
    EXPECT_EQ(model->meta(), u"第 2 轮 · 需修订");
    QQuickItem* button = shownItem(w, QStringLiteral("reviewAppend"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), u"将所选问题加入草稿");
    // With nothing ticked the button shows its general text and cannot be pressed.
    EXPECT_FALSE(button->isEnabled());

    // Ticked in the opposite order to the one expected from chosen() below.
    for (const char* issue : {"retry-limit", "verify-mail"}) {
        QQuickItem* tick = shownItem(w, QStringLiteral("reviewTick:") + QString::fromUtf8(issue));
        ASSERT_TRUE(tick) << issue;
        w.click(tick);
    }
    // The chosen issues come in a fixed order, not in that of the clicks: verify-mail is first
    // although it was ticked last.
    EXPECT_EQ(model->chosen(), QStringList({"verify-mail", "retry-limit"}));
    EXPECT_EQ(button->property("text").toString(), u"将 2 个问题加入草稿");
    EXPECT_TRUE(button->isEnabled());
    w.screenshot(QStringLiteral("review-card-ticked"));

    w.click(button);
    const QString draft = w.workspace().drafts().value(assistantRoom).text;
    EXPECT_TRUE(draft.startsWith(QStringLiteral("【修复派单 · 第 2 轮】\n请处理以下 2 个审查问题（原报告事件 ")));
    // The draft numbers the issues in the order of chosen(), so retry-limit is item 2.
    EXPECT_TRUE(draft.endsWith(QStringLiteral("2. [建议] retry-limit\n   复现步骤 · 连续失败五次后仍可重试")));
    // Adding the issues to the draft uses up the ticks, so a second press cannot add the same ones
    // again.
    EXPECT_TRUE(model->chosen().isEmpty());
    // Nothing is sent: the draft waits in the composer.
    EXPECT_EQ(requestsTo(demo.server, "/_matrix/client/v3/rooms/!assistant:nembra.local/send/m.room.message"), 0);

    // Editing one of the user's messages: no ticks and no button until the edit ends.
    const auto& messages = w.workspace().feeds()[assistantRoom].messages;
    // Only a message sent by the signed-in user is taken, as the draft is to edit one of the
    // user's own.
    const auto own = std::find_if(messages.cbegin(), messages.cend(),
                                  [&](const NBCore::ChatMessage& m) { return m.sender() == w.workspace().user(); });
    ASSERT_NE(own, messages.cend());
    const Nembra::Draft editing = w.workspace().drafts().value(assistantRoom).editing(*own);
    w.workspace().editDrafts([&](QHash<QString, Nembra::Draft>& drafts) { drafts[assistantRoom] = editing; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->controls());
    EXPECT_FALSE(shownItem(w, QStringLiteral("reviewAppend")));
    EXPECT_FALSE(shownItem(w, QStringLiteral("reviewTick:verify-mail")));
    // Read-only takes away the tick and the button, while the issue itself stays on the card.
    EXPECT_TRUE(shownItem(w, QStringLiteral("reviewIssue:verify-mail")));
    w.screenshot(QStringLiteral("review-card-read-only"));
}
