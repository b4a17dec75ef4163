// The terms of one bubble: avatar column, sender line, run state, notice, quote, attachment, process,
// text and read line, over one fixture feed.
#include "tests/Nembra/Timeline/TimelineFixture.h"

#include "Nembra/Timeline/BubblePresenter.h"
#include "Nembra/Timeline/TimelineRows.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

using namespace NBTimelineTest;
using Nembra::BubblePlace;
using Nembra::BubbleScope;
using Nembra::BubbleTerms;
using Nembra::ChatBubble;
using Nembra::RoomFeed;

namespace {

// The default locale is global to the process and decides how times read, so it is set before each
// test and put back to C afterwards. The time test changes it further and relies on the same
// reset.
class BubblePresenter : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// One row of the table: a bubble and its place, a change to the common scope, and the checks on
// the resulting terms. Each row checks just the terms it is about.
struct Case {
    const char* name;
    ChatBubble bubble;
    BubblePlace place;
    // Changes the scope of a group chat of the user, Bob and the agent.
    std::function<void(BubbleScope&)> scope;
    std::function<void(const BubbleTerms&)> expect;
};

// Keeps the group chat with three members, in which the agent is an ordinary sender with an avatar
// and a name.
const auto unchanged = [](BubbleScope&) {};
// Replaces the members, so that the user and the agent are the only two. Rows that need a
// variation call this first and then alter the map.
const auto assistantChat = [](BubbleScope& scope) {
    scope.assistant = true;
    scope.peer = agent;
    scope.members = {{user, user}, {agent, QStringLiteral("Agent")}};
};

// 13:20 in Shanghai, whose zone the test process does not have: times are in UTC here.
constexpr double noon = 1'700'000'000'000.0;

// The content of an agent's message about an artifact of task "T" in room "!room:hs", as the service sends it.
const QString digest(64, u'a');
// `fields` is inserted as raw JSON after the version and must hold at least one pair, or the comma
// before it would break the object. The digest fills both the artifact id and the version. The
// three values are substituted in one pass, so a percent sign inside one of them is not taken for
// a placeholder.
QByteArray output(const char* fields, const char* msgtype = "m.file")
{
    return QStringLiteral(R"({"msgtype": "%1", "url": "mxc://hs/o", "info": {"size": 7},
        "dir.iruzud.task_artifact": {"taskId": "T", "artifactId": "%2", "version": "%2", %3}})")
        .arg(QLatin1String(msgtype), digest, QLatin1String(fields))
        .toUtf8();
}

// The workspace's task records as the room view hands them to its bubbles.
const auto withTasks = [](BubbleScope& scope) {
    // The scope's room and the record's `room_id` agree, and the id `T` matches the `taskId` that
    // `output` writes; the title found this way is what the bubble shows.
    scope.room = QStringLiteral("!room:hs");
    scope.tasks = std::make_shared<const Nembra::TaskRecordIndex>(QList<Nembra::WorkItemRecord>{Nembra::WorkItemRecord(
        NBTest::jsonObject(R"({"task_id": "T", "title": "季度报告", "room_id": "!room:hs", "team_id": "g"})"))});
};

} // namespace

TEST_F(BubblePresenter, Table)
{
    const QString steps = QStringLiteral("$steps");
    // One feed serves all rows, and its entries are keyed by event id. A row picks up a stopped
    // mark, phase or steps by naming its message accordingly, while other ids find nothing.
    RoomFeed feed;
    const auto quoted = message(QStringLiteral("$b1"), bob, noon, QStringLiteral("first words"));
    feed.messages = {quoted};
    // This event is also given the unavailable phase below, so its row shows which of the two
    // wins.
    feed.stopped = {QStringLiteral("$stopped")};
    feed.phases = {{QStringLiteral("$stopped"), Nembra::RunPhase::Unavailable},
                   {QStringLiteral("$unavailable"), Nembra::RunPhase::Unavailable},
                   {steps, Nembra::RunPhase::Unavailable}};
    // Two recorded entries, a call and its result with the same id, count as two steps.
    feed.process = {{steps, {NBTest::jsonObject(R"({"type": "tool_call", "id": "s1", "name": "grep"})"),
                             NBTest::jsonObject(R"({"type": "tool_result", "id": "s1", "text": "ok"})")}}};
    // Maps an event id to its position in `feed.messages`. It must match the list above, as quotes
    // are resolved through it.
    const QHash<QString, qsizetype> index{{QStringLiteral("$b1"), 0}};
    Nembra::Execution live;
    live.id = QStringLiteral("r1");
    live.agent = agent;

    const QList<Case> cases{
        {"an agent's credential request shows its text without the marker",
         bubble(message("$secure", agent, noon, "请填写密钥。\n\n[secure_input:0123456789abcdef0123456789abcdef]")), {}, unchanged,
         [](const BubbleTerms& t) {
             // The blank lines before the marker go along with it, leaving no empty space at the
             // end of the text.
             EXPECT_EQ(t.text, QStringLiteral("请填写密钥。"));
             EXPECT_FALSE(t.richText.contains(QStringLiteral("secure_input")));
         }},
        {"own message", bubble(message("$own", user, noon, "hello", nullptr, noon + 65'000)), {}, unchanged,
         [](const BubbleTerms& t) {
             EXPECT_TRUE(t.own);
             // An own message gets a spacer in the avatar column, while others get an avatar, a
             // placeholder or nothing.
             EXPECT_EQ(t.lead, BubbleTerms::Lead::Spacer);
             EXPECT_FALSE(t.senderLine);
             EXPECT_TRUE(t.textShown);
             // The later of send and edit.
             EXPECT_TRUE(t.readLine);
             // The message was sent at 22:13:20 UTC and edited 65 seconds later, at 22:14:25, so
             // the minute shown is that of the edit.
             EXPECT_EQ(t.readTime, QStringLiteral("22:14"));
             EXPECT_TRUE(t.elapsed.isEmpty());
             EXPECT_EQ(t.topPadding, 10);
         }},
        {"first of another sender's group", bubble(message("$b2", bob, noon, "hi")), {}, unchanged,
         [](const BubbleTerms& t) {
             EXPECT_FALSE(t.own);
             EXPECT_EQ(t.lead, BubbleTerms::Lead::Avatar);
             EXPECT_TRUE(t.senderLine);
             EXPECT_TRUE(t.senderNameShown);
             EXPECT_EQ(t.senderName, bob);
             EXPECT_EQ(t.time, QStringLiteral("22:13"));
             // The tooltip keeps the raw milliseconds; the formatting happens later, as the last
             // test shows.
             EXPECT_EQ(t.tooltipTime, noon);
             EXPECT_FALSE(t.readLine);
         }},
        {"grouped follower", bubble(message("$b3", bob, noon + 1000, "again")), {.grouped = true}, unchanged,
         [](const BubbleTerms& t) {
             // A follower in a group keeps the column's place without an avatar, and its top
             // padding drops from 10 to 5.
             EXPECT_EQ(t.lead, BubbleTerms::Lead::Placeholder);
             EXPECT_FALSE(t.senderLine);
             EXPECT_EQ(t.topPadding, 5);
         }},
        {"sole assistant", bubble(message("$a1", agent, noon, "answer")), {}, assistantChat,
         [](const BubbleTerms& t) {
             EXPECT_TRUE(t.soleAssistant);
             // With a single assistant there is nobody to tell apart, so the avatar column and the
             // sender line both go, and the read line appears under the answer.
             EXPECT_EQ(t.lead, BubbleTerms::Lead::None);
             EXPECT_FALSE(t.senderLine);
             EXPECT_TRUE(t.readLine);
         }},
        {"sole assistant with no members yet", bubble(message("$a2", agent, noon, "answer")), {},
         [](BubbleScope& scope) {
             // An empty member map does not contradict the assistant chat, so the layout is the
             // same before the members have arrived.
             assistantChat(scope);
             scope.members.clear();
         },
         [](const BubbleTerms& t) { EXPECT_TRUE(t.soleAssistant); }},
        {"same agent with a third member", bubble(message("$a3", agent, noon, "answer")), {},
         [](BubbleScope& scope) {
             // A third member is enough to end the special layout, even though `assistant` and
             // `peer` are still set: avatar and name return and the read line goes.
             assistantChat(scope);
             scope.members.insert(bob, bob);
         },
         [](const BubbleTerms& t) {
             EXPECT_FALSE(t.soleAssistant);
             EXPECT_EQ(t.lead, BubbleTerms::Lead::Avatar);
             EXPECT_TRUE(t.senderNameShown);
             // The name comes from the scope's members, not from the sender's id.
             EXPECT_EQ(t.senderName, QStringLiteral("Agent"));
             EXPECT_FALSE(t.readLine);
         }},
        {"sole assistant's streaming bubble shows its line without name", bubble(message("$a4", agent, noon, "…"), true),
         {.more = true}, assistantChat,
         [](const BubbleTerms& t) {
             // The line is needed here for the run state, so it is shown without the name; the
             // read line waits while the answer is still streaming.
             EXPECT_TRUE(t.senderLine);
             EXPECT_FALSE(t.senderNameShown);
             EXPECT_EQ(t.runState, QStringLiteral("正在输出…"));
             EXPECT_FALSE(t.readLine);
         }},
        {"body equals the file name",
         bubble(message("$file", agent, noon, "report.pdf", R"({"msgtype": "m.file", "url": "mxc://hs/report"})")), {},
         unchanged,
         [](const BubbleTerms& t) {
             // The content has no `filename`, so the body serves as the name. Showing it as text
             // too would repeat it, hence the hidden text.
             EXPECT_EQ(t.file.value("name"), QStringLiteral("report.pdf"));
             EXPECT_FALSE(t.image);
             EXPECT_FALSE(t.textShown);
         }},
        {"body besides a file name",
         bubble(message("$file2", agent, noon, "see this",
                        R"({"msgtype": "m.file", "url": "mxc://hs/r", "filename": "r.txt"})")),
         {}, unchanged,
         [](const BubbleTerms& t) {
             // With a `filename` given, the body is a caption of its own and stays visible.
             EXPECT_EQ(t.file.value("name"), QStringLiteral("r.txt"));
             EXPECT_TRUE(t.taskTitle.isEmpty());
             EXPECT_TRUE(t.textShown);
         }},
        {"image", bubble(message("$image", agent, noon, "a.png", R"({"msgtype": "m.image", "url": "mxc://hs/a"})")), {},
         unchanged,
         [](const BubbleTerms& t) {
             // An image follows the same rule: its body is just the file name and is not repeated
             // as text.
             EXPECT_TRUE(t.image);
             EXPECT_FALSE(t.textShown);
             EXPECT_TRUE(t.taskTitle.isEmpty());
         }},
        {"published task output",
         bubble(message("$out", agent, noon, "report.csv", output(R"("name": "out/report.csv", "kind": "output", "size": 2048)").constData())),
         {}, withTasks,
         [](const BubbleTerms& t) {
             // The name is the last part of the artifact's path, `report.csv` from
             // `out/report.csv`, while `path` keeps the whole. The text is hidden because the body
             // equals the short name, not the full path.
             EXPECT_EQ(t.file.value("name"), QStringLiteral("report.csv"));
             EXPECT_EQ(t.file.value("path"), QStringLiteral("out/report.csv"));
             // The origin joins the title of the task record with the version, which is the digest
             // here.
             EXPECT_EQ(t.file.value("origin"), QStringLiteral("季度报告 · v") + digest);
             EXPECT_FALSE(t.file.value("detail").toString().isEmpty());
             EXPECT_EQ(t.taskTitle, QStringLiteral("季度报告"));
             EXPECT_FALSE(t.textShown);
         }},
        {"sensitive team output without media",
         bubble(message("$secret", agent, noon, "已交付", output(R"("name": "keys.txt", "sensitive": true, "team": "g")", "m.text").constData())),
         {}, withTasks,
         [](const BubbleTerms& t) {
             EXPECT_EQ(t.file.value("name"), QStringLiteral("keys.txt"));
             // The artifact fields make this a file entry although the message type is plain text,
             // and the sensitive mark chooses the shield icon. The body differs from the name, so
             // it is shown as well.
             EXPECT_EQ(t.file.value("icon"), QStringLiteral("exclamationmark.shield"));
             EXPECT_EQ(t.taskTitle, QStringLiteral("季度报告"));
             EXPECT_TRUE(t.textShown);
         }},
        {"task output of a task the workspace does not know",
         bubble(message("$stray", agent, noon, "report.csv", output(R"("name": "out/report.csv", "kind": "output")").constData())),
         {}, unchanged,
         [](const BubbleTerms& t) {
             // Without a matching record the artifact fields are not used: the path is the plain
             // `report.csv`, not `out/report.csv`, and there is no task title.
             EXPECT_EQ(t.file.value("path"), QStringLiteral("report.csv"));
             EXPECT_TRUE(t.taskTitle.isEmpty());
         }},
        {"process only with steps",
         bubble(message(steps, agent, noon, "working", R"({"dir.iruzud.progress_only": true,
                                           "dir.iruzud.run": {"id": "r", "blocks": [{"type": "tool_call", "id": "s1"}]}})")), {}, unchanged,
         [](const BubbleTerms& t) {
             EXPECT_TRUE(t.process);
             // The steps come from the feed, not from the message: its content lists one block,
             // while the feed recorded two entries for this event.
             EXPECT_EQ(t.steps, 2);
             EXPECT_FALSE(t.textShown);
             // Unavailable with recorded steps shows no word.
             EXPECT_TRUE(t.runState.isEmpty());
         }},
        {"process only without steps shows its text",
         bubble(message("$nosteps", agent, noon, "working", R"({"dir.iruzud.progress_only": true,
                                           "dir.iruzud.run": {"id": "r", "blocks": [{"type": "tool_call", "id": "s1"}]}})")), {}, unchanged,
         [](const BubbleTerms& t) {
             // The same content under an id without recorded steps. Its own block does not make a
             // process, and the text is shown so that the bubble is not left empty.
             EXPECT_FALSE(t.process);
             EXPECT_TRUE(t.textShown);
         }},
        {"live run at an agent's bubble", bubble(message("$live", agent, noon, "going"), true), {.live = live},
         unchanged,
         [](const BubbleTerms& t) {
             // A live run is enough to show the process with no step recorded yet. It also takes
             // the place of the streaming word, which would otherwise appear since the bubble is
             // streaming.
             EXPECT_TRUE(t.process);
             EXPECT_TRUE(t.runState.isEmpty());
         }},
        {"execution content", bubble(message("$exec", agent, noon, "s", R"({"dez.udizir.execution": {"status": "running"}})")),
         {}, unchanged, [](const BubbleTerms& t) { EXPECT_FALSE(t.textShown); }},
        {"address of the assistant hidden",
         bubble(message("$addr", user, noon, "@agent:hs 你好", R"({"m.mentions": {"user_ids": ["@agent:hs"]}})")), {},
         assistantChat, [](const BubbleTerms& t) { EXPECT_EQ(t.text, QStringLiteral("你好")); }},
        {"quote not in the feed",
         bubble(message("$q1", bob, noon, "yes", R"({"m.relates_to": {"m.in_reply_to": {"event_id": "$gone"}}})")), {},
         unchanged,
         [](const BubbleTerms& t) {
             EXPECT_EQ(t.quote, QStringLiteral("↪ 原消息暂不可用"));
             EXPECT_EQ(t.quoteEvent, QStringLiteral("$gone"));
         }},
        {"quote in the feed",
         bubble(message("$q2", bob, noon, "yes", R"({"m.relates_to": {"m.in_reply_to": {"event_id": "$b1"}}})")), {},
         unchanged, [](const BubbleTerms& t) { EXPECT_EQ(t.quote, QStringLiteral("↪ first words")); }},
        {"stopped beats unavailable", bubble(message("$stopped", agent, noon, "x"), true), {}, unchanged,
         [](const BubbleTerms& t) {
             EXPECT_TRUE(t.status);
             // Three states apply at once: stopped, unavailable and streaming. The stop wins, and
             // it is not styled as a warning.
             EXPECT_EQ(t.runState, QStringLiteral("已停止"));
             EXPECT_FALSE(t.runStateWarning);
         }},
        {"unavailable beats streaming", bubble(message("$unavailable", agent, noon, "x"), true), {}, unchanged,
         [](const BubbleTerms& t) {
             // The bubble is marked as streaming, but the phase recorded in the feed takes
             // precedence. With no recorded steps the word is shown, unlike in the row with steps
             // above.
             EXPECT_EQ(t.runState, QStringLiteral("运行不可用"));
             EXPECT_TRUE(t.runStateWarning);
         }},
        {"reminder then mention",
         bubble(message("$notice", agent, noon, "记得开会",
                        R"({"dir.iruzud.assistant_reminder": {"recipient": "@me:hs", "title": "会议"},
                            "m.mentions": {"user_ids": ["@me:hs"]}})")),
         {}, unchanged,
         [](const BubbleTerms& t) {
             // One message can carry both marks: the reminder names the user as recipient and the
             // mention lists the same id, and neither hides the other.
             EXPECT_TRUE(t.status);
             EXPECT_TRUE(t.reminder);
             EXPECT_TRUE(t.mention);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so a row's change to the scope does not reach the next one. The
        // change must run before `presentBubble` reads the scope.
        BubbleScope scope{.user = user, .agents = {agent}, .members = {{user, user}, {bob, bob}, {agent, "Agent"}}};
        c.scope(scope);
        c.expect(Nembra::presentBubble(c.bubble, c.place, feed, scope, index));
    }
}

TEST_F(BubblePresenter, AnAssistantAnswerShowsHowLongItsRunTook)
{
    // Here the feed is derived from a room's events instead of being filled by hand. The progress
    // notice and the answer share the run id `r1`, which ties them together.
    const NBCore::ChatRoom chat = room(
        {event("$p", agent, noon,
               R"({"msgtype": "m.notice", "body": "working", "dir.iruzud.run_id": "r1", "dir.iruzud.progress_only": true,
                   "dir.iruzud.run": {"id": "r1", "blocks": [{"type": "thinking", "text": "…"}]}})"),
         event("$answer", agent, noon + 400, R"({"msgtype": "m.text", "body": "done", "dir.iruzud.run_id": "r1"})")},
        {user, agent});
    const RoomFeed feed(chat, {agent});
    const auto answer = std::find_if(feed.bubbles.cbegin(), feed.bubbles.cend(),
                                     [](const ChatBubble& b) { return b.message.id() == u"$answer"; });
    // Stops the test when the answer has no bubble, since the iterator is dereferenced below.
    ASSERT_NE(answer, feed.bubbles.cend());
    BubbleScope scope{.user = user, .agents = {agent}, .members = chat.members, .assistant = true, .peer = agent};
    const BubbleTerms terms = Nembra::presentBubble(*answer, {}, feed, scope, {});
    EXPECT_TRUE(terms.soleAssistant);
    ASSERT_TRUE(terms.readLine);
    // The answer comes 400 ms after the progress notice, so the time reads as under a second
    // instead of as zero.
    EXPECT_EQ(terms.elapsed, QStringLiteral("· 用时不到 1 秒"));
}

// The text of a time is kept per local minute: each reads as the locale of the moment formats its hour and
// minute, and its tooltip as a numeric date with that time; a process without a language reads Chinese.
TEST_F(BubblePresenter, TimesReadAsTheLocaleFormatsThem)
{
    // The base time is 22:13:20 UTC: 39,999 ms later it is still 22:13, and 40,000 ms later it is
    // 22:14. Adding 86,400,000 ms gives the same clock time on the next date. Several rows share a
    // minute under different locales, so a text kept for one locale must not be returned for
    // another.
    const struct {
        QLocale locale;
        double at;
        const char* time;
        const char* dateTime;
    } rows[] = {
        {QLocale(QLocale::Chinese, QLocale::China), noon, "22:13", "2023/11/14 22:13"},
        {QLocale(QLocale::Chinese, QLocale::China), noon + 39'999, "22:13", "2023/11/14 22:13"},
        {QLocale(QLocale::Chinese, QLocale::China), noon + 40'000, "22:14", "2023/11/14 22:14"},
        {QLocale::c(), noon, "22:13", "2023/11/14 22:13"},
        {QLocale::c(), noon + 86'400'000, "22:13", "2023/11/15 22:13"},
        {QLocale(QLocale::English, QLocale::UnitedStates), noon, "10:13 PM", "11/14/23 10:13 PM"},
        {QLocale(QLocale::English, QLocale::UnitedStates), noon - 1, "10:13 PM", "11/14/23 10:13 PM"},
        {QLocale(QLocale::German), noon + 60'000, "22:14", "14.11.23 22:14"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        // The default changes between rows within one process, so the kept texts have to follow
        // it.
        QLocale::setDefault(row.locale);
        EXPECT_EQ(Nembra::timelineTime(row.at), QString::fromUtf8(row.time));
        EXPECT_EQ(Nembra::timelineDateTime(row.at), QString::fromUtf8(row.dateTime));
        // The row's tooltip is formatted when asked for, under a sender line or a text.
        Nembra::TimelineRowData data;
        data.terms.tooltipTime = row.at;
        // Neither a sender line nor a text is shown, so the tooltip is empty although the time is
        // set.
        EXPECT_EQ(Nembra::TimelineRows::value(data, "$b", Nembra::TimelineRows::TimeTooltipRole).toString(), QString());
        // Goes through the two flags by pointer to member and sets each on a fresh copy, which
        // proves that either one alone brings the tooltip up.
        for (bool BubbleTerms::*shown : {&BubbleTerms::senderLine, &BubbleTerms::textShown}) {
            Nembra::TimelineRowData with = data;
            with.terms.*shown = true;
            EXPECT_EQ(Nembra::TimelineRows::value(with, "$b", Nembra::TimelineRows::TimeTooltipRole).toString(),
                      QString::fromUtf8(row.dateTime));
        }
    }
}
