#include "Nembra/Workspace/MacSync.h"

#include "Nembra/Feed/ParallelWork.h"

namespace Nembra {

const QString syncFilter = QStringLiteral(
    R"({"room":{"timeline":{"limit":50},"state":{"lazy_load_members":true},"ephemeral":{"types":["m.receipt"]}},"presence":{"types":[]}})");

namespace {

// The events of a batch, without copying them.
const QList<NBCore::MatrixEvent>* eventsOf(const std::optional<NBCore::EventBatch>& batch)
{
    return batch && batch->events ? &*batch->events : nullptr;
}

void readMarkers(const NBCore::SyncResponse::JoinedRoom& joined, const QString& room, QHash<QString, QString>& markers)
{
    const QList<NBCore::MatrixEvent>* events = eventsOf(joined.account_data);
    if (!events)
        return;
    for (const NBCore::MatrixEvent& event : *events) {
        if (event.type() != u"m.fully_read")
            continue;
        if (const QString* target = event.content().stringPtr(u"event_id"))
            markers.insert(room, *target);
    }
}

void readReceipts(const NBCore::SyncResponse::JoinedRoom& joined, const QString& room,
                  QHash<QString, ReadPositions>& receipts)
{
    const QList<NBCore::MatrixEvent>* events = eventsOf(joined.ephemeral);
    if (!events)
        return;
    for (const NBCore::MatrixEvent& event : *events) {
        if (event.type() != u"m.receipt")
            continue;
        for (const NBCore::ReadReceipt& receipt : event.readReceipts())
            receipts[room].merge(ReaderKey{receipt.user, receipt.thread}, ReadPosition{receipt.event, receipt.ts.value_or(0)});
    }
}

// The reply with the read markers and receipts of its joined rooms.
MacSync withReadState(NBCore::SyncResponse sync)
{
    // The standard reply already keeps each joined room's ephemeral and account-data batches, read
    // with the same tolerant event lists, so a second pass over the JSON is not needed.
    MacSync reply{std::move(sync), {}, {}};
    if (!reply.sync.rooms || !reply.sync.rooms->join)
        return reply;
    const QHash<QString, NBCore::SyncResponse::JoinedRoom>& joined = *reply.sync.rooms->join;
    for (auto room = joined.cbegin(); room != joined.cend(); ++room) {
        readMarkers(room.value(), room.key(), reply.markers);
        readReceipts(room.value(), room.key(), reply.receipts);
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
    // The first sync's events run to megabytes: they are decoded on the pool, a chunk at a time.
    return withReadState(NBCore::SyncResponse::parseBody(
        body, [](qsizetype count, const std::function<void(qsizetype, qsizetype)>& work) { forEachRange(count, 1, work); }));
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
