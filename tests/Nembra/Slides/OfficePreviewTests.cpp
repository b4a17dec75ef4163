#include "Nembra/Slides/OfficePreview.h"

#include "Nembra/Library/FilePreview.h"
#include "NBCore/APIClient/NetworkError.h"

#include "FixtureDeployment/DemoPreviews.h"
#include "NBCore/APIClient/FileDownload.h"
#include "tests/Nembra/Slides/Packages.h"
#include "tests/Support/FakeClock.h"
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace Nembra;

namespace {

using NBTest::waitUntil;

QStringList previewFolders()
{
    return QDir(NBCore::FileDownload::previewDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

std::shared_ptr<ConnectionToken> token()
{
    return std::make_shared<ConnectionToken>(ConnectionKey{});
}

// Whether the process is gone (or only a zombie waiting for its parent).
bool ended(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    return status.readAll().contains("State:\tZ");
}

class OfficePreviewTest : public ::testing::Test {
protected:
    OfficePreviewTest()
    {
        NBTest::ensureCoreApplication();
    }

    // A converter named "soffice" first on PATH, running `script`.
    void stubConverter(const QByteArray& script)
    {
        QFile stub(bin.filePath(QStringLiteral("soffice")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\n" + script);
        stub.close();
        stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    }
    ~OfficePreviewTest() override
    {
        if (!path.isEmpty())
            qputenv("PATH", path);
    }

    QTemporaryDir bin;
    QByteArray path;
};

TEST_F(OfficePreviewTest, DocumentsConvertInAPrivateFolderThatGoesWithThem)
{
    const QStringList before = previewFolders();
    struct Case {
        const char* document;
        const char* type;
    };
    for (const Case& c : {Case{"requirements.docx", "docx"}, Case{"funnel.xlsx", "xlsx"}, Case{"roadmap.pptx", "pptx"}}) {
        SCOPED_TRACE(c.document);
        const QByteArray bytes = NBFixture::sampleDocument(QString::fromUtf8(c.document));
        ASSERT_FALSE(bytes.isEmpty());
        std::shared_ptr<OfficePreview> office = NBTest::waitFor(
            OfficePreview::prepare(bytes, QString::fromUtf8(c.type), QStringLiteral("文档.") + c.type, Clock::system(), token()));
        const QFileInfo folder(office->folder());
        EXPECT_EQ(folder.absolutePath(), QDir(NBCore::FileDownload::previewDirectory()).absolutePath());
        EXPECT_EQ(int(QFile(office->folder()).permissions() & QFileDevice::Permissions(0x0077)), 0);
        EXPECT_EQ(QFileInfo(office->original()).fileName(), QStringLiteral("文档.") + c.type);
        EXPECT_GT(QFileInfo(office->pdf()).size(), 0);
        // The converter's profile carries the settings that keep it from fetching linked content.
        QFile settings(office->folder() + QStringLiteral("/profile/user/registrymodifications.xcu"));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll().contains("BlockUntrustedRefererLinks"));
        const QString kept = office->folder();
        office.reset();
        EXPECT_FALSE(QFileInfo::exists(kept));
    }
    EXPECT_EQ(previewFolders(), before);
}

TEST_F(OfficePreviewTest, NamesAndTypesAreChecked)
{
    EXPECT_EQ(OfficePreview::localName(QString(), QStringLiteral("docx")), QStringLiteral("preview.docx"));
    EXPECT_EQ(OfficePreview::localName(QStringLiteral(".."), QStringLiteral("docx")), QStringLiteral("preview.docx"));
    EXPECT_EQ(OfficePreview::localName(QStringLiteral("a/b.docx"), QStringLiteral("docx")), QStringLiteral("preview.docx"));
    EXPECT_EQ(OfficePreview::localName(QStringLiteral("-h.docx"), QStringLiteral("docx")), QStringLiteral("-h.docx"));
    const QStringList before = previewFolders();
    EXPECT_THROW(NBTest::waitFor(OfficePreview::prepare("x", QStringLiteral("DOCX"), QStringLiteral("a.DOCX"),
                                                        Clock::system(), token())),
                 DocumentUnreadable);
    EXPECT_EQ(previewFolders(), before);
}

TEST_F(OfficePreviewTest, AConverterThatFailsLeavesNothing)
{
    const QStringList before = previewFolders();
    for (const QByteArray& script : {QByteArray("exit 0\n"), QByteArray("exit 3\n"), QByteArray("kill -SEGV $$\n")}) {
        SCOPED_TRACE(script.toStdString());
        stubConverter(script);
        EXPECT_THROW(NBTest::waitFor(OfficePreview::prepare("x", QStringLiteral("pptx"), QStringLiteral("a.pptx"),
                                                            Clock::system(), token())),
                     DocumentUnreadable);
        EXPECT_EQ(previewFolders(), before);
        qputenv("PATH", path);
    }
}

TEST_F(OfficePreviewTest, APageObjectIsFoundAcrossTheConvertedFilesPieces)
{
    // The check reads the converted file a mebibyte at a time; each name ends at or across that mark.
    const struct {
        const char* what;
        qsizetype padding;
        const char* tail;
        bool readable;
    } cases[] = {
        {"a page across the mark", (1 << 20) - 5, "/Type /Page\n", true},
        {"a page ending at the mark, then its end", (1 << 20) - 11, "/Type /Page", true},
        {"only the page tree, its name cut at the mark", (1 << 20) - 11, "/Type /Pages\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The converter's arguments: ... --outdir <folder> <document>.
        stubConverter("head -c " + QByteArray::number(c.padding) + " /dev/zero | tr '\\0' ' ' > \"$7/a.pdf\"\nprintf '" +
                      QByteArray(c.tail) + "' >> \"$7/a.pdf\"\n");
        std::exception_ptr failure;
        try {
            NBTest::waitFor(OfficePreview::prepare("x", QStringLiteral("docx"), QStringLiteral("a.docx"), Clock::system(), token()));
        } catch (...) {
            failure = std::current_exception();
        }
        EXPECT_EQ(!failure, c.readable);
        qputenv("PATH", path);
    }
}

TEST_F(OfficePreviewTest, EachFailureSaysWhatFailedAndWhetherARetryMayHelp)
{
    struct Case {
        const char* what;
        const char* script;
        const char* program;
        const char* type;
        const char* failure;
        bool retry;
    };
    const Case cases[] = {
        {"no converter", "", "nembra-no-such-converter", "docx",
         "无法启动文档转换程序 nembra-no-such-converter，请确认已安装 LibreOffice 后重试。", true},
        {"a hanging converter", "exec sleep 300\n", "soffice", "xlsx", "文档转换超时，请稍后重试。", true},
        {"a rejected document", "exit 3\n", "soffice", "docx", "系统无法解析此文档，请下载原文件。", false},
        {"a rejected presentation", "exit 3\n", "soffice", "ppt", "系统无法解析此演示文稿，请下载原文件。", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stubConverter(c.script);
        OfficePreview::Limits limits;
        limits.program = QString::fromUtf8(c.program);
        limits.deadline = std::chrono::milliseconds(300);
        limits.grace = std::chrono::milliseconds(100);
        std::exception_ptr failure;
        try {
            NBTest::waitFor(OfficePreview::prepare("x", QString::fromUtf8(c.type), QStringLiteral("a"), Clock::system(),
                                                   token(), limits));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        const FilePreview::Failure shown = FilePreview::failureOf(failure);
        EXPECT_EQ(shown.text, QString::fromUtf8(c.failure));
        EXPECT_EQ(shown.retry, c.retry);
        qputenv("PATH", path);
    }
}

TEST_F(OfficePreviewTest, AHangingConverterIsStoppedWithItsWholeGroupAtTheDeadline)
{
    const QString pids = bin.filePath(QStringLiteral("pids"));
    stubConverter("echo $$ > '" + QFile::encodeName(pids) + "'\nsleep 300 &\necho $! >> '" + QFile::encodeName(pids) +
                  "'\nwait\n");
    const QStringList before = previewFolders();
    auto clock = std::make_shared<NBTest::FakeClock>();
    OfficePreview::Limits limits;
    limits.grace = std::chrono::milliseconds(500);
    bool failed = false;
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        try {
            co_await OfficePreview::prepare("x", QStringLiteral("pptx"), QStringLiteral("a.pptx"), clock, token(), limits);
        } catch (const ConversionTimedOut&) {
            failed = true;
        }
        done = true;
    };
    QCoro::Task<> running = run();
    QList<qint64> started;
    ASSERT_TRUE(waitUntil([&] {
        QFile file(pids);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        started.clear();
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                started.append(line.toLongLong());
        return started.size() == 2;
    }));
    // 24.9 s of polls on the injected clock: still running.
    for (int i = 0; i < 249; ++i) {
        clock->advance(100);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(done);
    clock->advance(200);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(failed);
    for (qint64 pid : started)
        EXPECT_TRUE(waitUntil([&] { return ended(pid); })) << pid;
    EXPECT_EQ(previewFolders(), before);
}

TEST_F(OfficePreviewTest, ACancellationStopsTheConverterAtOnce)
{
    stubConverter("exec sleep 300\n");
    const QStringList before = previewFolders();
    const auto cancel = token();
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        try {
            co_await OfficePreview::prepare("x", QStringLiteral("docx"), QStringLiteral("a.docx"),
                                            std::make_shared<NBTest::FakeClock>(), cancel);
        } catch (const NBCore::NetworkError&) {
        }
        done = true;
    };
    QCoro::Task<> running = run();
    QTest::qWait(100);
    cancel->cancel();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(previewFolders(), before);
}

TEST_F(OfficePreviewTest, AConverterDeafToTheFirstSignalIsStoppedWithoutHoldingTheWindow)
{
    stubConverter("trap '' TERM\nexec sleep 300\n");
    const auto cancel = token();
    OfficePreview::Limits limits;
    limits.grace = std::chrono::milliseconds(600);
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        try {
            co_await OfficePreview::prepare("x", QStringLiteral("docx"), QStringLiteral("a.docx"),
                                            std::make_shared<NBTest::FakeClock>(), cancel, limits);
        } catch (const NBCore::NetworkError&) {
        }
        done = true;
    };
    QCoro::Task<> running = run();
    QTest::qWait(200);
    // The window's thread keeps turning while the converter is given its grace and then killed.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticks.start(5);
    cancel->cancel();
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(longest, 200);
}

// The converter run as the product ran it before the settings above: a fresh profile of its defaults.
QString convertWithDefaults(const QString& document, const QString& folder)
{
    QProcess converter;
    converter.start(QStringLiteral("soffice"),
                    {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                     QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
                     QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), folder, document});
    EXPECT_TRUE(waitUntil([&] { return converter.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    return folder + u'/' + QFileInfo(document).completeBaseName() + QStringLiteral(".pdf");
}

QString pdfText(const QString& path)
{
    QPdfDocument document;
    document.load(path);
    QString text;
    for (int page = 0; page < document.pageCount(); ++page)
        text += document.getAllText(page).text();
    return text;
}

QString written(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

TEST_F(OfficePreviewTest, AGeneratedPresentationKeepsItsTextThroughTheRepair)
{
    const QByteArray deck = NBTest::package(NBTest::generatedPresentation({QStringLiteral("Quarterly goals"), QStringLiteral("Open risks")}));
    QTemporaryDir plain;
    EXPECT_FALSE(pdfText(convertWithDefaults(written(plain, QStringLiteral("deck.pptx"), deck), plain.path())).contains(u"Quarterly goals"))
        << "the converter alone loses the text";

    std::shared_ptr<OfficePreview> office =
        NBTest::waitFor(OfficePreview::prepare(deck, QStringLiteral("pptx"), QStringLiteral("deck.pptx"), Clock::system(), token()));
    QPdfDocument document;
    document.load(office->pdf());
    ASSERT_EQ(document.pageCount(), 2);
    EXPECT_TRUE(document.getAllText(0).text().contains(u"Quarterly goals"));
    EXPECT_TRUE(document.getAllText(1).text().contains(u"Open risks"));
    // The repaired copy's own folder is gone once the conversion has finished.
    EXPECT_EQ(previewFolders().size(), 1);
}

TEST_F(OfficePreviewTest, ALinkedRemotePictureIsNeverFetched)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QByteArray document = NBTest::package(
        NBTest::linkedImageDocument(QStringLiteral("http://127.0.0.1:%1/picture.png").arg(listener.serverPort())));
    QTemporaryDir plain;
    convertWithDefaults(written(plain, QStringLiteral("linked.docx"), document), plain.path());
    QTest::qWait(100);
    EXPECT_GT(connections, 0) << "with its defaults the converter does fetch the picture";

    connections = 0;
    std::shared_ptr<OfficePreview> office =
        NBTest::waitFor(OfficePreview::prepare(document, QStringLiteral("docx"), QStringLiteral("linked.docx"), Clock::system(), token()));
    EXPECT_TRUE(pdfText(office->pdf()).contains(QStringLiteral("带远程图片的文档")));
    QTest::qWait(100);
    EXPECT_EQ(connections, 0);
}

} // namespace
