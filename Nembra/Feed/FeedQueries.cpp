// What the timeline asks of a built feed: bubble groups, control anchors, tool search, run times, notices,
// event lookup, read state and the agent runs of the room.
#include "Nembra/Feed/FeedFacts.h"
#include "Nembra/Feed/MessageContent.h"
#include "Nembra/Feed/RoomFeed.h"
#include "Nembra/Feed/ToolActivity.h"
#include "Nembra/Feed/UnreadNotice.h"

#include <QRegularExpression>

using namespace NBCore;

namespace Nembra {

namespace {

// One key outside this list is enough to keep a message out of a bubble group, so content with
// data unknown here is never merged.
bool hasOnlyPlainKeys(const JSONObject& content)
{
    static const QSet<QString> plain{
        QStringLiteral("body"),          QStringLiteral("msgtype"),          QStringLiteral("formatted_body"),
        QStringLiteral("format"),        QStringLiteral("m.relates_to"),     QStringLiteral("dir.iruzud.run_id"),
        QStringLiteral("dir.iruzud.run"),
    };
    for (const auto& member : content) {
        if (!plain.contains(member.first))
            return false;
    }
    return true;
}

// The searched texts of every owner's tool steps, those of owners with the very same steps taken from `before`.
void readToolTexts(FeedFacts::ToolTexts& made, const QHash<QString, QList<JSONObject>>& process,
                   const FeedFacts::ToolTexts* before)
{
    // The copy shares its storage with the feed's hash, which is what lets matching() and
    // prepareSearch() tell later, by isSharedWith, whether these texts still fit.
    made.process = process;
    made.groups.reserve(process.size());
    for (auto steps = process.cbegin(); steps != process.cend(); ++steps) {
        const auto known = before ? before->process.constFind(steps.key()) : process.cend();
        // Sharing is tested by storage, not by content: steps that are equal but stored apart are
        // read again, while a hit copies the group already folded.
        if (before && known != before->process.cend() && known->isSharedWith(*steps)) {
            made.texts.addGroup(before->texts, before->groups.value(steps.key()));
        } else {
            for (qsizetype index = 0; index < steps->size(); ++index)
                for (const QString& text : ToolActivity(steps->at(index), index).searchedTexts())
                    made.texts.add(text);
            // An owner without steps still closes a group, which keeps the group numbers in step
            // with the insertions below.
            made.texts.endGroup();
        }
        // The size before the insertion is the new group's number: the first owner gets 0, the
        // second 1.
        made.groups.insert(steps.key(), made.groups.size());
    }
}

} // namespace

// ---- bubble grouping and timeline queries

bool RoomFeed::groups(const ChatBubble& bubble, const ChatBubble& previous, const QString& user) const
{
    const ChatMessage& current = bubble.message;
    const ChatMessage& before = previous.message;
    if (current.sender() != before.sender() || current.sender() == user)
        return false;
    if (FeedContent::runKey(current) != FeedContent::runKey(before)
        || FeedContent::thread(current.content()) != FeedContent::thread(before.content()))
        return false;
    const double gap = current.timestamp() - before.timestamp();
    // The order matters as well as the distance: a gap of 0 or 119999 still groups, 120000 does
    // not, and neither does a bubble dated before the previous one.
    if (gap < 0 || gap >= 120000)
        return false;
    // Both bubbles must pass, so one with steps, media, blocks, a reply, a stop or a notice for
    // this user breaks the group on either side of it.
    const auto plain = [&](const ChatBubble& item) {
        const ChatMessage& m = item.message;
        if (item.streaming || item.text.isEmpty() || FeedContent::reply(m) || process.contains(m.id())
            || phases.contains(m.id()) || stopped.contains(item.id) || !hasOnlyPlainKeys(m.content()))
            return false;
        const FeedFacts::Message* known = facts(m);
        const bool media = known ? known->media : FeedContent::media(m).has_value();
        const bool blocks = known ? !known->blocks().isEmpty() : !FeedContent::blocks(m).isEmpty();
        return !media && !blocks && !RoomNotice::of(m, user);
    };
    return plain(previous) && plain(bubble);
}

// Prefers the latest bubble with tool steps to the latest one of the run: with steps on the first
// bubble and none on the second, the first is returned. A run without a bubble gives none.
std::optional<QString> RoomFeed::controlAnchor(const Execution& run) const
{
    const QString& key = run.messageRunID.isEmpty() ? run.id : run.messageRunID;
    std::optional<QString> last;
    std::optional<QString> lastWithSteps;
    for (const ChatBubble& bubble : bubbles) {
        const ChatMessage& m = bubble.message;
        if (m.sender() != run.agent || (FeedContent::runKey(m) != key && m.id() != key))
            continue;
        last = bubble.id;
        if (process.contains(m.id()))
            lastWithSteps = bubble.id;
    }
    return lastWithSteps ? lastWithSteps : last;
}

std::vector<bool> RoomFeed::matching(const QString& term) const
{
    // Each change of a search term asks about every bubble: the texts are read and folded once per feed,
    // so that each term is one pass over the folded bubble texts and one over the folded tool texts.
    if (term.isEmpty())
        return std::vector<bool>(std::size_t(bubbles.size()), true);
    FeedFacts::RunMemo& memo = *m_runs;
    bool read = false;
    // The background reading fills toolTextsAhead, so nothing may look into it before wait()
    // returns.
    if (memo.toolTextsReading) {
        memo.toolTextsReading->wait();
        memo.toolTextsReading.reset();
        // The reading was made for the steps as they stood at its start; if the feed's steps have
        // other storage by now, it is dropped and the texts are read again below.
        if (memo.toolTextsAhead->process.isSharedWith(process)) {
            memo.toolTexts = std::exchange(memo.toolTextsAhead, nullptr);
            memo.toolTextsBefore.reset();
            read = true;
        }
        memo.toolTextsAhead.reset();
    }
    if (!memo.toolTexts || !memo.toolTexts->process.isSharedWith(process)) {
        auto made = std::make_shared<FeedFacts::ToolTexts>();
        readToolTexts(*made, process, memo.toolTexts ? memo.toolTexts.get() : memo.toolTextsBefore.get());
        memo.toolTexts = std::move(made);
        memo.toolTextsBefore.reset();
        read = true;
    }
    // New tool texts renumber their groups, so bubbleTools has to be rebuilt with them even when
    // the bubbles are the same.
    if (read || !memo.searchedBubbles.isSharedWith(bubbles)) {
        memo.searchedBubbles = bubbles;
        memo.bubbleTexts = FoldedTexts();
        memo.bubbleTools.clear();
        memo.bubbleTools.reserve(std::size_t(bubbles.size()));
        for (const ChatBubble& bubble : bubbles) {
            memo.bubbleTexts.add(bubble.text);
            // One group per bubble makes group i of bubbleTexts bubble i, which is why held can be
            // passed to holding() directly.
            memo.bubbleTexts.endGroup();
            // -1 marks a bubble whose message owns no steps; the lookup below tests for it before
            // indexing.
            memo.bubbleTools.push_back(memo.toolTexts->groups.value(bubble.message.id(), -1));
        }
        read = true;
    }
    if (!read && memo.matchedTerm == term)
        return memo.matched;

    std::vector<bool> held(std::size_t(bubbles.size()), false);
    if (const std::optional<QString> folded = FoldedTexts::foldedTerm(term)) {
        memo.bubbleTexts.holding(*folded, held);
        // holding() needs one place per group and only sets places to true, hence the fresh
        // vector.
        std::vector<bool> tools(std::size_t(memo.toolTexts->texts.groups()));
        memo.toolTexts->texts.holding(*folded, tools);
        // A bubble is a hit through its own text or its message's steps: with bubbleTools {-1, 0}
        // and the term in tool group 0 only, held becomes {false, true}.
        for (std::size_t i = 0; i < held.size(); ++i)
            held[i] = held[i] || (memo.bubbleTools[i] >= 0 && tools[std::size_t(memo.bubbleTools[i])]);
    } else {
        // What a folded search cannot answer, the comparison answers text by text.
        for (qsizetype i = 0; i < bubbles.size(); ++i) {
            const ChatBubble& bubble = bubbles.at(i);
            const QList<JSONObject> steps = process.value(bubble.message.id());
            bool found = bubble.text.contains(term, Qt::CaseInsensitive);
            for (qsizetype index = 0; !found && index < steps.size(); ++index)
                found = ToolActivity(steps.at(index), index).matches(term);
            held[std::size_t(i)] = found;
        }
    }
    memo.matchedTerm = term;
    memo.matched = held;
    return held;
}

void RoomFeed::prepareSearch() const
{
    FeedFacts::RunMemo& memo = *m_runs;
    // A reading already begun is left alone even when the steps have changed since; matching()
    // decides whether its result still fits.
    if (memo.toolTextsReading || (memo.toolTexts && memo.toolTexts->process.isSharedWith(process)))
        return;
    auto made = std::make_shared<FeedFacts::ToolTexts>();
    memo.toolTextsAhead = made;
    std::shared_ptr<const FeedFacts::ToolTexts> before = memo.toolTexts ? memo.toolTexts : memo.toolTextsBefore;
    // The job captures its own copy of the hash and shares ownership of both text sets, so it does
    // not depend on the feed staying alive or unaltered.
    memo.toolTextsReading = std::make_shared<SideWork>([made, process = process, before = std::move(before)] {
        readToolTexts(*made, process, before.get());
    });
}

std::optional<QString> RoomFeed::elapsedLabel(const QString& key) const
{
    const auto seconds = elapsed.constFind(key);
    if (seconds == elapsed.cend())
        return std::nullopt;
    // Zero has its own wording, so 0 reads as under one second and 42 as 42 seconds; a key without
    // a time gives no label at all.
    if (*seconds == 0)
        return QStringLiteral("用时不到 1 秒");
    return QStringLiteral("用时 %1 秒").arg(*seconds);
}

// ---- notices and event lookup

QString RoomNotice::title() const
{
    return reminder ? QStringLiteral("主动提醒 · ") + *reminder : QStringLiteral("@你");
}

std::optional<RoomNotice> RoomNotice::of(const ChatMessage& message, const QString& user)
{
    if (user.isEmpty() || message.sender() == user)
        return std::nullopt;
    const JSONObject& content = message.content();
    std::optional<QString> title;
    if (const JSONObject* reminder = content.objectPtr(u"dir.iruzud.assistant_reminder");
        reminder && FeedContent::text(*reminder, u"recipient") == user && content.stringPtr(u"body"))
        title = reminder->string(u"title");
    const JSONObject* mentions = content.objectPtr(u"m.mentions");
    const bool mention = mentions && mentions->strings(u"user_ids").contains(user);
    if (!title && !mention)
        return std::nullopt;
    return RoomNotice{message, title, mention};
}

QList<RoomNotice> RoomFeed::notices(const QString& user) const
{
    QList<RoomNotice> result;
    // Walks the bubbles backwards, so the notice of the last bubble comes first.
    for (auto it = bubbles.crbegin(); it != bubbles.crend(); ++it) {
        if (std::optional<RoomNotice> notice = RoomNotice::of(it->message, user))
            result.append(std::move(*notice));
    }
    return result;
}

QList<RoomNotice> RoomFeed::unreadNotices(const QString& user, const std::optional<QString>& marker,
                                          const ChatRoom& room) const
{
    if (!marker || !room.events().contains(*marker))
        return {};
    QList<RoomNotice> result;
    for (RoomNotice& notice : notices(user)) {
        if (isUnread(*this, notice, marker, room))
            result.append(std::move(notice));
    }
    return result;
}

bool isUnread(const RoomFeed& feed, const RoomNotice& notice, const std::optional<QString>& marker, const ChatRoom& room)
{
    const QHash<QString, MatrixEvent>& events = room.events();
    const auto markerEvent = marker ? events.constFind(*marker) : events.cend();
    if (markerEvent == events.cend())
        return false;
    // Compared is the event that latestID names for the notice, or else the notice's own: with the
    // marker at 500, a notice from 400 whose latest event is from 600 is unread.
    const auto shown = events.constFind(feed.latestID.value(notice.id(), notice.id()));
    return shown != events.cend() && shown->timestamp() > markerEvent->timestamp();
}

std::optional<QString> RoomFeed::root(const QString& eventID, const ChatRoom& room) const
{
    const QHash<QString, MatrixEvent>& events = room.events();
    const auto event = events.constFind(eventID);
    if (event == events.cend())
        return std::nullopt;
    const QString* replaced = event->replacementIDPtr();
    const QString& base = replaced ? *replaced : eventID;
    const auto baseEvent = events.constFind(base);
    if (baseEvent == events.cend() || baseEvent->sender() != event->sender())
        return std::nullopt;
    const QString target = owner.value(base, base);
    for (const ChatBubble& bubble : bubbles) {
        if (bubble.id == target)
            return target;
    }
    // From here on no bubble carries the target. Only an execution event or the message of a
    // completed run is still placed, at a neighbouring bubble.
    bool completedRun = false;
    for (const ChatMessage& m : messages) {
        if (m.id() != base)
            continue;
        const FeedFacts::Message* known = facts(m);
        const std::optional<RunEnd> end = known ? known->ending() : FeedContent::ending(m);
        completedRun = end && runEndStatus(*end) == u"completed";
        break;
    }
    if (!event->content().contains(u"dez.udizir.execution") && !completedRun)
        return std::nullopt;
    // The last bubble in list order that is not later than the event wins: with bubbles at 10, 20
    // and 30 an event at 25 gives the one at 20, and an event at 5 gives none.
    std::optional<QString> result;
    for (const ChatBubble& bubble : bubbles) {
        if (bubble.message.timestamp() <= event->timestamp())
            result = bubble.id;
    }
    return result;
}

// ---- agent runs

QList<Execution> RoomFeed::active(const ChatRoom& room, const QString& user, const QSet<QString>& agents) const
{
    if (!m_cache)
        return Execution::active(room, user, agents);
    m_runs->follow(room);
    if (!m_runs->active || m_runs->user != user || m_runs->agents != agents) {
        m_runs->user = user;
        m_runs->agents = agents;
        m_runs->active = ExecutionRuns::active(ExecutionRuns::updates(m_cache->reports, room, user, agents));
    }
    return *m_runs->active;
}

std::optional<QString> RoomFeed::confirmation(const Execution& run, const ChatRoom& room, const QString& user) const
{
    if (!m_cache)
        return run.confirmation(room, user);
    m_runs->follow(room);
    // The key joins the user, the agent, both run ids and the group flag, so a run that gains a
    // messageRunID gets an entry of its own.
    const QString key = QStringList{user, run.agent, run.id, run.messageRunID, run.group ? QStringLiteral("1") : QStringLiteral("0")}.join(u'\n');
    // The map holds optionals, so a remembered absence of a confirmation is told from a run not
    // yet asked about.
    const auto known = m_runs->confirmations.constFind(key);
    if (known != m_runs->confirmations.cend())
        return *known;
    const std::optional<QString> status =
        ExecutionRuns::confirmation(ExecutionRuns::updates(m_cache->reports, room, user, {run.agent}), run);
    m_runs->confirmations.insert(key, status);
    return status;
}

} // namespace Nembra
