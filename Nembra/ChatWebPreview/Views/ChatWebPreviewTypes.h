/*
 * Makes ChatWebPreview usable from QML without QML macros in its own header.
 */
#pragma once

#include "Nembra/ChatWebPreview/ChatWebPreview.h"

#include <QtQml/qqml.h>

namespace Nembra {

struct ChatWebPreviewForeign {
    Q_GADGET
    QML_FOREIGN(Nembra::ChatWebPreview)
    QML_NAMED_ELEMENT(ChatWebPreview)
};

} // namespace Nembra
