// Signing in, renewing the dashboard session and signing out.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Dashboard/Dashboard.h"
#include "Nembra/Requests/ErrorMessage.h"
#include "Nembra/Requests/RequestHelpers.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/APIClient/NetworkError.h"
#include "NBCore/LocalServerTrust/LocalServerTrust.h"

#include <QPointer>

#include <exception>
#include <functional>

namespace Nembra {

namespace {

QStringList dashboardPath(const QString& endpoint)
{
    return {QStringLiteral("dashboard"), QStringLiteral("api"), QStringLiteral("auth"), endpoint, QString()};
}

// Asks the local-network trust about each address in turn and lets the user confirm the root of those that
// need it. False when the user refused, or gave up the sign-in while asked: it then ends without a word.
QCoro::Task<bool> trustAddresses(QList<NBCore::ServerAddress> addresses, Workspace::TrustQuestion confirmTrust,
                                 std::function<bool()> current)
{
    for (const NBCore::ServerAddress& address : addresses) {
        const std::optional<NBCore::LocalTrustPrompt> prompt =
            co_await NBCore::LocalServerTrust::check(address.baseURL(), std::nullopt);
        if (!prompt)
            continue;
        const bool trusted = confirmTrust ? co_await confirmTrust(*prompt) : false;
        if (!trusted || !current())
            co_return false;
        NBCore::LocalServerTrust::accept(*prompt);
    }
    co_return true;
}

// Whether a single-server deployment's dashboard says that nobody is signed in to it. Any failure of the
// probe counts as no answer, so it waits only briefly: a silent server then costs the login's wait alone.
QCoro::Task<bool> dashboardSignedOut(NBCore::APIClient& api, NBCore::ServerAddress address)
{
    constexpr std::chrono::seconds probeDeadline{5};
    std::optional<NBCore::JSONObject> answer;
    try {
        answer = co_await api.perform<NBCore::JSONObject>(address, dashboardPath(QStringLiteral("session")),
                                                          std::nullopt, QStringLiteral("GET"), {}, std::nullopt,
                                                          probeDeadline);
    } catch (const std::exception&) {
        co_return false;
    }
    const NBCore::JSONValue* authenticated = answer->find(u"authenticated");
    co_return authenticated && authenticated->isBool() && !*authenticated->boolean();
}

// The fresh session checked by `check` (which may throw); on failure the session is ended on the servers
// again before the failure is passed on.
template <typename Check>
QCoro::Task<> keepOrEnd(const LoginSession& session, Check check)
{
    std::exception_ptr failure;
    try {
        co_await check();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await Dashboard::logout(session);
        std::rethrow_exception(failure);
    }
}

// The network half of a sign-in, which touches no workspace state: trust, the choice of login, the
// profile check and the vault save. None when the trust question was refused.
QCoro::Task<std::optional<LoginSession>> establishSession(std::shared_ptr<NBCore::APIClient> api,
                                                          std::optional<SessionVault> vault, QString matrixText,
                                                          QString controllerText, QString user, QString password,
                                                          Workspace::TrustQuestion confirmTrust,
                                                          std::function<bool()> current)
{
    const NBCore::ServerAddress matrix(matrixText);
    const NBCore::ServerAddress controller(controllerText);
    const bool singleServer = matrix == controller;
    QList<NBCore::ServerAddress> addresses{matrix};
    if (!singleServer)
        addresses.append(controller);
    if (!co_await trustAddresses(addresses, std::move(confirmTrust), current))
        co_return std::nullopt;

    std::optional<LoginSession> session;
    if (singleServer && co_await dashboardSignedOut(*api, matrix)) {
        try {
            session = co_await Dashboard::login(matrix, user, password);
        } catch (const NBCore::APIError& error) {
            RequestHelpers::rethrowLoginFailure(error);
        }
    } else {
        // Awaited outside of the braces: GCC 12 destroys temporaries of a braced initialiser that holds a
        // co_await too early.
        NBCore::AccountSession account = co_await RequestHelpers::macLogin(*api, matrix, controller, user, password);
        session = LoginSession{std::move(account), std::nullopt};
    }
    co_await keepOrEnd(*session, [&]() -> QCoro::Task<> {
        const auto requireWanted = [&] {
            if (!current())
                throw NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled);
        };
        requireWanted();
        if (session->cookie)
            co_await RequestHelpers::me(*api, session->account);
        requireWanted();
        if (vault) {
            // The keychain may hold the save behind its unlock prompt while the user gives up: the vault
            // then takes the session out again, and the servers end it.
            co_await vault->save(*session, current);
            requireWanted();
        }
    });
    co_return session;
}

} // namespace

QCoro::Task<> Workspace::login(QString matrix, QString controller, QString user, QString password,
                               TrustQuestion confirmTrust)
{
    if (m_loading)
        co_return;
    setLoading(true);
    QPointer<Workspace> self(this);
    const quint64 attempt = ++m_loginAttempt;
    const std::function<bool()> current = [self, attempt] { return self && self->m_loginAttempt == attempt; };
    std::optional<SessionVault> vault;
    if (!m_temporary)
        vault = m_vault;
    const QString trimmedUser = user.trimmed();
    std::optional<LoginSession> session;
    std::optional<QString> failure;
    try {
        // Arguments are named values: GCC 12 destroys a temporary argument of an awaited call twice.
        session = co_await establishSession(m_api, vault, matrix, controller, trimmedUser, password,
                                            std::move(confirmTrust), current);
    } catch (const std::exception& error) {
        failure = userMessage(error);
    }
    if (!current())
        co_return;
    // From the vault save to here nothing suspended: no other work saw a saved session that is not set.
    if (session) {
        if (m_expiredLocation && !m_expiredLocation->matches(session->account))
            setExpiredLocation(std::nullopt);
        setSignedSession(session);
        setError(std::nullopt);
        removeStaleCaches();
    } else if (failure) {
        setError(failure);
    }
    setLoading(false);
}

void Workspace::cancelLogin()
{
    if (!m_loading)
        return;
    ++m_loginAttempt;
    setLoading(false);
}

bool Workspace::stillSignedIn(const QUuid& account) const
{
    return m_signedSession && m_signedSession->account.id() == account && m_signOutsRunning == 0;
}

QCoro::Task<> Workspace::reconnectDashboard(QUuid account, QString password)
{
    const std::optional<LoginSession> previous = m_signedSession;
    if (!previous || previous->account.id() != account || !m_profile
        || !(previous->account.matrix() == previous->account.controller()))
        throw NBCore::APIError::invalidResponse();

    QPointer<Workspace> self(this);
    const std::shared_ptr<NBCore::APIClient> api = m_api;
    std::optional<SessionVault> vault;
    if (!m_temporary)
        vault = m_vault;
    const LoginSession fresh = co_await Dashboard::login(previous->account.controller(), m_profile->name, password);

    std::optional<NBCore::Profile> profile;
    co_await keepOrEnd(fresh, [&]() -> QCoro::Task<> {
        if (!fresh.cookie || fresh.account.userID() != previous->account.userID())
            throw NBCore::APIError::invalidResponse();
        profile = co_await RequestHelpers::me(*api, fresh.account);
        // A sign-out or another sign-in during the requests: the renewed session belongs to nobody.
        if (!self || !stillSignedIn(account))
            throw NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled);
        if (vault) {
            co_await vault->save(fresh, [&] { return self && stillSignedIn(account); });
            if (!self || !stillSignedIn(account))
                throw NBCore::NetworkError(NBCore::NetworkError::Kind::Cancelled);
        }
    });

    setProfile(profile);
    cancelCacheWrites();
    m_messageCache.removeAccount(account);
    setCacheLoaded(false);
    setSignedSession(fresh);
    co_await Dashboard::logout(*previous);
}

QCoro::Task<> Workspace::logout(bool expired)
{
    if (!m_signedSession)
        co_return;
    const LoginSession old = *m_signedSession;
    if (!m_temporary) {
        QPointer<Workspace> self(this);
        const SessionVault vault = m_vault;
        std::optional<QString> failure;
        ++m_signOutsRunning;
        try {
            co_await vault.clear();
        } catch (const std::exception& error) {
            failure = userMessage(error);
        }
        if (!self)
            co_return;
        --m_signOutsRunning;
        if (failure) {
            setError(failure);
            co_return;
        }
        // Another sign-out, or a newer session, finished while the keychain answered.
        if (!m_signedSession || m_signedSession->account.id() != old.account.id())
            co_return;
    }
    setExpiredLocation(expired ? std::optional(ExpiredLocation(*this, old.account)) : std::nullopt);
    resetForSignOut(old.account.id());
    if (expired)
        setError(QStringLiteral("登录已失效，请重新登录。"));
    co_await Dashboard::logout(old);
}

void Workspace::resetForSignOut(const QUuid& account)
{
    setResourcesReady(false);
    setCheckingRoomAccess(false);
    setSignedSession(std::nullopt);
    cancelCacheWrites();
    m_messageCache.removeAccount(account);
    setCacheLoaded(false);
    setArchiveLoaded(false);
    m_portraits.clear();
    m_messageImages.clear();
    setMatrix(NBCore::MatrixState());
    setFeeds({});
    setGaps({});
    setReceipts({});
    setMarkers({});
    setReading({});
    setExpandedTools({});
    setInviters({});
    setHumans({});
    setInvitationPictures({});
    setInboxJump(std::nullopt);
    setProfile(std::nullopt);
    setSelections({});
    setDrafts({});
    // The two lists go before knownPrivateRooms: their observers add the old rows' rooms, which the
    // emptying below then removes.
    setManagers({});
    setWorkers({});
    setTeams({});
    setTasks({});
    setTaskIndexComplete(false);
    setKnownPrivateRooms({});
    setOtherDrafts({});
    setSubmitted({});
    setHydrated({});
    setHydrating({});
    setRoomLoadErrors({});
    setSending({});
    setUploads({});
    setSubmitting({});
    setAttempts({});
    setQuestionDrafts({});
    setTaskUpdates(RoomTaskUpdates());
    setArchived({});
    setWork(WorkSelection());
    setPreview(std::nullopt);
    setHistory({});
    setChangingTask(false);
    setTaskNotice(std::nullopt);
    setQueues({});
    setStopping({});
    setResourceError(std::nullopt);
    setSyncError(std::nullopt);
    setSearch(QString());
    setSection(SectionID::Assistant);
}

} // namespace Nembra
