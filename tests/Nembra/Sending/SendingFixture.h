#pragma once

#include "tests/Nembra/Workspace/SyncFixture.h"

#include "Nembra/Feed/Execution.h"
#include "NBCore/APIClient/NetworkSession.h"

#include <QRegularExpression>

#include <mutex>

namespace NBTest {

// A signed-in workspace against the fixture deployment with one group room ("!r:t": the user, a human,
// an agent and a member of neither kind) and one private room with the agent ("!dm:t"). Every send and
// upload is logged by the deployment and answered from a script the test sets.
class SendingFixture : protected SyncFixture {
protected:
    static inline const QString room = QStringLiteral("!r:t");
    static inline const QString dm = QStringLiteral("!dm:t");
    static inline const QString me = QStringLiteral("@alice:nembra.test");
    static inline const QString bob = QStringLiteral("@bob:t");
    static inline const QString carol = QStringLiteral("@carol:t");
    static inline const QString agent = QStringLiteral("@agent:t");

    SendingFixture()
    {
        makeWorkspace();
        server.route("PUT", "/_matrix/client/v3/rooms/*", [this](const NBFixture::RecordedRequest&) { return next(putScript); });
        server.route("POST", "/_matrix/media/v3/upload", [this](const NBFixture::RecordedRequest&) { return next(uploadScript); });
    }

    // A new workspace with the two rooms, on the same deployment; its requests end after `limits`.
    void makeWorkspace(NBCore::NetworkSession::Limits limits = {})
    {
        auto transport = std::make_shared<NBCore::NetworkSession>(limits);
        workspace = std::make_unique<Nembra::Workspace>(false, std::make_shared<NBCore::APIClient>(transport), nullptr,
                                                        Nembra::SessionVault(keychain));
        Nembra::WorkspaceProbe::setSignedSession(*workspace, Nembra::LoginSession{account(), std::nullopt});
        Nembra::WorkspaceProbe::setWorkers(*workspace, QList<NBCore::JSONObject>{{{"matrixUserID", agent}}});
        // The agent is listed among the humans too: its kind is still "agent".
        Nembra::WorkspaceProbe::setHumans(*workspace,
                                          QList<NBCore::JSONObject>{{{"matrixUserID", bob}}, {{"matrixUserID", agent}}});
        NBCore::ChatRoom group(room);
        group.members = {{me, "Alice"}, {bob, "Bob"}, {carol, "Carol"}, {agent, "助手"}};
        NBCore::ChatRoom direct(dm);
        direct.members = {{me, "Alice"}, {agent, "助手"}};
        NBCore::MatrixState matrix;
        matrix.rooms = {{room, group}, {dm, direct}};
        workspace->setMatrix(matrix);
        Nembra::WorkspaceProbe::setHydrated(*workspace, QSet<QString>{room, dm});
    }

    // The replies to the next sends (the last repeats); each accepted send gets its own event id.
    void putReplies(QList<NBFixture::Reply> replies)
    {
        std::lock_guard lock(scriptLock);
        putScript = std::move(replies);
    }
    void uploadReplies(QList<NBFixture::Reply> replies)
    {
        std::lock_guard lock(scriptLock);
        uploadScript = std::move(replies);
    }
    static NBFixture::Reply accepted(const char* event) { return NBFixture::Reply::json(200, QByteArray(R"({"event_id":")") + event + "\"}"); }

    void send(const QString& in, std::optional<Nembra::Execution> run = std::nullopt, bool stop = false,
              std::optional<Nembra::QueuedDraft> queued = std::nullopt)
    {
        NBTest::waitFor(workspace->send(in, std::move(run), stop, std::move(queued)));
    }

    QList<NBFixture::RecordedRequest> requests(const QByteArray& method, const QByteArray& prefix) const
    {
        QList<NBFixture::RecordedRequest> found;
        for (const NBFixture::RecordedRequest& request : server.requests()) {
            if (request.method == method && request.path.startsWith(prefix))
                found.append(request);
        }
        return found;
    }
    QList<NBFixture::RecordedRequest> puts() const { return requests("PUT", "/_matrix/client/v3/rooms/"); }
    QList<NBFixture::RecordedRequest> uploads() const { return requests("POST", "/_matrix/media/v3/upload"); }
    static NBCore::JSONObject bodyOf(const NBFixture::RecordedRequest& request)
    {
        return NBCore::JSONValue::parse(request.body).object().value_or(NBCore::JSONObject());
    }
    // The segments after "send": the event type and the transaction id.
    static QStringList route(const NBFixture::RecordedRequest& request)
    {
        return QString::fromUtf8(request.path).split(u'/').mid(7);
    }

    void setDraft(const QString& in, const Nembra::Draft& draft)
    {
        QHash<QString, Nembra::Draft> drafts = workspace->drafts();
        drafts.insert(in, draft);
        workspace->setDrafts(drafts);
    }
    Nembra::Draft draft(const QString& in) const { return workspace->drafts().value(in); }
    static Nembra::Draft text(const QString& body)
    {
        Nembra::Draft draft;
        draft.text = body;
        return draft;
    }

    // An execution report of the agent about run `run`.
    static NBCore::MatrixEvent report(const QString& id, double time, const char* status, const char* capabilities,
                                      const char* run = "r1")
    {
        return NBCore::MatrixEvent({
            .event_id = id,
            .sender = agent,
            .type = QStringLiteral("m.room.message"),
            .origin_server_ts = time,
            .state_key = std::nullopt,
            .redacts = std::nullopt,
            .content = jsonObject(qPrintable(QStringLiteral(R"({"msgtype":"m.notice","body":"s","dez.udizir.execution":{
                "status":"%1","run_id":"%2","capabilities":%3,"message_run_id":"m1","controllers":["@alice:nembra.test"]}})")
                                                 .arg(QString::fromLatin1(status), QString::fromLatin1(run),
                                                      QString::fromLatin1(capabilities)))),
        });
    }
    // Adds events to a room as a sync reply would, and rebuilds its feed.
    void arrive(const QString& in, const QList<NBCore::MatrixEvent>& events)
    {
        workspace->editMatrix([&](NBCore::MatrixState& matrix) {
            QHash<QString, NBCore::MatrixEvent> stored = matrix.rooms[in].events();
            for (const NBCore::MatrixEvent& event : events)
                stored.insert(*event.event_id(), event);
            matrix.rooms[in].setEvents(stored);
        });
        workspace->rebuild(in);
    }
    void editRoom(const QString& in, const std::function<void(NBCore::ChatRoom&)>& change)
    {
        workspace->editMatrix([&](NBCore::MatrixState& matrix) { change(matrix.rooms[in]); });
    }
    // The one run of the room the user may act on now.
    Nembra::Execution activeRun(const QString& in) const
    {
        const QList<Nembra::Execution> runs =
            Nembra::Execution::active(workspace->matrix().rooms.value(in), me, workspace->agentIDs());
        EXPECT_EQ(runs.size(), 1);
        return runs.value(0);
    }

    static bool isTransaction(const QString& text)
    {
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        return uuid.match(text).hasMatch();
    }

    std::unique_ptr<Nembra::Workspace> workspace;

private:
    NBFixture::Reply next(QList<NBFixture::Reply>& script)
    {
        std::lock_guard lock(scriptLock);
        if (script.isEmpty())
            return accepted(qPrintable(QStringLiteral("$sent%1").arg(++acceptedCount)));
        return script.size() == 1 ? script.first() : script.takeFirst();
    }
    std::mutex scriptLock;
    QList<NBFixture::Reply> putScript;
    QList<NBFixture::Reply> uploadScript{NBFixture::Reply::json(200, R"({"content_uri":"mxc://t/up1"})")};
    int acceptedCount = 0;
};

} // namespace NBTest
