// Posting one event into a room: the ordered checks, the content, the attachment upload and the
// bookkeeping after the server accepted it. The event itself shows when sync brings it back.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Sending/OutgoingContent.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "NBCore/APIClient/APIError.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace Nembra {

using NBCore::JSONObject;

namespace {

const QString messageType = QStringLiteral("m.room.message");
const QString groupControlType = QStringLiteral("dez.udizir.group_control");

// A draft outside any thread gets the empty key.
QString threadKey(const Draft& draft)
{
    return draft.thread.value_or(QString());
}

// Entries are found by transaction, never by position: the queue may change during a send.
bool holds(const QList<QueuedDraft>& queue, const QString& transaction)
{
    return std::any_of(queue.cbegin(), queue.cend(), [&](const QueuedDraft& entry) { return entry.id() == transaction; });
}

// Runs its action when the scope ends, however it ends.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : m_action(std::move(action)) {}
    ~ScopeExit() { m_action(); }
    // A copy would run the action a second time.
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> m_action;
};

} // namespace

// Checks first, then builds the content, then delivers it through perform. With `stop` it asks
// `run` to end, with `run` alone it steers that run, and without a run it posts an ordinary
// message or an edit. `queued` names the queue entry to send in place of the room's draft.
QCoro::Task<> Workspace::send(QString room, std::optional<Execution> run, bool stop, std::optional<QueuedDraft> queued)
{
    if (stop && !run)
        co_return;
    // The entry may have left the queue since the caller read it; then there is nothing to send.
    if (queued && !holds(m_queues.value(room), queued->id()))
        co_return;
    // A queued entry refused with a message stops the queue at it, so that the next drain neither sends
    // it nor tells the same refusal again.
    const auto refuse = [&](const QString& message) {
        setError(message);
        if (queued)
            markQueuedFailed(room, queued->id());
    };
    if (!canAccessRoom(room)) {
        refuse(QStringLiteral("仅该团队的管理员能使用团队助手私聊。"));
        co_return;
    }
    if (isArchived(room)) {
        refuse(QStringLiteral("房间已归档，恢复后可继续协作。"));
        co_return;
    }
    // Steering or stopping a group run posts a different event type, and the right to send is
    // checked for the type that will really be posted.
    const QString postingType = run && run->group ? groupControlType : messageType;
    if (!canPost(room, postingType)) {
        refuse(QStringLiteral("当前账号没有发送权限。"));
        co_return;
    }
    // The content is written unencrypted, so nothing goes to an encrypted room. This return is
    // silent and leaves a queued entry unmarked.
    const auto joined = m_matrix.rooms.constFind(room);
    if (joined == m_matrix.rooms.cend() || joined->encrypted)
        co_return;
    // A copy, because the stored rooms may change while this coroutine is suspended.
    const NBCore::ChatRoom snapshot = *joined;
    const std::optional<NBCore::AccountSession> signedIn = session();
    if (!signedIn || m_sending.contains(room))
        co_return;
    // Compared after each long wait, so that a result arriving after a sign-out or a new sign-in
    // is not recorded.
    const QUuid signIn = signedIn->id();
    // Marked before the first suspension, so that a second send of the room returns at once.
    editSending([&](QSet<QString>& sending) { sending.insert(room); });
    // From here on each early return and each exception clears the mark as well; otherwise the
    // room could not send again. The pointer is guarded because the workspace may be destroyed
    // during a wait.
    const ScopeExit leave([self = QPointer<Workspace>(this), room] {
        if (self)
            self->editSending([&](QSet<QString>& sending) { sending.remove(room); });
    });

    // A stop uses nothing of the room's draft.
    const Draft draft = stop ? Draft() : queued ? queued->draft : m_drafts.value(room, Draft());
    if (!stop && draft.changesTarget(run)) {
        refuse(QStringLiteral("运行已变化，请先确认草稿，再重新发送。"));
        co_return;
    }
    // The draft's own transaction is what attach and recordSent later find it by. A stop has no
    // draft and gets a new one.
    const QString transaction = stop ? newTransaction() : draft.transaction();
    QString body = stop ? QStringLiteral("停止") : draft.text;
    // Tested before the target is put in front, which would make a blank text look filled. With a
    // file the text may be empty.
    if (!draft.file && body.trimmed().isEmpty())
        co_return;
    if (!draft.target.isEmpty()) {
        if (!snapshot.members.contains(draft.target)) {
            refuse(QStringLiteral("提及的成员已离开。"));
            co_return;
        }
        // A target T and the text "go" give "T go".
        body = draft.target + u' ' + body;
    }
    JSONObject content;
    if (run) {
        // While a stop is pending, the run takes neither a second stop nor further input.
        if (isStopping(*run, room))
            co_return;
        // A stop fits without a target. Other input must not be an edit, and for a group run it
        // must address the agent of that run.
        const bool targetFits = stop || (!draft.edit && (!run->group || draft.target == run->agent));
        const bool capable = stop ? run->stop() : run->steer();
        if (!m_hydrated.contains(room) || !isActive(*run, room, snapshot) || !targetFits || !capable) {
            setError(QStringLiteral("运行状态已改变，请检查后重试。"));
            co_return;
        }
        // The control content is the base; relation, audience and body are added to it below.
        content = run->control(stop ? QStringLiteral("stop") : QStringLiteral("steer"));
        if (!stop && draft.file && !run->media()) {
            setError(QStringLiteral("当前运行不支持补充附件，请使用排队。"));
            co_return;
        }
    }
    if (draft.edit) {
        if (draft.edit->message().sender() != user())
            co_return;
        // Nothing is lost by assigning: `content` is still empty, since an edit that comes with a
        // run was turned away above.
        content = JSONObject{{QStringLiteral("m.relates_to"), *OutgoingContent::relation(draft)},
                             {QStringLiteral("m.new_content"), OutgoingContent::newContent(body)}};
        // Prefixed only after the new content was built. The text "hi" gives "hi" in
        // "m.new_content" and "* hi" in the outer body, which clients without edit support show.
        body = QStringLiteral("* ") + body;
    } else if (const std::optional<JSONObject> relates = OutgoingContent::relation(draft)) {
        content.insert(QStringLiteral("m.relates_to"), *relates);
    }
    // Noted before delivery starts. Queue entries are skipped because they are not the room's
    // stored draft.
    if (!stop && !queued && m_drafts.contains(room)) {
        editDrafts([&](QHash<QString, Draft>& drafts) {
            drafts[room].setAttempt(run ? Draft::Attempt(*run) : Draft::Attempt(Draft::MessageAttempt{}));
        });
    }

    const QPointer<Workspace> self(this);
    bool accepted = false;
    // Captures the locals of send by reference, which holds only because send awaits perform
    // below; it must not be started and left running.
    const auto deliver = [&](NBCore::AccountSession account) -> QCoro::Task<> {
        // Taken from the snapshot, so the audience is the membership from before any upload. Stops
        // and edits carry none.
        if (!stop && !draft.edit && m_hydrated.contains(room))
            content.insert(QStringLiteral("dez.udizir.read_audience"),
                           OutgoingContent::readAudience(snapshot.members, agentIDs(), humanIDs()));
        if (draft.file) {
            const std::optional<QString> uri =
                co_await attach(room, *draft.file, draft, transaction, postingType, run, account, signIn);
            // `accepted` stays false here, so a queued entry is marked failed at the end.
            if (!self || !uri)
                co_return;
            // For a key that both have, the file's value replaces the one collected so far.
            OutgoingContent::merge(content, draft.file->content(*uri, body));
        } else {
            content.insert(QStringLiteral("body"), body);
            content.insert(QStringLiteral("msgtype"), "m.text");
        }
        if (!draft.target.isEmpty())
            content.insert(QStringLiteral("m.mentions"), OutgoingContent::mentions(draft.target));
        const QStringList route = run ? run->route(transaction) : QStringList{messageType, transaction};
        // An ordinary message goes to rooms, the room, send, "m.room.message" and the transaction,
        // in that order.
        const QStringList path = QStringList{QStringLiteral("rooms"), room, QStringLiteral("send")} + route;
        const QString method = QStringLiteral("PUT");
        const std::optional<JSONObject> payload = content;
        const JSONObject reply = co_await RequestHelpers::matrixJSON(*m_api, account, path, method, payload);
        const QString event = FeedContent::text(reply, u"event_id");
        // A reply without an event id counts as a failure, since recordSent needs the id to follow
        // a stop.
        if (event.isEmpty())
            throw NBCore::APIError::invalidResponse();
        if (!self || !stillSignedIn(signIn))
            co_return;
        accepted = true;
        recordSent(room, draft, transaction, run, stop, queued.has_value(), event);
    };
    // No failure handler: a failure shows in `error`, or signs out when the sign-in expired.
    co_await perform(nullptr, deliver);
    if (!self)
        co_return;
    // Covers a failed request as well as a refusal in attach. The entry stays in the queue, where
    // its mark keeps drain from trying it again.
    if (!accepted && queued && stillSignedIn(signIn))
        markQueuedFailed(room, transaction);
}

void Workspace::markQueuedFailed(const QString& room, const QString& transaction)
{
    // Without this test, queues[room] would add an empty list for a room that has no queue.
    if (!holds(m_queues.value(room), transaction))
        return;
    editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) {
        for (QueuedDraft& entry : queues[room]) {
            if (entry.id() == transaction)
                entry.failed = true;
        }
    });
}

// Returns the file's URI, uploading it only if it has none yet, and then repeats the room checks,
// because an upload can outlast the state they were made on. No value means that the message must
// not be posted; a failed upload is thrown on to the caller.
QCoro::Task<std::optional<QString>> Workspace::attach(QString room, Attachment file, Draft draft, QString transaction,
                                                      QString postingType, std::optional<Execution> run,
                                                      NBCore::AccountSession account, QUuid signIn)
{
    QPointer<Workspace> self(this);
    QString uri;
    if (file.uri) {
        uri = *file.uri;
    } else {
        const auto progress = std::make_shared<UploadProgress>(
            UploadProgress{.total = file.size(), .completed = 0, .description = file.name,
                           .additionalDescription = file.detail(), .moved = {}});
        // Told once per per cent, not per chunk of bytes.
        progress->moved = [self, room, watched = std::weak_ptr<UploadProgress>(progress), shown = -1]() mutable {
            // The callback is stored in the progress object itself, so it holds a weak pointer; a
            // shared one would keep the object alive forever.
            const std::shared_ptr<UploadProgress> now = watched.lock();
            if (!self || !now)
                return;
            // Cut to whole per cents: 0.257 gives 25. An unknown fraction counts as 0, which is
            // still told once because `shown` starts at -1.
            const int percent = int(now->fraction().value_or(0) * 100);
            if (percent == shown)
                return;
            shown = percent;
            emit self->uploadProgressed(room);
        };
        editUploads([&](auto& uploads) { uploads.insert(room, progress); });
        // The failure is kept until the progress entry has been removed, then thrown again.
        std::exception_ptr failure;
        try {
            uri = co_await upload(file, account, progress, m_mediaTransport);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return std::nullopt;
        // Only this upload's own entry is removed, not one that has taken its place.
        if (m_uploads.value(room) == progress)
            editUploads([&](auto& uploads) { uploads.remove(room); });
        if (failure)
            std::rethrow_exception(failure);
    }
    if (!stillSignedIn(signIn) || !canAccessRoom(room))
        co_return std::nullopt;
    const auto joined = m_matrix.rooms.constFind(room);
    if (joined == m_matrix.rooms.cend() || joined->encrypted)
        co_return std::nullopt;
    const NBCore::ChatRoom current = *joined;

    // Kept with the stored draft before the checks below, so that a retry does not upload again.
    const auto keepURI = [&](Draft& stored) {
        if (stored.file)
            stored.file->uri = uri;
    };
    // The draft may have moved during the upload, so its transaction is looked up in the queue,
    // then in the room's open draft, then among the drafts set aside under their thread.
    if (holds(m_queues.value(room), transaction)) {
        editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) {
            for (QueuedDraft& entry : queues[room]) {
                if (entry.id() == transaction)
                    keepURI(entry.draft);
            }
        });
    } else if (m_drafts.contains(room) && m_drafts.value(room).transaction() == transaction) {
        editDrafts([&](QHash<QString, Draft>& drafts) { keepURI(drafts[room]); });
    } else if (m_otherDrafts.value(room).contains(threadKey(draft))
               && m_otherDrafts.value(room).value(threadKey(draft)).transaction() == transaction) {
        editOtherDrafts([&](QHash<QString, QHash<QString, Draft>>& parked) { keepURI(parked[room][threadKey(draft)]); });
    }

    if (!canPost(room, postingType)) {
        setError(QStringLiteral("房间已归档或发送权限已变化，附件未发送。"));
        co_return std::nullopt;
    }
    if (!draft.target.isEmpty() && !current.members.contains(draft.target)) {
        setError(QStringLiteral("提及的成员已离开，附件未发送。"));
        co_return std::nullopt;
    }
    if (run && !isActive(*run, room, current)) {
        setError(QStringLiteral("附件已上传，运行已变化，请重新确认。"));
        co_return std::nullopt;
    }
    co_return uri;
}

bool Workspace::isActive(const Execution& run, const QString& room, const NBCore::ChatRoom& current) const
{
    // A gap may hide the run's end, so a run is only known to be active in a room without one.
    return !m_gaps.contains(room) && Execution::active(current, user(), agentIDs()).contains(run);
}

// Clears what has been sent from wherever it is stored now: a stop becomes a pending request, a
// queue entry is removed, and a draft is looked for first as the open one, then among those set
// aside.
void Workspace::recordSent(const QString& room, const Draft& draft, const QString& transaction,
                           const std::optional<Execution>& run, bool stop, bool queued, const QString& event)
{
    if (stop) {
        // `run` is set here, because send returns early for a stop without one.
        editStopping([&](QHash<QString, QList<StopRequest>>& stopping) { stopping[room].append(StopRequest{*run, event}); });
        reconcileStops(room);
        return;
    }
    if (queued) {
        editQueues([&](QHash<QString, QList<QueuedDraft>>& queues) {
            queues[room].removeIf([&](const QueuedDraft& entry) { return entry.id() == transaction; });
        });
        return;
    }
    // Only a stored draft that still carries the sent transaction is done; newer text stays.
    if (m_drafts.contains(room) && m_drafts.value(room).transaction() == transaction) {
        // After an edit the draft from before it comes back; otherwise a blank one stays in the
        // same thread.
        Draft next;
        if (draft.edit) {
            next = draft.edit->previous();
        } else {
            next.thread = draft.thread;
        }
        editDrafts([&](QHash<QString, Draft>& drafts) { drafts.insert(room, next); });
        return;
    }
    const QString key = threadKey(draft);
    // Reached when the sent draft is no longer the open one. An edit puts the earlier draft back
    // under the key; anything else removes the entry.
    if (m_otherDrafts.value(room).contains(key) && m_otherDrafts.value(room).value(key).transaction() == transaction) {
        editOtherDrafts([&](QHash<QString, QHash<QString, Draft>>& parked) {
            if (draft.edit)
                parked[room].insert(key, draft.edit->previous());
            else
                parked[room].remove(key);
        });
    }
}

} // namespace Nembra
