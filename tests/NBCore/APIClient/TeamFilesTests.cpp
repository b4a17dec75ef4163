/*
 * Runs the client's team file listing, reading and saving, plus its save into personal files,
 * against scripted HTTP replies, and checks both the decoded results and the requests sent. `team`
 * decodes a Team from JSON, and replies set on `server` for a method and path answer the client
 * calls that follow. Refusals that must come before the network are proved by a request count that
 * stays put. The exact multipart bytes are the exception: there a raw socket listener stands in
 * for `server`, with a session built by hand to point at it.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

#include "NBCore/Team/Team.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class TeamFiles : public EndpointTest {};

// Decodes the team from JSON instead of filling fields, so the tests use what real replies would
// give. A missing `title` becomes a JSON null. Alice is the admin, bob is listed as a bare string
// and carol as an object, so both member forms take part in the membership checks of the save
// tests.
Team team(const char* name, std::optional<QString> title = std::nullopt)
{
    return Decoding::decode<Team>(JSONValue(JSONObject{
        {QStringLiteral("name"), QString::fromUtf8(name)},
        {QStringLiteral("teamName"), title ? JSONValue(*title) : JSONValue()},
        {QStringLiteral("admin"), JSONObject{{QStringLiteral("name"), QStringLiteral("alice")}}},
        {QStringLiteral("humanMembers"), JSONArray{QStringLiteral("bob"), JSONObject{{QStringLiteral("name"), QStringLiteral("carol")}}}},
    }));
}

const QByteArray listing = "/dashboard/api/nembra/collaboration-files/";

} // namespace

TEST_F(TeamFiles, ListingKeepsTheEntriesOfTheFolder)
{
    // Five of these ten objects must survive. Dropped are the file inside `docs/sub/`, the one
    // under `other/`, both zero-byte keep files, and the name holding a tab. The same two keep
    // names stay when the size is 5 or absent, so a name alone does not hide an entry; a null size
    // does not either.
    server.reply("GET", listing, Reply::json(200, R"({"root":"teams/研发/shared/","objects":[
        {"key":"docs/sub/","isPrefix":true},
        {"key":"docs/sub/x.txt","isPrefix":false,"size":1},
        {"key":"other/y.txt","isPrefix":false,"size":1},
        {"key":"docs/.keep","isPrefix":false,"size":0},
        {"key":"docs/.nembra-keep","isPrefix":false,"size":0},
        {"key":"docs/.keep","isPrefix":false,"size":5},
        {"key":"docs/.nembra-keep","isPrefix":false},
        {"key":"docs/a\tb","isPrefix":false,"size":1},
        {"key":"docs/report.pdf","isPrefix":false,"size":null},
        {"key":"docs/big.bin","isPrefix":false,"size":9000000000}]})"));
    const QList<TeamFile> entries = NBTest::waitFor(client.teamFiles(connected(), team("t-1", QStringLiteral("研发")), {"docs"}));
    QStringList ids;
    for (const TeamFile& entry : entries)
        ids.append(entry.id());
    // An id is the root followed by the key, and a folder keeps its trailing slash. The order is
    // that of the reply.
    EXPECT_EQ(ids, (QStringList{"teams/研发/shared/docs/sub/", "teams/研发/shared/docs/.keep",
                                "teams/研发/shared/docs/.nembra-keep", "teams/研发/shared/docs/report.pdf",
                                "teams/研发/shared/docs/big.bin"}));
    // Stops here on a wrong count, because the indexed reads below would run past the end of the
    // list.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0], (TeamFile{"t-1", "teams/研发/shared/", {"docs", "sub"}, true, std::nullopt}));
    EXPECT_EQ(entries[1].size, 5);
    // 9000000000 does not fit in 32 bits, so the size has to stay 64-bit from the JSON number to
    // the field.
    EXPECT_EQ(entries[4].size, 9000000000);
    // The query carries the team's name `t-1`, while the root in the reply carries its title 研发.
    // Mixing the two up would break either this line or the ids above.
    EXPECT_EQ(onlyRequest().target, listing + "?prefix=docs&team=t-1");
    EXPECT_EQ(onlyRequest().header("Cookie"), "nb_dash_sess=s1");

    // Forgets the first request, so that `targets()` below holds just the next two.
    server.clearRequests();
    // The root now has the name `t-1` where the title stood: without a usable title the client
    // expects the name there, and any other root is refused, as ListingFailures shows.
    server.reply("GET", listing, Reply::json(200, R"({"root":"teams/t-1/shared/","objects":[]})"));
    EXPECT_TRUE(NBTest::waitFor(client.teamFiles(connected(), team("t-1"), {})).isEmpty());
    EXPECT_TRUE(NBTest::waitFor(client.teamFiles(connected(), team("t-1", QString()), {"a", "b"})).isEmpty());
    // An empty path still sends an empty `prefix`, and the slash between folders travels as %2F.
    EXPECT_EQ(targets(), (QList<QByteArray>{"GET " + listing + "?prefix=&team=t-1",
                                            "GET " + listing + "?prefix=a%2Fb&team=t-1"}));
}

TEST_F(TeamFiles, ListingFailures)
{
    // A `..` folder, a slash in the team name and a line break in the title are each refused on
    // the client's side; the zero request count proves that nothing was sent.
    EXPECT_EQ(apiFailure(client.teamFiles(connected(), team("t-1"), {".."})), invalidAddress());
    EXPECT_EQ(apiFailure(client.teamFiles(connected(), team("a/b"), {})), invalidAddress());
    EXPECT_EQ(apiFailure(client.teamFiles(connected(), team("t", QStringLiteral("x\ny")), {})), invalidAddress());
    EXPECT_EQ(server.requestCount(), 0);

    // The replies are used up one per call, so their order must match the four checks below. The
    // first root differs from the expected one only in the case of the T and counts as an invalid
    // response. The others fail in decoding: no `isPrefix`, no `objects`, and a size of 1.5.
    server.replies("GET", listing,
                   {Reply::json(200, R"({"root":"teams/T-1/shared/","objects":[]})"),
                    Reply::json(200, R"({"root":"teams/t-1/shared/","objects":[{"key":"a"}]})"),
                    Reply::json(200, R"({"root":"teams/t-1/shared/"})"),
                    Reply::json(200, R"({"root":"teams/t-1/shared/","objects":[{"key":"a","isPrefix":false,"size":1.5}]})")});
    EXPECT_EQ(apiFailure(client.teamFiles(connected(), team("t-1"), {})), invalidResponse());
    EXPECT_TRUE(errorOf<DecodeError>(client.teamFiles(connected(), team("t-1"), {})));
    EXPECT_TRUE(errorOf<DecodeError>(client.teamFiles(connected(), team("t-1"), {})));
    EXPECT_TRUE(errorOf<DecodeError>(client.teamFiles(connected(), team("t-1"), {})));
}

TEST_F(TeamFiles, ReadingAFile)
{
    server.reply("GET", listing, Reply::text(200, "contents"));
    // The key sent is the path below the root, `a/b.txt`, without the root itself. The space in
    // the team name becomes %20.
    EXPECT_EQ(NBTest::waitFor(client.teamData(connected(), TeamFile{"t 1", "teams/t 1/shared/", {"a", "b.txt"}, false, {}})),
              "contents");
    EXPECT_EQ(onlyRequest().target, listing + "?key=a%2Fb.txt&team=t%201");
    // A folder entry and an entry with an empty path have no contents to fetch; the count of 1
    // below shows that neither reached the server.
    EXPECT_EQ(apiFailure(client.teamData(connected(), TeamFile{"t", "r", {"a"}, true, {}})), invalidAddress());
    EXPECT_EQ(apiFailure(client.teamData(connected(), TeamFile{"t", "r", {}, false, {}})), invalidAddress());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(TeamFiles, SavingAmongPersonalFiles)
{
    // The path ends in a wildcard because the client makes up the stored name, which the test
    // can't know beforehand.
    server.reply("PUT", "/api/v1/humans/alice/files/聊天附件/*", Reply::json(201, "{}"));
    const WorkspaceFile first = NBTest::waitFor(client.saveToPersonal(account(), "alice", SaveDirectory::Chat, "报告.pdf", "PDF", "application/pdf"));
    const WorkspaceFile second = NBTest::waitFor(client.saveToPersonal(account(), "alice", SaveDirectory::Chat, "报告.pdf", "PDF", "application/pdf"));
    EXPECT_NE(first.name, second.name);
    EXPECT_TRUE(first.name.endsWith(QStringLiteral("-报告.pdf")));
    // 36 characters of identifier and a hyphen make 37, and `报告.pdf` adds 2 + 4 = 6. The next line
    // requires the identifier to be in upper case already.
    EXPECT_EQ(first.name.size(), 37 + 6);
    EXPECT_EQ(first.name.left(36), first.name.left(36).toUpper());
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(first.source, (WorkspaceFile::Source{WorkspaceFile::PersonalSource{"alice", {"聊天附件"}}}));

    const NBFixture::RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(QString::fromUtf8(request.path), QStringLiteral("/api/v1/humans/alice/files/聊天附件/") + first.name);
    // With `*` the server may store the file only if nothing exists at that path, so a save can't
    // overwrite. The 412 at the end of this test is the answer when something does.
    EXPECT_EQ(request.header("If-None-Match"), "*");
    EXPECT_EQ(request.header("Content-Type"), "application/pdf");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.body, "PDF");

    EXPECT_EQ(apiFailure(client.saveToPersonal(account(), "a/b", SaveDirectory::Task, "x", "", "text/plain")), invalidAddress());
    EXPECT_EQ(apiFailure(client.saveToPersonal(account(), "alice", SaveDirectory::Task, "..", "", "text/plain")), invalidAddress());
    // Uses the other directory, so the 201 reply set above does not match. The failure carries the
    // client's own text for 412, not the `exists` of the body.
    server.reply("PUT", "/api/v1/humans/alice/files/任务文件/*", Reply::json(412, R"({"error":"exists"})"));
    EXPECT_EQ(apiFailure(client.saveToPersonal(account(), "alice", SaveDirectory::Task, "x", "", "text/plain")),
              httpFailure(412, QStringLiteral("前提条件不满足")));
}

TEST_F(TeamFiles, SavingAmongTeamFilesSendsOneExactPart)
{
    // The fixture's HTTP library takes multipart bodies apart, so the bytes are read off the wire by a
    // listener that answers like the dashboard.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QByteArray received;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener, &received] {
        QTcpSocket* socket = listener.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &received] {
            // A request may arrive in several pieces. They are gathered until the headers and the
            // announced number of body bytes are there; answering earlier would leave `received`
            // incomplete for the checks below.
            received += socket->readAll();
            const qsizetype headerEnd = received.indexOf("\r\n\r\n");
            // Lowercasing changes no byte positions, so `lengthAt` is valid in `received` too. The
            // 16 used below is the length of `content-length: `.
            const qsizetype lengthAt = received.toLower().indexOf("content-length: ");
            if (headerEnd < 0 || lengthAt < 0)
                return;
            const qsizetype length = received.mid(lengthAt + 16, received.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
            if (received.size() < headerEnd + 4 + length)
                return;
            // The stored name differs from the one sent, which shows that the result takes its
            // name from the reply.
            const QByteArray reply = R"({"key":"任务文件/stored-report.pdf","etag":"e"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
            // Closes only after the pending reply bytes are written, in keeping with `Connection:
            // close`.
            socket->disconnectFromHost();
        });
    });
    const ServerAddress address(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
    AccountSession session(address, address, "tok", "@alice:hs");
    session.setDashboard(DashboardAccess{QUuid::createUuid(), "nb_dash_sess=s1", "d"});

    // The explicit length is needed because the data starts with a zero byte, where a C string
    // would end. The line break and `--` resemble the start of a boundary and must pass through
    // unchanged.
    const QByteArray data("\x00\x01\r\n--", 6);
    const TeamFile saved = NBTest::waitFor(client.saveToTeam(session, team("t-1", QStringLiteral("研发")), "bob",
                                                 SaveDirectory::Task, "季度 报告.pdf", data, "application/pdf"));
    // The reply gives no size, so 6 is the number of bytes sent.
    EXPECT_EQ(saved, (TeamFile{"t-1", "teams/研发/shared/", {"任务文件", "stored-report.pdf"}, false, 6}));

    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    const QByteArray head = received.left(headerEnd);
    const QByteArray body = received.mid(headerEnd + 4);
    EXPECT_TRUE(head.startsWith("POST " + listing + "?prefix=%E4%BB%BB%E5%8A%A1%E6%96%87%E4%BB%B6%2F&team=t-1 HTTP/1.1"))
        << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nCookie: nb_dash_sess=s1\r\n"));
    const qsizetype typeAt = head.indexOf("multipart/form-data; boundary=");
    ASSERT_GE(typeAt, 0);
    // 30 is the length of `multipart/form-data; boundary=`, and 36 that of a UUID without braces.
    const QByteArray boundary = head.mid(typeAt + 30, 36);
    EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(boundary)).isNull());
    // Compares the whole body, so an extra part, header or line break fails. The file name is
    // expected as raw UTF-8, not percent-encoded.
    EXPECT_EQ(body, "--" + boundary + "\r\n"
                        "Content-Disposition: form-data; name=\"file\"; filename=\"季度 报告.pdf\"\r\n"
                        "Content-Type: application/pdf\r\n"
                        "\r\n"
                        + data + "\r\n--" + boundary + "--\r\n");
}

TEST_F(TeamFiles, TeamSaveRefusals)
{
    // Membership is checked first, even before the name.
    EXPECT_EQ(apiFailure(client.saveToTeam(connected(), team("t-1"), "mallory", SaveDirectory::Chat, "..", "", "x")),
              httpFailure(403, QStringLiteral("没有此团队的写入权限")));
    EXPECT_EQ(apiFailure(client.saveToTeam(connected(), team("t-1"), "", SaveDirectory::Chat, "a", "", "x")),
              httpFailure(403, QStringLiteral("没有此团队的写入权限")));
    // Carol is a member, so these calls get past the membership check and fail on the name or
    // type. A quote would end the `filename` value early, and a line break in the type would start
    // a new header line in the part.
    for (const auto& [name, mime] : {std::pair<QString, QString>{"a\"b", "text/plain"}, {"a/b", "text/plain"},
                                     {"a", "text/plain\r\nX-Evil: 1"}, {"a", "text/plain\n"}})
        EXPECT_EQ(apiFailure(client.saveToTeam(connected(), team("t-1"), "carol", SaveDirectory::Chat, name, "", mime)),
                  invalidAddress());
    EXPECT_EQ(server.requestCount(), 0);

    // Again one reply per call, in order: a key in the wrong directory, one a level too deep, none
    // at all, one with an added `size`, and one naming `..`. The fourth must fail in decoding, the
    // rest as invalid responses.
    server.replies("POST", listing,
                   {Reply::json(200, R"({"key":"聊天附件/x"})"), Reply::json(200, R"({"key":"任务文件/a/b"})"),
                    Reply::json(200, R"({})"), Reply::json(200, R"({"key":"任务文件/x","size":3})"),
                    Reply::json(200, R"({"key":"任务文件/.."})")});
    const auto save = [this] {
        return client.saveToTeam(connected(), team("t-1"), "alice", SaveDirectory::Task, "a.txt", "abc", "text/plain");
    };
    EXPECT_EQ(apiFailure(save()), invalidResponse());
    EXPECT_EQ(apiFailure(save()), invalidResponse());
    EXPECT_EQ(apiFailure(save()), invalidResponse());
    EXPECT_TRUE(errorOf<DecodeError>(save()));
    EXPECT_EQ(apiFailure(save()), invalidResponse());
}
