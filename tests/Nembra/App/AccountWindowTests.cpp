// The account menu as a user meets it: its lines, and clearing the message cache from it with the rooms
// coming back through the window's own connection.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Workspace/Workspace.h"

#include <QQuickItem>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

// The `since` of every sync the server was asked for, in order; an empty string for a full sync.
QStringList syncTokens(const NBFixture::FixtureServer& server)
{
    QStringList tokens;
    for (const NBFixture::RecordedRequest& request : server.requests())
        if (request.path == "/_matrix/client/v3/sync") {
            const QUrlQuery query(QUrl::fromEncoded(request.target).query());
            tokens.append(query.queryItemValue(QStringLiteral("since")));
        }
    return tokens;
}

void openAccountMenu(Window& w)
{
    QQuickItem* account = w.find(QStringLiteral("accountMenu"));
    ASSERT_TRUE(account && Window::shown(account));
    w.click(account);
    ASSERT_TRUE(waitUntil([&] { return w.findShown(QStringLiteral("清除消息缓存")) != nullptr; }));
    w.nextFrame();
}

} // namespace

TEST(AccountWindow, ClearingTheMessageCacheBringsTheRoomsBackByAFullSync)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    const QString room = QStringLiteral("产品研发助手");
    ASSERT_TRUE(waitUntil([&] { return w.findShown(room) != nullptr; }));
    // A few long polls, so that the connection holds a token of its own.
    ASSERT_TRUE(waitUntil([&] { return syncTokens(demo.server).size() >= 3; }));
    const qsizetype before = syncTokens(demo.server).size();

    openAccountMenu(w);
    w.click(w.findShown(QStringLiteral("清除消息缓存")));
    ASSERT_TRUE(waitUntil([&] { return syncTokens(demo.server).mid(before).contains(QString()); }))
        << syncTokens(demo.server).mid(before).join(u' ').toStdString();
    // The list empties and fills again from the full reply.
    ASSERT_TRUE(waitUntil([&] { return w.findShown(room) != nullptr; })) << w.output().toStdString();
    EXPECT_EQ(w.findShown(QStringLiteral("暂无匹配会话")), nullptr);
    EXPECT_TRUE(w.output().endsWith(QByteArrayLiteral("Matrix connected: ")
                                    + QByteArray::number(w.workspace().matrix().rooms.size()) + " joined rooms\n"))
        << w.output().toStdString();
    EXPECT_GT(w.workspace().matrix().rooms.size(), 3);
    w.screenshot(QStringLiteral("account-cache-cleared"));
}
