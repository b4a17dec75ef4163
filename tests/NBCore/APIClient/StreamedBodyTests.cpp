// A request body streamed from a file reaches the server as the file held it, and a file that is cut
// under the transfer ends it with an error that says so, instead of a body the server takes for whole.
#include "NBCore/APIClient/NetworkError.h"
#include "NBCore/APIClient/NetworkSession.h"

#include "FixtureDeployment/FixtureServer.h"
#include "tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace NBCore;
using NBFixture::FixtureServer;
using NBFixture::Reply;

namespace {

class StreamedBodyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }

    void SetUp() override { server.reply("PUT", "/upload", Reply::json(200, R"({"ok":true})")); }

    // A file of random bytes, so that a piece lost, repeated or out of place changes what arrives.
    QString fileOf(qsizetype size, const QString& name = QStringLiteral("body.bin"))
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator{quint32(size)};
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), size);
        return path;
    }

    HTTPRequest upload(const QString& path) const
    {
        HTTPRequest request;
        request.url = (server.origin() + QStringLiteral("/upload")).toUtf8();
        request.method = "PUT";
        request.headers.emplaceBack("Content-Type", "application/octet-stream");
        request.bodyFile = path;
        return request;
    }

    static QByteArray digest(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    QTemporaryDir folder;
    FixtureServer server;
    NetworkSession session{NetworkSession::Limits{std::chrono::seconds(10), std::chrono::seconds(60)}};
};

TEST_F(StreamedBodyTest, AFileArrivesWholeAndByteForByte)
{
    // Empty, smaller than one read, and many times Qt's upload pieces.
    for (const qsizetype size : {qsizetype(0), qsizetype(1000), (qsizetype(24) << 20) + 3}) {
        SCOPED_TRACE(size);
        server.clearRequests();
        const QString path = fileOf(size);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray expected = file.readAll();
        const HTTPReply reply = NBTest::waitFor(session.send(upload(path)));
        EXPECT_EQ(reply.status, 200);
        ASSERT_EQ(server.requestCount(), 1);
        const NBFixture::RecordedRequest received = server.requests().first();
        EXPECT_EQ(received.header("Content-Length"), QByteArray::number(size));
        EXPECT_EQ(received.body.size(), size);
        EXPECT_EQ(digest(received.body), digest(expected));
    }
}

TEST_F(StreamedBodyTest, AFileThatShrinksOrGoesWhileItIsSentFailsAndTheServerTakesNoBody)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
        // Whether the file still goes out as it was when the request began: one removed from its folder
        // stays readable through the handle already open, and of a grown one only the announced length
        // is sent.
        bool arrivesAsItWas;
    };
    const QList<Case> cases{
        {"cut to half", [](const QString& path) { QFile::resize(path, QFileInfo(path).size() / 2); }, false},
        {"emptied", [](const QString& path) { QFile::resize(path, 0); }, false},
        {"removed", [](const QString& path) { QFile::remove(path); }, true},
        {"grown",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(QByteArray(8 << 20, 'g'));
         },
         true},
    };
    const qsizetype size = qsizetype(48) << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        const QString path = fileOf(size);
        QFile original(path);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray expected = digest(original.readAll());
        original.close();
        HTTPRequest request = upload(path);
        bool changed = false;
        // Once the first pieces went out, while most of the file is still to be read.
        request.uploadProgress = [&](int percent) {
            if (!changed && percent < 100) {
                changed = true;
                c.change(path);
            }
        };
        QElapsedTimer clock;
        clock.start();
        std::optional<HTTPReply> reply;
        std::optional<QString> failure;
        try {
            reply = NBTest::waitFor(session.send(std::move(request)));
        } catch (const NBError& error) {
            failure = error.errorDescription();
        }
        ASSERT_TRUE(changed);
        // Well before the idle limit: the transfer does not wait for bytes that will never be read.
        EXPECT_LT(clock.elapsed(), 8000);
        if (c.arrivesAsItWas) {
            ASSERT_TRUE(reply.has_value()) << failure.value_or(QString()).toStdString();
            ASSERT_EQ(server.requestCount(), 1);
            EXPECT_EQ(digest(server.requests().first().body), expected);
            continue;
        }
        EXPECT_FALSE(reply.has_value());
        EXPECT_EQ(failure, QStringLiteral("要发送的文件在发送时被改动了，请确认文件后重新发送。"));
        // The server never saw a complete request, so it answered nothing and recorded nothing.
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST_F(StreamedBodyTest, AFileGoneBeforeTheRequestFailsWithoutSendingIt)
{
    const QString path = folder.filePath(QStringLiteral("never-there.bin"));
    const std::optional<BodyFileError> error = NBTest::errorOf<BodyFileError>(session.send(upload(path)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorDescription(), QStringLiteral("无法读取要发送的文件：No such file or directory"));
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
