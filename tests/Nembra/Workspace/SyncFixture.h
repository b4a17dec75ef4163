#pragma once

#include "tests/Nembra/Workspace/HeldPauses.h"
#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include "FixtureDeployment/FixtureServer.h"
#include "FixtureDeployment/SyncRoutes.h"
#include "NBCore/Models/AccountSession.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace NBTest {

// A signed-in workspace against one fixture deployment, with its caches in a temporary folder.
class SyncFixture : protected WorkspaceFixture {
protected:
    SyncFixture() : sync(server)
    {
        qputenv("XDG_CACHE_HOME", caches.path().toUtf8());
        QStandardPaths::setTestModeEnabled(false);
        NBFixture::installEmptyController(server);
    }
    ~SyncFixture() { stop(); }

    NBCore::AccountSession account() const
    {
        const NBCore::ServerAddress address(server.origin());
        return NBCore::AccountSession(address, address, QStringLiteral("token-1"), QStringLiteral("@alice:nembra.test"));
    }

    // Another account on the same deployment.
    NBCore::AccountSession otherAccount() const
    {
        const NBCore::ServerAddress address(server.origin());
        return NBCore::AccountSession(address, address, QStringLiteral("token-2"), QStringLiteral("@carol:nembra.test"));
    }

    // Signs the workspace in as another account without the sign-out's reset, so that only the check of
    // the signed account can tell a stale result from a current one.
    void switchAccount(Nembra::Workspace& workspace)
    {
        Nembra::WorkspaceProbe::setSignedSession(workspace, Nembra::LoginSession{otherAccount(), std::nullopt});
    }

    // A workspace signed in as `session`, which a restoring one finds in the keychain (so that its start
    // keeps that account's cached history).
    std::unique_ptr<Nembra::Workspace> signedIn(const NBCore::AccountSession& session, bool restore = true)
    {
        if (restore)
            NBTest::waitFor(Nembra::SessionVault(keychain).save(Nembra::LoginSession{session, std::nullopt}));
        std::unique_ptr<Nembra::Workspace> workspace =
            std::make_unique<Nembra::Workspace>(restore, nullptr, nullptr, Nembra::SessionVault(keychain));
        waitUntil([&] { return !workspace->restoring(); });
        Nembra::WorkspaceProbe::setSignedSession(*workspace, Nembra::LoginSession{session, std::nullopt});
        return workspace;
    }

    // Starts the connection of the workspace's account.
    void start(Nembra::Workspace& workspace)
    {
        token = std::make_shared<Nembra::ConnectionToken>(*workspace.connectionKey());
        running.emplace(workspace.connect(*workspace.session(), token));
    }

    // Cancels the connection and waits until it has returned.
    void stop()
    {
        if (!running)
            return;
        token->cancel();
        EXPECT_TRUE(waitUntil([&] {
            sync.release();
            return running->isReady();
        }));
        running.reset();
    }

    QTemporaryDir caches;
    NBFixture::FixtureServer server;
    NBFixture::SyncRoutes sync;
    // Declared before the connection, which may still wait in one of them.
    HeldPauses pauses;
    std::shared_ptr<Nembra::ConnectionToken> token;
    std::optional<QCoro::Task<>> running;
};

// The query of a request target as a map.
inline QMap<QString, QString> queryOf(const QByteArray& target)
{
    QMap<QString, QString> query;
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return query;
    for (const QByteArray& pair : target.mid(mark + 1).split('&')) {
        const qsizetype equals = pair.indexOf('=');
        query.insert(QUrl::fromPercentEncoding(pair.left(equals)), QUrl::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return query;
}

} // namespace NBTest
