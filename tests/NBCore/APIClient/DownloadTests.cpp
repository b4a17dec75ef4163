/*
 * Downloads workspace and team files through the client and checks where they land on disk, which
 * request fetched them and what remains after a failure. Each successful download is a shared
 * handle that owns a folder of its own under the preview directory; dropping the last handle
 * removes the folder. The tests therefore look at the folder list to prove that nothing is left
 * behind. The last test also measures the memory of this process.
 */
#include "tests/NBCore/APIClient/EndpointTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace NBCore;
using namespace NBTest;
using NBFixture::Reply;

namespace {

class Downloads : public EndpointTest {
protected:
    QStringList previewFolders() const
    {
        // One entry for each download still alive, so an empty list means that everything was
        // cleaned up.
        return QDir(FileDownload::previewDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    static QByteArray contents(const FileDownload& file)
    {
        // The marker keeps a file that cannot be opened from looking like an empty one.
        QFile local(file.path());
        return local.open(QIODevice::ReadOnly) ? local.readAll() : QByteArray("<unreadable>");
    }
};

WorkspaceFile artifact(const QString& name)
{
    return WorkspaceFile(name, WorkspaceFile::ArtifactSource{QStringLiteral("t1"), std::nullopt, QStringLiteral("a1"),
                                                             std::nullopt},
                         std::nullopt);
}

// The peak resident set of this process since the last reset, in bytes.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the value in kB: for "VmHWM:  1234 kB" the label's 6 characters are
        // dropped, 1234 is taken and the result is 1263616 bytes. A missing line gives -1.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

bool resetPeakResident()
{
    // On Linux, writing 5 here sets the peak back to the current resident size. It fails where the
    // file cannot be opened for writing, and the caller then skips its test.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

TEST_F(Downloads, TaskOutputsAreStoredUnderTheirLastName)
{
    server.reply("GET", "/api/v1/tasks/t1/files", Reply::text(200, "%PDF"));
    std::shared_ptr<FileDownload> file = NBTest::waitFor(client.localFile(account(), artifact("out/report.pdf")));
    EXPECT_EQ(QFileInfo(file->path()).fileName(), QStringLiteral("report.pdf"));
    EXPECT_EQ(contents(*file), "%PDF");
    EXPECT_EQ(file->size(), 4);
    EXPECT_EQ(onlyRequest().target, "/api/v1/tasks/t1/files?artifactId=a1");
    EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer tok");

    // The path is read while the handle is alive; the reset then drops the only reference and
    // takes the folder with it.
    const QString folder = QFileInfo(file->path()).path();
    file.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(previewFolders().isEmpty());

    // The last name is harmless, but ".." further up is refused too, and before sending: the count
    // stays at 1.
    EXPECT_EQ(apiFailure(client.localFile(account(), artifact("out/../report.pdf"))), invalidAddress());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(Downloads, OnlyA200Succeeds)
{
    // Used in order by the four calls below. A 206 is refused although it has a body, since a
    // partial file must not pass for a whole one.
    server.replies("GET", "/api/v1/tasks/t1/files",
                   {Reply::text(204, ""), Reply::text(206, "partial"), Reply::json(500, R"({"error":"x"})"),
                    Reply::text(200, "")});
    EXPECT_EQ(apiFailure(client.localFile(account(), artifact("a.txt"))), httpFailure(204, QStringLiteral("无内容")));
    EXPECT_EQ(apiFailure(client.localFile(account(), artifact("a.txt"))),
              httpFailure(206, QStringLiteral("部分内容")));
    // The message comes from the status code; the "x" in the body is ignored.
    EXPECT_EQ(apiFailure(client.localFile(account(), artifact("a.txt"))),
              httpFailure(500, QStringLiteral("服务器内部错误")));
    EXPECT_TRUE(previewFolders().isEmpty());
    // The handle is a temporary that dies at the end of this statement, so its folder is already
    // gone on the next line.
    EXPECT_EQ(NBTest::waitFor(client.localFile(account(), artifact("a.txt")))->size(), 0);
    EXPECT_TRUE(previewFolders().isEmpty());
}

TEST_F(Downloads, ConnectionLossLeavesNothing)
{
    // The status says 200 and the loss comes in the middle of the body, so a folder may already
    // exist when the download fails. It has to be removed, and the error is a network error, not a
    // refusal by the server.
    Reply broken = Reply::text(200, QByteArray(100000, 'x'));
    broken.fault = Reply::Fault::TruncatedBody;
    server.reply("GET", "/api/v1/tasks/t1/files", broken);
    EXPECT_TRUE(errorOf<NetworkError>(client.localFile(account(), artifact("a.txt"))));
    EXPECT_TRUE(previewFolders().isEmpty());
}

TEST_F(Downloads, ChatAttachmentsFallBackLikeMedia)
{
    // A 404 on the first media path makes the client try the older one.
    server.reply("GET", "/_matrix/client/v1/media/download/hs/m1", Reply::json(404, "{}"));
    server.reply("GET", "/_matrix/media/v3/download/hs/m1", Reply::text(200, "second"));
    const WorkspaceFile attachment(QStringLiteral("图.png"), WorkspaceFile::MatrixSource{QStringLiteral("mxc://hs/m1")},
                                   std::nullopt);
    const std::shared_ptr<FileDownload> file = NBTest::waitFor(client.localFile(account(), attachment));
    EXPECT_EQ(contents(*file), "second");
    EXPECT_EQ(QFileInfo(file->path()).fileName(), QStringLiteral("图.png"));
    // Just the successful attempt may leave a folder, and its handle is still alive here.
    EXPECT_EQ(previewFolders().size(), 1);
    EXPECT_EQ(targets(), (QList<QByteArray>{"GET /_matrix/client/v1/media/download/hs/m1",
                                            "GET /_matrix/media/v3/download/hs/m1"}));
}

TEST_F(Downloads, TeamFilesComeFromTheDashboard)
{
    const TeamFile file{"t1", "teams/T/shared/", {"docs", "a b.txt"}, false, 3};
    server.reply("GET", "/dashboard/api/nembra/collaboration-files/", Reply::text(200, "abc"));
    const std::shared_ptr<FileDownload> local = NBTest::waitFor(client.localFile(connected(), file));
    EXPECT_EQ(contents(*local), "abc");
    EXPECT_EQ(QFileInfo(local->path()).fileName(), QStringLiteral("a b.txt"));
    // The path parts are joined with a slash and then encoded as one value: "docs" and "a b.txt"
    // give docs%2Fa%20b.txt. The storage prefix is not sent.
    EXPECT_EQ(onlyRequest().target, "/dashboard/api/nembra/collaboration-files/?key=docs%2Fa%20b.txt&team=t1");
    EXPECT_EQ(onlyRequest().header("Cookie"), "nb_dash_sess=s1");

    // A directory, an empty path and a control character are all refused locally, and so is an
    // account without dashboard access. The final count of 1 is the download above.
    TeamFile folder = file;
    folder.directory = true;
    EXPECT_EQ(apiFailure(client.localFile(connected(), folder)), invalidAddress());
    EXPECT_EQ(apiFailure(client.localFile(connected(), TeamFile{"t1", "teams/T/shared/", {}, false, {}})), invalidAddress());
    EXPECT_EQ(apiFailure(client.localFile(connected(), TeamFile{"t1", "teams/T/shared/", {"a\tb"}, false, {}})),
              invalidAddress());
    const std::optional<APIError> missing = errorOf<APIError>(client.localFile(account(), file));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isDashboardMissing());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(Downloads, ALargeDownloadStreamsToDisk)
{
    constexpr qint64 size = 200ll * 1024 * 1024;
    server.reply("GET", "/api/v1/tasks/t1/files", Reply::repeated(200, QByteArray(64 * 1024, 'z'), size));
    // The fixture's client has limits of 2 and 5 seconds, which 200 MiB could exceed on a slow
    // machine.
    APIClient patient(std::make_shared<NetworkSession>(
        NetworkSession::Limits{std::chrono::seconds(60), std::chrono::seconds(120)}));
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the resident set says nothing here";
#endif
    // Without a reset, an earlier and higher peak of this process would hide the growth to be
    // measured.
    if (!resetPeakResident())
        GTEST_SKIP() << "the peak resident set cannot be reset here";
    const qint64 before = peakResident();
    const std::shared_ptr<FileDownload> file = NBTest::waitFor(patient.localFile(account(), artifact("big.bin")));
    // The peak is read while the file handle is alive, right after the whole body has arrived.
    // Holding the body in memory would add about 200 MiB, well over the 48 MiB allowed.
    const qint64 growth = peakResident() - before;
    EXPECT_EQ(file->size(), size);
    EXPECT_EQ(QFileInfo(file->path()).size(), size);
    // The body never sits in memory: far below the 200 MB of the file.
    EXPECT_LT(growth, 48ll * 1024 * 1024) << "peak grew by " << growth / 1024 << " KiB";
}
