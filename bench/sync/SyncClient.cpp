// This client's half of the side-by-side sync benchmark: signs in to the benchmark's local deployment
// with a temporary workspace (no keychain, no disk cache), then times the connection from its start to
// the first applied sync reply and measures how much the process's resident memory grew meanwhile.
// Prints one JSON line: {"ms":…, "rssGrowthKiB":…, "rssRetainedKiB":…, "rooms":…, "stages":{…}}, the
// retained growth being what is left after the pass, once the allocator has handed its free memory back
// (the peer's counterpart is its growth after a garbage collection). The stages split the time, in ms:
// "request" until the sync request is made, "headers" until its reply's headers are read, "body" until
// the whole body is, "state" until the rooms hold the reply (parse, decode, room state), "feeds" until
// the feeds are built, "rest" until the connection reports the reply applied (read markers, receipts).
//
//   bench_sync_client <origin>
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Workspace/Workspace.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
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

// When each stage of the first sync ended, in ms from the start of the connection; -1 when not seen.
struct Stages {
    double request = -1;
    double headers = -1;
    double body = -1;
    double state = -1;
    double feeds = -1;
};

// Watches the session for the first sync request and notes when its request was made, its headers came
// and its body was complete.
class SyncRequestWatch : public QObject {
public:
    SyncRequestWatch(QObject& session, const QElapsedTimer& clock, Stages& stages) : m_clock(clock), m_stages(stages)
    {
        session.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A child is announced from inside its constructor: it is looked at once the event loop runs
        // again, which is before anything of its reply can arrive from the network thread.
        if (event->type() == QEvent::ChildAdded && m_stages.request < 0) {
            const double made = elapsed();
            QMetaObject::invokeMethod(
                this, [this, made, child = QPointer<QObject>(static_cast<QChildEvent*>(event)->child())] {
                    auto* reply = qobject_cast<QNetworkReply*>(child.data());
                    if (!reply || m_stages.request >= 0 || !reply->url().path().endsWith(QLatin1String("/sync")))
                        return;
                    m_stages.request = made;
                    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
                        if (m_stages.headers < 0)
                            m_stages.headers = elapsed();
                    });
                    // The last progress report comes with the last bytes, before the reply reports itself
                    // finished to the request, which then applies it before this watch would hear of that.
                    QObject::connect(reply, &QNetworkReply::downloadProgress, this,
                                     [this] { m_stages.body = elapsed(); });
                }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    double elapsed() const { return m_clock.nsecsElapsed() / 1e6; }
    const QElapsedTimer& m_clock;
    Stages& m_stages;
};

QCoro::Task<std::optional<Measurement>> measure(QString origin, Stages& stages)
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
    SyncRequestWatch watch(*workspace.api().transport(), clock, stages);
    // The first change after the body is complete ends the stage.
    const auto noteOnce = [&](double& stage) {
        return [&clock, &stages, end = &stage] {
            if (*end < 0 && stages.body >= 0)
                *end = clock.nsecsElapsed() / 1e6;
        };
    };
    QObject::connect(&workspace, &Nembra::Workspace::matrixChanged, token.get(), noteOnce(stages.state));
    QObject::connect(&workspace, &Nembra::Workspace::feedsChanged, token.get(), noteOnce(stages.feeds));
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
    Stages stages;
    QCoro::Task<> run = measure(QString::fromLocal8Bit(argv[1]), stages).then([&](const std::optional<Measurement>& result) {
        if (result) {
            // Each stage as its own length; one not seen takes no time and leaves it to the next.
            double previous = 0;
            const auto length = [&](double end) {
                const double stage = end < 0 ? 0 : end - previous;
                previous = end < 0 ? previous : end;
                return stage;
            };
            const double request = length(stages.request);
            const double headers = length(stages.headers);
            const double body = length(stages.body);
            const double state = length(stages.state);
            const double feeds = length(stages.feeds);
            const double rest = length(result->milliseconds);
            std::printf("{\"ms\":%.3f,\"rssGrowthKiB\":%lld,\"rssRetainedKiB\":%lld,\"rooms\":%d,"
                        "\"stages\":{\"request\":%.3f,\"headers\":%.3f,\"body\":%.3f,\"state\":%.3f,"
                        "\"feeds\":%.3f,\"rest\":%.3f}}\n",
                        result->milliseconds, static_cast<long long>(result->growthKiB),
                        static_cast<long long>(result->retainedKiB), result->rooms, request, headers, body, state,
                        feeds, rest);
            status = 0;
        }
        app.quit();
    });
    app.exec();
    return status;
}
