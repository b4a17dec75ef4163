/*
 * Splits a Matrix content URI into server and media id, rejecting it unless both parts pass a
 * strict character check.
 */
#include "Nembra/Portraits/Portrait.h"

#include <QRegularExpression>

namespace Nembra {

std::optional<Portrait::MediaID> Portrait::media(const std::optional<QString>& uri)
{
    static const QString scheme = QStringLiteral("mxc://");
    if (!uri || !uri->startsWith(scheme))
        return std::nullopt;
    const QStringList parts = uri->mid(scheme.size()).split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        // The id pattern below would accept "." and "..", which a URL path treats as steps between
        // directories.
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    }
    static const QRegularExpression server(QRegularExpression::anchoredPattern(u"[A-Za-z0-9.\\-:\\[\\]]+"));
    static const QRegularExpression id(QRegularExpression::anchoredPattern(u"[A-Za-z0-9._~-]+"));
    if (!server.match(parts.at(0)).hasMatch() || !id.match(parts.at(1)).hasMatch())
        return std::nullopt;
    return MediaID{parts.at(0), parts.at(1)};
}

} // namespace Nembra
