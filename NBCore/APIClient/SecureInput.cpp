/*
 * Reads, answers and cancels secure inputs over the controller's HTTP API, and sends a prompt to a
 * room through its default manager. The three short secure-input calls differ only in the action
 * and body they hand to one shared overload, which validates the address and id, performs the
 * request and checks the ticket before returning it. deploySquad looks up the managers, then the
 * joined rooms, then sends, and ends with a 403 error at the first condition that fails.
 */
#include "NBCore/APIClient/APIClient.h"

#include "NBCore/SecureInput/SecureInputTicket.h"
#include "NBCore/SquadCatalog/SquadCatalog.h"

namespace NBCore {

namespace {

APIError managerNotReady()
{
    return APIError::http(403, QStringLiteral("默认 Manager 未就绪或当前账号未加入私聊"));
}

} // namespace

QCoro::Task<SecureInputTicket> APIClient::secureInput(AccountSession account, QString id)
{
    // With neither action nor body the shared overload issues a GET, so the input is read without
    // being answered.
    co_return co_await secureInput(account, id, std::nullopt, std::nullopt);
}

QCoro::Task<SecureInputTicket> APIClient::submitSecureInput(AccountSession account, QString id,
                                                            SecureInputEnvelope envelope)
{
    const JSONObject body{{QStringLiteral("iv"), envelope.iv},
                          {QStringLiteral("ciphertext"), envelope.ciphertext},
                          {QStringLiteral("wrappedKey"), envelope.wrappedKey}};
    co_return co_await secureInput(account, id, QStringLiteral("submit"), body);
}

QCoro::Task<SecureInputTicket> APIClient::cancelSecureInput(AccountSession account, QString id)
{
    co_return co_await secureInput(account, id, QStringLiteral("cancel"), JSONObject());
}

QCoro::Task<SecureInputTicket> APIClient::secureInput(AccountSession account, QString id,
                                                      std::optional<QString> action, std::optional<JSONObject> body)
{
    // A credential never travels in clear beyond this machine, and the id becomes a path segment.
    if (!acceptsSecureInput(account.controller()) || !SquadCatalog::matches(id, QStringLiteral("[a-f0-9]{32}")))
        throw APIError::invalidAddress();
    QStringList path{QStringLiteral("api"), QStringLiteral("v1"), QStringLiteral("secure-inputs"), id};
    // The action is the last path segment and also selects the method: "submit" gives POST on
    // api/v1/secure-inputs/<id>/submit, while no action gives GET on the id itself.
    if (action)
        path.append(*action);
    const SecureInputTicket ticket = co_await perform<SecureInputTicket>(
        account.controller(), path, account.accessToken(), action ? QStringLiteral("POST") : QStringLiteral("GET"),
        QMap<QString, QString>(), std::move(body), std::nullopt, true);
    ticket.check(id, account.userID());
    co_return ticket;
}

QCoro::Task<QString> APIClient::deploySquad(AccountSession account, QString room, QString manager, QString prompt,
                                            QUuid requestID, std::shared_ptr<Cancellation> cancellation)
{
    const ManagerList list = co_await managers(account, cancellation);
    // A reply without a manager list counts as an empty one and ends in the not-ready error below.
    const QList<Assistant> entries = list.managers.value_or(QList<Assistant>());
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [](const Assistant& assistant) { return assistant.name == QLatin1String("default"); });
    // The end test must stay first, because the other conditions dereference the entry.
    if (entry == entries.cend() || entry->roomID != room || entry->matrixUserID != manager
        || entry->phase != QLatin1String("Running"))
        throw managerNotReady();
    const QStringList joined = co_await joinedRooms(account, cancellation);
    if (!joined.contains(room))
        throw managerNotReady();
    // The request id is the transaction id, so a repeated request returns the first message.
    const QString transaction = requestID.toString(QUuid::WithoutBraces).toLower();
    // The earlier calls take copies of the cancellation handle; only this last use may move it.
    co_return co_await send(account, room, prompt, transaction, manager, {}, std::move(cancellation));
}

} // namespace NBCore
