/*
 * Sorts a link's text into a route. Collaboration links are tried first, then the text is parsed
 * as a strict URL, and web and mail schemes are picked out last. What matches nothing gets the
 * default route, Discard.
 */
#include "Nembra/Links/LinkRouter.h"

#include "Nembra/Content/FeedContent.h"

namespace Nembra {

namespace {

const QString permalinkHost = QStringLiteral("matrix.to");

} // namespace

std::optional<QUrl> chatWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.host().compare(permalinkHost, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return url;
}

LinkRoute routeLink(const QString& link, bool external, const TaskRecordIndex& tasks)
{
    // Collaboration links carry their query inside the fragment: they are read as written.
    if (const auto collaboration = CollaborationLink::parse(link)) {
        if (ChatLookups::task(*collaboration, tasks))
            return {LinkRoute::Kind::Room, collaboration->room};
        return {LinkRoute::Kind::MissingTask};
    }
    const QUrl url(link, QUrl::StrictMode);
    // User info is tested here as well, since a link refused by chatWebLink would otherwise go on
    // to the System route.
    if (!url.isValid() || !url.userInfo().isEmpty())
        return {};
    // A web link to the permalink host is refused for the panel and falls through to System even
    // when external is false.
    if (!external)
        if (const auto web = chatWebLink(url))
            return {LinkRoute::Kind::Panel, QString(), *web};
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        return {LinkRoute::Kind::System, QString(), url};
    return {};
}

} // namespace Nembra
