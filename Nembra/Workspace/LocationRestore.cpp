/*
 * Puts a saved location back into the workspace once a session for the same account exists. It
 * first filters the saved drafts, queues, reading spots and selections against the current rooms
 * and conversations, then hands over what passed, and last reopens the section. Details of the
 * work section follow only when that was the open one.
 */
#include "Nembra/Content/FeedContent.h"
#include "Nembra/Workspace/ExpiredLocation.h"
#include "Nembra/Workspace/Workspace.h"

#include <algorithm>

namespace Nembra {

using FeedContent::text;

void ExpiredLocation::restore(Workspace& workspace) const
{
    const std::optional<NBCore::AccountSession> account = workspace.session();
    // Without a session, or with another account's, nothing in the workspace has been touched yet.
    if (!account || !matches(*account))
        return;
    const QList<Conversation> conversations = workspace.conversations();
    const auto& rooms = workspace.matrix().rooms;

    QHash<QString, Draft> drafts;
    for (auto draft = m_drafts.cbegin(); draft != m_drafts.cend(); ++draft) {
        const auto room = rooms.constFind(draft.key());
        if (room != rooms.cend() && !room->encrypted && !workspace.isArchived(draft.key())
            && workspace.canAccessRoom(draft.key()))
            drafts.insert(draft.key(), draft.value());
    }
    QHash<QString, QList<QueuedDraft>> queues;
    for (auto queue = m_queues.cbegin(); queue != m_queues.cend(); ++queue) {
        const auto room = rooms.constFind(queue.key());
        // Empty queues are skipped here because the lookup below would create an entry for the
        // room.
        if (queue->isEmpty() || room == rooms.cend() || room->encrypted || workspace.isArchived(queue.key())
            || !workspace.canAccessRoom(queue.key()))
            continue;
        QList<QueuedDraft>& kept = queues[queue.key()];
        for (QueuedDraft queued : queue.value()) {
            // Each restored message is marked failed, whatever its state was when saved. The loop
            // works on copies, so the saved location stays unchanged.
            queued.failed = true;
            kept.append(std::move(queued));
        }
    }
    QHash<QString, QHash<QString, Draft>> otherDrafts;
    for (auto parked = m_otherDrafts.cbegin(); parked != m_otherDrafts.cend(); ++parked) {
        // Drafts has already been filtered, so this applies the same room checks again; it must
        // run before drafts is moved away.
        if (drafts.contains(parked.key()))
            otherDrafts.insert(parked.key(), parked.value());
    }
    QHash<QString, QHash<QString, ReadingSpot>> reading;
    for (auto spots = m_reading.cbegin(); spots != m_reading.cend(); ++spots) {
        // Reading spots face a looser test than drafts: encrypted and archived rooms keep theirs.
        if (rooms.contains(spots.key()) && workspace.canAccessRoom(spots.key()))
            reading.insert(spots.key(), spots.value());
    }
    QHash<SectionID, QString> selections;
    for (auto selection = m_selections.cbegin(); selection != m_selections.cend(); ++selection) {
        // The assistant section accepts only an assistant conversation, every other section only
        // one that is not.
        const bool assistants = selection.key() == SectionID::Assistant;
        if (std::any_of(conversations.cbegin(), conversations.cend(), [&](const Conversation& entry) {
                return entry.id == selection.value() && entry.assistant == assistants;
            }))
            selections.insert(selection.key(), selection.value());
    }
    workspace.setDrafts(std::move(drafts));
    workspace.setOtherDrafts(std::move(otherDrafts));
    // Ahead of anything queued since the new sign-in, which was written later.
    workspace.editQueues([&](QHash<QString, QList<QueuedDraft>>& current) {
        // With a and b saved and c queued since, the room ends with a, b, c; rooms without a saved
        // queue are left alone.
        for (auto queue = queues.cbegin(); queue != queues.cend(); ++queue)
            current[queue.key()] = queue.value() + current.value(queue.key());
    });
    workspace.setReading(std::move(reading));
    workspace.setSelections(std::move(selections));
    workspace.setSection(m_section);
    if (m_section != SectionID::Work)
        return;

    // The page is set on its own first, so it still opens when its task or team is gone.
    workspace.editWork([&](WorkSelection& work) { work.page = m_work.page; });
    const QList<WorkItemRecord>& records = workspace.records();
    const auto task = std::find_if(records.cbegin(), records.cend(),
                                   [&](const WorkItemRecord& record) { return m_work.task == record.id(); });
    if (m_work.page == WorkPage::Tasks && task != records.cend()) {
        WorkSelection work = m_work;
        // Taken from the room's present state, as it may have changed since the location was
        // saved.
        work.archive = workspace.isArchived(task->room());
        workspace.setWork(std::move(work));
        return;
    }
    if (m_work.page == WorkPage::Files) {
        const QString team = m_work.files.team;
        const auto& teams = workspace.teams();
        // An empty team needs no match; a named one must still be among the current teams, or
        // neither team nor folder is restored.
        if (team.isEmpty() || std::any_of(teams.cbegin(), teams.cend(), [&](const NBCore::JSONObject& row) {
                return text(row, u"name") == team;
            })) {
            workspace.editWork([&](WorkSelection& work) {
                work.files.switchTeam(team);
                work.files.enter(m_work.files.prefix());
            });
        }
    }
}

} // namespace Nembra
