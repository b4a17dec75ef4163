#include "Nembra/History/HistorySupport.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Workspace/Workspace.h"

#include "NBCore/APIClient/APIError.h"

#include <QPointer>

namespace Nembra {

QCoro::Task<> Workspace::perform(FailureHandler onFailure, Operation operation, Token cancel)
{
    const std::optional<NBCore::AccountSession> account = session();
    if (!account)
        co_return;
    const QUuid id = account->id();
    QPointer<Workspace> self(this);
    std::exception_ptr failure;
    try {
        co_await operation(*account);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure that outlived its account or its task belongs to nobody; one that arrives while a
    // sign-out is under way would only sign out twice.
    if (!failure || !self || !stillSignedIn(id) || isCancelled(cancel))
        co_return;
    bool expired = false;
    const auto report = [&](const std::exception& error) {
        if (onFailure)
            onFailure(error);
        else
            setError(userMessage(error));
    };
    try {
        std::rethrow_exception(failure);
    } catch (const NBCore::APIError& error) {
        expired = error.isUnauthorized();
        if (!expired)
            report(error);
    } catch (const std::exception& error) {
        report(error);
    } catch (...) {
        // Only our own errors and the standard ones carry a text to show.
    }
    if (expired)
        co_await logout(true);
}

} // namespace Nembra
