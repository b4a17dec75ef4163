#include "Nembra/Portraits/PortraitCache.h"

#include <QCoro/QCoroSignal>

namespace Nembra {

// One load in flight; its waiters wake on `finished` and read its result.
struct PortraitCache::Pending : QObject {
    Q_OBJECT
public:
    std::optional<PortraitImage> result;
    bool done = false;
Q_SIGNALS:
    void finished();
};

PortraitCache::PortraitCache(Loader loader)
    : m_loader(loader ? std::move(loader)
                      : Loader([](Portrait key, LoginSession login, std::shared_ptr<NBCore::Cancellation> cancellation) {
                            return key.load(std::move(login), std::move(cancellation));
                        })),
      m_clock(Clock::system())
{
}

PortraitCache::~PortraitCache()
{
    // Loads that wake from the cancellation find their cache gone.
    m_generation.reset();
    m_cancellation->cancel();
}

qsizetype PortraitCache::frameCount() const
{
    qsizetype total = 0;
    for (const Entry& entry : m_images)
        total += entry.picture ? entry.picture->frames.size() : 0;
    return total;
}

void PortraitCache::clear()
{
    m_pending.clear();
    m_images.clear();
    m_account.reset();
    m_generation = std::make_shared<int>(*m_generation + 1);
    std::exchange(m_cancellation, std::make_shared<NBCore::Cancellation>())->cancel();
}

QCoro::Task<std::optional<PortraitImage>> PortraitCache::image(Portrait key, LoginSession login)
{
    const QUuid account = login.account.id();
    if (m_account != account) {
        clear();
        m_account = account;
    }
    // No variable declared in a condition lives across a co_await: GCC 12 does not keep it in the frame.
    const auto found = m_images.constFind(key);
    if (found != m_images.constEnd() && found->stored.msecsTo(m_clock->now()) < reuseSeconds * 1000)
        co_return found->picture;
    const std::shared_ptr<Pending> running = m_pending.value(key);
    if (running) {
        if (!running->done)
            co_await qCoro(running.get(), &Pending::finished);
        // A copy: QCoro moves from an lvalue that is co_returned, and every waiter reads this result.
        const std::optional<PortraitImage> result = running->result;
        co_return result;
    }
    const auto pending = std::make_shared<Pending>();
    m_pending.insert(key, pending);
    // The cache may be cleared, or go with its workspace, while the load runs.
    const std::weak_ptr<int> generation = m_generation;
    std::optional<PortraitImage> result = co_await m_loader(key, login, m_cancellation);
    if (result)
        result->start = generation.expired() ? QDateTime::currentDateTimeUtc() : startOf(key, *result);
    pending->result = result;
    pending->done = true;
    Q_EMIT pending->finished();
    if (generation.expired() || m_account != account)
        co_return std::nullopt;
    m_pending.remove(key);
    store(key, result);
    co_return result;
}

QDateTime PortraitCache::startOf(const Portrait& key, const PortraitImage& picture) const
{
    const auto stored = m_images.constFind(key);
    if (stored != m_images.constEnd() && stored->picture && stored->picture->frames == picture.frames &&
        stored->picture->ends == picture.ends && stored->picture->loops == picture.loops)
        return stored->picture->start;
    return m_clock->now();
}

void PortraitCache::store(const Portrait& key, std::optional<PortraitImage> picture)
{
    m_images.insert(key, Entry{m_clock->now(), ++m_stored, std::move(picture)});
    qsizetype frames = frameCount();
    while (!m_images.isEmpty() && (m_images.size() > pictureLimit || frames > frameLimit)) {
        auto earliest = m_images.begin();
        for (auto it = m_images.begin(); it != m_images.end(); ++it) {
            if (std::pair(it->stored, it->order) < std::pair(earliest->stored, earliest->order))
                earliest = it;
        }
        frames -= earliest->picture ? earliest->picture->frames.size() : 0;
        m_images.erase(earliest);
    }
}

} // namespace Nembra

#include "PortraitCache.moc"
