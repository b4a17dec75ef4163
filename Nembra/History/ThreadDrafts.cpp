/*
 * Keeps a separate draft for each thread of a room and for its main timeline. The open draft lives
 * in m_drafts and the others are parked by room and thread; switching swaps them.
 */
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

namespace {

bool hasContent(const Draft& draft)
{
    return !draft.text.isEmpty() || draft.file || draft.edit || draft.quote || !draft.target.isEmpty();
}

// The main timeline is parked under the empty string.
QString threadKey(const std::optional<QString>& thread)
{
    return thread.value_or(QString());
}

} // namespace

void Workspace::switchThread(const QString& room, const std::optional<QString>& thread)
{
    const auto current = m_drafts.constFind(room);
    const std::optional<QString> open = current != m_drafts.cend() ? current->thread : std::nullopt;
    if (open == thread || !canAccessRoom(room))
        return;
    const auto held = m_matrix.rooms.constFind(room);
    if (held == m_matrix.rooms.cend() || held->encrypted)
        return;
    std::optional<Draft> parked;
    editOtherDrafts([&](QHash<QString, QHash<QString, Draft>>& others) {
        // Parked only if there is something to lose. The iterator into m_drafts stays valid
        // because that map is not changed until the end.
        if (current != m_drafts.cend() && hasContent(*current))
            others[room].insert(threadKey(current->thread), *current);
        const auto entry = others.find(room);
        if (entry == others.end())
            return;
        if (const auto found = entry->constFind(threadKey(thread)); found != entry->cend()) {
            parked = *found;
            // Taken out of the parked drafts as it becomes the open one, so it is not held twice.
            entry->erase(found);
        }
        if (entry->isEmpty())
            others.erase(entry);
    });
    Draft next = parked ? *parked : Draft(std::nullopt, QString(), QString(), std::nullopt, nullptr, thread);
    editDrafts([&](QHash<QString, Draft>& drafts) { drafts.insert(room, std::move(next)); });
}

} // namespace Nembra
