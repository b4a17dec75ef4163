/*
 * Sets up a web engine profile that keeps its data in memory, and attaches an interceptor that
 * judges each request by resource type and URL. The constructor fixes the storage options before
 * it hands the profile out.
 */
#include "PreviewProfile.h"

#include "Nembra/ChatWebPreview/ChatWebPreview.h"

#include <QWebEngineUrlRequestInterceptor>

namespace Nembra {

namespace {

class PreviewRequests : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const auto type = info.resourceType();
        const bool frame = type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                           type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
        const QString scheme = url.scheme().toLower();
        // Frames answer to ChatWebPreview::admits, other resources to their scheme alone: an https
        // script passes even from a URL that admits would refuse to a frame.
        info.block(frame ? !ChatWebPreview::admits(url) : scheme != u"http" && scheme != u"https");
    }
};

} // namespace

PreviewProfile::PreviewProfile(QObject* parent) : QObject(parent), m_profile(new QQuickWebEngineProfile(this))
{
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    // The profile does not take ownership of an interceptor, so this object is its parent.
    m_profile->setUrlRequestInterceptor(new PreviewRequests(this));
}

} // namespace Nembra
