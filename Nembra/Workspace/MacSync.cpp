#include "Nembra/Workspace/MacSync.h"

#include "Nembra/Feed/ParallelWork.h"

#include <vector>

namespace Nembra {

const QString syncFilter = QStringLiteral(
    R"({"room":{"timeline":{"limit":50},"state":{"lazy_load_members":true},"ephemeral":{"types":["m.receipt"]}},"presence":{"types":[]}})");

namespace {

// The events of a batch, without copying them.
const QList<NBCore::MatrixEvent>* eventsOf(const std::optional<NBCore::EventBatch>& batch)
{
    return batch && batch->events ? &*batch->events : nullptr;
}

// The user's fully-read marker (the last one given) and every reader's latest receipt in one joined room.
struct RoomReadState {
    std::optional<QString> marker;
    ReadPositions receipts;
};

RoomReadState readState(const NBCore::SyncResponse::JoinedRoom& joined)
{
    RoomReadState state;
    if (const QList<NBCore::MatrixEvent>* events = eventsOf(joined.account_data)) {
        for (const NBCore::MatrixEvent& event : *events) {
            if (event.type() != u"m.fully_read")
                continue;
            if (const QString* target = event.content().stringPtr(u"event_id"))
                state.marker = *target;
        }
    }
    if (const QList<NBCore::MatrixEvent>* events = eventsOf(joined.ephemeral)) {
        QList<QList<NBCore::ReadReceipt>> lists;
        qsizetype count = 0;
        for (const NBCore::MatrixEvent& event : *events) {
            if (event.type() == u"m.receipt")
                count += lists.emplaceBack(event.readReceipts()).size();
        }
        state.receipts.reserve(count);
        for (const QList<NBCore::ReadReceipt>& receipts : std::as_const(lists)) {
            for (const NBCore::ReadReceipt& receipt : receipts)
                state.receipts.merge(ReaderKey{receipt.user, receipt.thread},
                                     ReadPosition{receipt.event, receipt.ts.value_or(0)});
        }
    }
    return state;
}

// The reply with the read markers and receipts of its joined rooms, read room by room over `ranges`
// when given: a large room of a first sync names thousands of readers.
MacSync withReadState(NBCore::SyncResponse sync, const NBCore::RangeRunner& ranges = {})
{
    // The standard reply already keeps each joined room's ephemeral and account-data batches, read
    // with the same tolerant event lists, so a second pass over the JSON is not needed.
    MacSync reply{std::move(sync), {}, {}};
    if (!reply.sync.rooms || !reply.sync.rooms->join)
        return reply;
    const QHash<QString, NBCore::SyncResponse::JoinedRoom>& joined = *reply.sync.rooms->join;
    std::vector<QHash<QString, NBCore::SyncResponse::JoinedRoom>::const_iterator> rooms;
    rooms.reserve(std::size_t(joined.size()));
    for (auto room = joined.cbegin(); room != joined.cend(); ++room)
        rooms.push_back(room);
    std::vector<RoomReadState> states(rooms.size());
    const auto read = [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            states[std::size_t(i)] = readState(rooms[std::size_t(i)].value());
    };
    if (ranges)
        ranges(qsizetype(rooms.size()), read);
    else
        read(0, qsizetype(rooms.size()));
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        if (states[i].marker)
            reply.markers.insert(rooms[i].key(), *std::move(states[i].marker));
        if (!states[i].receipts.isEmpty())
            reply.receipts.insert(rooms[i].key(), std::move(states[i].receipts));
    }
    return reply;
}

} // namespace

MacSync MacSync::fromJSON(const NBCore::JSONObject& object)
{
    return withReadState(NBCore::SyncResponse::fromJSON(object));
}

MacSync MacSync::parse(QByteArrayView json)
{
    return withReadState(NBCore::SyncResponse::parse(json));
}

MacSync MacSync::parseBody(const QByteArray& body)
{
    // The first sync's events run to megabytes: they are decoded on the pool, a chunk at a time, and the
    // rooms' read state is read there too.
    const NBCore::RangeRunner pool = [](qsizetype count, const std::function<void(qsizetype, qsizetype)>& work) {
        forEachRange(count, 1, work);
    };
    return withReadState(NBCore::SyncResponse::parseBody(body, pool), pool);
}

NBCore::JSONReading::BodyPreparation MacSync::prepareForBody(qint64 length)
{
    return NBCore::SyncResponse::prepareForBody(length);
}

namespace RequestHelpers {

QCoro::Task<MacSync> macSync(NBCore::APIClient& api, NBCore::AccountSession account, std::optional<QString> since,
                             std::shared_ptr<NBCore::Cancellation> cancellation)
{
    QMap<QString, QString> query{{QStringLiteral("filter"), syncFilter},
                                 {QStringLiteral("timeout"), since ? QStringLiteral("30000") : QStringLiteral("0")}};
    if (since)
        query.insert(QStringLiteral("since"), *since);
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                           QStringLiteral("sync")};
    co_return co_await api.perform<MacSync>(account.matrix(), path, account.accessToken(), QStringLiteral("GET"),
                                            query, std::nullopt, std::nullopt, false, NBCore::ReplyLimit::sync,
                                            std::move(cancellation));
}

} // namespace RequestHelpers

} // namespace Nembra
