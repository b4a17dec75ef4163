#pragma once

#include "bench/Support/BenchApplication.h"

#include "Nembra/App/IconProvider.h"
#include "Nembra/NembraViewModules.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>

// The shell's module lives in a static library: its registration is linked only when referenced.
void qml_register_types_Nembra_App();

namespace NBBench {

// Offscreen, with the software renderer the window tests use, and every QML module registered.
struct ViewBenchApplication {
    ViewBenchApplication()
    {
        qml_register_types_Nembra_App();
        Nembra::registerViewModules();
    }
    bool platform = (qputenv("QT_QPA_PLATFORM", "offscreen"), QQuickWindow::setGraphicsApi(QSGRendererInterface::Software), true);
    BenchApplication<QGuiApplication> application;
};

// From loading the view's QML, with its initial properties, to its first frame at the size; in seconds.
inline double firstFrameSeconds(const QString& qml, const QVariantMap& properties, QSize size)
{
    QElapsedTimer timer;
    timer.start();
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.engine()->addImageProvider(QLatin1String(Nembra::IconProvider::providerName), new Nembra::IconProvider);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties(properties);
    view.resize(size);
    view.setSource(QUrl(qml));
    bool framed = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { framed = true; });
    view.show();
    while (!framed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace NBBench
