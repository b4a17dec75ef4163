// Avatar pictures: decoding an animated GIF into face-sized frames, the cache's bound on frames held,
// and the rooms' picture events read again after one room changed.
#include "FixtureDeployment/Pictures.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Portraits/PortraitCache.h"
#include "Nembra/Dashboard/RoomPortraitEvents.h"

#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using namespace Nembra;

// Measures three costs behind avatar pictures: decoding a GIF into a thumbnail, filling a picture
// cache beyond its bound, and looking up picture events across many rooms. All input is generated
// in memory, and the cache is given a loader that makes its pictures on the spot, so neither disk
// nor network is in the figures. The first two benchmarks call this function for its effect alone,
// to have a Qt application in place. Its argc and argv are static because QCoreApplication keeps
// referring to them for as long as it lives.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_Portraits";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A GIF of 400 × 400 decoded into frames of 96 pixels. 120 such frames pass the pixel budget of an
// animation and stay on their first frame; 100 frames are the most that animate.
void DecodeAnimatedGIF(benchmark::State& state)
{
    application();
    QList<NBFixture::Pictures::Frame> frames;
    // The frame count comes from Arg() at the registration, 120 or 100. Three degrees of hue a
    // frame make each one differ, and the last of 120 gets 357, still below the limit of 359.
    for (int i = 0; i < state.range(0); ++i)
        frames.append({QColor::fromHsv(i * 3, 200, 200), 4});
    const QByteArray gif = NBFixture::Pictures::gif(QSize(400, 400), frames);
    qsizetype decoded = 0;
    for (auto _ : state) {
        const std::optional<PortraitImage> image = Portrait::thumbnail(gif);
        // A picture that fails to decode counts as 0 frames, so a failure shows in the counter and
        // does not end the run.
        decoded = image ? image->frames.size() : 0;
        benchmark::DoNotOptimize(image);
    }
    state.counters["frames"] = double(decoded);
    state.counters["KiB"] = double(gif.size()) / 1024;
}
// Only the aggregates of the five repetitions, such as mean and median, are printed, for the
// counters as well as the times.
BENCHMARK(DecodeAnimatedGIF)->Arg(120)->Arg(100)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 300 animated pictures of 8 frames each asked in turn: the cache keeps at most 512 frames.
void CacheHoldsItsFrameBound(benchmark::State& state)
{
    application();
    const NBCore::ServerAddress address(QStringLiteral("https://hs.example"));
    const LoginSession login{NBCore::AccountSession(address, address, QStringLiteral("token"), QStringLiteral("@bench:hs")), std::nullopt};
    qsizetype frames = 0;
    for (auto _ : state) {
        // A new cache each iteration, so every run starts empty. The loader is a coroutine and
        // captures nothing: captures would live in the lambda object, which would then have to
        // outlive each suspended call.
        PortraitCache cache([](Portrait, LoginSession, std::shared_ptr<NBCore::Cancellation>) -> QCoro::Task<std::optional<PortraitImage>> {
            PortraitImage image;
            // The eight entries share one pixel buffer, since QImage copies its data only when
            // written to. The cache is filled by frame count, not by real memory use.
            image.frames = QList<QImage>(8, QImage(96, 96, QImage::Format_ARGB32_Premultiplied));
            // One rising end time for each frame, so this list must stay as long as the frame
            // list.
            image.ends = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
            co_return image;
        });
        // Each picture is waited for before the next is asked, so loads never overlap. The 300
        // pictures bring 2,400 frames, while 512 frames are room for 64 pictures.
        for (int i = 0; i < 300; ++i)
            QCoro::waitFor(cache.image(Portrait{QStringLiteral("agent"), QString::number(i)}, login));
        frames = cache.frameCount();
    }
    state.counters["frames"] = double(frames);
    // Worked out as if each frame had its own four bytes a pixel: 512 frames give about 18.9 MB.
    state.counters["MB"] = double(frames) * 96 * 96 * 4 / 1e6;
}
BENCHMARK(CacheHoldsItsFrameBound)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A membership's key is the member's own ID, so it serves as the sender too; with an empty key the
// room's owner is the sender.
NBCore::MatrixEvent stateEvent(const QString& id, const QString& type, const QString& key, double time, NBCore::JSONObject content)
{
    NBCore::MatrixEvent::Fields fields;
    fields.event_id = id;
    fields.sender = key.isEmpty() ? QStringLiteral("@owner:hs") : key;
    fields.type = type;
    fields.origin_server_ts = time;
    fields.state_key = key;
    fields.content = std::move(content);
    return NBCore::MatrixEvent(std::move(fields));
}

// 200 rooms of 1,000 events (a tenth of them memberships, a few room pictures); after one room's
// events change, the picture events of every room are asked for again.
void RoomPicturesAfterOneRoomChanged(benchmark::State& state)
{
    QList<NBCore::ChatRoom> rooms;
    for (int r = 0; r < 200; ++r) {
        NBCore::ChatRoom room(QStringLiteral("!room%1:hs").arg(r));
        QHash<QString, NBCore::MatrixEvent> events;
        for (int e = 0; e < 1000; ++e) {
            const QString id = QStringLiteral("$%1-%2").arg(r).arg(e);
            // Gives 100 memberships for only four users, as multiples of 10 taken modulo 40 are 0,
            // 10, 20 or 30. The next branch matches 1, 251, 501 and 751, so a room has four
            // picture events and 896 messages.
            if (e % 10 == 0)
                events.insert(id, stateEvent(id, QStringLiteral("m.room.member"), QStringLiteral("@u%1:hs").arg(e % 40), e,
                                             {{QStringLiteral("membership"), QStringLiteral("join")},
                                              {QStringLiteral("avatar_url"), QStringLiteral("mxc://hs/u%1").arg(e)}}));
            else if (e % 250 == 1)
                events.insert(id, stateEvent(id, QStringLiteral("m.room.avatar"), QString(), e,
                                             {{QStringLiteral("url"), QStringLiteral("mxc://hs/r%1").arg(e)}}));
            else
                events.insert(id, stateEvent(id, QStringLiteral("m.room.message"), QString(), e,
                                             {{QStringLiteral("body"), QStringLiteral("消息 %1").arg(e)}}));
        }
        room.setEvents(std::move(events));
        rooms.append(std::move(room));
    }
    RoomPortraitIndex index;
    // Fills the index before timing, so that in each iteration only the changed room is new to it.
    for (const NBCore::ChatRoom& room : std::as_const(rooms))
        benchmark::DoNotOptimize(index.of(room));
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rooms take turns: the first iteration changes room 0, and the 201st comes back to
        // it.
        NBCore::ChatRoom& room = rooms[changed++ % rooms.size()];
        QHash<QString, NBCore::MatrixEvent> events = room.events();
        const QString id = QStringLiteral("$new-%1").arg(changed);
        // User 1 is not among the four members built above, and the time, 5001 at first, is later
        // than any event there.
        events.insert(id, stateEvent(id, QStringLiteral("m.room.member"), QStringLiteral("@u1:hs"), 5000 + changed,
                                     {{QStringLiteral("membership"), QStringLiteral("join")}}));
        room.setEvents(std::move(events));
        state.ResumeTiming();
        qsizetype members = 0;
        // All 200 rooms are asked, not just the changed one, so the figure includes the lookups
        // that find nothing new.
        for (const NBCore::ChatRoom& each : std::as_const(rooms))
            members += index.of(each).members.size();
        benchmark::DoNotOptimize(members);
    }
}
BENCHMARK(RoomPicturesAfterOneRoomChanged)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
