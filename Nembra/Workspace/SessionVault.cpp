/*
 * Loads, saves and clears the stored session through a keychain store, one operation at a time.
 * Each operation first awaits a turn from the queue that copies of the vault share, holds it in a
 * local variable across its keychain calls, and passes it on when the coroutine's locals are
 * destroyed, by return or by exception. Statuses that mean failure become a VaultError with a
 * message for the user.
 */
#include "Nembra/Workspace/SessionVault.h"

#include <QCoreApplication>

#include <coroutine>
#include <deque>

namespace Nembra {

// One keychain operation at a time. An operation takes its turn before it asks the keychain and gives it
// up when it ends; the next waiting one then resumes from the event loop.
class KeychainTurns : public std::enable_shared_from_this<KeychainTurns> {
public:
    class Turn {
    public:
        explicit Turn(std::shared_ptr<KeychainTurns> turns) : m_turns(std::move(turns)) {}
        Turn(Turn&&) = default;
        Turn& operator=(Turn&&) = delete;
        // A moved-from turn holds a null pointer, so only the last holder passes the turn on, and
        // does so once.
        ~Turn()
        {
            if (m_turns)
                m_turns->pass();
        }

    private:
        std::shared_ptr<KeychainTurns> m_turns;
    };

    struct Wait {
        std::shared_ptr<KeychainTurns> turns;
        // When the queue is idle the caller goes on to `await_resume` without suspending, so no
        // other operation can slip in between this check and the claim.
        bool await_ready() const noexcept { return !turns->m_busy; }
        void await_suspend(std::coroutine_handle<> waiter) { turns->m_waiting.push_back(waiter); }
        Turn await_resume()
        {
            turns->m_busy = true;
            return Turn(turns);
        }
    };

    Wait take() { return Wait{shared_from_this()}; }

private:
    // `m_busy` stays true while the turn is handed to a waiter. A newcomer that asks before the
    // waiter has resumed therefore queues behind it.
    void pass()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        // Resuming through the event loop keeps the next operation from running inside the
        // destructor of the one that is ending.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

namespace {

QString describe(int status)
{
    switch (status) {
    // `load` passes the success status when the item could be read but holds no bytes, hence the
    // text about empty login information.
    case KeychainStore::success: return QStringLiteral("系统钥匙串中的登录信息是空的，请重新登录。");
    case KeychainStore::cancelled: return QStringLiteral("系统钥匙串的解锁已取消，请解锁钥匙串后重试。");
    case KeychainStore::denied: return QStringLiteral("系统钥匙串拒绝了访问，请解锁设备后重试。");
    case KeychainStore::locked: return QStringLiteral("系统钥匙串已锁定，请解锁设备后重试。");
    case KeychainStore::noService: return QStringLiteral("没有可用的系统钥匙串服务，请启动钥匙串服务后重试。");
    default: return QStringLiteral("无法访问系统钥匙串（%1），请解锁设备后重试。").arg(status);
    }
}

} // namespace

VaultError::VaultError(int status)
    : NBError(describe(status)), m_status(status)
{
}

const QString SessionVault::service = QStringLiteral("gzu.ycdyzq.dzp.ldkompo");
const QString SessionVault::account = QStringLiteral("current");

SessionVault::SessionVault()
    : SessionVault(std::make_shared<SystemKeychain>(service, account))
{
}

SessionVault::SessionVault(std::shared_ptr<KeychainStore> store)
    : m_store(std::move(store)), m_turns(std::make_shared<KeychainTurns>())
{
}

QCoro::Task<std::optional<LoginSession>> SessionVault::load() const
{
    // Declared before the keychain is asked, so that the turn lasts until after the reading has
    // been checked.
    const KeychainTurns::Turn turn = co_await m_turns->take();
    const KeychainStore::Reading reading = co_await m_store->read();
    if (reading.status == KeychainStore::notFound)
        co_return std::nullopt;
    if (reading.status != KeychainStore::success)
        throw VaultError(reading.status);
    if (reading.data.isEmpty())
        throw VaultError(KeychainStore::success);
    co_return LoginSession::fromStored(reading.data);
}

QCoro::Task<> SessionVault::save(LoginSession session, std::function<bool()> wanted) const
{
    const KeychainTurns::Turn turn = co_await m_turns->take();
    const int status = co_await m_store->write(NBCore::JSONValue(session.toJSON()).serialize());
    if (status != KeychainStore::success)
        throw VaultError(status);
    // Asked while the turn is still held, so a later `load` from this queue cannot see the session
    // that is about to be removed.
    if (wanted && !wanted()) {
        const int removed = co_await m_store->remove();
        if (removed != KeychainStore::success && removed != KeychainStore::notFound)
            throw VaultError(removed);
    }
}

QCoro::Task<> SessionVault::clear() const
{
    const KeychainTurns::Turn turn = co_await m_turns->take();
    const int status = co_await m_store->remove();
    // An item that is already gone is the state the caller wants, so it is no failure.
    if (status != KeychainStore::success && status != KeychainStore::notFound)
        throw VaultError(status);
}

} // namespace Nembra
