/*
 * Works out in one pass what a chat row displays, so that drawing it needs no further lookups.
 * presentBubble() settles the sender and the run's status first, because the avatar column, the
 * sender line and the read line all depend on them; quote, file, process and text follow. It reads
 * its inputs without changing them, and the time texts come from a small cache that the timeline
 * functions share.
 */
#include "Nembra/Timeline/BubblePresenter.h"

#include "NBCore/Conversation/AssistantAddressing.h"
#include "NBCore/SecureInput/SecureInputMarker.h"
#include "NBCore/Text/DisplayFormat.h"
#include "Nembra/ChatMemberText/ChatMemberText.h"
#include "Nembra/Feed/MessageContent.h"
#include "Nembra/Feed/Notices.h"
#include "Nembra/Library/FileRowModel.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace Nembra {

namespace {

QDateTime instant(double milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds)).toLocalTime();
}

// The hour and minute of a local time. Formatting with the system locale and finding the local time are
// slow and a busy room has many messages a minute, so the text of each minute since the epoch is kept
// while the locale stays (time zones differ from it by whole minutes).
QString minuteText(double milliseconds)
{
    // One cache per thread, so no lock is needed.
    thread_local QLocale locale = NBCore::DisplayFormat::locale();
    thread_local QHash<qint64, QString> kept;
    const QLocale now = NBCore::DisplayFormat::locale();
    // The cache is bounded by emptying it whole: the call after the 4097th entry starts afresh.
    if (now != locale || kept.size() > 4096) {
        locale = now;
        kept.clear();
    }
    // 90,000 and 119,999 ms both give minute 1. Rounding down also holds before 1970, where a
    // plain cast would turn −0.5 into 0.
    const qint64 minute = qint64(std::floor(milliseconds / 60'000));
    auto found = kept.find(minute);
    if (found == kept.end())
        found = kept.insert(minute, NBCore::DisplayFormat::time(instant(milliseconds).time()));
    return *found;
}

} // namespace

QString timelineTime(double milliseconds)
{
    return minuteText(milliseconds);
}

QString timelineDateTime(double milliseconds)
{
    return NBCore::DisplayFormat::dateTime(instant(milliseconds));
}

bool BubbleScope::sameFor(const BubbleScope& other) const
{
    BubbleScope besidesPictures = *this;
    // Taking over the other's pictures lets the defaulted comparison judge the remaining fields,
    // including any added later. The task index compares by pointer, so a rebuilt one counts as a
    // change.
    besidesPictures.pictures = other.pictures;
    if (!(besidesPictures == other))
        return false;
    // {a: 1, b: 2} matches {b: 2, c: 3}, since a and c are in one map alone; against {b: 3} it
    // fails.
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        if (const auto theirs = other.pictures.constFind(it.key()); theirs != other.pictures.cend() && !(*theirs == *it))
            return false;
    return true;
}

BubbleTerms presentBubble(const ChatBubble& bubble, const BubblePlace& place, const RoomFeed& feed,
                          const BubbleScope& scope, const MessageIndex& messageIndex)
{
    using NBCore::ChatMessage;
    const ChatMessage& message = bubble.message;
    const QString& id = message.id();
    BubbleTerms terms;

    terms.own = message.sender() == scope.user;
    const bool agentSender = scope.agents.contains(message.sender());
    bool nobodyElse = true;
    // Stays true while the members are nobody but the user and this sender; the first other member
    // ends the search.
    for (auto member = scope.members.cbegin(); member != scope.members.cend() && nobodyElse; ++member)
        nobodyElse = member.key() == scope.user || member.key() == message.sender();
    terms.soleAssistant = !terms.own && scope.assistant && agentSender && nobodyElse;
    terms.senderName = scope.members.value(message.sender(), message.sender());
    terms.picture = scope.pictures.value(message.sender());

    const std::optional<RoomNotice> notice = RoomNotice::of(message, scope.user);
    const bool stopped = feed.stopped.contains(id) || feed.stopped.contains(bubble.id);
    const auto phase = feed.phases.constFind(id);
    const bool unavailable = phase != feed.phases.cend() && *phase == RunPhase::Unavailable;
    const auto steps = feed.process.constFind(id);
    const bool hasSteps = steps != feed.process.cend();
    terms.status = bubble.streaming || notice || stopped || unavailable;
    terms.tooltipTime = message.timestamp();

    // The order matters: a sole assistant has no avatar column, even for a grouped bubble.
    if (terms.own)
        terms.lead = BubbleTerms::Lead::Spacer;
    else if (terms.soleAssistant)
        terms.lead = BubbleTerms::Lead::None;
    else if (place.grouped)
        terms.lead = BubbleTerms::Lead::Placeholder;
    else
        terms.lead = BubbleTerms::Lead::Avatar;

    // A sole assistant gets this line just when there is a status to show, and then without its
    // name.
    terms.senderLine = !terms.own && !place.grouped && (!terms.soleAssistant || terms.status);
    if (terms.senderLine) {
        terms.senderNameShown = !terms.soleAssistant;
        terms.time = timelineTime(message.timestamp());
        // The first match wins, so a stopped run is not also called unavailable. Recorded steps
        // suppress the unavailable label, though the status stays true.
        if (stopped) {
            terms.runState = QStringLiteral("已停止");
        } else if (unavailable && !hasSteps) {
            terms.runState = QStringLiteral("运行不可用");
            terms.runStateWarning = true;
        } else if (bubble.streaming && !place.live) {
            terms.runState = QStringLiteral("正在输出…");
        }
        terms.reminder = notice && notice->reminder;
        terms.mention = notice && notice->isMention;
    }

    const std::optional<QString> recipient = NBCore::redundantAssistantRecipient(message, scope.user, scope.peer);
    if (const auto quoted = FeedContent::visibleReply(message, agentSender)) {
        terms.quoteEvent = *quoted;
        const ChatMessage* found = messageIndex.find(*quoted, feed.messages);
        if (!found) {
            terms.quote = QStringLiteral("↪ 原消息暂不可用");
        } else {
            const ChatMessage& original = *found;
            // Worked out for the quoted message itself, whose address can differ from the reply's.
            const auto hidden = NBCore::redundantAssistantRecipient(original, scope.user, scope.peer);
            terms.quote = QStringLiteral("↪ ") + NBCore::hidingAssistantAddress(original, original.body(), hidden);
        }
    }

    // Stands in when the scope has no task index, so that the lookup below still gets one to
    // search.
    static const TaskRecordIndex noTasks({});
    const std::optional<WorkFile> file =
        ChatLookups::chatFile(message, scope.room, scope.tasks ? *scope.tasks : noTasks, scope.agents);
    if (file) {
        terms.image = file->imageMessage;
        terms.file = rowValues(*file);
        if (!terms.image)
            if (const auto task = file->task())
                terms.taskTitle = task->title();
    }

    terms.process = !terms.own && agentSender && (place.live || hasSteps);
    if (hasSteps)
        terms.steps = int(steps->size());

    const bool processOnly = feed.processOnly(message);
    QString shown = NBCore::hidingAssistantAddress(message, bubble.text, recipient);
    // An agent's request for a credential reads as its text; the marker is for the card alone, which may
    // be hidden, as during a search.
    if (agentSender)
        if (const auto marker = NBCore::SecureInputMarker::read(shown))
            shown = marker->message;
    // A file's text is dropped when it merely repeats the name or path: "report.pdf" on that file
    // is hidden, "see report.pdf" is shown. That comparison takes the bubble's unaltered text,
    // while the test for emptiness takes the text left after the address and marker are removed.
    terms.textShown = !shown.isEmpty() && (!file || (bubble.text != file->name() && bubble.text != file->path)) &&
                      !(processOnly && hasSteps) &&
                      !message.content().contains(u"dez.udizir.execution");
    if (terms.textShown) {
        terms.text = shown;
        const ChatMemberText rich =
            ChatMemberText::cached(id, shown, message.content(), recipient, scope.members, scope.membersHash);
        // Rows laid out line by line leave the single block empty, so the text is not given twice.
        terms.richText = rich.lines.isEmpty() ? rich.body : QString();
        terms.textBreaks = int(shown.count(u'\n'));
        terms.textLines = rich.lineRows();
        terms.addressees = rich.addressees;
    }

    // The user's own messages get this line regardless; an assistant's reply gets it at the end of
    // its group, once it is neither streaming, stopped nor unavailable.
    terms.readLine = terms.own || (terms.soleAssistant && !place.more && !terms.status &&
                                   !processOnly && !place.live && !bubble.text.isEmpty());
    if (terms.readLine) {
        // The later time counts: a message sent at 60,000 ms and updated at 180,000 ms shows
        // minute 3, not 1.
        terms.readTime = timelineTime(std::max(message.timestamp(), message.updatedAt()));
        if (!terms.own)
            if (const auto label = feed.elapsedLabel(id))
                terms.elapsed = QStringLiteral("· ") + *label;
    }

    terms.topPadding = place.grouped ? 5 : 10;
    return terms;
}

} // namespace Nembra
