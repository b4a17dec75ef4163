/*
 * Collects the read receipts of one event by following the homeserver's paged relations list. Each
 * page is decoded into a ReceiptPage, filtered into the result, and its token becomes the next
 * request's start. Requests run strictly one after another, because each needs the token of the
 * one before.
 */
#include "Nembra/ReadStatusView/SessionReceipts.h"

#include "Nembra/Feed/DisplayEvents.h"

#include <QSet>

namespace Nembra {

namespace {

const QString relation = QStringLiteral("dez.udizir.session_receipt");

struct ReceiptPage {
    QList<NBCore::MatrixEvent> chunk;
    std::optional<QString> nextBatch;

    static ReceiptPage fromJSON(const NBCore::JSONObject& object)
    {
        using namespace NBCore::Decoding;
        return {required<QList<NBCore::MatrixEvent>>(object, u"chunk"), optional<QString>(object, u"next_batch")};
    }
};

} // namespace

// The parameters are taken by value, so they live in the coroutine's frame across every wait.
QCoro::Task<QList<NBCore::MatrixEvent>> sessionReceipts(std::shared_ptr<NBCore::APIClient> api, NBCore::AccountSession account,
                                                        QString room, QString target,
                                                        std::shared_ptr<NBCore::Cancellation> cancellation)
{
    const QStringList path{QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v1"),
                           QStringLiteral("rooms"),   room,                     QStringLiteral("relations"),
                           target,                    relation};
    QMap<QString, QString> query{{QStringLiteral("limit"), QStringLiteral("100")}};
    QSet<QString> seen;
    QList<NBCore::MatrixEvent> result;
    for (int page = 0; page < sessionReceiptPages; ++page) {
        const ReceiptPage reply = co_await api->request<ReceiptPage>(account.matrix(), path, account.accessToken(),
                                                                    QStringLiteral("GET"), query, std::nullopt,
                                                                    std::nullopt, cancellation);
        for (const NBCore::MatrixEvent& event : reply.chunk) {
            // Both the event's type and the target it names must match; other relations in the
            // page are skipped.
            if (event.type() == relation && FeedEvents::readTarget(event) == target)
                result.append(event);
        }
        // Tokens "a", "b", "a" end the loop after three requests: the second "a" would only fetch
        // a known page again.
        if (!reply.nextBatch || reply.nextBatch->isEmpty() || seen.contains(*reply.nextBatch))
            break;
        if (cancellation && cancellation->cancelled())
            break;
        seen.insert(*reply.nextBatch);
        // Replaces the previous token, since the map holds one value per key; the limit stays.
        query.insert(QStringLiteral("from"), *reply.nextBatch);
    }
    co_return result;
}

} // namespace Nembra
