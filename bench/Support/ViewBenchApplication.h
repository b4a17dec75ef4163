#pragma once

#include "bench/Support/BenchApplication.h"

#include "Nembra/NembraViewModules.h"

#include <QGuiApplication>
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

} // namespace NBBench
