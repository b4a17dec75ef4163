// Sending one event into a room: the ordered checks, the content on the wire, one send per room, failures
// and retries, and the bookkeeping after the server accepted a send.
#include "tests/Nembra/Sending/SendingFixture.h"

using namespace Nembra;
using NBFixture::Reply;
using NBTest::jsonObject;

namespace {

// The read audience of each room, members by user id.
const QByteArray groupAudience = R"("dez.udizir.read_audience":{"version":1,"members":[
    {"user_id":"@agent:t","display_name":"助手","kind":"agent"},
    {"user_id":"@alice:nembra.test","display_name":"Alice","kind":"human"},
    {"user_id":"@bob:t","display_name":"Bob","kind":"human"},
    {"user_id":"@carol:t","display_name":"Carol","kind":"member"}]})";
const QByteArray directAudience = R"("dez.udizir.read_audience":{"version":1,"members":[
    {"user_id":"@agent:t","display_name":"助手","kind":"agent"},
    {"user_id":"@alice:nembra.test","display_name":"Alice","kind":"human"}]})";

NBCore::ChatMessage message(const char* id, const QString& sender, const char* body)
{
    return NBCore::ChatMessage({.id = QString::fromLatin1(id), .sender = sender, .body = QString::fromUtf8(body), .content = {}});
}

class SendingTest : public ::testing::Test, protected NBTest::SendingFixture {
protected:
    // A group run of the agent in the group room and a single run in the private room, both running.
    void startRuns(const char* groupCapabilities = R"(["group_stop","group_steer","group_steer_media"])",
                   const char* singleCapabilities = R"(["stop","steer"])")
    {
        arrive(room, {report("$g1", 10, "running", groupCapabilities)});
        arrive(dm, {report("$d1", 10, "running", singleCapabilities)});
    }
};

TEST_F(SendingTest, EachKindOfMessageCarriesExactlyItsKeys)
{
    startRuns();
    const Execution group = activeRun(room);
    const Execution single = activeRun(dm);
    ASSERT_TRUE(group.group);
    ASSERT_FALSE(single.group);
    const auto drafted = [](const char* body, const QString& target = QString()) {
        Draft draft = text(QString::fromUtf8(body));
        draft.target = target;
        return draft;
    };
    const auto quoted = [&](std::optional<QString> thread, bool quote) {
        Draft draft = drafted("回复");
        draft.thread = std::move(thread);
        if (quote)
            draft.quote = message("$q", bob, "原文");
        return draft;
    };
    const auto edited = [&] {
        Draft draft = drafted("旧的").editing(message("$mine", me, "旧的"));
        draft.text = QStringLiteral("新的");
        draft.target = bob;
        return draft;
    };
    const auto attached = [&](const char* name, const char* bytes, const char* caption) {
        Draft draft = drafted(caption);
        draft.file = Attachment{QString::fromUtf8(name), QByteArray(bytes), std::nullopt};
        return draft;
    };
    struct Case {
        const char* name;
        QString in;
        Draft draft;
        std::optional<Execution> run;
        bool stop;
        bool hydrated;
        QByteArray content;
        const char* type;
    };
    const QList<Case> cases{
        {"plain", room, drafted("你好"), std::nullopt, false, true,
         R"({"body":"你好","msgtype":"m.text",)" + groupAudience + "}", "m.room.message"},
        {"to a member, room not completed", room, drafted("看看", bob), std::nullopt, false, false,
         R"({"body":"@bob:t 看看","msgtype":"m.text","m.mentions":{"user_ids":["@bob:t"]}})", "m.room.message"},
        {"reply", room, quoted(std::nullopt, true), std::nullopt, false, true,
         R"({"body":"回复","msgtype":"m.text","m.relates_to":{"m.in_reply_to":{"event_id":"$q"}},)" + groupAudience + "}",
         "m.room.message"},
        {"new in thread", room, quoted(QStringLiteral("$root"), false), std::nullopt, false, true,
         R"({"body":"回复","msgtype":"m.text","m.relates_to":{"rel_type":"m.thread","event_id":"$root",
             "is_falling_back":true,"m.in_reply_to":{"event_id":"$root"}},)" + groupAudience + "}",
         "m.room.message"},
        {"reply in thread", room, quoted(QStringLiteral("$root"), true), std::nullopt, false, true,
         R"({"body":"回复","msgtype":"m.text","m.relates_to":{"m.in_reply_to":{"event_id":"$q"},
             "rel_type":"m.thread","event_id":"$root"},)" + groupAudience + "}",
         "m.room.message"},
        {"edit", room, edited(), std::nullopt, false, true,
         R"({"m.relates_to":{"rel_type":"m.replace","event_id":"$mine"},
             "m.new_content":{"body":"@bob:t 新的","msgtype":"m.text"},
             "body":"* @bob:t 新的","msgtype":"m.text","m.mentions":{"user_ids":["@bob:t"]}})",
         "m.room.message"},
        {"file", room, attached("报告.pdf", "PDF!", ""), std::nullopt, false, true,
         R"({"msgtype":"m.file","filename":"报告.pdf","body":"报告.pdf","url":"mxc://t/up1",
             "info":{"mimetype":"application/pdf","size":4},)" + groupAudience + "}",
         "m.room.message"},
        {"image with a caption", room, attached("图.png", "1234567", "看图"), std::nullopt, false, true,
         R"({"msgtype":"m.image","filename":"图.png","body":"看图","url":"mxc://t/up1",
             "info":{"mimetype":"image/png","size":7},)" + groupAudience + "}",
         "m.room.message"},
        {"single steer", dm, drafted("补充"), single, false, true,
         R"({"dez.udizir.control":{"agent_id":"@agent:t","run_id":"r1","action":"steer"},
             "body":"补充","msgtype":"m.text",)" + directAudience + "}",
         "m.room.message"},
        {"group steer", room, drafted("补充", agent), group, false, true,
         R"({"action":"steer","version":1,"targets":[{"agent_id":"@agent:t","run_id":"r1"}],
             "body":"@agent:t 补充","msgtype":"m.text","m.mentions":{"user_ids":["@agent:t"]},)" + groupAudience + "}",
         "dez.udizir.group_control"},
        // A stop uses nothing of the room's draft.
        {"single stop", dm, quoted(QStringLiteral("$root"), true), single, true, true,
         R"({"dez.udizir.control":{"agent_id":"@agent:t","run_id":"r1","action":"stop"},"body":"停止","msgtype":"m.text"})",
         "m.room.message"},
        {"group stop", room, drafted("别停", bob), group, true, true,
         R"({"action":"stop","version":1,"targets":[{"agent_id":"@agent:t","run_id":"r1"}],"body":"停止","msgtype":"m.text"})",
         "dez.udizir.group_control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        WorkspaceProbe::setStopping(*workspace, QHash<QString, QList<Workspace::StopRequest>>());
        WorkspaceProbe::setHydrated(*workspace, c.hydrated ? QSet<QString>{room, dm} : QSet<QString>{dm});
        setDraft(c.in, c.draft);
        send(c.in, c.run, c.stop);
        EXPECT_EQ(workspace->error(), std::nullopt);
        const QList<NBFixture::RecordedRequest> sent = puts();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(bodyOf(sent.first()), jsonObject(c.content.constData())) << sent.first().body.toStdString();
        const QStringList path = route(sent.first());
        ASSERT_EQ(path.size(), 2);
        EXPECT_EQ(path.at(0), QString::fromLatin1(c.type));
        const QString transaction = c.stop ? path.at(1) : c.draft.transaction();
        if (c.stop) {
            EXPECT_NE(path.at(1), c.draft.transaction());
        }
        if (c.run && c.run->group) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^nembra_group_[0-9a-f]{32}$")).match(path.at(1)).hasMatch());
            if (!c.stop) {
                EXPECT_EQ(path.at(1), QStringLiteral("nembra_group_") + transaction.toLower().remove(u'-'));
            }
        } else {
            EXPECT_TRUE(isTransaction(path.at(1))) << path.at(1).toStdString();
            EXPECT_EQ(path.at(1), transaction);
        }
        // The sent event shows only when sync brings it back.
        EXPECT_EQ(workspace->matrix().rooms.value(c.in).events().size(), 1);
    }
}

TEST_F(SendingTest, EveryStopGetsANewTransaction)
{
    startRuns(R"(["group_stop","group_steer"])", R"(["stop","steer"])");
    const Execution single = activeRun(dm);
    send(dm, single, true);
    // The first stop is pending; another request for the run is one more stop after it was resolved.
    WorkspaceProbe::setStopping(*workspace, QHash<QString, QList<Workspace::StopRequest>>());
    send(dm, single, true);
    const QList<NBFixture::RecordedRequest> sent = puts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(route(sent.at(0)).at(1), route(sent.at(1)).at(1));
    EXPECT_TRUE(isTransaction(route(sent.at(1)).at(1)));
}

TEST_F(SendingTest, TwoSendsInARowGiveOnePutAndTextTypedMeanwhileSurvives)
{
    Reply slow = accepted("$one");
    slow.delay = std::chrono::milliseconds(300);
    putReplies({slow});
    Draft first = text(QStringLiteral("第一条"));
    first.thread = QStringLiteral("$root");
    setDraft(room, first);
    QCoro::Task<> sending = workspace->send(room);
    EXPECT_TRUE(workspace->sending().contains(room));
    QCoro::Task<> second = workspace->send(room);
    EXPECT_TRUE(second.isReady());
    // The user types on: the draft takes a new transaction.
    Draft typed = first;
    typed.text = QStringLiteral("第二条");
    typed.setTransaction(newTransaction());
    setDraft(room, typed);
    NBTest::waitFor(std::move(sending));
    EXPECT_EQ(puts().size(), 1);
    EXPECT_FALSE(workspace->sending().contains(room));
    EXPECT_EQ(workspace->error(), std::nullopt);
    EXPECT_EQ(draft(room).text, QStringLiteral("第二条"));
    EXPECT_EQ(draft(room).transaction(), typed.transaction());

    // Untouched during its send, a draft gives way to a blank one of the same thread.
    putReplies({});
    send(room);
    ASSERT_EQ(puts().size(), 2);
    EXPECT_EQ(route(puts().at(1)).at(1), typed.transaction());
    EXPECT_TRUE(draft(room).text.isEmpty());
    EXPECT_EQ(draft(room).thread, QStringLiteral("$root"));
    EXPECT_NE(draft(room).transaction(), typed.transaction());
    EXPECT_FALSE(draft(room).attempt());
}

TEST_F(SendingTest, EveryRefusalFreesTheRoomAndSendsNothing)
{
    startRuns(R"(["group_stop","group_steer"])", R"(["stop","steer"])");
    const Execution group = activeRun(room);
    const Execution single = activeRun(dm);
    Execution ended = group;
    ended.id = QStringLiteral("r9");
    Execution steerOnly = group;
    steerOnly.capabilities = QStringList{QStringLiteral("group_steer")};

    struct Case {
        const char* name;
        std::function<void()> setup;
        QString in;
        std::optional<Execution> run;
        bool stop;
        std::optional<QString> error;
    };
    const auto withDraft = [&](const QString& in, std::function<void(Draft&)> change) {
        return [this, in, change] {
            Draft next = text(QStringLiteral("内容"));
            change(next);
            setDraft(in, next);
        };
    };
    const auto withPowerLevels = [&](const char* content) {
        return [this, content] {
            editRoom(room, [content](NBCore::ChatRoom& r) {
                QHash<QString, NBCore::MatrixEvent> events = r.events();
                events.insert(QStringLiteral("$pl"), NBCore::MatrixEvent({.event_id = QStringLiteral("$pl"),
                                                                          .sender = bob,
                                                                          .type = QStringLiteral("m.room.power_levels"),
                                                                          .origin_server_ts = 1.0,
                                                                          .state_key = QString(),
                                                                          .redacts = std::nullopt,
                                                                          .content = jsonObject(content)}));
                r.setEvents(events);
            });
        };
    };
    const auto none = [] {};
    const QList<Case> cases{
        {"a stop without a run", none, room, std::nullopt, true, std::nullopt},
        {"no access", [&] { WorkspaceProbe::setKnownPrivateRooms(*workspace, QSet<QString>{room}); }, room,
         std::nullopt, false, QStringLiteral("仅该团队的管理员能使用团队助手私聊。")},
        {"archived", [&] { WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{{{"room_id", room}}}); },
         room, std::nullopt, false, QStringLiteral("房间已归档，恢复后可继续协作。")},
        {"no posting right",
         withPowerLevels(R"({"events_default":50})"),
         room, std::nullopt, false, QStringLiteral("当前账号没有发送权限。")},
        {"no group-control right",
         withPowerLevels(R"({"events":{"dez.udizir.group_control":50}})"),
         room, group, true, QStringLiteral("当前账号没有发送权限。")},
        // The posting rule already refuses a room this client cannot write in.
        {"encrypted", [&] { editRoom(room, [](NBCore::ChatRoom& r) { r.encrypted = true; }); }, room, std::nullopt,
         false, QStringLiteral("当前账号没有发送权限。")},
        {"signed out", [&] { WorkspaceProbe::setSignedSession(*workspace, std::optional<LoginSession>()); }, room,
         std::nullopt, false, std::nullopt},
        {"sent before to a run", withDraft(room, [&](Draft& d) { d.setAttempt(Draft::Attempt(group)); }), room,
         std::nullopt, false, QStringLiteral("运行已变化，请先确认草稿，再重新发送。")},
        {"only spaces", withDraft(room, [](Draft& d) { d.text = QStringLiteral(" \n\t "); }), room, std::nullopt, false,
         std::nullopt},
        {"the member left", withDraft(room, [](Draft& d) { d.target = QStringLiteral("@gone:t"); }), room,
         std::nullopt, false, QStringLiteral("提及的成员已离开。")},
        {"the run is being stopped",
         [&] {
             WorkspaceProbe::setStopping(*workspace, QHash<QString, QList<Workspace::StopRequest>>{
                                                         {dm, {Workspace::StopRequest{single, QStringLiteral("$s")}}}});
         },
         dm, single, false, std::nullopt},
        {"the run ended", withDraft(room, [&](Draft& d) { d.target = agent; }), room, ended, false,
         QStringLiteral("运行状态已改变，请检查后重试。")},
        {"the room is not completed", [&] { WorkspaceProbe::setHydrated(*workspace, QSet<QString>{room}); }, dm, single,
         false, QStringLiteral("运行状态已改变，请检查后重试。")},
        {"a history gap",
         [&] { WorkspaceProbe::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>{{dm, {"c", "e"}}}); }, dm,
         single, true, QStringLiteral("运行状态已改变，请检查后重试。")},
        {"a group steer to another member", withDraft(room, [&](Draft& d) { d.target = bob; }), room, group, false,
         QStringLiteral("运行状态已改变，请检查后重试。")},
        {"an edit to a run", withDraft(dm, [&](Draft& d) { d = d.editing(message("$mine", me, "x")); }), dm, single,
         false, QStringLiteral("运行状态已改变，请检查后重试。")},
        {"a stop the run does not offer", [&] { arrive(room, {report("$g2", 20, "running", R"(["group_steer"])")}); },
         room, steerOnly, true, QStringLiteral("运行状态已改变，请检查后重试。")},
        {"a file to a run without media",
         withDraft(dm, [](Draft& d) { d.file = Attachment{QStringLiteral("a.txt"), "a", std::nullopt}; }), dm, single,
         false, QStringLiteral("当前运行不支持补充附件，请使用排队。")},
        {"an edit of another's message", withDraft(room, [&](Draft& d) { d = d.editing(message("$his", bob, "x")); }),
         room, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh workspace for each case, with its runs.
        makeWorkspace();
        server.clearRequests();
        startRuns(R"(["group_stop","group_steer"])", R"(["stop","steer"])");
        setDraft(room, text(QStringLiteral("内容")));
        setDraft(dm, text(QStringLiteral("内容")));
        c.setup();
        const Draft before = draft(c.in);
        send(c.in, c.run, c.stop);
        EXPECT_EQ(workspace->error(), c.error);
        EXPECT_TRUE(puts().isEmpty());
        EXPECT_TRUE(uploads().isEmpty());
        EXPECT_TRUE(workspace->sending().isEmpty());
        EXPECT_EQ(draft(c.in).text, before.text);
        EXPECT_EQ(draft(c.in).transaction(), before.transaction());
    }
}

TEST_F(SendingTest, ABusyRoomAndAnEntryNoLongerQueuedAreLeftAlone)
{
    setDraft(room, text(QStringLiteral("内容")));
    WorkspaceProbe::setSending(*workspace, QSet<QString>{room});
    send(room);
    // The running send still owns the room.
    EXPECT_EQ(workspace->sending(), QSet<QString>{room});
    WorkspaceProbe::setSending(*workspace, QSet<QString>());
    send(room, std::nullopt, false, QueuedDraft(text(QStringLiteral("排队")), Execution{.id = QStringLiteral("r1"), .agent = agent, .group = true, .capabilities = {}, .messageRunID = QStringLiteral("m1")}));
    EXPECT_TRUE(workspace->sending().isEmpty());
    EXPECT_TRUE(puts().isEmpty());
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(SendingTest, AFailedSendKeepsTheDraftAndItsRetryTheTransaction)
{
    Reply late = accepted("$late");
    late.delay = std::chrono::milliseconds(1500);
    struct Case {
        const char* name;
        Reply reply;
        std::optional<QString> error;
    };
    const QList<Case> cases{
        {"server error", Reply::json(500, R"({"errcode":"M_UNKNOWN","error":"boom"})"), std::nullopt},
        {"time-out", late, std::nullopt},
        {"no event id", Reply::json(200, R"({"event":"$x"})"), QStringLiteral("服务返回了无法识别的响应。")},
        {"an empty event id", Reply::json(200, R"({"event_id":""})"), QStringLiteral("服务返回了无法识别的响应。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Short limits, so that a late reply ends the request within the test.
        makeWorkspace({.idle = std::chrono::milliseconds(400), .total = std::chrono::seconds(2)});
        server.clearRequests();
        putReplies({c.reply});
        const Draft written = text(QStringLiteral("要紧的话"));
        setDraft(room, written);
        send(room);
        ASSERT_TRUE(workspace->error().has_value());
        if (c.error) {
            EXPECT_EQ(workspace->error(), c.error);
        }
        EXPECT_TRUE(workspace->sending().isEmpty());
        EXPECT_EQ(draft(room).text, written.text);
        EXPECT_EQ(draft(room).transaction(), written.transaction());
        EXPECT_EQ(draft(room).attempt(), std::optional<Draft::Attempt>(Draft::MessageAttempt{}));

        putReplies({});
        send(room);
        const QList<NBFixture::RecordedRequest> sent = puts();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(route(sent.at(0)), route(sent.at(1)));
        EXPECT_EQ(route(sent.at(1)).at(1), written.transaction());
        EXPECT_TRUE(draft(room).text.isEmpty());
    }
}

TEST_F(SendingTest, AnUploadedFileIsNotUploadedAgainAfterAFailedSend)
{
    putReplies({Reply::json(500, R"({"errcode":"M_UNKNOWN","error":"boom"})")});
    Draft written = text(QStringLiteral("附件说明"));
    written.file = Attachment{QStringLiteral("notes.txt"), "hello", std::nullopt};
    setDraft(room, written);
    send(room);
    ASSERT_TRUE(workspace->error().has_value());
    ASSERT_TRUE(draft(room).file);
    EXPECT_EQ(draft(room).file->uri, QStringLiteral("mxc://t/up1"));
    EXPECT_EQ(draft(room).text, written.text);
    EXPECT_FALSE(workspace->uploads().contains(room));
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(uploads().first().header("Content-Type"), QByteArray("text/plain"));
    EXPECT_EQ(NBTest::queryOf(uploads().first().target).value(QStringLiteral("filename")), QStringLiteral("notes.txt"));
    EXPECT_EQ(uploads().first().body, QByteArray("hello"));

    putReplies({});
    send(room);
    EXPECT_EQ(uploads().size(), 1);
    ASSERT_EQ(puts().size(), 2);
    EXPECT_EQ(route(puts().at(1)).at(1), written.transaction());
    EXPECT_EQ(bodyOf(puts().at(1)).string(u"url"), QStringLiteral("mxc://t/up1"));
    EXPECT_FALSE(draft(room).file);
}

TEST_F(SendingTest, AFailedUploadLeavesNoURIAndTheRetryUploads)
{
    uploadReplies({Reply::json(500, R"({"errcode":"M_UNKNOWN","error":"boom"})")});
    Draft written = text(QString());
    written.file = Attachment{QStringLiteral("notes.txt"), "hello", std::nullopt};
    setDraft(room, written);
    send(room);
    ASSERT_TRUE(workspace->error().has_value());
    EXPECT_FALSE(workspace->uploads().contains(room));
    ASSERT_TRUE(draft(room).file);
    EXPECT_FALSE(draft(room).file->uri);
    EXPECT_TRUE(puts().isEmpty());

    uploadReplies({Reply::json(200, R"({"content_uri":"mxc://t/up2"})")});
    send(room);
    EXPECT_EQ(uploads().size(), 2);
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(bodyOf(puts().first()).string(u"url"), QStringLiteral("mxc://t/up2"));
    EXPECT_EQ(bodyOf(puts().first()).string(u"body"), QStringLiteral("notes.txt"));
}

TEST_F(SendingTest, TheUploadIsShownWhileItRuns)
{
    Reply slow = Reply::json(200, R"({"content_uri":"mxc://t/up1"})");
    slow.delay = std::chrono::milliseconds(300);
    uploadReplies({slow});
    Draft written = text(QString());
    written.file = Attachment{QStringLiteral("数据.csv"), QByteArray(2048, 'x'), std::nullopt};
    setDraft(room, written);
    QCoro::Task<> sending = workspace->send(room);
    ASSERT_TRUE(workspace->uploads().contains(room));
    const std::shared_ptr<UploadProgress> progress = workspace->uploads().value(room);
    EXPECT_EQ(progress->total, 2048);
    EXPECT_EQ(progress->description, QStringLiteral("数据.csv"));
    EXPECT_EQ(progress->additionalDescription, written.file->detail());
    NBTest::waitFor(std::move(sending));
    EXPECT_EQ(progress->completed, 2048);
    EXPECT_FALSE(workspace->uploads().contains(room));
    EXPECT_EQ(puts().size(), 1);
}

TEST_F(SendingTest, WhatChangesDuringAnUploadIsCheckedBeforeTheSend)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        bool steer;
        std::optional<QString> error;
        // The content URI stays with the stored draft.
        bool keepsURI;
    };
    const QList<Case> cases{
        {"posting no longer allowed",
         [&] { WorkspaceProbe::setArchived(*workspace, QList<NBCore::JSONObject>{{{"room_id", room}}}); }, false,
         QStringLiteral("房间已归档或发送权限已变化，附件未发送。"), true},
        {"the member left", [&] { editRoom(room, [](NBCore::ChatRoom& r) { r.members.remove(bob); }); }, false,
         QStringLiteral("提及的成员已离开，附件未发送。"), true},
        {"the run ended", [&] { arrive(room, {report("$g9", 90, "completed", R"(["group_stop","group_steer"])")}); }, true,
         QStringLiteral("附件已上传，运行已变化，请重新确认。"), true},
        {"a history gap", [&] { WorkspaceProbe::setGaps(*workspace, QHash<QString, Workspace::HistoryGap>{{room, {"c", "e"}}}); },
         true, QStringLiteral("附件已上传，运行已变化，请重新确认。"), true},
        {"the room became encrypted", [&] { editRoom(room, [](NBCore::ChatRoom& r) { r.encrypted = true; }); }, false,
         std::nullopt, false},
        {"the room is no longer accessible", [&] { WorkspaceProbe::setKnownPrivateRooms(*workspace, QSet<QString>{room}); },
         false, std::nullopt, false},
        {"another account", [&] { WorkspaceProbe::setSignedSession(*workspace, LoginSession{account(), std::nullopt}); },
         false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWorkspace();
        server.clearRequests();
        arrive(room, {report("$g1", 10, "running", R"(["group_stop","group_steer","group_steer_media"])")});
        Reply slow = Reply::json(200, R"({"content_uri":"mxc://t/up1"})");
        slow.delay = std::chrono::milliseconds(300);
        uploadReplies({slow});
        Draft written = text(QStringLiteral("看这个"));
        written.target = c.steer ? agent : bob;
        written.file = Attachment{QStringLiteral("a.png"), "png", std::nullopt};
        setDraft(room, written);
        const std::optional<Execution> run = c.steer ? std::optional(activeRun(room)) : std::nullopt;
        QCoro::Task<> sending = workspace->send(room, run);
        ASSERT_FALSE(sending.isReady());
        c.change();
        NBTest::waitFor(std::move(sending));
        EXPECT_EQ(workspace->error(), c.error);
        EXPECT_TRUE(puts().isEmpty());
        EXPECT_TRUE(workspace->sending().isEmpty());
        ASSERT_TRUE(draft(room).file);
        EXPECT_EQ(draft(room).file->uri.has_value(), c.keepsURI);
        EXPECT_EQ(draft(room).transaction(), written.transaction());
    }
}

TEST_F(SendingTest, TheURIGoesToTheDraftThatCarriesTheTransaction)
{
    Reply slow = Reply::json(200, R"({"content_uri":"mxc://t/up1"})");
    slow.delay = std::chrono::milliseconds(300);
    uploadReplies({slow});
    putReplies({Reply::json(500, R"({"error":"boom"})")});
    Draft written = text(QStringLiteral("主线"));
    written.file = Attachment{QStringLiteral("a.txt"), "a", std::nullopt};
    setDraft(room, written);
    QCoro::Task<> sending = workspace->send(room);
    // The user opens a thread meanwhile: the draft is parked under the main timeline.
    Draft threaded;
    threaded.thread = QStringLiteral("$root");
    threaded.file = Attachment{QStringLiteral("b.txt"), "b", std::nullopt};
    setDraft(room, threaded);
    WorkspaceProbe::setOtherDrafts(*workspace, QHash<QString, QHash<QString, Draft>>{{room, {{QString(), written}}}});
    NBTest::waitFor(std::move(sending));
    EXPECT_FALSE(draft(room).file->uri);
    const Draft parked = workspace->otherDrafts().value(room).value(QString());
    ASSERT_TRUE(parked.file);
    EXPECT_EQ(parked.file->uri, QStringLiteral("mxc://t/up1"));
}

TEST_F(SendingTest, AnAcceptedEditBringsBackTheDraftFromBeforeIt)
{
    Draft before = text(QStringLiteral("写到一半"));
    before.thread = QStringLiteral("$root");
    Draft editing = before.editing(message("$mine", me, "旧"));
    editing.text = QStringLiteral("新");
    setDraft(room, editing);
    send(room);
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(draft(room).text, before.text);
    EXPECT_EQ(draft(room).transaction(), before.transaction());
    EXPECT_FALSE(draft(room).edit);

    // Sent from a parked view: the parked edit gives way to its earlier draft, a parked message goes.
    for (const bool edit : {true, false}) {
        SCOPED_TRACE(edit);
        const Draft parked = edit ? editing : before;
        setDraft(room, parked);
        QCoro::Task<> sending = workspace->send(room);
        setDraft(room, text(QStringLiteral("另一个视图")));
        WorkspaceProbe::setOtherDrafts(*workspace,
                                       QHash<QString, QHash<QString, Draft>>{{room, {{QStringLiteral("$root"), parked}}}});
        NBTest::waitFor(std::move(sending));
        EXPECT_EQ(draft(room).text, QStringLiteral("另一个视图"));
        const QHash<QString, Draft> views = workspace->otherDrafts().value(room);
        EXPECT_EQ(views.contains(QStringLiteral("$root")), edit);
        if (edit) {
            EXPECT_EQ(views.value(QStringLiteral("$root")).transaction(), before.transaction());
        }
    }

    // A parked draft that took a new transaction during the send is newer text: it stays as it is.
    setDraft(room, before);
    QCoro::Task<> sending = workspace->send(room);
    Draft newer = before;
    newer.text = QStringLiteral("改过了");
    newer.setTransaction(newTransaction());
    setDraft(room, text(QStringLiteral("另一个视图")));
    WorkspaceProbe::setOtherDrafts(*workspace, QHash<QString, QHash<QString, Draft>>{{room, {{QStringLiteral("$root"), newer}}}});
    NBTest::waitFor(std::move(sending));
    const Draft kept = workspace->otherDrafts().value(room).value(QStringLiteral("$root"));
    EXPECT_EQ(kept.text, newer.text);
    EXPECT_EQ(kept.transaction(), newer.transaction());
}

TEST_F(SendingTest, AReplyAfterASignOutRecordsNothing)
{
    Reply slow = accepted("$late");
    slow.delay = std::chrono::milliseconds(300);
    putReplies({slow});
    const Draft written = text(QStringLiteral("晚到"));
    setDraft(room, written);
    QCoro::Task<> sending = workspace->send(room);
    WorkspaceProbe::setSignedSession(*workspace, LoginSession{account(), std::nullopt});
    NBTest::waitFor(std::move(sending));
    EXPECT_EQ(puts().size(), 1);
    EXPECT_EQ(draft(room).text, written.text);
    EXPECT_EQ(draft(room).transaction(), written.transaction());
    EXPECT_EQ(workspace->error(), std::nullopt);
    EXPECT_TRUE(workspace->sending().isEmpty());
}

} // namespace
