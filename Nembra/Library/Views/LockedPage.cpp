/*
 * Serves one HTML text to Qt WebEngine at a random address, through a profile that belongs to this
 * object alone. The interceptor blocks requests for other addresses, the scheme handler answers
 * the remaining one with page(), and admit lets a single navigation through. The text is read at
 * each request, so a change made by setText shows up in the next load, not in a page already
 * served.
 */
#include "LockedPage.h"

#include <QBuffer>
#include <QPointer>
#include <QUuid>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <QtWebEngineQuick/QtWebEngineQuick>

namespace Nembra {

namespace {

// Lets through the page itself and nothing else.
class OwnPageOnly : public QWebEngineUrlRequestInterceptor {
public:
    OwnPageOnly(QUrl page, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_page(std::move(page)) {}
    // The whole address is compared, so the same page with a query added is blocked too.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { info.block(info.requestUrl() != m_page); }

private:
    QUrl m_page;
};

// Serves the page at its one address.
class PageServer : public QWebEngineUrlSchemeHandler {
public:
    explicit PageServer(LockedPage* page) : QWebEngineUrlSchemeHandler(page), m_page(page) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // A request can still arrive while the page is being destroyed, its children last.
        if (!m_page || job->requestUrl() != m_page->url() || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The reply does not take ownership of the device, so the job is made its parent and the
        // buffer lives as long as the job. It holds its own copy of the page, which a later
        // setText leaves unchanged.
        auto* body = new QBuffer(job);
        body->setData(m_page->page());
        body->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", body);
    }

private:
    QPointer<LockedPage> m_page;
};

} // namespace

void LockedPage::prepareEngine()
{
    QWebEngineUrlScheme page(scheme);
    // Path syntax means no host: an address is the scheme, a colon and the identifier, as the
    // constructor builds it.
    page.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    page.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(page);
    QtWebEngineQuick::initialize();
}

LockedPage::LockedPage(QObject* parent)
    : QObject(parent),
      m_url(QString::fromLatin1(scheme) + u':' + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_profile(new QQuickWebEngineProfile(this))
{
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    // The interceptor copies m_url, which is set before the profile and does not change
    // afterwards.
    m_profile->setUrlRequestInterceptor(new OwnPageOnly(m_url, this));
    m_profile->installUrlSchemeHandler(scheme, new PageServer(this));
}

LockedPage::~LockedPage() = default;

void LockedPage::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

QByteArray LockedPage::page() const
{
    // A policy in a meta element does not cover what stands before it, so it has to precede the
    // text. UTF-8 matches the charset declared in the reply.
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">" + m_text.toUtf8();
}

// A refused target does not use up the one admission: another address gives false, then the page
// gives true, then the page again gives false. setText does not renew it.
bool LockedPage::admit(const QUrl& target)
{
    if (m_navigated || target != m_url)
        return false;
    m_navigated = true;
    return true;
}

} // namespace Nembra
