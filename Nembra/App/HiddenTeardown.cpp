#include "Nembra/App/HiddenTeardown.h"

#include <QGuiApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

namespace Nembra {

namespace {

// Hides the items at or below `object`: child items, and the items of the objects it owns (a popup's
// item has no parent item while the popup is closed). A scene may own Qt WebEngine's objects, whose library
// is built without run-time type information: the sanitiser's check of member calls cannot tell them from
// broken objects, so it stays off here.
__attribute__((no_sanitize("vptr"))) void hideBelow(QObject* object, QSet<QObject*>& seen)
{
    if (seen.contains(object))
        return;
    seen.insert(object);
    if (object->isQuickItemType()) {
        auto* item = static_cast<QQuickItem*>(object);
        item->setVisible(false);
        for (QQuickItem* child : item->childItems())
            hideBelow(child, seen);
    }
    for (QObject* child : object->children())
        hideBelow(child, seen);
}

} // namespace

void HiddenTeardown::install()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || application->findChild<HiddenTeardown*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new HiddenTeardown(application));
    connect(application, &QCoreApplication::aboutToQuit, application, [] {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(window))
                hideScene(quick);
    });
}

void HiddenTeardown::hideScene(QQuickWindow* window)
{
    QSet<QObject*> seen;
    QQuickItem* root = window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    hideBelow(root, seen);
    hideBelow(window, seen);
}

bool HiddenTeardown::eventFilter(QObject* watched, QEvent* event)
{
    // Any object: a popup deleted later owns its items without being one.
    if (event->type() == QEvent::DeferredDelete) {
        QSet<QObject*> seen;
        hideBelow(watched, seen);
    }
    return false;
}

} // namespace Nembra
