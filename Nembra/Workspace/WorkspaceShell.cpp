// The least forms of the account's picture and the connection that the application shell needs;
// their full forms replace these bodies.
#include "Nembra/Workspace/Workspace.h"

#include "Nembra/Workspace/ErrorMessage.h"
#include "Nembra/Workspace/RequestHelpers.h"
#include "NBCore/APIClient/APIClient.h"
#include "NBCore/Matrix/SyncResponse.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>


namespace Nembra {

namespace {

QList<NBCore::JSONObject> rowsOf(const NBCore::JSONObject& reply, QStringView name)
{
    QList<NBCore::JSONObject> rows;
    if (const NBCore::JSONValue* list = reply.find(name))
        if (const NBCore::JSONArray* items = list->arrayPtr())
            for (const NBCore::JSONValue& item : *items)
                if (auto row = item.object())
                    rows.append(std::move(*row));
    return rows;
}

QStringList syncPath()
{
    return {QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"), QStringLiteral("sync")};
}

QStringList controllerPath(const QString& name)
{
    return {QStringLiteral("api"), QStringLiteral("v1"), name};
}

QStringList resourceLists()
{
    return {QStringLiteral("managers"), QStringLiteral("teams"), QStringLiteral("workers"), QStringLiteral("tasks")};
}

// Each room's timeline cut to 50 events, members loaded lazily, read receipts only, no presence.
QMap<QString, QString> syncQuery(const std::optional<QString>& since)
{
    const NBCore::JSONObject filter{
        {QStringLiteral("room"),
         NBCore::JSONObject{
             {QStringLiteral("timeline"), NBCore::JSONObject{{QStringLiteral("limit"), 50.0}}},
             {QStringLiteral("state"), NBCore::JSONObject{{QStringLiteral("lazy_load_members"), true}}},
             {QStringLiteral("ephemeral"),
              NBCore::JSONObject{{QStringLiteral("types"), NBCore::JSONArray{QStringLiteral("m.receipt")}}}}}},
        {QStringLiteral("presence"), NBCore::JSONObject{{QStringLiteral("types"), NBCore::JSONArray{}}}}};
    QMap<QString, QString> query{{QStringLiteral("filter"), QString::fromUtf8(NBCore::JSONValue(filter).serialize())}};
    if (since) {
        query.insert(QStringLiteral("since"), *since);
        query.insert(QStringLiteral("timeout"), QStringLiteral("30000"));
    } else {
        query.insert(QStringLiteral("timeout"), QStringLiteral("0"));
    }
    return query;
}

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

QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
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

QCoro::Task<> Workspace::connectAccount(NBCore::AccountSession account, std::function<bool()> stillCurrent)
{
    QPointer<Workspace> self(this);
    const auto current = [&] { return self && stillCurrent() && session() && session()->id() == account.id(); };
    refresh(account);
    while (current()) {
        const QMap<QString, QString> query = syncQuery(m_matrix.nextBatch);
        std::optional<Failure> failed;
        try {
            // Named tasks only: g++ 12 mishandles temporaries inside a co_await expression.
            QCoro::Task<NBCore::SyncResponse> syncing = m_api->request<NBCore::SyncResponse>(
                account.matrix(), syncPath(), account.accessToken(), QStringLiteral("GET"), query);
            NBCore::SyncResponse reply = co_await std::move(syncing);
            if (!current())
                co_return;
            setSyncError(std::nullopt);
            editMatrix([&](NBCore::MatrixState& state) { state.apply(reply, account.userID()); });
            selectInitial();
        } catch (const std::exception& failure) {
            failed = describe(failure);
        }
        if (!failed)
            continue;
        if (!current())
            co_return;
        if (failed->unauthorized) {
            QCoro::Task<> signingOut = logout(true);
            co_await std::move(signingOut);
            co_return;
        }
        setSyncError(QStringLiteral("重连中 · ") + failed->message);
        QCoro::Task<> waiting = pause(std::chrono::seconds(3));
        co_await std::move(waiting);
    }
}

QCoro::Task<> Workspace::refresh(NBCore::AccountSession account)
{
    QPointer<Workspace> self(this);
    const auto current = [&] { return self && session() && session()->id() == account.id(); };
    QStringList failures;
    std::optional<Failure> failed;
    try {
        QCoro::Task<NBCore::Profile> asking = RequestHelpers::me(*m_api, account);
        NBCore::Profile profile = co_await std::move(asking);
        if (!current())
            co_return;
        setProfile(std::move(profile));
    } catch (const std::exception& failure) {
        failed = describe(failure);
    }
    if (failed) {
        if (!current())
            co_return;
        if (failed->unauthorized) {
            QCoro::Task<> signingOut = logout(true);
            co_await std::move(signingOut);
            co_return;
        }
        failures.append(failed->message);
    }
    const QStringList lists = resourceLists();
    for (const QString& name : lists) {
        try {
            QCoro::Task<NBCore::JSONObject> reading =
                m_api->request<NBCore::JSONObject>(account.controller(), controllerPath(name), account.accessToken());
            const NBCore::JSONObject reply = co_await std::move(reading);
            if (!current())
                co_return;
            const QList<NBCore::JSONObject> rows = rowsOf(reply, name);
            if (name == u"managers")
                setManagers(rows);
            else if (name == u"teams")
                setTeams(rows);
            else if (name == u"workers")
                setWorkers(rows);
            else
                setTasks(rows);
        } catch (const std::exception& failure) {
            failed = describe(failure);
        }
        if (failed) {
            if (!current())
                co_return;
            failures.append(failed->message);
            failed.reset();
        }
    }
    setResourceError(failures.isEmpty() ? std::nullopt : std::optional<QString>(failures.join(u'\n')));
    setResourcesReady(true);
    selectInitial();
}

QCoro::Task<> Workspace::clearMessageCache()
{
    cancelCacheWrites();
    setMatrix(NBCore::MatrixState());
    co_return;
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
