/*
 * Turns the feed's list of expected readers into the line shown under a message, and orders and
 * sizes the list of those readers. A group room shows only how many have read; elsewhere a
 * supplement's state takes precedence over the reader counts.
 */
#include "Nembra/ReadStatusView/ReadLabel.h"

#include "Nembra/Feed/RoomFeed.h"

#include <algorithm>

namespace Nembra {

ReadLabel readLabel(const RoomFeed& feed, const NBCore::ChatRoom& room, const NBCore::ChatMessage& message,
                    const ReadPositions& positions, const QSet<QString>& agents, const QSet<QString>& humans,
                    bool group)
{
    ReadLabel label;
    label.readers = feed.readers(message, room, positions, agents, humans, group);
    const qsizetype total = label.readers.size();
    const qsizetype read = std::count_if(label.readers.cbegin(), label.readers.cend(),
                                         [](const MessageReader& reader) { return reader.read; });
    const std::optional<SupplementStatus> supplement = feed.supplementStatus(message.id(), room, agents);
    // Set before the group branch, so it holds there too, although the group text does not name
    // the supplement's state.
    label.pending = supplement == SupplementStatus::Rejected || supplement == SupplementStatus::Ended;
    if (group) {
        label.text = total == 0 ? QStringLiteral("已发送") : QStringLiteral("已读 %1").arg(read);
        // In a group the button depends on there being readers, unlike the check on the event's
        // content at the end.
        label.interactive = total > 0;
        return label;
    }
    if (supplement)
        label.text = supplementStatusText(*supplement);
    else if (total == 0)
        label.text = QStringLiteral("已发送");
    else if (total == 1)
        label.text = read == 1 ? QStringLiteral("已读") : QStringLiteral("未读");
    else
        label.text = QStringLiteral("已读 %1/%2").arg(read).arg(total);
    // Whatever the block holds: its presence alone says the message expects readers.
    const auto event = room.events().constFind(message.id());
    // An event the room does not hold gives no button, even when readers were found.
    label.interactive = event != room.events().cend() && event->content().contains(u"dez.udizir.read_audience");
    return label;
}

QList<MessageReader> readFirst(const QList<MessageReader>& readers)
{
    QList<MessageReader> ordered = readers;
    // A stable partition keeps the given order within both halves; a plain one could shuffle them.
    std::stable_partition(ordered.begin(), ordered.end(), [](const MessageReader& reader) { return reader.read; });
    return ordered;
}

int readersListHeight(qsizetype readers)
{
    // Five readers need 160 points, eight reach 256 exactly, and a ninth adds no height.
    return int(std::min<qsizetype>(256, 32 * readers));
}

} // namespace Nembra
