#pragma once

#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Matrix/ChatMessage.h"
#include "NBCore/SecureInput/SecureInputMarker.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace Nembra {

class Workspace;

// The signed-in administrator's conversation with the deployment's default Manager, in which the client
// offers its manager tools. A plain value: whether it is still the current conversation is asked of
// `active`, which reads the workspace afresh at every call.
struct ManagerChatContext {
    NBCore::AccountSession session;
    QString room;
    QString manager;
    NBCore::APIClient* api = nullptr;
    std::function<bool()> active;

    // The session id, "|", the room and "|", the manager, unescaped: the identity of every view that keeps
    // state for this conversation.
    QString key() const;
    // The secure-input requests among the messages, by message id: each request once, on the first
    // message (in the given order) that carries it.
    QHash<QString, NBCore::SecureInputMarker> markers(const QList<NBCore::ChatMessage>& messages) const;

    // The context of the room the timeline shows; none while the tools are hidden (a search, or a draft
    // aimed at a thread) or when the room is not the Manager chat of a signed-in administrator.
    static std::optional<ManagerChatContext> find(Workspace& workspace, const QString& room, bool toolsHidden);
};

} // namespace Nembra
