/*
 * Settles which file panel to show and turns what the user types into it into a folder, a file or
 * an error. create() picks the theme's dialog at once or starts in `Asking`, and the bus reply
 * later moves the route on through decide(). The other methods are static and use no panel state;
 * the start folders are kept by StartFolders.
 */
#include "Nembra/App/FilePanel.h"

#include "Nembra/Library/StartFolders.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <qpa/qplatformtheme.h>
#include <private/qguiapplication_p.h>

namespace Nembra {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

} // namespace

FilePanel* FilePanel::create(QQmlEngine*, QJSEngine*)
{
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    if (theme && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog))
        return new FilePanel(Route::Theme);
    auto* panel = new FilePanel(Route::Asking);
    panel->askPortal();
    return panel;
}

FilePanel::Route FilePanel::decide(bool themeDialog, bool portalChooser)
{
    if (themeDialog)
        return Route::Theme;
    return portalChooser ? Route::Portal : Route::Own;
}

void FilePanel::askPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // No signal is needed here: create() has not yet returned the panel, so nothing can have
        // read the route.
        m_route = Route::Own;
        return;
    }
    // A portal that is installed but not running is started by the bus for this call; a missing one
    // is an error at once, one without a chooser backend an error from the portal, and one that hangs
    // an error once the wait is over: each leaves the application's own panel.
    QDBusMessage ask = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, portalWait), this);
    // The theme has already been ruled out, so a reply gives `Portal` and an error, the timeout
    // included, gives `Own`. The watcher is still emitting its signal here, hence deleteLater()
    // instead of a direct delete.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_route = decide(false, !watcher->isError());
        emit routeChanged();
    });
}

FilePanel::NameFilter FilePanel::nameFilter(const QString& written)
{
    // "图片 (*.png *.jpg)" gives the name "图片" and the patterns "*.png" and "*.jpg". Text without a
    // closing bracketed part, such as "*.txt", serves as both name and pattern.
    static const QRegularExpression form(QStringLiteral("^(.*?)\\s*\\(([^)]*)\\)$"));
    const QRegularExpressionMatch match = form.match(written.trimmed());
    const QString patterns = match.hasMatch() ? match.captured(2) : written;
    return {.name = match.hasMatch() ? match.captured(1) : written.trimmed(),
            .patterns = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)};
}

QUrl FilePanel::home()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

QUrl FilePanel::startFolder(const QString& purpose)
{
    return QUrl::fromLocalFile(StartFolders::folder(purpose));
}

void FilePanel::remember(const QString& purpose, const QUrl& file)
{
    if (file.isLocalFile())
        StartFolders::remember(purpose, file.toLocalFile());
}

QUrl FilePanel::fileIn(const QUrl& folder, const QString& name)
{
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

QVariantMap FilePanel::resolve(const QUrl& folder, const QString& typed, bool saving)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return {{QStringLiteral("error"), QStringLiteral("请输入文件名。")}};
    QString path;
    // Only a lone "~" or a leading "~/" means home; "~notes" is an ordinary name in `folder`.
    // absoluteFilePath() returns a name starting with "/" unchanged.
    if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + name.mid(1);
    else
        path = QDir(folder.toLocalFile()).absoluteFilePath(name);
    // Resolves ".." and drops a trailing slash. With the slash kept, absolutePath() below would
    // return the typed path itself instead of its parent.
    path = QDir::cleanPath(path);
    const QFileInfo chosen(path);
    // Tested before `saving` is looked at, so typing ".." or a folder's name navigates in both
    // modes.
    if (chosen.isDir())
        return {{QStringLiteral("folder"), QUrl::fromLocalFile(path)}};
    const QFileInfo parent(chosen.absolutePath());
    if (!parent.isDir())
        return {{QStringLiteral("error"), QStringLiteral("文件夹“%1”不存在。").arg(QDir::toNativeSeparators(parent.filePath()))}};
    // When saving, an existing file and a new one give the same answer; whether it would be
    // overwritten is not reported.
    if (!saving && !chosen.isFile())
        return {{QStringLiteral("error"), QStringLiteral("文件“%1”不存在。").arg(QDir::toNativeSeparators(path))}};
    return {{QStringLiteral("file"), QUrl::fromLocalFile(path)}};
}

} // namespace Nembra
