/*
 * Runs FilePreview against a local server with scripted replies and checks what the sheet would
 * show: its slot, failure line, retry offer and saved line. The fixture supplies a signed-in
 * workspace, and downloads take their target from a SaveLocation that answers without a dialog. A
 * reply is scripted before the request it answers, and requests are counted because several rules
 * concern what must not be asked. Further suites cover the pieces around the sheet: the save
 * prompt, Markdown rows, text and SVG checks, desktop copies and zoom.
 */
#include "Nembra/Library/DesktopCopies.h"
#include "Nembra/Library/DownloadNotice.h"
#include "Nembra/Library/FilePreview.h"
#include "Nembra/Library/MarkdownDocument.h"
#include "Nembra/ChatMemberText/MarkdownHeading.h"
#include "Nembra/Library/PreviewText.h"
#include "Nembra/Library/ZoomLevel.h"
#include "Nembra/Slides/OfficePreview.h"
#include "Nembra/Links/DesktopServices.h"
#include "NBCore/APIClient/APIError.h"
#include "NBCore/APIClient/FileDownload.h"
#include "tests/Nembra/Workspace/SyncFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Nembra;
using NBFixture::Reply;
using NBTest::waitUntil;

namespace {

// The path requested for the personal file "notes/plan.md"; replies are matched by method and
// path, so both must agree.
const QByteArray filePath = "/api/v1/humans/Alice/files/notes/plan.md";

// Answers the save panel with a fixed path, or cancels when it is empty.
class FixedLocation : public SaveLocation {
public:
    explicit FixedLocation(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> choose(QString) override
    {
        if (m_path.isEmpty())
            co_return std::nullopt;
        // A copy: returning the member itself would move it away.
        co_return std::optional<QString>(m_path);
    }

private:
    QString m_path;
};

class FilePreviewTest : public ::testing::Test, protected NBTest::SyncFixture {
protected:
    FilePreviewTest() : workspace(signedIn(account(), false))
    {
        // Level 2 is an ordinary member; the destinations test uses level 1 for the administrator.
        WorkspaceProbe::setProfile(*workspace, std::optional(NBCore::Profile{QStringLiteral("Alice"), 2, std::nullopt}));
        WorkspaceProbe::setTeams(*workspace, QList<NBCore::JSONObject>{
                                                 NBTest::jsonObject(R"({"name": "beta", "teamName": "Beta Team"})")});
    }

    // The default size is far below the preview limit, so the file is read. Tests that want no
    // read pass previewLimit + 1.
    static WorkFile personal(const QString& path, qint64 size = 10)
    {
        return WorkFile{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = path, .size = size};
    }

    // Counts exact path matches of any method; the comparison adds 0 or 1 per recorded request.
    qsizetype requests(QByteArrayView path) const
    {
        qsizetype count = 0;
        for (const NBFixture::RecordedRequest& request : server.requests())
            count += request.path == path;
        return count;
    }

    // A preview whose reading task has ended.
    std::unique_ptr<FilePreview> shown(const WorkFile& file)
    {
        auto preview = std::make_unique<FilePreview>(workspace.get(), file);
        preview->start();
        // A fatal assertion needs a function returning void, so a timeout is recorded as a plain
        // failure and the preview is still returned.
        EXPECT_TRUE(waitUntil([&] { return !preview->loading(); }));
        return preview;
    }

    // Address, token and user are fixed, so the optional cookie is the one thing that differs
    // between two calls.
    void signInAgain(bool cookie)
    {
        const NBCore::ServerAddress address(server.origin());
        WorkspaceProbe::setSignedSession(
            *workspace, LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token-1"),
                                                            QStringLiteral("@alice:nembra.test")),
                                     cookie ? std::optional(QStringLiteral("nb_dash_sess=1")) : std::nullopt});
    }

    // As a member of the derived class it is destroyed before the fixture base, so the server is
    // still there while the workspace goes away.
    std::unique_ptr<Workspace> workspace;
};

TEST_F(FilePreviewTest, FailuresMapToTheirLineAndRetry)
{
    struct Case {
        const char* what;
        int status;
        const char* failure;
        bool retry;
    };
    // A refusal offers no retry, while a missing file does, since it may appear later, as the next
    // test plays out.
    const Case cases[] = {
        {"forbidden", 403, "当前账号无权读取这个文件。", false},
        {"missing", 404, "文件已移除或当前版本不可用。", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reply("GET", filePath, Reply::text(c.status, "no"));
        const auto preview = shown(personal(QStringLiteral("notes/plan.md")));
        EXPECT_EQ(preview->failure(), QString::fromUtf8(c.failure));
        EXPECT_EQ(preview->retryPreview(), c.retry);
        EXPECT_FALSE(preview->hasData());
        EXPECT_EQ(preview->slot(), QStringLiteral("unavailable"));
    }
    // A server error shows its own text and may be retried.
    server.reply("GET", filePath, Reply::text(500, "broken"));
    const auto failed = shown(personal(QStringLiteral("notes/plan.md")));
    EXPECT_FALSE(failed->failure().isEmpty());
    EXPECT_NE(failed->failure(), QStringLiteral("文件已移除或当前版本不可用。"));
    EXPECT_TRUE(failed->retryPreview());
}

TEST_F(FilePreviewTest, ARetryAfterAMissingFileShowsIt)
{
    server.reply("GET", filePath, Reply::text(404, "no"));
    const auto preview = shown(personal(QStringLiteral("notes/plan.md")));
    ASSERT_TRUE(preview->retryPreview());
    // A second reply for the same path takes the place of the 404, so the retry meets a file that
    // now exists.
    server.reply("GET", filePath, Reply::text(200, "# 计划"));
    preview->retry();
    // Loading is already set when retry returns. Otherwise the wait below could end at once on the
    // old state.
    EXPECT_TRUE(preview->loading());
    EXPECT_TRUE(waitUntil([&] { return !preview->loading(); }));
    EXPECT_EQ(preview->attempt(), 1);
    EXPECT_EQ(preview->failure(), QString());
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(preview->data());
    EXPECT_EQ(*preview->data(), "# 计划");
    EXPECT_EQ(preview->slot(), QStringLiteral("viewer"));
}

TEST_F(FilePreviewTest, AConverterThatCouldNotStartIsRetriedOnRequest)
{
    const QByteArray docx = "/api/v1/humans/Alice/files/notes/plan.docx";
    server.reply("GET", docx, Reply::text(200, "PK document"));
    // The only converter on PATH cannot be run at first.
    QTemporaryDir bin;
    // A newly written file has no execute bit, so the converter is found under its expected name
    // but cannot be started.
    QFile stub(bin.filePath(QStringLiteral("soffice")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    // The loop shifts arguments away until --outdir is first, which leaves the output folder in $2
    // and the input in $3. An input named plan.docx therefore yields plan.pdf in that folder. The
    // doubled percent sign is for the shell's printf, which writes it as the single one a PDF
    // header begins with.
    stub.write("#!/bin/sh\nwhile [ \"$1\" != --outdir ]; do shift; done\nin=\"$3\"; name=\"${in##*/}\"\n"
               "printf '%%PDF-1.4 1 0 obj << /Type /Page >> endobj' > \"$2/${name%.*}.pdf\"\n");
    stub.close();
    // PATH belongs to the whole process, so it is kept and put back for the tests that follow.
    const QByteArray path = qgetenv("PATH");
    // Only the temporary folder is searched from now on, which hides an installed converter. The
    // script still runs because it names its shell by absolute path and uses nothing but shell
    // built-ins.
    qputenv("PATH", QFile::encodeName(bin.path()));
    const auto preview = shown(personal(QStringLiteral("notes/plan.docx")));
    EXPECT_EQ(preview->failure(), QStringLiteral("无法启动文档转换程序 soffice，请确认已安装 LibreOffice 后重试。"));
    EXPECT_TRUE(preview->retryPreview());
    EXPECT_FALSE(preview->office());

    // The execute bit is the only thing that changes before the retry, so a remembered failure to
    // start would show up here.
    stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    preview->retry();
    EXPECT_TRUE(waitUntil([&] { return !preview->loading(); }));
    // Restored only once loading has ended, since the retry needs the script on PATH until then.
    qputenv("PATH", path);
    EXPECT_EQ(preview->failure(), QString());
    ASSERT_TRUE(preview->office());
    EXPECT_TRUE(QFileInfo(preview->office()->pdf()).isFile());
    EXPECT_EQ(preview->slot(), QStringLiteral("viewer"));
}

TEST_F(FilePreviewTest, TheLimitIsKeptBeforeAndWhileReading)
{
    // Recorded above the limit: nothing is asked.
    const auto recorded = shown(personal(QStringLiteral("notes/plan.md"), WorkFile::previewLimit + 1));
    EXPECT_EQ(recorded->failure(), FilePreview::limitText);
    EXPECT_FALSE(recorded->retryPreview());
    EXPECT_EQ(requests(filePath), 0);
    // Recorded at 0, but the body passes the limit while it streams.
    Reply large = Reply::repeated(200, QByteArray(4096, 'x'), WorkFile::previewLimit + 4096);
    // A chunked reply announces no length, so the excess can only be noticed by counting bytes as
    // they arrive.
    large.fault = Reply::Fault::Chunked;
    server.reply("GET", filePath, large);
    // A recorded size of 0 passes the check made before reading, which leaves the check during the
    // read to stop it.
    const auto streamed = shown(personal(QStringLiteral("notes/plan.md"), 0));
    EXPECT_EQ(streamed->failure(), FilePreview::limitText);
    EXPECT_FALSE(streamed->retryPreview());
    EXPECT_FALSE(streamed->hasData());
}

TEST_F(FilePreviewTest, ASensitiveFileIsNeverReadForPreview)
{
    // The sensitive flag sits in the output's own JSON, the second member of Task, not in the task
    // record.
    WorkFile output{.source = WorkFile::Task{WorkItemRecord(NBTest::jsonObject(R"({"id": "t1", "key": "t1", "title": "T", "status": "done"})")),
                                             NBTest::jsonObject(R"({"name": "secret.txt", "sensitive": true})")},
                    .path = QStringLiteral("secret.txt"),
                    .size = 4};
    ASSERT_TRUE(output.sensitive());
    // Drops what was recorded so far, so the count at the end covers this preview alone.
    server.clearRequests();
    const auto preview = shown(output);
    EXPECT_EQ(preview->slot(), QStringLiteral("sensitive"));
    EXPECT_EQ(preview->fileAction(), QStringLiteral("确认下载"));
    EXPECT_FALSE(preview->hasData());
    // Runs the event loop for a moment, so that a request which was merely queued would arrive
    // before the count is taken.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FilePreviewTest, AResultForAnotherAccountIsDropped)
{
    Reply slow = Reply::text(200, "old account");
    // A held reply lets the request reach the server but keeps the answer back until releaseHeld.
    slow.held = true;
    server.reply("GET", filePath, slow);
    // Built directly, because `shown` waits for loading to end and that cannot happen while the
    // reply is held.
    FilePreview preview(workspace.get(), personal(QStringLiteral("notes/plan.md")));
    preview.start();
    // The account may change only after the request has arrived; the result then belongs to a
    // session that is no longer the current one.
    ASSERT_TRUE(waitUntil([&] { return requests(filePath) == 1; }));
    const NBCore::ServerAddress address(server.origin());
    WorkspaceProbe::setSignedSession(*workspace, LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token-2"),
                                                                                     QStringLiteral("@bob:nembra.test")),
                                                              std::nullopt});
    server.releaseHeld();
    EXPECT_TRUE(waitUntil([&] { return !preview.loading(); }));
    // The old account's bytes are dropped silently: there is no data, but no failure line either.
    EXPECT_FALSE(preview.hasData());
    EXPECT_EQ(preview.failure(), QString());
}

TEST_F(FilePreviewTest, APreviewedFileDownloadsWithoutARequestAndAtomically)
{
    server.reply("GET", filePath, Reply::text(200, "bytes"));
    const auto preview = shown(personal(QStringLiteral("notes/plan.md")));
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("plan.md"));
    // An older file at the target shows that the download replaces existing content instead of
    // refusing or appending.
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("older");
    existing.close();
    // Forgets the read made for the preview. With no request afterwards, the written bytes must be
    // the ones already in memory.
    server.clearRequests();
    preview->setSaveLocation(std::make_shared<FixedLocation>(path));
    NBTest::waitFor(preview->runDownload());
    EXPECT_EQ(server.requestCount(), 0);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "bytes");
    EXPECT_EQ(preview->saved(), QStringLiteral("已下载到 plan.md"));
    // Exactly one file may remain: a temporary file left beside the target would appear in this
    // list.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList{"plan.md"});
    // A cancelled panel changes nothing but `loading` for the while.
    preview->setSaveLocation(std::make_shared<FixedLocation>(QString()));
    NBTest::waitFor(preview->runDownload());
    EXPECT_FALSE(preview->loading());
}

TEST_F(FilePreviewTest, ADownloadOutlivesItsSheetAndSaysWhereItLanded)
{
    Reply held = Reply::text(200, "whole file");
    held.held = true;
    server.reply("GET", filePath, held);
    // Above the limit the preview reads nothing, so the held reply is first asked for by the
    // download.
    auto preview = shown(personal(QStringLiteral("notes/plan.md"), WorkFile::previewLimit + 1));
    const auto notice = std::make_shared<DownloadNotice>();
    // The notice is shared, so it can receive the outcome after the preview that started the
    // download is gone.
    preview->setNotice(notice);
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("plan.md"));
    preview->setSaveLocation(std::make_shared<FixedLocation>(path));
    // Starts the download without waiting for it. Waiting on runDownload would block, as the reply
    // is still held.
    preview->download();
    ASSERT_TRUE(waitUntil([&] { return server.waiting(filePath) == 1; }));
    // The sheet goes away while its transfer waits for the server; both the file and the notice
    // must still arrive.
    preview.reset();
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !notice->text().isEmpty(); }));
    EXPECT_EQ(notice->text(), QStringLiteral("已下载到 plan.md"));
    EXPECT_FALSE(notice->failed());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "whole file");
}

TEST_F(FilePreviewTest, ClosingTheSheetAbandonsItsRead)
{
    Reply held = Reply::text(200, "never shown");
    held.held = true;
    server.reply("GET", filePath, held);
    auto preview = std::make_unique<FilePreview>(workspace.get(), personal(QStringLiteral("notes/plan.md")));
    preview->start();
    ASSERT_TRUE(waitUntil([&] { return server.waiting(filePath) == 1; }));
    // The held reply is not released in this test, so the server can count the request as
    // abandoned only if destroying the preview drops the connection.
    preview.reset();
    // Well before the transport's own idle limit.
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(waitUntil([&] { return server.abandoned().size() == 1; }));
    EXPECT_LT(waited.elapsed(), 3000);
    EXPECT_EQ(server.abandoned().first().path, filePath);
}

// Records the name the panel is asked to propose and cancels.
class ProposalLocation : public SaveLocation {
public:
    QCoro::Task<std::optional<QString>> choose(QString name) override
    {
        proposed = name;
        // Cancelling ends the download before anything is fetched, so no reply has to be scripted
        // for it.
        co_return std::nullopt;
    }
    QString proposed;
};

TEST_F(FilePreviewTest, TheSavePanelProposesNoHiddenOrDisguisedName)
{
    // Leading dots and spaces go: " ..config" becomes "config". Invisible and direction-changing
    // characters are dropped; with U+202E kept, the sixth-to-last name would display as
    // "invoiceexe.pdf" although it ends in .exe. Control characters, backslashes and characters
    // such as ":" or "?" become "_". A name of which nothing remains, such as "..", falls back to
    // "附件".
    const struct {
        const char16_t* sent;
        const char16_t* proposed;
    } cases[] = {
        {u"报告.pdf", u"报告.pdf"},
        {u".profile", u"profile"},
        {u".bashrc", u"bashrc"},
        {u" ..config", u"config"},
        {u"..", u"附件"},
        {u"\u202e", u"附件"},
        {u"invoice\u202efdp.exe", u"invoicefdp.exe"},
        {u"a\u200bb\u2066c.txt", u"abc.txt"},
        {u"bell\x07.txt", u"bell_.txt"},
        {u"report\\v2.zip", u"report_v2.zip"},
        {u"a:b?.md", u"a_b_.md"},
    };
    for (const auto& c : cases) {
        const QString sent = QString::fromUtf16(c.sent);
        SCOPED_TRACE(sent.toStdString());
        // A chat attachment too large to preview: the name is the sender's, and nothing is read.
        FilePreview preview(workspace.get(), WorkFile{.source = WorkFile::Media{QStringLiteral("mxc://hs.example/m1")},
                                                      .path = sent, .size = WorkFile::previewLimit + 1});
        const auto location = std::make_shared<ProposalLocation>();
        preview.setSaveLocation(location);
        NBTest::waitFor(preview.runDownload());
        EXPECT_EQ(location->proposed, QString::fromUtf16(c.proposed));
    }
}

TEST_F(FilePreviewTest, ANameThatIsNoSafeComponentStillDownloadsAndAnUnusableIdOffersNoRetry)
{
    // The media address splits into server name and media id, which form the last two segments of
    // the request path.
    const QByteArray media = "/_matrix/client/v1/media/download/hs.example/m1";
    server.reply("GET", media, Reply::text(200, "zipped"));
    // The preview is not started: a download works without a read before it. The backslash in the
    // name must not stop it either.
    FilePreview preview(workspace.get(), WorkFile{.source = WorkFile::Media{QStringLiteral("mxc://hs.example/m1")},
                                                  .path = QStringLiteral("report\\v2.zip"), .size = WorkFile::previewLimit + 1});
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("report_v2.zip"));
    preview.setSaveLocation(std::make_shared<FixedLocation>(path));
    NBTest::waitFor(preview.runDownload());
    EXPECT_EQ(preview.saved(), QStringLiteral("已下载到 report_v2.zip"));
    QFile landed(path);
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), "zipped");

    // A task output whose id cannot be a path segment reads as any unusable reply does.
    const WorkFile output{.source = WorkFile::Task{WorkItemRecord(NBTest::jsonObject(R"({"task_id": ".."})")), {}},
                          .path = QStringLiteral("r.md")};
    server.clearRequests();
    const auto shownOutput = shown(output);
    EXPECT_EQ(shownOutput->failure(), NBCore::APIError::invalidResponse().errorDescription());
    EXPECT_EQ(shownOutput->failure(), QStringLiteral("服务返回了无法识别的响应。"));
    EXPECT_FALSE(shownOutput->retryPreview());
    EXPECT_EQ(server.requestCount(), 0);
}

// The save panel's answers: a name typed into it is taken in the panel's folder, and a non-local
// address is no path.
TEST(PromptedSaveLocation, TheConfirmedPathReceivesTheFile)
{
    // Run alone, the test process has no application, and the queued answer would never come.
    NBTest::ensureCoreApplication();
    QTemporaryDir folder;
    const QUrl base = QUrl::fromLocalFile(folder.path());
    const QString inside = folder.filePath(QStringLiteral("改名.md"));
    struct Case {
        QUrl file;
        QUrl folder;
        QString path;
    };
    // In turn: a full file address, a bare name resolved against the panel's folder, an absolute
    // path without a scheme that needs no folder, a web address, and an empty answer. The last two
    // yield no path.
    const Case cases[] = {
        {QUrl::fromLocalFile(inside), base, inside},
        {QUrl(QStringLiteral("改名.md")), base, inside},
        {QUrl(inside), {}, inside},
        {QUrl(QStringLiteral("https://example.org/plan.md")), base, QString()},
        {QUrl(), base, QString()},
    };
    for (const Case& c : cases) {
        PromptedSaveLocation location;
        // Queued, so the answer comes from the event loop once `choose` is waiting, not from
        // inside the signal.
        QObject::connect(&location, &PromptedSaveLocation::asked, &location,
                         [&] { location.answer(c.file, c.folder); }, Qt::QueuedConnection);
        const std::optional<QString> chosen = NBTest::waitFor(location.choose(QStringLiteral("plan.md")));
        EXPECT_EQ(chosen.value_or(QString()), c.path) << c.file.toString().toStdString();
    }
    // The next panel opens where the last file went.
    EXPECT_EQ(PromptedSaveLocation().folder(), base);

    // An existing file is taken only once the user agreed to replace it.
    QFile existing(inside);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Both decisions go through the same steps: refusing ends like a cancel, agreeing yields the
    // path, and either way no question stays open.
    for (const bool confirmed : {false, true}) {
        PromptedSaveLocation location;
        QObject::connect(&location, &PromptedSaveLocation::asked, &location,
                         [&] { location.answer(QUrl::fromLocalFile(inside)); }, Qt::QueuedConnection);
        // The property names the file in question and is empty again afterwards, so the name is
        // checked to answer the question and not its end.
        QObject::connect(&location, &PromptedSaveLocation::replacingChanged, &location, [&] {
            if (location.replacing() == QStringLiteral("改名.md"))
                QMetaObject::invokeMethod(&location, [&] { location.replace(confirmed); }, Qt::QueuedConnection);
        });
        const std::optional<QString> chosen = NBTest::waitFor(location.choose(QStringLiteral("plan.md")));
        EXPECT_EQ(chosen.value_or(QString()), confirmed ? inside : QString());
        EXPECT_TRUE(location.replacing().isEmpty());
    }

    // A second question ends the first one still open as cancelled.
    PromptedSaveLocation twice;
    // The outer optional tells whether the first question has ended, the inner one whether it gave
    // a path. Cancelled therefore means set outside and empty inside.
    std::optional<std::optional<QString>> first;
    // No captures: the coroutine outlives this statement.
    const auto ask = [](PromptedSaveLocation& location, std::optional<std::optional<QString>>& answer) -> QCoro::Task<> {
        answer = co_await location.choose(QStringLiteral("a.md"));
    };
    // A QCoro task starts running at once and is not stopped when its handle is dropped, so the
    // first question is open after this line. Both references point to locals that live until the
    // test ends.
    ask(twice, first);
    // Connected only after the first question was asked, so the answer goes to the second one.
    QObject::connect(&twice, &PromptedSaveLocation::asked, &twice,
                     [&] { twice.answer(QUrl::fromLocalFile(folder.filePath(QStringLiteral("b.md")))); }, Qt::QueuedConnection);
    EXPECT_EQ(NBTest::waitFor(twice.choose(QStringLiteral("b.md"))).value_or(QString()), folder.filePath(QStringLiteral("b.md")));
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(first->has_value());
}

TEST_F(FilePreviewTest, AFileThatWasNotReadStreamsToDiskAndAFailureLeavesTheTargetAlone)
{
    // Lists the private folders that transfers use. Comparing before and after shows that each
    // download removes its own, whatever else was there at the start.
    const QDir previews(NBCore::FileDownload::previewDirectory());
    const auto folders = [&] { return previews.entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    const QStringList before = folders();
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("plan.md"));
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("older");
    existing.close();
    // An unreadable file gives an empty array, which fails the comparisons instead of passing
    // unnoticed.
    const auto readBack = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Too large to preview, so the download fetches it and replaces the old file only when whole.
    server.reply("GET", filePath, Reply::text(200, "whole file"));
    const auto preview = shown(personal(QStringLiteral("notes/plan.md"), WorkFile::previewLimit + 1));
    preview->setSaveLocation(std::make_shared<FixedLocation>(path));
    NBTest::waitFor(preview->runDownload());
    EXPECT_EQ(readBack(), "whole file");
    EXPECT_EQ(preview->saved(), QStringLiteral("已下载到 plan.md"));
    // The mode of any new file of the user's, not the private copy's owner-only one.
    QFile fresh(target.filePath(QStringLiteral("fresh")));
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    fresh.close();
    EXPECT_EQ(QFileInfo(path).permissions(), fresh.permissions());
    // Removed at once, since the last check expects plan.md to be the only file in the folder.
    fresh.remove();
    // The limit line stays: a download does not clear a failure of the preview itself.
    EXPECT_EQ(preview->failure(), FilePreview::limitText);
    EXPECT_EQ(folders(), before);

    // A failed transfer keeps the file that was there.
    server.reply("GET", filePath, Reply::text(404, "gone"));
    NBTest::waitFor(preview->runDownload());
    EXPECT_NE(preview->failure(), FilePreview::limitText);
    EXPECT_FALSE(preview->failure().isEmpty());
    // A download speaks of the transfer's own error, not of reading.
    EXPECT_NE(preview->failure(), QStringLiteral("文件已移除或当前版本不可用。"));
    // The 403 gets the same treatment as the 404: the line for a refused read must not appear for
    // a download.
    server.reply("GET", filePath, Reply::text(403, "no"));
    NBTest::waitFor(preview->runDownload());
    EXPECT_NE(preview->failure(), QStringLiteral("当前账号无权读取这个文件。"));
    EXPECT_FALSE(preview->failure().isEmpty());
    EXPECT_EQ(readBack(), "whole file");
    EXPECT_EQ(folders(), before);
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList{"plan.md"});
}

TEST_F(FilePreviewTest, ADownloadShowsTheShareReceived)
{
    // One MiB above the limit, so nothing is read for the preview. The recorded size equals the
    // body, which gives a share to compute.
    const qint64 size = WorkFile::previewLimit + (1 << 20);
    server.reply("GET", filePath, Reply::repeated(200, QByteArray(65536, 'x'), size));
    const auto preview = shown(personal(QStringLiteral("notes/plan.md"), size));
    QTemporaryDir target;
    preview->setSaveLocation(std::make_shared<FixedLocation>(target.filePath(QStringLiteral("plan.md"))));
    QStringList captions;
    QObject::connect(preview.get(), &FilePreview::changed, preview.get(), [&] {
        // `changed` can fire without a new caption, so repeats are skipped; the strictly rising
        // check below relies on that.
        if (preview->downloading() && (captions.isEmpty() || captions.last() != preview->loadingCaption()))
            captions.append(preview->loadingCaption());
    });
    NBTest::waitFor(preview->runDownload());
    // At least three captions prove that progress is reported in steps, not just at the start and
    // the end.
    ASSERT_GE(captions.size(), 3) << captions.join(u' ').toStdString();
    // Whole percents, rising, each as the line reads it.
    int last = -1;
    for (const QString& caption : captions) {
        ASSERT_TRUE(caption.startsWith(QStringLiteral("正在下载原文件… "))) << caption.toStdString();
        // The text before the number is nine characters long, counting the ellipsis and the space.
        // For a caption ending in "42%", `mid(9)` gives "42%" and `chopped(1)` gives "42".
        const int percent = caption.mid(9).chopped(1).toInt();
        EXPECT_GT(percent, last) << caption.toStdString();
        last = percent;
    }
    EXPECT_LE(last, 100);
    EXPECT_FALSE(preview->downloading());
    // Once the download is over, the caption falls back to the one for reading.
    EXPECT_EQ(preview->loadingCaption(), QStringLiteral("正在读取文件…"));
}

// Destinations are team ids, shown by the team's display name where the team has one.
TEST_F(FilePreviewTest, DestinationsFollowTheCookieTheCopyFolderAndTheAdministrator)
{
    struct Case {
        const char* what;
        bool cookie;
        int level;
        WorkFile file;
        QStringList destinations;
        QStringList titles;
    };
    const WorkFile attachment{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = QStringLiteral("聊天附件/a.txt")};
    // One team has a display name but lists no members; the other lists the user but has no
    // display name, so its id serves as the title.
    WorkspaceProbe::setTeams(*workspace, QList<NBCore::JSONObject>{
                                             NBTest::jsonObject(R"({"name": "beta", "teamName": "产品组"})"),
                                             NBTest::jsonObject(R"({"name": "copyTeam", "humanMembers": ["Alice"]})")});
    // Without the cookie even an administrator gets nothing. A member may send files of the chat
    // attachment folder to the team that lists her, but other files nowhere. An administrator is
    // offered both teams for an ordinary file.
    const Case cases[] = {
        {"no cookie", false, 1, attachment, {}, {}},
        {"copy folder", true, 2, attachment, {"copyTeam"}, {"copyTeam"}},
        {"administrator", true, 1, personal(QStringLiteral("a.txt")), {"beta", "copyTeam"}, {"产品组", "copyTeam"}},
        {"member", true, 2, personal(QStringLiteral("a.txt")), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signInAgain(c.cookie);
        WorkspaceProbe::setProfile(*workspace, std::optional(NBCore::Profile{QStringLiteral("Alice"), c.level, std::nullopt}));
        const FilePreview preview(workspace.get(), c.file);
        EXPECT_EQ(preview.destinations(), c.destinations);
        EXPECT_EQ(preview.destinationTitles(), c.titles);
    }
}

TEST_F(FilePreviewTest, ACopyShowsProgressAndItsNoticeAndARefusalItsLine)
{
    server.reply("GET", filePath, Reply::text(200, "bytes"));
    // Uploading to the original's own path is refused, so the save succeeds only if the copy goes
    // to a name of its own.
    server.reply("PUT", "/api/v1/humans/Alice/files/notes/plan.md", Reply::text(403, "no"));
    const auto preview = shown(personal(QStringLiteral("notes/plan.md")));
    // Taken before saving, because a successful save gives the preview a new id.
    const QString firstID = preview->copyID();
    // A copy is uploaded as its id, a hyphen and the original name. The route uses the
    // percent-encoded form, as the request path does.
    server.route("PUT", "/api/v1/humans/Alice/files/" + QUrl::toPercentEncoding(firstID + "-plan.md"),
                 [](const NBFixture::RecordedRequest& request) {
                     return Reply::json(200, R"({"path": "files/)" + request.path.split('/').last() + R"(", "size": 5})");
                 });
    bool sawSaving = false;
    // Saving is over when runSave returns, so the state in between can only be caught from the
    // signal.
    QObject::connect(preview.get(), &FilePreview::changed, [&] { sawSaving = sawSaving || preview->saving(); });
    NBTest::waitFor(preview->runSave());
    EXPECT_TRUE(sawSaving);
    EXPECT_FALSE(preview->saving());
    EXPECT_EQ(preview->failure(), QString());
    EXPECT_TRUE(preview->saved().startsWith(QStringLiteral("已保存至 个人文件 / "))) << preview->saved().toStdString();
    EXPECT_TRUE(preview->hasCopy());
    // With the old id, a second copy would be uploaded under the first one's name.
    EXPECT_NE(preview->copyID(), firstID);

    // A team that has left the destinations is refused before any upload.
    server.clearRequests();
    // "gone" is not among the destinations, so it is refused from what the workspace knows,
    // without a request.
    preview->setDestination(QStringLiteral("gone"));
    NBTest::waitFor(preview->runSave());
    EXPECT_EQ(preview->failure(), FilePreview::unwritableTeam);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FilePreviewTest, AnUploadRefusedWith403ShowsTheWriteLine)
{
    server.reply("GET", filePath, Reply::text(200, "bytes"));
    const auto preview = shown(personal(QStringLiteral("notes/plan.md")));
    // The target path contains the copy's id, which exists only once the preview does, so the
    // route is added after `shown`.
    server.route("PUT", "/api/v1/humans/Alice/files/" + QUrl::toPercentEncoding(preview->copyID() + "-plan.md"),
                 [](const NBFixture::RecordedRequest&) { return Reply::text(403, "no"); });
    NBTest::waitFor(preview->runSave());
    // The same status on reading gives a different line; the operation that failed decides the
    // text.
    EXPECT_EQ(preview->failure(), QStringLiteral("当前账号没有此目录的写入权限。"));
    EXPECT_FALSE(preview->saving());
    EXPECT_FALSE(preview->hasCopy());
    EXPECT_EQ(preview->saved(), QString());
}

TEST(MarkdownRows, HeadingsBulletsAndSpacers)
{
    using Row = MarkdownDocument::Row;
    struct Case {
        const char* text;
        QList<Row> rows;
    };
    const Row spacer{.text = QString(), .level = 0, .spacer = true};
    const auto line = [](const char* text, int level = 0) { return Row{.text = QString::fromUtf8(text), .level = level, .spacer = false}; };
    // A heading is one to six "#" at the start of the line followed by a space; a tab or a seventh
    // "#" leaves plain text. Just one space is consumed, so "##  a" keeps " a". Only one form
    // applies per line: "# - x" is a heading, not a bullet. Each empty line becomes a spacer,
    // including the one after a final line break, so "a\n" gives two rows.
    const Case cases[] = {
        {"#", {line("#")}},
        {"# ", {line("", 1)}},
        {"#\tx", {line("#\tx")}},
        {"###### six", {line("six", 6)}},
        {"####### seven", {line("####### seven")}},
        {"##  a", {line(" a", 2)}},
        {"# x #", {line("x #", 1)}},
        {" # x", {line(" # x")}},
        {"- item", {line("• item")}},
        {"-item", {line("-item")}},
        {" - item", {line(" - item")}},
        {"# - x", {line("- x", 1)}},
        {"a\n\nb", {line("a"), spacer, line("b")}},
        {"a\n", {line("a"), spacer}},
        {"", {spacer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MarkdownDocument::rowsOf(QString::fromUtf8(c.text)), c.rows);
    }
    // The size follows from the level alone, so empty texts will do: 20 at level 1, 16 at level 3,
    // 15 at level 6 and 14 for body text.
    EXPECT_EQ(line("", 1).pointSize(), 20);
    EXPECT_EQ(line("", 3).pointSize(), 16);
    EXPECT_EQ(line("", 6).pointSize(), 15);
    EXPECT_EQ(line("").pointSize(), 14);
}

TEST(MarkdownRows, InlineFormsAreWrittenAndRawHTMLStaysText)
{
    struct Case {
        const char* line;
        const char* contains;
        const char* lacks;
    };
    // Each line is checked both ways: the formatted form must be present and the marker gone. For
    // raw HTML the escaped form must be present and the real tag absent, so it is displayed as
    // text and not interpreted.
    const Case cases[] = {
        {"**粗体** 与 *强调*", "<b>粗体</b>", "**"},
        {"运行 `make all`", "<code>make all</code>", "`"},
        {"见 [文档](https://example.com/a?b=1)", "<a href=\"https://example.com/a?b=1\">文档</a>", "]("},
        {"# 标题 **重点**", "<b>重点</b>", "**"},
        {"<b>原样</b><script>x()</script>", "&lt;b&gt;原样&lt;/b&gt;&lt;script&gt;", "<script>"},
        {"<img src=\"http://a/x.png\">", "&lt;img", "<img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const MarkdownDocument document(QString::fromUtf8(c.line));
        // Each line has to give a single row, otherwise row 0 would not hold the whole result.
        ASSERT_EQ(document.count(), 1);
        const QString rich = document.data(document.index(0), MarkdownDocument::RichRole).toString();
        EXPECT_TRUE(rich.contains(QString::fromUtf8(c.contains))) << rich.toStdString();
        EXPECT_FALSE(rich.contains(QString::fromUtf8(c.lacks))) << rich.toStdString();
    }
}

// What a link in a previewed file would send to the system.
struct RecordingDesktop : DesktopServices {
    QList<QUrl> opened;
    bool openExternally(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    void copy(const QString&) override {}
};

TEST(DesktopCopies, ACopyIsReadableAsAFileOfTheUsersAndGoesAtTheNextStart)
{
    QTemporaryDir folder;
    QFile original(folder.filePath(QStringLiteral("路线图.pptx")));
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("slides");
    original.close();
    // The original is readable by its owner only, so the check for others below shows that the
    // copy does not inherit this mode.
    original.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString copy = DesktopCopies::keep(original.fileName());
    // The copy keeps its file name, and only its place under the shared folder differs.
    EXPECT_TRUE(copy.startsWith(DesktopCopies::folder() + u'/'));
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("路线图.pptx"));
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "slides");
    EXPECT_TRUE(kept.permissions() & QFileDevice::ReadOther);
    // Sweeping removes copies made earlier, including this one from the same run.
    DesktopCopies::sweep();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST_F(FilePreviewTest, LinksInAFileLeaveOnlyForTheWebAndMail)
{
    RecordingDesktop desktop;
    // The installed pointer refers to a local, so it is taken out again before the local goes out
    // of scope.
    DesktopServices::install(&desktop);
    FilePreview preview(workspace.get(), personal(QStringLiteral("notes/plan.md")));
    // The scheme alone does not decide: the last link is https but carries a user name and
    // password, and it is refused too.
    for (const char* link : {"https://example.com/a", "http://example.com/b", "mailto:a@example.com",
                             "file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "https://u:p@example.com/"})
        preview.openLink(QString::fromUtf8(link));
    DesktopServices::install(nullptr);
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a")), QUrl(QStringLiteral("http://example.com/b")),
                                            QUrl(QStringLiteral("mailto:a@example.com"))}));
}

TEST(PreviewTextChecks, TextsAndSVGReferences)
{
    // The limit itself is still accepted; one byte more is not.
    EXPECT_TRUE(PreviewText::decode(QByteArray(PreviewText::limit, 'a')));
    EXPECT_FALSE(PreviewText::decode(QByteArray(PreviewText::limit + 1, 'a')));
    // The explicit length keeps the zero byte and what follows it; without it the array would end
    // after "a".
    EXPECT_FALSE(PreviewText::decode(QByteArray("a\0b", 3)));
    // These two bytes are not valid UTF-8, so nothing is decoded rather than text with replacement
    // characters.
    EXPECT_FALSE(PreviewText::decode("\xff\xfe"));
    // A bare string is valid JSON and is shown without its quotes.
    EXPECT_EQ(PreviewText::formattedJSON(R"("just text")"), QStringLiteral("just text"));
    EXPECT_FALSE(PreviewText::formattedJSON("{nope"));
    struct Case {
        const char* svg;
        bool selfContained;
    };
    // References to a fragment of the same file or to a data address are allowed. A local path, a
    // file address, a CSS url, an @import and an external entity each disqualify the image, as
    // does markup that does not parse. The raw strings need their own delimiter because one of
    // them contains a closing parenthesis followed by a quote.
    const Case cases[] = {
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1"/></svg>)svg", true},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><use xlink:href="#a"/><image href="data:image/png;base64,AA"/></svg>)svg", true},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg"><image href="/etc/passwd"/></svg>)svg", false},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><image xlink:href="file:///x.png"/></svg>)svg", false},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg"><rect style="fill: url(http://x/y)"/></svg>)svg", false},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg"><style>@import "a.css";</style></svg>)svg", false},
        {R"svg(<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]><svg>&x;</svg>)svg", false},
        {"<svg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svg);
        EXPECT_EQ(PreviewText::selfContainedSVG(c.svg), c.selfContained);
    }
}

} // namespace

namespace {

TEST(ImageScale, FitNaturalSizeAndZeroSize)
{
    struct Case {
        double width, height, imageWidth, imageHeight;
        const char* percent;
        double sliderFrom;
    };
    // The height decides in the first case, with 700 of the 740 usable: 700 / 3000 is 0.233, shown
    // as 23%. A small image is not enlarged past 100%. At 700 / 30000 the fit is about 0.0233,
    // below the usual slider start of 0.1, so the slider starts at the fit itself. An image
    // without a size counts as 100%, which avoids dividing by zero.
    const Case cases[] = {
        {1000, 740, 4000, 3000, "23%", 0.1},
        {1000, 740, 200, 100, "100%", 0.1},
        {1000, 740, 40000, 30000, "2%", 0.023333333333333334},
        {1, 41, 0, 0, "100%", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageWidth);
        Nembra::ImageZoom zoom;
        zoom.setAvailableWidth(c.width);
        zoom.setAvailableHeight(c.height);
        zoom.setImageWidth(c.imageWidth);
        zoom.setImageHeight(c.imageHeight);
        EXPECT_EQ(zoom.percent(), QString::fromUtf8(c.percent));
        EXPECT_DOUBLE_EQ(zoom.sliderFrom(), c.sliderFrom);
        EXPECT_EQ(zoom.sliderTo(), 3);
        zoom.naturalSize();
        EXPECT_EQ(zoom.percent(), QStringLiteral("100%"));
        // A set scale no longer follows the space; fitting again does.
        zoom.setAvailableWidth(c.width / 2);
        EXPECT_EQ(zoom.percent(), QStringLiteral("100%"));
        zoom.fitToSpace();
        EXPECT_TRUE(zoom.fitted());
    }
}

TEST(ZoomSteps, StopOncePastTheirBounds)
{
    Nembra::ZoomLevel zoom(0.5, 4);
    // Each step divides by 1.25: 1, 0.8, 0.64, 0.512, 0.4096. At 0.512 the bound of 0.5 is not
    // reached yet, so one more step is allowed and ends below it.
    while (zoom.canZoomOut())
        zoom.zoomOut();
    EXPECT_DOUBLE_EQ(zoom.factor(), 0.4096);
    zoom.reset();
    // From 1 again, six steps give about 3.81, still under 4, and the seventh ends at 1.25 to the
    // power of 7, about 4.77.
    while (zoom.canZoomIn())
        zoom.zoomIn();
    EXPECT_DOUBLE_EQ(zoom.factor(), 4.76837158203125);
}

} // namespace
