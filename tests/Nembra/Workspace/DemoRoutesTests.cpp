// The demo deployment answers every request the client builds, as a homeserver and a controller would:
// the routes of NBCore/APIClient and of the workspace, media with its upload limit, paged history that
// reaches the first message, and the controller's settled tickets and compactions.
#include "tests/Nembra/Workspace/DemoWorkspace.h"

#include "FixtureDeployment/DemoSeed.h"
#include "Nembra/Requests/RequestHelpers.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using NBTest::waitUntil;
namespace Seed = NBFixture::DemoSeed;

namespace {

const QString growthGroup = QStringLiteral("!growth-group:nembra.local");
const QString productGroup = QStringLiteral("!product-group:nembra.local");

// Adds a raw request to the demo workspace, for routes and refusals that are easier to check by
// status and body than through a typed call.
class DemoRoutes : public NBTest::DemoWorkspace {
protected:
    // Needs a signed-in workspace, because it reads the session's token without checking that
    // there is a session. It goes through the workspace's own transport and returns the reply
    // whatever its status, so a test can look at a 413 as easily as at a 200.
    NBCore::HTTPReply call(const QByteArray& method, const QStringList& path, const QMap<QString, QString>& query = {},
                           std::optional<QByteArray> body = std::nullopt, QByteArray type = "application/json")
    {
        NBCore::HTTPRequest request;
        // Path segments and query values are handed over apart and unencoded, so ids with
        // characters such as "!" and ":" can be written plainly in the tests.
        request.url = NBCore::ServerAddress(server.origin()).urlText(path, query);
        request.method = method;
        request.headers.append({"Authorization", "Bearer " + workspace->session()->accessToken().toUtf8()});
        // The header goes out only with a body, so a plain GET claims no content type.
        if (body)
            request.headers.append({"Content-Type", type});
        request.body = std::move(body);
        // Media comes back through this call in memory just as JSON does, so the limit is the one
        // meant for files.
        request.bodyLimit = NBCore::ReplyLimit::fileInMemory;
        return NBTest::waitFor(workspace->api().transport()->send(std::move(request)));
    }
};

QStringList split(const char* path)
{
    // Empty parts are kept, which is how a closing slash survives: "dashboard/api/auth/session/"
    // gives five segments, the last one empty.
    return QString::fromUtf8(path).split(u'/');
}

} // namespace

TEST_F(DemoRoutes, EveryRouteTheClientBuildsIsAnswered)
{
    // Must come first, since every request below takes its token from the session.
    signIn();
    struct Route {
        const char* method;
        // The segments as the client builds them, "/" between them; a room or event id is one segment.
        QStringList path;
        QMap<QString, QString> query;
        // Left empty, no body is sent at all, which is not the same as sending "{}".
        std::optional<QByteArray> body;
    };
    const QString me = QStringLiteral("@demo:nembra.local");
    const QString coder = QStringLiteral("@coder:nembra.local");
    const QStringList client{"_matrix", "client", "v3"};
    const QStringList controller{"api", "v1"};
    const QStringList dashboard{"dashboard", "api", "nembra"};
    // Puts the id in as a single entry: room(growthGroup, {"state"}) gives six segments, the three
    // of the prefix, "rooms", the id and "state".
    const auto room = [&](const QString& id, const QStringList& rest) { return client + QStringList{"rooms", id} + rest; };
    // Built in code where the other bodies are literals, because it has to contain the assistant's
    // id held in the variable above.
    const QByteArray stop = QJsonDocument(QJsonObject{{"action", "stop"}, {"version", 1},
                                                      {"targets", QJsonArray{QJsonObject{{"agent_id", coder},
                                                                                         {"run_id", "run-migrate"}}}}})
                                .toJson(QJsonDocument::Compact);
    // Kept as text and split where it is used, so that the cancel route can add its last segment
    // to the same beginning.
    const QString secureInput = QStringLiteral("api/v1/secure-inputs/") + Seed::secureInputID;
    // The rows are sent in this order to one deployment, and later ones meet what earlier ones
    // left behind. The invited room is joined before it is left, a compaction is asked for before
    // it is cancelled, and the secure input is read before its cancellation. Keep such pairs in
    // order when adding rows. An empty last segment, as after "collaboration-files", stands for a
    // closing slash that belongs to the route.
    const QList<Route> routes{
        // The homeserver: sync, rooms, history, sending, search, direct chats, profile, receipts.
        {"GET", client + QStringList{"sync"}, {{"timeout", "0"}}, {}},
        {"GET", client + QStringList{"joined_rooms"}, {}, {}},
        {"GET", room(growthGroup, {"state"}), {}, {}},
        {"GET", room(growthGroup, {"messages"}), {{"dir", "b"}, {"limit", "50"}, {"from", "demo-start"}}, {}},
        {"GET", room(growthGroup, {"messages"}), {{"dir", "f"}, {"limit", "50"}, {"from", "page-10"}, {"to", "page-40"}}, {}},
        {"GET", room(Seed::archivedTaskRoom, {"messages"}), {{"dir", "b"}, {"limit", "50"}}, {}},
        {"GET", room(Seed::assistantRoom, {"messages"}),
         {{"dir", "b"}, {"limit", "50"}, {"from", "demo-start"}, {"filter", R"({"types":["dez.udizir.group_control"]})"}}, {}},
        {"GET", room(growthGroup, {"event", Seed::growthKickoff}), {}, {}},
        {"GET", room(growthGroup, {"context", Seed::growthKickoff}), {{"limit", "20"}}, {}},
        {"PUT", room(growthGroup, {"send", "m.room.message", "route-1"}), {}, R"({"msgtype":"m.text","body":"路由"})"},
        {"PUT", room(productGroup, {"send", "dez.udizir.group_control", "nembra_group_route2"}), {}, stop},
        {"PUT", room(growthGroup, {"redact", Seed::growthKickoff, "route-3"}), {}, "{}"},
        {"PUT", room(growthGroup, {"typing", me}), {}, R"({"typing":true,"timeout":4000})"},
        {"POST", room(growthGroup, {"read_markers"}), {}, R"({"m.fully_read":"$history-9","m.read":"$history-9"})"},
        {"POST", room(growthGroup, {"receipt", "m.read", "$history-9"}), {}, "{}"},
        {"POST", client + QStringList{"join", Seed::invitedRoom}, {}, "{}"},
        {"POST", room(Seed::invitedRoom, {"leave"}), {}, "{}"},
        {"POST", client + QStringList{"createRoom"}, {}, R"({"is_direct":true,"invite":["@mia:nembra.local"]})"},
        {"PUT", client + QStringList{"user", me, "account_data", "m.direct"}, {}, R"({"@mia:nembra.local":[]})"},
        {"POST", client + QStringList{"search"}, {},
         R"({"search_categories":{"room_events":{"search_term":"项目启动","order_by":"recent"}}})"},
        {"GET", client + QStringList{"profile", me, "avatar_url"}, {}, {}},
        {"GET", QStringList{"_matrix", "client", "v1", "rooms", Seed::assistantRoom, "relations", "$demo-read-three",
                            "dez.udizir.session_receipt"}, {}, {}},
        // Media: the upload, the authenticated routes and the older ones the client falls back to.
        {"POST", split("_matrix/media/v3/upload"), {{"filename", "a.txt"}}, "text"},
        {"GET", split("_matrix/client/v1/media/download/nembra.local/demo-chart"), {}, {}},
        {"GET", split("_matrix/client/v1/media/thumbnail/nembra.local/demo-chart"),
         {{"width", "400"}, {"height", "320"}, {"method", "scale"}}, {}},
        {"GET", split("_matrix/client/v1/media/thumbnail/nembra.local/demo-face"),
         {{"width", "96"}, {"height", "96"}, {"method", "crop"}}, {}},
        {"GET", split("_matrix/media/v3/download/nembra.local/demo-photo"), {}, {}},
        {"GET", split("_matrix/media/v3/thumbnail/nembra.local/demo-photo"), {}, {}},
        // The controller.
        {"GET", controller + QStringList{"me"}, {}, {}},
        {"GET", controller + QStringList{"managers"}, {}, {}},
        {"GET", controller + QStringList{"workers"}, {}, {}},
        {"GET", controller + QStringList{"teams"}, {}, {}},
        {"GET", controller + QStringList{"humans"}, {}, {}},
        {"GET", controller + QStringList{"tasks"}, {}, {}},
        {"GET", controller + QStringList{"tasks", "onboarding"}, {}, {}},
        {"GET", controller + QStringList{"tasks", "onboarding", "meta"}, {}, {}},
        {"GET", controller + QStringList{"tasks", "onboarding", "traces"}, {}, {}},
        {"GET", controller + QStringList{"tasks", "release-notes", "files"}, {}, {}},
        {"GET", controller + QStringList{"tasks", "release-notes", "files"}, {{"name", "release-notes/交付说明.md"}}, {}},
        {"POST", controller + QStringList{"tasks", "api-docs", "cancel"}, {}, R"({"reason":"不再需要"})"},
        {"GET", controller + QStringList{"projects"}, {}, {}},
        {"GET", controller + QStringList{"projects", "app", "workflow"}, {{"includeTasks", "true"}}, {}},
        {"GET", controller + QStringList{"projects", "app", "attention"}, {{"team", "product"}}, {}},
        {"GET", controller + QStringList{"projects", "app", "tasks", "app-ios"}, {}, {}},
        {"GET", controller + QStringList{"projects", "app", "tasks", "app-ios", "traces"}, {}, {}},
        {"GET", controller + QStringList{"projects", "app", "tasks", "app-spec", "artifact"}, {{"path", "app/需求说明.md"}}, {}},
        {"POST", controller + QStringList{"projects", "app", "tasks", "app-beta", "cancel"}, {}, "{}"},
        {"GET", controller + QStringList{"task-rooms", "archived"}, {}, {}},
        {"GET", controller + QStringList{"task-rooms", Seed::taskRoom}, {}, {}},
        {"POST", controller + QStringList{"task-rooms", Seed::taskRoom, "archive"}, {}, "{}"},
        {"GET", controller + QStringList{"chat", "context"}, {{"room_id", productGroup}, {"agent_id", coder}}, {}},
        {"POST", controller + QStringList{"chat", "context", "compact"}, {},
         R"({"room_id":"!product-group:nembra.local","agent_id":"@coder:nembra.local"})"},
        {"POST", controller + QStringList{"chat", "context", "cancel"}, {},
         R"({"room_id":"!product-group:nembra.local","agent_id":"@coder:nembra.local"})"},
        {"GET", secureInput.split(u'/'), {}, {}},
        {"POST", (secureInput + "/cancel").split(u'/'), {}, "{}"},
        {"GET", controller + QStringList{"assistant", "context"}, {{"manager", "Nembra"}}, {}},
        {"GET", controller + QStringList{"humans", "林晓", "files"}, {}, {}},
        {"GET", controller + QStringList{"humans", "林晓", "files", "设计", "首页.png"}, {}, {}},
        {"PUT", controller + QStringList{"humans", "林晓", "files", "路由.txt"}, {}, "text"},
        // The dashboard.
        {"GET", split("dashboard/api/auth/session/"), {}, {}},
        {"GET", dashboard + QStringList{"collaboration-files", ""}, {{"team", "product"}, {"prefix", ""}}, {}},
        {"GET", dashboard + QStringList{"collaboration-files", ""}, {{"team", "product"}, {"key", "数据/注册漏斗.xlsx"}}, {}},
        {"GET", dashboard + QStringList{"avatars", "agent", "产品负责人", ""}, {}, {}},
        {"GET", split("dashboard/avatars/robot.png"), {}, {}},
    };
    for (const Route& route : routes) {
        // The table names no content type, so every body goes out as application/json, the two
        // plain "text" ones included.
        const NBCore::HTTPReply reply = call(route.method, route.path, route.query, route.body);
        // Any status from 200 to 299 counts as answered, and a redirect does not. The contents are
        // not looked at here, so a route that answers with the wrong data still passes. The
        // message carries the start of the reply, enough to tell which row failed and why.
        EXPECT_TRUE(reply.status >= 200 && reply.status < 300)
            << route.method << ' ' << route.path.join(u'/').toStdString() << " → " << reply.status << ' '
            << reply.body.left(200).toStdString();
    }
}

TEST_F(DemoRoutes, AnUploadIsServedUpToTheAdvertisedLimitAndItsMessageComesBackInTheNextSync)
{
    signIn();
    const NBCore::HTTPReply config = call("GET", split("_matrix/client/v1/media/config"));
    ASSERT_EQ(config.status, 200);
    // The advertised limit has to be the very number that the last part of this test exceeds by
    // one byte.
    EXPECT_EQ(QJsonDocument::fromJson(config.body)["m.upload.size"].toDouble(), double(Seed::uploadLimit));

    QImage drawn(640, 480, QImage::Format_RGB32);
    // One flat colour makes the thumbnail check exact: scaling has only equal pixels to mix, and
    // PNG loses nothing.
    drawn.fill(QColor(0x3C8DDE));
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes into the byte array it was given, and it has to be open for writing before
    // the image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    drawn.save(&buffer, "PNG");
    const NBCore::AccountSession account = *workspace->session();
    const QString uri = NBTest::waitFor(workspace->api().upload(account, QStringLiteral("蓝色.png"), png, QStringLiteral("image/png")));
    // The download must return the same bytes that went up, not a picture encoded again.
    EXPECT_EQ(NBTest::waitFor(workspace->api().download(account, uri)), png);
    const QImage thumbnail = QImage::fromData(NBTest::waitFor(workspace->api().thumbnail(account, uri)));
    // Scaling keeps the proportions: 400 / 640 is 0.625, and 480 times 0.625 is 300. The pixel
    // read next is the middle of that picture.
    EXPECT_EQ(thumbnail.size(), QSize(400, 300));
    EXPECT_EQ(thumbnail.pixelColor(200, 150), QColor(0x3C8DDE));

    // Carries the address of the upload, so the message refers to the file stored just before and
    // has to be built after it.
    const NBCore::JSONObject image{{QStringLiteral("msgtype"), QStringLiteral("m.image")}, {QStringLiteral("url"), uri}};
    NBTest::waitFor(workspace->api().send(account, growthGroup, QStringLiteral("蓝色.png"), Nembra::newTransaction(), std::nullopt, image));
    EXPECT_TRUE(waitUntil([&] {
        // Found by its address and not by its text, because the address belongs to this upload
        // alone.
        return find(growthGroup, [&](const NBCore::ChatMessage& m) { return m.content().string(u"url") == uri; }).has_value();
    }));

    // One byte over the limit. The raw call hands back the refusal as a reply, so both its status
    // and its error code can be read.
    const NBCore::HTTPReply tooLarge = call("POST", split("_matrix/media/v3/upload"), {{"filename", "大.bin"}},
                                            QByteArray(Seed::uploadLimit + 1, 'x'), "application/octet-stream");
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(QJsonDocument::fromJson(tooLarge.body)["errcode"].toString(), QStringLiteral("M_TOO_LARGE"));
}

TEST_F(DemoRoutes, PagingTheGroupReachesItsFirstMessageWhichSearchAndContextFindToo)
{
    signIn();
    const NBCore::AccountSession account = *workspace->session();
    NBCore::APIClient& api = workspace->api();
    QStringList ids;
    // Starts at the largest double, so the first event passes the comparison whatever its time.
    double newest = std::numeric_limits<double>::max();
    std::optional<QString> from = QStringLiteral("demo-start");
    int pages = 0;
    // The loop ends when a page brings no further token, and the cap of 20 stops it if the server
    // never does so. The counter goes up only while there is a token: after the eighth page the
    // left side fails first and the count stays 8.
    while (from && pages++ < 20) {
        const NBCore::MessagePage page = NBTest::waitFor(api.messages(account, growthGroup, *from));
        // A page without a chunk counts as an empty one.
        for (const NBCore::MatrixEvent& event : page.chunk.value_or(QList<NBCore::MatrixEvent>())) {
            const double ts = event.origin_server_ts().value_or(0);
            // The comparison is strict and carries on across pages, so two events with the same
            // time fail, as does a page that overlaps the one before.
            EXPECT_LT(ts, newest) << "pages go back in time";
            newest = ts;
            ids.append(event.event_id().value_or(QString()));
        }
        // Each page gives the starting point of the next, further back in time.
        from = page.end;
    }
    EXPECT_EQ(pages, 8) << "seven full pages of 50 and a last one without a token";
    // Ends the test on a wrong count, before the last id is read from the list.
    ASSERT_EQ(ids.size(), Seed::growthHistory);
    // A set drops repeated ids, so equal sizes mean that no event was served twice, for instance
    // at the border of two pages.
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    // The walk goes from new to old, so the last id collected is the room's first message.
    EXPECT_EQ(ids.last(), Seed::growthKickoff);

    const NBCore::APIClient::EventPage found = NBTest::waitFor(api.searchMessages(account, growthGroup, QStringLiteral("项目启动")));
    // The only match lies on the last of eight pages, so the search has to cover the whole history
    // and not just the recent part.
    ASSERT_EQ(found.events.size(), 1);
    EXPECT_EQ(found.events.first().event_id(), Seed::growthKickoff);
    const QList<NBCore::MatrixEvent> around =
        NBTest::waitFor(Nembra::RequestHelpers::context(api, account, growthGroup, Seed::growthKickoff));
    ASSERT_EQ(around.size(), 11) << "the first message and ten after it";
    // Nothing comes before the first message, so the list opens with it and runs on from old to
    // new, the opposite of the pages above.
    EXPECT_EQ(around.first().event_id(), Seed::growthKickoff);
    EXPECT_EQ(around.at(1).event_id(), QStringLiteral("$history-1"));
}

TEST_F(DemoRoutes, ASubmittedSecretStaysSavedAndACompactionRunsBeforeItIsReady)
{
    signIn();
    const NBCore::AccountSession account = *workspace->session();
    NBCore::APIClient& api = workspace->api();
    // Confirms the starting state, without which a ticket that was saved from the beginning would
    // pass the checks below.
    EXPECT_EQ(NBTest::waitFor(api.secureInput(account, Seed::secureInputID)).status, NBCore::SecureInputTicket::Status::Pending);
    // The submission is sent as a raw request with its three fields, and its reply has to show the
    // settled state at once.
    const NBCore::HTTPReply submitted =
        call("POST", (QStringLiteral("api/v1/secure-inputs/") + Seed::secureInputID + "/submit").split(u'/'), {},
             R"({"iv":"aXY=","ciphertext":"Y3Q=","wrappedKey":"a2V5"})");
    ASSERT_EQ(submitted.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(submitted.body)["status"].toString(), QStringLiteral("saved"));
    // Signed in again, the ticket is still settled; a late cancellation changes nothing.
    const NBCore::ServerAddress address(server.origin());
    const NBCore::AccountSession again =
        NBTest::waitFor(api.login(address, address, QString::fromLatin1(NBFixture::DemoDeployment::user),
                          QString::fromLatin1(NBFixture::DemoDeployment::password)));
    // Different tokens show that this is a second session, so the ticket's state must be held for
    // the deployment and not for one sign-in.
    ASSERT_NE(again.accessToken(), account.accessToken());
    // The late cancellation is no error: the call returns and reports the state that already
    // holds.
    EXPECT_EQ(NBTest::waitFor(api.cancelSecureInput(again, Seed::secureInputID)).status, NBCore::SecureInputTicket::Status::Saved);
    // Read once more, because the reply to the cancellation could say saved while the stored
    // ticket had changed.
    EXPECT_EQ(NBTest::waitFor(api.secureInput(again, Seed::secureInputID)).status, NBCore::SecureInputTicket::Status::Saved);

    const QString coder = QStringLiteral("@coder:nembra.local");
    QStringList states;
    QList<qint64> used;
    // The first call asks for the compaction and the next two only ask how it stands. The states
    // have to move on by one with each call, from queued through compacting to ready, with no
    // waiting in between. The list spells out the optional type so that its three entries agree.
    for (const std::optional<NBCore::ContextAction> action :
         {std::optional(NBCore::ContextAction::Compact), std::optional<NBCore::ContextAction>(), std::optional<NBCore::ContextAction>()}) {
        const NBCore::ChatContextUsage usage = NBTest::waitFor(api.chatContext(again, productGroup, coder, action));
        states.append(usage.status);
        used.append(usage.used_tokens.value_or(-1));
    }
    EXPECT_EQ(states, QStringList({"queued", "compacting", "ready"}));
    // Compares the use reported when the compaction was queued with the use once it is ready,
    // which must be lower.
    EXPECT_LT(used.last(), used.first());
}

TEST_F(DemoRoutes, AGroupStopIsAcknowledgedAndEndsARunningRunButNotAnEndedOne)
{
    signIn();
    const NBCore::AccountSession account = *workspace->session();
    // One run with the assistant that carries it out, and what the stop request should lead to:
    // the answer given, and whether a stopped report appears.
    struct Case {
        const char* run;
        const char* agent;
        const char* ack;
        bool stopped;
    };
    // The two rows differ in what the run allows. The first is still running, so the stop is
    // accepted and ends it. The second has ended, so the stop is rejected and must leave no
    // stopped report.
    const Case cases[] = {
        {"run-onboarding-ui", "@coder:nembra.local", "accepted", true},
        {"run-audit", "@product-lead:nembra.local", "rejected", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        // Names both the assistant and the run, as one entry of the target list sent below.
        const NBCore::JSONObject target{{QStringLiteral("agent_id"), QString::fromLatin1(c.agent)},
                                        {QStringLiteral("run_id"), QString::fromLatin1(c.run)}};
        const NBCore::JSONObject stop{{QStringLiteral("action"), QStringLiteral("stop")},
                                      {QStringLiteral("version"), 1.0},
                                      {QStringLiteral("targets"), NBCore::JSONArray{NBCore::JSONValue(target)}}};
        // Returns the id of the control event, which is what the acknowledgement quotes to say
        // which request it answers.
        const QString request =
            NBTest::waitFor(workspace->api().sendGroupControl(account, Seed::taskRoom, Nembra::newTransaction(), stop));
        // Hides the fixture's own find inside this loop. That one yields chat messages, while this
        // one goes through the raw events of the task room, where the acknowledgement is a type of
        // its own. It accepts events only from the assistant under test and returns the first that
        // fits.
        const auto find = [&](const std::function<bool(const NBCore::MatrixEvent&)>& test) -> std::optional<NBCore::MatrixEvent> {
            // Held in a local so that the events stay alive while the loop runs over them.
            const auto room = workspace->matrix().rooms.value(Seed::taskRoom);
            for (const NBCore::MatrixEvent& event : room.events())
                if (event.sender() == QLatin1String(c.agent) && test(event))
                    return event;
            return std::nullopt;
        };
        const auto ack = [&] {
            return find([&](const NBCore::MatrixEvent& event) {
                // The quoted id ties the answer to this request, so one given in the round before
                // cannot satisfy the wait.
                return event.type() == u"dez.udizir.group_control_ack" && event.content().string(u"request_event_id") == request;
            });
        };
        const auto stoppedReport = [&] {
            return find([&](const NBCore::MatrixEvent& event) {
                // Events without this object are common, so the pointer is tested before the run
                // id and state are read.
                const NBCore::JSONObject* execution = event.content().objectPtr(u"dez.udizir.execution");
                return execution && execution->string(u"run_id") == QLatin1String(c.run)
                       && execution->string(u"status") == u"stopped";
            });
        };
        // Everything after this depends on the acknowledgement having arrived, and the next line
        // dereferences it.
        ASSERT_TRUE(waitUntil([&] { return ack().has_value(); }));
        EXPECT_EQ(ack()->content().string(u"status"), QString::fromLatin1(c.ack));
        // The report comes with the acknowledgement.
        EXPECT_EQ(stoppedReport().has_value(), c.stopped);
    }
}
