// Who may follow a review, the repair request it writes into the room's draft, and the card's state.
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/ReviewCard/ReviewCardModel.h"
#include "tests/Nembra/Workspace/RoomFixture.h"

#include <gtest/gtest.h>

using namespace Nembra;
using NBTest::jsonObject;

namespace {

const QString room = QStringLiteral("!r");
const QString agent = QStringLiteral("@reviewer:hs");

// Title is empty and "doc-2" has an empty anchor and neither "repro" nor "owner_node", so the
// tests below reach the fallbacks: the generic card title and the issue id standing in for the
// anchor.
const char* const report = R"({"type": "review.report", "round": 2, "verdict": "revision_needed", "title": "",
    "summary": "两处问题", "issues": [
        {"id": "login", "severity": "blocker", "anchor": "登录页按钮", "repro": "连续点击两次", "owner_node": "frontend"},
        {"id": "doc-2", "severity": "suggestion", "anchor": ""}]})";

// Puts a progress block ahead of the report, so the report sits at block index 1. The card tests
// rely on that index.
NBCore::MatrixEvent reportEvent(const QString& id, const QString& sender, const char* block = report, double ts = 10)
{
    // The three-argument arg() fills %1 to %3 in one pass and leaves %4 for the number. The block
    // must hold no "%4" of its own, or the second call would replace that as well.
    return NBCore::MatrixEvent::fromJSON(jsonObject(qPrintable(QStringLiteral(
        R"({"type": "m.room.message", "event_id": "%1", "sender": "%2", "origin_server_ts": %4,
            "content": {"msgtype": "m.text", "body": "审查完成", "dir.iruzud.run": {"id": "run", "blocks": [
                {"type": "progress", "title": "进度"}, %3]}}})")
                                                                .arg(id, sender, QString::fromUtf8(block))
                                                                .arg(ts))));
}

// A room with one agent and the user, in which both have sent the same report: "$r1" comes from
// the agent and "$h1" from the user. The sender is what sets the two messages apart.
struct Fixture : NBTest::RoomFixture {
    Fixture()
    {
        profile(QStringLiteral("me"), 1);
        // The manager row is what ties "@reviewer:hs" to an agent; without it, "$r1" would come
        // from an ordinary room member.
        managers({R"({"name": "reviewer", "matrixUserID": "@reviewer:hs"})"});
        join(room, QStringLiteral("评审"), {{me, QString()}, {agent, QString()}});
        add({reportEvent(QStringLiteral("$r1"), agent), reportEvent(QStringLiteral("$h1"), me)});
    }
    // Ingesting changes the Matrix state of the room, while message() reads the feed, so the room
    // is rebuilt before a test looks anything up.
    void add(const QList<NBCore::MatrixEvent>& events)
    {
        w.editMatrix([&](NBCore::MatrixState& state) { ingestMac(state.rooms[room], events); });
        w.rebuild(room);
    }
    // Returns a copy, so a test can hold on to a message as it was drawn while the feed moves on.
    NBCore::ChatMessage message(const QString& id) const
    {
        for (const NBCore::ChatMessage& shown : w.feeds()[room].messages)
            if (shown.id() == id)
                return shown;
        // A fatal gtest assertion needs a function returning void. This one records a failure and
        // hands back an empty message, so the test goes on but is marked failed.
        ADD_FAILURE() << "no message " << id.toStdString();
        return NBCore::ChatMessage();
    }
    // Dereferences the result unchecked, so the constant above must stay a block that parse()
    // accepts.
    ReviewReport parsed() const { return *ReviewReport::parse(jsonObject(report)); }
    // A room without a draft reads as empty text here. Tests that must tell "no draft" from "empty
    // draft" ask drafts().contains() instead.
    QString draft() const { return w.drafts().value(room).text; }
};

} // namespace

// Starts each case from a fresh fixture in which following is allowed, applies one change and asks
// again. Levels 1 and 2 may follow, 0 and 3 may not. A draft or a send blocks following just when
// it is in this room and, for the draft, when it is editing a message.
TEST(ReviewFollow, WhoMayFollowAReview)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
        // Holds an event id, not a user id: "$r1" picks the agent's message and "$h1" the user's
        // own.
        const char* sender;
        bool allowed;
    } cases[] = {
        {"admin", [](Fixture&) {}, "$r1", true},
        {"level 2", [](Fixture& f) { f.profile(QStringLiteral("me"), 2); }, "$r1", true},
        {"level 0", [](Fixture& f) { f.profile(QStringLiteral("me"), 0); }, "$r1", false},
        {"level 3", [](Fixture& f) { f.profile(QStringLiteral("me"), 3); }, "$r1", false},
        {"no profile", [](Fixture& f) { WorkspaceProbe::setProfile(f.w, std::optional<NBCore::Profile>()); }, "$r1", false},
        {"may not post",
         [](Fixture& f) {
             // The event names no users, so by the Matrix default the user has power 0, below the
             // 50 asked for sending messages.
             f.editRoom(room, [](NBCore::ChatRoom& r) {
                 ingestMac(r, {NBCore::MatrixEvent::fromJSON(jsonObject(R"({"type": "m.room.power_levels", "state_key": "",
                     "event_id": "$pl", "sender": "@x:hs", "origin_server_ts": 1, "content": {"events_default": 50}})"))});
             });
         },
         "$r1", false},
        {"sent by a person", [](Fixture&) {}, "$h1", false},
        {"draft edits a message",
         [](Fixture& f) {
             // The message being edited is "$h1", not the report, so an edit of an unrelated
             // message is enough to block following.
             f.w.editDrafts([&](QHash<QString, Draft>& drafts) { drafts[room] = Draft().editing(f.message("$h1")); });
         },
         "$r1", false},
        {"draft without edit",
         [](Fixture& f) { f.w.editDrafts([](QHash<QString, Draft>& drafts) { drafts[room].text = QStringLiteral("x"); }); },
         "$r1", true},
        {"sending", [](Fixture& f) { WorkspaceProbe::editSending(f.w, [](QSet<QString>& s) { s.insert(room); }); }, "$r1", false},
        {"sending elsewhere", [](Fixture& f) { WorkspaceProbe::editSending(f.w, [](QSet<QString>& s) { s.insert("!other"); }); }, "$r1", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.change(f);
        EXPECT_EQ(f.w.canFollowReview(f.message(QString::fromUtf8(c.sender)), room), c.allowed) << c.name;
    }
}

TEST(ReviewFollow, TheRepairRequestGoesAfterTheDraftInReportOrder)
{
    Fixture f;
    // Copied before the draft is edited, because the lambda below stores it as the quote.
    NBCore::ChatMessage quoted = f.message("$h1");
    f.w.editDrafts([&](QHash<QString, Draft>& drafts) {
        Draft draft;
        draft.text = QStringLiteral("请尽快处理");
        draft.file = Attachment{QStringLiteral("a.txt"), "abc", std::nullopt};
        draft.quote = quoted;
        draft.thread = QStringLiteral("$root");
        // Gives the draft a recorded send attempt, so that its absence after the append proves
        // something.
        draft.setAttempt(Draft::MessageAttempt{});
        drafts[room] = draft;
    });
    const QString before = f.w.drafts()[room].transaction();
    // The ids are given out of order and with one the report lacks. The text must still list
    // "login" before "doc-2", as the report does, and count 2 issues rather than 3.
    f.w.appendReview(f.parsed(), {"doc-2", "login", "unknown"}, f.message("$r1"), room);
    const Draft& after = f.w.drafts()[room];
    // Two line feeds part the old text from the block. "doc-2" has an empty anchor, so its line
    // shows the id, and with no repro or owner the two indented lines are left out.
    EXPECT_EQ(after.text, QStringLiteral("请尽快处理\n\n【修复派单 · 第 2 轮】\n请处理以下 2 个审查问题（原报告事件 $r1）\n\n"
                                         "1. [阻断] 登录页按钮\n   复现步骤 · 连续点击两次\n   责任节点 · frontend\n"
                                         "2. [建议] doc-2"));
    // New text makes this another message: it gets a new transaction and drops the old attempt,
    // while file, quote and thread stay as they were.
    EXPECT_NE(after.transaction(), before);
    EXPECT_FALSE(after.attempt());
    ASSERT_TRUE(after.file);
    EXPECT_EQ(after.file->name, u"a.txt");
    ASSERT_TRUE(after.quote);
    EXPECT_EQ(after.quote->id(), u"$h1");
    EXPECT_EQ(after.thread, u"$root");

    // An empty draft gets the block alone; a line feed at the end of the text stays.
    Fixture empty;
    empty.w.appendReview(empty.parsed(), {"doc-2"}, empty.message("$r1"), room);
    EXPECT_EQ(empty.draft(), QStringLiteral("【修复派单 · 第 2 轮】\n请处理以下 1 个审查问题（原报告事件 $r1）\n\n1. [建议] doc-2"));
    Fixture trailing;
    trailing.w.editDrafts([](QHash<QString, Draft>& drafts) { drafts[room].text = QStringLiteral("先看这个\n"); });
    trailing.w.appendReview(trailing.parsed(), {"doc-2"}, trailing.message("$r1"), room);
    // One line feed comes from the draft and two from the separator, which makes three: the
    // existing text is not trimmed.
    EXPECT_TRUE(trailing.draft().startsWith(QStringLiteral("先看这个\n\n\n【修复派单")));
}

// Each case must leave the room without a draft entry, which is stricter than a draft with empty
// text.
TEST(ReviewFollow, NothingIsAppended)
{
    struct Case {
        const char* name;
        // Changes the fixture if needed and returns the message to pass on, which may by then be
        // out of date.
        std::function<NBCore::ChatMessage(Fixture&)> prepare;
        QSet<QString> chosen;
    } cases[] = {
        {"nothing chosen", [](Fixture& f) { return f.message("$r1"); }, {}},
        {"no chosen id matches", [](Fixture& f) { return f.message("$r1"); }, {"nope"}},
        {"sent by a person", [](Fixture& f) { return f.message("$h1"); }, {"login"}},
        {"edited since drawn",
         [](Fixture& f) {
             // Taken before the replacement arrives. The copy still has the id "$r1", so matching
             // by id alone would let this append through.
             const NBCore::ChatMessage drawn = f.message("$r1");
             f.add({NBCore::MatrixEvent::fromJSON(jsonObject(R"({"type": "m.room.message", "event_id": "$e1",
                 "sender": "@reviewer:hs", "origin_server_ts": 20, "content": {"msgtype": "m.text", "body": "* 改",
                 "m.new_content": {"msgtype": "m.text", "body": "改"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$r1"}}})"))});
             return drawn;
         },
         {"login"}},
        {"no longer in the feed",
         [](Fixture& f) {
             const NBCore::ChatMessage drawn = f.message("$r1");
             // Empties the feeds while the drawn copy lives on, so the lookup of "$r1" finds
             // nothing.
             WorkspaceProbe::setFeeds(f.w, QHash<QString, RoomFeed>());
             return drawn;
         },
         {"login"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        const NBCore::ChatMessage message = c.prepare(f);
        f.w.appendReview(f.parsed(), c.chosen, message, room);
        EXPECT_FALSE(f.w.drafts().contains(room)) << c.name;
    }
}

TEST(ReviewCardModel, TicksLiveWithTheReportVersionAndTheControlsFollowTheRoom)
{
    Fixture f;
    // A second report from the same agent, also at block index 1, so switching the card between
    // the two takes just a new message id.
    f.add({reportEvent(QStringLiteral("$r2"), agent,
                       R"({"type": "review.report", "round": 1, "verdict": "pass", "title": "第二份",
                           "issues": [{"id": "x", "severity": "suggestion"}]})", 30)});
    ReviewCardModel card;
    card.setWorkspace(&f.w);
    card.setRoomId(room);
    card.setMessageId(QStringLiteral("$r1"));
    card.setBlockIndex(1);
    ASSERT_TRUE(card.valid());
    EXPECT_EQ(card.title(), u"审查报告");
    EXPECT_EQ(card.meta(), u"第 2 轮 · 需修订");
    EXPECT_TRUE(card.controls());
    EXPECT_TRUE(card.expanded());
    EXPECT_EQ(card.buttonText(), u"将所选问题加入草稿");
    // Ticked in reverse, yet chosen() lists "login" first: the order is that of the report, not of
    // the clicks.
    card.setChosen(QStringLiteral("doc-2"), true);
    card.setChosen(QStringLiteral("login"), true);
    EXPECT_EQ(card.chosen(), QStringList({"login", "doc-2"}));
    EXPECT_EQ(card.buttonText(), u"将 2 个问题加入草稿");
    // Collapsed here so that the return to "$r1" below can show that the open state is kept per
    // report, like the ticks.
    card.setExpanded(false);

    // The delegate is recycled for the other report, then comes back: each shows its own ticks.
    card.setMessageId(QStringLiteral("$r2"));
    EXPECT_EQ(card.title(), u"第二份");
    EXPECT_TRUE(card.chosen().isEmpty());
    EXPECT_TRUE(card.expanded());
    card.setMessageId(QStringLiteral("$r1"));
    EXPECT_EQ(card.chosen(), QStringList({"login", "doc-2"}));
    EXPECT_FALSE(card.expanded());

    // A send in the room takes the controls away until it ends.
    WorkspaceProbe::editSending(f.w, [](QSet<QString>& s) { s.insert(room); });
    EXPECT_FALSE(card.controls());
    WorkspaceProbe::editSending(f.w, [](QSet<QString>& s) { s.remove(room); });
    EXPECT_TRUE(card.controls());

    // Both ticks outlived the send above, so the request counts 2 issues. Appending then clears
    // them.
    card.append();
    EXPECT_TRUE(card.chosen().isEmpty());
    EXPECT_TRUE(f.draft().contains(QStringLiteral("请处理以下 2 个审查问题（原报告事件 $r1）")));

    // An edit of the report is a new card: nothing ticked, open.
    card.setChosen(QStringLiteral("login"), true);
    // The empty object in front keeps the report at block index 1 after the edit, so the card
    // still finds it without a new index.
    f.add({NBCore::MatrixEvent::fromJSON(jsonObject(qPrintable(QStringLiteral(
        R"({"type": "m.room.message", "event_id": "$e1", "sender": "@reviewer:hs", "origin_server_ts": 40,
            "content": {"msgtype": "m.text", "body": "* 改", "m.relates_to": {"rel_type": "m.replace", "event_id": "$r1"},
                "m.new_content": {"msgtype": "m.text", "body": "改", "dir.iruzud.run": {"id": "run", "blocks": [{}, %1]}}}})")
                                                          .arg(QString::fromUtf8(report)))))});
    ASSERT_TRUE(card.valid());
    EXPECT_TRUE(card.chosen().isEmpty());
    // The test collapsed the card earlier and did not open it again, so being open here comes from
    // the new version of the report.
    EXPECT_TRUE(card.expanded());

    // A block that is no report shows no card.
    card.setBlockIndex(0);
    EXPECT_FALSE(card.valid());
}

TEST(ReviewCardModel, TicksAndOpenStatesGoWithTheAccount)
{
    Fixture f;
    ReviewCardModel card;
    card.setWorkspace(&f.w);
    card.setRoomId(room);
    card.setMessageId(QStringLiteral("$r1"));
    card.setBlockIndex(1);
    ASSERT_TRUE(card.valid());
    card.setChosen(QStringLiteral("login"), true);
    card.setExpanded(false);
    int changes = 0;
    // Connected after the tick and the collapse, so the count covers just what signing in causes.
    QObject::connect(&card, &ReviewCardModel::stateChanged, [&] { ++changes; });

    // The same user signed in again is another account, and the card starts afresh.
    f.signIn(f.me);
    // At least one signal is required, since a view would otherwise keep showing the old ticks.
    // The exact number is left open.
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(card.chosen().isEmpty());
    EXPECT_TRUE(card.expanded());
}
