// The least of the shared operation runner that sending needs; the room-history code owns the runner
// and replaces this body.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Workspace/ErrorMessage.h"
#include "NBCore/APIClient/APIError.h"

#include <QPointer>

namespace Nembra {

namespace {

void report(Workspace& workspace, const std::function<void(const std::exception&)>& onFailure,
            const std::exception& error)
{
    if (onFailure)
        onFailure(error);
    else
        workspace.setError(userMessage(error));
}

} // namespace

QCoro::Task<> Workspace::perform(std::function<void(const std::exception&)> onFailure,
                                 std::function<QCoro::Task<>(NBCore::AccountSession)> operation)
{
    const std::optional<NBCore::AccountSession> account = session();
    if (!account)
        co_return;
    QPointer<Workspace> self(this);
    std::exception_ptr failure;
    try {
        co_await operation(*account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    const std::optional<NBCore::AccountSession> now = self->session();
    if (!now || now->id() != account->id())
        co_return;
    bool expired = false;
    try {
        std::rethrow_exception(failure);
    } catch (const NBCore::APIError& error) {
        expired = error.isUnauthorized();
        if (!expired)
            report(*self, onFailure, error);
    } catch (const std::exception& error) {
        report(*self, onFailure, error);
    }
    // No suspension inside a handler: the sign-out waits until the exception is gone.
    if (expired)
        co_await self->logout(true);
}

} // namespace Nembra
