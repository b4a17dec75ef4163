#pragma once

#include "Nembra/Timeline/DesktopServices.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Nembra {

// The system's link opener and clipboard.
class SystemDesktop : public DesktopServices {
public:
    void openExternally(const QUrl& url) override;
    void copy(const QString& text) override;
};

// What QML needs when a link in a message is activated. `TextEdit.linkActivated` carries no modifiers,
// so whether Ctrl is held is asked of the system at that moment. Installs the system's desktop services
// unless a test has installed its own.
class LinkKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LinkKeys(QObject* parent = nullptr);
    Q_INVOKABLE bool external() const;
};

} // namespace Nembra
