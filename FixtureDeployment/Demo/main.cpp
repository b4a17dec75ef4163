// nembra-fixture: serves the demo deployment on 127.0.0.1:18080 (or the port given) until stopped.
#include "FixtureDeployment/DemoDeployment.h"

#include <QGuiApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char* argv[])
{
    // A GUI application without a window, for the fonts that the demo's sample PDF is drawn with.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    NBFixture::FixtureServer::Options options;
    options.port = argc > 1 ? QByteArray(argv[1]).toInt() : 18080;
    try {
        NBFixture::FixtureServer server(options);
        NBFixture::DemoDeployment demo(server, QDateTime::currentMSecsSinceEpoch());
        std::printf("Demo deployment at %s\nUser: %s\nPassword: %s\n", qPrintable(server.origin()),
                    NBFixture::DemoDeployment::user, NBFixture::DemoDeployment::password);
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "nembra-fixture: %s\n", failure.what());
        return 1;
    }
}
