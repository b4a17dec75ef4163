// The inbox of loaded messages: its entries and their order, the tray's counts and texts, a deadline that
// passes, and opening an entry.
#include "tests/Nembra/Workspace/RoomFixture.h"
#include "tests/Support/FakeClock.h"

#include "NBCore/Matrix/MatrixEvent.h"
#include "Nembra/Inbox/ApprovalSummary.h"
#include "Nembra/Inbox/DecisionClock.h"
#include "Nembra/Inbox/InboxTray.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using NBCore::JSONObject;

namespace {

const QString room = QStringLiteral("!ops:hs");
const QString agent = QStringLiteral("@coder:hs");
const QString person = QStringLiteral("@bob:hs");
constexpr qint64 t0 = 1'767'258'000'000; // the fake clock's start

// Gives a key with its value and no outer braces, so that several such parts can be joined with
// commas into one message. The extra text has to start with a comma.
QString approval(const QString& request, const QString& extra = {})
{
    return QStringLiteral(R"("dir.iruzud.approval":{"version":1,"status":"pending","runtime":"codex","request_id":"%1",)"
                          R"("context_id":"C","tool_name":"shell","parameters":{"command":"make"}%2})")
        .arg(request, extra);
}

// One confirmation with two questions, which makes one entry and not two. The extra keys land in
// the block, beside its status.
QString question(const QString& extra = {})
{
    return QStringLiteral(R"("dir.iruzud.run":{"version":"1","blocks":[{"type":"confirmation","confirmation_id":"Q",)"
                          R"("status":"pending","questions":[{"id":"Q1","question":"先做哪个？"},{"id":"Q2","question":"何时？"}]%1}]})")
        .arg(extra);
}

const QString mention = QStringLiteral(R"("m.mentions":{"user_ids":["@me:hs"]})");

NBCore::MatrixEvent event(const QString& id, const QString& sender, qint64 ts, const QString& keys)
{
    // The comma is added only when there are further keys, as the object would not parse with a
    // trailing one. The body is the id followed by "body", which lets a test tell from the detail
    // which message an entry shows.
    return NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
        QStringLiteral(R"({"event_id":"%1","sender":"%2","type":"m.room.message","origin_server_ts":%3,)"
                       R"("content":{"msgtype":"m.text","body":"%1 body"%4}})")
            .arg(id, sender)
            .arg(ts)
            .arg(keys.isEmpty() ? QString() : u',' + keys)
            .toUtf8()
            .constData()));
}

// Each test gets its own workspace with one room, one agent and one other person. receive() and
// marker() change its state, and ids() reads the inbox back in short form.
class InboxTest : public ::testing::Test, protected NBTest::RoomFixture {
protected:
    InboxTest()
    {
        // Must come before the first message, since the age and deadline of everything below are
        // counted from the fake start time.
        w.setClock(clock);
        workers({R"({"name":"coder","matrixUserID":"@coder:hs"})"});
        join(room, QStringLiteral("运维群"), {{me, QStringLiteral("我")}, {agent, QStringLiteral("Coder")}, {person, QStringLiteral("Bob")}});
    }

    void receive(const QList<NBCore::MatrixEvent>& events)
    {
        // Both steps are needed: ingest changes the room, and the rebuild brings the change into
        // the feed from which the inbox is made.
        editRoom(room, [&](NBCore::ChatRoom& chat) { chat.ingest(events); });
        w.rebuild(room);
    }
    void marker(const QString& event)
    {
        // Replaces the markers of all rooms with this one.
        Nembra::WorkspaceProbe::setMarkers(w, QHash<QString, QString>{{room, event}});
    }
    QStringList ids() const
    {
        QStringList list;
        // Unread entries get a star, so one list comparison checks ids, order and read state
        // together.
        for (const Nembra::InboxEntry& entry : w.inbox(room))
            list.append(entry.unread ? entry.id() + u'*' : entry.id());
        return list;
    }

    std::shared_ptr<NBTest::FakeClock> clock = std::make_shared<NBTest::FakeClock>();
};

TEST_F(InboxTest, EntriesFollowTheRules)
{
    // An approval is known by room, sender, runtime, context and request id, and a question by
    // room, sender and confirmation id. The message id is part of neither, so a repeated request
    // keeps its entry.
    const QString approvalKey = QStringLiteral("approval/!ops:hs/@coder:hs/codex/C/");
    const QString questionKey = QStringLiteral("question/!ops:hs/@coder:hs/Q");
    // $both holds an approval, a question and a mention but gives only the two decisions, as its
    // mention adds no notice of its own. $done has its approval settled by the receipt after it,
    // so just its mention is left. $old gives no entry and serves as the read marker later. Among
    // the notices $done precedes $bob because it is newer, 2 seconds old against 3.
    receive({event(QStringLiteral("$old"), person, t0 - 9000, {}),
             event(QStringLiteral("$both"), agent, t0 - 5000, approval(QStringLiteral("A")) + u',' + question() + u',' + mention),
             event(QStringLiteral("$bob"), person, t0 - 3000, mention),
             event(QStringLiteral("$done"), agent, t0 - 2000, approval(QStringLiteral("B")) + u',' + mention),
             event(QStringLiteral("$doneReceipt"), agent, t0 - 1000,
                   QStringLiteral(R"("dir.iruzud.approval":{"version":1,"request_id":"B","runtime":"codex","context_id":"C","status":"approved"})"))});
    // No read marker: nothing is unread. The answered request is a notice; decisions come first.
    EXPECT_EQ(ids(), (QStringList{approvalKey + u'A', questionKey, QStringLiteral("!ops:hs/$done"),
                                  QStringLiteral("!ops:hs/$bob")}));

    // Everything after the marked message is now unread, while the order stays as it was.
    marker(QStringLiteral("$old"));
    EXPECT_EQ(ids(), (QStringList{approvalKey + QStringLiteral("A*"), questionKey + u'*', QStringLiteral("!ops:hs/$done*"),
                                  QStringLiteral("!ops:hs/$bob*")}));
    const QList<Nembra::InboxEntry> entries = w.inbox(room);
    // The title is taken from ApprovalSummary, so the test fixes the words in front of it but not
    // the tool's own name.
    EXPECT_EQ(entries.at(0).title, QStringLiteral("工具审批 · ") + Nembra::ApprovalSummary(QStringLiteral("shell"),
              NBTest::jsonObject(R"({"parameters":{"command":"make"}})")).title());
    EXPECT_EQ(entries.at(0).detail, QStringLiteral("make"));
    EXPECT_EQ(entries.at(1).title, QStringLiteral("请答复"));
    // The texts of both questions are joined in their given order.
    EXPECT_EQ(entries.at(1).detail, QStringLiteral("先做哪个？ / 何时？"));
    EXPECT_EQ(entries.at(2).title, QStringLiteral("@你"));
    EXPECT_EQ(entries.at(2).detail, QStringLiteral("$done body"));

    // The same request again, newer: the newer message is listed, unless it can no longer be answered.
    receive({event(QStringLiteral("$again"), agent, t0 - 500, approval(QStringLiteral("A")))});
    // The entry for request A now shows the message from half a second ago instead of $both, which
    // is 5 seconds old.
    EXPECT_EQ(w.inbox(room).first().message.id(), QStringLiteral("$again"));
}

TEST_F(InboxTest, TheTrayCountsOrdersAndNamesWhatWaits)
{
    Nembra::InboxTray tray(&w, true);
    // Watches the row model through every change below and ends the run if its signals and its
    // content do not agree.
    QAbstractItemModelTester tester(tray.rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Nembra::Conversation listed;
    listed.id = room;
    listed.title = QStringLiteral("运维群");
    tray.setRooms({listed});
    // Brings the tray up to date at once. The tests flush after a change and before reading, so
    // they do not depend on when the tray would update by itself.
    tray.flush();
    EXPECT_TRUE(tray.empty());
    EXPECT_EQ(tray.symbol(), QStringLiteral("tray"));
    EXPECT_EQ(tray.emptyText(), QStringLiteral("已加载的消息中暂无待处理项或提醒"));

    receive({event(QStringLiteral("$m0"), person, t0 - 9000, {}),
             event(QStringLiteral("$both"), agent, t0 - 5000, approval(QStringLiteral("A")) + u',' + question() + u',' + mention),
             event(QStringLiteral("$bob"), person, t0 - 1000, mention)});
    marker(QStringLiteral("$m0"));
    tray.flush();
    // The approval and the question in $both count separately here, unlike in the unread count.
    EXPECT_EQ(tray.pendingCount(), 2);
    EXPECT_EQ(tray.unreadCount(), 2); // the message with two decisions counts once
    EXPECT_EQ(tray.symbol(), QStringLiteral("tray.full"));
    EXPECT_EQ(tray.accessibleName(), QStringLiteral("待处理和提醒，2 项待处理，2 条未读提醒"));
    const QList<Nembra::InboxRows::Row>& rows = tray.rows()->rows();
    // The rows are read by index below, so a wrong number has to end the test first.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.at(0).pending);
    EXPECT_FALSE(rows.at(2).pending); // the newer notice still comes after the decisions
    EXPECT_EQ(rows.at(2).origin, QStringLiteral("运维群 · Bob"));
    // The message is from 08:59:59 UTC, one second before the clock's start at 09:00. The label
    // drops the seconds and does not round up.
    EXPECT_EQ(Nembra::InboxTray::timeLabel(double(t0 - 1000), QLocale(QLocale::Chinese, QLocale::China)),
              QStringLiteral("1月1日 08:59"));

    // A conversation titled like the sender shows the name alone.
    listed.title = QStringLiteral("Bob");
    // The tray was given a copy of the conversation, so the new title reaches it only through
    // another call.
    tray.setRooms({listed});
    tray.flush();
    EXPECT_EQ(tray.rows()->rows().at(2).origin, QStringLiteral("Bob"));

    // With false it is the bell of a single conversation, with its own symbol and help text, over
    // the same workspace and the same entries.
    Nembra::InboxTray bell(&w, false);
    bell.setRooms({listed});
    bell.flush();
    EXPECT_EQ(bell.symbol(), QStringLiteral("bell.badge.fill"));
    EXPECT_EQ(bell.help(), QStringLiteral("本会话的待处理和提醒"));
}

TEST_F(InboxTest, TheTrayTellsItsButtonOnlyWhenWhatTheButtonShowsChanges)
{
    Nembra::InboxTray tray(&w, true);
    Nembra::Conversation listed;
    listed.id = room;
    tray.setRooms({listed});
    tray.flush();
    // Set up after the first flush, so filling the empty tray is not counted.
    QSignalSpy told(&tray, &Nembra::InboxTray::changed);
    receive({event(QStringLiteral("$m0"), person, t0 - 9000, {}), event(QStringLiteral("$bob"), person, t0 - 5000, mention),
             event(QStringLiteral("$ask"), agent, t0 - 4000, approval(QStringLiteral("A")))});
    marker(QStringLiteral("$m0"));
    tray.flush();
    // New messages and a new marker before one flush are told together, as a single change.
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(tray.pendingCount(), 1);
    EXPECT_EQ(tray.unreadCount(), 1);

    // An answer growing below changes the room's feed but nothing the button shows.
    receive({event(QStringLiteral("$answer"), agent, t0 - 3000, {})});
    tray.flush();
    for (int growth = 1; growth <= 3; ++growth) {
        // Each round replaces the text of $answer with a slightly later edit, the way an answer
        // grows while it is being written. The feed differs every time, but neither count does.
        receive({NBCore::MatrixEvent::fromJSON(NBTest::jsonObject(
            QStringLiteral(R"({"event_id":"$grow%1","sender":"@coder:hs","type":"m.room.message","origin_server_ts":%2,)"
                           R"("content":{"msgtype":"m.text","body":"* %1","m.new_content":{"msgtype":"m.text","body":"%1"},)"
                           R"("m.relates_to":{"rel_type":"m.replace","event_id":"$answer"}}})")
                .arg(growth)
                .arg(t0 - 3000 + growth)
                .toUtf8()
                .constData()))});
        tray.flush();
    }
    EXPECT_EQ(told.count(), 1);
    // The approval and the mention; the growing answer has no key that would make it an entry.
    EXPECT_EQ(tray.rows()->rows().size(), 2);

    // Reading the mention changes the count, and the button hears of it.
    marker(QStringLiteral("$answer"));
    tray.flush();
    // $answer is newer than the mention and the request, so marking it read covers both.
    EXPECT_EQ(tray.unreadCount(), 0);
    EXPECT_EQ(told.count(), 2);
}

TEST_F(InboxTest, APassingDeadlineRemovesItsEntryThroughTheOneClock)
{
    Nembra::InboxTray tray(&w, true);
    Nembra::Conversation listed;
    listed.id = room;
    tray.setRooms({listed});
    // The deadline lies 90 seconds after the clock's start, which the two steps of the clock below
    // reach exactly.
    receive({event(QStringLiteral("$soon"), agent, t0 - 1000,
                   approval(QStringLiteral("A"), QStringLiteral(R"(,"expires_at":%1)").arg(t0 + 90'000)))});
    tray.flush();
    ASSERT_EQ(tray.pendingCount(), 1);
    // Taken after the first flush, so that only the work caused by the passing time is counted.
    const quint64 computed = w.inboxComputations();
    // One millisecond short of the deadline, where the entry still has to be there.
    clock->advance(89'999);
    QCoreApplication::processEvents();
    tray.flush();
    EXPECT_EQ(tray.pendingCount(), 1);
    // Now the time equals the deadline, and that already counts as passed.
    clock->advance(1);
    // Lets work queued by the timer run before the tray is flushed.
    QCoreApplication::processEvents();
    tray.flush();
    EXPECT_EQ(tray.pendingCount(), 0);
    // The whole 90 seconds cost one computation: none for the step that changed nothing, and one
    // for the entry that went.
    EXPECT_EQ(w.inboxComputations(), computed + 1);
    // Objects given to deleteLater are not removed by processEvents here, so their deletion is
    // asked for by name. Otherwise a timer waiting to be deleted could still be counted as
    // pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(clock->pending(), 0);
    // No request with a deadline is left, so the clock shared by the workspace has nothing to wait
    // for.
    EXPECT_FALSE(Nembra::DecisionClock::of(w).armed());
}

TEST_F(InboxTest, OpeningAnEntryJumpsAndOpensOnlyAnotherShownRoom)
{
    receive({event(QStringLiteral("$bob"), person, t0 - 1000, mention)});
    // Kept as a value, so it can be opened again after the room has changed and the inbox no
    // longer lists it.
    const Nembra::InboxEntry entry = w.inbox(room).first();
    w.openInbox(entry);
    ASSERT_TRUE(w.inboxJump());
    EXPECT_EQ(*w.inboxJump(), (Nembra::InboxJump{room, QStringLiteral("$bob")}));

    // Clears the first jump; otherwise the check after the second opening would see the old one.
    w.setInboxJump(std::nullopt);
    editRoom(room, [](NBCore::ChatRoom& chat) { chat.encrypted = true; });
    w.openInbox(entry);
    // An entry from before the room was encrypted is no longer followed, and the room's inbox is
    // empty too.
    EXPECT_FALSE(w.inboxJump());
    EXPECT_TRUE(w.inbox(room).isEmpty());
}

} // namespace
