// A user's walk through the window against the demo, with real mouse and keyboard events on the items a
// user sees: the section switches from an open chat, then every view of the demo. After each step the
// process is still up, the view the step opens is shown and no QML warning was printed.
#include "tests/Nembra/App/AppTestSupport.h"

#include "tests/Support/ItemTree.h"

#include <QDateTime>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

struct Demo {
    NBFixture::FixtureServer server;
    NBFixture::DemoDeployment deployment{server, QDateTime::currentMSecsSinceEpoch(), std::chrono::milliseconds(300)};
};

QQuickItem* rootItem(const Window& w)
{
    QQuickItem* root = w.window()->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return root;
}

// The bubbles of the open room the window shows.
qsizetype shownBubbles(const Window& w)
{
    qsizetype count = 0;
    for (QQuickItem* item : NBTest::itemsOf<QQuickItem>(rootItem(w)))
        if (item->objectName().startsWith(u"bubble:") && Window::shown(item))
            ++count;
    return count;
}

bool shownNamed(const Window& w, const QString& objectName)
{
    QQuickItem* item = w.find(objectName);
    return item && Window::shown(item);
}

struct Section {
    const char* title;
    int shortcut;
    const char* view; // an item that only this section shows
};
const Section sections[] = {
    {"我的团队", Qt::Key_2, "roomListColumn"},
    {"工作台", Qt::Key_3, "workTab0"},
    {"助手", Qt::Key_1, "assistantList"},
};

} // namespace

TEST(TourWindow, SwitchingSectionFromAnOpenChatKeepsTheWindowUp)
{
    Demo demo;
    Window w;
    w.signIn(demo.server);
    ASSERT_TRUE(waitUntil([&] { return shownBubbles(w) > 0; }));
    w.screenshot(QStringLiteral("tour-first-chat"));

    for (int round = 0; round < 3; ++round) {
        for (bool byMouse : {true, false}) {
            for (const Section& section : sections) {
                const QString title = QString::fromUtf8(section.title);
                if (byMouse) {
                    QQuickItem* row = w.findShown(title);
                    ASSERT_TRUE(row) << section.title;
                    w.click(row);
                } else {
                    w.key(section.shortcut, Qt::ControlModifier);
                }
                ASSERT_TRUE(waitUntil([&] { return shownNamed(w, QString::fromLatin1(section.view)); }))
                    << section.title << (byMouse ? " by mouse" : " by shortcut") << " in round " << round;
                w.nextFrame();
                w.nextFrame();
            }
            // Back in the assistants, the chat shows its bubbles again.
            ASSERT_TRUE(waitUntil([&] { return shownBubbles(w) > 0; })) << round;
        }
    }
    w.screenshot(QStringLiteral("tour-sections-back"));
}
