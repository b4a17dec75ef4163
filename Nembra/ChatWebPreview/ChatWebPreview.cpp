/*
 * Drives a panel that shows either a web page or a paper's details. Setting a link or reloading
 * clears the failure and calls load(), which first cancels the load before it and drops its paper;
 * only a link with a DOI name then starts a request. The request is a coroutine that ends in
 * setPaper() or setFailed(). For pages, setPageLoading() keeps one deadline, which setFailed()
 * also clears.
 */
#include "Nembra/ChatWebPreview/ChatWebPreview.h"

#include "NBCore/APIClient/NetworkSession.h"
#include "NBCore/APIClient/Cancellation.h"
#include "Nembra/Links/LinkRouter.h"
#include "Nembra/Workspace/Workspace.h"

#include <QPointer>

namespace Nembra {

namespace {

QByteArray& paperBase()
{
    static QByteArray base = "https://api.crossref.org/";
    return base;
}

// A card the user waits on: far shorter than the default limits.
constexpr NBCore::NetworkSession::Limits paperLimits{std::chrono::seconds(15), std::chrono::seconds(15)};

} // namespace

QByteArray ChatWebPreview::paperService()
{
    return paperBase();
}

void ChatWebPreview::setPaperService(QByteArray base)
{
    paperBase() = std::move(base);
}

ChatWebPreview::ChatWebPreview(QObject* parent)
    // A load still running when the panel goes holds the session until it has ended.
    : QObject(parent), m_session(new NBCore::NetworkSession(paperLimits), [](NBCore::NetworkSession* session) {
          // The last reference may be dropped by the coroutine in load() while the session is
          // still on the call stack, so deletion waits for the event loop.
          session->deleteLater();
      })
{
}

ChatWebPreview::~ChatWebPreview()
{
    // The coroutine holds its own reference to this token, so it can still see the cancellation
    // after the panel is gone.
    if (m_running)
        m_running->cancel();
}

void ChatWebPreview::setLink(const QUrl& link)
{
    if (link == m_link)
        return;
    m_link = link;
    // Link, DOI name and reload count are all set before the first signal, so handlers never see
    // the new link with the old name.
    m_doi = link.isEmpty() ? std::nullopt : doiName(link);
    m_reloads = 0;
    setFailed(false);
    emit linkChanged();
    emit reloadsChanged();
    load();
}

QObject* ChatWebPreview::workspace() const
{
    return m_workspace;
}

void ChatWebPreview::setWorkspace(QObject* workspace)
{
    auto* next = qobject_cast<Workspace*>(workspace);
    if (next == m_workspace)
        return;
    m_workspace = next;
    emit workspaceChanged();
}

void ChatWebPreview::reload()
{
    setFailed(false);
    // Without a DOI name load() requests nothing, so this count is the only sign to the outside
    // that the page is to load again.
    ++m_reloads;
    emit reloadsChanged();
    load();
}

void ChatWebPreview::fail()
{
    setFailed(true);
}

bool ChatWebPreview::admits(const QUrl& target)
{
    return chatWebLink(target).has_value();
}

void ChatWebPreview::setPageLoading(bool loading)
{
    // Dropping the old deadline first means that a page that starts loading again gets the full
    // time, and that one that has finished cannot time out.
    m_pageDeadline.reset();
    if (!loading)
        return;
    const std::shared_ptr<Clock> clock = m_workspace ? m_workspace->clock() : Clock::system();
    m_pageDeadline = clock->singleShot(clock->now().addMSecs(pageLoadLimit), [this] {
        m_pageDeadline.reset();
        emit pageTimedOut();
        setFailed(true);
    });
}

void ChatWebPreview::setFailed(bool failed)
{
    // Failed or started over, the page that was loading is gone, and so is its deadline.
    m_pageDeadline.reset();
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit failedChanged();
}

void ChatWebPreview::setPaper(std::optional<Paper> paper)
{
    if (!paper && !m_paper)
        return;
    m_paper = std::move(paper);
    emit paperChanged();
}

void ChatWebPreview::load()
{
    if (m_running)
        m_running->cancel();
    m_running.reset();
    setPaper(std::nullopt);
    if (!m_doi)
        return;
    m_running = std::make_shared<NBCore::Cancellation>();
    // The DOI name goes out as written: its slashes stay path separators and its escapes stay escaped.
    const QByteArray address = paperService() + "works/" + m_doi->toUtf8();
    // The lambda captures nothing: parameters are copied into the coroutine's frame, whereas
    // captures would die with the lambda at the first suspension.
    [](QPointer<ChatWebPreview> self, QByteArray address, std::shared_ptr<NBCore::Cancellation> running,
       std::shared_ptr<NBCore::NetworkSession> session) -> QCoro::Task<> {
        std::optional<Paper> paper;
        const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http")) {
            NBCore::HTTPRequest request;
            request.url = address;
            request.noStore = true;
            request.bodyLimit = replyLimit;
            request.cancellation = running;
            try {
                const NBCore::HTTPReply reply = co_await session->send(std::move(request));
                if (reply.status == 200)
                    paper = Paper::fromReply(reply.body);
            } catch (const std::exception&) {
            }
        }
        // The panel may have been destroyed or have moved on during the wait. This check must come
        // before any use of self, since m_running may by now belong to a newer load.
        if (!self || running->cancelled())
            co_return;
        self->m_running.reset();
        if (paper)
            self->setPaper(std::move(paper));
        else
            self->setFailed(true);
    }(this, address, m_running, m_session);
}

} // namespace Nembra
