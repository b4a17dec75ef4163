// Supplement receipts and the readers of a message.
#include "NBCore/Matrix/ChatRoom.h"

#include <algorithm>

namespace NBCore {

namespace {

bool hasVisibleCharacter(const QString& text)
{
    // An empty string gives false, because any_of over an empty range is false, and so does a
    // string made up only of spaces, tabs or line breaks.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}

bool isVersionOne(const JSONObject& object)
{
    // A missing version yields an empty optional, which compares unequal to 1.0, so an unversioned
    // object is refused like one of another version.
    return object.number(u"version") == 1.0;
}

// The users a content addresses among the audience members; the empty set means everyone.
QSet<QString> addressedUsers(const JSONObject& content, const QList<JSONObject>& audience)
{
    // When m.mentions is an object it decides alone and the body is not parsed. An empty user_ids
    // list therefore gives the empty set, which stands for everyone.
    if (const std::optional<JSONObject> mentions = content.object(u"m.mentions")) {
        if (mentions->isTrue(u"room"))
            return {};
        const QStringList ids = mentions->strings(u"user_ids");
        return QSet<QString>(ids.cbegin(), ids.cend());
    }
    const QString body = content.string(u"body").value_or(QString());
    QSet<QString> addressed;
    qsizetype position = 0;
    // Only the run of @ words at the start of the body addresses people. "@ann @bob ask @cy" can
    // address ann and bob, but the scan ends at "ask" and cy is not looked at.
    while (position < body.size()) {
        while (position < body.size() && body.at(position).isSpace())
            ++position;
        if (position == body.size())
            break;
        qsizetype wordEnd = position;
        while (wordEnd < body.size() && !body.at(wordEnd).isSpace())
            ++wordEnd;
        const QStringView word = QStringView(body).mid(position, wordEnd - position);
        position = wordEnd;
        if (!word.startsWith(u'@'))
            return addressed;
        if (word == u"@room")
            return {};
        const QString* match = nullptr;
        int matches = 0;
        for (const JSONObject& member : audience) {
            const QString* userID = member.stringPtr(u"user_id");
            if (!userID)
                continue;
            const QString* displayName = member.stringPtr(u"display_name");
            const qsizetype colon = userID->indexOf(QLatin1Char(':'));
            // A word matches as the full user ID, as the part of the ID before its colon, or as
            // the display name after the @. For "@ann:host" named "Annie", the words "@ann:host",
            // "@ann" and "@Annie" all match. A display name containing a space cannot match, since
            // words are split at spaces.
            const bool matched = word == *userID || (colon >= 0 && word == QStringView(*userID).left(colon))
                || (displayName && word.mid(1) == *displayName);
            if (matched) {
                match = userID;
                ++matches;
            }
        }
        // An unknown or ambiguous name also throws away the names gathered so far and falls back
        // to everyone, so a doubtful address widens the list of readers and does not hide one.
        if (matches != 1)
            return {};
        addressed.insert(*match);
    }
    return addressed;
}

} // namespace

// The result is all or nothing: an empty list means the message is not a valid supplement, and
// both callers rely on that.
QList<ChatRoom::Target> ChatRoom::supplementTargets(const ChatMessage& message) const
{
    const auto found = m_events.constFind(message.id());
    if (found == m_events.cend())
        return {};
    const MatrixEvent& event = *found;
    // A room ID may be absent but must match when present. The latestID test rules out a message
    // that has been edited, so targets are taken only from an event that is still its own latest
    // version.
    if (event.type() != u"dez.udizir.group_control" || event.state_key() || (event.room_id() && *event.room_id() != m_id)
        || event.sender() != message.sender() || event.isRedacted() || message.latestID() != message.id()
        || messageReceipts.removed.contains(message.id()))
        return {};
    const JSONObject& content = event.content();
    const QString* action = content.stringPtr(u"action");
    const QString* body = content.stringPtr(u"body");
    const JSONValue* targets = content.find(u"targets");
    if (!isVersionOne(content) || !action || *action != u"steer" || !body || !hasVisibleCharacter(*body) || !targets
        || !targets->arrayPtr())
        return {};

    QList<Target> result;
    QSet<QString> taken;
    for (const JSONValue& element : *targets->arrayPtr()) {
        // An element that is not an object leaves both agent and run null, so the test below
        // rejects it along with incomplete targets.
        const JSONObject* target = element.objectPtr();
        const QString* agent = target ? target->stringPtr(u"agent_id") : nullptr;
        const QString* run = target ? target->stringPtr(u"run_id") : nullptr;
        // One bad or repeated target makes the whole supplement invalid.
        if (!agent || !agent->startsWith(QLatin1Char('@')) || !agent->contains(QLatin1Char(':'))
            || *agent == message.sender() || taken.contains(*agent) || !run || !hasVisibleCharacter(*run))
            return {};
        // Repeats are judged by agent alone: the same agent with two different runs still voids
        // the list.
        taken.insert(*agent);
        result.append(Target{*agent, *run});
    }
    return result;
}

// Gives one row per target, in the order of the targets, and no rows for a message that is not a
// valid supplement. Evidence can be looked up by the message's own ID because supplementTargets
// demands that it equals the latest ID.
QList<SupplementReceipt> ChatRoom::supplementReceipts(const ChatMessage& message) const
{
    const QSet<QString>& removed = messageReceipts.removed;
    const QHash<QString, MessageReceipts::Evidence> evidence = messageReceipts.evidence.value(message.id());
    const QHash<QString, MessageReceipts::Rejection> rejections = messageReceipts.rejections.value(message.id());
    QList<SupplementReceipt> rows;
    for (const Target& target : supplementTargets(message)) {
        std::optional<QString> acceptance;
        for (auto it = evidence.cbegin(); it != evidence.cend() && !acceptance; ++it) {
            // Evidence without a run never equals a target's run, so a plain read entry is not
            // taken for an acceptance.
            if (it->sender == target.agent && it->run == target.run && !removed.contains(it.key()))
                acceptance = it.key();
        }
        SupplementReceipt row{target.agent, SupplementReceipt::Status::unconfirmed(), std::nullopt};
        for (auto it = rejections.cbegin(); it != rejections.cend(); ++it) {
            if (it->agent == target.agent && it->run == target.run && !removed.contains(it.key())) {
                row.status = SupplementReceipt::Status::rejected(it->reason);
                row.receiptID = it.key();
                break;
            }
        }
        // At this point receiptID is set only if a rejection was found, so a rejection outranks an
        // acceptance of the same run.
        if (!row.receiptID && acceptance) {
            row.status = SupplementReceipt::Status::accepted();
            row.receiptID = acceptance;
        }
        rows.append(row);
    }
    return rows;
}

QList<MessageReader> ChatRoom::readers(const ChatMessage& message, const QSet<QString>& agents,
                                       const QSet<QString>& humans, bool includeUnconfirmed) const
{
    // Evidence and receipts are matched against the latest edit, so reading an earlier version
    // does not count as reading the current one.
    const QString targetID = message.latestID().isEmpty() ? message.id() : message.latestID();
    const QSet<QString>& removed = messageReceipts.removed;
    const auto found = m_events.constFind(message.id());
    if (found == m_events.cend() || found->isRedacted() || (found->room_id() && *found->room_id() != m_id)
        || removed.contains(message.id()) || removed.contains(targetID))
        return {};
    const MatrixEvent& event = *found;
    const QList<Target> targets = supplementTargets(message);
    const auto displayName = [this](const QString& user) { return members.value(user, user); };

    QHash<QString, MessageReader> evidenceRows;
    const QHash<QString, MessageReceipts::Evidence> evidence = messageReceipts.evidence.value(targetID);
    for (auto it = evidence.cbegin(); it != evidence.cend(); ++it) {
        const MessageReceipts::Evidence& entry = it.value();
        if (removed.contains(it.key()) || entry.sender == message.sender())
            continue;
        bool singleTargetAcceptance = false;
        // An entry tied to a run counts only if that agent and run are among the targets. For a
        // message that is no valid supplement the targets are empty, and such entries are dropped.
        if (entry.run) {
            const bool addressed = std::any_of(targets.cbegin(), targets.cend(), [&](const Target& target) {
                return target.agent == entry.sender && target.run == *entry.run;
            });
            if (!addressed)
                continue;
            singleTargetAcceptance = targets.size() == 1;
        }
        const auto existing = evidenceRows.constFind(entry.sender);
        // By preference: a single-target acceptance, then any read entry, then any entry.
        if (singleTargetAcceptance || existing == evidenceRows.cend() || !existing->read)
            evidenceRows.insert(entry.sender, MessageReader{entry.sender, displayName(entry.sender), entry.read,
                                                            it.key(), singleTargetAcceptance});
    }

    // A receipt in the message's thread, else an unthreaded one.
    const QString thread = message.threadID().value_or(QStringLiteral("main"));
    const auto position = [&](const QString& user) -> std::optional<QString> {
        const SmallMap<ReaderThread, QString>& positions = messageReceipts.positions;
        // The empty thread name is the key of an unthreaded receipt. The first key found wins; the
        // two positions are not compared.
        for (const ReaderThread& key : {ReaderThread{user, thread}, ReaderThread{user, QString()}}) {
            if (const auto found = positions.constFind(key); found != positions.cend())
                return *found;
        }
        return std::nullopt;
    };

    const JSONValue* audienceValue = event.content().find(u"dez.udizir.read_audience");
    // Without a recorded audience only confirmed readers are listed: evidence rows, plus humans
    // whose receipt stands exactly on the target event. Here includeUnconfirmed has no effect.
    if (!audienceValue) {
        for (const QString& human : humans) {
            if (human == message.sender() || agents.contains(human) || evidenceRows.contains(human))
                continue;
            if (position(human) == targetID)
                evidenceRows.insert(human, MessageReader{human, displayName(human), true, std::nullopt, false});
        }
        QList<MessageReader> rows = evidenceRows.values();
        // The rows come out of a hash in no fixed order, so sorting by ID keeps the list stable
        // between calls.
        std::sort(rows.begin(), rows.end(), [](const MessageReader& a, const MessageReader& b) { return a.id < b.id; });
        return rows;
    }

    const JSONObject* audience = audienceValue->objectPtr();
    const JSONValue* membersValue = audience ? audience->find(u"members") : nullptr;
    // An audience that is present but malformed gives no readers at all, even if evidence was
    // found; it does not fall back to the branch above.
    if (!audience || !isVersionOne(*audience) || !membersValue || !membersValue->arrayPtr())
        return {};
    QList<JSONObject> audienceMembers;
    for (const JSONValue& element : *membersValue->arrayPtr()) {
        if (const JSONObject* member = element.objectPtr())
            audienceMembers.append(*member);
    }
    const QSet<QString> addressed = addressedUsers(event.content(), audienceMembers);

    const auto hasRead = [&](const QString& user) {
        const std::optional<QString> at = position(user);
        if (at == targetID)
            return true;
        // For an edited message only a receipt on the edit itself counts, so the timestamp
        // comparison below serves unedited messages alone.
        if (targetID != message.id())
            return false;
        const auto marked = at ? m_events.constFind(*at) : m_events.cend();
        // A receipt on a later event implies this message was read: with the message at 1000, a
        // receipt on an event at 1500 counts and one on another event at 1000 does not. No
        // receipt, or one on an event not held here, is treated as time 0.
        return message.timestamp() < (marked == m_events.cend() ? 0.0 : marked->timestamp());
    };

    QList<MessageReader> rows;
    QSet<QString> listed;
    // Rows keep the audience's order, and evidence from users outside the audience is left out.
    for (const JSONObject& member : audienceMembers) {
        const QString* userID = member.stringPtr(u"user_id");
        if (!userID || !userID->startsWith(QLatin1Char('@')) || *userID == message.sender()
            || (!addressed.isEmpty() && !addressed.contains(*userID)) || listed.contains(*userID))
            continue;
        listed.insert(*userID);
        const QString* memberName = member.stringPtr(u"display_name");
        const QString name = memberName ? *memberName : displayName(*userID);
        // Evidence outranks both receipts and the member's kind, so an agent with evidence is
        // listed even when includeUnconfirmed is false.
        if (const auto row = evidenceRows.constFind(*userID); row != evidenceRows.cend()) {
            rows.append(MessageReader{*userID, name, row->read, row->receiptID, row->acceptedSupplement});
            continue;
        }
        const QString* kind = member.stringPtr(u"kind");
        // Either sign of being an agent, the recorded kind or the agents set, overrides every sign
        // of being human. A member with neither sign counts as human only through the kind "human"
        // or the humans set.
        const bool human = !(kind && *kind == u"agent") && !agents.contains(*userID)
            && ((kind && *kind == u"human") || humans.contains(*userID));
        // Humans get a row whether or not they have read the message; others without evidence
        // appear only on request, as unread.
        if (human)
            rows.append(MessageReader{*userID, name, hasRead(*userID), std::nullopt, false});
        else if (includeUnconfirmed)
            rows.append(MessageReader{*userID, name, false, std::nullopt, false});
    }
    return rows;
}

} // namespace NBCore
