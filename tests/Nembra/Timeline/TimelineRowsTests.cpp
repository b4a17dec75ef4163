// The room view's rows over a busy generated room: every change is announced as narrowly as it happened,
// and what the view derives follows the room's own changes only.
#include "tests/Nembra/Timeline/TimelineFixture.h"

#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Feed/ToolActivity.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"
#include "tests/Support/GeneratedRoom.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using Nembra::RoomTimeline;
using Nembra::TimelineRows;
using NBTest::GeneratedRoom;

namespace {

// Drives one RoomTimeline over a generated room and checks both what its rows say and which model
// signals announce a change. A change goes into the workspace's Matrix state, rebuild() makes the
// room's feed from it, and flush() brings the rows up to date; signals are counted after that.
// Some tests count them with Spies, others compare the kept rows with a view built afresh through
// expectAsFresh(). SetUp makes the workspace, the view and its model tester anew for each test.
class TimelineRowsTest : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The default locale belongs to the whole process, so TearDown puts the C locale back for
        // the tests that run after these.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        events = GeneratedRoom::events(800, 7);
        workspace = make(false);
        Nembra::WorkspaceProbe::setWorkers(*workspace, workers());
        // The first 100 events are left out, which gives the paging tests something older to bring
        // in. The room has to be shown before the view is built, since the view takes its first
        // rows from it without a flush.
        show(events.mid(older));
        timeline = std::make_unique<RoomTimeline>(workspace.get(),
                                                  Nembra::Conversation{GeneratedRoom::roomID, "忙碌的房间", "", false});
        tester = std::make_unique<QAbstractItemModelTester>(timeline->rows());
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    static QList<NBCore::JSONObject> workers()
    {
        QList<NBCore::JSONObject> rows;
        for (const QString& agent : GeneratedRoom::agents())
            rows.append(NBCore::JSONObject{{"name", agent}, {"matrixUserID", agent}});
        return rows;
    }

    // The room as holding these events, its feed rebuilt as a sync would.
    void show(const QList<NBCore::MatrixEvent>& shown)
    {
        // The room starts empty each time, so events that are not in shown are gone afterwards.
        // Passing {} leaves a room with members and no messages.
        NBCore::ChatRoom room(GeneratedRoom::roomID);
        for (const char* member : {"@alice:hs", "@bob:hs", "@carol:hs"})
            room.members.insert(QString::fromLatin1(member), QString::fromLatin1(member));
        for (const QString& agent : GeneratedRoom::agents())
            room.members.insert(agent, agent);
        Nembra::ingestMac(room, shown);
        workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(room.id(), room); });
        // The view is not flushed here, because SetUp calls this before there is one; later
        // callers flush it themselves.
        workspace->rebuild(room.id());
    }

    // Every row equals that of a view of the room built afresh, with the same search bar and term.
    void expectAsFresh(const std::string& after) const
    {
        // A new view has its rows ready without a flush; only the search set on it below needs
        // one. Expanded processes are not copied over, since they outlive a view and the fresh one
        // finds them itself.
        RoomTimeline fresh(workspace.get(), Nembra::Conversation{GeneratedRoom::roomID, "忙碌的房间", "", false});
        if (timeline->searching()) {
            fresh.openSearch();
            fresh.setSearch(timeline->search());
            fresh.flush();
        }
        const TimelineRows& rows = *timeline->rows();
        // An assertion returns from this helper only, so a calling loop goes on to its next step
        // after a failure.
        ASSERT_EQ(rows.rowCount(), fresh.rows()->rowCount()) << after;
        // Walks the role numbers from the first to the last, so a new role is compared only if it
        // is placed between KindRole and SpokenRole.
        for (int i = 0; i < rows.rowCount(); ++i)
            for (int role = TimelineRows::KindRole; role <= TimelineRows::SpokenRole; ++role)
                ASSERT_EQ(rows.data(rows.index(i), role), fresh.rows()->data(fresh.rows()->index(i), role))
                    << after << ", row " << i << ", role " << role;
    }
    // Unlike show(), this keeps the room and ingests one more event into it, then flushes, so
    // signals can be counted as soon as it returns.
    void add(const NBCore::MatrixEvent& event)
    {
        workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms[GeneratedRoom::roomID].ingest({event}); });
        workspace->rebuild(GeneratedRoom::roomID);
        timeline->flush();
    }

    static constexpr int older = 100;
    QList<NBCore::MatrixEvent> events;
    std::unique_ptr<Nembra::Workspace> workspace;
    std::unique_ptr<RoomTimeline> timeline;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Counting begins at construction, so make one right before the change under test and after any
// preparing flush.
struct Spies {
    explicit Spies(QAbstractItemModel* model)
        : inserted(model, &QAbstractItemModel::rowsInserted), removed(model, &QAbstractItemModel::rowsRemoved),
          moved(model, &QAbstractItemModel::rowsMoved), changed(model, &QAbstractItemModel::dataChanged),
          reset(model, &QAbstractItemModel::modelReset)
    {
    }
    QSignalSpy inserted, removed, moved, changed, reset;

    // The roles named by each dataChanged, by row.
    QHash<int, QList<int>> changes() const
    {
        // Rows are numbered as they stood when the signal was sent. Only the first row of a
        // signal's range is taken, and a second signal for the same row replaces the roles of the
        // first, so count the changed spy as well where that matters.
        QHash<int, QList<int>> rows;
        for (const QList<QVariant>& signal : changed)
            rows.insert(signal.at(0).toModelIndex().row(), signal.at(2).value<QList<int>>());
        return rows;
    }
};

} // namespace

TEST_F(TimelineRowsTest, ANewMessageIsOneInsertionAtTheEnd)
{
    // The old count is also the index of the appended row: with 120 rows before, both ends of the
    // inserted range must be 120.
    const int before = timeline->rows()->rowCount();
    ASSERT_GT(before, 100);
    Spies spies(timeline->rows());
    add(NBTimelineTest::event("$new", "@alice:hs", events.last().timestamp() + 200'000,
                              R"({"msgtype": "m.text", "body": "刚发的消息"})"));
    ASSERT_EQ(spies.inserted.size(), 1);
    EXPECT_EQ(spies.inserted.at(0).at(1).toInt(), before);
    EXPECT_EQ(spies.inserted.at(0).at(2).toInt(), before);
    EXPECT_EQ(spies.removed.size() + spies.moved.size() + spies.reset.size(), 0);
    // Only the row above may change, and only in its grouping.
    for (const auto& [row, roles] : spies.changes().asKeyValueRange()) {
        EXPECT_EQ(row, before - 1);
        EXPECT_FALSE(roles.isEmpty());
        EXPECT_FALSE(roles.contains(TimelineRows::TextRole));
    }
}

TEST_F(TimelineRowsTest, AnEditChangesOneRowNamingTheTextRoles)
{
    // The newest plain message of a person, which an edit may change.
    const TimelineRows& rows = *timeline->rows();
    int target = -1;
    // Searches from the newest row back and takes the first fit. Messages that already carry
    // m.new_content are passed over, and textShown keeps out rows whose text would not show the
    // edit.
    for (int i = rows.rowCount() - 1; i >= 0 && target < 0; --i) {
        const auto& data = *rows.rows().at(i).data;
        if (data.kind == Nembra::TimelineRowData::Kind::Bubble && data.bubble.message.sender() == u"@alice:hs" &&
            data.terms.textShown && data.bubble.message.content().stringPtr(u"msgtype") &&
            !data.bubble.message.content().contains(u"m.new_content"))
            target = i;
    }
    ASSERT_GE(target, 0);
    // Copied out, since add() may replace the row data that the id comes from.
    const QString id = rows.rows().at(target).data->bubble.message.id();
    Spies spies(timeline->rows());
    // The outer body with the star is Matrix's fallback for clients that do not know edits. The
    // row must show the body from m.new_content, without the star.
    add(NBTimelineTest::event("$edit", "@alice:hs", events.last().timestamp() + 1000,
                              qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "* 改过的", "m.new_content":
                                  {"msgtype": "m.text", "body": "改过的"}, "m.relates_to": {"rel_type": "m.replace",
                                  "event_id": "%1"}})").arg(id))));
    EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.moved.size() + spies.reset.size(), 0);
    const auto changes = spies.changes();
    ASSERT_TRUE(changes.contains(target));
    EXPECT_TRUE(changes.value(target).contains(TimelineRows::TextRole));
    EXPECT_FALSE(changes.value(target).contains(TimelineRows::KindRole));
    EXPECT_FALSE(changes.value(target).contains(TimelineRows::SenderNameRole));
    EXPECT_EQ(rows.data(rows.index(target), TimelineRows::TextRole).toString(), QStringLiteral("改过的"));
    // Nothing else changed but, at most, the read line's time of the edited row.
    EXPECT_EQ(changes.size(), 1);
}


TEST_F(TimelineRowsTest, AGrowingAnswerChangesOnlyItsTextEachTime)
{
    const double start = events.last().timestamp() + 1000;
    add(NBTimelineTest::event("$answer", "@agent0:hs", start, R"({"msgtype": "m.text", "body": "开始回答"})"));
    const TimelineRows& rows = *timeline->rows();
    const int answer = rows.indexOf(QStringLiteral("$answer"));
    ASSERT_EQ(answer, rows.rowCount() - 1);
    QString body = QStringLiteral("开始回答");
    // The first growth may change more of the row than its text (its time reads as edited); the ones
    // after it change only the text.
    for (int growth = 0; growth < 4; ++growth) {
        body += QStringLiteral("\n第 %1 行：继续生成的回答内容。").arg(growth);
        Spies spies(timeline->rows());
        // Each edit carries the whole answer so far and a time one millisecond later than the one
        // before. The line break has to be escaped, since a raw one is not allowed inside a JSON
        // string.
        add(NBTimelineTest::event(
            QStringLiteral("$grow%1").arg(growth), "@agent0:hs", start + 1 + growth,
            qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "* %1", "m.new_content": {"msgtype": "m.text",
                "body": "%1"}, "m.relates_to": {"rel_type": "m.replace", "event_id": "$answer"}})")
                           .arg(QString(body).replace(u'\n', QStringLiteral("\\n"))))));
        EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.moved.size() + spies.reset.size(), 0);
        // One growth must give one signal, and the two index checks below then hold its range to
        // the answer's row alone.
        ASSERT_EQ(spies.changed.size(), 1) << "growth " << growth;
        const QList<QVariant>& signal = spies.changed.at(0);
        EXPECT_EQ(signal.at(0).toModelIndex().row(), answer);
        EXPECT_EQ(signal.at(1).toModelIndex().row(), answer);
        // The text, plain, as the rich text the bubble shows and as a reader reads it, and nothing else of the row.
        if (growth > 0) {
            EXPECT_EQ(signal.at(2).value<QList<int>>(), (QList<int>{TimelineRows::TextRole, TimelineRows::RichTextRole, TimelineRows::TextBreaksRole, TimelineRows::SpokenRole}))
                << "growth " << growth;
        }
        EXPECT_EQ(rows.data(rows.index(answer), TimelineRows::TextRole).toString(), body);
    }
}
TEST_F(TimelineRowsTest, AnOlderPageIsOneInsertionAtTheTop)
{
    // A page of 50 people's messages from before the room's first event, a minute apart.
    QList<NBCore::MatrixEvent> page;
    // One hour before the room's first event. The last of the 50 messages falls 49 minutes later,
    // so 11 minutes remain before that event.
    const double start = events.first().timestamp() - 3'600'000;
    for (int i = 0; i < 50; ++i)
        page.append(NBTimelineTest::event(QStringLiteral("$old%1").arg(i, 2, 10, QLatin1Char('0')),
                                          i % 2 ? "@alice:hs" : "@bob:hs", start + i * 60'000,
                                          R"({"msgtype": "m.text", "body": "早先的消息"})"));
    const int before = timeline->rows()->rowCount();
    Spies spies(timeline->rows());
    // The whole room is replaced, yet the rows it held before must be recognised by their keys and
    // kept, or the model would remove and insert them again.
    show(page + events.mid(older));
    timeline->flush();
    ASSERT_EQ(timeline->rows()->rowCount(), before + 50);
    ASSERT_EQ(spies.inserted.size(), 1);
    // The range 0 to 49 holds all 50 new rows. The old top row is then reported at 50 and not at
    // 0, so its change is announced after the insertion.
    EXPECT_EQ(spies.inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(spies.inserted.at(0).at(2).toInt(), 49);
    EXPECT_EQ(spies.removed.size() + spies.moved.size() + spies.reset.size(), 0);
    // The old top row may now continue the page's last group; no other row changes.
    for (const auto& [row, roles] : spies.changes().asKeyValueRange())
        EXPECT_EQ(row, 50) << roles.size();
}

TEST_F(TimelineRowsTest, SettingTheAnchorTintsExactlyThatRow)
{
    const TimelineRows& rows = *timeline->rows();
    const QString key = rows.rows().at(10).key;
    Spies spies(timeline->rows());
    timeline->setAnchor(key);
    timeline->flush();
    ASSERT_EQ(spies.changed.size(), 1);
    EXPECT_EQ(spies.changes().value(10), QList<int>{TimelineRows::HighlightedRole});
    EXPECT_TRUE(rows.data(rows.index(10), TimelineRows::HighlightedRole).toBool());
    timeline->setAnchor(QString());
    timeline->flush();
    // The spy counts from the start: one signal for setting the anchor and one more for clearing
    // it.
    EXPECT_EQ(spies.changed.size(), 2);
    EXPECT_FALSE(rows.data(rows.index(10), TimelineRows::HighlightedRole).toBool());
}

TEST_F(TimelineRowsTest, ChangesOfOtherRoomsAndDraftTextsRecomputeNothing)
{
    // Work still waiting is done first, so that it is not counted against the changes below.
    timeline->flush();
    const int recomputes = timeline->recomputes();
    Spies spies(timeline->rows());
    NBCore::ChatRoom other(QStringLiteral("!other:hs"));
    Nembra::ingestMac(other, {NBTimelineTest::event("$o", "@bob:hs", 1, R"({"msgtype": "m.text", "body": "x"})")});
    workspace->editMatrix([&](NBCore::MatrixState& matrix) { matrix.rooms.insert(other.id(), other); });
    workspace->rebuild(other.id());
    QString text;
    for (int i = 0; i < 200; ++i) {
        text.append(u'字');
        // These drafts belong to the shown room itself, so here it is the kind of change, not the
        // room, that must spare the view.
        workspace->editDrafts([&](QHash<QString, Nembra::Draft>& drafts) { drafts[GeneratedRoom::roomID].text = text; });
    }
    // Delivers whatever the edits have queued before the flush, so that a late recompute would
    // show in the count.
    QCoreApplication::processEvents();
    timeline->flush();
    EXPECT_EQ(timeline->recomputes(), recomputes);
    EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.changed.size() + spies.reset.size(), 0);
}

TEST_F(TimelineRowsTest, WhileTheSearchIsOpenNoRowIsGroupedAndTheEmptyLineNamesTheSearch)
{
    timeline->setSearching(true);
    timeline->flush();
    for (const Nembra::TimelineRow& row : timeline->rows()->rows()) {
        EXPECT_FALSE(row.data->place.grouped);
        EXPECT_FALSE(row.data->place.more);
    }
    // No term is set yet, so the rows are still listed, and the empty line stays blank as long as
    // there are some.
    EXPECT_EQ(timeline->emptyText(), QString());
    timeline->setSearch(QStringLiteral("没有这样的内容"));
    timeline->flush();
    EXPECT_EQ(timeline->rows()->rowCount(), 0);
    EXPECT_EQ(timeline->emptyText(), QStringLiteral("未找到匹配消息"));
    timeline->closeSearch();
    timeline->flush();
    EXPECT_GT(timeline->rows()->rowCount(), 0);
}

TEST_F(TimelineRowsTest, ATermShownAgainTakesTheRowsItShowedBefore)
{
    timeline->openSearch();
    timeline->setSearch(QStringLiteral("message 1"));
    timeline->flush();
    const auto byKey = [&] {
        // Holds addresses, not contents: a row presented again with equal contents would be a new
        // object and fail the comparison.
        QHash<QString, const Nembra::TimelineRowData*> rows;
        for (const Nembra::TimelineRow& row : timeline->rows()->rows())
            rows.insert(row.key, row.data.get());
        return rows;
    };
    const QHash<QString, const Nembra::TimelineRowData*> first = byKey();
    ASSERT_GT(first.size(), 10);
    // Ends on the first term again after two others have been shown in between, so the rows of
    // "message 1" must be remembered for longer than one change of term.
    for (const char* term : {"bash", "message 12", "message 1"}) {
        timeline->setSearch(QString::fromUtf8(term));
        timeline->flush();
    }
    EXPECT_EQ(byKey(), first) << "no bubble is presented again";
}

TEST_F(TimelineRowsTest, ExpandingAProcessStopsFollowingTheEndAndOutlivesTheView)
{
    const TimelineRows& rows = *timeline->rows();
    const QString key = rows.rows().at(5).key;
    // Following the end is turned on by hand before each of the two checks, so each sees only what
    // setExpanded() does.
    timeline->reading()->toLatest();
    timeline->setExpanded(key, true);
    EXPECT_FALSE(timeline->reading()->following());
    timeline->reading()->toLatest();
    timeline->setExpanded(key, false);
    EXPECT_TRUE(timeline->reading()->following()) << "collapsing takes nothing from the reader";
    // Left expanded, so that the view built below has a state to find again.
    timeline->setExpanded(key, true);
    timeline->flush();
    EXPECT_TRUE(rows.data(rows.index(5), TimelineRows::ExpandedRole).toBool());

    // Leaving the room and coming back.
    tester.reset();
    // The tester was let go first, as it watches the rows of the view replaced here. The workspace
    // stays the same, and the expanded state comes back while the search and the member list start
    // closed.
    timeline = std::make_unique<RoomTimeline>(workspace.get(), Nembra::Conversation{GeneratedRoom::roomID, "忙碌的房间", "", false});
    const int again = timeline->rows()->indexOf(key);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(timeline->rows()->data(timeline->rows()->index(again), TimelineRows::ExpandedRole).toBool());
    EXPECT_TRUE(timeline->reading()->atEnd());
    EXPECT_FALSE(timeline->searching());
    EXPECT_FALSE(timeline->members());
    EXPECT_EQ(timeline->reading()->jumps(), 0);
}

TEST_F(TimelineRowsTest, AnEmptyRoomSaysSo)
{
    show({});
    timeline->flush();
    EXPECT_EQ(timeline->rows()->rowCount(), 0);
    EXPECT_EQ(timeline->emptyText(), QStringLiteral("暂无消息"));
}

TEST_F(TimelineRowsTest, AnEditOfAQuotedMessageReachesTheReplyRowsThatStayedInPlace)
{
    // A reply to a person's message, then another message, so that the reply's row is one that keeps
    // its place when the quoted message is edited further up.
    const TimelineRows& rows = *timeline->rows();
    QString quoted;
    for (int i = rows.rowCount() - 1; i >= 0 && quoted.isEmpty(); --i) {
        const auto& data = *rows.rows().at(i).data;
        if (data.kind == Nembra::TimelineRowData::Kind::Bubble && data.bubble.message.sender() == u"@bob:hs" &&
            data.terms.textShown && !data.bubble.message.content().contains(u"m.new_content"))
            quoted = data.bubble.message.id();
    }
    ASSERT_FALSE(quoted.isEmpty());
    const double time = events.last().timestamp();
    add(NBTimelineTest::event("$reply", "@alice:hs", time + 1000,
                              qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "同意", "m.relates_to":
                                  {"m.in_reply_to": {"event_id": "%1"}}})").arg(quoted))));
    add(NBTimelineTest::event("$after", "@carol:hs", time + 2000, R"({"msgtype": "m.text", "body": "下一条"})"));
    const int reply = rows.indexOf(QStringLiteral("$reply"));
    ASSERT_GE(reply, 0);
    ASSERT_TRUE(rows.data(rows.index(reply), TimelineRows::QuoteRole).toString().startsWith(QStringLiteral("↪ ")));

    // Made after the reply and the message below it are in, so only the signals of the quoted
    // message's edit are counted.
    Spies spies(timeline->rows());
    add(NBTimelineTest::event("$quotedEdit", "@bob:hs", time + 3000,
                              qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "* 改过的原话", "m.new_content":
                                  {"msgtype": "m.text", "body": "改过的原话"}, "m.relates_to": {"rel_type": "m.replace",
                                  "event_id": "%1"}})").arg(quoted))));
    EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.moved.size() + spies.reset.size(), 0);
    EXPECT_EQ(rows.data(rows.index(reply), TimelineRows::QuoteRole).toString(), QStringLiteral("↪ 改过的原话"));
    const auto changes = spies.changes();
    ASSERT_TRUE(changes.contains(reply));
    EXPECT_TRUE(changes.value(reply).contains(TimelineRows::QuoteRole));
    EXPECT_TRUE(changes.contains(rows.indexOf(quoted)));
    EXPECT_EQ(changes.size(), 2) << "the edited message and the reply, nothing else";
}

TEST_F(TimelineRowsTest, RowsKeptAcrossSyncsShowWhatAFreshBuildShows)
{
    // The room's last events arrive a few at a time, as syncs bring them: run reports, stops, edits and
    // redactions of earlier messages among them. After each, every row equals that of a view built afresh.
    const qsizetype held = events.size() - 140;
    // mid() takes a length as its second argument, hence held - older: the room starts with the
    // events from index 100 up to, but not including, held.
    show(events.mid(older, held - older));
    timeline->flush();
    // 140 events at 7 a time make 20 rounds, each compared in full. A batch may touch a message
    // that came long before it, so a kept row cannot be taken for an unchanged one.
    for (qsizetype at = held; at < events.size(); at += 7) {
        workspace->editMatrix([&](NBCore::MatrixState& matrix) {
            Nembra::ingestMac(matrix.rooms[GeneratedRoom::roomID], events.mid(at, 7));
        });
        workspace->rebuild(GeneratedRoom::roomID);
        timeline->flush();
        expectAsFresh("after event " + std::to_string(at));
    }
}

TEST_F(TimelineRowsTest, RowsKeptAcrossPagesRepliesAndSearchesShowWhatAFreshBuildShows)
{
    // Older pages above kept rows, a reply to a row far up and its edit, then the search opened (its tool
    // texts read ahead, and again for a feed that comes before the first term), search terms typed and
    // cleared: the rows kept at the ends and the rows between match a fresh view after each step.
    const QString quoted = timeline->rows()->rows().at(10).data->bubble.message.id();
    const double time = events.last().timestamp();
    // The order matters: each step starts from what the one before left. The later terms return to
    // searches that were shown before a message or a rename came, so rows remembered for them are
    // out of date, and the comparison with a fresh view catches any that are shown as they were.
    const QList<std::pair<std::string, std::function<void()>>> steps{
        {"an older page", [&] { show(events.mid(older - 50)); }},
        {"another older page", [&] { show(events); }},
        {"a reply to a message far up",
         [&] {
             add(NBTimelineTest::event("$reply", "@alice:hs", time + 1000,
                                       qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "同意", "m.relates_to":
                                           {"m.in_reply_to": {"event_id": "%1"}}})").arg(quoted))));
         }},
        {"the quoted message edited",
         [&] {
             add(NBTimelineTest::event("$edit", "@bob:hs", time + 2000,
                                       qPrintable(QStringLiteral(R"({"msgtype": "m.text", "body": "* 新", "m.new_content":
                                           {"msgtype": "m.text", "body": "新"}, "m.relates_to": {"rel_type": "m.replace",
                                           "event_id": "%1"}})").arg(quoted))));
         }},
        {"the search opened", [&] { timeline->openSearch(); }},
        {"a message while the search waits for a term",
         [&] { add(NBTimelineTest::event("$early", "@carol:hs", time + 2500, R"({"msgtype": "m.text", "body": "message 1 在先"})")); }},
        {"a search term", [&] { timeline->openSearch(); timeline->setSearch("message 1"); }},
        {"a narrower term", [&] { timeline->setSearch("message 12"); }},
        {"a tool's term", [&] { timeline->setSearch("bash"); }},
        {"the first term again", [&] { timeline->setSearch("message 1"); }},
        {"a message while searching",
         [&] { add(NBTimelineTest::event("$late", "@carol:hs", time + 3000, R"({"msgtype": "m.text", "body": "message 1 迟到"})")); }},
        {"a term shown before the message", [&] { timeline->setSearch("message 12"); }},
        {"a process expanded while searching",
         [&] {
             // The flush inside the step is needed: the rows have to be those found for this term
             // before the key of row 0 is read, not those of the previous term.
             timeline->setSearch("bash");
             timeline->flush();
             timeline->setExpanded(timeline->rows()->rows().at(0).key, true);
         }},
        {"a sender renamed while not shown",
         [&] {
             // The search still stands at "bash" here, while the rows for "message 1" were made
             // with the old name. The next step goes back to that term and so checks that they
             // take the new one.
             Nembra::WorkspaceProbe::setHumans(*workspace, {NBCore::JSONObject{{"matrixUserID", "@alice:hs"}, {"name", "爱丽丝"}}});
         }},
        {"the renamed sender's term", [&] { timeline->setSearch("message 1"); }},
        {"the search cleared", [&] { timeline->setSearch(QString()); }},
        {"the search closed", [&] { timeline->closeSearch(); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        timeline->flush();
        expectAsFresh("after " + name);
    }
}

// The tool texts read ahead while the search waits for its first term, for the feed shown when it opened
// and for one that came after, find what each bubble's text and each step's own search find.
TEST_F(TimelineRowsTest, ASearchReadAheadFindsWhatEachStepsOwnSearchFinds)
{
    const double time = events.last().timestamp();
    // The second opening flushes first, so the texts are read ahead for one feed and a message
    // then brings another before a term is set. Both openings must give the same hits as a search
    // done bubble by bubble.
    const QList<std::pair<std::string, std::function<void()>>> openings{
        {"the search opened", [&] { timeline->openSearch(); }},
        {"the search opened again and a message before the first term",
         [&] {
             timeline->openSearch();
             timeline->flush();
             add(NBTimelineTest::event("$early", "@carol:hs", time + 1000, R"({"msgtype": "m.text", "body": "bash 之前"})"));
         }},
    };
    // Capitals and small letters are mixed because the search ignores case, as the comparison
    // below does with Qt::CaseInsensitive.
    const QStringList terms{"bash", "READ_FILE", "message 1", "MAKE 3"};
    for (const auto& [name, opening] : openings) {
        opening();
        for (const QString& term : terms) {
            timeline->setSearch(term);
            timeline->flush();
            QStringList shown;
            // Rows that are not bubbles are left out, since the expected list is made from the
            // feed's bubbles alone.
            for (const Nembra::TimelineRow& row : timeline->rows()->rows())
                if (row.data->kind == Nembra::TimelineRowData::Kind::Bubble)
                    shown.append(row.data->bubble.id);
            QStringList found;
            const Nembra::RoomFeed& feed = timeline->feed();
            for (const Nembra::ChatBubble& bubble : feed.bubbles) {
                bool holds = bubble.text.contains(term, Qt::CaseInsensitive);
                // Steps are filed under the id of the message, while the two lists compare bubble
                // ids. A message without steps gives an empty list, so only its text counts.
                const QList<NBCore::JSONObject> steps = feed.process.value(bubble.message.id());
                // Stops at the first step that matches; when the text already holds the term, no
                // step is looked at.
                for (qsizetype i = 0; !holds && i < steps.size(); ++i)
                    holds = Nembra::ToolActivity(steps.at(i), i).matches(term);
                if (holds)
                    found.append(bubble.id);
            }
            // Two empty lists would be equal, so a term that finds nothing would prove nothing.
            EXPECT_FALSE(found.isEmpty()) << name << ", " << term.toStdString();
            EXPECT_EQ(shown, found) << "after " << name << ", " << term.toStdString();
        }
        // Closed again so that the next opening starts a search instead of finding one already
        // open.
        timeline->closeSearch();
        timeline->flush();
    }
}

// A row is found from any row the search starts at, before it, after it or outside the rows; a key of no
// row is not found from anywhere.
TEST_F(TimelineRowsTest, ARowIsFoundFromWhereverItsSearchStarts)
{
    const TimelineRows& rows = *timeline->rows();
    const int count = rows.rowCount();
    // More than 100 rows keeps the chosen rows apart: 37 lies below count / 2, which is then at
    // least 50.
    ASSERT_GT(count, 100);
    // -5 and count + 10 lie outside the rows and must neither end the search early nor change its
    // result. Six wanted rows from seven starts make 42 lookups.
    const QList<int> starts = {-5, 0, 1, count / 2, count - 2, count - 1, count + 10};
    for (const int wanted : {0, 1, 37, count / 2, count - 2, count - 1}) {
        const QString key = rows.rows().at(wanted).key;
        for (const int start : starts)
            EXPECT_EQ(rows.indexNear(key, start), wanted) << "row " << wanted << " from " << start;
    }
    for (const int start : starts)
        EXPECT_EQ(rows.indexNear(QStringLiteral("$none"), start), -1) << "from " << start;
    EXPECT_EQ(TimelineRows().indexNear(QStringLiteral("$none"), 0), -1);
}
