// The GUI thread's longest stall while the preview sheet readies what it shows: a 40-megapixel
// photograph, a 100-page PDF and an office document through the converter. The window cannot draw
// while its thread is held, so the longest stall is the least the longest frame takes; the goal is
// no stall over 50 ms. Each iteration reads the file from a local deployment and waits until the
// viewer's content is chosen.
#include "FixtureDeployment/DemoPreviews.h"
#include "FixtureDeployment/FixtureServer.h"
#include "Nembra/Library/FilePreview.h"
#include "Nembra/Library/Views/PreviewContent.h"
#include "Nembra/Workspace/Workspace.h"
#include "bench/Support/BenchApplication.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace Nembra;

struct Offscreen {
    Offscreen() { qputenv("QT_QPA_PLATFORM", "offscreen"); }
};

struct Deployment {
    Offscreen platform;
    NBBench::BenchApplication<QGuiApplication> application;
    NBFixture::FixtureServer server;
    Workspace workspace{false};
    Deployment()
    {
        const NBCore::ServerAddress address(server.origin());
        WorkspaceProbe::setSignedSession(
            workspace, LoginSession{NBCore::AccountSession(address, address, QStringLiteral("token"),
                                                           QStringLiteral("@alice:nembra.test")),
                                    std::nullopt});
    }
};

Deployment& deployment()
{
    static Deployment* made = new Deployment;
    return *made;
}

// 8000 × 5000 of noise under soft bands: a photograph's size, little of it compressible.
QByteArray photograph()
{
    QImage image(8000, 5000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0x3f3f3fu) | quint32((y * 255 / 5000) << 16) | quint32(x * 255 / 8000);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return buffer.data();
}

// A manual of 100 pages, each with a picture of noise, about 20 MB.
QByteArray hundredPages()
{
    QImage picture(320, 200, QImage::Format_RGB32);
    QRandomGenerator random(11);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < 100; ++page) {
        if (page > 0)
            writer.newPage();
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = 0xff000000u | random.generate();
        }
        painter.drawImage(QRectF(40, 420, 320, 200), picture);
        painter.setFont(QFont(QStringLiteral("Sans"), 12));
        for (int line = 0; line < 22; ++line)
            painter.drawText(40, 60 + line * 16, QStringLiteral("第 %1 页 第 %2 行：预览读取与解码的时间。").arg(page + 1).arg(line + 1));
    }
    painter.end();
    return buffer.data();
}

// Opens `name` with `bytes` as the sheet does and records the longest gap between ticks of a 1 ms
// timer on the GUI thread until the content has its viewer.
void longestStall(benchmark::State& state, const QString& name, const QByteArray& bytes, const QString& kind)
{
    Deployment& d = deployment();
    d.server.reply("GET", "/api/v1/humans/Alice/files/" + name.toUtf8(), NBFixture::Reply::text(200, bytes));
    double longest = 0;
    for (auto _ : state) {
        FilePreview preview(&d.workspace, WorkFile{.source = WorkFile::Personal{QStringLiteral("Alice")}, .path = name,
                                                   .size = bytes.size()});
        PreviewContent content;
        content.setPreview(&preview);
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        double stall = 0;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            stall = std::max(stall, double(now - last) / 1e6);
            last = now;
        });
        ticks.start();
        preview.start();
        while (content.kind() != kind && (preview.loading() || content.kind().isEmpty() || content.kind() == u"decoding"))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        stall = std::max(stall, double(clock.nsecsElapsed() - last) / 1e6);
        if (content.kind() != kind)
            state.SkipWithError(("shown as " + content.kind() + u' ' + preview.failure()).toStdString().c_str());
        longest = std::max(longest, stall);
        state.counters["open_ms"] = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["bytes"] = double(bytes.size());
}

void Photograph(benchmark::State& state)
{
    // The application first: drawing a page needs its fonts.
    deployment();
    static const QByteArray bytes = photograph();
    longestStall(state, QStringLiteral("照片.jpg"), bytes, QStringLiteral("image"));
}
BENCHMARK(Photograph)->Unit(benchmark::kMillisecond)->Iterations(3);

void HundredPagePdf(benchmark::State& state)
{
    // The application first: drawing a page needs its fonts.
    deployment();
    static const QByteArray bytes = hundredPages();
    longestStall(state, QStringLiteral("手册.pdf"), bytes, QStringLiteral("pdf"));
}
BENCHMARK(HundredPagePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void OfficeDocument(benchmark::State& state)
{
    // The application first: drawing a page needs its fonts.
    deployment();
    static const QByteArray bytes = NBFixture::sampleDocument(QStringLiteral("requirements.docx"));
    longestStall(state, QStringLiteral("需求说明.docx"), bytes, QStringLiteral("pdf"));
}
BENCHMARK(OfficeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
