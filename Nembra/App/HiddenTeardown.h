#pragma once

#include <QObject>

class QQuickWindow;

namespace Nembra {

// Keeps an item subtree hidden while it is destroyed. Qt Quick's item destructor unparents the item's
// children, and a child without a parent is shown by its own flag alone: a hidden view deleted later (a
// Loader's previous view, a list's delegates) turns visible again piece by piece as it goes, emitting
// visibility changes to bindings and reporting them to the accessibility bridge for controls whose own
// destructors have already run; a screen reader asking about those crashed the application. Before a
// deferred delete of an item runs, this filter hides every item of its subtree (its child items and the
// items of popups it owns) by their own flags, while all of them are still whole, so that nothing in it
// changes visibility while it is destroyed. One per application, on the application object. A window
// that its engine deletes at once, without a deferred delete, is hidden the same way when the application
// is about to quit.
class HiddenTeardown : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Installs the filter on the application, once.
    static void install();
    // Hides every item of the window's scene and of the popups it holds, before the window is deleted.
    static void hideScene(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace Nembra
