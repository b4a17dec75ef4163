// The composer against the fixture deployment: sends, queued drafts, attachments, dictation and uploads.
#include "tests/Nembra/Timeline/ComposerFixture.h"

#include "Nembra/Timeline/RoomTimeline.h"
#include "tests/Nembra/Timeline/TimelineFixture.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QCoro/QCoroSignal>

#include <sys/stat.h>

using namespace Nembra;
using namespace NBComposerTest;
using NBFixture::Reply;
using namespace std::chrono_literals;

namespace {

// Encodes a 4×4 red picture in memory, so the image tests need no file on disk. The format name
// goes to Qt's image writer, so "PNG" and "JPEG" give bytes whose type the composer has to find
// out from the content alone.
QByteArray encoded(const char* format)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Follows one draft through its transaction: the identifier that the draft holds before the submit
// has to be the last part of the PUT's route, and the draft has to carry another one once the send
// is through.
TEST_F(ComposerTest, ASubmitSendsOnePutUnderTheDraftsTransaction)
{
    QSignalSpy started(composer.get(), &ComposerModel::sendStarted);
    type(QStringLiteral("你好"));
    // Read before the submit, because the sent draft is replaced by one with a new transaction.
    // The wait below ends on that change, and the route is compared with this old value.
    const QString transaction = draft(room).transaction();
    composer->submit();
    // Nothing goes out before the next turn.
    EXPECT_TRUE(puts().isEmpty());
    // settle() drops the result of its wait, so running out of the five seconds fails nothing
    // here. The size assertion that follows is what reports a send that never came.
    settle([&] { return draft(room).transaction() != transaction; }, 5000);
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(route(puts().first()), QStringList({QStringLiteral("m.room.message"), transaction}));
    EXPECT_EQ(bodyOf(puts().first()).string(u"body"), QStringLiteral("你好"));
    EXPECT_EQ(started.size(), 1);
    // The sent text leaves the editor.
    EXPECT_EQ(composer->text(), QString());
}

TEST_F(ComposerTest, WhatChangesBeforeTheTurnSendsNothing)
{
    // Each change runs after submit() and before the event loop turns, which is the gap in which a
    // submitted send is still waiting. Typing counts as a change because it gives the draft
    // another transaction than the one submitted.
    const QList<std::pair<const char*, std::function<void()>>> cases{
        {"another room selected", [&] { workspace->setSelected(dm); }},
        {"signed out", [&] { WorkspaceProbe::setSignedSession(*workspace, std::optional<LoginSession>()); }},
        {"a new transaction", [&] { type(QStringLiteral("改过")); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // The rows share one workspace, and the earlier ones leave another room selected or nobody
        // signed in. Room and session are therefore put back before each row, or a later row would
        // send nothing for the wrong reason.
        workspace->setSelected(room);
        WorkspaceProbe::setSignedSession(*workspace, LoginSession{account(), std::nullopt});
        type(QStringLiteral("草稿"));
        composer->submit();
        change();
        // Called without a condition, settle() lets the loop run for its whole 300 ms. A send that
        // does not happen has no signal to wait for, so time has to pass before the empty list
        // means anything.
        settle();
        EXPECT_TRUE(puts().isEmpty());
    }
}

TEST_F(ComposerTest, AnEditIsNoNewMessageAndARetryKeepsItsTransaction)
{
    QSignalSpy started(composer.get(), &ComposerModel::sendStarted);
    // The edit is laid over a draft that already holds a text. That lower draft comes back when
    // the server has answered the edit, which is why the wait below looks at the draft's edit as
    // well as at the PUT.
    Draft editing = text(QStringLiteral("原文")).editing(NBTimelineTest::message(QStringLiteral("$m"), me, 1, QStringLiteral("原文")));
    editing.text = QStringLiteral("改后");
    setDraft(room, editing);
    composer->submit();
    // Logged by the server is not yet answered: the edit ends when the draft before it is back.
    settle([&] { return !puts().isEmpty() && !workspace->sending().contains(room) && !draft(room).edit; }, 5000);
    ASSERT_EQ(puts().size(), 1);
    // The edit did make a PUT, but sendStarted is kept for new messages, so the spy stays empty.
    EXPECT_EQ(started.size(), 0);

    // Replies are used in order: the first send gets the 500 and its retry is accepted. The edit
    // was PUT number 0, so the failed send is number 1 and the retry number 2 in the checks below.
    putReplies({Reply::json(500, R"({"errcode":"M_UNKNOWN"})"), accepted("$ok")});
    type(QStringLiteral("再试"));
    // Taken after typing, since typing may renew the transaction. From here on nothing touches the
    // draft until the retry, so both PUTs have to carry this value; that lets a homeserver
    // recognise the second as a repeat of the first.
    const QString transaction = draft(room).transaction();
    composer->submit();
    settle([&] { return puts().size() == 2 && !workspace->sending().contains(room); }, 5000);
    EXPECT_EQ(composer->sendLabel(), QStringLiteral("重试"));
    EXPECT_TRUE(workspace->error().has_value());
    composer->submit();
    settle([&] { return puts().size() == 3 && !workspace->sending().contains(room); }, 5000);
    ASSERT_EQ(puts().size(), 3);
    EXPECT_EQ(route(puts().at(1)).at(1), transaction);
    EXPECT_EQ(route(puts().at(2)).at(1), transaction);
    // Typing into a failed draft makes it a fresh one.
    putReplies({Reply::json(500, R"({"errcode":"M_UNKNOWN"})")});
    type(QStringLiteral("三"));
    composer->submit();
    settle([&] { return puts().size() == 4 && !workspace->sending().contains(room); }, 5000);
    EXPECT_EQ(composer->sendLabel(), QStringLiteral("重试"));
    type(QStringLiteral("三！"));
    EXPECT_EQ(composer->sendLabel(), QStringLiteral("发送"));
}

// Queues a draft behind a running group run twice: the first is sent early, the second is removed.
// Queueing is offered only after the run is reported, made active and its agent mentioned, so
// these steps come first.
TEST_F(ComposerTest, QueueingAndTheQueueRowsButtons)
{
    arrive(room, {report("$g1", 10, "running", R"(["group_stop","group_steer"])")});
    composer->setActive({activeRun(room)});
    composer->chooseMention(agent);
    type(QStringLiteral("等你做完"));
    ASSERT_TRUE(composer->queueOffered());
    composer->queueDraft();
    ASSERT_EQ(workspace->queues().value(room).size(), 1);
    EXPECT_TRUE(composer->queueOpen());
    EXPECT_EQ(draft(room).text, QString());
    EXPECT_EQ(draft(room).thread, std::nullopt);
    EXPECT_EQ(composer->text(), QString());

    // "提前发送" sends it at once as a plain message.
    const QString id = workspace->queues().value(room).first().id();
    // The queued entry's id doubles as the transaction of its send: the route checked below ends
    // in this same id. It is read beforehand because the entry leaves the queue with the send.
    composer->sendQueued(id);
    settle([&] { return workspace->queues().value(room).isEmpty() && !workspace->sending().contains(room); }, 5000);
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(route(puts().first()), QStringList({QStringLiteral("m.room.message"), id}));

    // "移除" asks nothing of the server.
    type(QStringLiteral("再排一个"));
    composer->chooseMention(agent);
    composer->queueDraft();
    ASSERT_EQ(workspace->queues().value(room).size(), 1);
    // Only the context gauge reads meanwhile.
    const auto writes = [&] {
        const QList<NBFixture::RecordedRequest> all = server.requests();
        return std::count_if(all.cbegin(), all.cend(),
                             [](const NBFixture::RecordedRequest& request) { return request.method != "GET"; });
    };
    // The early send above has already written to the server, so the removal is measured against
    // this count and not against zero.
    const auto before = writes();
    composer->removeQueued(workspace->queues().value(room).first().id());
    EXPECT_TRUE(workspace->queues().value(room).isEmpty());
    EXPECT_EQ(writes(), before);
}

// Adds a temporary folder for files to attach. As a member of the derived class it is deleted
// before the base destructor lets go of the composer, so a test should wait for its reads to end
// before it returns.
class ComposerFiles : public ComposerTest {
protected:
    // Writes the bytes and returns the full path. The QFile closes as it goes out of scope, which
    // flushes the content, so the file is complete by the time a composer opens it.
    QString file(const QString& name, const QByteArray& bytes)
    {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }
    // Returns as soon as no read is running, whether the last one succeeded, failed or was
    // dropped, and gives up silently after five seconds. Callers have to check the draft or the
    // error themselves.
    void waitForRead() { settle([&] { return !composer->reading(); }, 5000); }

    QTemporaryDir folder;
};

TEST_F(ComposerFiles, ARegularFileIsAttachedAndOthersAreRefused)
{
    // This read is still running when the image is pasted below, so the draft has to end up with
    // the text file's name and not with that of a pasted image.
    const QString path = file(QStringLiteral("说明.txt"), "内容");
    EXPECT_TRUE(composer->attachLocal(QUrl::fromLocalFile(path)));
    // A second read while one runs is ignored.
    composer->pasteImage(encoded("PNG"));
    waitForRead();
    ASSERT_TRUE(draft(room).file);
    EXPECT_EQ(draft(room).file->name, QStringLiteral("说明.txt"));
    ASSERT_TRUE(draft(room).file->copy);
    QFile copied(draft(room).file->copy->path());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("内容"));

    // Opening a pipe for reading blocks until somebody writes to it. The refusal therefore has to
    // come from the kind of file, before any read; the folder and the missing path are turned down
    // by the same immediate false.
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(composer->attachLocal(QUrl::fromLocalFile(fifo)));
    EXPECT_FALSE(composer->attachLocal(QUrl::fromLocalFile(folder.path())));
    EXPECT_FALSE(composer->attachLocal(QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone")))));

    // Removing the file renews the transaction: a retry becomes a fresh draft.
    workspace->editDrafts([&](auto& drafts) { drafts[room].setAttempt(Draft::MessageAttempt{}); });
    // No send has failed here: the attempt recorded on the draft is enough to turn the label into
    // a retry. Removing the file has to clear it again, because the message would no longer be the
    // one that was attempted.
    EXPECT_EQ(composer->sendLabel(), QStringLiteral("重试"));
    composer->removeAttachment();
    EXPECT_FALSE(draft(room).file);
    EXPECT_EQ(composer->sendLabel(), QStringLiteral("发送"));
}

// Takes a 101 MiB file through attaching, a refused upload and a successful retry, while watching
// the private copy: it has to survive the refusal and vanish with the sent draft.
TEST_F(ComposerFiles, ALargeFileIsCopiedPrivatelyAndOnlyTheServerRefusesItsSize)
{
    const qint64 size = qint64(101) * 1024 * 1024;
    const QString path = file(QStringLiteral("大.bin"), "开头");
    // Extends the file without writing 101 MiB from the test: the few bytes at the start stay and
    // the rest reads as zeros. Those first bytes are looked for again in the upload's body.
    ASSERT_TRUE(QFile::resize(path, size));
    EXPECT_TRUE(composer->attachLocal(QUrl::fromLocalFile(path)));
    waitForRead();
    ASSERT_TRUE(draft(room).file);
    EXPECT_EQ(workspace->error(), std::nullopt);
    EXPECT_EQ(draft(room).file->size(), size);
    // The content is not held in memory for a file from disk: the size is known, the byte array is
    // empty, and the private copy is what gets uploaded.
    EXPECT_TRUE(draft(room).file->bytes.isEmpty());
    ASSERT_TRUE(draft(room).file->copy);
    // Kept as a plain string, so that the path can still be tested after the draft has dropped its
    // attachment and the copy with it.
    const QString copy = draft(room).file->copy->path();
    EXPECT_NE(copy, path);
    // Qt reports the rights of the current user a second time under the User flags. These are
    // masked out, so what is left has to be exactly read, write and enter for the owner, with
    // nothing for group or others on the folder around the copy.
    EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(composer->chipDetail(), QStringLiteral("BIN · ") + fileSize(size));

    // The server's refusal is the one the user reads; the copy stays for a retry.
    uploadReplies({Reply::json(413, R"({"errcode":"M_TOO_LARGE"})"), Reply::json(200, R"({"content_uri":"mxc://t/up1"})")});
    composer->submit();
    // The upload streams only while the event loop runs without pause.
    NBTest::waitUntil([&] { return uploads().size() == 1 && !workspace->sending().contains(room); }, 60s);
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(uploads().first().body.size(), size);
    EXPECT_TRUE(uploads().first().body.startsWith("开头"));
    EXPECT_EQ(workspace->error(), QStringLiteral("文件超过服务器允许的大小，请选择较小的文件。"));
    EXPECT_TRUE(QFile::exists(copy));

    // Sent: the private copy goes with the draft.
    composer->submit();
    // The second submit uses up the accepted upload reply, and only then can the message with the
    // file's address be PUT. Waiting for that PUT therefore covers both requests.
    NBTest::waitUntil([&] { return puts().size() == 1 && !workspace->sending().contains(room); }, 60s);
    ASSERT_EQ(puts().size(), 1);
    EXPECT_FALSE(draft(room).file);
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(ComposerFiles, PastedAndPickedImages)
{
    const struct {
        const char* format;
        QString name;
    } cases[] = {{"PNG", QStringLiteral("图片.png")}, {"JPEG", QStringLiteral("图片.jpg")}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.format);
        // A file already on the draft could pass for the result of this row, so the draft is
        // emptied of it first.
        composer->removeAttachment();
        composer->pasteImage(encoded(row.format));
        waitForRead();
        ASSERT_TRUE(draft(room).file);
        EXPECT_EQ(draft(room).file->name, row.name);
    }
    composer->removeAttachment();
    type(QStringLiteral("留着"));
    const Draft before = draft(room);
    // The name ends in .png but the content is no picture, so the photo path has to fail on the
    // bytes. The failure is shown as an error, and the draft keeps its transaction as if nothing
    // had been tried.
    composer->attachPhoto(QUrl::fromLocalFile(file(QStringLiteral("假的.png"), "no image")));
    waitForRead();
    EXPECT_EQ(workspace->error(), QStringLiteral("服务返回了无法识别的响应。"));
    EXPECT_FALSE(draft(room).file);
    EXPECT_EQ(draft(room).transaction(), before.transaction());
}

// Starts a read and changes its surroundings before the event loop can deliver the result. The
// finished read has to notice that its draft, account or room no longer fits and leave silently,
// with neither a file nor an error.
TEST_F(ComposerFiles, AReadThatNoLongerFitsIsDropped)
{
    const QString path = file(QStringLiteral("a.txt"), "a");
    const QList<std::pair<const char*, std::function<void()>>> cases{
        {"another thread", [&] { workspace->switchThread(room, QStringLiteral("$root")); }},
        {"an edit started", [&] {
             setDraft(room, draft(room).editing(NBTimelineTest::message(QStringLiteral("$m"), me, 1, QStringLiteral("x"))));
         }},
        {"another account", [&] {
             // Built from the same addresses, token and user as the current session, and still
             // another account to the composer: equal values do not make it the session under
             // which the read began.
             const NBCore::AccountSession same = account();
             const NBCore::AccountSession other(same.matrix(), same.controller(), same.accessToken(), same.userID());
             WorkspaceProbe::setSignedSession(*workspace, LoginSession{other, std::nullopt});
         }},
        {"an encrypted room", [&] { editRoom(room, [](NBCore::ChatRoom& current) { current.encrypted = true; }); }},
        {"an archived room", [&] {
             WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{{{"room_id", room}}});
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // Encryption, archiving and the switched thread would all carry over to the next row, so
        // each one gets a new workspace and composer.
        renew();
        type(QStringLiteral("正文"));
        ASSERT_TRUE(composer->attachLocal(QUrl::fromLocalFile(path)));
        change();
        waitForRead();
        EXPECT_FALSE(workspace->drafts().value(room).file);
        EXPECT_EQ(workspace->error(), std::nullopt);
    }
    // A failure after an account change shows no alert either.
    renew();
    composer->attachPhoto(QUrl::fromLocalFile(file(QStringLiteral("b.png"), "no image")));
    WorkspaceProbe::setSignedSession(*workspace, std::optional<LoginSession>());
    waitForRead();
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(ComposerFiles, Drops)
{
    const QUrl one = QUrl::fromLocalFile(file(QStringLiteral("a.txt"), "a"));
    const QUrl two = QUrl::fromLocalFile(file(QStringLiteral("b.txt"), "b"));
    // Every row has to be refused on the spot: acceptDrop() returns false and no read has begun.
    // The first two fail on the addresses dropped, the other three on the state of the room or its
    // draft.
    const QList<std::tuple<const char*, QList<QUrl>, std::function<void()>>> refused{
        {"two files", {one, two}, [] {}},
        {"a web address", {QUrl(QStringLiteral("https://example.com/a.txt"))}, [] {}},
        {"while busy", {one}, [&] { WorkspaceProbe::setSending(*workspace, QSet<QString>{room}); }},
        {"while editing", {one}, [&] {
             setDraft(room, text(QStringLiteral("x")).editing(NBTimelineTest::message(QStringLiteral("$m"), me, 1, QStringLiteral("x"))));
         }},
        {"with a file attached", {one}, [&] {
             workspace->editDrafts([&](auto& drafts) { drafts[room].file = Attachment{QStringLiteral("c"), "c", {}}; });
         }},
    };
    for (const auto& [name, urls, setup] : refused) {
        SCOPED_TRACE(name);
        // Clears what the previous row left, before its own setup runs. Without this the edit or
        // the busy room would refuse the following drops too and hide what they test.
        workspace->setDrafts({});
        WorkspaceProbe::setSending(*workspace, QSet<QString>());
        setup();
        EXPECT_FALSE(composer->acceptDrop(urls));
        EXPECT_FALSE(composer->reading());
    }
    workspace->setDrafts({});
    WorkspaceProbe::setSending(*workspace, QSet<QString>());
    EXPECT_TRUE(composer->acceptDrop({one}));
    waitForRead();
    EXPECT_EQ(draft(room).file->name, QStringLiteral("a.txt"));
}

TEST_F(ComposerFiles, ReadingAndSendingTogetherShowTheRead)
{
    WorkspaceProbe::setSending(*workspace, QSet<QString>{room});
    // Busy already: the read does not start.
    composer->pasteImage(encoded("PNG"));
    EXPECT_FALSE(composer->reading());
    WorkspaceProbe::setSending(*workspace, QSet<QString>());
    // The read has to begin before the room is marked as sending, since the paste above shows that
    // a busy room refuses it. With both going on the status names the read, and the send shows
    // once the read is over.
    composer->attachLocal(QUrl::fromLocalFile(file(QStringLiteral("a.txt"), "a")));
    WorkspaceProbe::setSending(*workspace, QSet<QString>{room});
    EXPECT_EQ(composer->status(), QStringLiteral("读取附件…"));
    waitForRead();
    EXPECT_EQ(composer->status(), QStringLiteral("发送中…"));
}

TEST_F(ComposerTest, TheRoomViewMakesANewComposerForANewThread)
{
    RoomTimeline timeline(workspace.get(), Conversation{room, QStringLiteral("群"), QString(), false});
    // A QPointer turns null when its object is destroyed. That lets the test see at the end that
    // the replaced composer is really gone, without touching a dead object.
    QPointer<ComposerModel> first = timeline.composer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->thread(), std::nullopt);
    first->setQueueOpen(true);
    // Typing keeps it.
    first->setText(QStringLiteral("字"));
    timeline.flush();
    EXPECT_EQ(timeline.composer(), first.data());

    QSignalSpy replaced(&timeline, &RoomTimeline::composerChanged);
    workspace->switchThread(room, QStringLiteral("$root"));
    timeline.flush();
    ASSERT_EQ(replaced.size(), 1);
    ComposerModel* second = timeline.composer();
    ASSERT_NE(second, first.data());
    EXPECT_EQ(second->thread(), QStringLiteral("$root"));
    // Its own state starts afresh.
    EXPECT_FALSE(second->queueOpen());
    EXPECT_EQ(second->text(), QString());
    settle([&] { return first.isNull(); }, 1000);
    EXPECT_TRUE(first.isNull());
}

TEST_F(ComposerTest, QuotingAndEditingAskForTheEditorsFocusOneTurnLaterAndOnlyInTheSameRoom)
{
    // The actions below are addressed by event id, so both messages have to be in the room,
    // rebuilt into the timeline's rows and flushed before act() can find them.
    workspace->editMatrix([&](NBCore::MatrixState& matrix) {
        matrix.rooms[room].ingest({NBTimelineTest::event("$bob", bob, 1000, R"({"msgtype": "m.text", "body": "你好"})"),
                                   NBTimelineTest::event("$own", me, 2000, R"({"msgtype": "m.text", "body": "我的原话"})")});
    });
    workspace->rebuild(room);
    RoomTimeline timeline(workspace.get(), Conversation{room, QStringLiteral("群"), QString(), false});
    timeline.flush();
    ComposerModel* editor = timeline.composer();
    struct Case {
        const char* name;
        const char* key;
        const char* action;
        QString typed;
        // Another room is selected before the next turn.
        bool leaves;
        bool asked;
        // The cursor goes to the end when the focus arrives.
        bool toEnd;
    };
    for (const Case& row : {Case{"a quote over a typed text", "$bob", "quote", QStringLiteral("前文"), false, true, true},
                            Case{"a quote of an empty draft", "$bob", "quote", {}, false, true, false},
                            Case{"an edit", "$own", "edit", {}, false, true, true},
                            Case{"a quote, then another room", "$bob", "quote", QStringLiteral("前文"), true, false, false},
                            Case{"an edit, then another room", "$own", "edit", {}, true, false, false}}) {
        SCOPED_TRACE(row.name);
        // Every row starts without a quote or an edit and in the timeline's own room, which the
        // rows that leave have switched away from.
        workspace->setDrafts({});
        workspace->setSelected(room);
        if (!row.typed.isEmpty())
            editor->setText(row.typed);
        QSignalSpy asked(editor, &ComposerModel::focusRequested);
        timeline.act(QString::fromLatin1(row.key), QString::fromLatin1(row.action));
        ASSERT_TRUE(draft(room).quote || draft(room).edit);
        // Not within the action: its own changes come first.
        EXPECT_EQ(asked.size(), 0);
        if (row.leaves)
            workspace->setSelected(dm);
        // Ends at once when the request arrives. In the rows that leave the room it never does, so
        // these wait the full 100 ms before the count of zero is taken.
        settle([&] { return !asked.isEmpty(); }, 100);
        EXPECT_EQ(asked.size(), row.asked ? 1 : 0);
        // Reports the focus as arrived and asks whether the cursor should jump to the end. A quote
        // over "前文" answers true; the same quote on an empty draft answers false, and so does a
        // row in which no focus was asked for.
        EXPECT_EQ(editor->focusMoved(true, false, draft(room).text), row.toEnd);
        // Takes the focus away again, so that the next row begins with an editor that does not
        // have it.
        editor->focusMoved(false, false, QString());
    }
}

// ---- dictation: the real recorder with a scripted recogniser, through the composer

// A read that holds until the test tells `held` ready.
QCoro::Task<Attachment> heldRead(QBuffer* held)
{
    co_await qCoro(held, &QIODevice::readyRead);
    co_return Attachment{QStringLiteral("a.txt"), "a", {}};
}

TEST_F(ComposerTest, EveryRefusalCancelsAndLeavesTheDraft)
{
    // Declared outside the loop because the suspended read still refers to it after the refusal
    // has returned.
    QBuffer held;
    const QList<std::pair<const char*, std::function<void()>>> refusals{
        {"the window not in front", [&] { focus->state = FakeFocus::ApplicationState::Inactive; }},
        {"another room selected", [&] { workspace->setSelected(dm); }},
        {"another account", [&] { WorkspaceProbe::setSignedSession(*workspace, std::optional<LoginSession>()); }},
        {"the draft changed", [&] { workspace->editDrafts([&](auto& drafts) { drafts[room].setTransaction(newTransaction()); }); }},
        {"busy sending", [&] { WorkspaceProbe::setSending(*workspace, QSet<QString>{room}); }},
        {"busy reading", [&] {
             composer->readAttachment([&](LoginSession) { return heldRead(&held); });
             ASSERT_TRUE(composer->reading());
         }},
    };
    for (const auto& [name, refuse] : refusals) {
        SCOPED_TRACE(name);
        focus->state = FakeFocus::ApplicationState::Active;
        workspace->setSelected(room);
        WorkspaceProbe::setSignedSession(*workspace, LoginSession{account(), std::nullopt});
        WorkspaceProbe::setSending(*workspace, QSet<QString>());
        make();
        setDraft(room, text(QStringLiteral("原稿")));
        speak();
        refuse();
        // Taken after the refusal, because one of the rows renews the transaction itself. What is
        // compared is the draft as the end of the dictation finds it.
        const Draft before = draft(room);
        finish(true);
        EXPECT_FALSE(input->running());
        EXPECT_EQ(draft(room).text, before.text);
        EXPECT_EQ(draft(room).transaction(), before.transaction());
        // Releases the held read in the last row, without which the wait below would run out. In
        // the other rows nobody is waiting and the signal has no effect.
        emit held.readyRead();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !composer->reading(); }, 5000));
    }
    settle();
    EXPECT_TRUE(puts().isEmpty());
}

TEST_F(ComposerTest, ADictatedSendGoesToTheSteerableRun)
{
    arrive(room, {report("$g1", 10, "running", R"(["group_stop","group_steer"])")});
    composer->setActive({activeRun(room)});
    composer->chooseMention(agent);
    ASSERT_EQ(composer->placeholder(), QStringLiteral("补充当前任务…"));
    speak();
    finish(true);
    settle([&] { return puts().size() == 1 && !workspace->sending().contains(room); }, 5000);
    ASSERT_EQ(puts().size(), 1);
    const NBCore::JSONObject body = bodyOf(puts().first());
    // The chosen mention leads and the transcript follows after one space. The body holds the
    // recogniser's final text, "听到的", and not the shorter "听到" that was heard during the
    // recording.
    EXPECT_EQ(body.string(u"body"), agent + QStringLiteral(" 听到的"));
    EXPECT_EQ(body.string(u"action"), QStringLiteral("steer"));
}

TEST_F(ComposerTest, ADictationIsSentOrInsertedAndFocusedWhenTheRunChanged)
{
    // Sent in one step: the recogniser's end accepts it.
    speak();
    finish(true);
    settle([&] { return puts().size() == 1 && !workspace->sending().contains(room); }, 5000);
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(bodyOf(puts().first()).string(u"body"), QStringLiteral("听到的"));

    // A destination that changed meanwhile: inserted, focused, not sent.
    struct Case {
        QString before;
        QString after;
    };
    // The three rows fix how a transcript joins the draft: a line break is added after "第一行", none
    // when the text already ends in one, and none when the draft is empty.
    for (const Case& row : {Case{QStringLiteral("第一行"), QStringLiteral("第一行\n听到的")},
                            Case{QStringLiteral("第一行\n"), QStringLiteral("第一行\n听到的")},
                            Case{QString(), QStringLiteral("听到的")}}) {
        make();
        QSignalSpy focusing(composer.get(), &ComposerModel::draftFocusWanted);
        setDraft(room, text(row.before));
        speak();
        const QString transaction = draft(room).transaction();
        // A run appears between the start and the end of the recording, so the message would go
        // somewhere else than when the user began to speak. finish(true) asks for a send, yet the
        // text is only inserted.
        composer->setActive({execution(QStringLiteral("s1"), false)});
        finish(true);
        EXPECT_EQ(draft(room).text, row.after);
        EXPECT_NE(draft(room).transaction(), transaction);
        EXPECT_EQ(focusing.size(), 1);
        EXPECT_EQ(composer->text(), row.after);
        composer->setActive({});
    }
    settle();
    // The one PUT is from the dictation at the top of the test; the three inserted ones added
    // none.
    EXPECT_EQ(puts().size(), 1);
}

TEST_F(ComposerTest, TheWindowLeavingStopsTheMicrophone)
{
    using State = FakeFocus::ApplicationState;
    for (const State leaving : {State::Hidden, State::Inactive, State::Suspended}) {
        SCOPED_TRACE(int(leaving));
        // The previous row left the window away from the front, and the recording could not be
        // carried on like that, so it is brought back first.
        focus->set(State::Active);
        setDraft(room, text(QStringLiteral("原稿")));
        speak();
        focus->set(leaving);
        // Checked straight after the change, with no turn of the event loop between: the recorder
        // has to stop within the notification itself. The words heard so far are dropped and the
        // draft stays as it was.
        EXPECT_EQ(stage(), Stage::Idle);
        EXPECT_FALSE(input->running());
        EXPECT_EQ(draft(room).text, QStringLiteral("原稿"));
    }
}

// ---- uploads

// A session that counts the requests it is asked to make.
class CountingSession : public NBCore::NetworkSession {
public:
    int requests = 0;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        ++requests;
        return NetworkSession::createRequest(operation, request, data);
    }
};

TEST_F(ComposerTest, AnUploadGoesThroughTheMediaSessionAndShowsItsProgress)
{
    CountingSession media;
    // The composer works on a raw pointer to the workspace, so it has to go before the workspace
    // is replaced below.
    composer.reset();
    auto transport = std::make_shared<NBCore::NetworkSession>();
    // Ordinary requests and media get separate sessions. Only the second one counts, so a count
    // above zero shows that the upload took the media session.
    workspace = std::make_unique<Workspace>(false, std::make_shared<NBCore::APIClient>(transport), &media,
                                            SessionVault(keychain));
    WorkspaceProbe::setSignedSession(*workspace, LoginSession{account(), std::nullopt});
    NBCore::ChatRoom group(room);
    group.members = {{me, "Alice"}, {bob, "Bob"}};
    NBCore::MatrixState matrix;
    matrix.rooms = {{room, group}};
    workspace->setMatrix(matrix);
    workspace->setSelected(room);
    make();

    Draft big = text(QStringLiteral("大文件"));
    // 8 MiB held in memory, without a private copy: enough for the upload to report progress at
    // several points instead of jumping from start to end.
    big.file = Attachment{QStringLiteral("大.bin"), QByteArray(8 * 1024 * 1024, 'x'), {}};
    setDraft(room, big);
    QStringList seen;
    QObject::connect(workspace.get(), &Workspace::uploadProgressed, [&] { seen.append(composer->uploadPercent()); });
    composer->submit();
    settle([&] { return puts().size() == 1; }, 20000);
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(uploads().first().body.size(), 8 * 1024 * 1024);
    EXPECT_GE(media.requests, 1);
    // The percentage moved through values between the ends, each told once.
    QStringList between = seen;
    between.removeAll(QStringLiteral("0%"));
    between.removeAll(QStringLiteral("100%"));
    EXPECT_FALSE(between.isEmpty()) << seen.join(u' ').toStdString();
    // removeDuplicates() returns how many entries it took out, so zero means that no percentage
    // was reported twice; "0%", "40%", "40%" would give 1. It alters the list, which is why it
    // comes after the message above has printed it.
    EXPECT_EQ(seen.removeDuplicates(), 0);
}

} // namespace
