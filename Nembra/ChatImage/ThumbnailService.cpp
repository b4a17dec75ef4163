/*
 * Loads chat thumbnails on request, one load at a time for a key, and keeps them packed in the
 * workspace's image cache. A request is answered from the cache or the list of running loads
 * before a new load starts; its end stores the picture and emits finished, after which image() can
 * read it.
 */
#include "Nembra/ChatImage/ThumbnailService.h"

#include "Nembra/ChatImage/ChatThumbnail.h"
#include "Nembra/Workspace/Workspace.h"

namespace Nembra {

ThumbnailService* ThumbnailService::of(Workspace* workspace)
{
    if (!workspace)
        return nullptr;
    if (auto* service = workspace->findChild<ThumbnailService*>(QString(), Qt::FindDirectChildrenOnly))
        return service;
    return new ThumbnailService(workspace);
}

ThumbnailService::ThumbnailService(Workspace* workspace) : QObject(workspace), m_workspace(workspace)
{
    connect(workspace, &Workspace::signedSessionChanged, this, [this] {
        // Loads already running are not stopped; the new generation makes their results count for
        // nothing.
        ++m_generation;
        m_loads.clear();
        emit accountChanged();
    });
}

QString ThumbnailService::key(const WorkFile& file) const
{
    const std::optional<NBCore::AccountSession> account = m_workspace ? m_workspace->session() : std::nullopt;
    return account ? ChatThumbnail::key(account->id(), file) : QString();
}

QImage ThumbnailService::image(const WorkFile& file) const
{
    const QString name = key(file);
    const QByteArray* cached = name.isEmpty() ? nullptr : m_workspace->messageImages().object(name);
    return cached ? ChatThumbnail::unpack(*cached) : QImage();
}

ThumbnailService::State ThumbnailService::request(const WorkFile& file)
{
    const QString name = key(file);
    const std::optional<LoginSession> login = m_workspace ? m_workspace->signedSession() : std::nullopt;
    if (!file.imageMessage || name.isEmpty() || !login)
        return State::Unavailable;
    if (m_workspace->messageImages().contains(name))
        return State::Shown;
    if (m_loads.contains(name))
        return State::Loading;
    // Entered before the load starts, because a load that ends at once removes its key inside this
    // call.
    m_loads.insert(name, m_generation);
    // The lambda captures nothing, since it is gone before the coroutine resumes; parameters live
    // on in the coroutine's frame. The QPointer covers a service deleted meanwhile.
    [](QPointer<ThumbnailService> self, QString name, quint64 generation, WorkFile file, LoginSession login,
       NBCore::NetworkSession* transport) -> QCoro::Task<> {
        const QUuid account = login.account.id();
        QImage image = co_await ChatThumbnail::load(std::move(file), std::move(login), transport);
        if (self)
            self->finish(name, generation, account, std::move(image));
    }(this, name, m_generation, file, *login, m_workspace->mediaTransport());
    // A load that could not begin has already ended.
    if (m_loads.contains(name))
        return State::Loading;
    return m_workspace->messageImages().contains(name) ? State::Shown : State::Unavailable;
}

void ThumbnailService::finish(const QString& key, quint64 generation, const QUuid& account, QImage image)
{
    // An outdated load must not remove the key either: the new session may have a load of its own
    // under it.
    if (generation != m_generation)
        return;
    m_loads.remove(key);
    const std::optional<NBCore::AccountSession> session = m_workspace ? m_workspace->session() : std::nullopt;
    if (!image.isNull() && session && session->id() == account) {
        const qsizetype cost = image.bytesPerLine() * image.height();
        m_workspace->messageImages().insert(key, new QByteArray(ChatThumbnail::pack(image)), cost);
    }
    // Emitted for failures too; the key is already free, so a later request tries again.
    emit finished(key);
}

} // namespace Nembra
