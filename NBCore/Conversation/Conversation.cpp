/*
 * Turns a room's visible messages into display rows in four passes whose order matters. The first
 * appends a row for a message or folds it into an earlier row, remembering row indices by run
 * part; the second places execution records and removes the rows they no longer need; the third
 * spreads run ends and moves progress into published replies; the fourth joins file notices to the
 * files that follow them. Folding usually hands the message's event ids to the receiving row, and
 * firstUnreadRow searches those ids to find the row that holds the read marker.
 */
#include "NBCore/Conversation/Conversation.h"

#include "NBCore/Conversation/Approval.h"
#include "NBCore/Conversation/QuestionRequest.h"
#include "NBCore/Conversation/RunContent.h"
#include "NBCore/Conversation/RunSegment.h"
#include "NBCore/Conversation/VisibleMessages.h"
#include "NBCore/Files/ChatAttachment.h"
#include "NBCore/Matrix/ChatRoom.h"
#include "NBCore/Text/PercentDecoding.h"

#include <ranges>

namespace NBCore {

namespace {

constexpr double fileNoticeWindow = 30000; // a file notice folds into a file sent within 30 s

// The unit under which the builder collects tool steps, run ends and folded events.
using ProcessScope = RunPart;

// Treats an empty run id as none, so that completeRuns does not group unrelated messages under an
// empty run.
std::optional<QString> nonEmptyRun(const ChatMessage& message)
{
    std::optional<QString> run = message.runID();
    if (run && run->isEmpty())
        return std::nullopt;
    return run;
}

// The event ids a message's row stands for: its own id, its latest edit and the events merged into it.
// Kept as references so that messages folded into other rows add them without a set of their own.
struct EventIDs {
    const ChatMessage& message;
    // Points into the projection's sources, or is null when nothing was merged into the message.
    // Like the reference above it is borrowed, so an EventIDs must not outlive the projection.
    const QSet<QString>* merged;

    void addTo(QSet<QString>& target) const
    {
        target.insert(message.id());
        target.insert(message.latestID());
        if (merged)
            target.unite(*merged);
    }

    QSet<QString> set() const
    {
        QSet<QString> result;
        addTo(result);
        return result;
    }
};

} // namespace

// The four passes of one conversation build and their working state.
class ConversationBuilder {
public:
    ConversationBuilder(const ChatRoom& room, const QSet<QString>& agents) : m_room(room), m_agents(agents) {}

    QList<ConversationRow> build(const std::optional<QString>& thread)
    {
        // The facts list is read with the same index as the messages, so the thread filter below
        // skips entries inside the loop and leaves both lists untouched.
        const VisibleProjection projection = projectVisibleMessages(m_room, false);
        const QList<ChatMessage>& messages = projection.visible.messages;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const ChatMessage& message = messages.at(i);
            // A thread's root matches by its own id, its replies by their thread id.
            if (!thread || message.id() == *thread || message.threadID() == *thread)
                addMessage(message, projection.facts.at(i), projection.visible.sources);
        }
        settleExecutions();
        completeRuns();
        foldFileNotices();
        QList<ConversationRow> result;
        result.reserve(m_rows.size() - m_consumed.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // Consumed rows are skipped here and not erased earlier, because the third and fourth
            // passes share row indices through m_consumed.
            if (!m_consumed.contains(i))
                result.append(std::move(m_rows[i]));
        }
        return result;
    }

private:
    void append(const ChatMessage& message, const EventIDs& ids)
    {
        m_rows.append(ConversationRow{message, ids.set(), std::nullopt, std::nullopt});
    }

    void addMessage(const ChatMessage& m, const MessageFacts& fact, const QHash<QString, QSet<QString>>& sources);
    bool foldApprovalUpdate(const ChatMessage& m, const EventIDs& ids);
    bool foldQuestion(const ChatMessage& m, const QList<JSONObject>& blocks, const EventIDs& ids);
    void foldSteps(const ChatMessage& m, const QString& run, const RunProcess& process, qsizetype blockCount,
                   const EventIDs& ids);
    ProcessScope takeOverProgressNotice(const ChatMessage& m, const QString& run, ProcessScope scope);
    bool canTakeOver(const ChatMessage& m, const QString& run, const ProcessScope& scope) const;

    // The rows of one run part: the one that holds its current process, and the one of each step id.
    struct ScopeRows {
        // Receives new steps only while it is still the last row; foldSteps opens another one once
        // something else has been appended after it.
        std::optional<qsizetype> processRow;
        QHash<QString, qsizetype> stepRows;
    };

    // Registers the row twice: under the run part, for the steps to come, and under the turn
    // alone, so that settle() reaches the process rows of all parts of that turn.
    void openProcessRow(const ProcessScope& scope, ScopeRows& rows, qsizetype index)
    {
        rows.processRow = index;
        m_runRows[scope.turn].append(index);
    }

    void settleExecutions();
    bool settle(const ChatMessage& x);
    void completeRuns();
    void foldFileNotices();

    const ChatRoom& m_room;
    const QSet<QString>& m_agents;

    QList<ConversationRow> m_rows;
    // Process rows of a turn in ascending order; settle() relies on the last entry being the
    // newest row.
    QHash<RunKey, QList<qsizetype>> m_runRows;
    QHash<ProcessScope, ScopeRows> m_scopes;
    QList<ChatMessage> m_executionMessages;
    // The latest run end seen for a run part replaces an earlier one.
    QHash<ProcessScope, RunEnd> m_runEnds;
    // Event ids that have no row of their own yet. completeRuns() gives them to the first row it
    // meets of the same run part.
    QHash<ProcessScope, QSet<QString>> m_endEvents;
    QList<std::pair<qsizetype, Approval>> m_approvalRows;
    QList<std::pair<qsizetype, QuestionRequest>> m_questionRows;
    // Indices into the list as settleExecutions() leaves it; nothing may be removed from m_rows
    // once this set is being filled.
    QSet<qsizetype> m_consumed;
};

// ---- first pass

void ConversationBuilder::addMessage(const ChatMessage& m, const MessageFacts& fact,
                                     const QHash<QString, QSet<QString>>& sources)
{
    const auto merged = sources.constFind(m.id());
    const EventIDs ids{m, merged == sources.cend() ? nullptr : &*merged};
    const QList<JSONObject>& blocks = fact.blocks;
    const std::optional<QString> run = fact.hasRun() ? fact.run : std::nullopt;
    const bool attached = fact.attached;

    if (run) {
        std::optional<RunEnd> end;
        for (const JSONObject& block : blocks) {
            // When a message carries several run ends, the last block decides.
            if (const std::optional<RunEnd> blockEnd = runEnd(block))
                end = blockEnd;
        }
        if (end) {
            const ProcessScope scope = runPartOf(m, *run);
            m_runEnds.insert(scope, *end);
            // A lone "completed" end has nothing to show, so its ids wait in m_endEvents. Any
            // other status, further blocks or an attachment let the message go on to the checks
            // below, with its end already recorded.
            if (runEndStatus(*end) == u"completed" && blocks.size() == 1 && !attached) {
                ids.addTo(m_endEvents[scope]);
                return;
            }
        }
    }
    // From here on content is interpreted for agents only; a message by anyone else gets a plain
    // row even if it looks like an approval, a question or a tool step.
    if (!m_agents.contains(m.sender())) {
        append(m, ids);
        return;
    }
    if (std::optional<Approval> approval = Approval::read(m, m_room.id())) {
        // The size before the append is the index the new row is about to get.
        m_approvalRows.append({m_rows.size(), std::move(*approval)});
        append(m, ids);
        return;
    }
    if (!attached && blocks.isEmpty() && foldApprovalUpdate(m, ids))
        return;
    if (foldQuestion(m, blocks, ids))
        return;
    // Also catches an approval update that found no matching request above: it stands as a row of
    // its own.
    if (attached || m.content().contains(u"dir.iruzud.approval")) {
        append(m, ids);
        return;
    }
    if (fact.record && !fact.record->string(u"run_id").value_or(QString()).isEmpty() && blocks.isEmpty()) {
        // The row is provisional. Rows that explain this record may come later in the list, so
        // settleExecutions() decides after the whole pass whether it stays.
        m_executionMessages.append(m);
        append(m, ids);
        return;
    }
    if (run) {
        const QList<RunSegment> parts = segments(m, blocks);
        // Only a message that amounts to one process is folded step by step. One that mixes a
        // process with other segments keeps its own row.
        if (parts.size() == 1 && parts.first().process) {
            foldSteps(m, *run, *parts.first().process, blocks.size(), ids);
            return;
        }
    }
    append(m, ids);
}

bool ConversationBuilder::foldApprovalUpdate(const ChatMessage& m, const EventIDs& ids)
{
    const std::optional<JSONObject> update = m.content().object(u"dir.iruzud.approval");
    const QString status = update ? update->string(u"status").value_or(QString()) : QString();
    // Any other status, including a missing one, is not treated as an update.
    if (status != u"approved" && status != u"rejected" && status != u"expired" && status != u"cancelled")
        return false;
    // Searches from the newest request back, so when several match, the latest one takes the
    // update.
    for (auto it = m_approvalRows.crbegin(); it != m_approvalRows.crend(); ++it) {
        if (it->second.matches(m)) {
            ids.addTo(m_rows[it->first].eventIDs);
            return true;
        }
    }
    return false;
}

// Returns true when the message has been dealt with, whether folded into an earlier question or
// appended as a row. False means that it holds no confirmation block and the caller must go on.
bool ConversationBuilder::foldQuestion(const ChatMessage& m, const QList<JSONObject>& blocks, const EventIDs& ids)
{
    const bool asks = std::any_of(blocks.cbegin(), blocks.cend(),
                                  [](const JSONObject& block) { return block.string(u"type") == u"confirmation"; });
    if (!asks)
        return false;
    // A message with an attachment or more than one block has content that folding would hide, so
    // it is never taken as a mere update.
    if (!attachment(m) && blocks.size() == 1) {
        const QList<ChatMessage> update{m};
        for (auto it = m_questionRows.crbegin(); it != m_questionRows.crend(); ++it) {
            if (it->second.resolved(update)) {
                ids.addTo(m_rows[it->first].eventIDs);
                return true;
            }
        }
    }
    for (QuestionRequest& request : QuestionRequest::parse(m, m_room.id()))
        m_questionRows.append({m_rows.size(), std::move(request)});
    append(m, ids);
    return true;
}

// Decides whether the last row is a progress notice of the same sender and run that can hold the
// steps of m. Only the last row qualifies, so taking it over cannot move steps above something
// shown in between.
bool ConversationBuilder::canTakeOver(const ChatMessage& m, const QString& run, const ProcessScope& scope) const
{
    if (!run.startsWith(u"qwenpaw:") || !m.content().isTrue(u"dir.iruzud.progress_only") || m_rows.isEmpty())
        return false;
    const ChatMessage& prev = m_rows.constLast().message;
    // The notice must lie outside any thread, while m may be a reply in the thread rooted at that
    // notice.
    if (prev.sender() != m.sender() || prev.runID() != run || prev.threadID()
        || (m.threadID() && *m.threadID() != prev.id()))
        return false;
    if (attachment(prev) || execution(prev) || prev.content().contains(u"dir.iruzud.approval"))
        return false;
    // Looks at the event stored under the notice's own id and not at prev.content(), which may
    // come from an edit: the test further down expects an edited row to read m.text, although it
    // was sent as m.notice.
    const auto first = m_room.events().constFind(prev.id());
    if (first == m_room.events().cend())
        return false;
    const JSONObject& sent = first->content();
    if (sent.string(u"msgtype") != u"m.notice" || !sent.isTrue(u"dir.iruzud.progress_only")
        || sent.string(u"dir.iruzud.run_id") != run)
        return false;
    const QList<JSONObject> prevBlocks = prev.blocks();
    if (!std::all_of(prevBlocks.cbegin(), prevBlocks.cend(),
                     [](const JSONObject& block) { return block.string(u"type") == u"text"; }))
        return false;
    const bool edited = prev.latestID() != prev.id();
    // An edited notice qualifies only when the edit left finished, non-empty text; one that is
    // still streaming or was stopped keeps its row to itself.
    if (edited
        && !(prev.content().string(u"msgtype") == u"m.text" && !prev.streaming() && !prev.stopped()
             && !prev.body().isEmpty()))
        return false;
    return runPartOf(prev, run).supplement == scope.supplement;
}

// Returns the scope under which the steps must be filed: the notice's when its row is taken over,
// otherwise the one passed in. The two can differ when m is a thread reply and the notice is not.
ProcessScope ConversationBuilder::takeOverProgressNotice(const ChatMessage& m, const QString& run, ProcessScope scope)
{
    if (!canTakeOver(m, run, scope))
        return scope;
    ConversationRow& last = m_rows.last();
    scope = runPartOf(last.message, run);
    if (!last.process) {
        // Registering the row as the current process row is what makes foldSteps() reuse it, since
        // it is also the last row.
        openProcessRow(scope, m_scopes[scope], m_rows.size() - 1);
        last.process = RunProcess();
        if (last.message.latestID() != last.message.id()) {
            // The edited notice already shows a final text, so the message is kept as the origin
            // of the process and the process starts out completed.
            last.processOrigin = last.message;
            last.process->status = QStringLiteral("completed");
        }
    }
    return scope;
}

// Files each step by its id. A known id returns to the row that first held it, and a new id goes
// to the current process row. If step A sits in row 4, a user message takes row 5 and step B
// arrives, B opens row 6, while a later update of A still lands in row 4.
void ConversationBuilder::foldSteps(const ChatMessage& m, const QString& run, const RunProcess& process,
                                    qsizetype blockCount, const EventIDs& ids)
{
    const ProcessScope scope = takeOverProgressNotice(m, run, runPartOf(m, run));
    std::optional<qsizetype> touched;
    // Must be taken after the takeover, whose own insertion into m_scopes could move the entries
    // and leave this reference dangling.
    ScopeRows& rows = m_scopes[scope];
    for (RunProcess::Step step : process.steps) {
        qsizetype target;
        if (const auto found = rows.stepRows.constFind(step.id); found != rows.stepRows.cend()) {
            target = *found;
        } else {
            // An unset processRow compares unequal to every index, so the first step of a run part
            // opens a row here too.
            if (rows.processRow != m_rows.size() - 1) {
                openProcessRow(scope, rows, m_rows.size());
                m_rows.append(ConversationRow{m, ids.set(), RunProcess(), std::nullopt});
            }
            target = m_rows.size() - 1;
            rows.stepRows.insert(step.id, target);
        }
        std::optional<RunProcess>& rowProcess = m_rows[target].process;
        // A thinking step that arrives alone and without a start time gets its duration from the
        // steps already in the row and the message's timestamp. This has to happen before the step
        // is appended below.
        if (step.thinking() && blockCount == 1 && !step.data.contains(u"started_at") && rowProcess) {
            // Plain copies (shared, O(1) each): clang 14 cannot pipe a QList through std::views.
            QList<JSONObject> data;
            data.reserve(rowProcess->steps.size());
            for (const RunProcess::Step& earlier : rowProcess->steps)
                data.append(earlier.data);
            if (const std::optional<double> interval = RunProcess::thoughtInterval(data, m.timestamp()))
                step.data.insert(QStringLiteral("step_interval_ms"), *interval);
        }
        if (rowProcess)
            rowProcess->append(step);
        // The message's event ids go to one row, the lowest on screen that it touched: with steps
        // in rows 4 and 6 that is row 6. A message without steps leaves no trace.
        touched = std::max(touched.value_or(target), target);
    }
    if (touched)
        ids.addTo(m_rows[*touched].eventIDs);
}

// ---- second pass: execution records

bool ConversationBuilder::settle(const ChatMessage& x)
{
    // Returns true when the record needs no row of its own. It tries, in order, the process rows
    // of its run, the confirmed reply, a run end already seen, and last a bare completed notice.
    const std::optional<JSONObject> record = execution(x);
    const std::optional<QString> run = record ? record->string(u"run_id") : std::nullopt;
    if (!run)
        return false;
    QStringList candidates;
    // The order is the order of preference: the message's run id first, then the record's own,
    // then the form qualified by the room id.
    if (const std::optional<QString> messageRun = record->string(u"message_run_id"))
        candidates.append(*messageRun);
    candidates.append(*run);
    candidates.append(QStringLiteral("codex:message:") + m_room.id() + u':' + *run);
    const QSet<QString> ownIDs{x.id(), x.latestID()};
    const std::optional<QString> status = record->string(u"status");

    for (const QString& candidate : candidates) {
        const auto rows = m_runRows.constFind(RunKey{x.sender(), candidate, x.threadID()});
        if (rows == m_runRows.cend())
            continue;
        for (qsizetype index : *rows) {
            // Every process row of the turn takes the record's status, even an absent one, so that
            // a process split over several rows shows one state.
            if (m_rows[index].process)
                m_rows[index].process->status = status;
        }
        // The event ids go to the last of these rows only, which keeps a read marker on the record
        // from matching an older row.
        m_rows[rows->constLast()].eventIDs.unite(ownIDs);
        return true;
    }

    const std::optional<QString> confirmed = record->string(u"message_id");
    // With no process row to update, a completed record may name the message that delivered its
    // result. That row must be a finished, non-empty reply by the same sender, in the same thread
    // and of a candidate run.
    if (status == u"completed" && confirmed) {
        for (auto row = m_rows.rbegin(); row != m_rows.rend(); ++row) {
            if (!row->eventIDs.contains(*confirmed))
                continue;
            const ChatMessage& reply = row->message;
            const std::optional<QString> replyRun = reply.runID();
            if (reply.sender() == x.sender() && reply.threadID() == x.threadID() && !execution(reply)
                && !reply.streaming() && !reply.body().isEmpty() && replyRun && candidates.contains(*replyRun)) {
                row->eventIDs.unite(ownIDs);
                return true;
            }
            // The newest row holding the id is the only one considered; if it fails the test, the
            // record goes on to the checks below.
            break;
        }
    }

    // A record that still says running although its run has ended is out of date. Its ids join the
    // end's events, to be handed out by completeRuns().
    if (status == u"running" || status == u"stopping") {
        for (const QString& candidate : candidates) {
            const ProcessScope scope = runPartOf(x, candidate);
            if (m_runEnds.contains(scope)) {
                m_endEvents[scope].unite(ownIDs);
                return true;
            }
        }
    }

    // A completed, progress-only notice that names no message has nothing left to tell: its row
    // goes, and its ids are passed to no other row.
    return status == u"completed" && x.content().isTrue(u"dir.iruzud.progress_only")
        && x.content().string(u"msgtype") == u"m.notice" && !record->contains(u"message_id");
}

void ConversationBuilder::settleExecutions()
{
    QSet<QString> folded;
    for (const ChatMessage& x : std::as_const(m_executionMessages)) {
        if (settle(x))
            folded.insert(x.id());
    }
    // Row indices of the first pass end here: the later passes index the shortened list.
    m_rows.removeIf([&folded](const ConversationRow& row) { return folded.contains(row.id()); });
    // m_runEnds and m_endEvents are kept, as they are keyed by run part and hold no row indices.
    m_runRows.clear();
    m_scopes.clear();
    m_approvalRows.clear();
    m_questionRows.clear();
}

// ---- third pass: run completion and published replies

void ConversationBuilder::completeRuns()
{
    // Progress rows seen so far for each run part, waiting for a reply that can absorb them.
    QHash<ProcessScope, QList<qsizetype>> pendingProgress;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        ConversationRow& row = m_rows[i];
        const std::optional<QString> run = nonEmptyRun(row.message);
        if (!run)
            continue;
        const ProcessScope scope = runPartOf(row.message, *run);
        if (const auto events = m_endEvents.constFind(scope); events != m_endEvents.cend()) {
            row.eventIDs.unite(*events);
            // Erased once handed out, so that the ids belong to a single row and a marker on the
            // run end resolves to one place.
            m_endEvents.erase(events);
        }
        // A process already marked failed or stopped keeps that status; a later run end does not
        // overwrite it.
        if (const auto end = m_runEnds.constFind(scope); end != m_runEnds.cend() && row.process
            && row.process->status != u"failed" && row.process->status != u"stopped")
            row.process->status = runEndStatus(*end);
        if (row.process && row.message.content().isTrue(u"dir.iruzud.progress_only")) {
            pendingProgress[scope].append(i);
            continue;
        }
        // take() clears the list whatever this row turns out to be. With progress in rows 3 and 4
        // and an unpublished row 5 of the same part, 3 and 4 stay visible even if a published
        // reply follows in row 6.
        const QList<qsizetype> pending = pendingProgress.take(scope);
        if (pending.isEmpty() || !publishedRunReply(row.message))
            continue;
        RunProcess merged;
        for (qsizetype j : pending) {
            const std::optional<RunProcess>& earlier = m_rows.at(j).process;
            if (!earlier)
                continue;
            for (const RunProcess::Step& step : earlier->steps)
                merged.append(step);
            // The last status present among the merged rows wins, since the rows are visited in
            // order.
            if (earlier->status)
                merged.status = earlier->status;
            row.eventIDs.unite(m_rows.at(j).eventIDs);
        }
        // The first progress message is recorded as the origin of the process, while the row
        // itself stays the reply.
        row.processOrigin = m_rows.at(pending.first()).message;
        row.process = merged;
        for (qsizetype j : pending)
            m_consumed.insert(j);
    }
}

// ---- fourth pass: file notices

void ConversationBuilder::foldFileNotices()
{
    // Keyed by sender and file name. A newer notice with the same key replaces the older one,
    // which then remains an ordinary row.
    QHash<QString, qsizetype> fileNotices;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const ChatMessage& msg = m_rows.at(i).message;
        const QString& body = msg.body();
        if (m_agents.contains(msg.sender()) && body.startsWith(u"[File: file:///") && body.endsWith(u']')
            && !body.contains(u'\n') && msg.runID() && msg.content().string(u"msgtype") == u"m.text"
            && msg.blocks().isEmpty()) {
            const QStringList pieces = body.chopped(1).split(u'/', Qt::SkipEmptyParts);
            const std::optional<QString> name = pieces.isEmpty() ? std::nullopt : percentDecoded(pieces.constLast());
            if (name) {
                fileNotices.insert(msg.sender() + u'/' + *name, i);
                continue;
            }
        }
        const std::optional<WorkspaceFile> file = attachment(msg);
        if (!file)
            continue;
        const auto notice = fileNotices.constFind(msg.sender() + u'/' + file->name);
        if (notice == fileNotices.cend())
            continue;
        // Copied out first, because erasing the entry invalidates the iterator.
        const qsizetype j = *notice;
        // The notice is used up even if it proves too old, so one notice never folds into two
        // files.
        fileNotices.erase(notice);
        // The limit is inclusive: for a notice at 1000, a file at 31000 absorbs it, and one at
        // 31001 leaves both rows standing.
        if (msg.timestamp() - m_rows.at(j).message.timestamp() <= fileNoticeWindow) {
            m_rows[i].eventIDs.unite(m_rows.at(j).eventIDs);
            m_consumed.insert(j);
        }
    }
}

QList<ConversationRow> conversation(const ChatRoom& room, const QSet<QString>& agents,
                                    const std::optional<QString>& thread)
{
    return ConversationBuilder(room, agents).build(thread);
}

std::optional<QString> firstUnreadRow(const ChatRoom& room, const QSet<QString>& agents)
{
    // Nothing counts as unread when there is no marker or when it already sits on the latest
    // event.
    if (!room.fullyRead || room.fullyRead == room.latestEventID())
        return std::nullopt;
    const auto marker = room.events().constFind(*room.fullyRead);
    // The marker may sit on an event that is not a message of its own. The canonical id finds the
    // row, while the event itself supplies the time used below.
    const std::optional<QString> target = room.canonicalID(*room.fullyRead);
    if (marker == room.events().cend() || !target)
        return std::nullopt;
    const QList<ConversationRow> rows = conversation(room, agents);
    const auto marked = std::find_if(rows.cbegin(), rows.cend(),
                                     [&](const ConversationRow& row) { return row.eventIDs.contains(*target); });
    if (marked == rows.cend())
        return std::nullopt;
    const double markerTime = marker->timestamp();
    // Rows after the marked one can still be older than the marker when it sits on a late event
    // folded into an early row. With the marked row at 100 and the marker at 500, a row at 300 is
    // skipped and one at 600 is returned; an equal time counts as unread.
    const auto next = std::find_if(std::next(marked), rows.cend(),
                                   [&](const ConversationRow& row) { return row.message.timestamp() >= markerTime; });
    if (next == rows.cend())
        return std::nullopt;
    return next->id();
}

} // namespace NBCore
