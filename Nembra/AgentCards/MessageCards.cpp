/*
 * Works out the task card, the pending row and the run blocks shown with one chat message.
 * `update` stores the message and its version, then `recompute` derives everything from them and
 * the workspace through two free functions. A signal goes out only for a part that differs from
 * what was stored. The open methods act on the stored task, and those for rooms also test the
 * button flag from the last pass, so a call does nothing where the button is not offered.
 */
#include "Nembra/AgentCards/MessageCards.h"

#include "Nembra/Content/JSONDisplay.h"
#include "Nembra/Feed/MessageContent.h"
#include "Nembra/ReviewCard/ReviewReport.h"
#include "Nembra/Dashboard/AssignmentProgress.h"
#include "Nembra/Workspace/Workspace.h"

#include <QVariantMap>

namespace Nembra {

using FeedContent::text;

// Only reads the workspace. `recompute` compares the result with the previous one to decide on a
// signal, so whatever the card shows of the task has to be in the returned terms.
AssignmentTerms presentAssignment(const WorkItemRecord& task, const NBCore::ChatMessage& message,
                                  const QString& room, const Workspace& workspace)
{
    AssignmentTerms t;
    const AssignmentProgress progress(task, workspace.records(), workspace.taskIndexComplete());
    t.title = task.title();
    t.stage = progress.awaitingReview ? QStringLiteral("等待负责人验收") : task.stage();
    const QString owner = task.owner();
    // Either a structured assignment or the plain marker anywhere in the body makes this a
    // dispatch. Any other linked message names just the owner, if there is one.
    const bool dispatch = FeedContent::assignment(message).has_value() || message.body().contains(u"TASK_ASSIGNED:");
    if (dispatch) {
        // A room not in the map and a sender not among its members both give an empty name, which
        // falls back to the sender's ID.
        const auto rooms = workspace.matrix().rooms.constFind(room);
        const QString display = rooms == workspace.matrix().rooms.cend() ? QString() : rooms->members.value(message.sender());
        const QString name = display.isEmpty() ? message.sender() : display;
        // Sender "A" and owner "B" give "A 派发给 B"; without an owner the line is "A 派发".
        t.dispatch = owner.isEmpty() ? name + QStringLiteral(" 派发") : name + QStringLiteral(" 派发给 ") + owner;
    } else if (!owner.isEmpty()) {
        t.dispatch = QStringLiteral("负责人 · ") + owner;
    }
    if (progress.current)
        t.current = progress.current->stage() + QStringLiteral(" · ") + progress.current->title();
    // Without a total the defaults stay and no progress is shown. With 2 done of 5 the text is "2
    // / 5 步已完成".
    if (progress.total) {
        t.progressShown = true;
        t.done = progress.done;
        t.total = *progress.total;
        t.progress = QStringLiteral("%1 / %2 步已完成").arg(t.done).arg(t.total);
    }
    const QString source = task.sourceRoom();
    const QString collaboration = task.room();
    // A known source room is enough, even this one; a collaboration room counts only if it is
    // another room.
    t.roomLine = !source.isEmpty() || (!collaboration.isEmpty() && collaboration != room);
    const auto& joined = workspace.matrix().rooms;
    // A source elsewhere that equals the collaboration room gets neither text nor button, as the
    // collaboration button already leads there.
    if (source == room && !source.isEmpty())
        t.sourceText = QStringLiteral("来源 · 本会话");
    else if (!source.isEmpty() && source != collaboration)
        t.sourceButton = joined.contains(source) && workspace.canAccessRoom(source);
    // Unlike the source button, this one also accepts an archived room that is not joined;
    // `openCollaboration` goes through `openHistory`, not `openRoom`.
    t.collaborationButton = !collaboration.isEmpty() && collaboration != room && workspace.canAccessRoom(collaboration) &&
                            (joined.contains(collaboration) || workspace.isArchived(collaboration));
    return t;
}

QList<CardBlock> cardBlocks(const NBCore::ChatMessage& message, const QString& feedVersion)
{
    QList<CardBlock> result;
    const QList<NBCore::JSONObject> blocks = FeedContent::blocks(message);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const NBCore::JSONObject& block = blocks.at(i);
        // Tried before the type is looked at, so a block that parses as a report is never shown as
        // progress.
        if (const std::optional<ReviewReport> report = ReviewReport::parse(block)) {
            result.append({CardBlock::Kind::Review, i, report->title, {}, {}, feedVersion});
            continue;
        }
        const QString type = text(block, u"type");
        if (type != u"workflow" && type != u"progress" && type != u"task")
            continue;
        CardBlock group;
        // Counts skipped blocks too: if only the second and third of three blocks are shown, their
        // positions are 1 and 2.
        group.position = i;
        const NBCore::JSONValue* title = block.find(u"title");
        // A missing title or one that is no string gives the default label; an empty string is
        // kept as it is.
        group.label = title && title->isString() ? *title->stringPtr() : QStringLiteral("任务进度");
        QList<NBCore::JSONObject> rows = FeedContent::rows(block, u"steps");
        rows.append(FeedContent::rows(block, u"subagents"));
        for (const NBCore::JSONObject& row : std::as_const(rows)) {
            const NBCore::JSONValue* rowTitle = row.find(u"title");
            // Wrapping the row in a `WorkItemRecord` gives its stage by the same rules as a
            // task's.
            group.rows.append({rowTitle && rowTitle->isString() ? *rowTitle->stringPtr() : text(row, u"name"),
                               WorkItemRecord(row).stage()});
        }
        // With neither steps nor subagents, the whole block is kept as text so that the card still
        // has something to show.
        if (group.rows.isEmpty())
            group.json = JSONDisplay::formatted(NBCore::JSONValue(block));
        result.append(std::move(group));
    }
    return result;
}

MessageCards::MessageCards(Workspace* workspace, QString room, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_room(std::move(room))
{
}

// Both values are stored before recomputing because the version becomes the identity of review
// blocks: a new version alone makes such blocks differ and be announced.
void MessageCards::update(const NBCore::ChatMessage& message, const QString& feedVersion)
{
    m_message = message;
    m_version = feedVersion;
    recompute();
}

// Does nothing before the first `update` or after the workspace is gone; the previous values then
// stay.
void MessageCards::recompute()
{
    if (!m_workspace || !m_message)
        return;
    const NBCore::ChatMessage& message = *m_message;
    // A message that carries a task artifact never shows the card; its assignment still shows the row.
    std::optional<WorkItemRecord> task = FeedContent::taskArtifact(message)
                                             ? std::nullopt
                                             : m_workspace->linkedTask(message, m_room);
    const AssignmentTerms terms = task ? presentAssignment(*task, message, m_room, *m_workspace) : AssignmentTerms();
    const bool pending = !task && FeedContent::assignment(message).has_value();
    // Worked out before `m_task` is replaced. Once the first test finds both present or both
    // absent, reading `m_task` in the second is valid. The raw data is compared because `openTask`
    // hands on the whole task, not just the terms shown.
    const bool taskChanged = task.has_value() != m_task.has_value() || (task && task->raw() != m_task->raw());
    m_task = std::move(task);
    if (taskChanged || terms != m_terms) {
        // Stored before the signal, since bindings read the getters while it is being emitted.
        m_terms = terms;
        emit assignmentChanged();
    }
    if (pending != m_pending) {
        m_pending = pending;
        emit pendingChanged();
    }
    QList<CardBlock> blocks = cardBlocks(message, m_version);
    if (blocks != m_blocks) {
        m_blocks = std::move(blocks);
        emit blocksChanged();
    }
}

QVariantList MessageCards::blocks() const
{
    QVariantList list;
    for (const CardBlock& block : m_blocks) {
        QVariantList rows;
        for (const auto& [name, stage] : block.rows)
            rows.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("stage"), stage}});
        list.append(QVariantMap{
            {QStringLiteral("kind"), block.kind == CardBlock::Kind::Review ? QStringLiteral("review") : QStringLiteral("progress")},
            {QStringLiteral("position"), int(block.position)},
            {QStringLiteral("label"), block.label},
            {QStringLiteral("open"), m_open.contains(block.position)},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("json"), block.json},
            {QStringLiteral("identity"), block.identity},
        });
    }
    return list;
}

void MessageCards::openTask()
{
    if (m_workspace && m_task)
        m_workspace->openTask(*m_task);
}

void MessageCards::openSource()
{
    if (m_workspace && m_task && m_terms.sourceButton)
        m_workspace->openRoom(m_task->sourceRoom());
}

namespace {

// Fire and forget: the workspace reports a failed load itself and ignores a load already under way.
QCoro::Task<> openHistoryOf(QPointer<Workspace> workspace, QString room)
{
    // The parameters are taken by value: the coroutine can outlive the call that started it, and a
    // reference to the caller's string would dangle.
    if (workspace)
        co_await workspace->openHistory(std::move(room));
}

// Every press starts one: the workspace's refresh discards what a later one supersedes.
QCoro::Task<> reload(QPointer<Workspace> workspace, NBCore::AccountSession account)
{
    if (workspace)
        co_await workspace->refresh(std::move(account));
}

} // namespace

void MessageCards::openCollaboration()
{
    if (m_workspace && m_task && m_terms.collaborationButton)
        openHistoryOf(m_workspace, m_task->room());
}

void MessageCards::refresh()
{
    if (!m_workspace)
        return;
    // Without a session there is no account to reload for, and the press has no effect.
    const std::optional<NBCore::AccountSession> session = m_workspace->session();
    if (session)
        reload(m_workspace, *session);
}

void MessageCards::toggleBlock(int position)
{
    // `remove` returns false when the position was not in the set, which means the block was
    // closed and is now opened.
    if (!m_open.remove(position))
        m_open.insert(position);
    emit blocksChanged();
}

} // namespace Nembra
