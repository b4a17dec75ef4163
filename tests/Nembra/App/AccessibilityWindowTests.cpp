// The window as a screen reader meets it: the accessibility bridge active and a listener asking about every
// change it hears of, as an assistive technology does.
#include "tests/Nembra/App/AppTestSupport.h"

#include "Nembra/App/RootModel.h"
#include "Nembra/Timeline/RoomTimeline.h"
#include "Nembra/Workspace/Workspace.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QCoreApplication>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace NBAppTest;

namespace {

// A listener in the process: the accessibility layer is active, and every event it reports is answered
// as a bridge and a reader answer it, by asking the sender's interface for its name, role, state and
// place among its parent's children.
class Listener {
public:
    Listener()
    {
        s_heard = 0;
        m_previous = QAccessible::installUpdateHandler(&Listener::hear);
        bridge()->setActive(true);
    }
    ~Listener()
    {
        bridge()->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
    }
    // How many events carried an interface that the listener asked about.
    static int heard() { return s_heard; }

private:
    // What a platform's bridge turns on when a reader asks; every platform has one, offscreen too.
    static QPlatformAccessibility* bridge() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

    static void hear(QAccessibleEvent* event)
    {
        QAccessibleInterface* face = event->accessibleInterface();
        if (!face || !face->isValid())
            return;
        ++s_heard;
        QAccessible::uniqueId(face);
        (void)face->text(QAccessible::Name);
        (void)face->role();
        (void)face->state();
        if (QAccessibleInterface* parent = face->parent())
            (void)parent->indexOfChild(face);
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface* child = face->child(i))
                (void)child->role();
    }

    static inline int s_heard = 0;
    QAccessible::UpdateHandler m_previous = nullptr;
};

// Ctrl+2, Ctrl+1, Ctrl+3 and on from an open chat while the listener hears every change: each section's
// view is torn down under the listener's questions, and the window stays up showing the section's view.
TEST(AccessibilityWindow, SwitchingSectionsUnderAListenerKeepsTheWindowUp)
{
    Demo demo;
    Window w;
    Listener listener;
    w.signIn(demo.server);
    w.app().switchSection(1);
    ASSERT_TRUE(w.openRoom(QStringLiteral("!product-group:nembra.local")));
    const auto roomShown = [&] {
        const auto* timeline = qobject_cast<Nembra::RoomTimeline*>(w.app().root()->timeline());
        return timeline && w.find(QStringLiteral("timelineView")) && w.workspace().hydrated().contains(timeline->roomID());
    };
    const int before = Listener::heard();
    for (int round = 0; round < 5; ++round) {
        for (const int section : {1, 0, 1, 2}) {
            SCOPED_TRACE(round * 4 + section);
            w.key(Qt::Key_1 + section, Qt::ControlModifier);
            ASSERT_TRUE(waitUntil([&] {
                if (int(w.workspace().section()) != section)
                    return false;
                if (section == 2) {
                    const QQuickItem* search = w.find(QStringLiteral("boardSearch"));
                    return search && Window::shown(search);
                }
                return roomShown();
            }));
            w.nextFrame();
        }
    }
    EXPECT_GT(Listener::heard(), before) << "the listener heard the views change";
    w.screenshot(QStringLiteral("accessibility-sections-switched"));
}

} // namespace
