// The window rendered headless at its default size: the sign-in page, the signed-in layout in each band,
// the banners and alert, the menu shortcuts. Each test leaves a PNG in build/tests/screenshots.
#include "tests/Nembra/App/AppTestSupport.h"

#include "FixtureDeployment/TestCertificates.h"
#include "Nembra/App/LoginForm.h"
#include "Nembra/App/RoomList.h"
#include "Nembra/App/RootModel.h"
#include "Nembra/Workspace/Workspace.h"

#include "tests/Support/ItemTree.h"

#include <QColor>
#include <QDateTime>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace NBAppTest;
using Nembra::SectionID;

namespace {

// Drives the window by clicks, key presses and direct workspace calls, then compares the items on
// screen with the state behind them. Tests that need a server create it before the window, so a
// failing reply can be in place before sign-in asks for it, and the server outlives the window
// that talks to it. Changes made in the workspace reach the items by way of the event loop, so
// tests process events, wait for a frame or poll with waitUntil before they read an item. Finding
// an item does not mean it is visible, which is why the lookups are paired with Window::shown.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}


} // namespace

TEST(Window, SignInPageShowsTheDefaultAddressAndWaitsForEveryField)
{
    Window w;
    QQuickItem* address = w.find(QStringLiteral("addressField"));
    QQuickItem* submit = w.find(QStringLiteral("submitButton"));
    ASSERT_TRUE(address && submit);
    EXPECT_EQ(address->property("text").toString(), QStringLiteral("http://127.0.0.1:18080"));
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_EQ(submit->property("text").toString(), QStringLiteral("进入工作区"));
    w.screenshot(QStringLiteral("sign-in"));

    // The address is already filled in, so after the name only the password is missing. No events
    // are processed between a setter and its check: the button has to follow the form at once.
    w.app().login()->setName(QStringLiteral("demo"));
    EXPECT_FALSE(submit->isEnabled());
    w.app().login()->setPassword(QStringLiteral("secret"));
    EXPECT_TRUE(submit->isEnabled());
    w.screenshot(QStringLiteral("sign-in-filled"));
}

TEST(Window, SignedInShowsTheSidebarTheAssistantListAndThePlaceholder)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    // Being signed in and having a sidebar item are separate conditions, and the second is looked
    // up only once the first holds. The pointers taken below are fetched without further polling,
    // so the layout must exist by then.
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn() && w.find(QStringLiteral("sidebar")); }));

    // No room of the teams section open (the selection names another section's room): the placeholder
    // stands in the content beside the room list.
    w.workspace().switchSection(SectionID::Teams);
    // Set after the switch, so that this is the selection in force when the layout is read.
    w.workspace().setSelected(QStringLiteral("!assistant:nembra.local"));
    QCoreApplication::processEvents();
    QQuickItem* sidebar = w.find(QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->width(), 160);
    QQuickItem* column = w.find(QStringLiteral("roomListColumn"));
    // The null check has to come first, and visibility is asked separately because a hidden item
    // can still be found.
    ASSERT_TRUE(column && Window::shown(column));
    EXPECT_EQ(column->width(), 242);
    QQuickItem* placeholder = w.find(QStringLiteral("emptySelection"));
    ASSERT_TRUE(placeholder && Window::shown(placeholder));
    EXPECT_EQ(placeholder->property("description").toString(), QStringLiteral("从左侧打开一个已加入的会话"));
    w.screenshot(QStringLiteral("teams-regular"));

    // The assistants: titles in the sidebar, the list inside it, the first assistant chat open.
    w.workspace().switchSection(SectionID::Assistant);
    QCoreApplication::processEvents();
    // Read through the pointer taken in the teams section: the same sidebar grows from 160 to 248
    // to hold the list, so switching sections must not replace the item.
    EXPECT_EQ(sidebar->width(), 248);
    const QVariantList tabs = w.app().root()->tabs();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0].toMap()[QStringLiteral("title")].toString(), QStringLiteral("助手"));
    EXPECT_EQ(tabs[1].toMap()[QStringLiteral("title")].toString(), QStringLiteral("我的团队"));
    EXPECT_EQ(tabs[2].toMap()[QStringLiteral("title")].toString(), QStringLiteral("工作台"));
    QQuickItem* assistants = w.find(QStringLiteral("assistantList"));
    ASSERT_TRUE(assistants && Window::shown(assistants));
    // The platform assistant and the assistant chat of each team the demo user administers.
    QStringList assistantTitles;
    // The sidebar list also carries rows of other kinds, so only the rooms are collected.
    // Comparing whole lists checks their order and that no further room appears.
    for (const Nembra::RoomList::Row& row : w.app().root()->sidebarList()->rows())
        if (row.kind == u"room")
            assistantTitles.append(row.title);
    EXPECT_EQ(assistantTitles, (QStringList{QStringLiteral("平台助手 · default"), QStringLiteral("平台助手 · Nembra"),
                                            QStringLiteral("产品研发助手"), QStringLiteral("市场增长助手")}));
    w.screenshot(QStringLiteral("assistants-regular"));
}

TEST(Window, CompactTeamsSectionShowsTheIconSidebarBesideTheRoomList)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    w.workspace().switchSection(SectionID::Teams);
    w.workspace().setSelected(QStringLiteral("!assistant:nembra.local"));
    // A width of 900 selects the compact layout, where the sidebar shrinks from 160 to 60 in this
    // section. The layout is read right after the call, with no polling in between.
    w.resize(900, 780);
    EXPECT_EQ(w.app().root()->layout(), Nembra::RootModel::Layout::Compact);
    QQuickItem* sidebar = w.find(QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->width(), 60);
    QQuickItem* column = w.find(QStringLiteral("roomListColumn"));
    ASSERT_TRUE(column && Window::shown(column));
    // One pixel past the sidebar's 60, so the list starts beside the icons and is not covered by
    // them.
    EXPECT_EQ(w.bounds(column).left(), 61);
    w.screenshot(QStringLiteral("teams-compact"));
}

TEST(Window, FailingSyncShowsTheReconnectBannerWhoseClickSyncsAtOnce)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    // Replaced only after the sign-in, which therefore gets the normal replies; it is a later sync
    // that fails.
    demo.server.reply("GET", "/_matrix/client/v3/sync", NBFixture::Reply::json(500, R"({"error":"down"})"));
    ASSERT_TRUE(waitUntil([&] { return w.workspace().syncError().has_value(); }));
    QCoreApplication::processEvents();
    QQuickItem* banner = w.find(QStringLiteral("banner"));
    ASSERT_TRUE(banner && Window::shown(banner));
    EXPECT_EQ(w.app().root()->bannerText(), QStringLiteral("正在重新连接…"));
    EXPECT_EQ(w.app().root()->bannerTooltip(), QStringLiteral("立即重试"));
    w.screenshot(QStringLiteral("reconnect-banner"));

    // Failing syncs have already been recorded by now, so the click is judged by growth over this
    // count and not by the mere presence of a request.
    const qsizetype before = requestsTo(demo.server, "/_matrix/client/v3/sync");
    w.click(banner);
    // The limit of one second is part of the check: with a longer wait, a sync that the click did
    // not cause could satisfy it too.
    EXPECT_TRUE(waitUntil([&] { return requestsTo(demo.server, "/_matrix/client/v3/sync") > before; },
                          std::chrono::seconds(1)));
}

TEST(Window, PartialLoadBannerOpensTheAlertWhichClearsTheErrorWhenClosed)
{
    Demo demo;
    // Set before the sign-in, so the first load of the workers already fails while the rest of the
    // deployment answers normally.
    demo.server.reply("GET", "/api/v1/workers", NBFixture::Reply::json(500, R"({"error":"workers unavailable"})"));
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.workspace().resourceError().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.app().root()->banner(), QStringLiteral("partial"));
    EXPECT_EQ(w.app().root()->bannerText(), QStringLiteral("部分内容未加载"));
    QQuickItem* banner = w.find(QStringLiteral("banner"));
    ASSERT_TRUE(banner && Window::shown(banner));
    w.click(banner);
    // The click hands the resource error over as the workspace's current error, which is what the
    // alert shows. That happens within the click, so it is checked without waiting.
    ASSERT_TRUE(w.workspace().error().has_value());
    EXPECT_EQ(*w.workspace().error(), *w.workspace().resourceError());
    QQuickItem* alert = w.find(QStringLiteral("errorAlertButton"));
    // The alert may not exist yet at the first lookup, so each pass looks again. The variable
    // lives outside the lambda because the second half of the test clicks the same button.
    ASSERT_TRUE(waitUntil([&] {
        alert = w.find(QStringLiteral("errorAlertButton"));
        return alert && Window::shown(alert);
    }));
    w.screenshot(QStringLiteral("error-alert"));

    // Escape closes the alert as its button does: either way the error is gone.
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().error().has_value(); }));
    // A fresh error opens the alert a second time, now to be closed by its button. The pointer
    // from the first opening is used again, so closing must hide the button and not destroy it.
    w.workspace().setError(QStringLiteral("再来一次"));
    ASSERT_TRUE(waitUntil([&] { return Window::shown(alert); }));
    w.click(alert);
    EXPECT_TRUE(waitUntil([&] { return !w.workspace().error().has_value(); }));
}

TEST(Window, SyncBannerTakesPriorityOverThePartialLoadBanner)
{
    Demo demo;
    demo.server.reply("GET", "/api/v1/teams", NBFixture::Reply::json(500, R"({"error":"teams unavailable"})"));
    Window w;
    w.workspace().login(demo.server.origin(), demo.server.origin(), QStringLiteral("demo"),
                        QStringLiteral("nembra-demo"));
    // The partial banner has to be up before the sync fails; otherwise the last check would show
    // only that a reconnect banner exists, not that it displaces another one.
    ASSERT_TRUE(waitUntil([&] { return w.workspace().resourceError().has_value(); }));
    EXPECT_EQ(w.app().root()->banner(), QStringLiteral("partial"));
    // The teams reply is left failing, so the test does nothing to lift the first condition while
    // it adds the second.
    demo.server.reply("GET", "/_matrix/client/v3/sync", NBFixture::Reply::json(502, R"({"error":"bad gateway"})"));
    ASSERT_TRUE(waitUntil([&] { return w.workspace().syncError().has_value(); }));
    EXPECT_EQ(w.app().root()->banner(), QStringLiteral("reconnect"));
}

TEST(Window, SectionShortcutsWorkSignedOutAndRefreshOnlySignedIn)
{
    Demo demo;
    Window w;
    w.key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(w.workspace().section(), SectionID::Teams);
    w.key(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(w.workspace().section(), SectionID::Work);
    // Pressed last so that it has to leave the work section. As the first key it would also pass
    // without a working shortcut if the window already stood on the assistants.
    w.key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(w.workspace().section(), SectionID::Assistant);
    w.key(Qt::Key_R, Qt::ControlModifier);

    // A refresh while signed out would have reached the server before the sign-in's own requests.
    w.signIn(demo.server);
    const QList<NBFixture::RecordedRequest> signingIn = demo.server.requests();
    ASSERT_FALSE(signingIn.isEmpty());
    EXPECT_FALSE(signingIn.first().path.startsWith("/api/v1/")) << signingIn.first().path.toStdString();
    // The sign-in may have asked this path already, so the refresh has to add a request to the
    // count.
    const qsizetype before = requestsTo(demo.server, "/api/v1/me");
    w.key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return requestsTo(demo.server, "/api/v1/me") > before; }));
}

// The menu shows each item's keys; Escape closes it, the keys go back where they were and its title is no
// longer drawn as current.
TEST(Window, TheWorkspaceMenuShowsItsShortcutsAndLetsGoOnEscape)
{
    Window w;
    QQuickItem* address = w.find(QStringLiteral("addressField"));
    ASSERT_TRUE(address);
    // Gives the keys a known place before the menu takes them, so the end of the test can tell
    // whether Escape returned them there.
    address->forceActiveFocus();
    QQuickItem* title = w.findShown(QStringLiteral("工作区"));
    ASSERT_TRUE(title);
    w.click(title);
    QStringList keys;
    ASSERT_TRUE(waitUntil([&] {
        // Each pass starts from nothing. If one pass saw two shortcuts and the next all four, a
        // list that was kept would hold six and never match.
        keys.clear();
        QQuickItem* root = w.window()->contentItem();
        // Climbs to the topmost item because Qt Quick places popups in an overlay of the window,
        // which need not lie below the content item.
        while (root->parentItem())
            root = root->parentItem();
        for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(root))
            if (item->objectName() == u"menuShortcut" && Window::shown(item))
                keys.append(item->property("text").toString());
        return keys.size() == 4;
    }));
    EXPECT_EQ(keys, (QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+R"}));
    QQuickItem* background = title->property("background").value<QQuickItem*>();
    ASSERT_TRUE(background);
    // The title's highlight is read from its background: any opacity means it is drawn as current,
    // and zero after closing means it is not.
    EXPECT_GT(background->property("color").value<QColor>().alpha(), 0);
    w.nextFrame();
    w.screenshot(QStringLiteral("workspace-menu"));

    w.key(Qt::Key_Escape);
    // Waits for a menu entry to vanish before the background and focus are read, since closing may
    // take more than one pass of the event loop.
    ASSERT_TRUE(waitUntil([&] { return !w.findShown(QStringLiteral("刷新")); }));
    w.nextFrame();
    EXPECT_EQ(background->property("color").value<QColor>().alpha(), 0);
    EXPECT_TRUE(address->hasActiveFocus()) << (w.window()->activeFocusItem() ? w.window()->activeFocusItem()->metaObject()->className() : "none");
    w.screenshot(QStringLiteral("workspace-menu-closed"));
}

TEST(Window, TrustSheetIgnoresReturnCancelsOnEscapeAndContinuesOnTrust)
{
    const auto root = NBFixture::TestCertificate::localRoot();
    // The server's certificate is issued by a root made for the test, which brings the sign-in to
    // the trust question.
    NBFixture::FixtureServer secure(NBFixture::FixtureServer::Options{.tls = NBFixture::TLSIdentity::servedBy(root)});
    NBFixture::DemoDeployment demo(secure, now(), std::chrono::milliseconds(300));

    Window w;
    Nembra::LoginForm& form = *w.app().login();
    form.setAddress(secure.origin());
    form.setName(QStringLiteral("demo"));
    // Submits the form and returns the trust button once it is visible. The password is set each
    // time because a cancelled attempt clears it. The lambda returns a value, so it cannot use
    // ASSERT, which returns nothing; callers assert on the pointer instead.
    const auto ask = [&] {
        form.setPassword(QStringLiteral("nembra-demo"));
        form.submit();
        EXPECT_TRUE(waitUntil([&] { return form.trustShown(); }));
        QQuickItem* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            sheet = w.find(QStringLiteral("trustButton"));
            return sheet && Window::shown(sheet);
        }));
        return sheet;
    };

    QQuickItem* trust = ask();
    ASSERT_TRUE(trust);
    EXPECT_EQ(form.trustTitle(), QStringLiteral("信任此 Nembra 实例？"));
    // Only the end is compared, which leaves room for other text in front of the fingerprint.
    EXPECT_TRUE(form.trustFingerprint().endsWith(root.fingerprint()));
    w.screenshot(QStringLiteral("trust-sheet"));
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried.
    // Neither may answer the question.
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Enter);
    EXPECT_TRUE(form.trustShown());
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !w.workspace().loading(); }));
    // Had a key trusted the server, the sign-in would have gone on past its probe.
    EXPECT_EQ(requestsTo(secure, "/dashboard/api/auth/login/"), 0);
    EXPECT_FALSE(w.workspace().session().has_value());
    EXPECT_FALSE(w.workspace().error().has_value());
    EXPECT_EQ(form.password(), QString());

    // Asking again also checks that Escape left no answer behind: a remembered trust would skip
    // the sheet, and the form must still accept a new attempt.
    trust = ask();
    ASSERT_TRUE(trust);
    w.click(trust);
    EXPECT_TRUE(waitUntil([&] { return w.workspace().session().has_value(); }));
}

TEST(Window, TheReturnButtonAndCtrlBracketStepBackOnlyWhileThereIsHistory)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return w.app().root()->signedIn() && w.find(QStringLiteral("sidebar")); }));
    const QString first = QStringLiteral("!product-group:nembra.local");
    const QString second = QStringLiteral("!growth-group:nembra.local");
    // Entering a section forgets the way there: nothing to go back to, no button, and the shortcut does nothing.
    w.workspace().switchSection(SectionID::Teams);
    w.workspace().setSelected(first);
    // Waits for the button to exist, not to be visible: without history it is present but hidden.
    ASSERT_TRUE(waitUntil([&] { return w.find(QStringLiteral("returnButton")) != nullptr; }));
    QQuickItem* button = w.find(QStringLiteral("returnButton"));
    EXPECT_FALSE(w.workspace().canGoBack());
    EXPECT_FALSE(Window::shown(button));
    w.key(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(w.workspace().selected(), first);
    w.screenshot(QStringLiteral("return-button-hidden"));

    // Two steps of history: a click goes back one, Ctrl+[ the next.
    w.workspace().openRoom(second);
    w.workspace().openRoom(first);
    QCoreApplication::processEvents();
    // Every room gets a view of its own, and with it a button of its own.
    button = w.find(QStringLiteral("returnButton"));
    ASSERT_TRUE(button && Window::shown(button));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("返回"));
    w.screenshot(QStringLiteral("return-button-shown"));
    w.click(button);
    EXPECT_EQ(w.workspace().selected(), second);
    EXPECT_TRUE(w.workspace().canGoBack());
    w.key(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(w.workspace().selected(), first);
    EXPECT_FALSE(w.workspace().canGoBack());
    QCoreApplication::processEvents();
    // Looked up once more because going back changed the room, and the earlier pointer belongs to
    // another room's view.
    EXPECT_FALSE(Window::shown(w.find(QStringLiteral("returnButton"))));
}
