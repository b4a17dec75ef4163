// Approval and question cards and the inbox in the real window over the demo deployment: the cards'
// states, answering them against the fixture's request log, and the bell and tray with their popover.
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Support/ItemTree.h"

#include "Nembra/AgentCards/DecisionCard.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Inbox/InboxTray.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Timeline/TimelineRows.h"
#include "Nembra/Workspace/Workspace.h"

#include <QAccessible>
#include <QPointer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace NBAppTest;
using Nembra::DecisionCard;
using Nembra::RoomTimeline;

namespace {

const QString productGroup = QStringLiteral("!product-group:nembra.local");


// Scrolls the room view to the row of the message whose text is `body`, and waits for its card.
QQuickItem* cardFor(Window& w, RoomTimeline& timeline, const QString& body, const QString& card)
{
    const Nembra::TimelineRows& rows = *timeline.rows();
    int row = -1;
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), Nembra::TimelineRows::TextRole).toString() == body)
            row = i;
    EXPECT_GE(row, 0) << body.toStdString();
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
    QQuickItem* found = nullptr;
    waitUntil([&] {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
        found = w.find(card);
        return found && Window::shown(found) && found->height() > 0;
    });
    return found;
}

DecisionCard* presenter(QQuickItem* card)
{
    return card ? qobject_cast<DecisionCard*>(card->property("card").value<QObject*>()) : nullptr;
}

// The shown item of that name inside `item`: the approval's buttons stand in two places.
QQuickItem* child(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    const QList<QQuickItem*> found = item->findChildren<QQuickItem*>(name);
    const auto shown = std::find_if(found.cbegin(), found.cend(), [](QQuickItem* candidate) { return Window::shown(candidate); });
    return shown != found.cend() ? *shown : (found.isEmpty() ? nullptr : found.first());
}

QList<NBFixture::RecordedRequest> sends(const NBFixture::FixtureServer& server)
{
    QList<NBFixture::RecordedRequest> found;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.method == "PUT" && request.path.contains("/send/m.room.message/"))
            found.append(request);
    return found;
}

class DecisionWindow : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(DecisionWindow, AnApprovalCardShowsTheRequestExpandsAndSendsTheAnswerOnce)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup, [&](RoomTimeline&) { return !w.workspace().agentIDs().isEmpty(); });
    ASSERT_TRUE(timeline);
    QQuickItem* card = cardFor(w, *timeline, QStringLiteral("需要你确认：推送新手引导的改动到 GitHub。"),
                               QStringLiteral("approvalCard"));
    DecisionCard* model = presenter(card);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->title(), QStringLiteral("推送文件到 GitHub"));
    EXPECT_EQ(model->toolRow(), QStringLiteral("GitHub · push_files"));
    EXPECT_EQ(model->shownFields().size(), 2);
    EXPECT_EQ(model->riskLabel(), QStringLiteral("高风险"));
    EXPECT_TRUE(model->danger());
    EXPECT_EQ(model->disclosure(), QStringLiteral("展开详情 · 另 3 项"));
    EXPECT_TRUE(model->pendingHeader());
    EXPECT_LE(card->width(), 420);
    ASSERT_TRUE(Window::shown(child(card, QStringLiteral("allowButton"))));
    ASSERT_TRUE(Window::shown(child(card, QStringLiteral("denyButton"))));
    w.screenshot(QStringLiteral("decision-approval"));

    w.click(child(card, QStringLiteral("disclosure")));
    ASSERT_TRUE(waitUntil([&] { return model->expanded() && model->shownFields().size() == 5; }));
    EXPECT_EQ(model->disclosure(), QStringLiteral("收起详情"));
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("decision-approval-expanded"));
    // The card's lists, made anew on every change of the card, sit in positioners; the answer form's
    // questions and options are fixed for the card's life, a message's blocks change only with it.
    const QStringList fixed{QStringLiteral("questionForm"), QStringLiteral("questionOptions"), QStringLiteral("messageCards"),
                            QStringLiteral("reviewContent")};
    EXPECT_EQ(NBTest::repeatersInLayouts(w.find(QStringLiteral("timelineList")), fixed).join(u' ').toStdString(), "");

    // The room follows its end as the card grows, which takes the disclosure out of view: press it as the
    // keyboard would.
    QMetaObject::invokeMethod(child(card, QStringLiteral("disclosure")), "clicked");
    ASSERT_TRUE(waitUntil([&] { return !model->expanded(); }));
    QCoreApplication::processEvents();

    // Allowing sends one answer: the agent's id up to its colon, the command, the mention and the reply.
    // The user scrolls back to the card, whose row the list may have given to another message meanwhile.
    card = cardFor(w, *timeline, QStringLiteral("需要你确认：推送新手引导的改动到 GitHub。"), QStringLiteral("approvalCard"));
    model = presenter(card);
    ASSERT_TRUE(model);
    QMetaObject::invokeMethod(child(card, QStringLiteral("allowButton")), "clicked");
    QMetaObject::invokeMethod(child(card, QStringLiteral("allowButton")), "clicked");
    ASSERT_TRUE(waitUntil([&] { return model->status() == Nembra::DecisionStatus::Submitted; }))
        << model->statusText().toStdString() << w.workspace().error().value_or(QString()).toStdString()
        << sends(demo.server).size();
    const QList<NBFixture::RecordedRequest> sent = sends(demo.server);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject content = QJsonDocument::fromJson(sent.first().body).object();
    EXPECT_TRUE(content["body"].toString().startsWith(QStringLiteral("@coder /approve req-push-guide")))
        << content["body"].toString().toStdString();
    EXPECT_EQ(content["m.mentions"].toObject()["user_ids"].toArray().first().toString(),
              QStringLiteral("@coder:nembra.local"));
    EXPECT_EQ(content["dez.udizir.answer"].toObject()["agent_id"].toString(), QStringLiteral("@coder:nembra.local"));
    EXPECT_FALSE(content["m.relates_to"].toObject()["m.in_reply_to"].toObject()["event_id"].toString().isEmpty());
    EXPECT_EQ(model->status(), Nembra::DecisionStatus::Submitted);
    EXPECT_EQ(model->choice(), QStringLiteral("你的选择 · 允许本次"));
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("decision-approval-submitted"));

    // The answer comes back by sync: the card then shows it from the room, no longer from its own copy.
    const QString event = w.workspace().submitted().constBegin()->event;
    ASSERT_TRUE(waitUntil([&] {
        const Nembra::RoomFeed& feed = w.workspace().feeds().value(productGroup);
        return std::any_of(feed.messages.cbegin(), feed.messages.cend(),
                           [&](const NBCore::ChatMessage& message) { return message.id() == event; });
    }));
    // The row may be drawn by another delegate by now: ask the card that shows it.
    card = cardFor(w, *timeline, QStringLiteral("需要你确认：推送新手引导的改动到 GitHub。"), QStringLiteral("approvalCard"));
    model = presenter(card);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->status(), Nembra::DecisionStatus::Submitted);
    EXPECT_EQ(model->choice(), QStringLiteral("你的选择 · 允许本次"));
}

TEST_F(DecisionWindow, TheApprovalDisclosureIsACompactRowThatAnswersItsKeys)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup, [&](RoomTimeline&) { return !w.workspace().agentIDs().isEmpty(); });
    ASSERT_TRUE(timeline);
    // Return, Space and Enter on the focused row flip it like a click; it reads as open or closed. The
    // room follows its end as the card grows, so the card is brought back into view before each key.
    // A card that the view lets go of while it grows (it scrolls out as the room follows its end) is made
    // anew, collapsed: that press is tried again on the card the window shows then.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter, Qt::Key_Return}) {
        bool pressed = false;
        for (int attempt = 0; attempt < 3 && !pressed; ++attempt) {
            QQuickItem* card = cardFor(w, *timeline, QStringLiteral("需要你确认：推送新手引导的改动到 GitHub。"),
                                       QStringLiteral("approvalCard"));
            DecisionCard* model = presenter(card);
            QPointer<QQuickItem> disclosure = child(card, QStringLiteral("disclosure"));
            ASSERT_TRUE(model && disclosure) << key;
            EXPECT_GE(disclosure->height(), 30);
            const auto value = [&] { return QAccessible::queryAccessibleInterface(disclosure)->text(QAccessible::Description); };
            const bool open = !model->expanded();
            EXPECT_EQ(value(), open ? QStringLiteral("已收起") : QStringLiteral("已展开")) << key;
            disclosure->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(disclosure->hasActiveFocus()) << key;
            QTest::keyPress(w.window(), key);
            QTest::keyRelease(w.window(), key);
            if (!disclosure)
                continue;
            pressed = true;
            EXPECT_EQ(model->expanded(), open) << key;
            EXPECT_EQ(value(), open ? QStringLiteral("已展开") : QStringLiteral("已收起")) << key;
            EXPECT_EQ(child(disclosure, QStringLiteral("disclosureChevron"))->rotation(), open ? 90 : 0) << key;
            if (key == Qt::Key_Space)
                w.screenshot(QStringLiteral("decision-disclosure"));
        }
        ASSERT_TRUE(pressed) << key;
    }
}

TEST_F(DecisionWindow, AQuestionCardKeepsItsChoicesInTheDraftAndSubmitsTheForm)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* timeline = w.openRoom(productGroup, [&](RoomTimeline&) { return !w.workspace().agentIDs().isEmpty(); });
    ASSERT_TRUE(timeline);
    QQuickItem* card = cardFor(w, *timeline, QStringLiteral("有两个问题需要你定一下。"), QStringLiteral("questionCard"));
    DecisionCard* model = presenter(card);
    ASSERT_TRUE(model);
    // A question card takes the width its row gives, unlike an approval card, which stops at 420.
    const QQuickItem* row = card->parentItem() ? card->parentItem()->parentItem() : nullptr;
    ASSERT_TRUE(row);
    EXPECT_EQ(card->width(), row->width());
    EXPECT_GT(card->width(), 420);
    QQuickItem* submit = child(card, QStringLiteral("submitAnswer"));
    ASSERT_TRUE(submit);
    EXPECT_FALSE(submit->isEnabled());

    // Single choice replaces and clears; multiple choice toggles.
    w.click(w.find(QStringLiteral("option:keep")));
    w.click(w.find(QStringLiteral("option:drop")));
    EXPECT_FALSE(model->chosen(QStringLiteral("Q1"), QStringLiteral("keep")));
    EXPECT_TRUE(model->chosen(QStringLiteral("Q1"), QStringLiteral("drop")));
    w.click(w.find(QStringLiteral("option:drop")));
    EXPECT_FALSE(model->chosen(QStringLiteral("Q1"), QStringLiteral("drop")));
    w.click(w.find(QStringLiteral("option:keep")));
    w.click(w.find(QStringLiteral("option:mon")));
    w.click(w.find(QStringLiteral("option:fri")));
    EXPECT_TRUE(model->chosen(QStringLiteral("Q2"), QStringLiteral("mon")));
    EXPECT_TRUE(model->chosen(QStringLiteral("Q2"), QStringLiteral("fri")));
    const QString key = model->key();
    EXPECT_EQ(w.workspace().questionDrafts().value(key).selected.value(QStringLiteral("Q2")),
              (QSet<QString>{QStringLiteral("mon"), QStringLiteral("fri")}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_FALSE(model->deadlineText().isEmpty());
    w.screenshot(QStringLiteral("decision-question"));

    w.click(submit);
    ASSERT_TRUE(waitUntil([&] { return model->status() == Nembra::DecisionStatus::Submitted; }));
    const QList<NBFixture::RecordedRequest> sent = sends(demo.server);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject content = QJsonDocument::fromJson(sent.first().body).object();
    EXPECT_EQ(content["body"].toString(), QStringLiteral("@product-lead 【干预答复】\n保留\n周一；周五"));
    EXPECT_FALSE(w.workspace().questionDrafts().contains(key));
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("decision-question-submitted"));
}

// An answered question reopened later, after signing in again, keeps the width of its row: the answers'
// line reads across the card, not one character a line.
TEST_F(DecisionWindow, AnAnsweredQuestionKeepsItsWidthWhenTheRoomIsOpenedAgain)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    const auto open = [&] {
        return w.openRoom(productGroup, [&](RoomTimeline&) { return !w.workspace().agentIDs().isEmpty(); });
    };
    RoomTimeline* timeline = open();
    ASSERT_TRUE(timeline);
    const QString question = QStringLiteral("有两个问题需要你定一下。");
    QQuickItem* card = cardFor(w, *timeline, question, QStringLiteral("questionCard"));
    ASSERT_TRUE(presenter(card));
    for (const char* option : {"option:keep", "option:mon", "option:fri"})
        w.click(w.find(QString::fromLatin1(option)));
    QCoreApplication::processEvents();
    w.click(child(card, QStringLiteral("submitAnswer")));
    ASSERT_TRUE(waitUntil([&] { return presenter(card)->status() == Nembra::DecisionStatus::Submitted; }));

    w.app().root()->signOut();
    ASSERT_TRUE(waitUntil([&] { return !w.workspace().session(); }));
    w.signIn(demo.server);
    timeline = open();
    ASSERT_TRUE(timeline);
    // The answers as the card lists them, each on one line across the card, inside it.
    QQuickItem* answer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = cardFor(w, *timeline, question, QStringLiteral("questionCard"));
        answer = card ? findShownIn(card, QStringLiteral("你的答复 · 周一；周五")) : nullptr;
        return answer != nullptr;
    }));
    QTest::qWait(200);
    // Signing out forgot what this client sent: the answer found in the room still marks the question
    // answered, and without the agent's receipt it waits for one.
    EXPECT_TRUE(w.workspace().submitted().isEmpty());
    EXPECT_EQ(presenter(card)->status(), Nembra::DecisionStatus::Submitted);
    EXPECT_TRUE(findShownIn(card, QStringLiteral("已提交 · 等待回执")));
    EXPECT_FALSE(findShownIn(card, QStringLiteral("提交答复")));
    const QQuickItem* row = card->parentItem() ? card->parentItem()->parentItem() : nullptr;
    ASSERT_TRUE(row);
    EXPECT_GT(card->width(), 420);
    EXPECT_EQ(card->width(), row->width());
    EXPECT_GT(answer->width(), card->width() - 30);
    EXPECT_LT(answer->height(), 30) << "one line";
    EXPECT_TRUE(w.bounds(card).contains(w.bounds(answer))) << "the card holds its answers";
    w.screenshot(QStringLiteral("decision-question-reopened"));
}

TEST_F(DecisionWindow, TheBellAndTheTrayCountWhatWaitsAndOpenTheMessage)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);

    // Before the room is read, the room list's tray counts its two decisions and the unread mention.
    w.workspace().switchSection(Nembra::SectionID::Teams);
    Nembra::InboxTray* aggregate = w.app().root()->columnList()->inbox();
    ASSERT_TRUE(waitUntil([&] { return aggregate->pendingCount() == 2 && aggregate->unreadCount() == 1; }));
    EXPECT_EQ(aggregate->symbol(), QStringLiteral("tray.full"));
    EXPECT_EQ(aggregate->accessibleName(), QStringLiteral("待处理和提醒，2 项待处理，1 条未读提醒"));
    const QList<Nembra::InboxRows::Row>& rows = aggregate->rows()->rows();
    // The market group's message names the user too, after the product group's.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).title, QStringLiteral("请答复"));
    EXPECT_EQ(rows.at(0).detail, QStringLiteral("引导页的第三步保留还是删除？ / 哪天上线？"));
    EXPECT_EQ(rows.at(1).title, QStringLiteral("工具审批 · 推送文件到 GitHub"));
    EXPECT_EQ(rows.at(1).detail, QStringLiteral("nembra/onboarding"));
    const auto productMention = std::find_if(rows.cbegin(), rows.cend(), [](const Nembra::InboxRows::Row& row) {
        return row.title == QStringLiteral("@你") && row.origin == QStringLiteral("产品研发 · 产品负责人");
    });
    ASSERT_NE(productMention, rows.cend());
    EXPECT_TRUE(productMention->unread);
    QCoreApplication::processEvents();
    w.screenshot(QStringLiteral("inbox-tray"));

    RoomTimeline* timeline = w.openRoom(productGroup, [&](RoomTimeline&) { return !w.workspace().agentIDs().isEmpty(); });
    ASSERT_TRUE(timeline);
    QQuickItem* bell = w.find(QStringLiteral("roomInbox"));
    ASSERT_TRUE(bell && Window::shown(bell));
    auto* tray = qobject_cast<Nembra::InboxTray*>(bell->property("tray").value<QObject*>());
    ASSERT_TRUE(tray);
    ASSERT_TRUE(waitUntil([&] { return tray->pendingCount() == 2 && tray->entries().size() == 3; }));
    EXPECT_EQ(tray->help(), QStringLiteral("本会话的待处理和提醒"));

    w.click(bell);
    QQuickItem* popup = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        popup = w.find(QStringLiteral("inboxRows"));
        return popup && Window::shown(popup) && popup->height() > 0;
    }));
    QTest::qWait(100);
    w.screenshot(QStringLiteral("inbox-bell"));

    // Picking the mention in the open room jumps to it there, without reopening the room.
    const QString message = tray->entries().at(2).message.id();
    QQuickItem* mention = w.find(QStringLiteral("inboxEntry:") + tray->entries().at(2).id());
    ASSERT_TRUE(mention);
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    // The reader is elsewhere: at the room's first row.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    w.click(mention);
    ASSERT_TRUE(waitUntil([&] { return timeline->anchor() == message; })) << "the jump was taken";
    EXPECT_FALSE(w.workspace().inboxJump()) << "and is not left for the room's next show";
    EXPECT_EQ(qobject_cast<RoomTimeline*>(w.app().root()->timeline()), timeline);
    const int row = timeline->rows()->indexOf(message);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* bubble = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, bubble), Q_ARG(int, row));
        return bubble && w.bounds(list).intersects(w.bounds(bubble));
    })) << "the list shows the message";
}

TEST_F(DecisionWindow, PickingAnEntryOfAnotherRoomOpensItAtTheMessage)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    RoomTimeline* first = w.openRoom(productGroup, [&](RoomTimeline&) { return !w.workspace().agentIDs().isEmpty(); });
    ASSERT_TRUE(first);

    // The room list's tray lists the market group's mention beside the open room's entries.
    w.workspace().switchSection(Nembra::SectionID::Teams);
    Nembra::InboxTray* aggregate = w.app().root()->columnList()->inbox();
    const Nembra::InboxEntry* other = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto found = std::find_if(aggregate->entries().cbegin(), aggregate->entries().cend(),
                                        [](const Nembra::InboxEntry& entry) { return entry.room != productGroup; });
        other = found != aggregate->entries().cend() ? &*found : nullptr;
        return other != nullptr;
    }));
    const QString room = other->room;
    const QString event = other->message.id();
    const QString key = other->id();

    QQuickItem* button = nullptr;
    const bool listed = waitUntil([&] {
        // The list of each section has its tray; the shown one is the Teams list's.
        button = NBTest::findShownItem(w.window()->contentItem(), QStringLiteral("roomListInbox"));
        return button != nullptr;
    });
    w.screenshot(QStringLiteral("inbox-other-room-list"));
    ASSERT_TRUE(listed);
    w.click(button);
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        entry = w.find(QStringLiteral("inboxEntry:") + key);
        return entry && Window::shown(entry);
    }));
    QTest::qWait(100);
    w.screenshot(QStringLiteral("inbox-other-room"));
    w.click(entry);

    // The other room opens and its timeline takes the jump: the message is the anchor, drawn in view.
    RoomTimeline* opened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        opened = qobject_cast<RoomTimeline*>(w.app().root()->timeline());
        return opened && opened->roomID() == room && opened->anchor() == event;
    }));
    EXPECT_EQ(w.workspace().selected(), std::optional(room));
    QQuickItem* list = w.find(QStringLiteral("timelineList"));
    ASSERT_TRUE(list);
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const int row = opened->rows()->indexOf(event);
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        if (!item || !Window::shown(item))
            return false;
        const QRectF shown = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        return shown.bottom() > 0 && shown.top() < list->height();
    }));
    // The popover closes on the pick.
    const QObject* popup = button->findChild<QObject*>(QStringLiteral("inboxPopup"));
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->property("opened").toBool());
    w.screenshot(QStringLiteral("inbox-other-room-landed"));
}
