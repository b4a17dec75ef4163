/*
 * Prepares the process, loads the interface and runs the event loop; the exit code is 1 when
 * loading fails and 0 otherwise.
 */
#include "Nembra/App/NembraApp.h"
#include "Nembra/App/QuitOnSignals.h"
#include "Nembra/Library/Views/LockedPage.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char* argv[])
{
    // Qt WebEngine and the HTML viewer's scheme are set up before the application exists.
    Nembra::LockedPage::prepareEngine();
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Nembra"));
    QGuiApplication::setApplicationName(QStringLiteral("Nembra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("nembra"));
    Nembra::NembraApp::prepareApplication();

    Nembra::NembraApp app(QGuiApplication::arguments());
    // Declared after app, so the engine is destroyed first, while app still exists.
    QQmlApplicationEngine engine;
    if (!app.load(engine))
        return 1;
    const Nembra::QuitOnSignals quitOnSignals;
    // The loop's own result is dropped.
    application.exec();
    return 0;
}
