// The pictures of 200 image messages loaded at once from a local deployment: every request, wait and
// decode runs beside the GUI thread, whose longest stall while they run is reported.
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/Pictures.h"
#include "Nembra/ChatImage/ChatThumbnail.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

void BM_GUIThreadWhileTwoHundredPicturesDecode(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    NBFixture::FixtureServer server;
    // A camera-sized picture, so that each decode scales down.
    server.reply("GET", "/_matrix/client/v1/media/thumbnail/*",
                 NBFixture::Reply::text(200, NBFixture::Pictures::png(QSize(1600, 1200), QColor(0x3C8DDE)), "image/png"));
    const NBCore::ServerAddress address(server.origin());
    const Nembra::LoginSession login{NBCore::AccountSession(address, address, QStringLiteral("t"), QStringLiteral("@a:x")),
                                     std::nullopt};
    double worst = 0;
    double start = 0;
    for (auto _ : state) {
        int done = 0;
        QElapsedTimer clock;
        qint64 last = 0;
        double stall = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            stall = std::max(stall, double(now - last) / 1e6);
            last = now;
        });
        QEventLoop loop;
        clock.start();
        tick.start();
        for (int i = 0; i < 200; ++i) {
            const Nembra::WorkFile file{.source = Nembra::WorkFile::Media{QStringLiteral("mxc://x/p%1").arg(i)},
                                        .path = QStringLiteral("p.png"), .size = 1000, .imageMessage = true};
            [](Nembra::WorkFile file, Nembra::LoginSession login, int* done, QEventLoop* loop) -> QCoro::Task<> {
                const QImage image = co_await Nembra::ChatThumbnail::load(std::move(file), std::move(login), nullptr);
                if (image.isNull())
                    qFatal("a picture did not load");
                if (++*done == 200)
                    loop->quit();
            }(file, login, &done, &loop);
        }
        // Starting the loads is one stretch of work of its own, measured apart from the waits.
        last = clock.nsecsElapsed();
        start = std::max(start, double(last) / 1e6);
        loop.exec();
        tick.stop();
        worst = std::max(worst, stall);
        state.counters["stall_ms"] = stall;
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["start_ms"] = start;
}
BENCHMARK(BM_GUIThreadWhileTwoHundredPicturesDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
