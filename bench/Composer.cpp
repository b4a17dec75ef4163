// The composer in a busy room of about 5,000 messages: what one keystroke costs and that it signals no
// timeline row; the mention menu of a room of 2,000 members; and the longest stall of the GUI thread
// while a 4 MiB image is pasted or a file at the ceiling is attached.
#include "bench/Support/BenchApplication.h"
#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Timeline/ComposerModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/GeneratedRoom.h"
#include "tests/Nembra/Workspace/WorkspaceProbe.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using NBTest::GeneratedRoom;

using Application = NBBench::BenchApplication<>;

// A signed-in workspace with two rooms: a generated one with a long timeline, which is selected,
// and a crowd that has members but no messages. The state is put in directly, so no sync has to
// run first.
struct BusyRoom {
    BusyRoom()
    {
        QList<NBCore::JSONObject> workers;
        for (const QString& agent : GeneratedRoom::agents())
            workers.append(NBCore::JSONObject{{"name", agent}, {"matrixUserID", agent}});
        Nembra::WorkspaceProbe::setWorkers(workspace, workers);
        const NBCore::AccountSession account(NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:9")),
                                             NBCore::ServerAddress(QStringLiteral("http://127.0.0.1:9")),
                                             QStringLiteral("token"), QStringLiteral("@alice:hs"));
        Nembra::WorkspaceProbe::setSignedSession(workspace, Nembra::LoginSession{account, std::nullopt});
        NBCore::ChatRoom room(GeneratedRoom::roomID);
        for (const char* member : {"@alice:hs", "@bob:hs", "@carol:hs"})
            room.members.insert(QString::fromLatin1(member), QString::fromLatin1(member));
        Nembra::ingestMac(room, GeneratedRoom::events(10'000, 11));
        NBCore::ChatRoom crowd(QStringLiteral("!crowd:hs"));
        // 7919 shares no factor with 2000, so the product modulo 2000 hits each number once: 0,
        // 1919, 1838 and so on. This gives 2,000 different members, inserted out of order.
        for (int i = 0; i < 2000; ++i)
            crowd.members.insert(QStringLiteral("@member%1:hs").arg((i * 7919) % 2000), QStringLiteral("成员 %1").arg(i));
        workspace.editMatrix([&](NBCore::MatrixState& matrix) {
            matrix.rooms.insert(room.id(), room);
            matrix.rooms.insert(crowd.id(), crowd);
        });
        // Comes after the edit, as the room must be in the matrix state before it can be rebuilt
        // and selected.
        workspace.rebuild(room.id());
        workspace.setSelected(room.id());
    }

    // Declared before the workspace, so the application exists when the workspace is constructed.
    const Application& application = NBBench::madeOnce<Application>();
    Nembra::Workspace workspace{false};
};

// Built at the first call and shared by the benchmarks, so whatever one of them changes in the
// workspace is still there for the next.
BusyRoom& busy()
{
    static BusyRoom room;
    return room;
}

void KeystrokeInTheDraft(benchmark::State& state)
{
    BusyRoom& room = busy();
    Nembra::RoomTimeline timeline(&room.workspace, Nembra::Conversation{GeneratedRoom::roomID, "忙碌的房间", "", false});
    // Work left over from creating the timeline is finished here, before the counters below begin.
    timeline.flush();
    Nembra::ComposerModel& composer = *timeline.composer();
    // Counts signals, not rows: ten rows inserted together add one.
    int rowSignals = 0;
    QAbstractItemModel* rows = timeline.rows();
    for (auto signal : {&QAbstractItemModel::dataChanged})
        QObject::connect(rows, signal, [&] { ++rowSignals; });
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, [&] { ++rowSignals; });
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved, [&] { ++rowSignals; });
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++rowSignals; });
    const int before = timeline.recomputes();
    QString text;
    for (auto _ : state) {
        text.append(u'字');
        // Bounds the draft. With the 500 iterations set below, the text grows from 1 to 500
        // characters and is not cleared; a higher count would start over.
        if (text.size() > 500)
            text.clear();
        composer.setText(text);
        // Inside the timed loop, so that work the edit leaves to the event loop is charged to the
        // keystroke.
        QCoreApplication::processEvents();
    }
    state.counters["rowSignals"] = rowSignals;
    state.counters["recomputes"] = timeline.recomputes() - before;
}
BENCHMARK(KeystrokeInTheDraft)->Unit(benchmark::kMicrosecond)->Iterations(500);

void MentionMenuOf2000Members(benchmark::State& state)
{
    BusyRoom& room = busy();
    qsizetype items = 0;
    for (auto _ : state) {
        // A new composer in each pass, so the time covers its construction together with building
        // the mention list.
        Nembra::ComposerModel composer(&room.workspace, QStringLiteral("!crowd:hs"), false);
        items = composer.mentions().size();
    }
    state.counters["items"] = double(items);
}
BENCHMARK(MentionMenuOf2000Members)->Unit(benchmark::kMillisecond);

// The longest time between two turns of the event loop while the composer reads an attachment.
double longestStall(Nembra::ComposerModel& composer, const std::function<void()>& start)
{
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer tick;
    // The gaps between ticks are the measure, so even an idle event loop reports about a
    // millisecond.
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Ticks at 2 ms and 9 ms give a gap of 7 ms; the largest gap is kept.
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    tick.start();
    clock.start();
    // Runs on this thread before the loop turns. As last is still zero, its whole duration falls
    // into the first gap.
    start();
    // Turns the loop for at least 5 ms even if nothing is being read any more. The wait is limited
    // as well, so reading() is checked again without an event having to arrive.
    while (composer.reading() || clock.elapsed() < 5)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The turn that finished the read.
    QCoreApplication::processEvents();
    // Adds the stretch since the last tick, which no later tick would record.
    longest = std::max(longest, double(clock.nsecsElapsed() - last) / 1e6);
    return longest;
}

void AttachmentStalls(benchmark::State& state)
{
    BusyRoom& room = busy();
    QImage image(1400, 1000, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 31 % 256, y * 17 % 256, (x ^ y) % 256, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    // Pads the data after the end of the encoded image up to 4 MiB; a larger image is kept whole
    // because the maximum is taken. The added bytes are not initialised.
    png.resize(std::max<qsizetype>(png.size(), 4 * 1024 * 1024));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ceiling.bin"));
    {
        // The enclosing block closes the file, so its content is written out before the composer
        // reads it.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1024 * 1024, 'x');
        // 100 blocks of 1 MiB make 104,857,600 bytes.
        for (int i = 0; i < 100; ++i)
            file.write(block);
    }
    double paste = 0;
    double local = 0;
    for (auto _ : state) {
        Nembra::ComposerModel composer(&room.workspace, GeneratedRoom::roomID, false);
        composer.removeAttachment();
        // Keeps the worst stall of all passes, not an average. The attachment is removed before
        // and after, so each measurement begins without one.
        paste = std::max(paste, longestStall(composer, [&] { composer.pasteImage(png); }));
        composer.removeAttachment();
        local = std::max(local, longestStall(composer, [&] { composer.attachLocal(QUrl::fromLocalFile(path)); }));
        composer.removeAttachment();
    }
    state.counters["pasteStallMs"] = paste;
    state.counters["ceilingFileStallMs"] = local;
}
BENCHMARK(AttachmentStalls)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
