#pragma once

#include "Nembra/AgentCards/ChatLookups.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace Nembra {

// Where a click on a link in a message goes. Every link any member wrote passes here; nothing else in
// the views opens a link.
struct LinkRoute {
    enum class Kind {
        // Nothing happens.
        Discard,
        // The task's collaboration room opens.
        Room,
        // The task of a collaboration link is not known.
        MissingTask,
        // The link preview beside the conversation.
        Panel,
        // The system's browser or mail program.
        System,
    };
    Kind kind = Kind::Discard;
    QString room = QString();
    QUrl url = QUrl();

    bool operator==(const LinkRoute&) const = default;
};

// A web link the preview panel shows: http or https with a host, not the permalink host. A link with a
// user name or password is refused everywhere, since it can show a trusted name before another host.
std::optional<QUrl> chatWebLink(const QUrl& url);

// `external`: the user held Ctrl, which sends web links to the system browser.
LinkRoute routeLink(const QString& link, bool external, const TaskRecordIndex& tasks);

} // namespace Nembra
