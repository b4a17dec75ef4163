// The long run of one connected client. The fixture deployment answers 20,000 long polls in a row as fast
// as the client asks, each with one to three new messages over 10 rooms (among them edits, redactions and
// read receipts), so that every room passes its 1,000-message cache limit many times. The workspace is a
// stored one whose cache folder is a temporary directory, and no room is selected: a room is trimmed in
// memory when its delayed cache write runs. At 10,000 and at 20,000 replies it reports the mean time per
// reply over the last 1,000, the resident set, and the counts of live QObjects, timers and open
// connections; what keeps growing between the two points is a leak of the long-running client.
#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SignInRoutes.h"
#include "FixtureDeployment/SyncRoutes.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Nembra/Workspace/MemoryKeychain.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <unordered_set>

// Qt's hooks for tools that follow objects (qhooks_p.h): slot 3 is called for every QObject made, slot 4
// for every QObject destroyed.
extern quintptr qtHookData[];

namespace {

using NBFixture::RecordedRequest;
using NBFixture::Reply;

constexpr int replyCount = 20'000;
constexpr int checkpoint = 10'000;
// The time per reply is the mean over this many replies before each checkpoint.
constexpr int timedReplies = 1'000;
constexpr int roomCount = 10;

// Every QObject alive, kept by Qt's object hooks.
struct LiveObjects {
    std::mutex lock;
    std::unordered_set<QObject*> objects;

    static LiveObjects& instance()
    {
        static LiveObjects live;
        return live;
    }
    static void added(QObject* object)
    {
        std::lock_guard guard(instance().lock);
        instance().objects.insert(object);
    }
    static void removed(QObject* object)
    {
        std::lock_guard guard(instance().lock);
        instance().objects.erase(object);
    }
    static void install()
    {
        qtHookData[3] = reinterpret_cast<quintptr>(&added);
        qtHookData[4] = reinterpret_cast<quintptr>(&removed);
    }
    // The objects, and the timers registered by those of this thread.
    static std::pair<qsizetype, qsizetype> count()
    {
        std::lock_guard guard(instance().lock);
        qsizetype timers = 0;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (QObject* object : instance().objects) {
            if (object->thread() == QThread::currentThread())
                timers += dispatcher->registeredTimers(object).size();
        }
        return {qsizetype(instance().objects.size()), timers};
    }
};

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

// The client's connections to the server: this process's sockets whose peer is the server's port.
int connectionsTo(int port)
{
    int count = 0;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failure)) {
        const int socket = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET
            && ntohs(peer.sin_port) == port)
            ++count;
    }
    return count;
}

QByteArray roomID(int room)
{
    return "!soak" + QByteArray::number(room) + ":nembra.test";
}

QByteArray message(const QByteArray& id, qint64 time, const QByteArray& body, const QByteArray& extra = {})
{
    return R"({"event_id":")" + id + R"(","type":"m.room.message","sender":"@bob:nembra.test","origin_server_ts":)"
        + QByteArray::number(time) + R"(,"content":{"msgtype":"m.text","body":")" + body + '"' + extra + "}}";
}

// The replies of the run: the first names the rooms, reply n (asked with since "s<n>") brings its events.
class SoakDeployment {
public:
    explicit SoakDeployment(NBFixture::FixtureServer& server)
    {
        server.route("GET", "/_matrix/client/v3/sync", [this, &server](const RecordedRequest& request) {
            // The server's own log of requests is not the client's memory.
            server.clearRequests();
            const qsizetype mark = request.target.indexOf('?');
            const QUrlQuery query(QString::fromUtf8(request.target.mid(mark + 1)));
            if (!query.hasQueryItem(QStringLiteral("since")))
                return Reply::json(200, first());
            const int n = query.queryItemValue(QStringLiteral("since")).mid(1).toInt();
            if (n > replyCount) {
                Reply idle = Reply::json(200, R"({"next_batch":"s)" + QByteArray::number(n) + R"("})");
                idle.held = true;
                return idle;
            }
            return Reply::json(200, next(n));
        });
    }

private:
    static QByteArray first()
    {
        QByteArray rooms;
        for (int room = 0; room < roomCount; ++room) {
            if (room > 0)
                rooms += ',';
            rooms += '"' + roomID(room) + R"(":{"state":{"events":[)"
                + R"({"event_id":"$create)" + QByteArray::number(room)
                + R"(","type":"m.room.create","state_key":"","sender":"@bob:nembra.test","origin_server_ts":1,"content":{}},)"
                + R"({"event_id":"$name)" + QByteArray::number(room)
                + R"(","type":"m.room.name","state_key":"","sender":"@bob:nembra.test","origin_server_ts":1,"content":{"name":"房间 )"
                + QByteArray::number(room) + R"("}}]},"timeline":{"events":[)"
                + message("$start" + QByteArray::number(room), 2, "开始") + R"(],"limited":false,"prev_batch":"p0"}})";
        }
        return R"({"next_batch":"s1","rooms":{"join":{)" + rooms + "}}}";
    }

    // One to three events; every 7th an edit of the room's previous message, every 11th a redaction of it,
    // and every 5th reply a read receipt for the newest event.
    QByteArray next(int n)
    {
        QHash<int, QByteArray> timelines;
        QByteArray newest;
        int newestRoom = 0;
        const int events = 1 + n % 3;
        for (int i = 0; i < events; ++i) {
            const int serial = n * 3 + i;
            const int room = (n * 7 + i * 3) % roomCount;
            const QByteArray id = "$e" + QByteArray::number(n) + '_' + QByteArray::number(i);
            const qint64 time = 1'000 + qint64(serial) * 1'000;
            QByteArray& previous = m_latest[room];
            QByteArray event;
            if (serial % 11 == 0 && !previous.isEmpty()) {
                event = R"({"event_id":")" + id + R"(","type":"m.room.redaction","sender":"@bob:nembra.test","redacts":")"
                    + previous + R"(","origin_server_ts":)" + QByteArray::number(time) + R"(,"content":{}})";
            } else if (serial % 7 == 0 && !previous.isEmpty()) {
                event = message(id, time, "* 改过", R"(,"m.new_content":{"msgtype":"m.text","body":"改过"},)"
                                                     R"("m.relates_to":{"rel_type":"m.replace","event_id":")"
                                    + previous + "\"}");
            } else {
                event = message(id, time, "第 " + QByteArray::number(serial) + " 条消息，带一些文字让它像真的消息");
                previous = id;
            }
            QByteArray& timeline = timelines[room];
            timeline += (timeline.isEmpty() ? "" : ",") + event;
            newest = id;
            newestRoom = room;
        }
        QByteArray joined;
        for (auto room = timelines.cbegin(); room != timelines.cend(); ++room) {
            if (!joined.isEmpty())
                joined += ',';
            // A timeline's token gives its first message a history cursor, which a trimmed room needs.
            joined += '"' + roomID(room.key()) + R"(":{"timeline":{"events":[)" + room.value()
                + R"(],"limited":false,"prev_batch":"p)" + QByteArray::number(n) + R"("})";
            if (n % 5 == 0 && room.key() == newestRoom)
                joined += R"(,"ephemeral":{"events":[{"type":"m.receipt","content":{")" + newest
                    + R"(":{"m.read":{"@bob:nembra.test":{"ts":)" + QByteArray::number(n) + "}}}}}]}";
            joined += '}';
        }
        return R"({"next_batch":"s)" + QByteArray::number(n + 1) + R"(","rooms":{"join":{)" + joined + "}}}";
    }

    // The newest plain message of each room, which edits and redactions refer to. Only the server's one
    // client asks, one request at a time.
    QHash<int, QByteArray> m_latest;
};

std::chrono::nanoseconds processCPUTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Checkpoint {
    double msPerReply = 0;
    // The process's CPU time (every thread: cache writes and feeds run beside the main one), which the load
    // of a shared machine does not stretch as it does the wall time.
    double cpuMsPerReply = 0;
    // The events the rooms hold, which every rebuild of a room's messages and feed walks: unlike the CPU
    // time, which the load of the shared machine stretches, a count that the run's length alone moves.
    qsizetype heldEvents = 0;
    qint64 residentKiB = 0;
    qsizetype objects = 0;
    qsizetype timers = 0;
    int connections = 0;
};

QCoro::Task<std::optional<std::pair<Checkpoint, Checkpoint>>> soak(NBFixture::FixtureServer& server)
{
    auto keychain = std::make_shared<NBTest::MemoryKeychain>();
    Nembra::Workspace workspace(true, nullptr, nullptr, Nembra::SessionVault(keychain));
    while (workspace.restoring())
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await workspace.login(server.origin(), server.origin(), QStringLiteral("alice"), QStringLiteral("secret"));
    const std::optional<NBCore::AccountSession> account = workspace.session();
    const std::optional<Nembra::ConnectionKey> key = workspace.connectionKey();
    if (!account || !key || workspace.temporary()) {
        std::fprintf(stderr, "bench_SyncSoak: sign-in failed: %s\n", qPrintable(workspace.error().value_or(QString())));
        co_return std::nullopt;
    }

    auto token = std::make_shared<Nembra::ConnectionToken>(*key);
    std::pair<Checkpoint, Checkpoint> result;
    QElapsedTimer clock;
    qint64 timedStart = 0;
    std::chrono::nanoseconds cpuStart{};
    QObject::connect(&workspace, &Nembra::Workspace::matrixChanged, token.get(), [&] {
        const int applied = workspace.matrix().nextBatch.value_or(QString()).mid(1).toInt() - 1;
        if (applied == checkpoint - timedReplies || applied == replyCount - timedReplies) {
            timedStart = clock.nsecsElapsed();
            cpuStart = processCPUTime();
        }
        if (applied != checkpoint && applied != replyCount)
            return;
        Checkpoint& point = applied == checkpoint ? result.first : result.second;
        point.msPerReply = double(clock.nsecsElapsed() - timedStart) / 1e6 / timedReplies;
        point.cpuMsPerReply = double((processCPUTime() - cpuStart).count()) / 1e6 / timedReplies;
        for (const NBCore::ChatRoom& room : workspace.matrix().rooms)
            point.heldEvents += room.events().size();
        // What the allocator keeps free is not the client's.
        malloc_trim(0);
        point.residentKiB = residentKiB();
        std::tie(point.objects, point.timers) = LiveObjects::count();
        point.connections = connectionsTo(server.port());
        if (applied == replyCount) {
            if (workspace.selected())
                std::fprintf(stderr, "bench_SyncSoak: a room was selected: %s\n", qPrintable(*workspace.selected()));
            token->cancel();
        }
    });
    clock.start();
    co_await workspace.connect(*account, token);
    co_return result;
}

void BM_SyncSoak(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_SyncSoak";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    LiveObjects::install();
    QTemporaryDir caches;
    qputenv("XDG_CACHE_HOME", caches.path().toUtf8());

    for (auto _ : state) {
        NBFixture::FixtureServer server;
        NBFixture::installEmptyController(server);
        NBFixture::SignInRoutes signIn(server, NBFixture::SignInRoutes::Account{});
        SoakDeployment deployment(server);
        std::optional<std::pair<Checkpoint, Checkpoint>> result;
        QCoro::Task<> run = soak(server).then([&](std::optional<std::pair<Checkpoint, Checkpoint>> measured) {
            result = std::move(measured);
            application.quit();
        });
        application.exec();
        if (!result) {
            state.SkipWithError("the soak did not run");
            return;
        }
        const auto report = [&](const char* at, const Checkpoint& point) {
            const std::string prefix(at);
            state.counters[prefix + "_ms_per_reply"] = point.msPerReply;
            state.counters[prefix + "_cpu_ms_per_reply"] = point.cpuMsPerReply;
            state.counters[prefix + "_held_events"] = double(point.heldEvents);
            state.counters[prefix + "_rss_MiB"] = double(point.residentKiB) / 1024;
            state.counters[prefix + "_qobjects"] = double(point.objects);
            state.counters[prefix + "_timers"] = double(point.timers);
            state.counters[prefix + "_connections"] = point.connections;
        };
        report("10k", result->first);
        report("20k", result->second);
        const double cacheFiles = double(std::distance(std::filesystem::recursive_directory_iterator(caches.path().toStdString()),
                                                       std::filesystem::recursive_directory_iterator()));
        state.counters["cache_entries"] = cacheFiles;
    }
}
BENCHMARK(BM_SyncSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
