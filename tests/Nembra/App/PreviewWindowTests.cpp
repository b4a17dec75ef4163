/*
 * Drives the preview sheet in a window as a user would, with clicks, keys and the wheel, against a
 * fixture server. A test serves a file or uses one of the demo deployment's, opens it through the
 * workspace, waits for its FilePreview to stop loading and then inspects items found by object
 * name. State that will change is polled with waitUntil; fixed pauses cover animations and checks
 * that nothing happens. Tests that install their own desktop services or move the configuration
 * directory undo that through scope guards, since both are shared by the whole process.
 */
#include "tests/Nembra/App/AppTestSupport.h"
#include "tests/Nembra/Slides/Packages.h"

#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/DemoSeed.h"
#include "tests/Support/ItemTree.h"
#include "tests/Support/TestSupport.h"
#include "Nembra/Library/FilePreview.h"
#include "Nembra/Library/StartFolders.h"
#include "Nembra/Links/DesktopServices.h"
#include "Nembra/Library/Views/PreviewContent.h"
#include "Nembra/Workspace/Workspace.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QDateTime>
#include <QPainter>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QPdfWriter>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <iostream>

using namespace NBAppTest;
using Nembra::FilePreview;
using Nembra::WorkFile;
using NBFixture::Reply;

namespace {

// Stands both in the served paths and in the source of each personal file; the two must agree or
// the request finds no reply.
const QString owner = QStringLiteral("林晓");

// The size is what the file claims to have, not the length served. Tests pass previewLimit + 1
// with a reply of ten bytes to reach the path for files too large to preview.
WorkFile personal(const QString& path, qint64 size = 100)
{
    return WorkFile{.source = WorkFile::Personal{owner}, .path = path, .size = size};
}

// Each test gets a fresh server, deployment and signed-in window. The helpers fall into two
// groups: item() and open() wait for what they return, while text() reads the present state and is
// meant to be polled.
class PreviewWindow : public ::testing::Test {
protected:
    PreviewWindow()
    {
        w.signIn(server);
    }

    // The path goes into the route as plain UTF-8, without percent encoding, and has to match the
    // path given to personal().
    void serve(const QString& path, QByteArray bytes)
    {
        server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/" + path.toUtf8(), Reply::text(200, std::move(bytes)));
    }

    // Opens the file in the sheet and waits until its read has ended.
    FilePreview* open(const WorkFile& file)
    {
        // Setting the workspace's preview is what opens the sheet; the FilePreview is then read
        // from the sheet's host item. A host without a preview counts as not ready yet. A timeout
        // records a failure but does not stop the test, so the result can be null.
        w.workspace().setPreview(file);
        FilePreview* preview = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* host = w.find(QStringLiteral("previewHost"));
            preview = host ? host->property("preview").value<FilePreview*>() : nullptr;
            return preview && !preview->loading();
        }));
        settle();
        return preview;
    }

    // Being found is not enough, the item must also be shown. Some tests call this for the wait
    // alone and drop the result. After a timeout the failure is recorded and the last lookup is
    // returned, which may be null or a hidden item.
    QQuickItem* item(const QString& name)
    {
        QQuickItem* found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = w.find(name)) && Window::shown(found); })) << name.toStdString();
        return found;
    }

    // The product group's composer, clicked into as a user starts typing.
    QQuickItem* focusComposer()
    {
        w.openRoom(NBFixture::DemoSeed::productGroup);
        QQuickItem* editor = item(QStringLiteral("composerEditor"));
        w.click(editor);
        // Null tells the caller that the focus never arrived, since a paste or key sent after that
        // would go elsewhere.
        return waitUntil([&] { return editor->hasActiveFocus(); }) ? editor : nullptr;
    }

    // Runs the event loop for a fixed time. It serves where no state marks the end: an animation
    // before a screenshot, or a check that something did not happen.
    static void settle(int milliseconds = 150)
    {
        QTest::qWait(milliseconds);
        QCoreApplication::processEvents();
    }

    // A missing item reads as an empty string, so this can be polled before the item exists.
    QString text(const QString& name)
    {
        const QQuickItem* found = w.find(name);
        return found ? found->property("text").toString() : QString();
    }

    // The order of these three members matters. The deployment is built on the server, and the
    // window, declared last, is destroyed first, while the server it signed in to still exists.
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    Window w;
};

TEST_F(PreviewWindow, APdfPagesAndItsFolderGoesWithTheSheet)
{
    // This file comes from the demo deployment and has 50 pages, enough to page without meeting
    // the end.
    FilePreview* preview = open(personal(QStringLiteral("报告/2024/年度总结.pdf")));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 1 / 50 页"); }))
        << text(QStringLiteral("pdfPageLabel")).toStdString();
    QQuickItem* previous = item(QStringLiteral("pdfPrevious"));
    QQuickItem* next = item(QStringLiteral("pdfNext"));
    // On page 1 there is nothing before, so only the forward button may be live. After two clicks,
    // on page 3, both must be.
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    w.click(next);
    w.click(next);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 3 / 50 页"); }))
        << text(QStringLiteral("pdfPageLabel")).toStdString();
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    settle(400);
    w.screenshot(QStringLiteral("preview-pdf-page-3"));
    // Zooming keeps the page being read, and its label.
    QQuickItem* zoomIn = item(QStringLiteral("pdfZoomIn"));
    EXPECT_EQ(zoomIn->property("text").toString(), QStringLiteral("放大"));
    EXPECT_EQ(item(QStringLiteral("pdfZoomOut"))->property("text").toString(), QStringLiteral("缩小"));
    w.click(zoomIn);
    w.click(zoomIn);
    settle(400);
    // The label is compared after a pause rather than polled: it read page 3 before the zoom as
    // well, so a poll would pass at once without seeing a later jump.
    EXPECT_EQ(text(QStringLiteral("pdfPageLabel")), QStringLiteral("第 3 / 50 页"));
    w.click(item(QStringLiteral("pdfZoomOut")));
    settle(400);
    EXPECT_EQ(text(QStringLiteral("pdfPageLabel")), QStringLiteral("第 3 / 50 页"));
    w.screenshot(QStringLiteral("preview-pdf-zoomed"));

    // The PDF view reads a private copy, which goes when the sheet closes.
    const QDir previews(NBCore::FileDownload::previewDirectory());
    QStringList folders = previews.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The name of the copy's folder is not known here, so every folder under the preview directory
    // is searched for the file.
    bool holdsPdf = false;
    for (const QString& folder : folders)
        holdsPdf = holdsPdf || QFileInfo::exists(previews.filePath(folder + QStringLiteral("/年度总结.pdf")));
    EXPECT_TRUE(holdsPdf);
    w.click(item(QStringLiteral("previewClose")));
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));
    // The directory is listed again on each poll, because the earlier list was taken while the
    // copy still existed. Either the file or its whole folder may be gone.
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& folder : previews.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(previews.filePath(folder + QStringLiteral("/年度总结.pdf"))))
                return false;
        return true;
    }));
}

TEST_F(PreviewWindow, AOnePagePdfCannotPage)
{
    // With one page, the first is also the last, so both buttons must be disabled at the same
    // time.
    serve(QStringLiteral("一页.pdf"), NBFixture::samplePDF(1));
    open(personal(QStringLiteral("一页.pdf")));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 1 / 1 页"); }));
    EXPECT_FALSE(item(QStringLiteral("pdfPrevious"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("pdfNext"))->isEnabled());
}

TEST_F(PreviewWindow, AnImageFitsTheSheet)
{
    open(personal(QStringLiteral("设计/首页.png")));
    QQuickItem* percent = item(QStringLiteral("imagePercent"));
    const QString fitted = percent->property("text").toString();
    // The fitted size must differ from 100%, or the click on the natural size below would prove
    // nothing.
    EXPECT_NE(fitted, QStringLiteral("100%"));
    w.screenshot(QStringLiteral("preview-image-fit"));
    w.click(item(QStringLiteral("imageNatural")));
    EXPECT_EQ(percent->property("text").toString(), QStringLiteral("100%"));
    w.click(item(QStringLiteral("imageFit")));
    // Fitting again has to give the very percentage the sheet opened with.
    EXPECT_EQ(percent->property("text").toString(), fitted);
}

// The process's resident set in bytes.
qint64 residentBytes()
{
    // Linux reports the figure in a line such as "VmRSS:  123456 kB". Cutting the six characters
    // of the label and trimming leaves "123456 kB", whose first field times 1024 gives bytes.
    // Where the file or the line is missing the result is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

TEST_F(PreviewWindow, ALargeImageAtThreeTimesItsSizeDrawsOnlyTheViewport)
{
    // 8000 × 6000: red on the left half, blue on the right.
    QImage large(8000, 6000, QImage::Format_RGB32);
    large.fill(Qt::red);
    QPainter(&large).fillRect(4000, 0, 4000, 6000, Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&buffer, "PNG"));
    // Drops the test's own pixels, 8000 × 6000 × 4 = 192000000 bytes, before the baseline is read.
    // Freed later, they would hide as much growth in the preview.
    large = QImage();
    serve(QStringLiteral("大图.png"), png);
    const qint64 before = residentBytes();
    open(personal(QStringLiteral("大图.png"), png.size()));
    QQuickItem* area = item(QStringLiteral("imageArea"));
    // The zoom is a plain object and not an item, so it is looked up among the window's children.
    QObject* zoom = w.window()->findChild<QObject*>(QStringLiteral("imageZoom"));
    ASSERT_TRUE(zoom);
    // Set directly instead of through the zoom buttons, to reach exactly 300 %. The image is then
    // 24000 × 18000 units large.
    zoom->setProperty("scale", 3.0);
    EXPECT_EQ(text(QStringLiteral("imagePercent")), QStringLiteral("300%"));
    // Scrolled to just left of the middle: the viewport's right edge shows blue, its left edge red.
    const double width = area->property("width").toDouble();
    // The colours meet at 4000 × 3 = 12000. With a viewport 800 wide the content starts at 11600,
    // so the sample at 20 falls on 11620, which is red, and the one at 780 on 12380, which is
    // blue.
    area->setProperty("contentX", 12000 - width * 0.5);
    area->setProperty("contentY", 9000.0);
    w.nextFrame();
    const QImage shown = w.window()->grabWindow();
    const QRectF bounds = w.bounds(area);
    const double ratio = w.window()->devicePixelRatio();
    // The grabbed image is in device pixels while item bounds are in logical units, hence the
    // factor of the pixel ratio.
    const auto at = [&](double x) {
        return shown.pixelColor(QPointF(bounds.left() + x, bounds.center().y()).toPoint() * ratio);
    };
    EXPECT_EQ(at(20), QColor(Qt::red));
    EXPECT_EQ(at(width - 20), QColor(Qt::blue));
    w.screenshot(QStringLiteral("preview-image-300"));
    const qint64 grown = residentBytes() - before;
    std::cout << "resident set grew by " << grown / (1024 * 1024) << " MiB at 300 %" << std::endl;
    // One decoded copy of the image takes about 183 MiB and fits under the limit. The whole image
    // scaled to 24000 × 18000 would take about 1650 MiB, so drawing more than the viewport at full
    // scale shows up here.
    EXPECT_LT(grown, qint64(300) * 1024 * 1024);

    // Fitting again leaves no scroll behind.
    w.click(item(QStringLiteral("imageFit")));
    w.nextFrame();
    // The scroll set above lay far outside the fitted image. Left in place it would show an empty
    // area.
    EXPECT_EQ(area->property("contentX").toDouble(), 0);
    EXPECT_EQ(area->property("contentY").toDouble(), 0);
}

TEST_F(PreviewWindow, TheSavePanelOpensInTheDownloadsFolderAndTheFileLandsAfterTheSheetCloses)
{
    // A configuration directory of the test's own lets it choose the downloads folder, independent
    // of the account the tests run under.
    QTemporaryDir config;
    const QString downloads = config.filePath(QStringLiteral("下载"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    // Closing writes the buffered line to disk; the save panel could otherwise find an empty file.
    dirs.close();
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The guard also runs when an ASSERT leaves the test early, so later tests in the process do
    // not inherit the temporary directory.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
    // No folder an earlier run saved into.
    QSettings().remove(Nembra::StartFolders::key(QLatin1String(Nembra::StartFolders::download)));

    // Too large to preview: the download fetches it, and its reply waits until the sheet has gone.
    Reply held = Reply::text(200, "whole file");
    // A held reply lets the request arrive but stay unanswered until releaseHeld, which fixes the
    // order: request, closed sheet, answer.
    held.held = true;
    const QByteArray path = "/api/v1/humans/" + owner.toUtf8() + "/files/大文件.bin";
    server.reply("GET", path, held);
    open(personal(QStringLiteral("大文件.bin"), WorkFile::previewLimit + 1));
    w.click(item(QStringLiteral("previewDownload")));
    QQuickItem* name = item(QStringLiteral("filePanelName"));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("大文件.bin"));
    // The panel must start in the folder named by user-dirs.dirs, written the way the platform
    // writes paths.
    EXPECT_EQ(text(QStringLiteral("filePanelFolder")), QDir::toNativeSeparators(downloads));
    w.screenshot(QStringLiteral("preview-save-panel"));
    // The user types another name and saves.
    w.key(Qt::Key_A, Qt::ControlModifier);
    // Select all and Backspace remove the suggested name, so the typed one replaces it instead of
    // being added to it.
    w.key(Qt::Key_Backspace);
    // Chinese characters have no key of their own. Each is sent as a key event with an unknown key
    // that carries the character as its text.
    for (const QChar letter : QStringLiteral("改名.bin"))
        QTest::sendKeyEvent(QTest::KeyAction::Click, w.window(), Qt::Key_unknown, QString(letter), Qt::NoModifier);
    QQuickItem* save = w.findShownNamed(QStringLiteral("filePanelAccept"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->property("text").toString(), QStringLiteral("保存"));
    w.click(save);
    // The download has to be under way before the sheet is closed, or the test would not cover a
    // download that outlives its sheet.
    ASSERT_TRUE(waitUntil([&] { return server.waiting(path) == 1; }));
    w.click(item(QStringLiteral("previewClose")));
    ASSERT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));
    server.releaseHeld();
    // The notice gives the name the user typed, not the name of the file on the server.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("downloadNoticeText")) == QStringLiteral("已下载到 改名.bin"); }))
        << text(QStringLiteral("downloadNoticeText")).toStdString();
    w.screenshot(QStringLiteral("preview-download-notice"));
    // The bytes are read back from the downloads folder, so the notice alone does not count as
    // success.
    QFile landed(QDir(downloads).filePath(QStringLiteral("改名.bin")));
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), "whole file");
}

// Answers the open save panel with a full path typed into its name field, as a user can.
void answerPanel(Window& w, const QString& path)
{
    // A failed ASSERT in here leaves this helper only; the calling test goes on and fails at its
    // own next check.
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (name = w.findShownNamed(QStringLiteral("filePanelName"))) != nullptr; }));
    // The click is needed only when the panel has not put the focus in the name field by itself.
    if (!name->hasActiveFocus())
        w.click(name);
    // The whole suggested name is selected and deleted first. The path typed in its place is
    // absolute, so the folder the panel shows does not matter.
    w.key(Qt::Key_A, Qt::ControlModifier);
    w.key(Qt::Key_Backspace);
    for (const QChar letter : path)
        QTest::sendKeyEvent(QTest::KeyAction::Click, w.window(), Qt::Key_unknown, QString(letter), Qt::NoModifier);
    // Return accepts the panel, or raises the question about replacing when the file exists.
    w.key(Qt::Key_Return);
}

TEST_F(PreviewWindow, TheSavePanelStillAnswersItsDownloadWhenTheSheetHasGone)
{
    server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/大文件.bin", Reply::text(200, "whole file"));
    open(personal(QStringLiteral("大文件.bin"), WorkFile::previewLimit + 1));
    w.click(item(QStringLiteral("previewDownload")));
    // Called for its wait: the panel must be open before the sheet goes, or there would be nothing
    // left to answer.
    item(QStringLiteral("filePanelName"));
    // A refresh that drops the file closes its sheet while the panel is open.
    w.workspace().setPreview(std::nullopt);
    // Waits on the host's preview and not on the workspace, so the sheet itself has let go of the
    // file before the panel is answered.
    ASSERT_TRUE(waitUntil([&] { return !w.find(QStringLiteral("previewHost"))->property("preview").value<QObject*>(); }));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("大文件.bin"));
    answerPanel(w, path);
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("downloadNoticeText")) == QStringLiteral("已下载到 大文件.bin"); }))
        << text(QStringLiteral("downloadNoticeText")).toStdString();
    QFile landed(path);
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    // The request is answered only through the panel, so the content shows that the panel kept
    // what it needs to download after losing its sheet.
    EXPECT_EQ(landed.readAll(), "whole file");
}

// The controls a user clicks or types into at or below `root`, as shown.
QList<QQuickItem*> shownControls(QQuickItem* root)
{
    // Qt's private classes are matched by name, which also takes in types derived from them.
    // Hidden items and items without an area are left out: a notice cannot cover them.
    QList<QQuickItem*> controls;
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(root))
        if ((item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
            && Window::shown(item) && item->width() > 0 && item->height() > 0)
            controls.append(item);
    return controls;
}

TEST_F(PreviewWindow, TheDownloadNoticeCoversNoControlOfTheComposer)
{
    // The paste below goes to whatever has the focus, so the composer must have it first.
    ASSERT_TRUE(focusComposer());
    // An image pasted into the composer waits as its chip.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
    w.key(Qt::Key_V, Qt::ControlModifier);
    // The chip follows from the room's draft. Waiting for the draft's file first tells a paste
    // that failed from a chip that did not appear.
    ASSERT_TRUE(waitUntil([&] { return w.workspace().drafts().value(NBFixture::DemoSeed::productGroup).file.has_value(); }));
    QQuickItem* remove = item(QStringLiteral("chipRemove"));
    EXPECT_EQ(remove->property("text").toString(), QStringLiteral("移除"));

    // A download that ends after its sheet has closed tells where the file landed.
    server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/大文件.bin", Reply::text(200, "whole file"));
    open(personal(QStringLiteral("大文件.bin"), WorkFile::previewLimit + 1));
    w.click(item(QStringLiteral("previewDownload")));
    item(QStringLiteral("filePanelName"));
    w.workspace().setPreview(std::nullopt);
    QTemporaryDir folder;
    answerPanel(w, folder.filePath(QStringLiteral("大文件.bin")));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("downloadNoticeText")) == QStringLiteral("已下载到 大文件.bin"); }))
        << text(QStringLiteral("downloadNoticeText")).toStdString();
    QQuickItem* notice = item(QStringLiteral("downloadNotice"));
    // The bounds are read after a frame, when the newly shown notice has been laid out.
    w.nextFrame();
    const QRectF noticeBounds = w.bounds(notice);
    EXPECT_TRUE(QRectF(QPointF(), w.window()->size()).contains(noticeBounds)) << "the notice lies inside the window";
    const QList<QQuickItem*> controls = shownControls(item(QStringLiteral("composer")));
    // Makes sure the list really holds the chip's button. An empty list would let the loop below
    // pass without checking a single control.
    ASSERT_TRUE(controls.contains(remove));
    for (QQuickItem* control : controls)
        EXPECT_FALSE(w.bounds(control).intersects(noticeBounds))
            << control->objectName().toStdString() << " " << control->property("text").toString().toStdString();
    w.screenshot(QStringLiteral("preview-download-notice-beside-chip"));

    // The chip's button takes the click while the notice shows.
    w.click(remove);
    // Both the draft and the chip have to react. The notice must still be shown afterwards, or the
    // click would not have been made in its presence.
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().drafts().value(NBFixture::DemoSeed::productGroup).file.has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return !Window::shown(w.find(QStringLiteral("attachmentChip"))); }));
    EXPECT_TRUE(Window::shown(notice));
}

TEST_F(PreviewWindow, ADownloadOntoAnExistingFileReplacesItOnlyWhenTheUserSaysSo)
{
    const QByteArray route = "/api/v1/humans/" + owner.toUtf8() + "/files/报告.zip";
    server.reply("GET", route, Reply::text(200, "new"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("报告.zip"));
    // Opens the file anew on each call, so it sees what is on disk at that moment. A file that
    // cannot be opened reads as empty.
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("edited by the user");
    existing.close();
    // Above the limit the sheet shows the file without its content; the downloads below are what
    // fetches it.
    FilePreview* preview = open(personal(QStringLiteral("报告.zip"), WorkFile::previewLimit + 1));
    ASSERT_TRUE(preview);
    // Forgets the requests made so far, so that the count below covers the downloads alone.
    server.clearRequests();
    // Cancelling comes first on purpose. The second round starts by finding the old content and no
    // request, which also proves that the cancelled round fetched and wrote nothing.
    for (const QString& answer : {QStringLiteral("replaceCancel"), QStringLiteral("replaceConfirm")}) {
        SCOPED_TRACE(answer.toStdString());
        w.click(item(QStringLiteral("previewDownload")));
        item(QStringLiteral("filePanelName"));
        answerPanel(w, path);
        QObject* question = w.window()->findChild<QObject*>(QStringLiteral("replaceQuestion"));
        ASSERT_TRUE(question);
        // The question is a popup that exists before it opens, so finding it is not enough.
        ASSERT_TRUE(waitUntil([&] { return question->property("opened").toBool(); }));
        EXPECT_EQ(question->property("title").toString(), QStringLiteral("“报告.zip”已存在，要替换它吗？"));
        if (answer == QStringLiteral("replaceCancel"))
            w.screenshot(QStringLiteral("preview-replace-question"));
        // Nothing is fetched or written while the question is open.
        settle();
        EXPECT_EQ(contents(), "edited by the user");
        EXPECT_EQ(server.requestCount(route), 0);
        QQuickItem* button = item(answer);
        EXPECT_EQ(button->property("text").toString(), answer == QStringLiteral("replaceCancel") ? QStringLiteral("取消") : QStringLiteral("替换"));
        w.click(button);
        ASSERT_TRUE(waitUntil([&] { return !preview->loading(); }));
    }
    EXPECT_EQ(contents(), "new");
    EXPECT_EQ(preview->saved(), QStringLiteral("已下载到 报告.zip"));
    // Exactly one file may be left in the folder: no partial download and no second copy under
    // another name.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("报告.zip")});
}

// The page under the top of the PDF view, from the view's own table.
int pageAtTop(Window& w)
{
    // The label can name a page that is not in view, so this asks the table itself. It probes the
    // middle of the view, 30 units below its top edge. The row is the page counted from 0; -1
    // means no table was found or no page lies at that point.
    QQuickItem* pages = w.find(QStringLiteral("pdfPages"));
    for (QQuickItem* child : pages ? pages->childItems() : QList<QQuickItem*>())
        if (child->inherits("QQuickTableView")) {
            // The table's type is not public, so it is called by method name. The argument types
            // must then match the method's exactly, which is why 30 is turned into a qreal.
            QPoint cell(-1, -1);
            QMetaObject::invokeMethod(child, "cellAtPos", Q_RETURN_ARG(QPoint, cell), Q_ARG(qreal, child->width() / 2),
                                      Q_ARG(qreal, qreal(30)), Q_ARG(bool, false));
            return cell.y();
        }
    return -1;
}

TEST_F(PreviewWindow, ZoomAndFitKeepThePageBeingRead)
{
    open(personal(QStringLiteral("报告/2024/年度总结.pdf")));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 1 / 50 页"); }));
    QQuickItem* next = item(QStringLiteral("pdfNext"));
    // Twelve clicks lead from page 1 to page 13. Each waits for its label, so no click depends on
    // the one before still being handled.
    for (int page = 2; page <= 13; ++page) {
        w.click(next);
        ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 %1 / 50 页").arg(page); }));
    }
    // Row 12 is page 13, as rows count from 0.
    ASSERT_TRUE(waitUntil([&] { return pageAtTop(w) == 12; })) << pageAtTop(w);
    // Zooming in, zooming out and fitting follow one another in a mixed order, so each starts from
    // a different scale. The label and the page really in view are both checked after every step,
    // since one could stay right while the other drifts.
    for (const char* button : {"pdfZoomIn", "pdfZoomIn", "pdfZoomOut", "pdfFit", "pdfZoomOut", "pdfFit"}) {
        SCOPED_TRACE(button);
        w.click(item(QString::fromLatin1(button)));
        settle(400);
        EXPECT_EQ(text(QStringLiteral("pdfPageLabel")), QStringLiteral("第 13 / 50 页"));
        EXPECT_TRUE(waitUntil([&] { return pageAtTop(w) == 12; }, std::chrono::seconds(2))) << pageAtTop(w);
    }
    w.screenshot(QStringLiteral("preview-pdf-page-13-after-zoom"));
}

TEST_F(PreviewWindow, TheSheetsKeysMoveThePdfAndNotTheChatBehindIt)
{
    w.openRoom(NBFixture::DemoSeed::productGroup);
    // The chat lies behind the sheet and has a scroll position of its own, which shows whether a
    // key got through to it.
    QQuickItem* chat = item(QStringLiteral("timelineList"));
    open(personal(QStringLiteral("报告/2024/年度总结.pdf")));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 1 / 50 页"); }));
    const double chatAt = chat->property("contentY").toDouble();
    // Each page is the one expected after that key, counted on from the step before: 1, 2, 3, back
    // to 2, then the last and the first of 50.
    const struct {
        int key;
        int page;
    } steps[] = {{Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 3}, {Qt::Key_PageUp, 2}, {Qt::Key_End, 50}, {Qt::Key_Home, 1}};
    for (const auto& step : steps) {
        w.key(step.key);
        EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 %1 / 50 页").arg(step.page); }))
            << step.key << " " << text(QStringLiteral("pdfPageLabel")).toStdString();
    }
    // After a click on a toolbar button too.
    w.click(item(QStringLiteral("pdfZoomIn")));
    // The click may have moved the focus to the button. Paging must still work, and goes from page
    // 1 to page 2.
    w.key(Qt::Key_PageDown);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 2 / 50 页"); }));
    // Down need not turn a page, so only the chat is checked, after a pause in which it would have
    // moved.
    w.key(Qt::Key_Down);
    settle();
    EXPECT_EQ(chat->property("contentY").toDouble(), chatAt);
    // Escape must also reach the sheet after that click on the toolbar.
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));
}

TEST_F(PreviewWindow, MarkdownShowsLineByLineAndItsSource)
{
    FilePreview* preview = open(personal(QStringLiteral("笔记.md")));
    QQuickItem* rows = item(QStringLiteral("markdownRows"));
    // Every line of the demo note is a row of its own, ten in all.
    EXPECT_EQ(rows->property("count").toInt(), 10);
    w.screenshot(QStringLiteral("preview-markdown"));
    w.click(item(QStringLiteral("previewSourceToggle")));
    // The button changes the preview's own state. The plain text then takes the place of the rows,
    // so both sides of the change are checked.
    EXPECT_TRUE(preview->source());
    EXPECT_TRUE(waitUntil([&] { return Window::shown(w.find(QStringLiteral("previewText"))); }));
    EXPECT_FALSE(Window::shown(rows));
}

// What a link in a previewed file would send to the system.
struct RecordingDesktop : Nembra::DesktopServices {
    // A url is recorded before the answer is given, so one that the system refuses is in the list
    // as well.
    QList<QUrl> opened;
    bool openExternally(const QUrl& url) override
    {
        opened.append(url);
        return handled;
    }
    // Whether the system has an application for what is opened.
    bool handled = true;
    void copy(const QString&) override {}
};

TEST_F(PreviewWindow, MarkdownDrawsItsInlineFormsAndItsLinksGoThroughTheLinkRule)
{
    RecordingDesktop desktop;
    Nembra::DesktopServices::install(&desktop);
    // Declared after the recorder, so it runs first on leaving and the services never point at a
    // destroyed object, even when an ASSERT ends the test early.
    const auto uninstall = qScopeGuard([] { Nembra::DesktopServices::install(nullptr); });
    // Three lines give three rows: inline forms with raw HTML, a web link, and a link to a local
    // file.
    serve(QStringLiteral("内联.md"), "**粗体**与`代码`和<b>原样</b>\n[文档](https://example.com/doc)\n[本机](file:///etc/passwd)");
    open(personal(QStringLiteral("内联.md")));
    QQuickItem* first = item(QStringLiteral("markdownLine0"));
    // Reads the text as it is drawn, without marks or tags. The item's text property could hold
    // markup instead.
    const auto shownText = [](QQuickItem* line) {
        QString text;
        QMetaObject::invokeMethod(line, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                  Q_ARG(int, line->property("length").toInt()));
        return text;
    };
    // The marks are gone, the raw HTML stays as written.
    EXPECT_EQ(shownText(first), QStringLiteral("粗体与代码和<b>原样</b>"));
    w.screenshot(QStringLiteral("preview-markdown-inline"));
    // A click on each link: the web one leaves, the local one does not.
    for (const QString& name : {QStringLiteral("markdownLine1"), QStringLiteral("markdownLine2")}) {
        QQuickItem* line = item(name);
        QRectF at;
        // The whole line is one link, so position 1, just after its first character, lies inside
        // it. Asking the line for the rectangle keeps the click independent of the font.
        QMetaObject::invokeMethod(line, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, 1));
        const QPoint point = line->mapToScene(at.center()).toPoint();
        QTest::mouseClick(w.window(), Qt::LeftButton, Qt::NoModifier, point);
    }
    EXPECT_TRUE(waitUntil([&] { return !desktop.opened.isEmpty(); }));
    // Both links were clicked before the wait, and the wait ends with the first url. Handling the
    // remaining events gives the local one a chance to appear, and comparing the whole list would
    // then show it.
    QCoreApplication::processEvents();
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/doc"))});
}

TEST_F(PreviewWindow, HtmlShowsWithoutScriptsOrLoads)
{
    // Every outside reference points at a listener that must hear nothing.
    QTcpServer listener;
    // No port is given, so the system picks a free one and parallel runs do not collide.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Counts bare connections, so an attempt is noticed even if no request is ever sent over it.
    QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++connections; });
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(listener.serverPort());
    // Each way out has its own reference: base address, stylesheet, font, script, image, form and
    // link. The inline script would change the title, which tells a script that ran from one that
    // was merely loaded.
    const QByteArray page = "<html><head><title>原样</title><base href=\"" + origin + "/base/\">"
                            "<link rel=\"stylesheet\" href=\"" + origin + "/style.css\">"
                            "<style>@font-face{font-family:x;src:url(" + origin + "/font.woff)} h1{color:#2563eb}</style>"
                            "<script>document.title='脚本运行了';</script>"
                            "<script src=\"" + origin + "/script.js\"></script></head><body>"
                            "<h1>锁定的网页</h1><p style=\"font-family:x\">正文内容</p><img src=\"" + origin + "/image.png\">"
                            "<form action=\"" + origin + "/submit\"><button id=\"send\">提交</button></form>"
                            "<a id=\"link\" href=\"" + origin + "/link\">链接</a></body></html>";
    serve(QStringLiteral("页面.html"), page);
    open(personal(QStringLiteral("页面.html")));
    QQuickItem* view = item(QStringLiteral("htmlView"));
    EXPECT_TRUE(waitUntil([&] { return view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool(); }));
    // Leaves time for late loads after the page reports that it is done, and runs the event loop
    // in which the listener would count them.
    settle(600);
    // The title is the one written in the page, so the inline script did not run.
    EXPECT_EQ(view->property("title").toString(), QStringLiteral("原样"));
    const QUrl shown = view->property("url").toUrl();
    EXPECT_EQ(shown.scheme(), QStringLiteral("nembra-preview"));
    w.screenshot(QStringLiteral("preview-html"));
    // Clicking into the page (the link and the button sit near its top) goes nowhere.
    const QRectF bounds = w.bounds(view);
    for (const QPointF& point : {QPointF(40, 120), QPointF(60, 150), QPointF(120, 180)})
        QTest::mouseClick(w.window(), Qt::LeftButton, Qt::NoModifier, (bounds.topLeft() + point).toPoint());
    settle(500);
    // The address must be the one shown before the clicks; following the link or sending the form
    // would have changed it.
    EXPECT_EQ(view->property("url").toUrl(), shown);
    EXPECT_EQ(connections, 0);
}

// Whether the window's focus is at or below `item`. The focus may be in a web page, whose items come from
// Qt WebEngine's library, built without run-time type information: the sanitiser's check of member calls
// cannot tell them from broken objects.
__attribute__((no_sanitize("vptr"))) bool focusWithin(QQuickWindow* window, const QQuickItem* item)
{
    // Climbs from the focused item through its parents. Without any focus the loop does not run
    // and the answer is false.
    for (const QQuickItem* focused = window->activeFocusItem(); focused; focused = focused->parentItem())
        if (focused == item)
            return true;
    return false;
}

TEST_F(PreviewWindow, EscapeClosesAnHtmlPreviewAfterAClickInsideThePage)
{
    // The composer has the focus before the sheet opens, so that the end of the test can check
    // that it gets it back.
    QQuickItem* editor = focusComposer();
    ASSERT_TRUE(editor);
    // A page that would keep every key to itself if it could run.
    serve(QStringLiteral("按键.html"), "<html><body><script>addEventListener('keydown', e => { e.preventDefault();"
                                       " e.stopPropagation(); }, true);</script><h1>按键</h1><p>正文</p></body></html>");
    open(personal(QStringLiteral("按键.html")));
    QQuickItem* view = item(QStringLiteral("htmlView"));
    // The click must land on a loaded page; before that the view may not take the focus.
    ASSERT_TRUE(waitUntil([&] { return view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool(); }));
    settle(300);
    w.click(view);
    // This is the condition under test: Escape has to close the sheet although the focus is inside
    // the web page.
    ASSERT_TRUE(waitUntil([&] { return focusWithin(w.window(), view); })) << "the page takes the keyboard";
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));
    QObject* sheet = w.window()->findChild<QObject*>(QStringLiteral("previewSheet"));
    ASSERT_TRUE(sheet);
    // The workspace drops the preview before the sheet has finished closing, so the sheet's
    // visibility is awaited as well, and then the return of the focus.
    EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_TRUE(waitUntil([&] { return editor->hasActiveFocus(); }));
    w.screenshot(QStringLiteral("preview-html-escaped"));
}

TEST_F(PreviewWindow, ALargeChineseHtmlDocumentLoads)
{
    QByteArray page = "<html><body>";
    // This line takes 52 bytes: 15 Chinese characters of three bytes each in UTF-8, and 7 for the
    // tags.
    const QByteArray line = "<p>中文内容，用来填满两百万字节。</p>";
    // The 14 is the length of the closing tags added below. Starting from 12 bytes, 38461 lines
    // fit, and the finished page has 1999998 bytes, just within the bound of two million.
    while (page.size() + line.size() + 14 <= 2000000)
        page += line;
    page += "</body></html>";
    serve(QStringLiteral("大页面.html"), page);
    open(personal(QStringLiteral("大页面.html")));
    QQuickItem* view = item(QStringLiteral("htmlView"));
    // A page of this size is given up to a minute, far more than the waits for the small pages.
    EXPECT_TRUE(waitUntil([&] { return view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool(); },
                          std::chrono::seconds(60)));
}

TEST_F(PreviewWindow, ASensitiveFileShowsItsWarningAndAFailureItsRetry)
{
    WorkFile output = personal(QStringLiteral("credentials.env"));
    // Sensitivity comes from the task's output record, so the personal source is replaced by a
    // task with an empty work item and a record that sets the flag. Name and size stay as they
    // were.
    output.source = WorkFile::Task{Nembra::WorkItemRecord(NBCore::JSONObject()),
                                   *NBCore::JSONValue::parse(R"({"name": "credentials.env", "sensitive": true})").object()};
    FilePreview* sensitive = open(output);
    ASSERT_TRUE(sensitive);
    // The claimed size is small, so it is the flag and not the limit that withholds the content.
    // The download button then asks for a confirmation.
    EXPECT_EQ(sensitive->slot(), QStringLiteral("sensitive"));
    EXPECT_EQ(item(QStringLiteral("previewDownload"))->property("text").toString(), QStringLiteral("确认下载"));
    w.screenshot(QStringLiteral("preview-sensitive"));

    // The second file fails on the server. It is opened while the first is still shown, so the
    // sheet has to change to a new preview.
    server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/缺失.txt", Reply::text(404, "gone"));
    FilePreview* failed = open(personal(QStringLiteral("缺失.txt")));
    ASSERT_TRUE(failed);
    EXPECT_NE(failed, sensitive);
    EXPECT_EQ(text(QStringLiteral("previewFailure")), QStringLiteral("文件已移除或当前版本不可用。"));
    EXPECT_TRUE(Window::shown(item(QStringLiteral("previewUnavailable"))));
    EXPECT_TRUE(Window::shown(item(QStringLiteral("previewRetry"))));
    w.screenshot(QStringLiteral("preview-unavailable"));
}

TEST_F(PreviewWindow, WhileACopyIsSavedTheSheetStaysOpen)
{
    FilePreview* preview = open(personal(QStringLiteral("笔记.md")));
    ASSERT_TRUE(preview);
    Reply held = Reply::json(200, "{}");
    // Keeps the upload unfinished, so the sheet can be examined while the copy is being saved.
    held.held = true;
    // The copy's name contains an identifier taken from this preview, so the reply can be
    // registered only after the file is open, and must be there before the save button is clicked.
    server.reply("PUT", "/api/v1/humans/" + owner.toUtf8() + "/files/" + preview->copyID().toUtf8() + "-笔记.md", held);
    w.click(item(QStringLiteral("previewSave")));
    // Closing is tried only once saving has begun; earlier it would simply succeed.
    EXPECT_TRUE(waitUntil([&] { return preview->saving(); }));
    // Both ways out are tried, the key and the button, and neither may drop the preview while the
    // upload waits.
    w.key(Qt::Key_Escape);
    w.click(item(QStringLiteral("previewClose")));
    settle();
    EXPECT_TRUE(w.workspace().preview().has_value());
    EXPECT_TRUE(Window::shown(item(QStringLiteral("previewUpload"))));
    server.releaseHeld();
    EXPECT_TRUE(waitUntil([&] { return !preview->saving(); }));
    // The same key closes the sheet once the upload has ended, so the refusal above came from the
    // saving.
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));
    // The next file opens a sheet again.
    open(personal(QStringLiteral("脚本/导出.py")));
    // A sheet that refused to close before must not stay stuck: the next file brings its own title
    // and content.
    EXPECT_EQ(text(QStringLiteral("previewTitle")), QStringLiteral("导出.py"));
    EXPECT_TRUE(Window::shown(item(QStringLiteral("previewText"))));
}

// The pages' table inside the PDF view.
QQuickItem* pageTable(QQuickItem* pages)
{
    // Looks at direct children and compares part of the class name, which also fits a type that
    // QML derives from the table. Null if there is none.
    for (QQuickItem* child : pages->childItems())
        if (QByteArray(child->metaObject()->className()).contains("TableView"))
            return child;
    return nullptr;
}

TEST_F(PreviewWindow, PdfPagingLandsEachPageAtTheTopAndAFirstPageHasNoLivePrevious)
{
    open(personal(QStringLiteral("报告/2024/年度总结.pdf")));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 1 / 50 页"); }));
    QQuickItem* previous = item(QStringLiteral("pdfPrevious"));
    QQuickItem* next = item(QStringLiteral("pdfNext"));
    // On the first page 上一页 is disabled and drawn so: its text is not the live one of 下一页.
    EXPECT_FALSE(previous->isEnabled());
    // The colour of a button's drawn content tells whether it looks live, which its enabled state
    // alone does not prove.
    const auto ink = [](QQuickItem* button) {
        return button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
    };
    EXPECT_NE(ink(previous), ink(next));
    settle(300);
    QQuickItem* table = pageTable(item(QStringLiteral("pdfPages")));
    ASSERT_TRUE(table);
    // Three presses as a reader makes them, each while the view may still be moving.
    for (int page = 2; page <= 4; ++page) {
        // The label changes before the view has come to rest, so waiting for it still lets the
        // next click fall into a running movement.
        w.click(next);
        EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("pdfPageLabel")) == QStringLiteral("第 %1 / 50 页").arg(page); }));
    }
    // Once the view has come to rest, page 4's top edge sits at the top, within the view's small margin.
    double top = 0;
    // Column 0, row 3 is page 4. Its distance to the top of the view is its own position less the
    // scroll position. It is compared with the value of the previous poll, so a page that is only
    // passing the top does not count. While the table has not created the page's item, the poll
    // goes on.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* shown = nullptr;
        QMetaObject::invokeMethod(table, "itemAtCell", Q_RETURN_ARG(QQuickItem*, shown), Q_ARG(int, 0), Q_ARG(int, 3));
        if (!shown)
            return false;
        const double now = shown->y() - table->property("contentY").toDouble();
        const bool resting = qFuzzyCompare(now, top);
        top = now;
        return resting && top >= -1 && top <= 12;
    })) << top;
    w.screenshot(QStringLiteral("preview-pdf-page-4"));
    // Off the first page both buttons are live again and must be drawn in the same colour.
    EXPECT_EQ(ink(previous), ink(next));
}

// A one-page PDF with a web link and a link to a local file.
QByteArray pdfWithLinks()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit is one point, so the 28 point font gives links large enough to
    // be clicked in the middle.
    writer.setResolution(72);
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("sans"), 28));
    document.setHtml(QStringLiteral("<p><a href=\"https://example.com/pdf\">网页链接网页链接</a></p>"
                                    "<p><a href=\"file:///etc/passwd\">本机文件本机文件</a></p>"));
    document.print(&writer);
    buffer.close();
    return bytes;
}

// The view's link items: (url, centre in the window) for each link shown.
QList<std::pair<QString, QPoint>> pdfLinks(QQuickItem* root)
{
    // Walks all items below the root, level by level. A link item is recognised by having a
    // rectangle, a url and a link property together, since its type has no public name. The centre
    // is given in window coordinates, ready for a click.
    QList<std::pair<QString, QPoint>> links;
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        pending += item->childItems();
        if (item->property("rectangle").isValid() && item->property("url").isValid() && item->property("link").isValid()
            && item->isVisible() && item->width() > 0)
            links.append({item->property("url").toUrl().toString(),
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()});
    }
    return links;
}

TEST_F(PreviewWindow, LinksInAPdfGoThroughTheLinkRule)
{
    RecordingDesktop desktop;
    Nembra::DesktopServices::install(&desktop);
    // Runs before the recorder is destroyed, as it is declared after it.
    const auto uninstall = qScopeGuard([] { Nembra::DesktopServices::install(nullptr); });
    serve(QStringLiteral("链接.pdf"), pdfWithLinks());
    open(personal(QStringLiteral("链接.pdf")));
    QQuickItem* pages = item(QStringLiteral("pdfPages"));
    QList<std::pair<QString, QPoint>> links;
    // The link items appear after the page is drawn, so the list is built again on each poll until
    // both are there.
    ASSERT_TRUE(waitUntil([&] { return (links = pdfLinks(pages)).size() == 2; })) << links.size();
    w.screenshot(QStringLiteral("preview-pdf-links"));
    // The web link and the local one are both clicked; the rule must let only the web one through,
    // so exactly one url may be recorded.
    for (const auto& [url, at] : links)
        QTest::mouseClick(w.window(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(waitUntil([&] { return !desktop.opened.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/pdf"))});
}

TEST_F(PreviewWindow, APresentationShowsSlideBySlide)
{
    FilePreview* preview = nullptr;
    // The sheet is opened here and not through open(), because a presentation takes longer to
    // prepare and needs the wait of 40 seconds.
    w.workspace().setPreview(personal(QStringLiteral("演示/路线图.pptx")));
    ASSERT_TRUE(waitUntil(
        [&] {
            QQuickItem* host = w.find(QStringLiteral("previewHost"));
            preview = host ? host->property("preview").value<FilePreview*>() : nullptr;
            return preview && !preview->loading();
        },
        std::chrono::seconds(40)));
    ASSERT_EQ(preview->failure(), QString());
    QQuickItem* pages = item(QStringLiteral("slidePages"));
    const auto label = [&] { return pages->property("text").toString(); };
    EXPECT_TRUE(waitUntil([&] { return label() == QStringLiteral("第 1 / 12 页"); })) << label().toStdString();
    settle(400);
    w.screenshot(QStringLiteral("preview-slides"));
    QObject* deck = nullptr;
    // The deck draws nothing itself and is no item, so it is not found among the items. It is a
    // child object of the ancestor three levels above the page label.
    for (QObject* child : pages->parentItem()->parentItem()->parentItem()->children())
        if (child->objectName() == QStringLiteral("slideDeck"))
            deck = child;
    ASSERT_TRUE(deck);
    EXPECT_TRUE(deck->property("pageText").toString().contains(QStringLiteral("第 1 张")));

    // Paging by the buttons, the keys and the wheel, never past either end.
    QQuickItem* previous = item(QStringLiteral("slidePrevious"));
    QQuickItem* next = item(QStringLiteral("slideNext"));
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    w.click(next);
    // Turning a slide takes effect at once, so the label is read without a wait.
    EXPECT_EQ(label(), QStringLiteral("第 2 / 12 页"));
    EXPECT_TRUE(previous->isEnabled());
    w.click(previous);
    EXPECT_EQ(label(), QStringLiteral("第 1 / 12 页"));
    w.key(Qt::Key_Right);
    w.key(Qt::Key_PageDown);
    w.key(Qt::Key_Down);
    // Right, Page Down and Down each go one slide on, from 1 to 4. Left and Page Up then go back
    // to 2.
    EXPECT_EQ(label(), QStringLiteral("第 4 / 12 页"));
    w.key(Qt::Key_Left);
    w.key(Qt::Key_PageUp);
    EXPECT_EQ(label(), QStringLiteral("第 2 / 12 页"));
    const QQuickItem* pane = item(QStringLiteral("slidePane"));
    // One notch is 120 units of angle, and a negative angle turns forward: three notches at once
    // lead from slide 2 to 5, one back to 4. The event goes to the window, which finds the item
    // under the pointer.
    const auto wheel = [&](int notches) {
        const QPointF at = w.bounds(pane).center();
        QWheelEvent event(at, w.window()->mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.window(), &event);
        QCoreApplication::processEvents();
    };
    wheel(-3);
    EXPECT_EQ(label(), QStringLiteral("第 5 / 12 页"));
    wheel(1);
    EXPECT_EQ(label(), QStringLiteral("第 4 / 12 页"));
    // From slide 4 eight presses reach the end, so the other four must change nothing. On the way
    // back eleven are needed and the twelfth is spare.
    for (int i = 0; i < 12; ++i)
        w.key(Qt::Key_PageDown);
    EXPECT_EQ(label(), QStringLiteral("第 12 / 12 页"));
    EXPECT_FALSE(next->isEnabled());
    for (int i = 0; i < 12; ++i)
        w.key(Qt::Key_Up);
    EXPECT_EQ(label(), QStringLiteral("第 1 / 12 页"));

    // Zoom steps of 1.25 stop once past their bounds; 适配 comes back to 1.
    QQuickItem* zoomOut = item(QStringLiteral("slideZoomOut"));
    QQuickItem* zoomIn = item(QStringLiteral("slideZoomIn"));
    EXPECT_EQ(zoomOut->property("text").toString(), QStringLiteral("缩小"));
    EXPECT_EQ(zoomIn->property("text").toString(), QStringLiteral("放大"));
    // Clicks until the button turns itself off. The count only keeps a button that never does from
    // looping for ever.
    for (int i = 0; i < 10 && zoomOut->isEnabled(); ++i)
        w.click(zoomOut);
    auto* zoom = deck->property("zoom").value<QObject*>();
    // Four steps down: 1, 0.8, 0.64, 0.512, 0.4096. The last step passes the bound and is kept as
    // it is, not cut back to it.
    EXPECT_DOUBLE_EQ(zoom->property("factor").toDouble(), 0.4096);
    w.click(item(QStringLiteral("slideFit")));
    EXPECT_DOUBLE_EQ(zoom->property("factor").toDouble(), 1);
    EXPECT_TRUE(zoomOut->isEnabled());
    for (int i = 0; i < 20 && zoomIn->isEnabled(); ++i)
        w.click(zoomIn);
    // Seven steps up from 1, as 1.25 to the seventh power is 4.76837158203125.
    EXPECT_DOUBLE_EQ(zoom->property("factor").toDouble(), 4.76837158203125);
    EXPECT_FALSE(zoomIn->isEnabled());
    // At the largest zoom the page item still covers the pane alone, not the scaled slide.
    settle(200);
    const QQuickItem* page = item(QStringLiteral("slidePage"));
    // The scroll area grows with the zoom while the drawn item stays as large as the pane, so the
    // memory for drawing does not grow with the scale.
    EXPECT_LE(page->width(), pane->width());
    EXPECT_LE(page->height(), pane->height());
    EXPECT_GT(pane->property("contentWidth").toDouble(), 2 * pane->width());
    w.screenshot(QStringLiteral("preview-slides-zoomed"));
    // The page menu's 适配窗口 fits again.
    w.click(pages);
    w.click(item(QStringLiteral("slideFitWindow")));
    EXPECT_DOUBLE_EQ(zoom->property("factor").toDouble(), 1);

    // The slide's text in a sheet titled with its page, closed by 完成 or Return.
    w.click(next);
    // One click on from slide 1, so the sheet opened from this menu must be titled with page 2.
    w.click(pages);
    QQuickItem* showText = item(QStringLiteral("slideTextToggle"));
    EXPECT_TRUE(showText->isEnabled());
    w.click(showText);
    EXPECT_EQ(item(QStringLiteral("slideTextTitle"))->property("text").toString(), QStringLiteral("第 2 页文字"));
    EXPECT_TRUE(Window::shown(item(QStringLiteral("slideText"))));
    settle(300);
    w.screenshot(QStringLiteral("preview-slides-text"));
    w.click(item(QStringLiteral("slideTextDone")));
    // The closed sheet's title may be gone or merely hidden; either counts as closed.
    EXPECT_TRUE(waitUntil([&] { const QQuickItem* title = w.find(QStringLiteral("slideTextTitle")); return !title || !Window::shown(title); }));
    w.click(pages);
    w.click(item(QStringLiteral("slideTextToggle")));
    ASSERT_TRUE(item(QStringLiteral("slideTextDone")));
    w.key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { const QQuickItem* title = w.find(QStringLiteral("slideTextTitle")); return !title || !Window::shown(title); }));
    // The keys turn slides again once the sheet has closed.
    w.key(Qt::Key_Right);
    // From slide 2 to 3: had the closed text sheet kept the focus, the label would not have
    // changed.
    EXPECT_EQ(label(), QStringLiteral("第 3 / 12 页"));

    // The operations menu opens the original as received with the desktop's default application.
    RecordingDesktop desktop;
    Nembra::DesktopServices::install(&desktop);
    const auto uninstall = qScopeGuard([] { Nembra::DesktopServices::install(nullptr); });
    // Used twice, once with a system that refuses the file and once with one that takes it. The
    // button keeps its name in its text property although its drawn content is a symbol without
    // text.
    const auto openWithTheDesktop = [&] {
        QQuickItem* operations = item(QStringLiteral("previewOperations"));
        EXPECT_EQ(operations->property("text").toString(), QStringLiteral("文件操作"));
        // The symbol alone is drawn.
        const auto* drawn = operations->property("contentItem").value<QQuickItem*>();
        EXPECT_EQ(drawn->property("name").toString(), QStringLiteral("ellipsis"));
        EXPECT_FALSE(drawn->property("text").isValid());
        w.click(operations);
        QQuickItem* openOriginal = item(QStringLiteral("previewOpenOriginal"));
        EXPECT_EQ(openOriginal->property("text").toString(), QStringLiteral("用默认应用打开"));
        EXPECT_TRUE(openOriginal->isEnabled());
        w.click(openOriginal);
    };
    // A system without an application for the type: the sheet says so.
    desktop.handled = false;
    openWithTheDesktop();
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("previewFailure")) == FilePreview::noApplication; }))
        << text(QStringLiteral("previewFailure")).toStdString();
    desktop.handled = true;
    openWithTheDesktop();
    // The refused attempt was recorded too, so two entries are expected and the last is the one
    // that was taken.
    ASSERT_EQ(desktop.opened.size(), 2);
    const QUrl opened = desktop.opened.last();
    EXPECT_TRUE(opened.isLocalFile());
    // The application gets a local file under its original name, not the document prepared for
    // showing the slides.
    EXPECT_EQ(QFileInfo(opened.toLocalFile()).fileName(), QStringLiteral("路线图.pptx"));
    // The application may read the file long after the sheet has closed.
    w.click(item(QStringLiteral("previewClose")));
    ASSERT_TRUE(waitUntil([&] { return !w.workspace().preview(); }));
    settle();
    // Unlike the PDF view's private copy, which goes with the sheet, this file has to remain.
    EXPECT_TRUE(QFileInfo(opened.toLocalFile()).isFile());
}

TEST_F(PreviewWindow, APresentationsMenuHoldsOnlyWhatItCanActOn)
{
    // A deck that could not be read has neither bytes to save nor a prepared document to open.
    server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/演示/缺失.pptx", Reply::text(404, "gone"));
    FilePreview* preview = open(personal(QStringLiteral("演示/缺失.pptx")));
    ASSERT_TRUE(preview);
    ASSERT_FALSE(preview->failure().isEmpty());
    w.click(item(QStringLiteral("previewOperations")));
    // The download entry is awaited first, so the two entries below are found missing from an open
    // menu and not from one that has yet to appear.
    EXPECT_TRUE(waitUntil([&] { return w.findShown(QStringLiteral("下载原文件")); }));
    settle();
    EXPECT_FALSE(w.findShown(QStringLiteral("保存副本")));
    // Looks for the entry whether shown or not: it must not exist at all.
    EXPECT_FALSE(w.find(QStringLiteral("previewOpenOriginal")));
    w.screenshot(QStringLiteral("preview-slides-menu-unread"));
}

// The button stands near the sheet's right edge: its menu opens under it, ending where it ends, inside the sheet.
TEST_F(PreviewWindow, APresentationsMenuOpensUnderItsButtonInsideTheSheet)
{
    // A file that fails to load is enough here, since the menu still opens with its download entry
    // and no presentation has to be prepared.
    server.reply("GET", "/api/v1/humans/" + owner.toUtf8() + "/files/演示/缺失.pptx", Reply::text(404, "gone"));
    ASSERT_TRUE(open(personal(QStringLiteral("演示/缺失.pptx"))));
    QQuickItem* operations = item(QStringLiteral("previewOperations"));
    w.click(operations);
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (entry = w.findShown(QStringLiteral("下载原文件"))) != nullptr; }));
    // The positions are compared below to within one unit, so any opening animation must have
    // ended.
    settle(300);
    // The popups that hold the entry and the button: the menu and the sheet.
    const auto popupOf = [](QQuickItem* inside) {
        // Climbs to the item in which Qt places a popup's content; null if there is none above.
        while (inside && !inside->inherits("QQuickPopupItem"))
            inside = inside->parentItem();
        return inside;
    };
    QQuickItem* menu = popupOf(entry);
    QQuickItem* sheetItem = popupOf(operations);
    // Had both searches ended in the same popup, the comparisons below would measure it against
    // itself.
    ASSERT_TRUE(menu && sheetItem && menu != sheetItem);
    const QRectF opened = w.bounds(menu);
    const QRectF button = w.bounds(operations);
    const QRectF sheet = w.bounds(sheetItem);
    // The right edges must agree within one unit. The checks after it keep the menu below the
    // button and within the sheet and the window.
    EXPECT_NEAR(opened.right(), button.right(), 1);
    EXPECT_GE(opened.top(), button.bottom() - 1);
    EXPECT_GE(opened.left(), sheet.left());
    EXPECT_LE(opened.right(), sheet.right());
    EXPECT_LE(opened.right(), w.window()->width());
    w.screenshot(QStringLiteral("preview-slides-menu-placed"));
}

TEST_F(PreviewWindow, ALongDecksPageListFitsTheWindowAndScrolls)
{
    QStringList texts;
    for (int n = 1; n <= 36; ++n)
        texts.append(QStringLiteral("第 %1 张").arg(n));
    // The deck is made for this test, one text for each of its 36 slides, so that its list of
    // pages is longer than the window can show.
    serve(QStringLiteral("演示/长篇.pptx"), NBTest::package(NBTest::generatedPresentation(texts)));
    w.workspace().setPreview(personal(QStringLiteral("演示/长篇.pptx")));
    QQuickItem* pages = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pages = w.find(QStringLiteral("slidePages"))) && pages->property("text").toString() == QStringLiteral("第 1 / 36 页"); },
                          std::chrono::seconds(40)));
    const qreal bottom = w.window()->height();
    // Goes through the page menu to its submenu of pages and returns the first row, or null if the
    // list did not open. The pause lets the list reach its final place before it is measured.
    const auto openList = [&] {
        w.click(pages);
        w.click(w.findShown(QStringLiteral("跳转到页")));
        QQuickItem* first = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (first = w.findShown(QStringLiteral("第 1 页"))) != nullptr; }));
        settle(300);
        return first;
    };
    // Measured anew on each call, because scrolling moves the row.
    const auto lastRow = [&] { return w.bounds(w.find(QStringLiteral("slideJumpPage36"))); };
    QQuickItem* first = openList();
    ASSERT_TRUE(first);
    // A row's parent is the list's content item, and the parent of that is the list itself. The
    // type is checked, so a change in this nesting fails here and not in the measurements.
    QQuickItem* list = first->parentItem()->parentItem();
    ASSERT_TRUE(list && list->inherits("QQuickListView"));
    const QRectF shown = w.bounds(list);
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), bottom);
    EXPECT_GT(36 * first->height(), shown.height()); // the rows need scrolling
    w.screenshot(QStringLiteral("preview-slides-long-list"));

    // The wheel brings the last page into the list.
    for (int i = 0; i < 40 && lastRow().bottom() > shown.bottom() + 0.5; ++i) {
        const QPointF at = shown.center();
        QWheelEvent event(at, w.window()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.window(), &event);
        // Each notch gets time to scroll before the row is measured again. The loop ends when the
        // last row is fully in view, or after 40 notches at most.
        settle(50);
    }
    EXPECT_LE(lastRow().bottom(), shown.bottom() + 0.5);
    // The row must not have been scrolled past the top either, so it lies wholly inside the list.
    EXPECT_GE(lastRow().top(), shown.top());
    w.screenshot(QStringLiteral("preview-slides-long-list-scrolled"));
    // The list hangs from a menu, so Escape is sent twice to close both before the next part opens
    // them again.
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Escape);
    settle();

    // So do the keys, and Return goes to it.
    ASSERT_TRUE(openList());
    // As many presses as there are rows, enough to reach the last one wherever the selection
    // starts.
    for (int i = 0; i < 36; ++i)
        w.key(Qt::Key_Down);
    settle(300);
    EXPECT_LE(lastRow().bottom(), shown.bottom() + 0.5);
    w.key(Qt::Key_Return);
    // The key selection, the scrolling and the jump have to agree: the row brought into view is
    // the page that Return opens.
    EXPECT_TRUE(waitUntil([&] { return pages->property("text").toString() == QStringLiteral("第 36 / 36 页"); }))
        << pages->property("text").toString().toStdString();
}

} // namespace
