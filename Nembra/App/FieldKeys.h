#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QQuickItem>

namespace Nembra {

// The Tab key in a multi-line field: Tab and Shift+Tab move the focus on, as everywhere else (the window's
// KeyboardFocus), so that the field is no trap for the keyboard; with Ctrl, Alt or Meta the key types a tab
// character.
// A field hands its Keys.onTabPressed and Keys.onBacktabPressed events to tab().
class FieldKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static void tab(QQuickItem* field, QObject* keyEvent);
};

} // namespace Nembra
