// This client's half of the side-by-side sync benchmark: signs in to the benchmark's local deployment
// with a temporary workspace (no keychain, no disk cache), then times the connection from its start to
// the first applied sync reply and measures how much the process's resident memory grew meanwhile.
// Prints one JSON line: {"ms":…, "rssGrowthKiB":…, "rssRetainedKiB":…, "rooms":…}, the retained growth
// being what is left after the pass, once the allocator has handed its free memory back (the peer's
// counterpart is its growth after a garbage collection).
//
//   bench_sync_client <origin>
#include "Nembra/Workspace/ConnectionToken.h"
#include "Nembra/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <optional>

namespace {

// The resident set of this process in KiB, from /proc/self/status.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Measurement {
    double milliseconds = 0;
    qint64 growthKiB = 0;
    qint64 retainedKiB = 0;
    int rooms = 0;
};

QCoro::Task<std::optional<Measurement>> measure(QString origin)
{
    Nembra::Workspace workspace(false);
    co_await workspace.login(origin, origin, QStringLiteral("alice"), QStringLiteral("secret"));
    const std::optional<NBCore::AccountSession> account = workspace.session();
    const std::optional<Nembra::ConnectionKey> key = workspace.connectionKey();
    if (!account || !key) {
        std::fprintf(stderr, "bench_sync_client: sign-in failed: %s\n", qPrintable(workspace.error().value_or(QString())));
        co_return std::nullopt;
    }

    auto token = std::make_shared<Nembra::ConnectionToken>(*key);
    std::optional<Measurement> result;
    QElapsedTimer clock;
    const qint64 before = residentKiB();
    QObject::connect(&workspace, &Nembra::Workspace::matrixConnected, token.get(), [&](int rooms) {
        result = Measurement{clock.nsecsElapsed() / 1e6, residentKiB() - before, 0, rooms};
        // What stays is read once the pass is over and the decoded reply is gone, when the connection
        // waits for the next reply.
        QTimer::singleShot(0, token.get(), [&] {
            malloc_trim(0);
            result->retainedKiB = residentKiB() - before;
            token->cancel();
        });
    });
    clock.start();
    QCoro::Task<> connection = workspace.connect(*account, token);
    co_await std::move(connection);
    co_return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_sync_client <origin>\n");
        return 2;
    }
    int status = 1;
    QCoro::Task<> run = measure(QString::fromLocal8Bit(argv[1])).then([&](const std::optional<Measurement>& result) {
        if (result) {
            std::printf("{\"ms\":%.3f,\"rssGrowthKiB\":%lld,\"rssRetainedKiB\":%lld,\"rooms\":%d}\n",
                        result->milliseconds, static_cast<long long>(result->growthKiB),
                        static_cast<long long>(result->retainedKiB), result->rooms);
            status = 0;
        }
        app.quit();
    });
    app.exec();
    return status;
}
