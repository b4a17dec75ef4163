/*
 * Builds a bubble's context menu from a snapshot of conditions, tested in the order in which the
 * entries appear; "copy" is the only unconditional one.
 */
#include "Nembra/Timeline/MessageMenu.h"

#include "NBCore/Text/DisplayFormat.h"

#include <QDateTime>

namespace Nembra {

QList<MessageMenuEntry> messageMenu(const MessageMenuInputs& in)
{
    QList<MessageMenuEntry> entries;
    if (in.soleAssistant)
        entries.append({QStringLiteral("date"),
                        NBCore::DisplayFormat::dateTime(QDateTime::fromMSecsSinceEpoch(qint64(in.timestamp)))});
    entries.append({QStringLiteral("copy"), QStringLiteral("复制")});
    if (in.searching)
        entries.append({QStringLiteral("locate"), QStringLiteral("定位原消息")});
    if (in.canWrite && !in.draftEditing)
        entries.append({QStringLiteral("quote"), QStringLiteral("引用回复")});
    if (!in.draftThread)
        entries.append({QStringLiteral("thread"), QStringLiteral("查看话题")});
    const auto* msgtype = in.content.stringPtr(u"msgtype");
    // Editing asks the most: an own "m.text" message that the room holds as an event, with neither
    // `dez.udizir` key, while the draft has no edit or file and no send is running.
    if (in.own && in.canWrite && msgtype && *msgtype == u"m.text" && !in.draftEditing && !in.draftFile &&
        !in.sending && in.storedMessage && !in.content.contains(u"dez.udizir.control") &&
        !in.content.contains(u"dez.udizir.answer"))
        entries.append({QStringLiteral("edit"), QStringLiteral("编辑")});
    if (in.own && in.canWrite && in.canRedact)
        entries.append({QStringLiteral("retract"), QStringLiteral("撤回"), true});
    return entries;
}

} // namespace Nembra
