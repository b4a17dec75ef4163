// Start-up of the client: from the start of the process to the first frame of its window, with the
// program's own steps (application, workspace, QML window). Prints the milliseconds; run it through
// scripts/bench-startup, which repeats it and reports the median.
#include "Nembra/App/NembraApp.h"
#include "Nembra/Library/Views/LockedPage.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <unistd.h>

namespace {

// Milliseconds since this process was started, from the kernel's start time of the process.
double sinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    timespec uptime{};
    clock_gettime(CLOCK_BOOTTIME, &uptime);
    return (double(uptime.tv_sec) + double(uptime.tv_nsec) / 1e9 - started) * 1000.0;
}

} // namespace

int main(int argc, char* argv[])
{
    // As the program starts: Qt WebEngine and the HTML viewer's scheme before the application.
    Nembra::LockedPage::prepareEngine();
    QGuiApplication application(argc, argv);
    Nembra::NembraApp::prepareApplication();
    Nembra::NembraApp app(QGuiApplication::arguments());
    QQmlApplicationEngine engine;
    QQuickWindow* window = app.load(engine);
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &application, [] {
        static bool reported = false;
        if (std::exchange(reported, true))
            return;
        std::printf("first frame after %.1f ms\n", sinceProcessStart());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return application.exec();
}
