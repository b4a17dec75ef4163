/*
 * Decides whether the selected room is a chat with its default Manager, and finds the secure input
 * markers among its messages. find tests its conditions in turn and gives no context as soon as
 * one fails. The session, room or Manager can change afterwards, so the context also carries a
 * closure that tests them again on the live workspace.
 */
#include "Nembra/ManagerInputs/ManagerChatContext.h"

#include "Nembra/Content/FeedContent.h"
#include "Nembra/Workspace/Workspace.h"

#include <QPointer>
#include <QSet>

namespace Nembra {

namespace {

bool administrator(const Workspace& workspace)
{
    const auto& profile = workspace.profile();
    return profile && profile->isControllerAdmin();
}

// The first "default" Manager row of the room.
const NBCore::JSONObject* defaultManager(const Workspace& workspace, const QString& room)
{
    for (const NBCore::JSONObject& row : workspace.managers()) {
        if (FeedContent::text(row, u"name") == u"default" && FeedContent::text(row, u"roomID") == room)
            return &row;
    }
    return nullptr;
}

} // namespace

QString ManagerChatContext::key() const
{
    // A different session, room or Manager user gives a different key.
    return session.id().toString(QUuid::WithoutBraces) + u'|' + room + u'|' + manager;
}

QHash<QString, NBCore::SecureInputMarker> ManagerChatContext::markers(const QList<NBCore::ChatMessage>& messages) const
{
    QHash<QString, NBCore::SecureInputMarker> found;
    QSet<QString> seen;
    for (const NBCore::ChatMessage& message : messages) {
        std::optional<NBCore::SecureInputMarker> marker = NBCore::SecureInputMarker::read(message, manager, session.userID());
        // When several messages carry the same marker ID, the first in list order keeps it; the
        // result is keyed by message ID, not marker ID.
        if (!marker || seen.contains(marker->id))
            continue;
        seen.insert(marker->id);
        found.insert(message.id(), std::move(*marker));
    }
    return found;
}

std::optional<ManagerChatContext> ManagerChatContext::find(Workspace& workspace, const QString& room, bool toolsHidden)
{
    if (toolsHidden)
        return std::nullopt;
    const auto state = workspace.matrix().rooms.constFind(room);
    // A room missing from the sync state passes this test, while the closure below answers false
    // until the room is known.
    if (state != workspace.matrix().rooms.cend() && state->encrypted)
        return std::nullopt;
    const std::optional<NBCore::AccountSession> session = workspace.session();
    if (workspace.selected() != room || !session || !administrator(workspace))
        return std::nullopt;
    const NBCore::JSONObject* row = defaultManager(workspace, room);
    const QString* user = row ? row->stringPtr(u"matrixUserID") : nullptr;
    // A Matrix user ID has the form @name:server. A Manager row that names the signed-in user is
    // refused too.
    if (!user || !user->startsWith(u'@') || !user->contains(u':') || *user == session->userID())
        return std::nullopt;

    const QUuid sessionID = session->id();
    const QString manager = *user;
    // The closure holds copies and a QPointer, so it can be called after the workspace is gone and
    // then answers false. It keeps no pointer to the Manager row, which it looks up again each
    // time.
    QPointer<Workspace> watched(&workspace);
    auto active = [watched, sessionID, room, manager] {
        if (!watched)
            return false;
        const std::optional<NBCore::AccountSession> current = watched->session();
        // Session IDs are compared rather than user IDs, so another session of the same user does
        // not count.
        if (!current || current->id() != sessionID || !administrator(*watched) || watched->selected() != room)
            return false;
        const auto state = watched->matrix().rooms.constFind(room);
        if (state == watched->matrix().rooms.cend() || state->encrypted)
            return false;
        // Any default row of the room with this user will do, not just the first; once the
        // Manager's user ID changes, none matches.
        for (const NBCore::JSONObject& row : watched->managers()) {
            if (FeedContent::text(row, u"name") == u"default" && FeedContent::text(row, u"roomID") == room &&
                FeedContent::text(row, u"matrixUserID") == manager)
                return true;
        }
        return false;
    };
    return ManagerChatContext{*session, room, manager, &workspace.api(), std::move(active)};
}

} // namespace Nembra
