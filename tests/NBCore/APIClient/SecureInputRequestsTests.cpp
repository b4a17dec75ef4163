/*
 * Checks how a secure input ticket is fetched, submitted and cancelled, and how a squad deployment
 * turns into a chat message to a manager. The ticket tests share one id and path; ticket() builds
 * the reply, and changing its id or recipient makes a reply that no longer fits the request. A
 * deployment reads the manager list, then the joined rooms, then sends, and the recorded requests
 * show at which of these steps a refusal stopped it.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class SecureInputRequests : public EndpointTest {
protected:
    // Only the controller address varies; the homeserver stays the fixture server, so a refusal
    // can be traced to the controller's address.
    AccountSession at(const QString& controller) const
    {
        return AccountSession(ServerAddress(server.origin()), ServerAddress(controller), "tok", "@alice:hs");
    }
};

const QString ticketID = QStringLiteral("0123456789abcdef0123456789abcdef");

QByteArray ticket(const char* id = "0123456789abcdef0123456789abcdef", const char* recipient = "@alice:hs",
                  const char* status = "pending")
{
    return QStringLiteral(R"({"id":"%1","recipient":"%2","provider":"mcp","name":"github","target":"GitHub MCP",
        "endpoint":"https://mcp.example.org/sse","credentialType":"bearer","expiresAt":"2030-01-01T00:00:00Z",
        "status":"%3","publicKey":"AAAA"})")
        .arg(id, recipient, status)
        .toUtf8();
}

const QByteArray ticketPath = "/api/v1/secure-inputs/0123456789abcdef0123456789abcdef";

} // namespace

TEST_F(SecureInputRequests, FetchSubmitAndCancel)
{
    server.reply("GET", ticketPath, Reply::json(200, ticket()));
    // The QByteArray from toLatin1() lives until the end of the statement, long enough for
    // ticket() to copy the characters its pointer refers to.
    server.reply("POST", ticketPath + "/submit", Reply::json(200, ticket(ticketID.toLatin1(), "@alice:hs", "processing")));
    server.reply("POST", ticketPath + "/cancel", Reply::json(200, ticket(ticketID.toLatin1(), "@alice:hs", "cancelled")));

    EXPECT_EQ(NBTest::waitFor(client.secureInput(account(), ticketID)).status, SecureInputTicket::Status::Pending);
    EXPECT_EQ(NBTest::waitFor(client.submitSecureInput(account(), ticketID, SecureInputEnvelope{"aXY=", "Y2lwaGVy", "a2V5"})).status,
              SecureInputTicket::Status::Processing);
    EXPECT_EQ(NBTest::waitFor(client.cancelSecureInput(account(), ticketID)).status, SecureInputTicket::Status::Cancelled);

    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[1].method + ' ' + requests[1].target, "POST " + ticketPath + "/submit");
    EXPECT_EQ(JSONValue::parse(requests[1].body), json(R"({"iv":"aXY=","ciphertext":"Y2lwaGVy","wrappedKey":"a2V5"})"));
    EXPECT_EQ(requests[2].body, "{}");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    for (const NBFixture::RecordedRequest& request : requests) {
        EXPECT_EQ(request.header("Cache-Control"), "no-store");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    }
}

TEST_F(SecureInputRequests, RefusedBeforeSending)
{
    // An id is exactly 32 lowercase hex digits. These have uppercase letters, 31 digits, 33
    // digits, and a path that would climb out of secure-inputs if it were joined to the URL.
    const QString ids[] = {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                           "0123456789abcdef0123456789abcdef0", "../../../../me/0123456789abcdef01"};
    for (const QString& id : ids)
        EXPECT_EQ(apiFailure(client.secureInput(account(), id)), invalidAddress()) << id.toStdString();
    // Plain HTTP is allowed to the loopback host only.
    EXPECT_EQ(apiFailure(client.cancelSecureInput(at("http://192.168.1.10:8080"), ticketID)), invalidAddress());
    EXPECT_EQ(apiFailure(client.secureInput(at("http://127.0.0.2"), ticketID)), invalidAddress());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SecureInputRequests, EveryReplyIsChecked)
{
    // In order: a ticket with another id, one for another recipient, one without its fields, and a
    // 410. The first two decode well and fail only when compared with the request and the account.
    server.replies("GET", ticketPath,
                   {Reply::json(200, ticket("ffffffffffffffffffffffffffffffff")), Reply::json(200, ticket(ticketID.toLatin1(), "@bob:hs")),
                    Reply::json(200, R"({"id":"x"})"), Reply::json(410, R"({"error":"expired"})")});
    server.reply("POST", ticketPath + "/cancel", Reply::json(200, ticket(ticketID.toLatin1(), "@bob:hs", "cancelled")));
    EXPECT_EQ(apiFailure(client.secureInput(account(), ticketID)), invalidResponse());
    EXPECT_EQ(apiFailure(client.secureInput(account(), ticketID)), invalidResponse());
    EXPECT_TRUE(errorOf<DecodeError>(client.secureInput(account(), ticketID)));
    const std::optional<APIError> gone = errorOf<APIError>(client.secureInput(account(), ticketID));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status(), 410);
    // For 410 the client's own wording is shown and the server's "expired" is left out.
    EXPECT_EQ(gone->errorDescription(), QStringLiteral("请求失败（410）：已不存在"));
    EXPECT_EQ(apiFailure(client.cancelSecureInput(account(), ticketID)), invalidResponse());
}

TEST_F(SecureInputRequests, DeploySquadChecksInOrder)
{
    const QString room = QStringLiteral("!dm:hs");
    const QString manager = QStringLiteral("@manager:hs");
    // Uppercase here, lowercase and without braces in the PUT path below. Matrix uses that last
    // path part as the transaction id, so repeating a send with the same request does not post the
    // message twice.
    const QUuid request = QUuid::fromString(QStringLiteral("3F2A0B1C-0000-4000-8000-00000000ABCD"));
    const QString refusal = QStringLiteral("默认 Manager 未就绪或当前账号未加入私聊");
    const char* ready = R"({"name":"default","phase":"Running","matrixUserID":"@manager:hs","roomID":"!dm:hs"})";
    struct Case {
        const char* what;
        QByteArray managers;
    };
    // Each list is refused with the same 403. The name match is case-sensitive, so Default does
    // not count, and the first default decides: a Pending one blocks the Running one after it.
    const Case refused[] = {
        {"no list", R"({})"},
        {"no default", R"({"managers":[{"name":"Default","phase":"Running","matrixUserID":"@manager:hs","roomID":"!dm:hs"}]})"},
        {"first default decides",
         R"({"managers":[{"name":"default","phase":"Pending","matrixUserID":"@manager:hs","roomID":"!dm:hs"},)"
             + QByteArray(ready) + "]}"},
        {"another room", R"({"managers":[{"name":"default","phase":"Running","matrixUserID":"@manager:hs","roomID":"!x:hs"}]})"},
        {"another user", R"({"managers":[{"name":"default","phase":"Running","matrixUserID":"@m2:hs","roomID":"!dm:hs"}]})"},
        {"no phase", R"({"managers":[{"name":"default","matrixUserID":"@manager:hs","roomID":"!dm:hs"}]})"},
    };
    for (const Case& c : refused) {
        server.clearRequests();
        server.reply("GET", "/api/v1/managers", Reply::json(200, c.managers));
        EXPECT_EQ(apiFailure(client.deploySquad(account(), room, manager, "deploy", request)), httpFailure(403, refusal))
            << c.what;
        // One request means the joined rooms were not read and nothing was sent.
        EXPECT_EQ(targets(), (QList<QByteArray>{"GET /api/v1/managers"})) << c.what;
    }

    server.clearRequests();
    server.reply("GET", "/api/v1/managers", Reply::json(200, "{\"managers\":[" + QByteArray(ready) + "]}"));
    // The first call finds the account outside the room and stops after two requests; the second
    // finds !dm:hs and goes on to the send.
    server.replies("GET", "/_matrix/client/v3/joined_rooms",
                   {Reply::json(200, R"({"joined_rooms":["!other:hs"]})"), Reply::json(200, R"({"joined_rooms":["!dm:hs"]})")});
    server.reply("PUT", "/_matrix/client/v3/rooms/!dm:hs/send/m.room.message/3f2a0b1c-0000-4000-8000-00000000abcd",
                 Reply::json(200, R"({"event_id":"$sent"})"));
    const std::optional<APIError> notJoined = errorOf<APIError>(client.deploySquad(account(), room, manager, "deploy", request));
    ASSERT_TRUE(notJoined);
    EXPECT_EQ(notJoined->errorDescription(), QStringLiteral("当前账号没有访问权限：") + refusal);
    EXPECT_EQ(server.requestCount(), 2);

    server.clearRequests();
    EXPECT_EQ(NBTest::waitFor(client.deploySquad(account(), room, manager, "请部署", request)), QStringLiteral("$sent"));
    const QList<NBFixture::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // The manager is addressed through m.mentions, since the body holds only the caller's text.
    EXPECT_EQ(JSONValue::parse(requests[2].body),
              json(R"({"msgtype":"m.text","body":"请部署","m.mentions":{"user_ids":["@manager:hs"]}})"));
}
