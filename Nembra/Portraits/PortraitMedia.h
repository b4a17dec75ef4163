#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Nembra {

// The server and the media id of a well-formed Matrix content URI ("mxc://server/media").
std::optional<QStringList> portraitMedia(const std::optional<QString>& uri);

} // namespace Nembra
