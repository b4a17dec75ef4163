// A body read whole arrives as it was sent, however it was cut into pieces on the way, and carries the
// zeroed padding that lets a parser read it where it lies without the padding showing in it.
#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/APIClient/NetworkError.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

// Bytes whose every position differs from its neighbours', so that a piece misplaced, lost or read twice
// changes the body.
QByteArray numbered(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

class ReplyBodyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    HTTPRequest request() const
    {
        HTTPRequest made;
        made.url = (server.origin() + QStringLiteral("/body")).toUtf8();
        made.bodyLimit = ReplyLimit::listing;
        return made;
    }

    FixtureServer server;
    NetworkSession session{NetworkSession::Limits{std::chrono::seconds(20), std::chrono::seconds(30)}};
};

TEST_F(ReplyBodyTest, ABodyReadInPiecesArrivesWholeWithZeroedPaddingPastItsEnd)
{
    struct Case {
        const char* name;
        qsizetype size;
        Reply::Fault coding;
    };
    // Past Qt's read buffer of 1 MiB a body comes in many pieces; without a length it grows as it comes.
    const QList<Case> cases{
        {"one byte", 1, Reply::Fault::None},
        {"small", 1000, Reply::Fault::None},
        {"small, chunked", 1000, Reply::Fault::Chunked},
        {"many pieces", qsizetype(3) << 20, Reply::Fault::None},
        {"many pieces, chunked", (qsizetype(3) << 20) + 17, Reply::Fault::Chunked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray sent = numbered(c.size);
        Reply reply = Reply::text(200, sent);
        reply.fault = c.coding;
        server.reply("GET", "/body", reply);
        const HTTPReply answer = NBTest::waitFor(session.send(request()));
        ASSERT_EQ(answer.body.size(), sent.size());
        EXPECT_TRUE(answer.body == sent);
        ASSERT_GE(answer.body.capacity() - answer.body.size(), replyBodyPadding);
        const QByteArray padding(answer.body.constData() + answer.body.size(), replyBodyPadding);
        EXPECT_EQ(padding, QByteArray(replyBodyPadding, '\0'));
    }
}

TEST_F(ReplyBodyTest, TheAnnouncedLengthOfASuccessfulBodyHeldWholeIsTold)
{
    struct Case {
        const char* name;
        int status;
        Reply::Fault coding;
        bool sunk;
        QList<qint64> told;
    };
    const qsizetype size = qsizetype(2) << 20;
    const QList<Case> cases{
        {"announced", 200, Reply::Fault::None, false, {size}},
        {"chunked, no length", 200, Reply::Fault::Chunked, false, {}},
        {"an error's body", 404, Reply::Fault::None, false, {}},
        {"taken by a sink", 200, Reply::Fault::None, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Reply::text(c.status, numbered(size));
        reply.fault = c.coding;
        server.reply("GET", "/body", reply);
        HTTPRequest asked = request();
        if (c.sunk)
            asked.bodySink = [](int, QByteArrayView) { return true; };
        QList<qint64> told;
        asked.bodyAnnounced = [&](qint64 length) { told.append(length); };
        const HTTPReply answer = NBTest::waitFor(session.send(std::move(asked)));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(told, c.told);
    }
}

TEST_F(ReplyBodyTest, ALargeBodyCutShortIsStillReportedAsLost)
{
    // Half of the announced body arrives, in many pieces, before the connection closes.
    Reply reply = Reply::text(200, numbered(qsizetype(4) << 20));
    reply.fault = Reply::Fault::TruncatedBody;
    server.reply("GET", "/body", reply);
    for (int round = 0; round < 3; ++round) {
        const std::optional<NetworkError> error = NBTest::errorOf<NetworkError>(session.send(request()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), NetworkError::Kind::ConnectionLost);
    }
}

} // namespace
