/*
 * Checks a Matrix content URI and returns its two parts in order, server first and media id
 * second.
 */
#include "Nembra/Portraits/PortraitMedia.h"

#include <QRegularExpression>

namespace Nembra {

std::optional<QStringList> portraitMedia(const std::optional<QString>& uri)
{
    static const QRegularExpression server(QStringLiteral("^[A-Za-z0-9.\\-:\\[\\]]+$"));
    static const QRegularExpression media(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    if (!uri || !uri->startsWith(QLatin1String("mxc://")))
        return std::nullopt;
    const QStringList parts = uri->mid(6).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    for (const QString& part : parts) {
        // Dots are allowed by both patterns, so these path steps have to be excluded by name.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    }
    if (!server.match(parts[0]).hasMatch() || !media.match(parts[1]).hasMatch())
        return std::nullopt;
    return parts;
}

} // namespace Nembra
