/*
 * Turns room events into entries of the receipt tables, one event per call. Redactions and read
 * receipts are settled first, each by its own rule. The two acknowledging types then share the
 * checks on id, version, sender and status before they part. Their entries are keyed by the
 * recording event's own id, so taking in the same event twice overwrites its entry instead of
 * adding another.
 */
#include "NBCore/Matrix/MessageReceipts.h"

#include "NBCore/Matrix/MatrixEvent.h"

namespace NBCore {

namespace {

bool isVersionOne(const JSONObject& content)
{
    return content.number(u"version") == 1.0;
}

bool isEventID(const std::optional<QString>& text)
{
    return text && text->startsWith(QLatin1Char('$'));
}

} // namespace

void MessageReceipts::ingest(const MatrixEvent& event, const QString& room)
{
    // An event that carries no room id is taken as belonging to `room`.
    if (event.state_key() || (event.room_id() && *event.room_id() != room))
        return;

    if (event.type() == u"m.room.redaction") {
        if (const QString* target = event.redactionTarget())
            removed.insert(*target);
        return;
    }

    if (event.type() == u"m.receipt") {
        // Only the ephemeral form: a timeline event of this type comes from a member, not from the server.
        if (event.event_id() || event.sender())
            return;
        const QList<ReadReceipt> receipts = event.readReceipts();
        // A first sync's receipt names most readers of a large room at once.
        if (receipts.size() > positions.size())
            positions.reserve(positions.size() + receipts.size());
        for (const ReadReceipt& receipt : receipts) {
            // A later receipt for the same user and thread replaces the position without comparing
            // the two; threaded and unthreaded positions stay apart.
            if (receipt.detailed && receipt.event.startsWith(QLatin1Char('$')))
                positions.insert({receipt.user, receipt.thread.value_or(QString())}, receipt.event);
        }
        return;
    }

    const JSONObject& content = event.content();
    const bool sessionReceipt = event.type() == u"dez.udizir.session_receipt";
    if (!sessionReceipt && event.type() != u"dez.udizir.group_control_ack")
        return;
    if (!isEventID(event.event_id()))
        return;
    const QString& ownID = *event.event_id();
    // Must precede the content checks: redaction strips content, so they would return before the
    // id is recorded.
    if (event.isRedacted()) {
        removed.insert(ownID);
        return;
    }
    if (!isVersionOne(content) || !event.sender() || !event.sender()->startsWith(QLatin1Char('@')))
        return;
    const std::optional<QString> status = content.string(u"status");
    if (!status)
        return;

    if (sessionReceipt) {
        if (*status != u"received" && *status != u"read")
            return;
        const std::optional<JSONObject> relation = content.object(u"m.relates_to");
        if (!relation || relation->string(u"rel_type") != event.type())
            return;
        const std::optional<QString> target = relation->string(u"event_id");
        if (!isEventID(target))
            return;
        // A "received" receipt is stored too, with `read` false.
        evidence[*target].insert(ownID, Evidence{*event.sender(), *status == u"read", std::nullopt});
        return;
    }

    const std::optional<QString> request = content.string(u"request_event_id");
    const std::optional<QString> run = content.string(u"run_id");
    if (!isEventID(request) || !run || run->isEmpty())
        return;
    // Other statuses record nothing. "accepted" from run r1 for $a gives evidence[$a][ownID] =
    // {sender, true, r1}.
    if (*status == u"rejected")
        rejections[*request].insert(ownID, Rejection{*event.sender(), *run, content.string(u"reason")});
    else if (*status == u"accepted")
        evidence[*request].insert(ownID, Evidence{*event.sender(), true, *run});
}

} // namespace NBCore
