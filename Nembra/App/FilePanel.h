#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Nembra {

// Which file panel the window shows, and the rules of the application's own one. The desktop's own
// dialog where it offers one: the platform theme's native dialog (Qt's FileDialog shows it), or else
// the desktop portal's file chooser on the session bus. The application's panel otherwise (a bare X
// server, offscreen), never Qt's fallback panel, which writes English dates and sizes.
// The portal is asked once, as the singleton is made, without waiting for it: the route is `Asking`
// until it answers or `portalWait` passes, and a panel wanted meanwhile opens once it is known.
class FilePanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Route route READ route NOTIFY routeChanged)
    Q_PROPERTY(QUrl home READ home CONSTANT)

public:
    enum class Route { Theme, Portal, Own, Asking };
    Q_ENUM(Route)

    static FilePanel* create(QQmlEngine* engine, QJSEngine*);
    // The panel for a desktop whose theme does or does not offer a native file dialog and whose
    // portal does or does not answer for its file chooser.
    static Route decide(bool themeDialog, bool portalChooser);
    // How long the portal may take to say whether it has a file chooser.
    static constexpr int portalWait = 2000;

    // A name filter as panels write it, "图片 (*.png *.jpg)": its name and its patterns.
    struct NameFilter {
        QString name;
        QStringList patterns;
    };
    static NameFilter nameFilter(const QString& written);

    Route route() const { return m_route; }
    static QUrl home();

    // The folder the panel opens in for `purpose` (StartFolders), and where the user chose a file.
    Q_INVOKABLE static QUrl startFolder(const QString& purpose);
    Q_INVOKABLE static void remember(const QString& purpose, const QUrl& file);
    // The file `name` in `folder`, for a panel that takes the proposed name as a whole address.
    Q_INVOKABLE static QUrl fileIn(const QUrl& folder, const QString& name);
    // What the name typed into the panel over `folder` means: {"folder": url} for a folder to go into,
    // {"file": url} for the chosen file, or {"error": text} in Chinese. A name is taken in `folder`, a
    // full path (from "/" or "~") as it is; saving needs the file's folder, opening the file itself.
    Q_INVOKABLE static QVariantMap resolve(const QUrl& folder, const QString& typed, bool saving);

signals:
    void routeChanged();

private:
    explicit FilePanel(Route route) : m_route(route) {}
    // Asks the desktop portal on the session bus whether it has a file chooser: it names its version.
    void askPortal();
    Route m_route;
};

} // namespace Nembra
