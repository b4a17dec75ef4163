/*
 * Decides where each request in a room's feed stands, finds the user's answer to it and sends a
 * new one. DecisionIndex and MatteringBubbles read the feed's messages and carry over what they
 * know of the unchanged start of the former feed. status() and answer() both look up a request
 * through indexOf(), then combine the feed with the local records of answers. submit() moves a key
 * through those records: submitting and attempted before the send, submitted after it succeeds, so
 * that status() reports Sending, Retry or Submitted accordingly.
 */
#include "Nembra/Inbox/DecisionMemo.h"

#include "NBCore/APIClient/APIClient.h"
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Requests/QueuedWork.h"

#include <QPointer>
#include <QScopeGuard>

namespace Nembra {

using NBCore::ChatMessage;
using NBCore::JSONObject;
using FeedContent::rows;
using FeedContent::text;

namespace {

const QString answerKey = QStringLiteral("dez.udizir.answer");

double milliseconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch());
}

// The feed's message with the source's id, when it is still the same request.
bool unchanged(const DecisionIndex& index, const ChatMessage& source)
{
    // Only messages that carry a request have a position, so an edit that removed the request
    // fails here, and one that altered it fails the comparison below.
    const auto found = index.positions.constFind(source.id());
    if (found == index.positions.cend())
        return false;
    const ChatMessage& held = index.messages.at(*found);
    return held.sender() == source.sender() && held.content() == source.content();
}

} // namespace

bool mayMatter(const JSONObject& content)
{
    // Read for every message of a room on every change of it: the length and the first letter rule out
    // nearly every key before a comparison is called.
    return std::any_of(content.begin(), content.end(), [](const auto& member) {
        const QString& key = member.first;
        // The length of m.mentions is 10 and both prefixes have 11 characters, so a shorter key
        // can match nothing and is dismissed by its size alone.
        if (key.size() == 10)
            return key == u"m.mentions";
        return key.size() > 10 && key.front() == u'd' &&
               (key.startsWith(u"dir.iruzud.") || key.startsWith(u"dez.udizir."));
    });
}

void MatteringBubbles::update(const QList<ChatBubble>& now)
{
    if (now.isSharedWith(bubbles))
        return;
    // The first bubble whose message is not the same shared one marks where reading starts again.
    // With positions 1, 4, 7 and a change at bubble 5, positions 1 and 4 stay and bubbles from 5
    // on are read anew.
    qsizetype from = 0;
    const qsizetype shorter = std::min(now.size(), bubbles.size());
    while (from < shorter && now.at(from).message.isSharedWith(bubbles.at(from).message))
        ++from;
    while (!positions.isEmpty() && positions.last() >= from)
        positions.removeLast();
    // Cut to the kept positions before new ones are appended. With a single resize at the end, the
    // old request and reading of a replaced message would stand beside the new message that took
    // its slot.
    requests.resize(positions.size());
    readings.resize(positions.size());
    for (qsizetype i = from; i < now.size(); ++i)
        if (mayMatter(now.at(i).message.content()))
            positions.append(i);
    requests.resize(positions.size());
    readings.resize(positions.size());
    // The former feed's bubbles may have no other hold left.
    releaseAside(std::exchange(bubbles, now));
}

const MatteringBubbles::Requests& MatteringBubbles::requestsAt(qsizetype index, const QString& roomID)
{
    // The returned reference points into the list, so it holds only until the next update()
    // changes that list.
    std::optional<Requests>& read = requests[index];
    if (!read) {
        const ChatMessage& message = bubbles.at(positions.at(index)).message;
        read = Requests{NBCore::Approval::read(message, roomID), NBCore::QuestionRequest::parse(message, roomID)};
    }
    return *read;
}

// Only the readings depend on the user and the agents; the parsed requests are kept when either
// changes.
void MatteringBubbles::readFor(const QString& user, const QSet<QString>& agentIDs)
{
    if (user == reader && agentIDs == agents)
        return;
    reader = user;
    agents = agentIDs;
    for (std::optional<Reading>& read : readings)
        read.reset();
}

const MatteringBubbles::Reading& MatteringBubbles::readingAt(qsizetype index)
{
    std::optional<Reading>& read = readings[index];
    if (!read) {
        const ChatMessage& message = bubbles.at(positions.at(index)).message;
        read = Reading{RoomNotice::of(message, reader), agents.contains(message.sender())};
    }
    return *read;
}

DecisionIndex::DecisionIndex(const QList<ChatMessage>& feed, const QString& user, const DecisionIndex* earlier)
    : messages(feed), user(user)
{
    // The messages that are the very ones of the earlier feed, from the start, keep their entries: a
    // growing answer or a new message reads again only what follows them, and takes out only the
    // entries of the earlier messages it replaces.
    qsizetype from = 0;
    // An index made for another user cannot be continued, because its candidates include that
    // user's own answers.
    if (earlier && earlier->user == user) {
        const qsizetype shorter = std::min(feed.size(), earlier->messages.size());
        while (from < shorter && feed.at(from).isSharedWith(earlier->messages.at(from)))
            ++from;
        positions = earlier->positions;
        candidates = earlier->candidates;
        for (qsizetype i = from; i < earlier->messages.size(); ++i) {
            const ChatMessage& message = earlier->messages.at(i);
            if (!mayMatter(message.content()))
                continue;
            // The id is removed only where it still points to this position, not where it names
            // another message of the feed.
            if (const auto held = positions.constFind(message.id()); held != positions.cend() && *held == i)
                positions.erase(held);
            forEachRequest(message, [&](const QString& request) {
                const auto list = candidates.find(request);
                if (list == candidates.end())
                    return;
                // Positions in a list ascend, so cutting from the end is enough: 2, 5, 9 with a
                // change at 5 leaves 2. A second replaced message that names the same request
                // finds the list already cut or gone.
                while (!list->isEmpty() && list->last() >= from)
                    list->removeLast();
                if (list->isEmpty())
                    candidates.erase(list);
            });
        }
    }
    for (qsizetype i = from; i < feed.size(); ++i) {
        const ChatMessage& message = feed.at(i);
        const JSONObject& content = message.content();
        if (!mayMatter(content))
            continue;
        // Only a message that carries a request can be one; a request edited into plain text is then
        // not found, as it is no longer the same.
        if (content.objectPtr(u"dir.iruzud.approval") || content.objectPtr(u"dir.iruzud.run"))
            positions.insert(message.id(), i);
        forEachRequest(message, [&](const QString& request) {
            QList<qsizetype>& list = candidates[request];
            // A message that names one request twice, say in two blocks, is listed once. Appending
            // in feed order keeps the list ascending, which the cutting above relies on.
            if (list.isEmpty() || list.last() != i)
                list.append(i);
        });
    }
}

template <typename Visit>
void DecisionIndex::forEachRequest(const ChatMessage& message, Visit&& visit) const
{
    const JSONObject& content = message.content();
    if (const JSONObject* report = content.objectPtr(u"dir.iruzud.approval"))
        visit(text(*report, u"request_id"));
    const JSONObject* run = content.objectPtr(u"dir.iruzud.run");
    if (run && text(*run, u"version") == u"1") {
        for (const JSONObject& block : rows(*run, u"blocks")) {
            if (text(block, u"type") == u"confirmation")
                visit(text(block, u"confirmation_id"));
        }
    }
    // An answer counts only when this user sent it, which ties the whole index to one user.
    if (message.sender() == user) {
        if (const JSONObject* answer = content.objectPtr(answerKey))
            visit(text(*answer, u"confirmation_id"));
    }
}

std::shared_ptr<Workspace::DecisionMemo> Workspace::decisionMemo() const
{
    if (!m_decisionMemo)
        m_decisionMemo = std::make_shared<DecisionMemo>();
    return m_decisionMemo;
}

std::shared_ptr<const DecisionIndex> indexOf(Workspace::DecisionMemo& memo, const QString& room, const RoomFeed& feed,
                                             const QString& user)
{
    std::shared_ptr<const DecisionIndex>& index = memo.indexes[room];
    // The new index is built while the old one is still held, as it reads from it; only then is
    // the old one swapped out. Callers get their own share, so a later rebuild does not pull the
    // index from under them.
    if (!index || !index->messages.isSharedWith(feed.messages) || index->user != user)
        releaseAside(std::exchange(index, std::make_shared<const DecisionIndex>(feed.messages, user, index.get())));
    return index;
}

// The first condition that applies wins, so the order matters: what the feed reports outranks
// local records, a reply outranks an expired deadline, and Retry is reached only when nothing else
// stands in the way of answering.
DecisionStatus Workspace::status(const Decision& decision, const ChatMessage& source) const
{
    ++m_statusEvaluations;
    const QString& room = decision.roomID();
    const auto feed = m_feeds.constFind(room);
    if (feed == m_feeds.cend() || !agentIDs().contains(source.sender()))
        return DecisionStatus::Unavailable;
    const QString me = user();
    const std::shared_ptr<const DecisionIndex> index = indexOf(*decisionMemo(), room, *feed, me);
    if (!unchanged(*index, source))
        return DecisionStatus::Unavailable;

    const QString key = decision.key();
    const auto sent = m_submitted.constFind(key);
    // The record must name this very message: a later message with the same key does not inherit
    // the answer given to an earlier one.
    bool replied = sent != m_submitted.cend() && sent->source == source.id();
    // Candidates are read in feed order, and those with a timestamp before the request are skipped
    // while an equal one counts. The first receipt returns at once, even after an own reply was
    // found; a reply is only noted, as a receipt may follow it.
    for (const qsizetype position : index->candidates.value(decision.requestID())) {
        const ChatMessage& message = index->messages.at(position);
        if (message.timestamp() < source.timestamp())
            continue;
        if (const std::optional<DecisionStatus> reported = decision.receipt(message))
            return *reported;
        if (decision.ownReply(message, me))
            replied = true;
    }
    if (replied)
        return DecisionStatus::Submitted;
    if (m_submitting.contains(key))
        return DecisionStatus::Sending;
    // The deadline itself already counts as passed: with a deadline of 5000 the request is open at
    // 4999 and expired at 5000.
    if (const std::optional<double> deadline = decision.deadline(); deadline && *deadline <= milliseconds(m_clock->now()))
        return DecisionStatus::Expired;
    if (std::any_of(m_archived.cbegin(), m_archived.cend(),
                    [&](const JSONObject& row) { return text(row, u"room_id") == room; }))
        return DecisionStatus::Archived;
    const auto joined = m_matrix.rooms.constFind(room);
    if (!canAccessRoom(room) || joined == m_matrix.rooms.cend() || joined->encrypted)
        return DecisionStatus::Unavailable;
    if (!canPost(room))
        return DecisionStatus::ReadOnly;
    // A request without a recipient is open to whoever may post; a named recipient limits it to
    // that user and controller admins.
    if (const std::optional<QString> recipient = decision.recipient(source);
        recipient && *recipient != me && !(m_profile && m_profile->isControllerAdmin()))
        return DecisionStatus::OtherRecipient;
    // An attempt is recorded before the send and removed on success, so one left over while
    // nothing is being sent means the send did not complete.
    if (m_attempts.contains(key))
        return DecisionStatus::Retry;
    return DecisionStatus::Pending;
}

std::optional<JSONObject> Workspace::answer(const Decision& decision, const ChatMessage& source) const
{
    const QString& room = decision.roomID();
    const auto joined = m_matrix.rooms.constFind(room);
    const auto feed = m_feeds.constFind(room);
    if (!canAccessRoom(room) || joined == m_matrix.rooms.cend() || joined->encrypted || feed == m_feeds.cend()
        || !agentIDs().contains(source.sender()))
        return std::nullopt;
    const QString me = user();
    const std::shared_ptr<const DecisionIndex> index = indexOf(*decisionMemo(), room, *feed, me);
    if (!unchanged(*index, source))
        return std::nullopt;
    // The feed's own copy goes first, and the earliest matching reply is the one returned.
    for (const qsizetype position : index->candidates.value(decision.requestID())) {
        const ChatMessage& message = index->messages.at(position);
        if (message.timestamp() >= source.timestamp() && decision.ownReply(message, me))
            return *message.content().objectPtr(answerKey);
    }
    const auto sent = m_submitted.constFind(decision.key());
    if (sent == m_submitted.cend() || sent->source != source.id())
        return std::nullopt;
    // The local copy stands in until the feed holds the event: the room's events gain it before the feed
    // is rebuilt from them, and a card asked in between would lose the answer.
    if (feed->latestID.contains(sent->event))
        return std::nullopt;
    const NBCore::ChatRoom& state = *joined;
    // An answer that was redacted must not reappear through the local copy. The target is taken
    // from the event itself or, where it has none, from its content.
    for (const NBCore::MatrixEvent& event : state.events()) {
        if (event.type() == u"m.room.redaction" && event.redacts().value_or(text(event.content(), u"redacts")) == sent->event)
            return std::nullopt;
    }
    return sent->answer;
}

// The arguments are taken by value because the coroutine goes on after the caller's own objects
// may be gone.
QCoro::Task<> Workspace::submit(Decision decision, ChatMessage source, QUuid sessionID, QString body, JSONObject data)
{
    const QString key = decision.key();
    const std::optional<NBCore::AccountSession> account = session();
    if (!account || account->id() != sessionID || !actionable(status(decision, source)) || m_submitting.contains(key))
        co_return;
    // Marked before the first suspension, so a second submit() for the same key, such as from a
    // double click, returns at the check above.
    editSubmitting([&](QSet<QString>& keys) { keys.insert(key); });
    const QPointer<Workspace> self(this);
    // Whatever ends the send, the key leaves `submitting` again, but never that of another sign-in.
    const auto release = qScopeGuard([self, key, sessionID] {
        if (self && self->session() && self->session()->id() == sessionID)
            self->editSubmitting([&](QSet<QString>& keys) { keys.remove(key); });
    });

    // The same content sent again keeps its transaction id, so that a retry after a lost reply is
    // recognised by the Matrix server and not posted twice. Different content gets a new id. The
    // comparison uses the data as passed in, before the agent's id is added below.
    const auto tried = m_attempts.constFind(key);
    const QString transaction = tried != m_attempts.cend() && tried->content == data
        ? tried->transaction
        : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    editAttempts([&](QHash<QString, AnswerAttempt>& attempts) { attempts.insert(key, AnswerAttempt{data, transaction}); });

    const QString agent = source.sender();
    const qsizetype colon = agent.indexOf(u':');
    // The part of the sender's id before the first colon opens the message text: @helper:host with
    // the body yes gives @helper yes.
    const QString prefix = colon < 0 ? agent : agent.left(colon);
    JSONObject content = data;
    if (const std::optional<JSONObject> answer = data.object(answerKey)) {
        JSONObject addressed = *answer;
        addressed.insert(QStringLiteral("agent_id"), agent);
        content.insert(answerKey, addressed);
    }
    const QString room = decision.roomID();
    // Captures by reference are valid here because submit() awaits the delivery, which keeps its
    // locals alive until that ends.
    const auto deliver = [&](NBCore::AccountSession signedIn) -> QCoro::Task<> {
        const QString event = co_await m_api->send(signedIn, room, prefix + u' ' + body, transaction, agent, content);
        // Much can change during the send: the workspace may be destroyed, another account signed
        // in or the room left. The pointer is tested first, since the other tests read members of
        // the workspace.
        if (!self || !session() || session()->id() != sessionID || !m_matrix.rooms.contains(room))
            co_return;
        // The source id lets status() match the record to its request, and the event id lets
        // answer() tell when the feed holds the real message. The record is made before the guard
        // clears the submitting mark, so the request does not look unanswered in between.
        editSubmitted([&](QHash<QString, SubmittedAnswer>& submitted) {
            submitted.insert(key, SubmittedAnswer{source.id(), event, content.object(answerKey).value_or(JSONObject())});
        });
        // Reached only on success; after a failure the attempt and the draft stay for the next
        // try.
        editAttempts([&](QHash<QString, AnswerAttempt>& attempts) { attempts.remove(key); });
        editQuestionDrafts([&](QHash<QString, QuestionDraft>& drafts) { drafts.remove(key); });
    };
    // No failure handler: a 401 signs out as expired, any other failure reaches the general alert.
    co_await perform(nullptr, deliver);
}

} // namespace Nembra
