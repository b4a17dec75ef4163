#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Nembra {

// The one table from the symbol names that the models use ("doc.text", "sidebar.left") to our own
// icons in Nembra/App/Icons. Every area adds its symbols here, so that a name means one picture.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Our icon's name for a symbol; the symbol itself when it is one of our names; empty when unknown,
    // which draws nothing rather than a wrong picture.
    Q_INVOKABLE static QString icon(const QString& symbol);
};

} // namespace Nembra
