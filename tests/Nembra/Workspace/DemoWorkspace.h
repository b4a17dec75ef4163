/*
 * Gives each test its own demo server, seeded deployment and workspace, and helpers that drive
 * them synchronously by waiting on the workspace's tasks. A test calls signIn() first, which logs
 * in and leaves the connection task running in the background; send() and perform() then act on
 * that live workspace, and messages() and find() read what has reached its rooms. The token made
 * in signIn() is what ends the connection again when the fixture is destroyed.
 */
#pragma once

#include "tests/Nembra/Workspace/WorkspaceFixture.h"

#include "FixtureDeployment/DemoDeployment.h"
#include "FixtureDeployment/FixtureServer.h"
#include "NBCore/APIClient/APIClient.h"
#include "Nembra/Requests/ConnectionToken.h"
#include "Nembra/Workspace/Draft.h"
#include "Nembra/Workspace/Workspace.h"
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace NBTest {

// A workspace signed in to the seeded demo deployment, syncing, with its caches in a temporary folder.
class DemoWorkspace : public ::testing::Test, protected NBTest::WorkspaceFixture {
protected:
    DemoWorkspace()
    {
        // The environment variable and the settings path are process-wide, so each fixture points
        // them at its own folder.
        qputenv("XDG_CACHE_HOME", caches.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("NembraTests"));
        QCoreApplication::setApplicationName(QStringLiteral("DemoHomeserver"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, caches.path());
    }
    ~DemoWorkspace() override
    {
        // Still empty when signIn() was never called or stopped before connecting; there is
        // nothing to wind down then.
        if (!running)
            return;
        // Cancelling comes first, then the wait for the task to finish, because the members it
        // works with are destroyed right after this body.
        connection->cancel();
        EXPECT_TRUE(NBTest::waitUntil([&] { return running->isReady(); }));
    }

    // Signs in as the demo user and starts syncing; returns once the teams are known, which open their
    // assistants' chats to the user.
    void signIn()
    {
        NBTest::waitFor(workspace->login(server.origin(), server.origin(), QString::fromLatin1(NBFixture::DemoDeployment::user),
                                         QString::fromLatin1(NBFixture::DemoDeployment::password)));
        // The session is dereferenced below, so a login that left none stops here. ASSERT_ macros
        // return from the function, which is why this one is void.
        ASSERT_TRUE(workspace->session());
        connection = std::make_shared<Nembra::ConnectionToken>(*workspace->connectionKey());
        running.emplace(workspace->connect(*workspace->session(), connection));
        ASSERT_TRUE(NBTest::waitUntil([&] { return workspace->canPost(QStringLiteral("!growth-lead:nembra.local")); }));
    }

    QList<NBCore::ChatMessage> messages(const QString& room) const
    {
        return workspace->matrix().rooms.value(room).messages();
    }

    // Returns a copy of the first match in message order, or nothing.
    std::optional<NBCore::ChatMessage> find(const QString& room, const std::function<bool(const NBCore::ChatMessage&)>& test) const
    {
        for (const NBCore::ChatMessage& message : messages(room))
            if (test(message))
                return message;
        return std::nullopt;
    }

    // Sends `text` as the room's draft; its transaction id.
    QString send(const QString& room, const QString& text, std::shared_ptr<const Nembra::Draft::Edit> edit = nullptr)
    {
        const Nembra::Draft draft(std::nullopt, text, QString(), std::nullopt, std::move(edit), std::nullopt);
        // The drafts are replaced as a whole, so the new one goes into a copy of the current set
        // and drafts of other rooms survive.
        QHash<QString, Nembra::Draft> drafts = workspace->drafts();
        drafts.insert(room, draft);
        workspace->setDrafts(drafts);
        NBTest::waitFor(workspace->send(room));
        return draft.transaction();
    }

    void perform(Nembra::Workspace::Operation operation)
    {
        // An error reaches the callback, not the caller, so it is noted in a flag and checked once
        // the wait is over. The wait also keeps the captured flag alive for as long as the
        // operation may use it.
        bool failed = false;
        NBTest::waitFor(workspace->perform([&](const std::exception&) { failed = true; }, std::move(operation)));
        EXPECT_FALSE(failed);
    }

    QTemporaryDir caches;
    NBFixture::FixtureServer server;
    // Built from server, so it has to be declared after it; members are initialised in declaration
    // order.
    NBFixture::DemoDeployment demo{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
    std::unique_ptr<Nembra::Workspace> workspace = make(false);
    std::shared_ptr<Nembra::ConnectionToken> connection;
    std::optional<QCoro::Task<>> running;
};

} // namespace NBTest
