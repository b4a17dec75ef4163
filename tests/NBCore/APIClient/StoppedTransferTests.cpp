// A transfer whose body sink stops it ends once, as Qt sees it: Qt reports nothing about the reply afterwards.
#include "NBCore/APIClient/NetworkSession.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <QNetworkReply>
#include <QPointer>

#include <gtest/gtest.h>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

// Collects what Qt's network module prints while it lives.
class NetworkWarnings {
public:
    NetworkWarnings()
    {
        collected().clear();
        previous() = qInstallMessageHandler(&NetworkWarnings::collect);
    }
    ~NetworkWarnings() { qInstallMessageHandler(previous()); }
    NetworkWarnings(const NetworkWarnings&) = delete;
    NetworkWarnings& operator=(const NetworkWarnings&) = delete;

    static QStringList& collected()
    {
        static QStringList messages;
        return messages;
    }

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1StringView("QNetworkReply")))
            collected().append(message);
        if (previous())
            previous()(type, context, message);
    }
};

TEST(StoppedTransferTest, ASinkThatStopsAReplyEndsItWithoutASecondErrorFromQt)
{
    NBTest::ensureCoreApplication();
    struct Case {
        const char* name;
        Reply reply;
    };
    // Small bodies that arrive whole with their headers, so that Qt has read the reply to its end when the
    // sink stops it; and a large one that is still arriving.
    const QList<Case> cases{
        {"not found", Reply::json(404, R"({"errcode":"M_NOT_FOUND"})")},
        {"server error", Reply::text(500, "broken")},
        {"forbidden, large", Reply::repeated(403, QByteArray(64 * 1024, 'x'), qint64(8) << 20)},
        {"success", Reply::text(200, "picture")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureServer server;
        server.reply("GET", "/piece", c.reply);
        NetworkSession session;
        NetworkWarnings warnings;
        QPointer<QNetworkReply> reply;
        QObject::connect(&session, &QNetworkAccessManager::finished, &session, [&](QNetworkReply* r) { reply = r; });
        HTTPRequest request;
        request.url = (server.origin() + QStringLiteral("/piece")).toUtf8();
        request.bodyLimit = qint64(16) << 20;
        int pieces = 0;
        request.bodySink = [&](int, QByteArrayView) {
            ++pieces;
            return false;
        };
        const HTTPReply answer = NBTest::waitFor(session.send(request));
        EXPECT_EQ(answer.status, c.reply.status);
        EXPECT_TRUE(answer.body.isEmpty());
        EXPECT_EQ(pieces, 1);
        // Whatever Qt still had queued for the reply arrives before the reply goes.
        ASSERT_TRUE(NBTest::waitUntil([&] { return reply.isNull(); }));
        EXPECT_TRUE(warnings.collected().isEmpty()) << warnings.collected().join(u'\n').toStdString();
    }
}

} // namespace
