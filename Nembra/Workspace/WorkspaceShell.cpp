// The account's picture and the operation runner that the application shell needs.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Workspace/ErrorMessage.h"
#include "NBCore/APIClient/APIError.h"

#include <QPointer>

namespace Nembra {

namespace {

// What a failed request leaves to act on once the handler is left (no waiting inside a handler).
struct Failure {
    QString message;
    bool unauthorized = false;
};

Failure describe(const std::exception& failure)
{
    const auto* api = dynamic_cast<const NBCore::APIError*>(&failure);
    return {userMessage(failure), api && api->isUnauthorized()};
}

} // namespace

Portrait Workspace::accountPortrait() const
{
    QString name = m_profile ? m_profile->name : QString();
    if (name.isEmpty()) {
        const QString id = user();
        name = id.mid(1, id.indexOf(u':') < 0 ? -1 : id.indexOf(u':') - 1);
    }
    return Portrait{m_profile ? QStringLiteral("human") : QString(), name, QString(), true};
}

QCoro::Task<> Workspace::perform(std::function<QCoro::Task<>(NBCore::AccountSession)> body)
{
    const auto account = session();
    if (!account)
        co_return;
    QPointer<Workspace> self(this);
    std::optional<Failure> failed;
    try {
        QCoro::Task<> running = body(*account);
        co_await std::move(running);
    } catch (const std::exception& failure) {
        failed = describe(failure);
    }
    if (!failed || !self || !session() || session()->id() != account->id())
        co_return;
    if (failed->unauthorized) {
        QCoro::Task<> signingOut = logout(true);
        co_await std::move(signingOut);
    } else {
        setError(failed->message);
    }
}

} // namespace Nembra
