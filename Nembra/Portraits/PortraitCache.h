#pragma once

#include "Nembra/Dashboard/LoginSession.h"
#include "Nembra/Dashboard/Portrait.h"
#include "Nembra/Requests/Clock.h"
#include "NBCore/APIClient/Cancellation.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace Nembra {

// The avatar pictures of the signed-in account, in memory only: one load per key at a time, shared
// by every face that asks; a result (a missing picture included) is reused for a minute.
// Main thread only.
class PortraitCache {
public:
    // Loads one picture; a cancelled cancellation ends the load's requests.
    using Loader = std::function<QCoro::Task<std::optional<PortraitImage>>(Portrait, LoginSession, std::shared_ptr<NBCore::Cancellation>)>;

    static constexpr qsizetype pictureLimit = 256;
    static constexpr qsizetype frameLimit = 512;
    static constexpr qint64 reuseSeconds = 60;

    // Loads by Portrait::load unless given another loader.
    explicit PortraitCache(Loader loader = {});
    ~PortraitCache();
    PortraitCache(const PortraitCache&) = delete;
    PortraitCache& operator=(const PortraitCache&) = delete;

    // The clock that ages the entries and stamps the animations; the system's unless set.
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = clock ? std::move(clock) : Clock::system(); }

    // The picture of the key for this login; a login of another account empties the cache first.
    QCoro::Task<std::optional<PortraitImage>> image(Portrait key, LoginSession login);

    // Forgets every pending load and every picture and cancels the loads still running: they store
    // nothing, and no request of the old account goes on.
    void clear();

    qsizetype pictureCount() const { return m_images.size(); }
    qsizetype frameCount() const;
    bool holds(const Portrait& key) const { return m_images.contains(key); }

private:
    struct Pending;
    struct Entry {
        QDateTime stored;
        // Tells apart results stored at the same moment: the older goes first.
        quint64 order = 0;
        std::optional<PortraitImage> picture;
    };
    void store(const Portrait& key, std::optional<PortraitImage> picture);
    // Where a loaded animation counts from: a reload of the same picture keeps the stored one's start,
    // so that faces that asked at different moments, or a face made anew by scrolling, stay in step.
    QDateTime startOf(const Portrait& key, const PortraitImage& picture) const;

    Loader m_loader;
    std::shared_ptr<Clock> m_clock;
    QHash<Portrait, std::shared_ptr<Pending>> m_pending;
    QHash<Portrait, Entry> m_images;
    std::optional<QUuid> m_account;
    quint64 m_stored = 0;
    // Replaced by clear(), so that a load that outlived it knows.
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
    // Shared by the loads of this generation; clear() cancels it.
    std::shared_ptr<NBCore::Cancellation> m_cancellation = std::make_shared<NBCore::Cancellation>();
};

} // namespace Nembra
