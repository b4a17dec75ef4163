// What the composer may send and where, its menus, the panel's texts and the input row's layout.
#include "tests/Nembra/Timeline/ComposerFixture.h"

#include "Nembra/Timeline/ComposerLayout.h"
#include "tests/Nembra/Timeline/TimelineFixture.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

using namespace Nembra;
using namespace NBComposerTest;

namespace {

// Takes the draft by value and returns the changed copy, so the caller's own draft keeps its
// attempt as it was. An attempt may be a `Draft::MessageAttempt` or the `Execution` that a
// supplement was aimed at.
Draft withAttempt(Draft draft, std::optional<Draft::Attempt> attempt)
{
    draft.setAttempt(std::move(attempt));
    return draft;
}

TEST_F(ComposerTest, WhatMayBeSentAndWhere)
{
    // `first` is a group run and `single` is not. `plain` also has its third argument false, which
    // is what separates a run that can be shown from one that can be supplemented: its row expects
    // a run but no destination.
    const Execution first = execution(QStringLiteral("r1"));
    const Execution single = execution(QStringLiteral("s1"), false);
    const Execution plain = execution(QStringLiteral("s2"), false, false);
    const NBCore::ChatMessage sent = NBTimelineTest::message(QStringLiteral("$m"), me, 1, QStringLiteral("旧"));
    // `run` is the run the composer picks and `destination` the run a send would supplement, so
    // the two can differ. An empty destination means an ordinary message. Rows that leave out
    // `label` expect the plain send label; rows with an attempt expect the retry label and the
    // edit row the update label.
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool canSend;
        std::optional<Execution> run;
        std::optional<Execution> destination;
        QString label = QStringLiteral("发送");
    };
    // The setups are stored here but called inside the loop, after `make()`. They capture by
    // reference, so they use the fixture's composer, voice and workspace as these stand for the
    // current row.
    const QList<Case> cases{
        {"a plain draft", [] {}, true, std::nullopt, std::nullopt},
        {"busy sending", [&] { WorkspaceProbe::setSending(*workspace, QSet<QString>{room}); }, false, std::nullopt,
         std::nullopt},
        {"a message attempt and no run", [&] { setDraft(room, withAttempt(text(QStringLiteral("嗨")), Draft::MessageAttempt{})); },
         true, std::nullopt, std::nullopt, QStringLiteral("重试")},
        {"a message attempt and now a run", [&] {
             // The attempt was for a message, but with an active run the same text would now go to
             // `single`. Retrying would change the destination, so sending is blocked while the
             // label still says retry.
             setDraft(room, withAttempt(text(QStringLiteral("嗨")), Draft::MessageAttempt{}));
             composer->setActive({single});
         }, false, single, single, QStringLiteral("重试")},
        {"a supplement attempt and the same run", [&] {
             // The attempt names the run that is active, so the retry goes where the first try
             // went and is allowed. The next row keeps this attempt but has no run, and there the
             // retry is refused.
             setDraft(room, withAttempt(text(QStringLiteral("嗨")), single));
             composer->setActive({single});
         }, true, single, single, QStringLiteral("重试")},
        {"a supplement attempt and no run", [&] { setDraft(room, withAttempt(text(QStringLiteral("嗨")), single)); },
         false, std::nullopt, std::nullopt, QStringLiteral("重试")},
        {"recording", [&] { speak(); }, false, std::nullopt, std::nullopt},
        {"transcribing", [&] {
             // Set before speaking, so that the row is checked while the transcript is still
             // outstanding.
             stall = true;
             speak();
             voice->stop(false);
         }, false, std::nullopt, std::nullopt},
        {"a failed dictation with text", [&] {
             // With an empty transcript the dictation ends in `Failed` some time after the stop,
             // hence the wait of up to 5 seconds. A failing `ASSERT_TRUE` leaves this lambda
             // alone, and the row's expectations below still run.
             transcript.clear();
             speak();
             voice->stop(false);
             ASSERT_TRUE(QTest::qWaitFor([&] { return stage() == Stage::Failed; }, 5000));
         }, false, std::nullopt, std::nullopt},
        {"a failed dictation without text", [&] {
             // Without an input format the start itself fails, so the stage can be checked at
             // once. Unlike the failure after a recording in the row above, this one leaves the
             // draft sendable.
             input->current = {};
             composer->voiceSettings()->startRecording();
             ASSERT_EQ(stage(), Stage::Failed);
         }, true, std::nullopt, std::nullopt},
        {"spaces, U+3000, NBSP and newlines", [&] { type(QStringLiteral(" \u3000\u00A0\n\t")); }, false, std::nullopt,
         std::nullopt},
        {"the same white space with a file", [&] {
             // The text still counts as empty, as in the row before; the file alone makes the
             // draft sendable.
             type(QStringLiteral(" \u3000\u00A0\n"));
             workspace->editDrafts([&](auto& drafts) { drafts[room].file = Attachment{QStringLiteral("a.txt"), "a", {}}; });
         }, true, std::nullopt, std::nullopt},
        {"a group run for another member, then a single run", [&] {
             // The group run belongs to another member than the chosen target, so it is passed
             // over. `single` is taken although bob is the target, because a run outside a group
             // is not matched against the mention.
             type(QStringLiteral("给 Bob"));
             composer->chooseMention(bob);
             composer->setActive({first, single});
         }, true, single, single},
        {"a group run for the target", [&] {
             // Here the target is the member the group run belongs to, so `first` wins although
             // `single` is active as well.
             composer->chooseMention(agent);
             composer->setActive({first, single});
         }, true, first, first},
        {"a run being stopped", [&] {
             // A stop request for `single` takes it out of the choice even though it is still
             // listed as active. The draft stays sendable and goes out as an ordinary message.
             WorkspaceProbe::setStopping(*workspace, QHash<QString, QList<Workspace::StopRequest>>{
                                                         {room, {Workspace::StopRequest{single, QStringLiteral("$s")}}}});
             composer->setActive({single});
         }, true, std::nullopt, std::nullopt},
        {"a run without steer", [&] { composer->setActive({plain}); }, true, plain, std::nullopt},
        {"editing a sent message", [&] {
             // An edit ignores the active run: it has neither run nor destination, since it
             // changes a message already sent. The text is written again after `editing()`, so the
             // draft holds the new text whatever that call put there.
             setDraft(room, text(QStringLiteral("新")).editing(sent));
             workspace->editDrafts([&](auto& drafts) { drafts[room].text = QStringLiteral("新"); });
             composer->setActive({single});
         }, true, std::nullopt, std::nullopt, QStringLiteral("更新")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The old gate is opened before it is replaced. Once the member points to the new gate,
        // `gate->open()` can no longer reach anything waiting on the old one.
        gate->open();
        gate = std::make_shared<NBTest::Gate>();
        // The dictation rows change these three fields. Without the reset, the empty transcript or
        // the missing input format would carry over and make later rows fail to record.
        stall = false;
        transcript = QStringLiteral("听到的");
        input->current = {48000, 1, "fake"};
        make();
        setDraft(room, text(QStringLiteral("嗨")));
        // The workspace keeps what the busy row and the stopping row put into it, so both are
        // emptied before the setup, which may fill them again.
        WorkspaceProbe::setSending(*workspace, QSet<QString>());
        WorkspaceProbe::setStopping(*workspace, QHash<QString, QList<Workspace::StopRequest>>());
        row.setup();
        EXPECT_EQ(composer->canSend(), row.canSend);
        EXPECT_EQ(composer->run(), row.run);
        EXPECT_EQ(composer->destination(), row.destination);
        EXPECT_EQ(composer->sendLabel(), row.label);
        // The placeholder follows the destination and not the run. With `plain` active it still
        // asks for a message, because that run cannot take a supplement.
        EXPECT_EQ(composer->placeholder(), row.destination ? QStringLiteral("补充当前任务…") : QStringLiteral("输入消息…"));
    }
}

// The starting point of a row is a draft with text and one active run, where the three answers are
// yes. The setups then take one condition away, which shows what the menus, the sources and the
// queue depend on separately.
TEST_F(ComposerTest, TheMenus)
{
    const Execution single = execution(QStringLiteral("s1"), false);
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool menus;
        bool sources;
        bool queue;
    };
    const QList<Case> cases{
        {"a fresh draft and a run", [] {}, true, true, true},
        {"busy", [&] { WorkspaceProbe::setSending(*workspace, QSet<QString>{room}); }, false, false, false},
        {"editing", [&] {
             setDraft(room, text(QStringLiteral("嗨")).editing(NBTimelineTest::message(QStringLiteral("$m"), me, 1, QString())));
             workspace->editDrafts([&](auto& drafts) { drafts[room].text = QStringLiteral("嗨"); });
         }, false, false, false},
        {"a file attached", [&] {
             // A draft has one place for a file, so the sources close once it is taken. Queueing
             // stays on offer, since the draft can still be sent to the run.
             workspace->editDrafts([&](auto& drafts) { drafts[room].file = Attachment{QStringLiteral("a.txt"), "a", {}}; });
         }, true, false, true},
        {"no run", [&] { composer->setActive({}); }, true, true, false},
        {"nothing to send", [&] { type(QString()); }, true, true, false},
        {"an attempt", [&] {
             // The attempt names the active run, so a retry would be possible, yet the draft can
             // no longer be queued. The menus stay open.
             setDraft(room, withAttempt(text(QStringLiteral("嗨")), single));
         }, true, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        make();
        // Undoes the busy row, whose sending mark would otherwise close the menus in the rows
        // after it.
        WorkspaceProbe::setSending(*workspace, QSet<QString>());
        setDraft(room, text(QStringLiteral("嗨")));
        composer->setActive({single});
        row.setup();
        EXPECT_EQ(composer->menusEnabled(), row.menus);
        EXPECT_EQ(composer->sourcesEnabled(), row.sources);
        EXPECT_EQ(composer->queueOffered(), row.queue);
    }
}

TEST_F(ComposerTest, TheMentionMenu)
{
    workspace->editMatrix([&](NBCore::MatrixState& matrix) {
        // An empty display name makes the menu fall back to the user ID, which is checked below
        // through the first name.
        matrix.rooms[room].members.insert(QStringLiteral("@Zed:t"), QString());
        // In UTF-16 this character starts with the surrogate D83D, which is smaller than FF5E.
        // Comparing code units would put it before U+FF5E, while comparing code points puts it
        // after. The markup in the name must come back unchanged.
        matrix.rooms[room].members.insert(QStringLiteral("@\U0001F600:t"), QStringLiteral("<b>表情</b>"));
        matrix.rooms[room].members.insert(QStringLiteral("@\uFF5E:t"), QStringLiteral("波浪"));
    });
    QStringList ids;
    QStringList names;
    for (const QVariant& item : composer->mentions()) {
        ids.append(item.toMap().value(QStringLiteral("id")).toString());
        names.append(item.toMap().value(QStringLiteral("name")).toString());
    }
    // Code-point order: upper case first, and a character beyond the BMP after U+FF5E.
    EXPECT_EQ(ids, QStringList({QStringLiteral("@Zed:t"), agent, bob, carol, QStringLiteral("@\uFF5E:t"),
                                QStringLiteral("@\U0001F600:t")}));
    EXPECT_EQ(names.first(), QStringLiteral("@Zed:t"));
    EXPECT_EQ(names.last(), QStringLiteral("<b>表情</b>"));
    EXPECT_TRUE(composer->mentionMenu());
    make(dm, true);
    EXPECT_FALSE(composer->mentionMenu());

    // "取消指定" without a draft stores nothing.
    make();
    // Clearing a target that was never set must not create a draft entry as a side effect.
    composer->chooseMention(QString());
    EXPECT_FALSE(workspace->drafts().contains(room));
    composer->chooseMention(bob);
    EXPECT_EQ(draft(room).target, bob);
    EXPECT_EQ(composer->targetName(), QStringLiteral("Bob"));
    // Kept for the comparison below: a draft whose target changes must not go on under its earlier
    // transaction.
    const QString before = draft(room).transaction();
    composer->chooseMention(QString());
    EXPECT_EQ(draft(room).target, QString());
    EXPECT_NE(draft(room).transaction(), before);
}

TEST_F(ComposerTest, TheQueueRowsAndItsLabel)
{
    // Attached before the queue is filled, so it sees the insertions as well as the removal. In
    // fatal mode a model signal that does not fit the rows ends the test program.
    QAbstractItemModelTester tester(composer->queue(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Execution group = execution(QStringLiteral("r1"));
    const Execution single = execution(QStringLiteral("s1"), false);
    // A queued draft may consist of a file alone. Its row joins an empty text, a space and the
    // file name, which is why the expected text begins with a space.
    Draft withFile = text(QString());
    withFile.file = Attachment{QStringLiteral("报告.pdf"), "p", {}};
    workspace->setQueues({{room, {QueuedDraft(text(QStringLiteral("一")), group, true), QueuedDraft(withFile, single)}}});
    const auto& rows = composer->queueRows().rows();
    // An assertion rather than an expectation, because the `at()` calls below need both rows to
    // exist.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(composer->queueLabel(), QStringLiteral("排队 · 2"));
    EXPECT_EQ(rows.at(0).position, 1);
    EXPECT_TRUE(rows.at(0).failed);
    // A group run shows which member it belongs to; the single run in the second row leaves the
    // name empty.
    EXPECT_EQ(rows.at(0).agent, QStringLiteral("@助手"));
    EXPECT_EQ(rows.at(0).text, QStringLiteral("一"));
    EXPECT_EQ(rows.at(1).position, 2);
    EXPECT_EQ(rows.at(1).agent, QString());
    EXPECT_EQ(rows.at(1).text, QStringLiteral(" 报告.pdf"));

    // Removing the head moves the second up: one removal and its position, nothing else.
    int removed = 0;
    // Counting starts after the queue was filled, so the signals of the first insertion are not
    // included.
    QList<int> roles;
    QObject::connect(composer->queue(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(composer->queue(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& changed) { roles += changed; });
    composer->removeQueued(rows.at(0).key);
    EXPECT_EQ(removed, 1);
    // The second row goes from position 2 to 1 while its text and agent stay the same, so
    // `PositionRole` is the one role announced. A model reset or a wider `dataChanged` would fail
    // here.
    EXPECT_EQ(roles, QList<int>({ComposerQueue::PositionRole}));
    EXPECT_EQ(composer->queueRows().rows().at(0).position, 1);
    EXPECT_EQ(composer->queueLabel(), QStringLiteral("排队 · 1"));
}

TEST_F(ComposerTest, TheChipTheStatusAndTheNotices)
{
    // The default locale holds for the whole process, so it is set before the texts are read and
    // put back to C at the end, or later tests would inherit it.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    Draft draft = text(QStringLiteral("看附件"));
    draft.file = Attachment{QStringLiteral("图.png"), "p", {}};
    setDraft(room, draft);
    EXPECT_EQ(composer->chip(), QStringLiteral("draft"));
    EXPECT_EQ(composer->chipIcon(), QStringLiteral("photo"));
    EXPECT_TRUE(composer->chipRemovable());
    EXPECT_EQ(composer->chipFailure(), QString());

    // A failed send: "上传失败" without a URI, "已上传，发送失败" with one; neither while busy.
    setDraft(room, withAttempt(draft, Draft::MessageAttempt{}));
    EXPECT_EQ(composer->chipFailure(), QStringLiteral("上传失败"));
    EXPECT_EQ(composer->retryNotice(), QStringLiteral("上次发送未确认。"));
    // The attempt stays in place and only the URI is added, so the change of text comes from the
    // upload having succeeded.
    workspace->editDrafts([&](auto& drafts) { drafts[room].file->uri = QStringLiteral("mxc://t/1"); });
    EXPECT_EQ(composer->chipFailure(), QStringLiteral("已上传，发送失败"));
    // The attempt was for a message and a run is now active, the same mismatch that blocks sending
    // in the first test. The notice therefore says that the original target is gone.
    composer->setActive({execution(QStringLiteral("s1"), false)});
    EXPECT_EQ(composer->retryNotice(), QStringLiteral("运行已变化，无法按原目标重试。"));
    // The attempt, the URI and the run are still there. That both notices vanish shows that being
    // busy takes precedence over them.
    WorkspaceProbe::setSending(*workspace, QSet<QString>{room});
    EXPECT_EQ(composer->chipFailure(), QString());
    EXPECT_EQ(composer->retryNotice(), QString());
    EXPECT_FALSE(composer->chipRemovable());
    EXPECT_EQ(composer->status(), QStringLiteral("发送中…"));

    // The upload takes the chip and hides the status line.
    struct Upload {
        // With a total of 0 no share can be computed, so the fraction is -1 while the percentage
        // still reads 0%. Otherwise it is completed by total: 42 of 100 gives 0.42 and 42%.
        qint64 total;
        qint64 completed;
        double fraction;
        const char* percent;
    };
    for (const Upload& step : {Upload{0, 0, -1, "0%"}, Upload{100, 42, 0.42, "42%"}, Upload{100, 100, 1, "100%"}}) {
        // The room is still marked as sending, so the upload must replace both the draft chip and
        // the status text seen above.
        WorkspaceProbe::setUploads(*workspace, QHash<QString, std::shared_ptr<UploadProgress>>{
            {room, std::make_shared<UploadProgress>(UploadProgress{step.total, step.completed, QStringLiteral("图.png"),
                                                                    QStringLiteral("PNG · 1 字节"), {}})}});
        EXPECT_EQ(composer->chip(), QStringLiteral("upload"));
        EXPECT_EQ(composer->chipIcon(), QStringLiteral("arrow.up.circle"));
        EXPECT_EQ(composer->chipName(), QStringLiteral("图.png"));
        EXPECT_DOUBLE_EQ(composer->uploadFraction(), step.fraction);
        EXPECT_EQ(composer->uploadPercent(), QString::fromLatin1(step.percent));
        EXPECT_EQ(composer->status(), QString());
    }
    WorkspaceProbe::setUploads(*workspace, QHash<QString, std::shared_ptr<UploadProgress>>());
    // Being busy hides the retry notice as well. Without this line the empty notice expected below
    // would prove nothing about `renewDraft()`.
    WorkspaceProbe::setSending(*workspace, QSet<QString>());

    // "改为新草稿" keeps the content under a new transaction.
    const QString before = this->draft(room).transaction();
    composer->renewDraft();
    // `this->` is needed because the local variable `draft` hides the fixture's function of that
    // name.
    EXPECT_NE(this->draft(room).transaction(), before);
    EXPECT_EQ(this->draft(room).text, QStringLiteral("看附件"));
    EXPECT_EQ(composer->retryNotice(), QString());
    QLocale::setDefault(QLocale::c());
}

TEST_F(ComposerTest, TheBannerAndTheSupplementHint)
{
    Draft reply = text(QStringLiteral("好"));
    // The quoted text has a line break, and the banner must stay on one line: the break becomes a
    // space.
    reply.quote = NBTimelineTest::message(QStringLiteral("$q"), bob, 1, QStringLiteral("第一行\n第二行"));
    setDraft(room, reply);
    EXPECT_EQ(composer->banner(), QStringLiteral("回复 · 第一行 第二行"));
    composer->cancelContext();
    EXPECT_EQ(composer->banner(), QString());
    setDraft(room, text(QStringLiteral("改")).editing(NBTimelineTest::message(QStringLiteral("$m"), me, 1, QStringLiteral("原文"))));
    EXPECT_EQ(composer->banner(), QStringLiteral("编辑 · 原文"));

    const Execution ada = execution(QStringLiteral("r1"));
    // The fourth argument gives this group run to bob, so the two runs belong to different members
    // and a target can tell them apart.
    const Execution bea = execution(QStringLiteral("r2"), true, true, bob);
    struct Case {
        const char* name;
        QList<Execution> runs;
        QString target;
        bool editing;
        bool hint;
    };
    // The hint appears when the destination is ambiguous. One run leaves no choice, an edit goes
    // to no run, and the target `agent` selects `ada`; in those rows the hint stays away.
    for (const Case& row : {Case{"two group runs, no target", {ada, bea}, {}, false, true},
                            Case{"one group run", {ada}, {}, false, false},
                            Case{"two runs while editing", {ada, bea}, {}, true, false},
                            Case{"a target that selects a run", {ada, bea}, agent, false, false}}) {
        SCOPED_TRACE(row.name);
        Draft next = text(QStringLiteral("补充"));
        if (row.editing)
            next = next.editing(NBTimelineTest::message(QStringLiteral("$m"), me, 1, QString()));
        next.target = row.target;
        setDraft(room, next);
        composer->setActive(row.runs);
        EXPECT_EQ(composer->hint(), row.hint);
    }
}

TEST_F(ComposerTest, AFocusAskedForToAppendPutsTheCursorAtTheEndOnce)
{
    struct Case {
        const char* name;
        QString draft;
        // The editor has the focus when the room view asks.
        bool focusedBefore;
        bool composing;
        // What the editor shows when the focus arrives; the draft's text when empty.
        QString shown;
        bool asked;
        // Expected result of `focusMoved` when the focus arrives. It needs an open ask, no
        // composing, and an editor showing the draft's own, non-empty text; the rows below break
        // these conditions in turn.
        bool toEnd;
    };
    const QString typed = QStringLiteral("已经写了一半");
    for (const Case& row : {Case{"a draft with text", typed, false, false, {}, true, true},
                            Case{"an empty draft", {}, false, false, {}, true, false},
                            Case{"an input method composing", typed, false, true, {}, true, false},
                            Case{"the editor shows another text", typed, false, false, QStringLiteral("别的"), true, false},
                            Case{"the editor has the focus already", typed, true, false, {}, false, false}}) {
        SCOPED_TRACE(row.name);
        setDraft(room, text(row.draft));
        // Sets the focus the model knows about before the ask. It comes before the spy, so that
        // the spy counts what `focusForAppending()` emits.
        composer->focusMoved(row.focusedBefore, false, row.draft);
        QSignalSpy asked(composer.get(), &ComposerModel::focusRequested);
        composer->focusForAppending();
        EXPECT_EQ(asked.size(), row.asked ? 1 : 0);
        // The focus is taken away first so that its return below is a real change. With no request
        // made earlier, that return must not move the cursor.
        if (row.focusedBefore)
            composer->focusMoved(false, false, row.draft);
        const QString shown = row.shown.isEmpty() ? row.draft : row.shown;
        EXPECT_EQ(composer->focusMoved(true, row.composing, shown), row.toEnd);
        // The ask is used up by the focus it brought: a later focus, by a click, leaves the cursor alone.
        composer->focusMoved(false, false, shown);
        // Text and input method are in order here, so for a draft with text the refusal can come
        // only from the ask being used up. That also covers asks whose focus left the cursor
        // alone.
        EXPECT_FALSE(composer->focusMoved(true, false, row.draft));
        // The rows share one composer, so the focus is given up before the next row begins.
        composer->focusMoved(false, false, row.draft);
    }
}

TEST(ComposerLayout, SizesAndPlacement)
{
    // The left group takes what it is offered up to 80, while the right group has a fixed width.
    // The editor's height is 20 at any width, so the expected heights do not depend on wrapping.
    const ComposerLayout::Children children{
        .leftWidth = [](double offered) { return std::min(80.0, offered); },
        .rightWidth = 70,
        .leftHeight = 26,
        .rightHeight = 28,
        .editorHeight = [](double) { return 20.0; },
    };
    struct Case {
        std::optional<double> proposal;
        bool expanded;
        QSizeF size;
        double editor;
    };
    // The width is capped at 960, which also serves when nothing is proposed. The 12 stands for
    // two gaps of 6. Collapsed, the height is the tallest child, 28; expanded, it is 20 + 6 + 28 =
    // 54 and the editor has the full width. At 100 the groups and gaps need 42 + 70 + 12 = 124, so
    // the editor's width stops at 0 instead of going negative.
    for (const Case& row : {Case{std::nullopt, false, {960, 28}, 960 - 80 - 70 - 12},
                            Case{1200, false, {960, 28}, 960 - 80 - 70 - 12}, Case{500, false, {500, 28}, 500 - 80 - 70 - 12},
                            Case{500, true, {500, 20 + 6 + 28}, 500}, Case{100, false, {100, 28}, 0}}) {
        const ComposerLayout layout(row.expanded);
        EXPECT_EQ(layout.size(row.proposal, children), row.size);
        EXPECT_DOUBLE_EQ(layout.widths(row.size.width(), children).editor, row.editor);
    }
    // The left group is offered 42 % of the width.
    EXPECT_DOUBLE_EQ(ComposerLayout(false).widths(100, children).left, 42);

    // Collapsed: one centred row, the right group at the right edge of bounds wider than the cap.
    const ComposerLayout::Placement row = ComposerLayout(false).place(QRectF(0, 0, 1200, 40), children);
    // Centred in a height of 40: (40 - 26) / 2 = 7 for the left group, 10 for the editor and 6 for
    // the right group. The cap of 960 applies to `size()` but not here: the editor runs from 86 to
    // 1124, and the right group starts one gap later at 1130.
    EXPECT_EQ(row.left, QRectF(0, 7, 80, 26));
    EXPECT_EQ(row.editor, QRectF(86, 10, 1200 - 80 - 70 - 12, 20));
    EXPECT_EQ(row.right, QRectF(1130, 6, 70, 28));
    // Expanded: the editor on top, the groups in the bottom corners.
    const ComposerLayout::Placement open = ComposerLayout(true).place(QRectF(0, 0, 500, 54), children);
    EXPECT_EQ(open.editor, QRectF(0, 0, 500, 20));
    // The groups rest on the bottom edge, so their tops differ with their heights: 54 - 26 = 28 on
    // the left and 54 - 28 = 26 on the right.
    EXPECT_EQ(open.left, QRectF(0, 28, 80, 26));
    EXPECT_EQ(open.right, QRectF(430, 26, 70, 28));
}

} // namespace
