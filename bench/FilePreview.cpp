// The preview's costs: a 50-page PDF of about 5 MB read and its first page drawn, a page change, a
// 200 MB download of a file that was not previewed (memory and speed), and a warm conversion of a
// 30-slide presentation to its first slide.
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Dashboard/WorkFile.h"
#include "Nembra/Slides/OfficePreview.h"
#include "NBCore/APIClient/FileDownload.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// One application for the whole process, made on first use; each benchmark calls this before
// touching other Qt objects. The platform variable has to be set before the constructor, which
// reads it, and `argc` and `argv` are static because Qt keeps referring to them.
QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_FilePreview";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

// Lets plain benchmark code wait for a coroutine: a small wrapper awaits the task, stores its
// result and stops a local event loop.
template <typename T>
T run(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::optional<T> result;
    // The captures live in this lambda object, not in the coroutine, so it needs a name and must
    // outlive the coroutine it starts.
    auto runner = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    auto running = runner();
    // A task that finishes without suspending has already called `quit` on a loop that was not
    // running, which has no effect. Entering the loop then would wait forever.
    if (!result)
        loop.exec();
    return std::move(*result);
}

// 50 pages of text, each with a photograph-like image that does not compress.
QByteArray largePDF()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so the coordinates below are in points.
    writer.setResolution(72);
    QPainter painter(&writer);
    // The fixed seed gives the same noise in every run, which keeps the PDF's size comparable.
    QRandomGenerator random(7);
    for (int page = 0; page < 50; ++page) {
        if (page > 0)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 12));
        // The last baseline is at 60 + 29 × 16 = 524, above the image that starts at 560.
        for (int line = 0; line < 30; ++line)
            painter.drawText(40, 60 + line * 16, QStringLiteral("第 %1 页第 %2 行：年度总结的正文内容。").arg(page + 1).arg(line + 1));
        QImage noise(340, 240, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate());
        painter.drawImage(QRect(40, 560, 440, 240), noise);
    }
    // Ending the painter completes the PDF. The buffer must not be read before this.
    painter.end();
    return buffer.data();
}

// `path` needs its leading slash, as it is joined directly to the origin.
NBCore::HTTPRequest get(const NBFixture::FixtureServer& server, const QByteArray& path)
{
    NBCore::HTTPRequest request;
    request.url = (server.origin() + QString::fromUtf8(path)).toUtf8();
    request.method = "GET";
    return request;
}

// Reads the resident size from Linux's proc file system. A line such as `VmRSS:   12345 kB` loses
// its first six characters, is trimmed and cut at the space, giving 12345. Without such a line the
// result is 0.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

void PdfFirstPageAndPageChange(benchmark::State& state)
{
    application();
    NBFixture::FixtureServer server;
    const QByteArray bytes = largePDF();
    server.reply("GET", "/report.pdf", NBFixture::Reply::text(200, bytes, "application/pdf"));
    double first = 0;
    double change = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The first-page time covers the whole path: the request, the local copy, loading the
        // document and drawing.
        const QByteArray read = run(Nembra::Dashboard::preview(get(server, "/report.pdf"), Nembra::WorkFile::previewLimit));
        // Held for the whole pass, because the document is loaded from this copy's path.
        const std::shared_ptr<NBCore::FileDownload> copy = NBCore::FileDownload::previewing(read, QStringLiteral("report.pdf"));
        QPdfDocument document;
        document.load(copy->path());
        const QSizeF size = document.pagePointSize(0);
        // Draws at 1.25 pixels per point, so a side of 800 points becomes 1,000 pixels.
        QImage page = document.render(0, (size * 1.25).toSize());
        first = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        // Page index 25 has not been drawn before, and the document is already open, so this
        // measures the drawing of a new page alone.
        page = document.render(25, (size * 1.25).toSize());
        change = double(clock.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(page);
    }
    state.counters["pdf_bytes"] = double(bytes.size());
    state.counters["first_page_ms"] = first;
    state.counters["page_change_ms"] = change;
    std::printf("PDF of %.1f MB: first page %.0f ms (budget 600), page change %.0f ms (budget 100)\n",
                double(bytes.size()) / 1e6, first, change);
}
// One iteration, since `first` and `change` keep only the last pass.
BENCHMARK(PdfFirstPageAndPageChange)->Iterations(1)->Unit(benchmark::kMillisecond);

void LargeDownloadToDisk(benchmark::State& state)
{
    application();
    NBFixture::FixtureServer server;
    const qint64 length = 200LL * 1000 * 1000;
    // The body is described by a 64 KiB block and a total length, so the benchmark does not build
    // a 200 MB array that would blur the memory figure.
    server.reply("GET", "/large.bin", NBFixture::Reply::repeated(200, QByteArray(65536, 'z'), length));
    double seconds = 0;
    qint64 growth = 0;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        QElapsedTimer clock;
        clock.start();
        const std::shared_ptr<NBCore::FileDownload> file =
            run(Nembra::Dashboard::download(get(server, "/large.bin"), QStringLiteral("large.bin")));
        seconds = double(clock.nsecsElapsed()) / 1e9;
        // Read while `file` is still held, so memory it keeps counts as growth. This is the
        // difference between two samples, not the peak in between.
        growth = residentKiB() - before;
        // A truncated transfer would look fast, so it is reported as an error.
        if (file->size() != length)
            state.SkipWithError("short download");
    }
    // Decimal megabytes: 200 MB in half a second gives 400. The growth below is in KiB and is
    // divided by 1,024 instead.
    state.counters["MB_per_s"] = double(length) / 1e6 / seconds;
    state.counters["rss_growth_MB"] = double(growth) / 1024;
    std::printf("200 MB download: %.0f MB/s (budget 200), resident growth %.1f MB (budget 64)\n",
                double(length) / 1e6 / seconds, double(growth) / 1024);
}
BENCHMARK(LargeDownloadToDisk)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 30-slide presentation made by the converter itself from a flat OpenDocument file.
QByteArray presentation(const QTemporaryDir& folder)
{
    QString pages;
    // `%1` appears twice, in the page name and in the text, and the single `arg` fills both.
    for (int i = 1; i <= 30; ++i)
        pages += QStringLiteral("<draw:page draw:name=\"p%1\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" "
                                "svg:height=\"4cm\"><draw:text-box><text:p>第 %1 张幻灯片</text:p></draw:text-box></draw:frame></draw:page>")
                     .arg(i);
    QFile flat(folder.filePath(QStringLiteral("deck.fodp")));
    flat.open(QIODevice::WriteOnly);
    flat.write(QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
                   "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                   "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
                   "office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:body><office:presentation>%1"
                   "</office:presentation></office:body></office:document>")
                   .arg(pages)
                   .toUtf8());
    // Closing writes out buffered data before another process opens the file.
    flat.close();
    // Blocks until the converter exits. The profile inside the temporary folder keeps this run
    // apart from an office instance the user may have open. The output takes the input's base
    // name, hence `deck.pptx` below.
    QProcess::execute(QStringLiteral("soffice"),
                      {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                       QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile"))).toString(),
                       QStringLiteral("--convert-to"), QStringLiteral("pptx"), QStringLiteral("--outdir"), folder.path(),
                       flat.fileName()});
    QFile deck(folder.filePath(QStringLiteral("deck.pptx")));
    deck.open(QIODevice::ReadOnly);
    // When the conversion produced no file, the open fails and this returns an empty array, which
    // the caller takes as a missing converter.
    return deck.readAll();
}

void WarmConversionToFirstSlide(benchmark::State& state)
{
    application();
    QTemporaryDir folder;
    const QByteArray deck = presentation(folder);
    if (deck.isEmpty()) {
        state.SkipWithError("no converter");
        return;
    }
    // Warm: the converter's files are in the page cache.
    run(Nembra::OfficePreview::prepare(deck, QStringLiteral("pptx"), QStringLiteral("deck.pptx"), Nembra::Clock::system(),
                                       std::make_shared<Nembra::ConnectionToken>(Nembra::ConnectionKey{})));
    double milliseconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The same input as the warming call above, with a new token, so the pass measures a full
        // prepare whose program files were read before.
        const std::shared_ptr<Nembra::OfficePreview> office =
            run(Nembra::OfficePreview::prepare(deck, QStringLiteral("pptx"), QStringLiteral("deck.pptx"), Nembra::Clock::system(),
                                               std::make_shared<Nembra::ConnectionToken>(Nembra::ConnectionKey{})));
        QPdfDocument document;
        document.load(office->pdf());
        // One pixel per point here, unlike the 1.25 used for the PDF benchmark.
        const QImage first = document.render(0, document.pagePointSize(0).toSize());
        milliseconds = double(clock.nsecsElapsed()) / 1e6;
        // Checked after the clock is read, so it adds nothing to the time. The page count must
        // match the 30 slides written by `presentation`; change both together.
        if (document.pageCount() != 30 || first.isNull())
            state.SkipWithError("conversion lost slides");
    }
    state.counters["first_slide_ms"] = milliseconds;
    std::printf("30-slide presentation, warm: first slide after %.0f ms (budget 6000)\n", milliseconds);
}
BENCHMARK(WarmConversionToFirstSlide)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
