#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Nembra {

// Whether the window can show a file panel. Qt's own panel, used where the desktop offers none, is
// made of Qt.labs.folderlistmodel; without that module opening it would end the process.
class FilePanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)

public:
    static FilePanel* create(QQmlEngine* engine, QJSEngine*);

    bool available() const { return m_available; }
    static QString unavailableText() { return QStringLiteral("无法打开文件选择窗口：系统缺少文件对话框组件。"); }
    // Whether `engine` can load the panel's parts.
    static bool panelLoads(QQmlEngine& engine);

private:
    explicit FilePanel(bool available) : m_available(available) {}
    bool m_available;
};

} // namespace Nembra
