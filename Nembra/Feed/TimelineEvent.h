#pragma once

#include "NBCore/Matrix/MatrixEvent.h"

namespace Nembra {

// The event types the timeline keeps.
inline bool isTimelineEvent(const NBCore::MatrixEvent& event)
{
    const QString& type = event.type;
    return type == u"m.room.message" || type == u"m.room.redaction" || type == u"dez.udizir.group_control"
        || type == u"dez.udizir.group_control_ack" || type == u"dez.udizir.session_receipt";
}

} // namespace Nembra
