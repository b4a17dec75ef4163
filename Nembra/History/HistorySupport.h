#pragma once

#include "Nembra/Feed/DisplayEvents.h"
#include "Nembra/Requests/ConnectionToken.h"

#include "NBCore/Matrix/MatrixEvent.h"

#include <QList>

#include <memory>
#include <optional>

namespace Nembra {

// An operation started without a token is never cancelled.
inline bool isCancelled(const std::shared_ptr<ConnectionToken>& token)
{
    return token && token->cancelled();
}

// The events of a fetched page that the timeline keeps, in page order.
inline QList<NBCore::MatrixEvent> timelineEvents(const std::optional<QList<NBCore::MatrixEvent>>& chunk)
{
    QList<NBCore::MatrixEvent> kept;
    for (const NBCore::MatrixEvent& event : chunk.value_or(QList<NBCore::MatrixEvent>())) {
        if (FeedEvents::isTimelineEvent(event))
            kept.append(event);
    }
    return kept;
}

} // namespace Nembra
